#pragma once

#include "NativeModels.h"
#include "Support/Json.h"
#include "Support/NativeJSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

// Request and reply bodies of the backend client's data calls. Request bodies
// only write; reply rows read (and write, so tests and fakes can build replies).
// Each converter lists every wire key once, in field order, with its policy:
// `optional` leaves the key out, `nullable` writes null, `patch` does either.

// ---- Folders ----

struct FavoriteFolderCreate {
    QUuid userID;
    QString name;
    std::optional<QUuid> parentID;
    QString colorKey = QStringLiteral("custom");
    double hue = 0;
    qint64 sortOrder = 0;
    bool isDefault = false;
    std::optional<QString> emoji;
    QJsonObject toJson(JsonDateStyle style) const;
};

// The whole new state of a folder: no parent and no emoji are written as null.
struct FavoriteFolderPatch {
    QString name;
    double hue = 0;
    std::optional<QUuid> parentID;
    std::optional<QString> emoji;
    QJsonObject toJson(JsonDateStyle style) const;
};

// The same for a backend whose folders cannot nest.
struct FavoriteFolderPatchWithoutParent {
    QString name;
    double hue = 0;
    std::optional<QString> emoji;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct SortOrderPatch {
    qint64 sortOrder = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

// The reply row of the "next position" queries.
struct DeferredSortOrder {
    qint64 sortOrder = 0;
    static DeferredSortOrder fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DeleteFavoriteFolderRPC {
    QUuid folderID;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct MovePayload {
    QList<QUuid> itemIDs;
    QUuid folderID;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct FolderLinkCreate {
    QUuid folderID;
    QUuid itemID;
    qint64 sortOrder = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

// ---- Read-later and to-do ----

struct DeferredItemCreate {
    QUuid userID;
    std::optional<QString> url;
    std::optional<QString> title;
    DeferredItemType itemType = DeferredItemType::readLater;
    DeferredStatus status = DeferredStatus::pending;
    TaskPriority priority = TaskPriority::normal;
    std::optional<QString> notes;
    std::optional<QDateTime> remindAt;
    qint64 sortOrder = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DeferredItemPatch {
    std::optional<DeferredStatus> status;
    std::optional<QDateTime> completedAt;
    std::optional<QDateTime> deletedAt;
    QJsonObject toJson(JsonDateStyle style) const;
};

// A content edit. The four columns a user can empty (URL, notes, reminder,
// completion time) are patches: absent keeps the column, null clears it.
struct DeferredItemContentPatch {
    Patch<QString> url;
    std::optional<QString> title;
    Patch<QString> notes;
    std::optional<QString> source;
    TaskPriority priority = TaskPriority::normal;
    std::optional<DeferredStatus> status;
    std::optional<QString> faviconURL;
    std::optional<QString> imageURL;
    Patch<QDateTime> remindAt;
    Patch<QDateTime> completedAt;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct RPCDeferredID {
    QUuid deferredItemID;
    QJsonObject toJson(JsonDateStyle style) const;
};

// ---- Library items ----

struct LibraryItemUpdate {
    std::optional<QString> title;
    std::optional<QString> bodyText;
    std::optional<QString> sourceURL;
    std::optional<QString> canonicalURL;
    std::optional<QString> sourceDomain;
    std::optional<QMap<QString, QString>> metadata;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct RPCFavoriteID {
    QUuid itemID;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryLinkCreate {
    QString kind = QStringLiteral("link");
    std::optional<QString> title;
    std::optional<QString> bodyText;
    QString sourceURL;
    QMap<QString, QString> metadata;
    QList<QUuid> folderIDs;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryDocCreate {
    QString userID;
    QString kind = QStringLiteral("doc");
    QString processingStatus = QStringLiteral("ready");
    QString bodyText;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryDocRename {
    QString title;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct NativeLibraryUserTagCreate {
    QUuid itemID;
    QString tag;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct NativeLibraryUserTag {
    QUuid itemID;
    QString tag;
    static NativeLibraryUserTag fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryAIJob {
    QUuid itemID;
    static LibraryAIJob fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct ProcessLibraryItemRequest {
    QUuid itemID;
    QJsonObject toJson(JsonDateStyle style) const;
};

// A saved web page, through the procedure that files it into its folders.
struct FavoriteWithFoldersCreate {
    QString kind = QStringLiteral("link");
    QString sourceURL;
    std::optional<QString> title;
    std::optional<QString> bodyText;
    QMap<QString, QString> metadata;
    QList<QUuid> folderIDs;

    // The page URL, title as given, "legacy_source" and "preview_url" always
    // present (empty when unknown), folders in ascending upper-case id order.
    static FavoriteWithFoldersCreate webPage(const QUrl &pageURL, const std::optional<QString> &title,
                                             const std::optional<QString> &source,
                                             const std::optional<QUrl> &previewURL, const QList<QUuid> &folderIDs);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryStickerCreate {
    QString kind = QStringLiteral("sticker");
    QList<QUuid> folderIDs;
    std::optional<QString> title;
    std::optional<QString> bodyText;
    std::optional<QString> sourceURL;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibrarySearchFunctionRequest {
    QString query;
    std::optional<QUuid> folderID;
    std::optional<QString> kind;
    qint64 limit = 8;
    qint64 offset = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibrarySearchRPCRequest {
    QString query;
    std::optional<QUuid> folderID;
    std::optional<QString> kind;
    qint64 limit = 8;
    qint64 offset = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibrarySearchFunctionResponse {
    QList<NativeLibraryItem> results;
    static LibrarySearchFunctionResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// ---- Trash ----

// No time: the key is written as null (a restore).
struct FavoriteDeletedPatch {
    std::optional<QDateTime> deletedAt;
    QJsonObject toJson(JsonDateStyle style) const;
};

// ---- Storage ----

struct NativeLibraryAsset {
    QUuid itemID;
    QString storagePath;
    QString assetRole;
    qint64 sortOrder = 0;
    std::optional<QString> mimeType;
    std::optional<qint64> byteSize;
    std::optional<QString> checksum;
    static NativeLibraryAsset fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const NativeLibraryAsset &, const NativeLibraryAsset &) = default;
};

struct NativeStoragePath {
    QString storagePath;
    static NativeStoragePath fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct StorageSignedURLRequest {
    qint64 expiresIn = 3600;
    QJsonObject toJson(JsonDateStyle style) const;
};

// "signedURL" wins over "signedUrl"; neither gives the empty text.
struct StorageSignedURLResponse {
    QString signedURL;
    static StorageSignedURLResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// ---- Profile, settings and consents ----

struct ProfileCreate {
    QUuid id;
    QString displayName;
    QString provider;
    QJsonObject toJson(JsonDateStyle style) const;
};

// The arguments of `record_user_consent`.
struct ConsentParams {
    QString consentKey;
    QString consentVersion;
    bool granted = false;
    QJsonObject toJson(JsonDateStyle style) const;
};
using MarketingConsentParams = ConsentParams;

struct ConsentRow {
    QString consentVersion;
    bool granted = false;
    static ConsentRow fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct MarketingConsentRow {
    bool granted = false;
    static MarketingConsentRow fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct ReadLaterSettingsRPC {
    QUuid userID;
    qint64 expirationDays = 0;
    bool reminderEnabled = false;
    qint64 reminderDays = 0;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct LibraryAISettingsRPC {
    bool enabled = false;
    QJsonObject toJson(JsonDateStyle style) const;
};

// The profile row change, and (under "data") the sign-in user's metadata change.
struct ProfileChange {
    std::optional<QString> displayName; // absent: the name stays as stored
    std::optional<QString> avatarURL;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct AuthUserChange {
    ProfileChange data;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct ProfileAvatarFile {
    QByteArray data;
    QString mimeType;
};

// The avatar part of a profile save: a new picture, or none (unchanged).
struct ProfileAvatarChange {
    std::optional<ProfileAvatarFile> upload;
    static ProfileAvatarChange unchanged() { return {}; }
    static ProfileAvatarChange uploading(ProfileAvatarFile file) { return {std::move(file)}; }
};

// ---- Canvases and connections ----

struct CanvasSnapshotSave {
    QUuid canvasID;
    QString snapshot;
    QString contentText;
    qint64 revision = 0;

    // At most the first 100000 user-perceived characters of the plain text go out.
    static CanvasSnapshotSave make(const QUuid &canvasID, const QString &snapshot, const QString &plainText,
                                   qint64 revision);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct CanvasSnapshotRow {
    std::optional<QString> snapshot;
    qint64 snapshotRevision = 0;
    static CanvasSnapshotRow fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const CanvasSnapshotRow &, const CanvasSnapshotRow &) = default;
};

struct CanvasCreateRow {
    QUuid id;
    QString userID;
    QString title;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct CanvasLibraryItemCreate {
    QUuid id;
    QString userID;
    QString kind = QStringLiteral("canvas");
    QString title;
    QString bodyText;
    QString processingStatus = QStringLiteral("ready");
    QMap<QString, QString> metadata;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct CanvasRename {
    QString title;
    QJsonObject toJson(JsonDateStyle style) const;
};

// Field names are the wire keys, as the connection sync reads them.
struct GraphSyncRow {
    QUuid id;
    QUuid source_item_id;
    QUuid target_item_id;
    QString kind;
    std::optional<NativeJSONValue> evidence;
    static GraphSyncRow fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const GraphSyncRow &, const GraphSyncRow &) = default;
};

struct GraphConnectionCreate {
    QString userID;
    QString sourceItemID;
    QString targetItemID;
    QString kind;
    QMap<QString, QString> evidence;
    QJsonObject toJson(JsonDateStyle style) const;
};

struct GraphConnectionAdopt {
    QJsonObject evidence;
    QJsonObject toJson(JsonDateStyle style) const;
};

