#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <functional>

// A strip that moves its window when pressed; the root screens lay it, 44 px
// high, along the top of a window without a title bar.
class WindowDragController : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragController(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

struct ThemedColor;

namespace Kit {

// The pointing hand over `widget`.
void setPointingHandCursor(QWidget *widget);

// Gives `widget`'s palette `role` the token's colour now and after every theme change.
void followThemeColor(QWidget *widget, QPalette::ColorRole role, const ThemedColor &color);

// Runs `apply` (which sets the widget's texts from the caller's table) now and
// again whenever the widget hears QEvent::LanguageChange.
void followLanguage(QWidget *widget, std::function<void()> apply);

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
