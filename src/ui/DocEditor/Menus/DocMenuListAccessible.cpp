/*
 * Presents the rows of a list painted as one widget as separate accessible items. The factory
 * wraps the list in a ListInterface, which makes a RowInterface for an entry on request and keeps
 * it under the entry's index. A row stores only that index and reads title, place and selection
 * from the list at each query, so scrolling needs no update here. When the entries are replaced,
 * the kept rows are dropped before the selection is announced.
 */
#include "DocEditor/Menus/DocMenuListAccessible.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "DocEditor/Menus/DocMenuList.h"

#include <QAccessibleWidget>

namespace {

class RowInterface : public PressablePartInterface<DocMenuList> {
public:
    RowInterface(DocMenuList *list, int row) : PressablePartInterface(list), m_row(row) {}

    // A screen reader may still hold a row whose entry is gone after the list got shorter; text,
    // rect and state check this before reading the entry.
    bool isValid() const override { return m_owner && m_row < m_owner->entries().size(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const DocMenuEntry &entry = m_owner->entries().at(m_row);
        if (t == QAccessible::Name)
            return entry.title;
        if (t == QAccessible::Description)
            return entry.subtext;
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // From content to widget coordinates by the scroll offset, then to the screen: a row at
        // 150 with offset 100 is 50 below the widget's top.
        const QRect r = m_owner->rowRect(m_row).translated(0, -m_owner->scrollOffset()).toAlignedRect();
        return QRect(m_owner->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selected = m_owner->selectedIndex() == m_row;
        const QRectF r = m_owner->rowRect(m_row).translated(0, -m_owner->scrollOffset());
        // A row that is partly scrolled out still counts as on screen.
        if (!QRectF(m_owner->rect()).intersects(r))
            s.offscreen = true;
        return s;
    }

    void press() override { emit m_owner->picked(m_row); }

private:
    int m_row;
};

class ListInterface : public QAccessibleWidget {
public:
    explicit ListInterface(DocMenuList *list) : QAccessibleWidget(list, QAccessible::List) {}

    DocMenuList *list() const { return static_cast<DocMenuList *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // With no rows the list says why: its empty text.
        if (t == QAccessible::Name && list()->entries().isEmpty())
            return list()->emptyText();
        return QAccessibleWidget::text(t);
    }

    // Section headers are not counted, so a child's index is its entry's index and not its place
    // among the painted rows.
    int childCount() const override { return int(list()->entries().size()); }
    QAccessibleInterface *child(int index) const override
    {
        return index >= 0 && index < childCount() ? row(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto key = m_rows.keyOf(child);
        // An interface that is not one of the kept rows, or a row past the present end, gives -1.
        return key && *key < childCount() ? *key : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as each row's rect is; over a header no row matches.
        for (int i = 0; i < childCount(); ++i)
            if (row(i)->rect().contains(x, y))
                return row(i);
        return nullptr;
    }

    // child, childAt and selectionChanged all get their rows here, under the key that indexOfChild
    // looks up again.
    QAccessibleInterface *row(int i) const
    {
        return m_rows.part(i, [&] { return new RowInterface(list(), i); });
    }
    void forgetRows() { m_rows.clear(); }

private:
    mutable PaintedParts<int> m_rows;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DocMenuList") && object && object->isWidgetType())
        return new ListInterface(static_cast<DocMenuList *>(object));
    // Null lets Qt go on to the other factories for this object.
    return nullptr;
}

ListInterface *listOf(DocMenuList *list)
{
    return dynamic_cast<ListInterface *>(QAccessible::queryAccessibleInterface(list));
}

} // namespace

namespace DocMenuListAccessible {

void install() { installAccessibleFactoryOnce(factory); }

void entriesChanged(DocMenuList *list)
{
    // Dropping the rows first means the announcement below carries a row made for the new entries.
    paintedPartsReplaced(list, &ListInterface::forgetRows);
    selectionChanged(list);
}

void selectionChanged(DocMenuList *list)
{
    // With no assistive technology active, or with the list hidden, no interface is created just
    // to announce a change.
    if (!QAccessible::isActive() || !list->isVisible())
        return;
    ListInterface *face = listOf(list);
    const int i = list->selectedIndex();
    // The highlight may lie outside the entries, as when the list is empty; there is then no row
    // to announce.
    if (!face || i < 0 || i >= face->childCount())
        return;
    QAccessibleEvent event(face->row(i), QAccessible::Selection);
    QAccessible::updateAccessibility(&event);
}

} // namespace DocMenuListAccessible
