/*
 * Presents the painted scene as a tree of accessible objects, with the scene index of an item as
 * the key of its child. Each child reads the scene anew at every query and keeps only its index,
 * so it follows edits to its item but not a change of order. For that reason modelChanged drops
 * the cached children, and later calls to child() make new ones.
 */
#include "CanvasAccessible.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "CanvasSurface.h"

namespace {

QString itemName(const CanvasItem &item)
{
    // An untitled note is named by its paragraphs, one per line; kinds not handled here get an
    // empty name.
    if (const auto *note = item.as<CanvasNote>())
        return note->title.isEmpty() ? note->paragraphs.join(QLatin1Char('\n')) : note->title;
    if (const auto *frame = item.as<CanvasFrame>())
        return frame->title;
    if (const auto *text = item.as<CanvasTextElement>())
        return text->text;
    if (const auto *connector = item.as<CanvasConnector>())
        return connector->text;
    return {};
}

class CanvasItemAccessible : public PaintedPartInterface<CanvasSurface> {
public:
    CanvasItemAccessible(CanvasSurface *surface, int index) : PaintedPartInterface(surface), m_index(index) {}

    // A client may still hold this object after the scene has shrunk, so the methods below check
    // this before they use the index.
    bool isValid() const override { return m_owner && m_index < m_owner->scene().count(); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && m_owner->vm()
                  && m_owner->vm()->selectedIDs().contains(m_owner->scene().item(m_index).id());
        return s;
    }
    QAccessible::Role role() const override
    {
        if (!isValid())
            return QAccessible::NoRole;
        const CanvasItem &item = m_owner->scene().item(m_index);
        if (item.as<CanvasConnector>())
            return QAccessible::Graphic;
        if (item.as<CanvasFrame>())
            return QAccessible::Grouping;
        return QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const CanvasItem &item = m_owner->scene().item(m_index);
        if (t == QAccessible::Name)
            return itemName(item);
        if (t == QAccessible::Description)
            return item.id();
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const auto box = m_owner->scene().itemRect(m_index);
        if (!box)
            return {};
        // Rounded outwards so that the whole item is covered: a span from 10.4 to 20.2 becomes 10
        // to 21. Only the corner needs mapping to the global position; the size stays the same.
        const QRect local = m_owner->viewport().screenRect(*box).toAlignedRect();
        return QRect(m_owner->mapToGlobal(local.topLeft()), local.size());
    }

private:
    int m_index;
};

} // namespace

// No name of its own: a name given here would override the surface's accessible name, which
// follows the interface language.
CanvasAccessible::CanvasAccessible(CanvasSurface *surface)
    : QAccessibleWidget(surface, QAccessible::Canvas)
{
}

CanvasSurface *CanvasAccessible::surface() const { return static_cast<CanvasSurface *>(widget()); }

int CanvasAccessible::childCount() const { return surface()->scene().count(); }

QAccessibleInterface *CanvasAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return m_children.part(index, [&] { return new CanvasItemAccessible(surface(), index); });
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // An interface that is not among the cached children gives -1, Qt's value for "not a child".
    return m_children.keyOf(child).value_or(-1);
}

QAccessibleInterface *CanvasAccessible::childAt(int x, int y) const
{
    CanvasSurface *s = surface();
    // The point goes from global to view to world coordinates; the zoom is passed along to the hit
    // test.
    const QPointF view = s->mapFromGlobal(QPoint(x, y));
    const int hit = s->scene().selectionHit(s->scene().hitElements(s->viewport().toWorld(view), s->viewport().zoom));
    return hit < 0 ? nullptr : child(hit);
}

void CanvasAccessible::modelChanged(CanvasSurface *surface)
{
    // Without an active accessibility client the work is skipped, which also avoids creating an
    // interface just to clear it.
    if (!QAccessible::isActive())
        return;
    if (auto *self = dynamic_cast<CanvasAccessible *>(QAccessible::queryAccessibleInterface(surface)))
        self->m_children.clear();
}

QAccessibleInterface *CanvasAccessible::factory(const QString &className, QObject *object)
{
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("CanvasSurface") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<CanvasSurface *>(object));
    return nullptr;
}
