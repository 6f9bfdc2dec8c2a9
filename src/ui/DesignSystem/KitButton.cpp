#include "KitButton.h"

#include "ButtonLabel.h"

#include "DS.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

KitButton::KitButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    updateCursor();
}

void KitButton::setPointingHand(bool on)
{
    m_pointingHand = on;
    updateCursor();
}

void KitButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void KitButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        updateCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void KitButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
    emit hoveringChanged(hovering);
}

void KitButton::updateCursor()
{
    if (m_pointingHand && isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void KitButton::paintFocusRing(QPainter &painter, const QPainterPath &shape) const
{
    if (!hasFocus() || focusPolicy() == Qt::NoFocus)
        return;
    paintKitFocusRing(painter, shape);
}

void paintKitFocusRing(QPainter &painter, const QPainterPath &shape)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape);
    painter.strokePath(shape, QPen(DS::action().current(), 4)); // half of it lies outside and is clipped
    painter.restore();
}

QString KitButton::shownText() const
{
    return shownButtonText(text());
}
