/*
 * Draws a window's own close, minimize and maximize buttons, one group for each side, and runs
 * their actions. The constructor makes a hidden button for each of the three actions, and
 * applyButtonLayout then shows, orders and places those that the layout puts on its side. A click
 * leaves the group as triggered with its action, which performWindowAction can carry out on a
 * window. The group also filters its window's events, so that the maximize button follows the
 * window's state.
 */
#include "WindowButtons.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace {

WindowButtons::Action actionOf(WindowButtonLayout::Button button)
{
    switch (button) {
    case WindowButtonLayout::Button::close:
        return WindowButtons::Action::close;
    case WindowButtonLayout::Button::minimize:
        return WindowButtons::Action::minimize;
    case WindowButtonLayout::Button::maximize:
        break;
    }
    return WindowButtons::Action::maximize;
}

bool windowMaximized(const QWidget *w)
{
    const QWidget *top = w ? w->window() : nullptr;
    return top && top->isMaximized();
}

class WindowButton : public KitButton {
public:
    WindowButton(WindowButtons::Action action, QWidget *group) : KitButton(group), m_action(action)
    {
        setFocusPolicy(Qt::NoFocus);
        setPointingHand(false);
        setFixedSize(WindowButtons::size, WindowButtons::size);
        // Named in the interface language, anew at every change of it and of the window's state.
        Kit::followLanguage(this, [this] { rename(); });
    }

    // A text without a translation falls back to its English wording. The closing update() is
    // there because the maximize glyph depends on the window's state too, and a new name alone
    // does not repaint it.
    void rename()
    {
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        QString name;
        switch (m_action) {
        case WindowButtons::Action::close:
            name = WorkspaceCopy::t(L::close, language);
            break;
        case WindowButtons::Action::minimize:
            name = NativeLocalization::translation(QStringLiteral("Minimize"), language).value_or(QStringLiteral("Minimize"));
            break;
        case WindowButtons::Action::maximize: {
            const QString english = windowMaximized(this) ? QStringLiteral("Restore") : QStringLiteral("Maximize");
            name = NativeLocalization::translation(english, language).value_or(english);
            break;
        }
        }
        setAccessibleName(name);
        setToolTip(name);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side keeps the circle's smoothed edge inside the widget: 24 by
        // 24 becomes 0.5 to 23.5, with the centre at 12, 12.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The circle behind the glyph shows where the pointer is; the glyph is always there.
        if (isHovering() || isDown()) {
            QColor fill = DS::lineStrong().current();
            if (isDown())
                fill = fill.darker(115);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(r);
        }
        QPen pen(DS::ink().current(), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF c = r.center();
        const qreal k = 4;
        switch (m_action) {
        case WindowButtons::Action::close:
            p.drawLine(c + QPointF(-k, -k), c + QPointF(k, k));
            p.drawLine(c + QPointF(-k, k), c + QPointF(k, -k));
            break;
        case WindowButtons::Action::minimize:
            p.drawLine(c + QPointF(-k, k - 1), c + QPointF(k, k - 1));
            break;
        case WindowButtons::Action::maximize:
            if (windowMaximized(this)) {
                // Restore: two stacked squares.
                p.drawRect(QRectF(c.x() - k, c.y() - k + 2.5, 2 * k - 2.5, 2 * k - 2.5));
                // Only the part of the back square that the front one leaves free. With the centre
                // at 12, 12 the front spans 8 to 13.5 across and 10.5 to 16 down; this line starts
                // at 10.5, 10.5 and runs through 10.5, 8, then 16, 8 and 16, 13.5 to 13.5, 13.5.
                p.drawPolyline(QPolygonF({c + QPointF(-k + 2.5, -k + 2.5), c + QPointF(-k + 2.5, -k), c + QPointF(k, -k),
                                          c + QPointF(k, k - 2.5), c + QPointF(k - 2.5, k - 2.5)}));
            } else {
                p.drawRect(QRectF(c.x() - k, c.y() - k, 2 * k, 2 * k));
            }
            break;
        }
    }

private:
    WindowButtons::Action m_action;
};

} // namespace

WindowButtons::WindowButtons(Side side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setObjectName(side == Side::left ? QStringLiteral("windowButtonsLeft") : QStringLiteral("windowButtonsRight"));
    // This order fixes the indexes that button() looks up: close 0, minimize 1, maximize 2.
    const Action actions[] = {Action::close, Action::minimize, Action::maximize};
    for (int i = 0; i < 3; ++i) {
        auto *b = new WindowButton(actions[i], this);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, action = actions[i]] { emit triggered(action); });
        m_buttons[i] = b;
    }
    applyButtonLayout(WindowButtonLayout::fallback());
}

void WindowButtons::applyButtonLayout(const WindowButtonLayout &layout)
{
    QList<Action> order;
    for (WindowButtonLayout::Button b : m_side == Side::left ? layout.left : layout.right)
        order.append(actionOf(b));
    // An empty order goes on even when unchanged: m_order starts empty, so a side without buttons
    // would otherwise not get its fixed size of 0 by 36.
    if (order == m_order && !m_order.isEmpty())
        return;
    m_order = order;
    for (KitButton *b : m_buttons)
        b->hide();
    place();
    for (Action action : std::as_const(m_order))
        button(action)->show();
    setFixedSize(sizeHint());
    updateGeometry();
}

// An action that is not on this side still gives its button, which is then hidden.
KitButton *WindowButtons::button(Action action) const
{
    return m_buttons[action == Action::close ? 0 : action == Action::minimize ? 1 : 2];
}

// The edge counts once, on the outer side: three buttons take 10 + 3 * 24 + 2 * 6 = 94.
QSize WindowButtons::sizeHint() const
{
    if (m_order.isEmpty())
        return {0, 36};
    const int n = int(m_order.size());
    return {edge + n * size + (n - 1) * spacing, 36};
}

// On the left the buttons start at x 10, 40 and 70. On the right they start at 0, 30 and 60, so
// the last ends at 84 and the width of 94 leaves the edge free.
void WindowButtons::place()
{
    // The outermost button keeps `edge` from the window's edge on either side.
    int x = m_side == Side::left ? edge : 0;
    for (Action action : std::as_const(m_order)) {
        button(action)->move(x, (36 - size) / 2);
        x += size + spacing;
    }
}

// The window is looked up at each show, since the group may have moved to another one; Qt keeps a
// repeated filter only once.
void WindowButtons::showEvent(QShowEvent *event)
{
    // The maximize button shows restore while the window is maximized.
    window()->installEventFilter(this);
    QWidget::showEvent(event);
}

bool WindowButtons::eventFilter(QObject *watched, QEvent *event)
{
    // The cast holds because the constructor fills m_buttons with WindowButton objects alone.
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        static_cast<WindowButton *>(button(Action::maximize))->rename();
    return QWidget::eventFilter(watched, event);
}

void performWindowAction(QWidget *window, WindowButtons::Action action)
{
    if (!window)
        return;
    switch (action) {
    case WindowButtons::Action::close:
        // The window's closeEvent may refuse this, and the window then stays open.
        window->close();
        break;
    case WindowButtons::Action::minimize:
        window->showMinimized();
        break;
    case WindowButtons::Action::maximize:
        window->isMaximized() ? window->showNormal() : window->showMaximized();
        break;
    }
}
