/*
 * Gives buttons hover tracking, a cursor that follows the enabled state, and a focus ring that
 * depends on the last kind of input. Enter and leave events feed setHovering(), which repaints and
 * signals. Ring drawing passes through focusRingsShown(), which reads one mode shared by the whole
 * application. That mode changes only after followInputForFocusRings() has installed an event
 * filter on the application object; until then rings are shown.
 */
#include "KitButton.h"

#include "ButtonLabel.h"

#include "DS.h"
#include "FocusRings.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

KitButton::KitButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, but a click leaves the focus where it was, for example in a text
    // field.
    setFocusPolicy(Qt::TabFocus);
    updateCursor();
}

void KitButton::setPointingHand(bool on)
{
    m_pointingHand = on;
    updateCursor();
}

void KitButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void KitButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        updateCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

// The early return keeps repaints and signals to real changes. The new value is stored before the
// signal, so slots that call isHovering() read the current state.
void KitButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
    emit hoveringChanged(hovering);
}

void KitButton::updateCursor()
{
    if (m_pointingHand && isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// Only focus is checked here; whether the last input calls for a ring is decided in
// paintKitFocusRing().
void KitButton::paintFocusRing(QPainter &painter, const QPainterPath &shape) const
{
    if (!hasFocus() || focusPolicy() == Qt::NoFocus)
        return;
    paintKitFocusRing(painter, shape);
}

namespace {

enum class RingMode { always, keyboard, pointer };
RingMode ringMode = RingMode::always;

// Watches every input event of the application for the last kind of input used.
class FocusRingInput : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false in every case: the filter only observes, and events go on to their receivers.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // A modifier alone is not yet a use of the keyboard (Ctrl held for a Ctrl+click).
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
                use(RingMode::keyboard);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            use(RingMode::pointer);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void use(RingMode mode)
    {
        // Typing on in the same mode costs no repaints.
        if (ringMode == mode)
            return;
        ringMode = mode;
        // The focused control (and what paints over it) shows or hides its ring now.
        if (QWidget *focus = QApplication::focusWidget()) {
            focus->update();
            for (QWidget *child : focus->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                child->update();
            if (auto *view = qobject_cast<QWidget *>(focus->parent()))
                view->update();
        }
    }
};

} // namespace

bool focusRingsShown()
{
    return ringMode != RingMode::pointer;
}

// Needs the application object: called before it exists, this does nothing and can be called again
// later. Further calls after success have no effect. The mode starts as pointer, so no ring shows
// until a key other than a bare modifier is pressed.
void followInputForFocusRings()
{
    static FocusRingInput *input = nullptr;
    if (input || !qApp)
        return;
    input = new FocusRingInput(qApp);
    qApp->installEventFilter(input);
    ringMode = RingMode::pointer;
}

bool pressesLikeAClick(const QKeyEvent *event)
{
    const int k = event->key();
    // The keypad flag is masked out because the keypad's Enter carries it; any other modifier
    // makes the result false.
    return (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && !(event->modifiers() & ~Qt::KeypadModifier);
}

void paintKitFocusRing(QPainter &painter, const QPainterPath &shape)
{
    paintKitFocusRing(painter, shape, DS::action().current());
}

void paintKitFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &color)
{
    if (!focusRingsShown())
        return;
    // Saving and restoring keeps the clip and render hint from affecting what the caller paints
    // next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape);
    painter.strokePath(shape, QPen(color, 4)); // half of it lies outside and is clipped
    painter.restore();
}

QString KitButton::shownText() const
{
    return shownButtonText(text());
}
