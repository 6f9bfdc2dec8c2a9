#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

// What the empty header areas of a window without a title bar do with the pointer, as a title bar
// would: a drag moves the window, a double click maximizes or restores it. The move starts with the
// drag rather than the press, so that a double click still reaches the widget.
class WindowDragGesture {
public:
    // Each returns true when it took the event.
    bool press(QMouseEvent *event);
    bool move(QWidget *widget, QMouseEvent *event);
    void release() { m_pressAt.reset(); }
    static bool doubleClick(QWidget *widget, QMouseEvent *event);

private:
    std::optional<QPointF> m_pressAt;
};

// A strip that moves its window when dragged and maximizes it on a double click; the root screens
// lay it, 44 px high, along the top of a window without a title bar.
class WindowDragController : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragController(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    WindowDragGesture m_gesture;
};

struct ThemedColor;

namespace Kit {

// The pointing hand over `widget`.
void setPointingHandCursor(QWidget *widget);

// Marks a bar of buttons floating over a screen's lower edge: the workspace's notices stand
// above such a bar, never over its buttons.
void keepClearOfNotices(QWidget *bar);

// Gives `widget`'s palette `role` the token's colour now and after every theme change.
void followThemeColor(QWidget *widget, QPalette::ColorRole role, const ThemedColor &color);

// Runs `apply` (which sets the widget's texts from the caller's table) now and
// again whenever the widget hears QEvent::LanguageChange.
void followLanguage(QWidget *widget, std::function<void()> apply);

// Whether the keyboard of `widget`'s window is on `widget` or inside it (also while a sheet
// over that window has the application's focus).
bool holdsKeyboard(const QWidget *widget);

// Before `leaving` is hidden or disabled: a widget going away with the keyboard on it (or inside
// it) would pass the keyboard down the window's tab chain, to whatever comes next (usually the
// sidebar); `to` takes it first.
void passKeyboardBefore(QWidget *leaving, QWidget *to);

} // namespace Kit

// Tells `onHeight` the watched widget's height each time it changes (once at
// once). Lives as long as the widget.
class HeightReporter : public QObject {
    Q_OBJECT
public:
    HeightReporter(QWidget *watched, std::function<void(int)> onHeight);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_watched;
    std::function<void(int)> m_onHeight;
    int m_last = -1;
};

// Says when a bar marked with Kit::keepClearOfNotices shows, hides, moves or changes size, so a
// notice already showing can stand clear of it.
class NoticeClearance : public QObject {
    Q_OBJECT
public:
    static NoticeClearance &shared();

    void add(QWidget *bar);
    // The marked bars that still exist, in the order they were marked.
    QList<QWidget *> bars() const;

signals:
    void barsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> m_bars;
};
