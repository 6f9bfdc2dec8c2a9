#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

class WorkspaceVM;

// The pages of the browser tabs, kept per tab id so that switching tabs does
// not reload a page. The newest use is last in the use order.
class InnerBrowserPagePool : public QObject {
    Q_OBJECT
public:
    static InnerBrowserPagePool &shared();

    // Keeps `page` for the tab (owned by the pool from now on; an earlier page of
    // the tab is discarded).
    void keep(const QUuid &tabId, QObject *page);
    QObject *page(const QUuid &tabId);
    bool contains(const QUuid &tabId) const { return m_pages.contains(tabId); }
    const QList<QUuid> &useOrder() const { return m_order; }

    // Drops the tab's page and every mention of the tab in the use order.
    void discard(const QUuid &tabId);
    // Frees a tab's page however its tab was closed (strip, rail, blank page,
    // commands of the view model). Idempotent per view model.
    void follow(WorkspaceVM &vm);

private:
    QHash<QUuid, QPointer<QObject>> m_pages;
    QList<QUuid> m_order;
    QList<QPointer<WorkspaceVM>> m_followed;
};
