#pragma once

// The Later and To-do panels as the journeys meet them: the one that shows, and its rows.

#include "Journey.h"
#include "Sidebar/DeferredPanel.h"

namespace journey {

// The panel that shows: one on its way out no longer takes the pointer, and is not the open
// panel any more.
inline DeferredPanelView *openPanel()
{
    return findShown<DeferredPanelView>([](DeferredPanelView *p) { return !p->testAttribute(Qt::WA_TransparentForMouseEvents); });
}

// The row titled so in the list of the panel `panel` gives, looked up afresh on every look.
inline RowFinder panelRow(const QString &title, std::function<DeferredPanelView *()> panel = openPanel)
{
    return [title, panel = std::move(panel)]() -> std::pair<QAbstractItemView *, QModelIndex> {
        DeferredPanelView *shown = panel();
        if (!shown)
            return {nullptr, {}};
        QAbstractItemView *list = shown->list();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data(Qt::DisplayRole).toString() == title)
                return {list, list->model()->index(r, 0)};
        return {nullptr, {}};
    };
}

} // namespace journey
