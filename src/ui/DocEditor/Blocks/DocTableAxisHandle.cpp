/*
 * Paints the grip of a table row or column and decides whether a left press becomes a menu click
 * or a drag. The press position is kept until the pointer has moved far enough; shorter movements
 * go on to ProductDropdown, a longer one ends the press and starts a drag with the payload naming
 * table, axis and index. The menu's delete entry and the payload both read the current index, so
 * the table must keep it up to date through setIndex().
 */
#include "DocTableAxisHandle.h"

#include "DocTableView.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

DocTableAxisHandle::DocTableAxisHandle(DocTableView *table, bool row, QWidget *parent)
    : ProductDropdown(240, 8, false, parent), m_table(table), m_row(row)
{
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(row ? QSize(20, 28) : QSize(28, 20));
    // The row flag and index are read when the entry is chosen, not when it is added. The menu
    // closes before the table changes.
    m_delete = addRow(table->text(false, row), [this] {
        setPresented(false);
        m_table->deleteAxis(m_row, m_index);
    });
    connect(this, &KitButton::hoveringChanged, this, qOverload<>(&QWidget::update));
}

void DocTableAxisHandle::setDeletable(bool deletable)
{
    if (m_delete->isEnabled() != deletable) m_delete->setEnabled(deletable);
}

QByteArray DocTableAxisHandle::payload() const
{
    return DocTableAxis::payload(m_table->block().id, m_row, m_index);
}

void DocTableAxisHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = isHovering();
    QPainterPath box;
    // Half a pixel of inset puts the one-pixel outline inside the widget on whole pixels.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(box, hovered ? DS::hover().current() : DS::surfaceMuted().current());
    p.setPen(QPen(DS::lineStrong().current(), 1));
    p.drawPath(box);
    // Moving the origin to the centre lets the icon turn about its own middle.
    p.translate(QRectF(rect()).center());
    // A column's grip lies across the top of its column.
    if (!m_row) p.rotate(90);
    IconRenderer::paint(p, QRectF(-6, -6, 12, 12), AppIcon::DotsSixVertical, 12,
                        hovered ? DS::ink().current() : DS::tertiary().current());
    if (hasFocus()) {
        // The ring is given in widget coordinates, so the shift and rotation used for the icon
        // must be undone first.
        p.resetTransform();
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        p.setPen(QPen(DS::action().current(), 2));
        p.drawPath(ring);
    }
}

void DocTableAxisHandle::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position();
    // A press with another button clears the flag, so it cannot lead to a drag.
    m_pressed = event->button() == Qt::LeftButton;
    ProductDropdown::mousePressEvent(event);
}

void DocTableAxisHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return ProductDropdown::mouseMoveEvent(event);
    // Cleared before the drag runs, so further movement of the same press does not start a second
    // one.
    m_pressed = false;
    // A drag is no click: the menu stays closed.
    setDown(false);
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(DocTableAxis::mimeType), payload());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(event->position().toPoint());
    // exec() runs events until the drop, and the handle may be destroyed meanwhile; the guarded
    // pointer is checked before it is touched again.
    QPointer<DocTableAxisHandle> self(this);
    drag->exec(Qt::MoveAction);
    if (self) self->update();
}

// The application names its new focus widget only after the focus events,
// so the handles are shown or hidden once they have run.
void DocTableAxisHandle::syncSoon()
{
    QPointer<DocTableView> t(m_table);
    QMetaObject::invokeMethod(
        m_table, [t] {
            if (t) t->syncHandles();
        },
        Qt::QueuedConnection);
}

void DocTableAxisHandle::focusInEvent(QFocusEvent *event)
{
    ProductDropdown::focusInEvent(event);
    syncSoon();
}

void DocTableAxisHandle::focusOutEvent(QFocusEvent *event)
{
    ProductDropdown::focusOutEvent(event);
    syncSoon();
}
