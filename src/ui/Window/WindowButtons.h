#pragma once

#include "Platform/WindowButtonLayout.h"

#include <QList>
#include <QWidget>

class KitButton;

// Close, minimize and maximize for a window without a title bar: the buttons the desktop's
// layout puts on one side of the window, in its order, as symbolic icons that show without
// hovering. The shell keeps one group for each side.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    enum class Action { close, minimize, maximize };
    enum class Side { left, right };

    explicit WindowButtons(Side side, QWidget *parent = nullptr);

    // Takes the buttons `layout` puts on this group's side; a side without buttons is empty.
    void applyButtonLayout(const WindowButtonLayout &layout);
    // The buttons shown, in order from the window's left edge.
    QList<Action> order() const { return m_order; }
    // The button of `action`, when it stands on this side.
    KitButton *button(Action action) const;
    bool isEmpty() const { return m_order.isEmpty(); }

    QSize sizeHint() const override;

    static constexpr int size = 24;
    static constexpr int spacing = 6;
    static constexpr int edge = 10; // between the window's edge and the outermost button

signals:
    void triggered(WindowButtons::Action action);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Side m_side;
    QList<Action> m_order;
    KitButton *m_buttons[3];
};

// Runs a window button's action on `window`.
void performWindowAction(QWidget *window, WindowButtons::Action action);
