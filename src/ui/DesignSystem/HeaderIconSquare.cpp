/*
 * Draws a 36 × 36 rounded icon face in two forms: a clickable button, and a plain widget that
 * mirrors another button. Both ask the static look() for colours, plate and outline at each paint,
 * so equal style, hover and theme give an equal face and the setters need only store a value and
 * schedule a repaint. They differ in where the state comes from: the button uses its own hover and
 * focus, the plain face those of the button it was given.
 */
#include "HeaderIconSquare.h"
#include "FocusRings.h"

#include "AppIconView.h"
#include "DS.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QPainterPath faceShape(const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    return path;
}
} // namespace

HeaderIconSquare::HeaderIconSquare(AppIcon icon, Style style, qreal iconSize, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_style(style), m_iconSize(iconSize)
{
    setFixedSize(36, 36);
    setPointingHand(false);
}

void HeaderIconSquare::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void HeaderIconSquare::setStyle(Style style)
{
    m_style = style;
    update();
}

// Surface shows hover in the plate and Ghost in the glyph, while Primary looks the same either
// way.
HeaderIconSquare::Look HeaderIconSquare::look(Style style, bool hovering, bool dark)
{
    switch (style) {
    case Style::Surface:
        return {QFont::Normal, DS::ink().resolve(dark),
                hovering ? DS::hover().resolve(dark) : DS::surface().resolve(dark), DS::lineStrong().resolve(dark)};
    case Style::Primary:
        return {QFont::DemiBold, DS::bg().resolve(dark), DS::ink().resolve(dark), DS::ink().resolve(dark)};
    case Style::Ghost:
        break;
    }
    return {QFont::Normal, hovering ? DS::ink().resolve(dark) : DS::secondary().resolve(dark), QColor(Qt::transparent),
            std::nullopt};
}

void HeaderIconSquare::paintEvent(QPaintEvent *)
{
    const Look l = look(m_style, isHovering(), Theme::shared().isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = faceShape(QRectF(rect()));
    p.fillPath(shape, l.plate);
    IconRenderer::paint(p, QRectF(rect()), m_icon, m_iconSize, l.glyph, l.glyphWeight, false);
    // The half-pixel inset centres the 1 px pen at 0.5, so the stroke covers 0 to 1 and isn't cut
    // by the widget's edge.
    if (l.outline)
        p.strokePath(faceShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), QPen(*l.outline, 1));
    // The primary plate has the ring's own colour: its ring is the glyph's, inside the plate's edge.
    if (m_style == Style::Primary) {
        // paintFocusRing takes no colour, so its focus conditions are repeated here before the
        // ring is drawn directly.
        if (hasFocus() && focusPolicy() != Qt::NoFocus)
            paintKitFocusRing(p, faceShape(QRectF(rect()).adjusted(3, 3, -3, -3)), l.glyph);
    } else
        paintFocusRing(p, shape);
}

// The cut-off corners don't take clicks: (0, 0) lies about 17 px from the corner's centre (12,
// 12), beyond the radius of 12.
bool HeaderIconSquare::hitButton(const QPoint &pos) const
{
    return faceShape(QRectF(rect())).contains(QPointF(pos));
}

HeaderIconFace::HeaderIconFace(KitButton *button, AppIcon icon, HeaderIconSquare::Style style)
    : m_button(button), m_icon(icon), m_style(style)
{
    setFixedSize(36, 36);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hover changes happen on the button, so the face has to be told to repaint.
    QObject::connect(button, &KitButton::hoveringChanged, this, qOverload<>(&QWidget::update));
}

void HeaderIconFace::paintEvent(QPaintEvent *)
{
    // Once the button is destroyed the guarded pointer is null, and the face paints as not hovered
    // and not focused.
    const auto l = HeaderIconSquare::look(m_style, m_button && m_button->isHovering(), Theme::shared().isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = faceShape(QRectF(rect()));
    p.fillPath(shape, l.plate);
    IconRenderer::paint(p, QRectF(rect()), m_icon, 16, l.glyph, l.glyphWeight, false);
    if (l.outline)
        p.strokePath(faceShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), QPen(*l.outline, 1));
    // The face covers the whole button, so the button's ring is drawn here, over the plate; on
    // the primary plate (the ring's own colour) in the glyph's colour, inside the plate's edge.
    if (m_button && m_button->hasFocus()) {
        if (m_style == HeaderIconSquare::Style::Primary) {
            QPainterPath inset;
            // Radius 9 is the plate's 12 less the 3 px inset, which keeps both corners concentric.
            inset.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
            paintKitFocusRing(p, inset, l.glyph);
        } else
            paintKitFocusRing(p, shape);
    }
}
