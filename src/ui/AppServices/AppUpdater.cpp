/*
 * Fetches a small JSON feed, compares its version with the running one and decides who hears about
 * the result. Timer ticks and user requests both end in check(), which differs only by its
 * userInitiated flag: a scheduled run stays silent apart from the marker, while a requested one
 * answers through the presenter. The last check time and the skipped version live in the user
 * settings, so they outlast the process. The presenter's callback closes the session and clears
 * the marker.
 */
#include "AppUpdater.h"

#include <QPointer>

#include "AppInfo.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Support/NetworkAwait.h"
#include "Texts/NativeLocalization.h"

#include "DesignSystem/LinkGate.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

static const QString automaticChecksKey = QStringLiteral("quorrel.update.automaticChecks");
static const QString automaticDownloadsKey = QStringLiteral("quorrel.update.automaticDownloads");
static const QString lastCheckKey = QStringLiteral("quorrel.update.lastCheck");
static const QString skippedVersionKey = QStringLiteral("quorrel.update.skippedVersion");

std::optional<UpdateFeedEntry> UpdateFeedEntry::parse(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("version")).isString() || !o.value(QLatin1String("page")).isString())
        return std::nullopt;
    const auto page = AppInfo::httpsAddress(o.value(QLatin1String("page")).toString());
    const QString version = o.value(QLatin1String("version")).toString().trimmed();
    // fromString reads the leading numbers, so "2.1-beta" passes as 2.1, while "beta" yields a
    // null version and the whole entry is refused.
    if (!page || QVersionNumber::fromString(version).isNull())
        return std::nullopt;
    return UpdateFeedEntry{version, *page, o.value(QLatin1String("notes")).toString()};
}

namespace {
QPointer<AppUpdater> &currentUpdater()
{
    // The QPointer turns null when the updater is destroyed, so current() then returns null
    // instead of a dangling pointer.
    static QPointer<AppUpdater> updater;
    return updater;
}
} // namespace

AppUpdater *AppUpdater::current()
{
    return currentUpdater();
}

AppUpdater::AppUpdater(QObject *parent) : QObject(parent), m_currentVersion(AppInfo::shortVersion())
{
    currentUpdater() = this;
    // Automatic checks on, automatic downloads off, unless the user chose otherwise.
    UserSettings::shared().registerDefault(automaticChecksKey, true);
    UserSettings::shared().registerDefault(automaticDownloadsKey, false);
    // The timer ticks hourly, but scheduledTick() measures the 24 hours from the stored time, so
    // restarting the application does not restart the wait.
    m_schedule.setInterval(3600 * 1000);
    connect(&m_schedule, &QTimer::timeout, this, &AppUpdater::scheduledTick);
}

bool AppUpdater::isNewer(const QString &candidate, const QString &current)
{
    // Segments compare as numbers, not as text: 1.10 is newer than 1.9. Equal versions are not
    // newer.
    return QVersionNumber::compare(QVersionNumber::fromString(candidate), QVersionNumber::fromString(current)) > 0;
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    return UserSettings::shared().value(automaticChecksKey, true).toBool();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    UserSettings::shared().setValue(automaticChecksKey, on);
}

bool AppUpdater::automaticallyDownloadsUpdates() const
{
    return UserSettings::shared().value(automaticDownloadsKey, false).toBool();
}

void AppUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    UserSettings::shared().setValue(automaticDownloadsKey, on);
}

void AppUpdater::setUpdateAvailable(bool value)
{
    if (m_updateAvailable == value)
        return;
    m_updateAvailable = value;
    emit updateAvailableChanged();
}

void AppUpdater::start()
{
    if (m_started)
        return;
    m_started = true;
    m_schedule.start();
    // The first scheduled check waits a little, so start-up is not slowed by it.
    QTimer::singleShot(30 * 1000, this, &AppUpdater::scheduledTick);
}

void AppUpdater::scheduledTick()
{
    // The setting is read on each tick, so switching automatic checks off takes effect without
    // stopping the timer.
    if (!automaticallyChecksForUpdates() || m_checking)
        return;
    const QDateTime last = UserSettings::shared().value(lastCheckKey).toDateTime();
    // With a check 5 hours ago, 18000 is below 86400 and the tick does nothing. Without a stored
    // time the check runs at once.
    if (last.isValid() && last.secsTo(Clock::shared().now()) < checkIntervalSecs)
        return;
    check(false);
}

void AppUpdater::checkForUpdates()
{
    check(true);
}

void AppUpdater::standardUserDriverWillHandleShowingUpdate(bool userInitiated)
{
    // The user who asked already sees the window; only a scheduled find needs the marker.
    if (!userInitiated)
        setUpdateAvailable(true);
}

void AppUpdater::standardUserDriverWillFinishUpdateSession()
{
    setUpdateAvailable(false);
}

static QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QCoro::Task<void> AppUpdater::check(bool userInitiated)
{
    if (m_checking)
        co_return;
    const std::optional<QUrl> feed = AppInfo::updateFeedURL();
    if (!feed) {
        if (userInitiated)
            present(std::nullopt, text(L::updatesNotConfigured));
        co_return;
    }
    m_checking = true;
    // Taken before the wait, because the updater may be destroyed while the coroutine is
    // suspended; members may be touched afterwards only once this is tested.
    QPointer<AppUpdater> self(this);
    // A manager given through setNetwork() is used as it is; otherwise one is created as a child
    // of the updater and reused by later checks.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(*feed);
    request.setTransferTimeout(15000);
    // Redirects from https to http are refused, so the feed cannot arrive over a weaker connection
    // than its address asks for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    co_await awaitReply(reply);
    reply->deleteLater();
    // The updater lives as long as the application; a reply after that is dropped.
    if (!self)
        co_return;
    // Lowered before the outcome is examined, so a failed check does not block the next one.
    m_checking = false;
    const bool ok = reply->error() == QNetworkReply::NoError;
    const std::optional<UpdateFeedEntry> entry = ok ? UpdateFeedEntry::parse(reply->readAll()) : std::nullopt;
    if (!entry) {
        if (userInitiated)
            present(std::nullopt, text(L::updateInfoUnreadable));
        co_return;
    }
    // Stored only after a readable feed: a failed fetch leaves the old time, and the next hourly
    // tick may try again.
    UserSettings::shared().setValue(lastCheckKey, Clock::shared().now());
    const bool newer = isNewer(entry->version, m_currentVersion);
    // Skipping matches the exact version text, so skipping 2.1 does not hide 2.2. A check the user
    // asks for ignores the skip.
    const bool skipped = UserSettings::shared().value(skippedVersionKey).toString() == entry->version;
    if (!newer || (!userInitiated && skipped)) {
        if (userInitiated)
            present(std::nullopt, text(L::updateUpToDate));
        co_return;
    }
    standardUserDriverWillHandleShowingUpdate(userInitiated);
    // A scheduled find waits for the user behind the marker: the next check they ask for shows it.
    if (userInitiated)
        present(entry, QString());
}

void AppUpdater::present(const std::optional<UpdateFeedEntry> &entry, const QString &message)
{
    // The window may answer much later, so the callback holds a weak pointer to the updater and
    // its own copy of the entry.
    QPointer<AppUpdater> self(this);
    auto done = [self, entry](Choice choice) {
        if (!self)
            return;
        if (entry && choice == Choice::install)
            LinkGate::openInBrowser(entry->page);
        if (entry && choice == Choice::skip)
            UserSettings::shared().setValue(skippedVersionKey, entry->version);
        // Reached for each choice, with or without an entry, so the marker goes out however the
        // window is answered.
        self->standardUserDriverWillFinishUpdateSession();
    };
    if (m_presenter) {
        m_presenter(entry, message, done);
        return;
    }
    // Without a window to ask in (tools, tests) nobody sees the answer: the session ends.
    done(Choice::later);
}
