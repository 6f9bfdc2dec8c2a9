#include "WebLoginController.h"

#include "Backend/NativeSessionStore.h"
#include "Support/Cancellation.h"
#include "WebLoginAttempt.h"

#include <QApplication>
#include "DesignSystem/LinkGate.h"
#include <QNetworkAccessManager>
#include <QWidget>

WebLoginController::WebLoginController(QObject *parent) : QObject(parent)
{
    m_openUrl = [](const QUrl &url) { return LinkGate::openInBrowser(url); };
}

WebLoginController::~WebLoginController()
{
    // A session that arrives after the page is gone must not be stored.
    if (m_task)
        m_task->cancel();
}

void WebLoginController::setWaiting(bool value)
{
    if (m_waiting == value)
        return;
    m_waiting = value;
    emit waitingChanged();
}

void WebLoginController::setFailed(bool value)
{
    if (m_failed == value)
        return;
    m_failed = value;
    emit failedChanged();
}

void WebLoginController::setManualPage(const QUrl &page)
{
    if (m_manualPage == page)
        return;
    m_manualPage = page;
    emit manualPageChanged();
}

void WebLoginController::start(std::function<void()> onSuccess)
{
    if (m_task)
        return;
    setWaiting(true);
    setFailed(false);
    // Not a child: the coroutine may still hold it for a moment after this object is gone.
    m_task = new CancellationToken;
    run(QPointer<CancellationToken>(m_task), std::move(onSuccess));
}

void WebLoginController::cancel()
{
    if (m_task)
        m_task->cancel();
}

QCoro::Task<void> WebLoginController::run(QPointer<CancellationToken> token, std::function<void()> onSuccess)
{
    QPointer<WebLoginController> self(this);
    if (!m_network) {
        if (!m_ownNetwork)
            m_ownNetwork = new QNetworkAccessManager(this);
        m_network = m_ownNetwork;
    }
    QPointer<QNetworkAccessManager> network = m_network;
    CancellationToken *handle = token.data();
    bool succeeded = false;
    try {
        const WebLoginAttempt attempt;
        const std::optional<QUrl> page = attempt.url();
        if (!page)
            throw WebLoginFailure::failed;
        // Without a browser the sign-in can still finish: the address is shown for opening by hand.
        if (!m_openUrl || !m_openUrl(*page))
            setManualPage(*page);
        emit pageOpened(*page);
        const NativeAuthSession session = co_await attempt.waitForSession(network.data(), handle);
        // The controller went away or the user cancelled while the reply was on its way: store nothing.
        if (!self || handle->isCancelled())
            throw CancelledError{};
        NativeSessionStore::shared().save(session);
        succeeded = true;
    } catch (...) {
    }
    if (!self) {
        handle->deleteLater();
        co_return;
    }
    const bool cancelled = handle->isCancelled();
    m_task = nullptr;
    setManualPage({});
    handle->deleteLater();
    if (succeeded) {
        setWaiting(false);
        if (onSuccess)
            onSuccess();
        // Over the browser, to the front.
        if (QWidget *window = QApplication::activeWindow()) {
            window->raise();
            window->activateWindow();
        } else {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->isWindow() && !w->parentWidget()) {
                    w->raise();
                    w->activateWindow();
                    break;
                }
            }
        }
        co_return;
    }
    if (!cancelled)
        setFailed(true);
    setWaiting(false);
}
