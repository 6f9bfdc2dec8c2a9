/*
 * Opens browser pages with a time limit on their first load, and mirrors the state of one attached
 * page for the controls around it. Page signals update the loading flag, progress, address and
 * history flags, and changed() tells listeners to read them again. Attaching another page first
 * cuts the connections to the previous one.
 */
#include "InnerBrowserModel.h"

#include "InnerBrowserPage.h"

#include "Detail/BrowserCapture.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"

#include <QCoroTask>
#include <QWebEngineProfile>
#include <QWebEngineHistory>

namespace {

// Stops a first load that has not finished in time; a finished load, or a page
// that went away, ends the wait.
QCoro::Task<void> stopWhenLate(QPointer<QWebEnginePage> page, std::shared_ptr<CancellationToken> token)
{
    // Both arguments are held by value in the coroutine's frame, so the token outlives the sleep
    // that uses its raw pointer.
    co_await Clock::shared().sleep(InnerBrowserPage::firstLoadTimeout, token.get());
    if (token->isCancelled() || !page)
        co_return;
    page->triggerAction(QWebEnginePage::Stop);
}

} // namespace

InnerBrowserPage *InnerBrowserPage::open(const QUrl &url, QWebEngineProfile *profile)
{
    auto *page = new InnerBrowserPage(profile);
    page->load(url);
    auto token = std::make_shared<CancellationToken>();
    // Single-shot: the first finish, successful or not, cancels the timer and releases the token
    // held by the lambda. Later loads of the page have no limit.
    QObject::connect(page, &QWebEnginePage::loadFinished, token.get(), [token] { token->cancel(); },
                     Qt::SingleShotConnection);
    // The returned task is dropped; the coroutine keeps running by itself.
    stopWhenLate(QPointer<QWebEnginePage>(page), token);
    return page;
}

bool InnerBrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    // Navigation type and frame are ignored, so embedded frames follow the same rule as the page
    // itself.
    return BrowserCapture::allowsNavigation(url);
}

QWebEnginePage *InnerBrowserModel::page() const
{
    return static_cast<QWebEnginePage *>(m_page.data());
}

void InnerBrowserModel::attach(QWebEnginePage *page)
{
    if (m_page == page)
        return;
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_page = page;
    m_progress = 0;
    if (page) {
        m_connections << connect(page, &QWebEnginePage::loadStarted, this, [this] {
            syncState();
            m_isLoading = true;
            emit changed();
        });
        m_connections << connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) {
            m_progress = std::clamp(percent / 100.0, 0.0, 1.0);
            emit changed();
        });
        m_connections << connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
            // Cleared before syncState(), so that its changed() already tells of the finished
            // load.
            m_isLoading = false;
            syncState();
            // m_page is tested again because listeners to changed() have just run and may have
            // detached the page. An empty title is not passed on.
            const QString title = m_page ? this->page()->title() : QString();
            if (!title.isEmpty() && onTitleChange)
                onTitleChange(title);
        });
        m_connections << connect(page, &QWebEnginePage::urlChanged, this, [this] { syncState(); });
    }
    // Also runs for a null page, which clears the flags and the address.
    syncState();
}

void InnerBrowserModel::syncState()
{
    if (QWebEnginePage *current = page()) {
        m_canGoBack = current->history()->canGoBack();
        m_canGoForward = current->history()->canGoForward();
        const QUrl url = current->url();
        m_currentURL = url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    } else {
        m_canGoBack = m_canGoForward = m_isLoading = false;
        m_currentURL.reset();
    }
    emit changed();
}
