#pragma once

#include "Digest/DigestModels.h"
#include "Texts/NativeLocalization.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The digest screen's decisions, apart from any widget so they can be checked
// on their own.
namespace DigestLogic {

inline constexpr int maxChannels = 3;
inline constexpr int defaultHour = 8;

enum class Route { onboarding, daily, feed };

struct Routing {
    Route route = Route::daily;
    QString feedKey; // set for Route::feed
    friend bool operator==(const Routing &, const Routing &) = default;
};

QStringList subscribedKeys(const std::optional<DigestSubscription> &subscription);
// The tab the screen shows: the stored tab when the service offers a channel of
// that key, else the daily one.
QString activeTab(const QString &tab, const QList<DigestChannel> &channels);
Routing route(const std::optional<DigestSubscription> &subscription, bool managing, const QString &tab,
              const QList<DigestChannel> &channels);
// What a successful save leaves subscribed: the reply when it names the keys;
// otherwise the choice that was sent (delivery "in_app" and the default hour
// where none was given), since a reply without keys says nothing of them.
DigestSubscription savedSubscription(const std::optional<DigestSubscription> &reply, const QStringList &keys,
                                     const std::optional<QStringList> &channels, std::optional<qint64> hour);
QList<DigestChannel> subscribedChannels(const std::optional<DigestSubscription> &subscription,
                                        const QList<DigestChannel> &channels);

struct OnboardingStart {
    QStringList selected; // in the order given, at most maxChannels
    bool emailOn = false;
    int hour = defaultHour;
};
OnboardingStart onboardingStart(const QStringList &initialKeys, const QStringList &initialChannels, qint64 initialHour,
                                int limit = maxChannels);

// "2025-01-05" as the interface language writes a date (year, abbreviated month
// and day in the order and punctuation ICU gives the language's locale); a text
// that is not three dash-separated numbers naming a real day comes back unchanged.
QString formatDate(const QString &issueDate, NativeAppLanguage language);

// The site-icon addresses tried for a source domain, in order: the favicon
// service asked by domain, the second icon service, the site's own icon. The
// domain is trimmed and lower-cased and must be a host name (IDN written in
// its ASCII form); anything else, such as a domain holding "/" or "?", gives
// none, so it can never add a path or a query to a request.
QList<QUrl> faviconCandidates(const QString &domain);
// The host name a domain text stands for, in ASCII; empty when it is none.
QString hostName(const QString &domain);

// Only web links leave the digest for the browser.
std::optional<QUrl> webLink(const QString &text);

// A feed's pages as they arrive. Every load carries a ticket; a reply whose
// ticket is no longer the latest (another load started, or the channel
// changed) is dropped, so pages of one channel never land in another's list.
class FeedPager {
public:
    struct Ticket {
        quint64 generation = 0;
        QString channel;
        std::optional<QString> cursor;
    };

    // A first page (reset) or the next one; ends any load still under way.
    Ticket begin(const QString &channel, bool reset);
    // False when the reply belongs to a superseded load and changed nothing.
    bool apply(const Ticket &ticket, const DigestFeedResponse &reply);
    bool fail(const Ticket &ticket);

    const QList<DigestFeedItem> &items() const { return m_items; }
    const QString &channel() const { return m_channel; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    bool exhausted() const { return m_exhausted; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool canLoadMore() const { return !m_loading && !m_failed && !m_exhausted && !m_items.isEmpty(); }

private:
    bool current(const Ticket &ticket) const { return ticket.generation == m_generation && ticket.channel == m_channel; }

    QList<DigestFeedItem> m_items;
    QSet<QUuid> m_ids;
    QString m_channel;
    std::optional<QString> m_cursor;
    quint64 m_generation = 0;
    bool m_reset = false;
    bool m_exhausted = false;
    bool m_loading = true;
    bool m_failed = false;
};

} // namespace DigestLogic
