/*
 * Converts the digest service's channels, subscriptions, issues and feed items between JSON and
 * plain records, and derives the names, icons and domains shown for them. Each fromJson reads the
 * same keys that its toJson writes, so a key renamed on one side has to be renamed on the other.
 * The hash functions cover the same fields as the defaulted equality of their structs, which keeps
 * equal records on equal hashes. No state is held between calls apart from a constant icon table
 * and one pattern, both built on first use.
 */
#include "Digest/DigestModels.h"

#include "Texts/NativeLocalization.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Mixes a presence flag into the hash ahead of the value, so an unset optional and one holding an
// empty string feed different input. The result is meant to be passed on as the seed of the next
// field.
template <class T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace

// ---- DigestChannel ----

QString DigestChannel::localizedName() const
{
    // The lookup key is built from the channel's own key: "tech" asks for
    // "digest.channel.tech.name". Without a translation the name sent by the service is shown.
    const auto text = NativeLocalization::workspaceTranslation(QStringLiteral("digest.channel.") + key + u".name",
                                                               NativeLocalization::currentLanguage());
    return text ? *text : name;
}

// Falls back in the same way as localizedName, but the service's description is itself optional,
// so the result can still be unset and callers have to test it.
std::optional<QString> DigestChannel::localizedDescription() const
{
    const auto text = NativeLocalization::workspaceTranslation(
        QStringLiteral("digest.channel.") + key + u".description", NativeLocalization::currentLanguage());
    return text ? text : description;
}

QString DigestChannel::tabName() const
{
    const QString full = localizedName();
    // Keeps the part before the first spaced middle dot: "Tech · AI" gives "Tech", and a name
    // without the separator is returned whole. A name that begins with the separator has an empty
    // first part, and then the full name is used so that the tab is not blank.
    const QString first = full.section(QStringLiteral(" \u00B7 "), 0, 0);
    return first.isEmpty() ? full : first;
}

DigestChannel DigestChannel::fromJson(const JsonReader &r)
{
    DigestChannel c;
    // Key and name are read as required because the lookups and the name fallback build on them;
    // the other fields may be missing.
    c.key = r.required<QString>(u"key");
    c.name = r.required<QString>(u"name");
    c.icon = r.optional<QString>(u"icon");
    c.description = r.optional<QString>(u"description");
    c.sort = r.optional<qint64>(u"sort");
    return c;
}

QJsonObject DigestChannel::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"key", key)
        .value(u"name", name)
        .optional(u"icon", icon)
        .optional(u"description", description)
        .optional(u"sort", sort)
        .object();
}

// Each step's result seeds the next, so the order of the fields is part of the hash. A field added
// to the struct joins the defaulted equality by itself but has to be added here by hand; leaving
// it out keeps the hash valid and only causes more collisions.
size_t qHash(const DigestChannel &c, size_t seed)
{
    seed = qHashMulti(seed, c.key, c.name);
    seed = hashOptional(c.icon, seed);
    seed = hashOptional(c.description, seed);
    return hashOptional(c.sort, seed);
}

// ---- DigestSubscription ----

DigestSubscription DigestSubscription::fromJson(const JsonReader &r)
{
    // No key is required here, so an empty object reads as a subscription with nothing set rather
    // than as an error.
    DigestSubscription s;
    s.channelKeys = r.optional<QStringList>(u"channelKeys");
    s.channels = r.optional<QStringList>(u"channels");
    s.deliveryHour = r.optional<qint64>(u"deliveryHour");
    s.timezone = r.optional<QString>(u"timezone");
    s.status = r.optional<QString>(u"status");
    s.updatedAt = r.optional<QString>(u"updatedAt");
    return s;
}

QJsonObject DigestSubscription::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"channelKeys", channelKeys)
        .optional(u"channels", channels)
        .optional(u"deliveryHour", deliveryHour)
        .optional(u"timezone", timezone)
        .optional(u"status", status)
        .optional(u"updatedAt", updatedAt)
        .object();
}

// ---- DigestEntry ----

DigestEntry DigestEntry::fromJson(const JsonReader &r)
{
    DigestEntry e;
    // An entry needs its id, title and source link; translations, summaries and source details are
    // optional, so code that shows an entry has to cope without them.
    e.id = r.required<QUuid>(u"id");
    e.title = r.required<QString>(u"title");
    e.titleEn = r.optional<QString>(u"titleEn");
    e.summary = r.optional<QString>(u"summary");
    e.summaryEn = r.optional<QString>(u"summaryEn");
    e.sourceName = r.optional<QString>(u"sourceName");
    e.sourceDomain = r.optional<QString>(u"sourceDomain");
    e.imageUrl = r.optional<QString>(u"imageUrl");
    e.sourceUrl = r.required<QString>(u"sourceUrl");
    e.publishedAt = r.optional<QString>(u"publishedAt");
    e.subgroup = r.optional<QString>(u"subgroup");
    e.channelKey = r.optional<QString>(u"channelKey");
    e.cross = r.optional<bool>(u"cross");
    return e;
}

QJsonObject DigestEntry::toJson(JsonDateStyle style) const
{
    // Required members go through value() and the others through optional(), the same split as in
    // fromJson. Moving a field from one group to the other has to be done in both methods and in
    // the struct.
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"title", title)
        .optional(u"titleEn", titleEn)
        .optional(u"summary", summary)
        .optional(u"summaryEn", summaryEn)
        .optional(u"sourceName", sourceName)
        .optional(u"sourceDomain", sourceDomain)
        .optional(u"imageUrl", imageUrl)
        .value(u"sourceUrl", sourceUrl)
        .optional(u"publishedAt", publishedAt)
        .optional(u"subgroup", subgroup)
        .optional(u"channelKey", channelKey)
        .optional(u"cross", cross)
        .object();
}

size_t qHash(const DigestEntry &e, size_t seed)
{
    seed = qHashMulti(seed, e.id, e.title, e.sourceUrl);
    // The loop walks pointers, so no optional string is copied. Its members must all be
    // std::optional<QString>, which is why the boolean cross is mixed in separately afterwards. As
    // the seed is chained, the same text under summary and under summaryEn enters the hash at
    // different steps.
    for (const auto *field : {&e.titleEn, &e.summary, &e.summaryEn, &e.sourceName, &e.sourceDomain, &e.imageUrl,
                              &e.publishedAt, &e.subgroup, &e.channelKey})
        seed = hashOptional(*field, seed);
    return hashOptional(e.cross, seed);
}

// ---- DigestPayload ----

DigestPayload DigestPayload::fromJson(const JsonReader &r)
{
    DigestPayload p;
    p.issueDate = r.required<QString>(u"issueDate");
    p.channelKeys = r.optional<QStringList>(u"channelKeys");
    // The optional around the list keeps a missing "items" key apart from an empty list.
    p.items = r.optional<QList<DigestEntry>>(u"items");
    return p;
}

QJsonObject DigestPayload::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"issueDate", issueDate)
        .optional(u"channelKeys", channelKeys)
        .optional(u"items", items)
        .object();
}

// ---- DigestListEntry ----

DigestListEntry DigestListEntry::fromJson(const JsonReader &r)
{
    DigestListEntry e;
    e.issueDate = r.required<QString>(u"issueDate");
    e.itemCount = r.optional<qint64>(u"itemCount");
    return e;
}

QJsonObject DigestListEntry::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"issueDate", issueDate).optional(u"itemCount", itemCount).object();
}

size_t qHash(const DigestListEntry &e, size_t seed)
{
    // The inner call hashes the date with the caller's seed, and its result then seeds the
    // optional count.
    return hashOptional(e.itemCount, qHash(e.issueDate, seed));
}

// ---- DigestFeedItem ----

DigestFeedItem DigestFeedItem::fromJson(const JsonReader &r)
{
    DigestFeedItem i;
    // Id, url and title are the required fields of a feed item. The link is under "url" here,
    // whereas DigestEntry has it under "sourceUrl", so the two records cannot be read from each
    // other's JSON.
    i.id = r.required<QUuid>(u"id");
    i.url = r.required<QString>(u"url");
    i.title = r.required<QString>(u"title");
    i.titleTranslated = r.optional<QString>(u"titleTranslated");
    i.summaryZh = r.optional<QString>(u"summaryZh");
    i.summaryEn = r.optional<QString>(u"summaryEn");
    i.summary = r.optional<QString>(u"summary");
    i.description = r.optional<QString>(u"description");
    i.sourceName = r.optional<QString>(u"sourceName");
    i.sourceDomain = r.optional<QString>(u"sourceDomain");
    i.imageUrl = r.optional<QString>(u"imageUrl");
    i.sourceKind = r.optional<QString>(u"sourceKind");
    i.language = r.optional<QString>(u"language");
    i.channelKeys = r.optional<QStringList>(u"channelKeys");
    i.publishedAt = r.optional<QString>(u"publishedAt");
    return i;
}

QJsonObject DigestFeedItem::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"url", url)
        .value(u"title", title)
        .optional(u"titleTranslated", titleTranslated)
        .optional(u"summaryZh", summaryZh)
        .optional(u"summaryEn", summaryEn)
        .optional(u"summary", summary)
        .optional(u"description", description)
        .optional(u"sourceName", sourceName)
        .optional(u"sourceDomain", sourceDomain)
        .optional(u"imageUrl", imageUrl)
        .optional(u"sourceKind", sourceKind)
        .optional(u"language", language)
        .optional(u"channelKeys", channelKeys)
        .optional(u"publishedAt", publishedAt)
        .object();
}

size_t qHash(const DigestFeedItem &i, size_t seed)
{
    seed = qHashMulti(seed, i.id, i.url, i.title);
    for (const auto *field : {&i.titleTranslated, &i.summaryZh, &i.summaryEn, &i.summary, &i.description,
                              &i.sourceName, &i.sourceDomain, &i.imageUrl, &i.sourceKind, &i.language, &i.publishedAt})
        seed = hashOptional(*field, seed);
    // The channel keys are a string list and do not fit the loop above; this line applies the same
    // presence flag scheme as hashOptional to them.
    return i.channelKeys ? qHashMulti(seed, true, *i.channelKeys) : qHash(false, seed);
}

// ---- Feed page and envelopes ----

DigestFeedResponse DigestFeedResponse::fromJson(const JsonReader &r)
{
    DigestFeedResponse f;
    // All three members are optional, so a reply that lacks "items" still gives a page, and the
    // caller has to tell an unset list from an empty one.
    f.subscribed = r.optional<bool>(u"subscribed");
    f.items = r.optional<QList<DigestFeedItem>>(u"items");
    f.nextCursor = r.optional<QString>(u"nextCursor");
    return f;
}

QJsonObject DigestFeedResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"subscribed", subscribed)
        .optional(u"items", items)
        .optional(u"nextCursor", nextCursor)
        .object();
}

DigestChannelsEnvelope DigestChannelsEnvelope::fromJson(const JsonReader &r)
{
    // The braces fill the envelope's members by position, here and in the envelopes below. A
    // member declared ahead of the present one would receive this value instead.
    return {r.optional<QList<DigestChannel>>(u"channels")};
}

QJsonObject DigestChannelsEnvelope::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"channels", channels).object();
}

DigestSubscriptionEnvelope DigestSubscriptionEnvelope::fromJson(const JsonReader &r)
{
    return {r.optional<DigestSubscription>(u"subscription")};
}

QJsonObject DigestSubscriptionEnvelope::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"subscription", subscription).object();
}

DigestGetEnvelope DigestGetEnvelope::fromJson(const JsonReader &r)
{
    return {r.optional<DigestPayload>(u"digest")};
}

QJsonObject DigestGetEnvelope::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"digest", digest).object();
}

DigestListEnvelope DigestListEnvelope::fromJson(const JsonReader &r)
{
    return {r.optional<QList<DigestListEntry>>(u"digests")};
}

QJsonObject DigestListEnvelope::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"digests", digests).object();
}

// ---- Request body ----

DigestRequestBody DigestRequestBody::fromJson(const JsonReader &r)
{
    DigestRequestBody b;
    // Only the action is required; the remaining keys depend on which action it is, and no check
    // of that is made here.
    b.action = r.required<QString>(u"action");
    b.channelKeys = r.optional<QStringList>(u"channelKeys");
    b.channels = r.optional<QStringList>(u"channels");
    b.limit = r.optional<qint64>(u"limit");
    b.cursor = r.optional<QString>(u"cursor");
    b.channel = r.optional<QString>(u"channel");
    b.date = r.optional<QString>(u"date");
    b.lang = r.optional<QString>(u"lang");
    b.deliveryHour = r.optional<qint64>(u"deliveryHour");
    return b;
}

QJsonObject DigestRequestBody::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"action", action)
        .optional(u"channelKeys", channelKeys)
        .optional(u"channels", channels)
        .optional(u"limit", limit)
        .optional(u"cursor", cursor)
        .optional(u"channel", channel)
        .optional(u"date", date)
        .optional(u"lang", lang)
        .optional(u"deliveryHour", deliveryHour)
        .object();
}

// ---- Icons and domains ----

AppIcon digestChannelIcon(const std::optional<QString> &iconKey)
{
    // The table is built once and shared by later calls. Matching is exact: "chart" gives
    // ChartLineUp, while "Chart" falls through to Newspaper, as does an unset key.
    static const QHash<QString, AppIcon> table{
        {QStringLiteral("sparkle"), AppIcon::Sparkle},
        {QStringLiteral("palette"), AppIcon::Palette},
        {QStringLiteral("chart"), AppIcon::ChartLineUp},
        {QStringLiteral("cpu"), AppIcon::Cpu},
        {QStringLiteral("rocket"), AppIcon::RocketLaunch},
        {QStringLiteral("soccer-ball"), AppIcon::SoccerBall},
        {QStringLiteral("heartbeat"), AppIcon::Heartbeat},
        {QStringLiteral("planet"), AppIcon::Planet},
    };
    return iconKey ? table.value(*iconKey, AppIcon::Newspaper) : AppIcon::Newspaper;
}

QString digestDomain(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (link.isEmpty() || !url.isValid())
        return {};
    QString host = url.host();
    if (host.isEmpty())
        return {};
    // The parser lower-cases host names; the "www." test counts letter case, so
    // take the host as it was written.
    const qsizetype at = link.indexOf(host, 0, Qt::CaseInsensitive);
    // The host may not occur literally in the link, for instance when the parser has decoded an
    // escaped character in it; the parsed form is kept then.
    if (at >= 0)
        host = link.mid(at, host.size());
    static const QRegularExpression leadingWww(QStringLiteral("^www\\."));
    return host.replace(leadingWww, QString());
}
