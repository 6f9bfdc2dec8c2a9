/*
 * Finds the scroll area a widget belongs to and reports or draws its vertical position.
 * ScrollMetricsProbe sits inside the content and passes its own offset and height to a callback,
 * at most once per pass of the event loop. ScrollThumb draws a thin indicator that fades in when
 * the offset moves and out after a pause. Both look for their area again when they are shown or
 * given a new parent, and drop the old bar's signals before they follow another.
 */
#include "ScrollHelpers.h"

#include "Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVariantAnimation>
#include <cmath>

// Returns the innermost area whose viewport is an ancestor of the widget. A widget placed on the
// area itself, beside the viewport, does not count as inside it, nor does the viewport.
QAbstractScrollArea *enclosingScrollArea(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
        if (area && area->viewport() == w)
            return area;
    }
    return nullptr;
}

namespace {
qreal offsetOf(const QAbstractScrollArea *area)
{
    return area->verticalScrollBar()->value();
}
// The maximum is the part that does not fit, so the sum is the whole content height for a range
// that starts at 0.
qreal contentOf(const QAbstractScrollArea *area)
{
    return area->viewport()->height() + area->verticalScrollBar()->maximum();
}
} // namespace

// ---- ScrollMetricsProbe ----

ScrollMetricsProbe::ScrollMetricsProbe(Callback onMetrics, QWidget *parent)
    : QWidget(parent), m_onMetrics(std::move(onMetrics))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScrollMetricsProbe::attach()
{
    QAbstractScrollArea *area = enclosingScrollArea(this);
    if (!area || area == m_scroll.get())
        return;
    // Without this the probe would go on reporting when its former area scrolls or resizes.
    if (QAbstractScrollArea *old = m_scroll) {
        old->verticalScrollBar()->disconnect(this);
        old->viewport()->removeEventFilter(this);
    }
    m_scroll = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollMetricsProbe::scheduleReport);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollMetricsProbe::scheduleReport);
    area->viewport()->installEventFilter(this);
    scheduleReport();
}

bool ScrollMetricsProbe::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::LayoutRequest:
        attach();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        // A move or resize within the content changes what is reported without any signal from the
        // bar.
        if (!m_scroll)
            attach();
        scheduleReport();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ScrollMetricsProbe::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractScrollArea *area = m_scroll;
    if (area && watched == area->viewport() && event->type() == QEvent::Resize)
        scheduleReport();
    return false;
}

// One scroll or layout can trigger several of these calls; the flag merges them into one report.
// The queued call runs after the current event, when the geometry has settled, and is dropped if
// the probe is destroyed first.
void ScrollMetricsProbe::scheduleReport()
{
    if (m_scheduled || !m_scroll)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the callback runs, so that a change it causes can schedule another
            // report.
            m_scheduled = false;
            report();
        },
        Qt::QueuedConnection);
}

void ScrollMetricsProbe::report()
{
    QAbstractScrollArea *area = m_scroll;
    if (!area || !m_onMetrics)
        return;
    QWidget *viewport = area->viewport();
    // How far the probe's top has moved above the visible area's top.
    const qreal offset = -mapTo(viewport, QPoint(0, 0)).y();
    // A probe whose top lies 120 px above the viewport's top maps to y = -120 and reports 120; one
    // still 30 px below it reports -30.
    m_onMetrics(offset, height(), viewport->height());
}

// ---- ScrollThumb ----

ScrollThumb::ScrollThumb(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(7);
}

// Viewport 300, content 1200 and height 300 give a length of 75; offset 450 is half the range of
// 900, so the thumb starts at half of the free 225, at 112.5. The length is at least 36, and an
// offset beyond the range, as in an overscroll, is held at the ends. No thumb is returned when the
// content exceeds the viewport by 1 px or less.
std::optional<QRectF> ScrollThumb::thumbRect(qreal offset, qreal content, qreal viewport, qreal w, qreal h)
{
    if (!(viewport > 0 && content > viewport + 1 && h > 1))
        return std::nullopt;
    const qreal length = qMax<qreal>(36, h * viewport / content);
    const qreal range = qMax<qreal>(1, content - viewport);
    const qreal o = std::isnan(offset) ? 0 : qBound<qreal>(0, offset, range);
    const qreal p = o / range;
    return QRectF(0, p * (h - length), w, length);
}

QColor ScrollThumb::color(bool dark)
{
    QColor c = dark ? QColor(240, 240, 238) : QColor(36, 36, 34);
    c.setAlphaF(dark ? 0.20f : 0.16f);
    return c;
}

namespace {
// Depth-first in child order, never into `excluded`'s own subtree.
QAbstractScrollArea *firstScroll(QWidget *root, const QWidget *excluded)
{
    if (!root || root == excluded)
        return nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(root))
        return area;
    for (QObject *child : root->children()) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            if (QAbstractScrollArea *found = firstScroll(w, excluded))
                return found;
        }
    }
    return nullptr;
}
} // namespace

// A given area binds the thumb and turns off the search in attach(). Null allows the search again,
// but the area followed so far stays until another is found.
void ScrollThumb::watch(QAbstractScrollArea *area)
{
    m_bound = area != nullptr;
    follow(area);
}

void ScrollThumb::attach()
{
    if (m_bound)
        return;
    QAbstractScrollArea *area = enclosingScrollArea(this);
    if (!area) {
        // Not inside a scroll area: searches the subtree of up to eight ancestors, nearest first,
        // so that a list beside the thumb wins over one further away.
        QWidget *ancestor = parentWidget();
        for (int i = 0; i < 8 && ancestor && !area; ++i, ancestor = ancestor->parentWidget())
            area = firstScroll(ancestor, this);
    }
    follow(area);
}

void ScrollThumb::follow(QAbstractScrollArea *area)
{
    if (!area || area == m_scroll.get())
        return;
    if (QAbstractScrollArea *old = m_scroll)
        old->verticalScrollBar()->disconnect(this);
    m_scroll = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollThumb::applyCurrent);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollThumb::applyCurrent);
    applyCurrent();
}

void ScrollThumb::applyCurrent()
{
    if (QAbstractScrollArea *area = m_scroll)
        apply(offsetOf(area), contentOf(area), area->viewport()->height());
}

void ScrollThumb::apply(qreal offset, qreal content, qreal viewport)
{
    m_thumb = thumbRect(offset, content, viewport, width(), height());
    // With nothing to scroll the thumb goes at once. The timer and the fade are stopped too, or a
    // running fade would raise the opacity again.
    if (!m_thumb) {
        m_hideTimer.stop();
        if (m_fade)
            m_fade->stop();
        m_opacity = 0;
        update();
        return;
    }
    update();
    // Only a moved offset reveals the thumb; a new content height just redraws it at its present
    // opacity.
    if (std::abs(offset - m_lastOffset) > 0.5) {
        m_lastOffset = offset;
        reveal();
    }
}

void ScrollThumb::reveal()
{
    ++m_reveals;
    fadeTo(1);
    // Starting the timer again pushes the fade out back, so the thumb stays while scrolling goes
    // on.
    m_hideTimer.start(780, this);
}

void ScrollThumb::fadeTo(qreal target)
{
    if (m_fade)
        m_fade->stop();
    if (Theme::shared().reduceMotion()) {
        m_opacity = target;
        update();
        return;
    }
    auto *anim = new QVariantAnimation(this);
    // Starts from the current opacity, so a fade reversed halfway continues without a jump.
    anim->setStartValue(m_opacity);
    anim->setEndValue(target);
    anim->setDuration(160);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toReal();
        update();
    });
    m_fade = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollThumb::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_hideTimer.timerId()) {
        m_hideTimer.stop();
        fadeTo(0);
    }
}

void ScrollThumb::paintEvent(QPaintEvent *)
{
    if (!m_thumb || m_opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(color(Theme::shared().isDark()));
    p.drawRoundedRect(*m_thumb, width() / 2.0, width() / 2.0);
}

void ScrollThumb::resizeEvent(QResizeEvent *)
{
    // A resize only fits the thumb to the new height and does not reveal it.
    if (QAbstractScrollArea *area = m_scroll)
        m_thumb = thumbRect(offsetOf(area), contentOf(area), area->viewport()->height(), width(), height());
    else
        attach();
}

bool ScrollThumb::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        attach();
    return QWidget::event(event);
}
