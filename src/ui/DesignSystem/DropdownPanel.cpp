#include "DropdownPanel.h"

#include "DS.h"
#include "Motion.h"
#include "ScrollHelpers.h"
#include "Shadow.h"
#include "Theme.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QtMath>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace DropdownPlacement {

qreal panelWidth(qreal requested, const QRectF &visible)
{
    return qMin(qMax(requested, kMinWidth), qMax(visible.width() - 2 * kMargin, 0.0));
}

QRectF anchorRect(QPointF point)
{
    return QRectF(point.x(), point.y() - 1, 1, 1);
}

Result place(const Input &in)
{
    const QRectF &a = in.anchor;
    const QRectF &v = in.visible;
    const qreal w = panelWidth(in.width, v);
    const qreal c = qMax(in.contentHeight, kMinContentHeight);
    // y grows downwards: the room above ends at the anchor's top, the room below starts at its bottom.
    const qreal roomAbove = qMax(a.top() - v.top() - kMargin - in.gap, 0.0);
    const qreal roomBelow = qMax(v.bottom() - a.bottom() - kMargin - in.gap, 0.0);
    const qreal desired = qMin(in.maxHeight.value_or(c), c);

    bool above = false;
    qreal h = 0;
    qreal x = 0;
    if (in.centeredAbove) {
        above = roomBelow <= roomAbove || desired <= roomAbove;
        h = qMin(above ? roomAbove : roomBelow, desired);
        x = a.center().x() - w / 2;
    } else {
        if (desired <= roomBelow) {
            h = desired;
        } else if (roomAbove > roomBelow) {
            above = true;
            h = qMin(roomAbove, desired);
        } else {
            h = roomBelow;
        }
        x = a.left();
    }
    // The left bound wins when both cannot hold.
    x = qMax(qMin(x, v.right() - w - kMargin), v.left() + kMargin);
    const qreal y = above ? a.top() - in.gap - h : a.bottom() + in.gap;

    Result r;
    r.above = above;
    r.surface = QRectF(x, y, w, h);
    r.frame = in.drawsSurfaceShadow ? r.surface.adjusted(-kShadowGutter, -kShadowGutter, kShadowGutter, kShadowGutter)
                                    : r.surface;
    return r;
}

} // namespace DropdownPlacement

// The raised child of the window that carries one open panel.
class DropdownOverlay : public QWidget {
public:
    DropdownOverlay(DropdownPanel *panel, QWidget *window) : QWidget(window), m_panel(panel)
    {
        setObjectName(QStringLiteral("DropdownOverlay"));
        scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The kit's slim thumb in place of the style's scroll bar.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        thumb = new ScrollThumb(this);
        thumb->watch(scroll);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }

    DropdownPanel *panel() const { return m_panel; }

    QScrollArea *scroll = nullptr;
    ScrollThumb *thumb = nullptr;
    QRect surface; // in the overlay's coordinates
    bool surfaceShadow = false;

    // A dialog grown to hold the panel whole: how it was, to be put back at the close.
    struct Grown {
        QSize size;
        QSize minimum;
        QSize maximum;
        std::optional<QLayout::SizeConstraint> constraint;
        int height = 0; // the height it was given
    };
    std::optional<Grown> grown;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!surfaceShadow)
            return;
        QPainter p(this);
        // Stronger in the dark scheme, where a soft shadow would vanish.
        ShadowToken token = DS::shadowEmphasized();
        token.color = QColor(0, 0, 0, qRound(255 * (Theme::shared().isDark() ? 0.45 : 0.1)));
        ShadowPainter::paint(p, QRectF(surface), 12, token);
    }

private:
    QPointer<DropdownPanel> m_panel;
};

namespace {

// A dialog stands for less than the screen a panel could use: it may be too short for a panel
// that the main window would show whole.
bool isDialog(const QWidget *window)
{
    return qobject_cast<const QDialog *>(window) != nullptr;
}

// The panel's content height at the width it gets in `window`.
int contentHeight(QWidget *content, const DropdownPanel::Options &options, const QWidget *window)
{
    using namespace DropdownPlacement;
    const int w = qRound(panelWidth(options.width, QRectF(window->rect())));
    const int hint = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    const int fitting = qBound(content->minimumHeight(), hint, content->maximumHeight());
    return qMax(fitting, int(kMinContentHeight));
}

} // namespace

DropdownPanel::DropdownPanel(QWidget *anchor, QWidget *content, const Options &options, QObject *parent)
    : QObject(parent ? parent : anchor), m_anchor(anchor), m_content(content), m_options(options)
{
    if (m_content)
        m_content->hide();
    if (anchor)
        anchor->installEventFilter(this);
}

DropdownPanel::~DropdownPanel()
{
    close();
    if (m_content && !m_content->parent())
        delete m_content;
}

QWidget *DropdownPanel::overlay() const
{
    return m_overlay;
}

QRect DropdownPanel::surfaceRect() const
{
    return m_overlay ? m_overlay->surface : QRect();
}

void DropdownPanel::setOptions(const Options &options)
{
    m_options = options;
    relayout();
}

void DropdownPanel::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    if (presented)
        open();
    else
        close();
    emit presentedChanged(presented);
}

DropdownPanel *DropdownPanel::containing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *o = dynamic_cast<const DropdownOverlay *>(w))
            return o->panel();
    }
    return nullptr;
}

void DropdownPanel::open()
{
    // An anchor without a window shows nothing; the owner may ask again.
    if (!m_anchor || !m_content || !m_anchor->window())
        return;
    m_window = m_anchor->window();
    // Where the keys go back on closing, taken before the content is shown: a content that
    // takes the focus as it comes on screen (the calendar's days) is no place to go back to.
    m_previousFocus = QApplication::focusWidget();
    auto *overlay = new DropdownOverlay(this, m_window);
    m_overlay = overlay;
    m_content->setParent(nullptr);
    // The scroll area would have its widget fill its background: a content with rounded corners (or a
    // margin for its own shadow) would stand on a square of the window's colour. It keeps its own choice.
    const bool fills = m_content->autoFillBackground();
    overlay->scroll->setWidget(m_content);
    m_content->setAutoFillBackground(fills);
    m_content->show();
    // A dialog too short for the whole panel grows to hold it while it is open, so that
    // nothing of it (a date panel's Apply) hides behind a scroll.
    if (isDialog(m_window)) {
        const int c = contentHeight(m_content, m_options, m_window);
        const int needed = qCeil(qMin<qreal>(m_options.maxHeight.value_or(c), c) + 2 * DropdownPlacement::kMargin +
                                 (m_options.drawsSurfaceShadow ? 2 * DropdownPlacement::kShadowGutter : 0));
        if (m_window->height() < needed) {
            DropdownOverlay::Grown g{m_window->size(), m_window->minimumSize(), m_window->maximumSize(), std::nullopt, needed};
            if (QLayout *layout = m_window->layout()) {
                g.constraint = layout->sizeConstraint();
                layout->setSizeConstraint(QLayout::SetNoConstraint);
            }
            overlay->grown = g;
            m_window->setMaximumHeight(QWIDGETSIZE_MAX);
            m_window->setFixedHeight(needed);
        }
    }
    if (m_options.hasWindowShadow && !m_options.drawsSurfaceShadow) {
        auto *shadow = new ShadowUnderlay(overlay);
        shadow->setToken(DS::shadowEmphasized());
        shadow->setCornerRadius(12);
    }
    relayout();
    overlay->show();
    overlay->raise();

    qApp->installEventFilter(this);
    QWidget *focused = QApplication::focusWidget();
    const bool contentHasFocus = focused && (focused == m_content || m_content->isAncestorOf(focused));
    if (m_options.takesKey && !contentHasFocus) {
        QWidget *target = m_content->focusPolicy() != Qt::NoFocus ? m_content.data() : nullptr;
        if (!target) {
            for (QWidget *child : m_content->findChildren<QWidget *>()) {
                if (child->focusPolicy() & Qt::TabFocus && child->isVisibleTo(m_content)) {
                    target = child;
                    break;
                }
            }
        }
        if (target)
            target->setFocus(Qt::PopupFocusReason);
    }

    if (!Theme::shared().reduceMotion()) {
        auto *effect = new QGraphicsOpacityEffect(overlay);
        effect->setOpacity(0);
        overlay->setGraphicsEffect(effect);
        QPointer<DropdownOverlay> guard(overlay);
        Motion::animateLinear(overlay, 0.0, 1.0, 150, [guard](const QVariant &v) {
            if (!guard)
                return;
            if (v.toReal() >= 1.0)
                guard->setGraphicsEffect(nullptr); // the content renders directly again
            else if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(guard->graphicsEffect()))
                e->setOpacity(v.toReal());
        });
    }
}

void DropdownPanel::relayout()
{
    if (!m_overlay || !m_anchor || !m_window || !m_content)
        return;
    using namespace DropdownPlacement;
    const QRectF visible = QRectF(m_window->rect());
    const QRectF anchor = m_options.anchorPoint
                              ? anchorRect(*m_options.anchorPoint)
                              : QRectF(QRect(m_anchor->mapTo(m_window, QPoint(0, 0)), m_anchor->size()));
    const int w = qRound(panelWidth(m_options.width, visible));
    const int c = contentHeight(m_content, m_options, m_window);
    m_content->resize(w, c);

    Input in;
    in.anchor = anchor;
    in.visible = visible;
    in.width = m_options.width;
    in.contentHeight = c;
    in.maxHeight = m_options.maxHeight;
    in.gap = m_options.gap;
    in.centeredAbove = m_options.centeredAbove;
    in.drawsSurfaceShadow = m_options.drawsSurfaceShadow;
    Result r = place(in);
    // In a dialog, and for a menu opened at a point (a right-click), a panel that fits on neither side of its
    // anchor slides over it and stays whole.
    const qreal desired = qMin<qreal>(m_options.maxHeight.value_or(c), c);
    if ((isDialog(m_window) || m_options.anchorPoint) && !m_options.centeredAbove && r.surface.height() < desired &&
        desired <= visible.height() - 2 * kMargin) {
        const qreal top = r.above ? visible.top() + kMargin : visible.bottom() - kMargin - desired;
        r.surface = QRectF(r.surface.left(), top, r.surface.width(), desired);
        r.frame = m_options.drawsSurfaceShadow
                      ? r.surface.adjusted(-kShadowGutter, -kShadowGutter, kShadowGutter, kShadowGutter)
                      : r.surface;
    }
    const QRect frame = r.frame.toAlignedRect();
    m_overlay->surfaceShadow = m_options.drawsSurfaceShadow;
    m_overlay->surface = r.surface.toRect().translated(-frame.topLeft());
    m_overlay->setGeometry(frame);
    m_overlay->scroll->setGeometry(m_overlay->surface);
    const QRect s = m_overlay->surface;
    m_overlay->thumb->setGeometry(s.right() - 7, s.top() + 4, 7, qMax(s.height() - 8, 0));
    m_overlay->thumb->raise();
    m_overlay->scroll->verticalScrollBar()->setValue(0);
    m_overlay->update();
}

void DropdownPanel::refit()
{
    if (!m_presented || !m_overlay || !m_window || !m_content)
        return;
    if (contentHeight(m_content, m_options, m_window) == m_content->height())
        return;
    // The reader stays where they were in a panel that scrolls.
    QScrollBar *bar = m_overlay->scroll->verticalScrollBar();
    const int scrolled = bar->value();
    relayout();
    bar->setValue(scrolled);
}

void DropdownPanel::close()
{
    qApp->removeEventFilter(this);
    if (m_overlay) {
        // Keys go back where they went before the panel took them: a menu's choice leaves the
        // focus in the editor it acted on, not with whatever widget follows the hidden panel.
        QWidget *focus = QApplication::focusWidget();
        const bool hadFocus = focus && (focus == m_overlay || m_overlay->isAncestorOf(focus));
        const QPointer<QWidget> previous = m_previousFocus;
        if (m_content) {
            // The content stays with the panel for the next opening.
            m_overlay->scroll->takeWidget();
            m_content->hide();
            m_content->setParent(nullptr);
        }
        // A dialog grown for the panel takes its own size again.
        if (m_overlay->grown && m_window) {
            const DropdownOverlay::Grown &g = *m_overlay->grown;
            m_window->setMinimumSize(g.minimum);
            m_window->setMaximumSize(g.maximum);
            m_window->resize(g.size);
            if (g.constraint && m_window->layout())
                m_window->layout()->setSizeConstraint(*g.constraint);
        }
        // The overlay may be the receiver of the event being dispatched.
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
        if (hadFocus && previous && previous->isVisible())
            previous->setFocus(Qt::PopupFocusReason);
    }
    m_window = nullptr;
}

bool DropdownPanel::cycleFocus(QWidget *from, const QKeyEvent *key)
{
    // Tab walks the panel's own controls and comes round again, as in a dialog: the window's
    // controls behind an open panel are out of reach until it closes.
    if (!m_content || !m_content->isAncestorOf(from) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QList<QWidget *> stops;
    // The window's chain once round: a control made after the content opened sits further on in it.
    for (QWidget *w = m_content->nextInFocusChain(); w && w != m_content; w = w->nextInFocusChain()) {
        if (m_content->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            !w->focusProxy())
            stops.append(w);
    }
    if (stops.isEmpty())
        return false;
    const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    const qsizetype at = stops.indexOf(from);
    const qsizetype n = stops.size();
    const qsizetype next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
    stops.at(next)->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

bool DropdownPanel::insideChain(QWidget *w) const
{
    for (; w; w = w->parentWidget()) {
        if (w == m_overlay)
            return true;
        // A dropdown opened from inside this one counts as inside.
        if (auto *o = dynamic_cast<DropdownOverlay *>(w)) {
            DropdownPanel *nested = o->panel();
            return nested && nested != this && nested->m_anchor && insideChain(nested->m_anchor);
        }
    }
    return false;
}

bool DropdownPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::Hide && m_presented) {
        dismiss();
        return false;
    }
    if (!m_presented || !m_overlay)
        return false;

    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The content's layout runs on this same event: measure it once that is done.
        if (watched == m_content)
            QMetaObject::invokeMethod(this, &DropdownPanel::refit, Qt::QueuedConnection);
        return false;
    case QEvent::Resize:
        // The window taking the height this panel gave it is no reason to close.
        if (watched == m_window && m_overlay->grown && m_window->height() == m_overlay->grown->height)
            return false;
        if (watched == m_window)
            dismiss();
        return false;
    case QEvent::Move:
    case QEvent::Close:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == m_window)
            dismiss();
        return false;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            dismiss();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *w = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::KeyPress && w && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab))
            return cycleFocus(w, key);
        if (key->key() != Qt::Key_Escape || !w)
            return false;
        // Escape closes the innermost open thing: this panel (the innermost one's filter runs
        // first), from wherever the focus sits in its window, before any shortcut of the window.
        const bool counts = insideChain(w) || w->window() == m_window;
        if (!counts)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // deliver it as a key press, not to a shortcut
            return true;
        }
        if (!(m_options.onEscape && m_options.onEscape()))
            dismiss();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press that a child ignored comes back here on its way up to the window: judge
        // it by the deepest widget under the pointer, not by the receiver of the moment.
        const QPoint pos = mouse->position().toPoint();
        QWidget *hit = w->childAt(pos);
        if (!hit)
            hit = w;
        const QPoint hitPos = hit->mapFrom(w, pos);
        if (insideChain(hit)) {
            if (m_options.drawsSurfaceShadow && hit == m_overlay.data() && !m_overlay->surface.contains(hitPos))
                dismiss(); // a click in the shadow's gutter
            return false;
        }
        const QPointer<QWidget> anchor = m_anchor;
        dismiss();
        // The click that closed the panel does not reopen it through its own control.
        if (anchor && (hit == anchor || anchor->isAncestorOf(hit))) {
            const QPoint p = hit->mapTo(anchor->window(), hitPos);
            if (QRect(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size()).contains(p))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void DropdownSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDropdownSurface(p, QRectF(rect()), m_bordered);
}

void paintDropdownSurface(QPainter &painter, const QRectF &rect, bool bordered)
{
    const bool dark = Theme::shared().isDark();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, 12, 12);
    painter.fillPath(shape, DS::surface().resolve(dark));
    if (bordered) {
        QPainterPath border;
        border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        painter.strokePath(border, QPen(DS::inputBorder().resolve(dark), 1));
    }
}
