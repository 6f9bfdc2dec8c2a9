#include "InnerBrowserPagePool.h"

#include "Browser/InnerBrowserProfile.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QCoreApplication>

InnerBrowserPagePool &InnerBrowserPagePool::shared()
{
    static InnerBrowserPagePool pool;
    static bool hooked = false;
    if (!std::exchange(hooked, true) && QCoreApplication::instance())
        // Pages and their profile must go while the application still runs.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &pool, [] {
            const auto pages = pool.m_pages;
            pool.m_pages.clear();
            pool.m_order.clear();
            for (const QPointer<QObject> &page : pages)
                delete page.data();
            InnerBrowserProfile::release();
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
    m_order.removeAll(tabId);
    QObject *page = create ? create() : nullptr;
    if (!page)
        return nullptr;
    page->setParent(this);
    m_pages.insert(tabId, page);
    m_order.append(tabId);
    trim();
    if (created)
        *created = true;
    return page;
}

void InnerBrowserPagePool::trim()
{
    while (m_order.size() > limit) {
        const QUuid oldest = m_order.takeFirst();
        if (QPointer<QObject> page = m_pages.take(oldest))
            page->deleteLater();
    }
}

void InnerBrowserPagePool::discard(const QUuid &tabId)
{
    if (QPointer<QObject> page = m_pages.take(tabId))
        page->deleteLater();
    m_order.removeAll(tabId);
}

void InnerBrowserPagePool::discardAll(std::function<void()> then)
{
    const auto pages = m_pages;
    m_pages.clear();
    m_order.clear();
    auto left = std::make_shared<int>(0);
    auto finish = std::make_shared<std::function<void()>>(std::move(then));
    for (const QPointer<QObject> &page : pages) {
        if (!page)
            continue;
        ++*left;
        // Later: a view on screen may still hold the page in this turn.
        connect(page, &QObject::destroyed, this, [left, finish] {
            if (--*left == 0 && *finish)
                (*finish)();
        });
        page->deleteLater();
    }
    if (*left == 0 && *finish)
        (*finish)();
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
    // The user's pages go first, then their profile and its storage on disk.
    connect(&vm.appState(), &NativeAppState::isAuthenticatedChanged, this, [this, appState = &vm.appState()] {
        if (appState->isAuthenticated())
            return;
        discardAll([] { InnerBrowserProfile::signOut(); });
    });
}
