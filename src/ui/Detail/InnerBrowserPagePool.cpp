/*
 * Keeps browser pages alive by tab id in a hash, with a parallel list that orders the tabs by use.
 * take() finds or makes a page, and trim(), discard() and discardAll() let pages go through
 * drop(), which announces the departure and defers the deletion. settleDropped() then runs the
 * waiting callbacks once no dropped page is left. follow() ties this to closed tabs and sign-out,
 * while quitting deletes pages directly.
 */
#include "InnerBrowserPagePool.h"

#include "BrowserModule.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QCoreApplication>

InnerBrowserPagePool &InnerBrowserPagePool::shared()
{
    static InnerBrowserPagePool pool;
    static bool hooked = false;
    // std::exchange returns the old value, so later calls skip the connection.
    if (!std::exchange(hooked, true) && QCoreApplication::instance())
        // Pages and their profile must go while the application still runs.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &pool, [] {
            QList<QPointer<QObject>> pages = pool.m_pages.values();
            // Pages already let go are included because their deferred deletion may not run once
            // the event loop has ended.
            pages += std::exchange(pool.m_dropped, {});
            pool.m_pages.clear();
            pool.m_order.clear();
            for (const QPointer<QObject> &page : pages)
                if (page) {
                    emit pool.pageLeaving(page);
                    delete page.data();
                }
            pool.m_afterDropped.clear();
            // No module, no profile.
            if (BrowserPaneFactory *browser = BrowserModule::loadedFactory())
                browser->releaseProfile();
        });
    return pool;
}

QObject *InnerBrowserPagePool::take(const QUuid &tabId, const std::function<QObject *()> &create, bool *created)
{
    if (created)
        *created = false;
    if (QObject *page = m_pages.value(tabId)) {
        m_order.removeAll(tabId);
        m_order.append(tabId);
        return page;
    }
    // A page that went away on its own leaves no stale entry behind.
    m_pages.remove(tabId);
    // Without this a tab whose page vanished would be listed twice after the append below.
    m_order.removeAll(tabId);
    QObject *page = create ? create() : nullptr;
    if (!page)
        return nullptr;
    page->setParent(this);
    m_pages.insert(tabId, page);
    m_order.append(tabId);
    // Runs after the append, so the new page is last and survives: with six pages A to F, taking G
    // drops A.
    trim();
    if (created)
        *created = true;
    return page;
}

void InnerBrowserPagePool::trim()
{
    while (m_order.size() > limit)
        drop(m_pages.take(m_order.takeFirst()));
}

void InnerBrowserPagePool::drop(QObject *page)
{
    if (!page)
        return;
    emit pageLeaving(page);
    m_dropped << page;
    // Queued: a pointer to the page reads as gone only once its destruction is over.
    connect(page, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(this, [this] { settleDropped(); }, Qt::QueuedConnection);
    });
    page->deleteLater();
}

void InnerBrowserPagePool::settleDropped()
{
    m_dropped.removeAll(nullptr);
    if (!m_dropped.isEmpty())
        return;
    // The list is emptied before the calls, so a callback may queue another one without changing
    // the list being walked.
    for (const auto &then : std::exchange(m_afterDropped, {}))
        then();
}

void InnerBrowserPagePool::discard(const QUuid &tabId)
{
    // An unknown id yields a null pointer, which drop() ignores.
    drop(m_pages.take(tabId));
    m_order.removeAll(tabId);
}

void InnerBrowserPagePool::discardAll(std::function<void()> then)
{
    const auto pages = std::exchange(m_pages, {});
    m_order.clear();
    for (const QPointer<QObject> &page : pages)
        drop(page);
    if (then)
        m_afterDropped << std::move(then);
    // Covers the case of no pages, where no destroyed signal would come to start the callbacks.
    settleDropped();
}

void InnerBrowserPagePool::follow(WorkspaceVM &vm)
{
    m_followed.removeAll(nullptr);
    if (m_followed.contains(&vm))
        return;
    m_followed.append(&vm);
    connect(&vm, &WorkspaceVM::detailTabClosed, this, [this](const DetailTab &tab) {
        if (tab.browserURL)
            discard(tab.id);
    });
    m_followedStores.removeAll(nullptr);
    // View models can share one store; a second connection would discard everything twice at
    // sign-out.
    if (m_followedStores.contains(&vm.appState()))
        return;
    m_followedStores.append(&vm.appState());
    // The user's pages go first, then their profile and its storage on disk.
    connect(&vm.appState(), &NativeAppState::isAuthenticatedChanged, this, [this, appState = &vm.appState()] {
        if (appState->isAuthenticated())
            return;
        discardAll([] {
            if (BrowserPaneFactory *browser = BrowserModule::loadedFactory())
                browser->removeProfile();
        });
    });
}
