#pragma once

#include "GeneratedColors.h"

#include <QBasicTimer>
#include <QRectF>
#include <QWidget>
#include <array>

// Three dots cycling every 0.6 s: the first grows in, the middle one travels
// from the left end to the right, the last shrinks away. The picture is a pure
// function of the clock, so indicators on screen move in step.
class LoadingDots : public QWidget {
    Q_OBJECT
public:
    explicit LoadingDots(qreal size = 18, const ThemedColor &color = {}, QWidget *parent = nullptr);

    void setColor(const ThemedColor &color);

    struct Dot {
        QRectF rect; // the dot's circle before scaling
        qreal scale = 1;
    };
    // The three dots of an indicator `size` wide at `seconds` on the clock.
    static std::array<Dot, 3> frame(qreal size, qreal seconds);
    static qreal dotDiameter(qreal size) { return qMax<qreal>(size / 3, 3); }
    static QSizeF boxSize(qreal size) { return {size, size * 14 / 15}; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_size;
    ThemedColor m_color;
    QBasicTimer m_timer;
};
