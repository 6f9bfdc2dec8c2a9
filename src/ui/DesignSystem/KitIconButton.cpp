/*
 * Paints its icon over the button's full rectangle, resolving the light or dark colour at each
 * paint so that a repaint is enough after a theme switch, then asks for the focus ring on a
 * rounded outline.
 */
#include "KitIconButton.h"

#include "AppIconView.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

KitIconButton::KitIconButton(AppIcon icon, qreal iconSize, QSize frame, const ThemedColor &color, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_iconSize(iconSize), m_color(color)
{
    setFixedSize(frame);
}

void KitIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconRenderer::paint(p, QRectF(rect()), m_icon, m_iconSize, m_color.resolve(Theme::shared().isDark()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    paintFocusRing(p, shape);
}
