/*
 * Paints the small controls beside a block and turns pointer input on the drag handle into drag
 * signals. A left press stores the start point, movement past the threshold switches to dragging
 * and reports positions, and the release reports the last one and clears both fields. Without a
 * stored press, moves and releases go to the base class.
 */
#include "DocBlockControls.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

DocRowButton::DocRowButton(Face face, QWidget *parent) : KitButton(parent), m_face(std::move(face))
{
    // A click must not take the keyboard focus away from the text being edited.
    setFocusPolicy(Qt::NoFocus);
}

void DocRowButton::setFace(Face face)
{
    m_face = std::move(face);
    update();
}

void DocRowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_face) m_face(p, QRectF(rect()));
}

DocDragHandle::DocDragHandle(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(WorkspaceCopy::t(L::docDragBlock, NativeLocalization::currentLanguage()));
}

void DocDragHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconRenderer::paint(p, QRectF(rect()), AppIcon::DotsSixVertical, 16, DS::tertiary().current());
}

void DocDragHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_press = event->position();
    m_dragging = false;
}

void DocDragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press) return QWidget::mouseMoveEvent(event);
    // The distance is a straight line: 3 px across and 3 px down is about 4.2, which starts the
    // drag. Once started it stays on, even if the pointer returns to the press point.
    if (!m_dragging && QLineF(*m_press, event->position()).length() >= kThreshold) m_dragging = true;
    if (m_dragging) emit dragMoved(event->position());
}

void DocDragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press) return QWidget::mouseReleaseEvent(event);
    // A click that never moved 4 px starts no drag.
    if (m_dragging) emit dragFinished(event->position());
    m_press.reset();
    m_dragging = false;
}
