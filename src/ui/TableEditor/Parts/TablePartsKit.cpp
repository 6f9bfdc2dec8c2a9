/*
 * Builds the table editor's shared widgets: wrapping labels, a rounded background, and two buttons
 * that paint themselves. Colours are held or fetched as themed pairs and resolved at each paint,
 * so a repaint is enough to follow a switch between light and dark.
 */
#include "TablePartsKit.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/NativeLocalization.h"

#include <QPainter>
#include <QPainterPath>

namespace TableParts {

QLabel *label(const QString &text, const QFont &font, const ThemedColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setWordWrap(true);
    Kit::followThemeColor(l, QPalette::WindowText, color);
    return l;
}

Surface::Surface(const ThemedColor &fill, std::optional<ThemedColor> border, qreal radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_border(std::move(border)), m_radius(radius)
{
}

void Surface::setFill(const ThemedColor &fill)
{
    m_fill = fill;
    update();
}

void Surface::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen straddles its path, so the half-pixel inset keeps the outline whole and sharp: a
    // width of 100 is drawn from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border ? QPen(m_border->resolve(dark), 1) : Qt::NoPen);
    p.setBrush(m_fill.resolve(dark));
    p.drawRoundedRect(r, m_radius, m_radius);
}

ToolbarButton::ToolbarButton(const QString &text, std::optional<AppIcon> icon, QWidget *parent)
    : KitButton(parent), m_icon(icon)
{
    setFont(DS::cardMeta());
    // A bar's buttons keep their own width; the search field takes what is left.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(text);
}

void ToolbarButton::setLabel(const QString &text)
{
    setText(text);
    // An icon button never paints its text, so the words must reach the user this way.
    if (m_icon) {
        setAccessibleName(text);
        setToolTip(text);
    }
    updateGeometry();
}

QSize ToolbarButton::sizeHint() const
{
    // Text 50 px wide gives 66; an icon gives 16 + 16 = 32, raised to the minimum of 36.
    const int content = m_icon ? 16 : fontMetrics().horizontalAdvance(text());
    return {std::max(36, content + 16), 36};
}

void ToolbarButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, (isDown() ? DS::hover() : DS::surface()).resolve(dark));
    p.setPen(QPen(DS::inputBorder().resolve(dark), 1));
    p.drawPath(shape);
    // Disabled controls fade so an empty history reads as unavailable.
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // The fade covers the icon or text alone: the frame is painted before it and the focus ring
    // after the opacity is restored.
    if (m_icon) {
        IconRenderer::paint(p, QRectF(rect()), *m_icon, 16, DS::ink().resolve(dark));
    } else {
        p.setPen(DS::ink().resolve(dark));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    p.setOpacity(1);
    paintFocusRing(p, shape);
}

RowButton::RowButton(QWidget *parent) : KitButton(parent)
{
    // Reached by Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Without the tint nothing is filled, so whatever lies behind the row shows through.
    if (m_tint && isHovering() && isEnabled())
        p.fillPath(shape, DS::surfaceMuted().resolve(Theme::shared().isDark()));
    paintFocusRing(p, shape);
}

} // namespace TableParts
