/*
 * Measures and paints a button that has an optional icon, one line of text and a rounded, bordered
 * face. The static colours and opacity functions turn kind, enabled state, hover and scheme into a
 * look, and painting reads these afresh each time, so no colour is stored. The size comes from the
 * font, the text and the icon. Painting repeats the same width sum to centre the content, so a
 * change to one of the two needs the same change in the other.
 */
#include "CompactButton.h"
#include "FocusRings.h"
#include "ButtonLabel.h"

#include "AppIconView.h"
#include "DS.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
constexpr qreal kIconSize = 15;
constexpr qreal kSpacing = 8;
constexpr qreal kPadding = 12;
constexpr qreal kMinHeight = 36;
constexpr qreal kRadius = 8;
} // namespace

// The fixed size policy makes layouts keep to the size hint, which is why the title and icon
// setters call updateGeometry() as well as update().
CompactButton::CompactButton(Kind kind, const QString &title, std::optional<AppIcon> icon, QWidget *parent)
    : KitButton(parent), m_kind(kind), m_icon(icon)
{
    setText(buttonLabel(title));
    setFont(DS::font(12, GeneratedFontWeights::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CompactButton::setKind(Kind kind)
{
    // The kind affects colours and opacity but no measurement, so a repaint is enough.
    m_kind = kind;
    update();
}

void CompactButton::setTitle(const QString &title)
{
    setText(buttonLabel(title));
    updateGeometry();
    update();
}

void CompactButton::setIcon(std::optional<AppIcon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

CompactButton::Colors CompactButton::colors(Kind kind, bool enabled, bool hovering, bool dark)
{
    if (kind == Kind::Primary) {
        if (enabled)
            return {DS::onAction().resolve(dark), DS::ink().resolve(dark), DS::ink().resolve(dark)};
        return {DS::tertiary().resolve(dark), DS::surfaceMuted().resolve(dark), DS::ink().resolve(dark)};
    }
    const bool hot = enabled && hovering;
    if (kind == Kind::Destructive)
        return {DS::danger().resolve(dark), (hot ? DS::hover() : DS::surface()).resolve(dark), DS::lineStrong().resolve(dark)};
    if (hot)
        return {DS::ink().resolve(dark), DS::hover().resolve(dark), DS::lineStrong().resolve(dark)};
    return {DS::secondary().resolve(dark), DS::surface().resolve(dark), DS::lineStrong().resolve(dark)};
}

qreal CompactButton::opacity(Kind kind, bool enabled)
{
    // A disabled primary button already gets muted colours of its own, so it is not faded on top
    // of them.
    return (kind != Kind::Primary && !enabled) ? 0.5 : 1.0;
}

QSize CompactButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(shownText());
    qreal h = fm.height();
    // With a 40 px title and an icon the width is 15 + 8 + 40 + 24 = 87. With an icon alone the
    // gap is dropped, giving 15 + 24 = 39.
    if (m_icon) {
        w += kIconSize + (text().isEmpty() ? 0 : kSpacing);
        h = qMax(h, kIconSize);
    }
    return {qCeil(w + 2 * kPadding), qCeil(qMax(kMinHeight, h))};
}

QSize CompactButton::minimumSizeHint() const
{
    return sizeHint();
}

void CompactButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    const Colors c = colors(m_kind, isEnabled(), isHovering(), dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(m_kind, isEnabled()));
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, kRadius, kRadius);
    p.fillPath(shape, c.background);
    // A 1 px pen is centred on its path, so half a pixel of inset keeps the whole border inside
    // the widget. The radius shrinks by the same half pixel to stay parallel to the outer edge.
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    p.strokePath(inner, QPen(c.border, 1));

    const QFontMetricsF fm(font());
    const qreal textW = fm.horizontalAdvance(shownText());
    const qreal contentW = textW + (m_icon ? kIconSize + (text().isEmpty() ? 0 : kSpacing) : 0);
    // At the hinted size this gives the side padding: (87 - 63) / 2 = 12.
    qreal x = (r.width() - contentW) / 2;
    if (m_icon) {
        IconRenderer::paint(p, QRectF(x, 0, kIconSize, r.height()), *m_icon, kIconSize, c.foreground);
        x += kIconSize + kSpacing;
    }
    p.setPen(c.foreground);
    p.setFont(font());
    p.drawText(QRectF(x, 0, textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    if (m_kind == Kind::Primary && isEnabled()) {
        // The primary face is filled with the ring's own colour: its ring is drawn in the title's,
        // inside the fill (at the edge it would take the colour of the sheet around it).
        QPainterPath inset;
        inset.addRoundedRect(r.adjusted(3, 3, -3, -3), kRadius - 3, kRadius - 3);
        if (hasFocus())
            paintKitFocusRing(p, inset, c.foreground);
    } else {
        paintFocusRing(p, shape);
    }
}
