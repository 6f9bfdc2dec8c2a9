#include "InnerBrowserPagePool.h"

#include "Workspace/WorkspaceVM.h"

InnerBrowserPagePool &InnerBrowserPagePool::shared()
{
    static InnerBrowserPagePool pool;
    return pool;
}

void InnerBrowserPagePool::keep(const QUuid &tabId, QObject *page)
{
    if (m_pages.value(tabId) != page)
        discard(tabId);
    page->setParent(this);
    m_pages.insert(tabId, page);
    m_order.removeAll(tabId);
    m_order.append(tabId);
}

QObject *InnerBrowserPagePool::page(const QUuid &tabId)
{
    QObject *page = m_pages.value(tabId);
    if (page) {
        m_order.removeAll(tabId);
        m_order.append(tabId);
    }
    return page;
}

void InnerBrowserPagePool::discard(const QUuid &tabId)
{
    if (QPointer<QObject> page = m_pages.take(tabId))
        page->deleteLater();
    m_order.removeAll(tabId);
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
}
