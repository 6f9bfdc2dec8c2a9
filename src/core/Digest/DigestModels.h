#pragma once

#include "Texts/AppIcon.h"

#include "Support/Json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The digest service's records. Unlike the REST rows, the service speaks camel
// case: every key is the field's own name. Absent optional fields are left out
// when written, never written as null.

struct DigestChannel {
    QString key;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> description;
    std::optional<qint64> sort;

    QString id() const { return key; }
    // Computed at every use so a change of interface language shows at once.
    QString localizedName() const;
    std::optional<QString> localizedDescription() const;
    QString tabName() const;

    static DigestChannel fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestChannel &, const DigestChannel &) = default;
};
size_t qHash(const DigestChannel &channel, size_t seed = 0);

struct DigestSubscription {
    std::optional<QStringList> channelKeys;
    std::optional<QStringList> channels; // delivery channels: "in_app", "email"
    std::optional<qint64> deliveryHour;
    std::optional<QString> timezone;
    std::optional<QString> status;
    std::optional<QString> updatedAt; // carried, not interpreted

    static DigestSubscription fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestSubscription &, const DigestSubscription &) = default;
};

struct DigestEntry {
    QUuid id;
    QString title;
    std::optional<QString> titleEn;
    std::optional<QString> summary;
    std::optional<QString> summaryEn;
    std::optional<QString> sourceName;
    std::optional<QString> sourceDomain;
    std::optional<QString> imageUrl;
    QString sourceUrl;
    std::optional<QString> publishedAt;
    std::optional<QString> subgroup;
    std::optional<QString> channelKey;
    std::optional<bool> cross;

    static DigestEntry fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestEntry &, const DigestEntry &) = default;
};
size_t qHash(const DigestEntry &entry, size_t seed = 0);

struct DigestPayload {
    QString issueDate; // "yyyy-mm-dd" as digits joined by "-"
    std::optional<QStringList> channelKeys;
    std::optional<QList<DigestEntry>> items;

    static DigestPayload fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestPayload &, const DigestPayload &) = default;
};

struct DigestListEntry {
    QString issueDate;
    std::optional<qint64> itemCount;

    QString id() const { return issueDate; }
    static DigestListEntry fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestListEntry &, const DigestListEntry &) = default;
};
size_t qHash(const DigestListEntry &entry, size_t seed = 0);

struct DigestFeedItem {
    QUuid id;
    QString url;
    QString title;
    std::optional<QString> titleTranslated;
    std::optional<QString> summaryZh;
    std::optional<QString> summaryEn;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> sourceName;
    std::optional<QString> sourceDomain;
    std::optional<QString> imageUrl;
    std::optional<QString> sourceKind;
    std::optional<QString> language;
    std::optional<QStringList> channelKeys;
    std::optional<QString> publishedAt;

    static DigestFeedItem fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const DigestFeedItem &, const DigestFeedItem &) = default;
};
size_t qHash(const DigestFeedItem &item, size_t seed = 0);

// One page of a channel's feed: the whole reply of "feed", no envelope.
struct DigestFeedResponse {
    std::optional<bool> subscribed;
    std::optional<QList<DigestFeedItem>> items;
    std::optional<QString> nextCursor;

    static DigestFeedResponse fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DigestChannelsEnvelope {
    std::optional<QList<DigestChannel>> channels;
    static DigestChannelsEnvelope fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DigestSubscriptionEnvelope {
    std::optional<DigestSubscription> subscription;
    static DigestSubscriptionEnvelope fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DigestGetEnvelope {
    std::optional<DigestPayload> digest;
    static DigestGetEnvelope fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct DigestListEnvelope {
    std::optional<QList<DigestListEntry>> digests;
    static DigestListEnvelope fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// The body of every request to the service; which keys an action sets is the
// caller's, and an unset member is left out.
struct DigestRequestBody {
    QString action;
    std::optional<QStringList> channelKeys;
    std::optional<QStringList> channels;
    std::optional<qint64> limit;
    std::optional<QString> cursor;
    std::optional<QString> channel;
    std::optional<QString> date;
    std::optional<QString> lang; // backend language code, "zh" or "en"
    std::optional<qint64> deliveryHour;

    static DigestRequestBody fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// The icon of a channel's icon key (exact, case-sensitive), as the case name of
// the interface kit's icon set ("chartLineUp"); unknown or missing keys give
// "newspaper".
AppIcon digestChannelIcon(const std::optional<QString> &iconKey);

// The domain shown for a link: its host without a leading "www."; empty when
// the text is no URL or has no host.
QString digestDomain(const QString &link);
