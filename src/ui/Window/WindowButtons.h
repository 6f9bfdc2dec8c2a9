#pragma once

#include <QWidget>
#include <optional>

class KitButton;

// Close, minimize and maximize for a window without a title bar, drawn in the top
// leading corner the layout keeps free: 14 px round buttons whose glyphs show
// while the pointer is over the group.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    enum class Action { close, minimize, maximize };

    explicit WindowButtons(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    KitButton *button(Action action) const;
    bool groupHovered() const { return m_hovering; }

    static constexpr int diameter = 14;
    static constexpr int spacing = 8;
    static constexpr int leading = 14;

signals:
    void triggered(WindowButtons::Action action);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovering = false;
    KitButton *m_buttons[3];
};

// Runs a window button's action on `window`.
void performWindowAction(QWidget *window, WindowButtons::Action action);
