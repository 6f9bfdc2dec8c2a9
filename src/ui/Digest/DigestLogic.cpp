#include "DigestLogic.h"

#include <QCalendar>
#include <QDate>
#include <QLocale>

namespace DigestLogic {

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

OnboardingStart onboardingStart(const QStringList &initialKeys, const QStringList &initialChannels, qint64 initialHour,
                                int limit)
{
    OnboardingStart start;
    for (const QString &key : initialKeys) {
        if (start.selected.size() >= limit)
            break;
        if (!start.selected.contains(key))
            start.selected.append(key);
    }
    start.emailOn = initialChannels.contains(QStringLiteral("email"));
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
    // ICU's skeleton for year, abbreviated month and day in the language's locale.
    const QLocale locale = language.locale();
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const QString lang = locale.name().left(2);
    if (lang == QLatin1String("zh") || lang == QLatin1String("ja"))
        pattern = QStringLiteral("yyyy年M月d日");
    else if (lang == QLatin1String("en"))
        pattern = QStringLiteral("MMM d, yyyy");
    else if (lang == QLatin1String("de"))
        pattern = QStringLiteral("d. MMM yyyy");
    else if (lang == QLatin1String("pt"))
        pattern = QStringLiteral("d 'de' MMM 'de' yyyy");
    else if (lang == QLatin1String("es"))
        pattern = QStringLiteral("d MMM yyyy");
    else if (lang == QLatin1String("fr"))
        pattern = QStringLiteral("d MMM yyyy");
    return locale.toString(date, pattern);
}

std::optional<QUrl> webLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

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
    m_cursor = reply.nextCursor;
    m_exhausted = !reply.nextCursor.has_value();
    m_loading = false;
    return true;
}

bool FeedPager::fail(const Ticket &ticket)
{
    if (!current(ticket))
        return false;
    m_failed = true;
    m_loading = false;
    return true;
}

} // namespace DigestLogic
