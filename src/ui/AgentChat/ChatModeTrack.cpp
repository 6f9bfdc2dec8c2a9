/*
 * Paints a two-segment switch whose state is set from outside: a click changes nothing here until
 * the owner calls setChatOn(), which repaints only when the state differs. The whole control is
 * drawn in one pass from the widget's rectangle, the hover state and the current theme.
 */
#include "ChatModeTrack.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kInset = 4; // between the track's edge and the knob
} // namespace

ChatModeTrack::ChatModeTrack(const QString &label, qreal segment, qreal iconSize, QWidget *parent)
    : KitButton(parent), m_segment(segment), m_iconSize(iconSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    setToolTip(label);
}

void ChatModeTrack::setChatOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

QSize ChatModeTrack::sizeHint() const
{
    return {qRound(2 * m_segment + 2 * kInset), qRound(m_segment + 2 * kInset)};
}

void ChatModeTrack::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(shape, DS::surfaceMuted().resolve(dark));
    // The knob's side comes from the real height, not from m_segment. At the hinted size for a
    // segment of 28 the widget is 64 by 36, so the knob is 28 across and the two circles span 4 to
    // 32 and 32 to 60, meeting in the middle.
    const qreal knob = track.height() - 2 * kInset;
    const QRectF left(track.left() + kInset, track.top() + kInset, knob, knob);
    const QRectF right(track.right() - kInset - knob, track.top() + kInset, knob, knob);
    QPainterPath knobShape;
    knobShape.addEllipse(m_on ? right : left);
    p.fillPath(knobShape, DS::surface().resolve(dark));
    if (isHovering()) {
        QPainterPath other;
        other.addEllipse(m_on ? left : right);
        p.fillPath(other, DS::hover().resolve(dark));
    }
    IconRenderer::paint(p, left, AppIcon::Search, m_iconSize, (m_on ? DS::tertiary() : DS::ink()).resolve(dark));
    IconRenderer::paint(p, right, AppIcon::Sparkle, m_iconSize, (m_on ? DS::agentAccent() : DS::tertiary()).resolve(dark));
    paintFocusRing(p, shape);
}
