#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class WorkspaceVM;

// The live pages of the browser tabs, kept per tab id so that going back to a
// tab shows its page as it was left, and bounded: the least recently shown page
// goes when a seventh is made. The newest use is last in the use order.
// Main thread only.
class InnerBrowserPagePool : public QObject {
    Q_OBJECT
public:
    static constexpr int limit = 6;

    static InnerBrowserPagePool &shared();

    // The tab's page, now the most recently shown: the pooled one, else one made
    // by `create` (owned by the pool from then on), which may drop the least
    // recently shown page. `created` tells which.
    QObject *take(const QUuid &tabId, const std::function<QObject *()> &create, bool *created = nullptr);
    // The tab's pooled page without marking it shown.
    QObject *page(const QUuid &tabId) const { return m_pages.value(tabId); }
    bool contains(const QUuid &tabId) const { return m_pages.contains(tabId); }
    const QList<QUuid> &useOrder() const { return m_order; }

    // Drops the tab's page and every mention of the tab in the use order.
    void discard(const QUuid &tabId);
    // Drops every page; `then` runs once all of them are destroyed (at once when
    // there are none), so a profile can go after its pages.
    void discardAll(std::function<void()> then = {});
    // Frees a tab's page however its tab was closed (strip, rail, blank page,
    // commands of the view model), and every page when the user signs out.
    // Idempotent per view model.
    void follow(WorkspaceVM &vm);

signals:
    // A page is about to be destroyed: what hangs from it and must go before it does
    // (its kept view) goes now.
    void pageLeaving(QObject *page);

private:
    void trim();
    // Lets a page go; it is destroyed on the next turn of the event loop.
    void drop(QObject *page);
    void settleDropped();

    QHash<QUuid, QPointer<QObject>> m_pages;
    QList<QUuid> m_order;
    QList<QPointer<WorkspaceVM>> m_followed;
    QList<QPointer<QObject>> m_followedStores;
    QList<QPointer<QObject>> m_dropped;          // let go, not yet destroyed
    QList<std::function<void()>> m_afterDropped; // waiting for every dropped page to be gone
};
