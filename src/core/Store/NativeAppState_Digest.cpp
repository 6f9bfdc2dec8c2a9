// The digest service for the digest screens: each call goes through the session
// retry and its result or error goes back to the caller. The screens keep what
// they load; the store keeps nothing and shows no error of these calls.

#include "NativeAppState.h"

QCoro::Task<QList<DigestChannel>> NativeAppState::digestChannels()
{
    std::function<QCoro::Task<QList<DigestChannel>>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &client) {
        return client.digestChannels();
    };
    co_return co_await withSessionRetry<QList<DigestChannel>>(std::move(call));
}

QCoro::Task<std::optional<DigestSubscription>> NativeAppState::digestGetSubscription()
{
    std::function<QCoro::Task<std::optional<DigestSubscription>>(NativeSupabaseClient &)> call =
        [](NativeSupabaseClient &client) { return client.digestGetSubscription(); };
    co_return co_await withSessionRetry<std::optional<DigestSubscription>>(std::move(call));
}

QCoro::Task<std::optional<DigestSubscription>> NativeAppState::digestPutSubscription(
    QStringList channelKeys, std::optional<QStringList> channels, std::optional<qint64> deliveryHour)
{
    // An empty list is the caller's choice and goes out as it is.
    const QStringList delivery = channels.value_or(QStringList{QStringLiteral("in_app")});
    std::function<QCoro::Task<std::optional<DigestSubscription>>(NativeSupabaseClient &)> call =
        [channelKeys, delivery, deliveryHour](NativeSupabaseClient &client) {
            return client.digestPutSubscription(channelKeys, delivery, deliveryHour);
        };
    co_return co_await withSessionRetry<std::optional<DigestSubscription>>(std::move(call));
}

QCoro::Task<QList<DigestListEntry>> NativeAppState::digestList()
{
    std::function<QCoro::Task<QList<DigestListEntry>>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &client) {
        return client.digestList();
    };
    co_return co_await withSessionRetry<QList<DigestListEntry>>(std::move(call));
}

QCoro::Task<std::optional<DigestPayload>> NativeAppState::digestGet(std::optional<QString> date,
                                                                    std::optional<QString> lang)
{
    std::function<QCoro::Task<std::optional<DigestPayload>>(NativeSupabaseClient &)> call =
        [date, lang](NativeSupabaseClient &client) { return client.digestGet(date, lang); };
    co_return co_await withSessionRetry<std::optional<DigestPayload>>(std::move(call));
}

QCoro::Task<DigestFeedResponse> NativeAppState::digestFeed(qint64 limit, std::optional<QString> cursor,
                                                           std::optional<QString> channel, std::optional<QString> lang)
{
    std::function<QCoro::Task<DigestFeedResponse>(NativeSupabaseClient &)> call =
        [limit, cursor, channel, lang](NativeSupabaseClient &client) {
            return client.digestFeed(limit, cursor, channel, lang);
        };
    co_return co_await withSessionRetry<DigestFeedResponse>(std::move(call));
}
