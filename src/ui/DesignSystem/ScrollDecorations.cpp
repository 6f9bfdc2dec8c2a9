/*
 * Shows that a scroll area holds more content than is visible, by faded edges, round arrow buttons
 * or caret bands. ScrollEdgeFade, ScrollRowArrows and SidebarNavScrollHints are children of the
 * area they decorate and listen to its scroll bar. On a change they read the bar into a Geometry
 * and let EdgeFade::overflow decide which edges hide content. The fades hand that answer to an
 * EdgeFadeEffect on the viewport, the arrows combine it with hovering and a timer, and the bands
 * show or hide by it directly. Only the arrows act back on the bar, and their scrolling returns
 * through the same signals.
 */
#include "ScrollDecorations.h"

#include <QPaintEngine>

#include "AppIconView.h"
#include "DS.h"
#include "Motion.h"
#include "Shadow.h"
#include "Theme.h"
#include "ViewUtilities.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVariantAnimation>

namespace EdgeFade {

// Both comparisons leave 2 px of slack, so a row resting a pixel or two off its end shows no cue
// there. With content 500 and viewport 300, offset 2 gives only `end`, offset 3 gives both, and
// offset 198 gives only `start`. With an excess of 2 px or less, an offset within the range sets
// neither edge, even for a minimumExcess of 0.
EdgeOverflow overflow(qreal offset, qreal content, qreal viewport, qreal minimumExcess)
{
    // The negated comparison also catches a NaN size, which counts as no overflow.
    if (!(content - viewport > minimumExcess) || viewport <= 0)
        return {};
    return {offset > 2, offset < content - viewport - 2};
}

// Length 240 and fade 24 make r 0.1, so the mask is opaque from 0.1 to 0.9. An edge without
// overflow gets two black stops at the same position and stays opaque to its end. With that fade,
// a length under 48 reaches the cap of 0.5 and the two fades meet in the middle.
QGradientStops stops(qreal length, qreal fade, EdgeOverflow state)
{
    const qreal r = qMin<qreal>(0.5, fade / qMax<qreal>(1, length));
    const QColor black(0, 0, 0, 255), clear(0, 0, 0, 0);
    return {{0, state.start ? clear : black},
            {state.start ? r : 0, black},
            {state.end ? 1 - r : 1, black},
            {1, state.end ? clear : black}};
}

} // namespace EdgeFade

// ---- EdgeFadeEffect ----

EdgeFadeEffect::EdgeFadeEffect(Qt::Orientation orientation, qreal fade, QObject *parent)
    : QGraphicsEffect(parent), m_orientation(orientation), m_fade(fade)
{
}

void EdgeFadeEffect::setState(EdgeOverflow state)
{
    // Scrolling calls this at each step, and the edges rarely change between two steps; the
    // comparison spares those repaints.
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void EdgeFadeEffect::draw(QPainter *painter)
{
    if (!m_state.start && !m_state.end) {
        drawSource(painter);
        return;
    }
    // An update that lies wholly between the faded edges (a keystroke in a wide table)
    // is drawn as it is: the mask is opaque there, and the whole source need not be
    // painted into a pixmap for a few pixels of it.
    if (const QPaintEngine *engine = painter->paintEngine(); engine && painter->deviceTransform().isAffine()) {
        // The system clip is in device pixels and boundingRect() in logical ones, so the clip is
        // mapped back before the two are compared.
        const QRegion dirty = painter->deviceTransform().inverted().map(engine->systemClip());
        const QRectF r = boundingRect();
        const bool across = m_orientation == Qt::Horizontal;
        const qreal length = across ? r.width() : r.height();
        // The same share of the length as r in EdgeFade::stops, in pixels, plus one for rounding:
        // length 240 and fade 24 give 25. The two formulas must change together, or an update
        // inside a fade could be drawn unmasked.
        const qreal band = qMin<qreal>(0.5, m_fade / qMax<qreal>(1, length)) * length + 1;
        QRegion faded;
        if (m_state.start)
            faded += (across ? QRectF(r.left(), r.top(), band, r.height()) : QRectF(r.left(), r.top(), r.width(), band))
                         .toAlignedRect();
        if (m_state.end)
            faded += (across ? QRectF(r.right() - band, r.top(), band, r.height())
                             : QRectF(r.left(), r.bottom() - band, r.width(), band))
                         .toAlignedRect();
        // An empty region is taken as an unknown clip, not as nothing to paint, and goes on to the
        // full mask.
        if (!dirty.isEmpty() && !dirty.intersects(faded)) {
            drawSource(painter);
            return;
        }
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(source.devicePixelRatio());
    {
        // DestinationIn multiplies the image by the gradient's alpha, so the black of the stops
        // never shows. The block ends this painter before the image itself is drawn.
        QPainter mask(&image);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // The image starts at `offset`, so the bounds are shifted back by it; otherwise the
        // gradient would not line up with the widget's edges.
        const QRectF r = boundingRect().translated(-offset);
        const bool across = m_orientation == Qt::Horizontal;
        QLinearGradient g(r.topLeft(), across ? r.topRight() : r.bottomLeft());
        g.setStops(EdgeFade::stops(across ? r.width() : r.height(), m_fade, m_state));
        mask.fillRect(r, g);
    }
    painter->drawImage(offset, image);
}

// ---- ScrollEdgeFade ----

namespace {
struct Geometry {
    qreal offset = 0, content = 0, viewport = 0;
};

// The content length is derived from the bar, whose range is taken to start at 0: a viewport of
// 300 and a maximum of 200 make 500. The largest offset is then exactly content - viewport.
Geometry geometryOf(const QAbstractScrollArea *area, Qt::Orientation o)
{
    const QScrollBar *bar = o == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    const qreal viewport = o == Qt::Horizontal ? area->viewport()->width() : area->viewport()->height();
    return {qreal(bar->value()), viewport + bar->maximum(), viewport};
}
} // namespace

ScrollEdgeFade::ScrollEdgeFade(QAbstractScrollArea *area, Qt::Orientation orientation, qreal fade)
    : QObject(area), m_area(area), m_orientation(orientation)
{
    m_effect = new EdgeFadeEffect(orientation, fade, area->viewport());
    // Qt paints nothing behind a widget it takes for opaque, even inside an
    // effect: the faded edge would fade to black. The row's own background is
    // what lies behind the scroll area.
    area->viewport()->setAutoFillBackground(false);
    if (auto *scroll = qobject_cast<QScrollArea *>(area); scroll && scroll->widget())
        scroll->widget()->setAutoFillBackground(false);
    // The viewport takes ownership of the effect and deletes it with itself or when another effect
    // is set, hence the QPointer and the null checks on m_effect.
    area->viewport()->setGraphicsEffect(m_effect);
    QScrollBar *bar = orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollEdgeFade::track);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollEdgeFade::track);
    // The signals report only later changes; this call covers where the bar stands now.
    track();
}

EdgeOverflow ScrollEdgeFade::state() const
{
    return m_effect ? m_effect->state() : EdgeOverflow{};
}

void ScrollEdgeFade::track()
{
    if (!m_area || !m_effect)
        return;
    const Geometry g = geometryOf(m_area, m_orientation);
    m_effect->setState(EdgeFade::overflow(g.offset, g.content, g.viewport, 0));
}

// ---- ScrollRowArrows ----

class RowArrowButton : public QWidget {
public:
    RowArrowButton(bool start, QWidget *parent) : QWidget(parent), m_start(start)
    {
        setFixedSize(24, 26);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }
    std::function<void()> onPress;

    // m_shown is the state aimed for, not the one on screen: an arrow fading out is still a
    // visible widget but already lets clicks through to the row. The fade starts from the current
    // opacity, so a change of mind halfway does not jump.
    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        // Only a visible arrow takes clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        if (shown)
            show();
        if (m_anim)
            m_anim->stop();
        m_anim = Motion::animateLinear(this, m_opacity, shown ? 1.0 : 0.0, 160, [this](const QVariant &v) {
            m_opacity = v.toReal();
            // A fade in also begins at opacity 0; without the test of m_shown the arrow could hide
            // itself on its first step.
            if (m_opacity <= 0 && !m_shown)
                hide();
            update();
        });
    }
    bool shown() const { return m_shown; }

protected:
    // A circle of 20 px in a widget of 24 by 26: the margin, widest below, leaves room for the
    // shadow.
    QRectF circle() const { return QRectF(2, 2, 20, 20); }

    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        QColor shadow(Qt::black);
        shadow.setAlphaF(0.18f);
        ShadowPainter::paint(p, circle(), 10, {shadow, 3, 1});
        QPainterPath shape;
        shape.addEllipse(circle());
        p.fillPath(shape, DS::surface().resolve(dark));
        QPainterPath border;
        // Half a pixel inwards, so that the 1 px stroke, centred on its path, stays within the
        // filled circle.
        border.addEllipse(circle().adjusted(0.5, 0.5, -0.5, -0.5));
        p.strokePath(border, QPen(DS::line().resolve(dark), 1));
        IconRenderer::paint(p, circle(), m_start ? AppIcon::CaretLeft : AppIcon::CaretRight, 12,
                            DS::secondary().resolve(dark));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        QPainterPath shape;
        // Presses in the corners of the widget, outside the circle, do nothing.
        shape.addEllipse(circle());
        if (event->button() == Qt::LeftButton && shape.contains(event->position()) && onPress)
            onPress();
    }

private:
    bool m_start;
    bool m_shown = false;
    qreal m_opacity = 0;
    QPointer<QVariantAnimation> m_anim;
};

ScrollRowArrows::ScrollRowArrows(QAbstractScrollArea *area, const QString &startLabel, const QString &endLabel)
    : QObject(area), m_area(area), m_start(new RowArrowButton(true, area)), m_end(new RowArrowButton(false, area))
{
    m_start->setAccessibleName(startLabel);
    m_end->setAccessibleName(endLabel);
    m_start->onPress = [this] { nudge(-1); };
    m_end->onPress = [this] { nudge(1); };
    area->installEventFilter(this);
    // Makes Qt send the area the HoverEnter and HoverLeave events that eventFilter() handles.
    area->setAttribute(Qt::WA_Hover);
    QScrollBar *bar = area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollRowArrows::applySnapshot);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollRowArrows::applySnapshot);
    position();
    // The first snapshot is stored directly, not through applySnapshot(), which would take it for
    // scrolling and show the arrows for 0.9 s as the row appears.
    const Geometry g = geometryOf(area, Qt::Horizontal);
    m_offset = g.offset;
    m_content = g.content;
    m_viewport = g.viewport;
    m_overflow = EdgeFade::overflow(g.offset, g.content, g.viewport, 2);
}

ScrollRowArrows::ScrollRowArrows(QAbstractScrollArea *area, std::function<QString()> startLabel,
                                 std::function<QString()> endLabel)
    : ScrollRowArrows(area, QString(), QString())
{
    // The label functions move into the callbacks and run later, so whatever they capture must
    // stay valid that long.
    Kit::followLanguage(m_start, [button = m_start, label = std::move(startLabel)] { button->setAccessibleName(label()); });
    Kit::followLanguage(m_end, [button = m_end, label = std::move(endLabel)] { button->setAccessibleName(label()); });
}

// With offset 100, content 500 and viewport 300, a step is 240: the end arrow aims at 340 and
// stops at 200, the start arrow aims at -140 and stops at 0. The qMax keeps the bounds in order
// when the content is shorter than the viewport.
qreal ScrollRowArrows::nudgeTarget(qreal offset, qreal content, qreal viewport, int direction)
{
    if (viewport <= 0)
        return offset;
    return qBound<qreal>(0, offset + direction * viewport * 0.8, qMax<qreal>(0, content - viewport));
}

bool ScrollRowArrows::arrowVisible(bool start) const
{
    return (start ? m_overflow.start : m_overflow.end) && (m_hovering || m_scrolling);
}

QWidget *ScrollRowArrows::arrow(bool start) const
{
    return start ? static_cast<QWidget *>(m_start) : static_cast<QWidget *>(m_end);
}

void ScrollRowArrows::nudge(int direction)
{
    if (!m_area || m_viewport <= 0)
        return;
    const qreal target = nudgeTarget(m_offset, m_content, m_viewport, direction);
    // The animation outlives this call, so it holds the bar by a QPointer and does nothing once
    // the bar is gone. Its steps come back through valueChanged and keep m_offset current, so a
    // further press counts from the position reached by then.
    QPointer<QScrollBar> bar = m_area->horizontalScrollBar();
    Motion::animateSpring(this, qreal(bar->value()), target, 0.35, [bar](const QVariant &v) {
        if (bar)
            bar->setValue(qRound(v.toReal()));
    });
}

void ScrollRowArrows::applySnapshot()
{
    if (!m_area)
        return;
    const Geometry g = geometryOf(m_area, Qt::Horizontal);
    // A resize and the bar's signals can report the same geometry more than once; a repeat must
    // not count as scrolling and restart the timer.
    if (g.offset == m_offset && g.content == m_content && g.viewport == m_viewport)
        return;
    m_offset = g.offset;
    m_content = g.content;
    m_viewport = g.viewport;
    m_overflow = EdgeFade::overflow(g.offset, g.content, g.viewport, 2);
    // Changes of range or size count as scrolling too. Each one restarts the 900 ms, so the arrows
    // go only after the row has been still that long. Under the pointer no timer is needed.
    if (m_content - m_viewport > 2 && !m_hovering) {
        m_scrolling = true;
        m_hideTimer.start(900, this);
    }
    refresh();
}

void ScrollRowArrows::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_hideTimer.timerId()) {
        // QBasicTimer repeats until it is stopped.
        m_hideTimer.stop();
        m_scrolling = false;
        refresh();
    }
}

void ScrollRowArrows::setHovering(bool hovering)
{
    m_hovering = hovering;
    if (hovering) {
        // Hovering takes over from the scrolling phase, so that the arrows go as soon as the
        // pointer leaves.
        m_hideTimer.stop();
        m_scrolling = false;
    }
    refresh();
}

void ScrollRowArrows::refresh()
{
    m_start->setShown(arrowVisible(true));
    m_end->setShown(arrowVisible(false));
}

void ScrollRowArrows::position()
{
    if (!m_area)
        return;
    const QRect r = m_area->rect();
    // QRect's centre and right edge lie one short because its last pixel is inclusive, hence each
    // + 1. In an area 40 px high the centre is 19 and y becomes 7, which leaves 7 px above and
    // below the arrow.
    const int y = r.center().y() - m_start->height() / 2 + 1;
    m_start->move(r.left(), y);
    m_end->move(r.right() + 1 - m_end->width(), y);
    m_start->raise();
    m_end->raise();
}

bool ScrollRowArrows::eventFilter(QObject *watched, QEvent *event)
{
    if (QAbstractScrollArea *area = m_area; area && watched == area) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            // Enter and HoverEnter can both arrive for one crossing; only the first has an effect.
            if (!m_hovering)
                setHovering(true);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            if (m_hovering)
                setHovering(false);
            break;
        case QEvent::Resize:
            position();
            applySnapshot();
            break;
        default:
            break;
        }
    }
    // The filter only observes; the area must still get its own events.
    return false;
}

// ---- SidebarNavScrollHints ----

class ScrollHintBand : public QWidget {
public:
    ScrollHintBand(bool up, const ThemedColor &material, QWidget *parent)
        : QWidget(parent), m_up(up), m_material(material)
    {
        // Clicks on the band go to the list beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(32);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        const QColor band = m_material.resolve(dark);
        // The same colour at alpha 0, so that the band keeps its tint as it fades.
        QColor clear = band;
        clear.setAlpha(0);
        // The gradient runs from the outer edge inwards, solid for the first 34 % (about 11 of 32
        // px).
        QLinearGradient g(0, m_up ? 0 : height(), 0, m_up ? height() : 0);
        g.setColorAt(0, band);
        g.setColorAt(0.34, band);
        g.setColorAt(1, clear);
        p.fillRect(rect(), g);
        // With the origin at the centre, the right caret turns in place: -90 degrees points it up,
        // 90 down.
        p.translate(QRectF(rect()).center());
        p.rotate(m_up ? -90 : 90);
        IconRenderer::paint(p, QRectF(-8, -8, 16, 16), AppIcon::CaretRight, 13, DS::secondary().resolve(dark));
    }

private:
    bool m_up;
    ThemedColor m_material;
};

SidebarNavScrollHints::SidebarNavScrollHints(QAbstractScrollArea *area, const ThemedColor &material, bool enabled)
    : QObject(area), m_area(area), m_top(new ScrollHintBand(true, material, area)),
      m_bottom(new ScrollHintBand(false, material, area)), m_enabled(enabled)
{
    area->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarNavScrollHints::refresh);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SidebarNavScrollHints::refresh);
    refresh();
}

QWidget *SidebarNavScrollHints::hint(bool up) const
{
    return up ? static_cast<QWidget *>(m_top) : static_cast<QWidget *>(m_bottom);
}

bool SidebarNavScrollHints::eventFilter(QObject *watched, QEvent *event)
{
    if (QAbstractScrollArea *area = m_area; area && watched == area && event->type() == QEvent::Resize)
        refresh();
    return false;
}

// Sets both the place and the visibility of the bands, so scrolling, a new range and a resize can
// share it. It keeps no state of its own and may be called at any time.
void SidebarNavScrollHints::refresh()
{
    if (!m_area)
        return;
    const QRect r = m_area->rect();
    m_top->setGeometry(r.left(), r.top(), r.width(), 32);
    m_bottom->setGeometry(r.left(), r.bottom() + 1 - 32, r.width(), 32);
    const Geometry g = geometryOf(m_area, Qt::Vertical);
    const EdgeOverflow o = EdgeFade::overflow(g.offset, g.content, g.viewport, 0);
    m_top->setVisible(m_enabled && o.start);
    m_bottom->setVisible(m_enabled && o.end);
    m_top->raise();
    m_bottom->raise();
}
