#pragma once

#include <QObject>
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

namespace Kit {

// The pointing hand over `widget`.
void setPointingHandCursor(QWidget *widget);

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
