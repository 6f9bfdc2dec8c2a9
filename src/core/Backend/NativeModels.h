#pragma once

#include "Support/Json.h"
#include "Support/NativeJSONValue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <array>
#include <optional>

// Shared records of the library, the read-later and to-do list, the profile and the
// usage figures, with their row JSON. Backend rows carry snake-case keys and ISO
// dates; the offline snapshots write the same records with dates as numbers
// (the caller names the date form of each read and write).

// ---- Text-valued enumerations ----

// Declares the raw texts of an enumeration once; JSON codes it as that text and
// refuses any other.
template <class E>
struct NativeRawValues; // static constexpr std::array<std::pair<E, const char16_t *>, N> table

template <class E>
QString rawValue(E value)
{
    for (const auto &[v, text] : NativeRawValues<E>::table)
        if (v == value)
            return QString::fromUtf16(text);
    return {};
}

template <class E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[v, raw] : NativeRawValues<E>::table)
        if (text == QStringView(raw))
            return v;
    return std::nullopt;
}

template <class E>
struct JsonCodec<E, std::void_t<decltype(NativeRawValues<E>::table)>> {
    static E decode(const JsonValueRef &v)
    {
        if (v.isString())
            for (const auto &[value, raw] : NativeRawValues<E>::table)
                if (v.textEquals(QStringView(raw)))
                    return value;
        const QString text = JsonCodec<QString>::decode(v);
        const auto value = fromRawValue<E>(text);
        if (!value)
            throw JsonDecodeError(QStringLiteral("unknown value \"%1\"").arg(text));
        return *value;
    }
    static QJsonValue encode(E e, JsonDateStyle) { return rawValue(e); }
};

// ---- Library ----

struct NativeLibraryItem {
    QUuid id;
    QUrl url;
    QString kind = QStringLiteral("link");
    std::optional<QString> title;
    std::optional<QString> source;
    std::optional<QUrl> imageURL;
    std::optional<QUrl> fullImageURL; // filled by the calls that sign stored files; never in JSON
    std::optional<QUrl> assetURL;     // likewise
    std::optional<QString> bodyText;
    TextMap metadata;
    QString processingStatus = QStringLiteral("pending");
    QStringList userTags;
    QDateTime createdAt;
    std::optional<QDateTime> deletedAt;
    std::optional<QDateTime> updatedAt;
    std::optional<double> confidence;
    bool isBestMatch = false;

    // The `url` of a row that has none (documents, canvases, tables): a reserved
    // host that is never a real page; rows whose url equals it have no address.
    static const QUrl &placeholderURL();

    QString displayTitle() const;
    static QString firstDocLine(const QString &text);

    static NativeLibraryItem fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const NativeLibraryItem &, const NativeLibraryItem &) = default;
};

struct FavoriteFolder {
    QUuid id;
    QString name;
    std::optional<QString> emoji;
    std::optional<QUuid> parentID;
    double hue = 38.0; // degrees
    qint64 sortOrder = 0;
    bool isDefault = false;
    qint64 itemCount = 0;
    QList<std::optional<QUrl>> previewImageURLs;

    // The name a user reads. The default folder keeps the name the backend gave it ("收藏" on
    // older accounts, the account's language on newer ones) until the user renames it; while it
    // has such a name it reads as the default folder's name in the interface language.
    QString displayName() const;

    static FavoriteFolder fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const FavoriteFolder &, const FavoriteFolder &) = default;
};
size_t qHash(const FavoriteFolder &folder, size_t seed = 0);

// Folder ids as a list: ascending by upper-case UUID text.
QList<QUuid> sortedFolderIDs(const QList<QUuid> &ids);

struct NativeFolderItem {
    QUuid folderID;
    QUuid favoriteID; // the library item
    qint64 sortOrder = 0;
    std::optional<QDateTime> createdAt; // written, never read

    QString id() const; // folder id, "-", item id, both upper case

    static NativeFolderItem fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const NativeFolderItem &, const NativeFolderItem &) = default;
};

enum class NativeTrashKind { readLater, task, favorite };
template <>
struct NativeRawValues<NativeTrashKind> {
    static constexpr std::array<std::pair<NativeTrashKind, const char16_t *>, 3> table{{
        {NativeTrashKind::readLater, u"read_later"},
        {NativeTrashKind::task, u"task"},
        {NativeTrashKind::favorite, u"favorite"},
    }};
};

struct DeferredItem;

struct NativeTrashEntry {
    QUuid id;
    NativeTrashKind kind = NativeTrashKind::favorite;
    std::optional<QUrl> url;
    std::optional<QString> title;
    std::optional<QString> source;
    std::optional<QUrl> imageURL;
    QDateTime deletedAt;
    std::optional<QString> libraryKind;
    std::optional<QString> documentType;
    std::optional<QDateTime> expiresAt;

    // The entry of a row trashed at `deletedAt`; the document type is the caller's,
    // whose rules for an empty one differ.
    static NativeTrashEntry of(const NativeLibraryItem &item, const QDateTime &deletedAt);
    static NativeTrashEntry of(const DeferredItem &item, const QDateTime &deletedAt);

    QString displayTitle() const;
    friend bool operator==(const NativeTrashEntry &, const NativeTrashEntry &) = default;
};

// The stored form of a folder emoji: the first user-perceived character of the
// trimmed text, or nothing for blanks.
std::optional<QString> normalizedFolderEmoji(const std::optional<QString> &text);
// Whether the installed colour emoji font draws the text (main thread; needs a
// QGuiApplication).
bool canRenderFolderEmoji(const std::optional<QString> &text);

// ---- Read-later and to-do ----

enum class DeferredItemType { readLater, task };
template <>
struct NativeRawValues<DeferredItemType> {
    static constexpr std::array<std::pair<DeferredItemType, const char16_t *>, 2> table{{
        {DeferredItemType::readLater, u"read_later"},
        {DeferredItemType::task, u"task"},
    }};
};

enum class DeferredStatus { pending, completed };
template <>
struct NativeRawValues<DeferredStatus> {
    static constexpr std::array<std::pair<DeferredStatus, const char16_t *>, 2> table{{
        {DeferredStatus::pending, u"pending"},
        {DeferredStatus::completed, u"completed"},
    }};
};

// The priority of a to-do item (nothing to do with scheduling).
enum class TaskPriority { normal, high };
template <>
struct NativeRawValues<TaskPriority> {
    static constexpr std::array<std::pair<TaskPriority, const char16_t *>, 2> table{{
        {TaskPriority::normal, u"normal"},
        {TaskPriority::high, u"high"},
    }};
};

struct DeferredItem {
    QUuid id;
    std::optional<QUrl> url;
    std::optional<QString> title;
    std::optional<QString> source;
    std::optional<QUrl> faviconURL;
    std::optional<QUrl> imageURL;
    DeferredItemType itemType = DeferredItemType::readLater;
    DeferredStatus status = DeferredStatus::pending;
    TaskPriority priority = TaskPriority::normal;
    std::optional<QString> notes;
    std::optional<QDateTime> remindAt;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> deletedAt;

    QString displayTitle() const;

    static DeferredItem fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DeferredItem &, const DeferredItem &) = default;
};

// ---- Profile and usage ----

struct UserProfile {
    QUuid id;
    std::optional<QString> displayName;
    std::optional<QString> provider;
    std::optional<QUrl> avatarURL;
    qint64 readLaterExpirationDays = 0;
    bool readLaterReminderEnabled = false;
    qint64 readLaterReminderDays = 0;
    bool aiProcessingEnabled = false;

    static UserProfile fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

struct AgentCreditUsage {
    qint64 creditLimit = 0;
    qint64 creditsUsed = 0;
    qint64 creditsReserved = 0;
    qint64 creditsRemaining = 0;
    qint64 chatCredits = 0;
    qint64 webSearchCredits = 0;
    qint64 libraryProcessingCredits = 0;
    std::optional<qint64> windowCreditLimit;
    std::optional<qint64> windowCreditsUsed;
    std::optional<qint64> windowCreditsRemaining;
    std::optional<QString> windowResetAt; // kept as sent; parsed where shown
    std::optional<qint64> questionEstimateCredits;

    static AgentCreditUsage fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const AgentCreditUsage &, const AgentCreditUsage &) = default;
};

struct AICreditUsage {
    qint64 creditsUsed = 0;
    static AICreditUsage fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const AICreditUsage &, const AICreditUsage &) = default;
};

struct StorageUsage {
    std::optional<qint64> storageLimitBytes;
    std::optional<bool> storageUnlimited;
    qint64 storageUsedBytes = 0;
    qint64 imageBytes = 0;
    qint64 documentBytes = 0;

    static StorageUsage fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const StorageUsage &, const StorageUsage &) = default;
};

// ---- Application state enumerations ----

enum class NativeThemeMode { system, light, dark };
template <>
struct NativeRawValues<NativeThemeMode> {
    static constexpr std::array<std::pair<NativeThemeMode, const char16_t *>, 3> table{{
        {NativeThemeMode::system, u"system"},
        {NativeThemeMode::light, u"light"},
        {NativeThemeMode::dark, u"dark"},
    }};
};

enum class AppTab { deferred, tasks, library, settings, search };
template <>
struct NativeRawValues<AppTab> {
    static constexpr std::array<std::pair<AppTab, const char16_t *>, 5> table{{
        {AppTab::deferred, u"deferred"},
        {AppTab::tasks, u"tasks"},
        {AppTab::library, u"library"},
        {AppTab::settings, u"settings"},
        {AppTab::search, u"search"},
    }};
};

enum class NativeDataLoadState { idle, loading, loaded, failed };

// Every case of a text-valued enumeration, in declaration order.
template <class E>
QList<E> allCases()
{
    QList<E> out;
    for (const auto &[v, text] : NativeRawValues<E>::table)
        out.append(v);
    return out;
}
