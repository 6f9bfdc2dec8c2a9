#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class CancellationToken;
#include <QNetworkAccessManager>

// Drives the web sign-in for the sign-in screen: one attempt at a time, with
// `waiting` and `failed` for the page to show.
class WebLoginController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(QUrl manualPage READ manualPage NOTIFY manualPageChanged)
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit WebLoginController(QObject *parent = nullptr);
    ~WebLoginController() override;

    bool waiting() const { return m_waiting; }
    bool failed() const { return m_failed; }
    // Set while an attempt waits on a page that no browser could be opened for: the user opens
    // it by hand (the page shows it with a Copy button), and the attempt keeps waiting.
    QUrl manualPage() const { return m_manualPage; }
    bool isRunning() const { return m_task != nullptr; }

    // Starts an attempt unless one runs; `onSuccess` runs once the session is stored.
    void start(std::function<void()> onSuccess);
    // Ends the running attempt without counting it as failed.
    void cancel();

    // The browser (QDesktopServices by default) and the plain network session; tests replace both.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setNetwork(QNetworkAccessManager *network) { m_network = network; }

signals:
    void waitingChanged();
    void failedChanged();
    void manualPageChanged();
    // The connect page of this attempt, opened in the browser or shown for opening by hand
    // (tests and the end-to-end run read its request id).
    void pageOpened(const QUrl &url);

private:
    QCoro::Task<void> run(QPointer<CancellationToken> token, std::function<void()> onSuccess);
    void setWaiting(bool value);
    void setFailed(bool value);
    void setManualPage(const QUrl &page);

    bool m_waiting = false;
    bool m_failed = false;
    QUrl m_manualPage;
    CancellationToken *m_task = nullptr; // the running attempt, by its cancellation handle
    UrlOpener m_openUrl;
    QPointer<QNetworkAccessManager> m_network;
    QNetworkAccessManager *m_ownNetwork = nullptr;
};
