/*
 * Exposes the painted card grid to assistive technology as a list of items. The factory wraps a
 * masonry view in a GridInterface, which makes a CardInterface when a child, a hit test or the
 * focus asks for one, and keeps it in m_cards. Cards hold no record of their own: they read the
 * model, the view and the workspace's view model at each query. The two change functions send
 * events and do nothing while accessibility is inactive.
 */
#include "Library/LibraryGridAccessible.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "Library/LibraryCardPainter.h"
#include "Library/LibraryMasonryView.h"
#include "Library/LibraryRules.h"
#include "Library/LibraryViewActions.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <algorithm>

namespace {

// Cards are kept by a persistent index, so one stays the same card while rows come, go and move.
class CardInterface : public PressablePartInterface<LibraryMasonryView> {
public:
    CardInterface(LibraryMasonryView *view, const QPersistentModelIndex &index) : PressablePartInterface(view), m_index(index) {}

    // False once the card's row has left the model. text, rect and state check it before reading
    // the record, because a dead index reports row -1.
    bool isValid() const override { return m_owner && m_index.isValid(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const WorkspaceRecord &record = this->record();
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        if (t == QAccessible::Name)
            return LibraryCardPainter::displayTitle(record, language);
        if (t == QAccessible::Description) {
            // A note card reads as a sticker whatever its stored kind, as it is drawn.
            const bool note = LibraryRules::face(record) == LibraryRules::Face::note;
            return WorkspaceRules::libraryTypeLabel(note ? QStringLiteral("sticker") : record.libraryKind(), language);
        }
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates, so only the corner needs mapping to the screen;
        // the size carries over.
        const QRect local = m_owner->visualRect(m_index);
        return QRect(m_owner->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focused = m_owner->hasFocus() && m_owner->currentIndex() == m_index;
        WorkspaceVM &vm = m_owner->actions()->vm();
        // Selection comes from the workspace's view model, not from the view's own selection, and
        // depends on whether the library section is showing.
        s.selected = LibraryRules::isSelected(record(), vm.selectedId(), vm.section() == WorkspaceSection::library);
        // A card scrolled out of the viewport is still the list's, but not on screen.
        if (!m_owner->viewport()->rect().intersects(m_owner->visualRect(m_index)))
            s.offscreen = true;
        return s;
    }


    // The card's one action is what a click does: open it.
    void press() override { m_owner->actions()->open(record()); }

    int row() const { return m_index.row(); }

private:
    const WorkspaceRecord &record() const
    {
        // Needs a valid index and relies on the view's model being a LibraryRecordsModel.
        return static_cast<LibraryRecordsModel *>(m_owner->model())->record(m_index.row());
    }

    QPersistentModelIndex m_index;
};

// Child numbers are positions among the rows on screen, not model rows, so they shift as the view
// scrolls. With rows 4, 5 and 7 showing, child 2 is row 7.
class GridInterface : public QAccessibleWidget {
public:
    explicit GridInterface(LibraryMasonryView *view) : QAccessibleWidget(view, QAccessible::List) {}

    LibraryMasonryView *view() const { return static_cast<LibraryMasonryView *>(widget()); }

    // The cards on screen only: a reader walking a library of thousands meets what it shows.
    int childCount() const override { return int(shownRows().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> rows = shownRows();
        return index >= 0 && index < rows.size() ? card(rows.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The cast to CardInterface below rests on these tests: the child must be a list item
        // whose parent is this grid.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        const QList<int> rows = shownRows();
        // lower_bound finds the first shown row not below the card's. With rows 4, 5 and 7
        // showing, row 7 gives 2, while row 6 also lands on 7, fails the equality test and gives
        // -1.
        const auto it = std::lower_bound(rows.cbegin(), rows.cend(), static_cast<const CardInterface *>(child)->row());
        return it != rows.cend() && *it == static_cast<const CardInterface *>(child)->row() ? int(it - rows.cbegin())
                                                                                               : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? card(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // Uses the same two conditions as the card's focused state, so the grid and the card agree
        // on where the focus is.
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? card(current.row()) : nullptr;
    }

    // The one way to a card, shared by child, childAt, focusChild and the focus event. The row
    // must exist in the model.
    QAccessibleInterface *card(int row) const
    {
        const QPersistentModelIndex index(view()->model()->index(row, 0));
        // Scrolling through a large library leaves cards behind: once there are many more
        // than a screen holds, those gone from the model or off screen are let go.
        if (m_cards.size() >= kKeptCards && !m_cards.contains(index)) {
            // Taken once, already sorted as binary_search requires. The limit is soft: cards still
            // on screen stay even when there are 256 or more.
            const QList<int> rows = shownRows();
            m_cards.forget([&](const QPersistentModelIndex &kept) {
                return !kept.isValid() || !std::binary_search(rows.cbegin(), rows.cend(), kept.row());
            });
        }
        return m_cards.part(index, [&] { return new CardInterface(view(), index); });
    }

private:
    // Sorting puts children in model order and is what lower_bound and binary_search depend on.
    QList<int> shownRows() const
    {
        QList<int> rows = view()->visibleRows();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static constexpr qsizetype kKeptCards = 256;
    // Mutable because the const queries fill and trim it.
    mutable PaintedParts<QPersistentModelIndex> m_cards;
};

// Qt offers factories an object's class name and then its base classes' names. Null for other
// names leaves those objects to other factories.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LibraryMasonryView") && object && object->isWidgetType())
        return new GridInterface(static_cast<LibraryMasonryView *>(object));
    return nullptr;
}

} // namespace

namespace LibraryGridAccessible {

void install()
{
    installAccessibleFactoryOnce(factory);
}

void selectionChanged(LibraryMasonryView *view)
{
    if (!QAccessible::isActive())
        return;
    // Sent for the grid as a whole, so no card interface has to be made to report a selection
    // change.
    QAccessibleEvent event(view, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void currentChanged(LibraryMasonryView *view)
{
    if (!QAccessible::isActive() || !view->hasFocus() || !view->currentIndex().isValid())
        return;
    // The cast relies on the factory above having made the view's interface.
    auto *grid = static_cast<GridInterface *>(QAccessible::queryAccessibleInterface(view));
    if (!grid)
        return;
    // The event names the card rather than the grid, so its card is made here if it was not yet
    // kept.
    QAccessibleEvent event(grid->card(view->currentIndex().row()), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace LibraryGridAccessible
