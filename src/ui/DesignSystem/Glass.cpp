/*
 * Translucent backgrounds, a faded header, a middle-click watcher, a resize handle and layout
 * helpers for text editors and header rows. The parts are largely independent but share one
 * technique: event filters. The backgrounds watch their parent to copy its size, while the click
 * watcher and the handle, during a drag, watch the whole application. Painting code asks the Theme
 * for the scheme on each paint, so a repaint is enough after a switch.
 */
#include "Glass.h"

#include "DS.h"
#include "Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

// ---- BackgroundFill ----

BackgroundFill::BackgroundFill(QWidget *host, Painter painter) : QWidget(host), m_painter(std::move(painter))
{
    // The fill covers its host, so clicks must fall through to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host) {
        // No layout manages this widget; without the filter it would keep the size the host had at
        // construction.
        host->installEventFilter(this);
        setGeometry(host->rect());
        // Puts the fill beneath the host's existing children; children added later are stacked
        // above it anyway.
        lower();
    }
}

bool BackgroundFill::eventFilter(QObject *watched, QEvent *event)
{
    // Comparing with the current parent ignores a former host after reparenting. False is returned
    // so that the host still handles its own resize.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void BackgroundFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_painter)
        m_painter(p, QRectF(rect()), Theme::shared().isDark());
}

// ---- GlassPanelBackground ----

GlassPanelBackground::GlassPanelBackground(qreal cornerRadius, Material material, bool bordered, QWidget *parent)
    : QWidget(parent), m_radius(cornerRadius), m_material(material), m_bordered(bordered)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlassPanelBackground::setFillsParent(bool fills)
{
    // Needs a parent at the time of the call; without one the request is dropped, not remembered.
    if (!parentWidget() || fills == m_fillsParent)
        return;
    m_fillsParent = fills;
    if (fills) {
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
        lower();
    } else {
        // The panel keeps its last geometry and its place in the stacking order; from here on the
        // owner positions it.
        parentWidget()->removeEventFilter(this);
    }
}

bool GlassPanelBackground::eventFilter(QObject *watched, QEvent *event)
{
    if (m_fillsParent && watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void GlassPanelBackground::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void GlassPanelBackground::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

ThemedColor GlassPanelBackground::fill(Material material)
{
    // Popover leaves the switch, so the final return serves both it and a value outside the enum.
    switch (material) {
    case Material::Sidebar:
        return SidebarGlassSurface::tint();
    case Material::Content:
        return {colorFromHex(GeneratedColors::hex(u"materialRegular", false)),
                colorFromHex(GeneratedColors::hex(u"materialRegular", true))};
    case Material::Popover:
        break;
    }
    return {colorFromHex(GeneratedColors::hex(u"glassSurface", false)),
            colorFromHex(GeneratedColors::hex(u"glassSurface", true))};
}

void GlassPanelBackground::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(shape, fill(m_material).resolve(dark));
    if (m_bordered) {
        QPainterPath border;
        // The half-pixel pen is centred on its path, so an inset of a quarter pixel keeps the
        // whole stroke inside the widget, where it is not clipped.
        border.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), m_radius, m_radius);
        p.strokePath(border, QPen(QColor(255, 255, 255, qRound(0.14 * 255)), 0.5));
    }
}

namespace Glass {

GlassPanelBackground *nativeGlass(QWidget *host, qreal cornerRadius)
{
    // The host owns the panel as its parent. With a null host setFillsParent() does nothing and
    // the caller is left with an unparented panel.
    auto *panel = new GlassPanelBackground(cornerRadius, GlassPanelBackground::Material::Popover, true, host);
    panel->setFillsParent(true);
    return panel;
}

ThemedColor deferredPanelColor()
{
    // Equals the materialRegular row: 0.72 of 255 rounds to 184 (b8), 0.66 to 168 (a8), and 25 is
    // hex 19. An edit to one does not reach the other.
    QColor light(255, 255, 255);
    light.setAlphaF(0.72f);
    QColor dark(25, 25, 25);
    dark.setAlphaF(0.66f);
    return {light, dark};
}

BackgroundFill *deferredPanelGlassSurface(QWidget *host)
{
    return new BackgroundFill(host, [](QPainter &p, const QRectF &r, bool dark) {
        p.fillRect(r, deferredPanelColor().resolve(dark));
    });
}

} // namespace Glass

namespace SidebarGlassSurface {
ThemedColor tint()
{
    return GeneratedColors::pageGray().withAlpha(0.92);
}
} // namespace SidebarGlassSurface

// ---- HeaderGlassBackground ----

HeaderGlassBackground::HeaderGlassBackground(bool leadingFade, bool trailingFade, QWidget *parent)
    : QWidget(parent), m_leading(leadingFade), m_trailing(trailingFade)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeaderGlassBackground::setFades(bool leading, bool trailing)
{
    m_leading = leading;
    m_trailing = trailing;
    update();
}

// Also false for a width of 1 or less, even when fades are switched on.
bool HeaderGlassBackground::hasMask() const
{
    return horizontalMask(width(), m_leading, m_trailing).has_value();
}

std::optional<QGradientStops> HeaderGlassBackground::horizontalMask(qreal width, bool leading, bool trailing)
{
    if (!leading && !trailing)
        return std::nullopt;
    if (width <= 1)
        return std::nullopt;
    // Each fade takes a quarter of the width, at most 32 pixels: at width 100 it is 25 pixels
    // (0.25), at 200 it is 32 (0.16). Since f stays at or below 0.25, the two fades cannot cross
    // and the stops stay in ascending order.
    const qreal f = qMin(0.25 * width, 32.0) / width;
    const QColor clear(0, 0, 0, 0), opaque(0, 0, 0, 255);
    QGradientStops stops;
    if (leading)
        stops << QGradientStop(0, clear) << QGradientStop(f, opaque);
    else
        stops << QGradientStop(0, opaque);
    if (trailing)
        stops << QGradientStop(1 - f, opaque) << QGradientStop(1, clear);
    else
        stops << QGradientStop(1, opaque);
    return stops;
}

QGradientStops HeaderGlassBackground::verticalMask()
{
    // Only the alpha of these stops matters, because paintEvent() uses them as a mask.
    const auto black = [](qreal a) { return QColor(0, 0, 0, qRound(a * 255)); };
    return {{0, black(0.8)}, {0.55, black(0.45)}, {0.82, black(0.12)}, {1, black(0)}};
}

QColor HeaderGlassBackground::tint(bool dark)
{
    QColor c = dark ? QColor(28, 28, 28) : QColor(254, 254, 254);
    c.setAlphaF(dark ? 0.82f : 0.78f);
    return c;
}

void HeaderGlassBackground::paintEvent(QPaintEvent *)
{
    // An empty size would give a null image that cannot be painted on.
    if (width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    // The masks are applied to a separate image, since DestinationIn on the widget itself would
    // also erase what is already painted behind it. Rounding up covers the last partial pixel: 101
    // wide at a ratio of 1.5 needs 152.
    QImage layer(qCeil(width() * dpr), qCeil(height() * dpr), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(tint(Theme::shared().isDark()));
    {
        // The inner scope ends this painter before the image is drawn.
        QPainter m(&layer);
        // DestinationIn multiplies the layer's alpha by the mask's, so the two fills combine. In
        // the light scheme the top edge away from side fades has 0.78 times 0.8, about 0.62.
        m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient down(0, 0, 0, height());
        down.setStops(verticalMask());
        m.fillRect(QRectF(rect()), down);
        if (const auto stops = horizontalMask(width(), m_leading, m_trailing)) {
            QLinearGradient across(0, 0, width(), 0);
            across.setStops(*stops);
            m.fillRect(QRectF(rect()), across);
        }
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), layer);
}

// ---- MiddleClickClose ----

MiddleClickClose::MiddleClickClose(QWidget *target, std::function<void()> action)
    : QObject(target), m_target(target), m_action(std::move(action))
{
    // Watches the application because a press on a child of the target is delivered to that child,
    // not to the target.
    qApp->installEventFilter(this);
}

MiddleClickClose::~MiddleClickClose()
{
    stop();
}

void MiddleClickClose::stop()
{
    // Forgets a press in progress, so its release runs no action. The filter stays installed and a
    // new press counts again.
    m_pressed = false;
}

bool MiddleClickClose::inside(QObject *receiver, const QPointF &globalPos) const
{
    if (!m_target || !m_target->isVisible())
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    // A popup or another window lying over the target at the same screen position does not count.
    if (!widget || widget->window() != m_target->window())
        return false;
    // The receiver may be a child with its own coordinates, so the test goes through the global
    // position.
    return m_target->rect().contains(m_target->mapFromGlobal(globalPos).toPoint());
}

bool MiddleClickClose::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // Mouse events arrive at the window, then at the widget: handle each once, at the widget.
    if (!watched->isWidgetType())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::MiddleButton)
        return false;
    const bool in = inside(watched, mouse->globalPosition());
    if (type == QEvent::MouseButtonPress) {
        // A press outside also clears an earlier one. A press inside is consumed and does not
        // reach the widget under the pointer.
        m_pressed = in;
        return in;
    }
    if (!m_pressed)
        return false;
    // Cleared before the action runs, so events handled during the action do not find the old
    // press.
    m_pressed = false;
    if (in && m_action)
        m_action();
    // The release is consumed even when the pointer has left the target, which cancels the action:
    // the widget did not see the press and should not get a lone release.
    return true;
}

// ---- PanelResizeHandle ----

PanelResizeHandle::PanelResizeHandle(PanelResizeEdge edge, QWidget *parent) : QWidget(parent), m_edge(edge)
{
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedWidth(6);
    m_frameTimer = new QTimer(this);
    // Moves are gathered and sent at most about 60 times a second, so a fast mouse does not cause
    // a relayout for each event.
    m_frameTimer->setInterval(16);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    connect(m_frameTimer, &QTimer::timeout, this, &PanelResizeHandle::flushFrame);
}

void PanelResizeHandle::setLabel(const QString &label)
{
    setAccessibleName(label);
}

qreal PanelResizeHandle::widthFor(PanelResizeEdge edge, qreal startWidth, qreal dx)
{
    // A handle on the leading edge widens its panel when dragged left: from 300 with dx -20 it
    // gives 320. On the trailing edge dx +20 gives the same. Nothing is clamped, so a long drag
    // can yield zero or less.
    return edge == PanelResizeEdge::Leading ? startWidth - dx : startWidth + dx;
}

void PanelResizeHandle::paintEvent(QPaintEvent *)
{
    if (!m_hovering && !dragging())
        return;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, 2, height()), DS::action().current());
}

void PanelResizeHandle::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void PanelResizeHandle::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void PanelResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Global coordinates are needed because the handle itself moves as the panel changes width.
    // Widths are computed from this start point, not summed step by step, so rounding does not
    // build up.
    m_startX = event->globalPosition().x();
    m_startWidth = m_currentWidth;
    m_moved = false;
    m_lastEmitted.reset();
    m_pendingWidth.reset();
    update();
    // Installed for the drag alone, so that Escape is caught whichever widget has the focus.
    qApp->installEventFilter(this);
    if (QWindow *w = window()->windowHandle()) {
        m_watchedWindow = w;
        connect(w, &QWindow::activeChanged, this, [this] {
            // Another window took the keyboard: keep what was dragged so far.
            if (m_watchedWindow && !m_watchedWindow->isActive())
                finish(true);
        });
    }
    m_frameTimer->start();
}

void PanelResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging())
        return;
    const qreal w = widthFor(m_edge, m_startWidth, event->globalPosition().x() - *m_startX);
    // Stays set when the pointer comes back to its start, so such a drag still ends as a commit.
    if (w != m_startWidth)
        m_moved = true;
    // Overwrites the width of an earlier move; flushFrame() sends just the latest one.
    m_pendingWidth = w;
}

void PanelResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging() || event->button() != Qt::LeftButton)
        return;
    if (m_moved) {
        // The final width is sent at once, since finish() discards what is pending. A width the
        // last frame already sent is not repeated.
        const qreal w = widthFor(m_edge, m_startWidth, event->globalPosition().x() - *m_startX);
        m_pendingWidth.reset();
        if (m_lastEmitted != w)
            emitWidth(w);
    }
    finish(true);
}

// Qt sends this event in place of the second press, so the second click does not start a drag.
void PanelResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press before it started a drag that did not move: drop it quietly.
    if (dragging() && !m_moved)
        finish(false);
    emit resetRequested();
}

void PanelResizeHandle::emitWidth(qreal width)
{
    m_lastEmitted = width;
    emit widthChanged(width);
}

void PanelResizeHandle::flushFrame()
{
    if (m_pendingWidth) {
        const qreal w = *m_pendingWidth;
        // Emptied before the signal goes out, so a width set while receivers run is kept for the
        // next frame.
        m_pendingWidth.reset();
        if (m_lastEmitted != w)
            emitWidth(w);
    }
    if (!dragging())
        m_frameTimer->stop();
}

void PanelResizeHandle::finish(bool commit)
{
    if (!dragging())
        return;
    // Done first: a nested call, for instance from a window change while receivers run, then
    // returns at the guard above.
    m_startX.reset();
    m_frameTimer->stop();
    m_pendingWidth.reset();
    m_lastEmitted.reset();
    qApp->removeEventFilter(this);
    // Each press connects anew; without this, connections to the window would pile up drag by
    // drag.
    if (m_watchedWindow)
        disconnect(m_watchedWindow, &QWindow::activeChanged, this, nullptr);
    m_watchedWindow = nullptr;
    update();
    // Sent last, when the handle is ready for another drag. False covers both a cancel and a click
    // without movement. No width goes out on Escape, so a receiver that wants the old width back
    // must restore it itself.
    emit finished(commit && m_moved);
}

bool PanelResizeHandle::eventFilter(QObject *, QEvent *event)
{
    if (dragging() && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        finish(false);
        // Consumed, so the same Escape does not also close a dialog or reach the focused editor.
        return true;
    }
    return false;
}

// ---- ZeroTextContainerInsets ----

namespace ZeroTextContainerInsets {

namespace {
bool isTextView(QWidget *w)
{
    // The two editor classes do not derive from one another, so both casts are needed.
    return qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}
} // namespace

QWidget *firstTextView(QWidget *root)
{
    if (!root)
        return nullptr;
    if (isTextView(root))
        return root;
    // Depth first in child order: an editor nested inside the first child is found before one that
    // is a direct second child.
    for (QObject *child : root->children()) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            if (QWidget *found = firstTextView(w))
                return found;
        }
    }
    return nullptr;
}

void zeroInsets(QWidget *textView)
{
    if (auto *edit = qobject_cast<QTextEdit *>(textView)) {
        // The document margin lies inside the text document, apart from the widget's frame and
        // contents margins; text sits flush only when all three are gone.
        edit->document()->setDocumentMargin(0);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setContentsMargins(0, 0, 0, 0);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(textView)) {
        plain->document()->setDocumentMargin(0);
        plain->setFrameShape(QFrame::NoFrame);
        plain->setContentsMargins(0, 0, 0, 0);
    }
}

bool normalize(QWidget *probe)
{
    // Climbs from the probe's parent and searches the whole subtree at each level, so an editor
    // beside the probe wins over one elsewhere in the window. One editor is changed, then the
    // climb ends.
    for (QWidget *w = probe ? probe->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (QWidget *text = firstTextView(w)) {
            zeroInsets(text);
            return true;
        }
    }
    return false;
}

Probe::Probe(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Takes no room, yet as a child widget it still receives the show and parent events it relies
    // on.
    setFixedSize(0, 0);
}

bool Probe::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        // The editor may still be on its way into the window: wait one turn.
        QPointer<Probe> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // After a parent change the window may still be hidden; the later Show event then
                // brings another attempt.
                if (self && self->window()->isVisible())
                    normalize(self);
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

} // namespace ZeroTextContainerInsets

// ---- WorkspaceHeaderRow ----

WorkspaceHeaderRow::WorkspaceHeaderRow(QWidget *content, std::optional<qreal> columnWidth, qreal horizontalInset,
                                       qreal topInset, qreal bottomInset, QWidget *parent)
    : QWidget(parent), m_content(content), m_columnWidth(columnWidth), m_h(horizontalInset), m_top(topInset),
      m_bottom(bottomInset)
{
    if (content)
        content->setParent(this);
    // The height is held at sizeHint(), while the width takes what the parent offers.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WorkspaceHeaderRow::setColumnWidth(std::optional<qreal> width)
{
    m_columnWidth = width;
    // Places the content again without a size change; null is allowed because the handler does not
    // use its event.
    resizeEvent(nullptr);
}

QRectF WorkspaceHeaderRow::contentRect(const QSizeF &row, std::optional<qreal> columnWidth, qreal horizontalInset,
                                       qreal topInset, qreal bottomInset)
{
    // The column width is an upper limit. With an inset of 24 and a column of 720, a row 1000 wide
    // gives a width of 720 at x 140; a row 600 wide gives 552 at x 24. Rows smaller than their
    // insets give an empty size, not a negative one.
    qreal w = qMax<qreal>(0, row.width() - 2 * horizontalInset);
    if (columnWidth)
        w = qMin(w, *columnWidth);
    const qreal h = qMax<qreal>(0, row.height() - topInset - bottomInset);
    return {(row.width() - w) / 2, topInset, w, h};
}

QSize WorkspaceHeaderRow::sizeHint() const
{
    const QSize c = m_content ? m_content->sizeHint() : QSize();
    return {qRound(c.width() + 2 * m_h), qRound(c.height() + m_top + m_bottom)};
}

QSize WorkspaceHeaderRow::minimumSizeHint() const
{
    const QSize c = m_content ? m_content->minimumSizeHint() : QSize();
    // A plain widget without a layout reports -1 for its minimum size; the clamp keeps that from
    // eating into the insets.
    return {qRound(qMax(0, c.width()) + 2 * m_h), qRound(qMax(0, c.height()) + m_top + m_bottom)};
}

void WorkspaceHeaderRow::resizeEvent(QResizeEvent *)
{
    // The row has no layout, so this call is what positions the content.
    if (m_content)
        m_content->setGeometry(contentRect(QSizeF(size()), m_columnWidth, m_h, m_top, m_bottom).toRect());
}
