/*
 * Adds behaviour to ordinary widgets by listening to their events. The drag strip passes its mouse
 * events to a gesture that remembers a left press, turns enough movement into a system move and
 * forgets the press on release. Most other helpers hang an event filter or a theme connection on
 * the widget they serve, and these end with that widget. NoticeClearance instead is one shared
 * object that watches many bars and reports through a signal.
 */
#include "ViewUtilities.h"
#include "GeneratedColors.h"
#include "Theme.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

WindowDragController::WindowDragController(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool WindowDragGesture::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_pressAt = event->globalPosition();
    event->accept();
    return true;
}

bool WindowDragGesture::move(QWidget *widget, QMouseEvent *event)
{
    // The distance is horizontal plus vertical travel since the press. With a drag distance of 10,
    // 4 px across and 5 px down (9) is still a click, while 6 and 5 (11) starts the move.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)
        || (event->globalPosition() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return false;
    // Forgotten before the system move starts, since the desktop may then keep the release to
    // itself; a leftover press would start another move on the next motion.
    m_pressAt.reset();
    // The desktop's own window move, so the window follows the pointer until release.
    if (QWindow *handle = widget->window()->windowHandle())
        handle->startSystemMove();
    event->accept();
    return true;
}

bool WindowDragGesture::doubleClick(QWidget *widget, QMouseEvent *event)
{
    QWidget *w = widget->window();
    if (event->button() != Qt::LeftButton || !w)
        return false;
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
    event->accept();
    return true;
}

void WindowDragController::mousePressEvent(QMouseEvent *event)
{
    if (!m_gesture.press(event))
        QWidget::mousePressEvent(event);
}

void WindowDragController::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_gesture.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void WindowDragController::mouseReleaseEvent(QMouseEvent *event)
{
    m_gesture.release();
    QWidget::mouseReleaseEvent(event);
}

void WindowDragController::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a double click here instead of to mousePressEvent, so a left
    // double click leaves no press behind that could start a drag.
    if (!WindowDragGesture::doubleClick(this, event))
        QWidget::mouseDoubleClickEvent(event);
}

namespace Kit {

void setPointingHandCursor(QWidget *widget)
{
    if (widget)
        widget->setCursor(Qt::PointingHandCursor);
}

void keepClearOfNotices(QWidget *bar)
{
    NoticeClearance::shared().add(bar);
}

} // namespace Kit

HeightReporter::HeightReporter(QWidget *watched, std::function<void(int)> onHeight)
    : QObject(watched), m_watched(watched), m_onHeight(std::move(onHeight))
{
    if (watched) {
        watched->installEventFilter(this);
        m_last = watched->height();
        if (m_onHeight)
            m_onHeight(m_last);
    }
}

bool HeightReporter::eventFilter(QObject *watched, QEvent *event)
{
    // A resize that changes only the width is not reported: m_last holds the height last told.
    if (watched == m_watched && event->type() == QEvent::Resize && m_watched->height() != m_last) {
        m_last = m_watched->height();
        if (m_onHeight)
            m_onHeight(m_last);
    }
    return false;
}

namespace {

class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void Kit::followLanguage(QWidget *widget, std::function<void()> apply)
{
    // Called before the move below, which leaves `apply` empty. The follower is the widget's
    // child, so `widget` must not be null.
    apply();
    new LanguageFollower(widget, std::move(apply));
}

bool Kit::holdsKeyboard(const QWidget *widget)
{
    const QWidget *keyboard = widget ? widget->window()->focusWidget() : nullptr;
    // isAncestorOf() is false for the widget itself, hence the separate comparison.
    return keyboard && (keyboard == widget || widget->isAncestorOf(keyboard));
}

void Kit::passKeyboardBefore(QWidget *leaving, QWidget *to)
{
    if (to && holdsKeyboard(leaving))
        to->setFocus(Qt::OtherFocusReason);
}

void Kit::followThemeColor(QWidget *widget, QPalette::ColorRole role, const ThemedColor &color)
{
    // The colour is captured by value, as the caller's reference may be gone by the next theme
    // change. The palette is read afresh each time so that its other roles keep what they have
    // since been given.
    auto apply = [widget, role, color] {
        QPalette p = widget->palette();
        p.setColor(role, color.current());
        widget->setPalette(p);
    };
    apply();
    QObject::connect(&Theme::shared(), &Theme::changed, widget, apply);
}

NoticeClearance &NoticeClearance::shared()
{
    static NoticeClearance clearance;
    return clearance;
}

void NoticeClearance::add(QWidget *bar)
{
    if (!bar || m_bars.contains(bar))
        return;
    // Destroyed bars leave null entries behind; they are dropped here so that the list does not
    // grow as screens come and go.
    m_bars.removeAll(nullptr);
    m_bars.append(bar);
    bar->installEventFilter(this);
}

QList<QWidget *> NoticeClearance::bars() const
{
    QList<QWidget *> alive;
    for (const QPointer<QWidget> &bar : m_bars)
        if (bar)
            alive.append(bar);
    return alive;
}

bool NoticeClearance::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        emit barsChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
