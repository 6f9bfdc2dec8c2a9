/*
 * Draws a looping three-dot indicator from the wall clock: a timer merely requests repaints, and
 * each paint computes the frame afresh, so no animation state is kept. The timer runs between show
 * and hide, and with reduced motion it is not started and a fixed frame is drawn.
 */
#include "LoadingDots.h"

#include "DS.h"
#include "Motion.h"
#include "Theme.h"

#include <QDateTime>
#include <QPainter>
#include <QTimerEvent>
#include <QtMath>
#include <cmath>

LoadingDots::LoadingDots(qreal size, const ThemedColor &color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color.light.isValid() ? color : DS::tertiary())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void LoadingDots::setColor(const ThemedColor &color)
{
    m_color = color;
    update();
}

std::array<LoadingDots::Dot, 3> LoadingDots::frame(qreal size, qreal seconds)
{
    // The second fmod brings negative times into range as well: 1.5 s gives 0.5, and -0.1 s gives
    // 0.5 / 0.6, about 0.83.
    const qreal x = std::fmod(std::fmod(seconds, 0.6) + 0.6, 0.6) / 0.6;
    const qreal p = Motion::loadingDotsEase(x);
    const qreal d = dotDiameter(size);
    const qreal top = (boxSize(size).height() - d) / 2;
    return {Dot{QRectF(0, top, d, d), p}, Dot{QRectF(p * (size - d), top, d, d), 1},
            Dot{QRectF(size - d, top, d, d), 1 - p}};
}

QSize LoadingDots::sizeHint() const
{
    const QSizeF s = boxSize(m_size);
    return {qCeil(s.width()), qCeil(s.height())};
}

void LoadingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color.current());
    const QSizeF box = boxSize(m_size);
    p.translate((width() - box.width()) / 2, (height() - box.height()) / 2);
    // 600000 ms is exactly 1000 cycles of 0.6 s, so the wrap causes no jump.
    const qreal seconds = double(QDateTime::currentMSecsSinceEpoch() % 600000) / 1000.0;
    // 0.3 s is mid-cycle, where the middle dot is centred and the outer two are at half scale, so
    // all three stay visible.
    for (const Dot &dot : frame(m_size, Theme::shared().reduceMotion() ? 0.3 : seconds)) {
        const QPointF c = dot.rect.center();
        const qreal r = dot.rect.width() / 2 * dot.scale;
        if (r > 0)
            p.drawEllipse(c, r, r);
    }
}

void LoadingDots::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId())
        update();
}

void LoadingDots::showEvent(QShowEvent *)
{
    if (!Theme::shared().reduceMotion())
        m_timer.start(16, Qt::PreciseTimer, this);
}

void LoadingDots::hideEvent(QHideEvent *)
{
    m_timer.stop();
}
