/*
 * Works out which digest screen to show, turns subscription replies into usable values, checks
 * dates, domains and links, and keeps the pages of a feed. The free functions work from their
 * arguments: subscribedKeys flattens the optional data for route, subscribedChannels and
 * savedSubscription, and hostName decides whether faviconCandidates builds anything. FeedPager is
 * the part that holds state between calls. A load calls begin, keeps the ticket, and hands it back
 * to either apply or fail, which ignore it once a later begin has run.
 */
#include "DigestLogic.h"

#include "DesignSystem/Cards.h"
#include "DesignSystem/DateText.h"
#include "Documents/DocMentionMedia.h"

#include <QDate>
#include <QLocale>
#include <QUrlQuery>

namespace DigestLogic {

// No subscription, one without a key list and one with an empty list all come out as an empty
// list, so callers test a single case.
QStringList subscribedKeys(const std::optional<DigestSubscription> &subscription)
{
    if (!subscription || !subscription->channelKeys)
        return {};
    return *subscription->channelKeys;
}

QString activeTab(const QString &tab, const QList<DigestChannel> &channels)
{
    for (const DigestChannel &c : channels)
        if (c.key == tab)
            return tab;
    return QStringLiteral("daily");
}

// Onboarding comes before any tab: with no subscribed keys it shows whatever tab is stored, and
// managing brings it back for a subscriber.
Routing route(const std::optional<DigestSubscription> &subscription, bool managing, const QString &tab,
              const QList<DigestChannel> &channels)
{
    if (subscribedKeys(subscription).isEmpty() || managing)
        return {Route::onboarding, {}};
    const QString active = activeTab(tab, channels);
    if (active == QLatin1String("daily"))
        return {Route::daily, {}};
    return {Route::feed, active};
}

// Follows the order of the subscribed keys, not of the offered channels. Keys that are no longer
// offered drop out.
QList<DigestChannel> subscribedChannels(const std::optional<DigestSubscription> &subscription,
                                        const QList<DigestChannel> &channels)
{
    QList<DigestChannel> out;
    for (const QString &key : subscribedKeys(subscription))
        for (const DigestChannel &c : channels)
            if (c.key == key) {
                out.append(c);
                break;
            }
    return out;
}

DigestSubscription savedSubscription(const std::optional<DigestSubscription> &reply, const QStringList &keys,
                                     const std::optional<QStringList> &channels, std::optional<qint64> hour)
{
    if (!subscribedKeys(reply).isEmpty())
        return *reply;
    DigestSubscription local;
    local.channelKeys = keys;
    local.channels = channels.value_or(QStringList{QStringLiteral("in_app")});
    local.deliveryHour = hour.value_or(defaultHour);
    local.timezone = QStringLiteral("Asia/Shanghai");
    local.status = QStringLiteral("active");
    return local;
}

OnboardingStart onboardingStart(const QStringList &initialKeys, const QStringList &initialChannels, qint64 initialHour,
                                int limit)
{
    OnboardingStart start;
    for (const QString &key : initialKeys) {
        // The limit counts distinct keys: with a limit of 3, the keys a, a, b, c, d give a, b, c.
        if (start.selected.size() >= limit)
            break;
        if (!start.selected.contains(key))
            start.selected.append(key);
    }
    start.emailOn = initialChannels.contains(QStringLiteral("email"));
    // The range is tested on the 64-bit value, before the cast could cut it down. Both -1 and 24
    // give the default hour, 8.
    start.hour = (initialHour >= 0 && initialHour <= 23) ? int(initialHour) : defaultHour;
    return start;
}

QString formatDate(const QString &issueDate, NativeAppLanguage language)
{
    QList<int> numbers;
    for (const QString &piece : issueDate.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = piece.toInt(&ok, 10);
        if (ok)
            numbers.append(n);
    }
    if (numbers.size() != 3)
        return issueDate;
    const QDate date(numbers[0], numbers[1], numbers[2]);
    if (!date.isValid())
        return issueDate;
    return DateText::format(date, QStringLiteral("yMMMd"), language.locale());
}

QString hostName(const QString &domain)
{
    const QString lowered = domain.trimmed().toLower();
    if (lowered.isEmpty())
        return {};
    const QByteArray ace = QUrl::toAce(lowered, QUrl::AceTransitionalProcessing);
    if (ace.isEmpty() || ace.size() > 253)
        return {};
    // Letters, digits and hyphens in dot-separated labels of 1 to 63 characters,
    // none starting or ending with a hyphen: nothing that could end the host.
    for (const QByteArray &label : ace.split('.')) {
        // One bad label refuses the whole domain; "a..b" fails for its empty middle label.
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return {};
        for (const char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return {};
    }
    return QString::fromLatin1(ace);
}

// For " A.B " the host is "a.b": the first address asks with domain=a.b&sz=32, the second has the
// path /ip3/a.b.ico, and the third is /favicon.ico on the host itself.
QList<QUrl> faviconCandidates(const QString &domain)
{
    const QString host = hostName(domain);
    if (host.isEmpty())
        return {};
    QList<QUrl> out;
    const auto keep = [&out](const QUrl &url) {
        if (url.isValid() && !url.host().isEmpty())
            out.append(url);
    };
    QUrl service = BookmarkSourceLine::faviconService();
    service.setPath(QStringLiteral("/s2/favicons"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain"), host);
    query.addQueryItem(QStringLiteral("sz"), QStringLiteral("32"));
    service.setQuery(query);
    keep(service);
    QUrl icons;
    icons.setScheme(QStringLiteral("https"));
    icons.setHost(MentionMediaCenter::iconServiceHost);
    icons.setPath(QStringLiteral("/ip3/") + host + QStringLiteral(".ico"));
    keep(icons);
    QUrl own;
    own.setScheme(QStringLiteral("https"));
    own.setHost(host, QUrl::StrictMode);
    own.setPath(QStringLiteral("/favicon.ico"));
    keep(own);
    return out;
}

std::optional<QUrl> webLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Addresses without a host, such as mailto ones, stop here; those with a host but another
    // scheme, such as ftp, stop at the test below.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

// Raising the generation is what makes earlier tickets stale. The reset is only noted here; apply
// acts on it when the reply arrives.
FeedPager::Ticket FeedPager::begin(const QString &channel, bool reset)
{
    ++m_generation;
    m_channel = channel;
    m_loading = true;
    m_failed = false;
    m_reset = reset;
    return {m_generation, channel, reset ? std::nullopt : m_cursor};
}

bool FeedPager::apply(const Ticket &ticket, const DigestFeedResponse &reply)
{
    if (!current(ticket))
        return false;
    if (m_reset) {
        m_items.clear();
        m_ids.clear();
    }
    // An id repeated within a page, or already listed, shows once.
    for (const DigestFeedItem &item : reply.items.value_or(QList<DigestFeedItem>{})) {
        if (m_ids.contains(item.id))
            continue;
        m_ids.insert(item.id);
        m_items.append(item);
    }
    // A reply without a next cursor marks the end of the feed. The cursor moves on even if every
    // item of the page was a repeat.
    m_cursor = reply.nextCursor;
    m_exhausted = !reply.nextCursor.has_value();
    m_loading = false;
    return true;
}

// Items and cursor stay as they were, so a following begin without reset asks for the same page.
// Until then the failed flag keeps canLoadMore false.
bool FeedPager::fail(const Ticket &ticket)
{
    if (!current(ticket))
        return false;
    m_failed = true;
    m_loading = false;
    return true;
}

} // namespace DigestLogic
