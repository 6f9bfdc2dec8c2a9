// The digest service: one function, one POST per action.

#include "NativeSupabaseClient_Data.h"

#include "Texts/NativeLocalization.h"

using namespace SupabaseData;

namespace {

const QString kDigestPath = QStringLiteral("/functions/v1/digest-api");

// Sets only the action name; callers fill in the fields their action needs, and the rest keep the
// record's defaults.
DigestRequestBody action(const QString &name)
{
    DigestRequestBody body;
    body.action = name;
    return body;
}

} // namespace

QCoro::Task<QList<DigestChannel>> NativeSupabaseClient::digestChannels()
{
    const auto session = requireSession();
    DigestRequestBody body = action(QStringLiteral("channels"));
    // The current interface language is sent here, whereas digestGet and digestFeed leave the
    // choice to their callers.
    body.lang = NativeLocalization::currentLanguage().apiCode();
    const auto reply = co_await request<DigestChannelsEnvelope>(kDigestPath, "POST", object(body), session.accessToken,
                                                                kNoHeaders, kTimeout);
    // A reply without the list becomes an empty list, so callers need no optional but cannot tell
    // the two cases apart.
    co_return reply.channels.value_or(QList<DigestChannel>());
}

QCoro::Task<std::optional<DigestSubscription>> NativeSupabaseClient::digestGetSubscription()
{
    const auto session = requireSession();
    const NativeRequestBody body = object(action(QStringLiteral("subscription.get")));
    const auto reply = co_await request<DigestSubscriptionEnvelope>(kDigestPath, "POST", body, session.accessToken,
                                                                    kNoHeaders, kTimeout);
    // nullopt means the reply carried no subscription; it is not treated as an error.
    co_return reply.subscription;
}

QCoro::Task<std::optional<DigestSubscription>> NativeSupabaseClient::digestPutSubscription(
    QStringList channelKeys, QStringList channels, std::optional<qint64> deliveryHour)
{
    const auto session = requireSession();
    DigestRequestBody body = action(QStringLiteral("subscription.put"));
    // Both arguments are QStringLists, so swapping them would still compile. They go out as given,
    // with no check for empty lists or duplicates.
    body.channelKeys = channelKeys;
    body.channels = channels;
    body.deliveryHour = deliveryHour;
    const auto reply = co_await request<DigestSubscriptionEnvelope>(kDigestPath, "POST", object(body),
                                                                    session.accessToken, kNoHeaders, kTimeout);
    // Hands back the subscription from the reply, not the values sent, so a caller that keeps a
    // copy should keep this one.
    co_return reply.subscription;
}

QCoro::Task<std::optional<DigestPayload>> NativeSupabaseClient::digestGet(std::optional<QString> date,
                                                                          std::optional<QString> lang)
{
    const auto session = requireSession();
    DigestRequestBody body = action(QStringLiteral("digest.get"));
    // An absent date or language stays absent in the record; no default such as today is put in
    // its place.
    body.date = date;
    body.lang = lang;
    const auto reply = co_await request<DigestGetEnvelope>(kDigestPath, "POST", object(body), session.accessToken,
                                                           kNoHeaders, kTimeout);
    co_return reply.digest;
}

QCoro::Task<QList<DigestListEntry>> NativeSupabaseClient::digestList()
{
    const auto session = requireSession();
    const NativeRequestBody body = object(action(QStringLiteral("digest.list")));
    const auto reply = co_await request<DigestListEnvelope>(kDigestPath, "POST", body, session.accessToken, kNoHeaders,
                                                            kTimeout);
    co_return reply.digests.value_or(QList<DigestListEntry>());
}

QCoro::Task<DigestFeedResponse> NativeSupabaseClient::digestFeed(qint64 limit, std::optional<QString> cursor,
                                                                 std::optional<QString> channel,
                                                                 std::optional<QString> lang)
{
    const auto session = requireSession();
    DigestRequestBody feed = action(QStringLiteral("feed"));
    // Paging state lives with the caller: limit and cursor are passed through as given, and the
    // whole reply is returned instead of a single unwrapped field.
    feed.limit = limit;
    feed.cursor = cursor;
    feed.channel = channel;
    feed.lang = lang;
    const NativeRequestBody body = object(feed);
    // A feed page is assembled on request and may take longer than a plain call.
    co_return co_await request<DigestFeedResponse>(kDigestPath, "POST", body, session.accessToken, kNoHeaders,
                                                   kFeedTimeout);
}
