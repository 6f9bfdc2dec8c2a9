#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

#include <QNetworkAccessManager>

// One entry of the update feed: a JSON object {"version", "page", "notes"}
// served over https at the address the settings name.
struct UpdateFeedEntry {
    QString version;
    QUrl page; // where the user downloads it; opened in the browser, never fetched
    QString notes;
    // Nothing when the feed is not such an object or the page is not https.
    static std::optional<UpdateFeedEntry> parse(const QByteArray &bytes);
};

// The application's updater: checks a feed on a schedule and on request. A
// scheduled find shows a discreet marker (`updateAvailable`) instead of a
// window; a check the user asks for shows the updater's own window, whose
// "install" opens the download page in the browser. It never downloads or runs
// anything.
class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
public:
    // What the updater's window reports back.
    enum class Choice { install, skip, later };
    // The application's updater while it exists (the settings page binds to it); none in tools and tests.
    static AppUpdater *current();
    // Shows the window for a found update (or, with no entry, "up to date" / a failure text).
    using Presenter = std::function<void(const std::optional<UpdateFeedEntry> &entry, const QString &text,
                                         std::function<void(Choice)> done)>;

    explicit AppUpdater(QObject *parent = nullptr);

    bool updateAvailable() const { return m_updateAvailable; }
    bool started() const { return m_started; }
    bool isChecking() const { return m_checking; }
    // Once per process; later calls do nothing.
    void start();

    // A check the user asked for, with the updater's window.
    void checkForUpdates();
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    // Answers to the updater's interface.
    bool supportsGentleScheduledUpdateReminders() const { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate() const { return false; }
    void standardUserDriverWillHandleShowingUpdate(bool userInitiated);
    void standardUserDriverWillFinishUpdateSession();

    // The check itself (tests call it directly).
    QCoro::Task<void> check(bool userInitiated);

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void setNetwork(QNetworkAccessManager *network) { m_network = network; }
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }

    static bool isNewer(const QString &candidate, const QString &current);
    static constexpr qint64 checkIntervalSecs = 24 * 3600;

signals:
    void updateAvailableChanged();

private:
    void setUpdateAvailable(bool value);
    void scheduledTick();
    void present(const std::optional<UpdateFeedEntry> &entry, const QString &text);

    bool m_updateAvailable = false;
    bool m_started = false;
    bool m_checking = false;
    QTimer m_schedule;
    Presenter m_presenter;
    QPointer<QNetworkAccessManager> m_network;
    QString m_currentVersion;
};
