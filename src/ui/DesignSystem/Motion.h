#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <functional>

class QObject;
class QVariantAnimation;

// The interface's motion curves and one way to run them.
namespace Motion {

// Critically damped spring (damping 1) with response r seconds, at t seconds:
// 1 − (1 + ωt)·e^(−ωt), ω = 2π / r.
qreal spring(qreal response, qreal seconds);
// How long a spring animation runs: long enough to be within 0.1 % of its end.
int springDurationMs(qreal response);
// The spring as an easing curve over springDurationMs(response); ends exactly at 1.
QEasingCurve springCurve();

// A spring with response r seconds and damping fraction ζ (under 1: it passes its end a little
// and comes back), at t seconds: 1 − e^(−ζωt)·(cos ω′t + ζω/ω′ · sin ω′t), ω = 2π / r, ω′ = ω·√(1 − ζ²).
qreal dampedSpring(qreal response, qreal damping, qreal seconds);
// How long it runs: until its swing stays within 0.1 % of the end.
int dampedSpringDurationMs(qreal response, qreal damping);

// y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2), at x.
qreal cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal x);
// The common ease-in-out, (0.42, 0, 0.58, 1).
qreal easeInOut(qreal x);
// The common ease-out, (0, 0, 0.58, 1).
qreal easeOut(qreal x);
// Control points (0, 1) and (1, 0): fast at both ends, slow in the middle.
qreal loadingDotsEase(qreal x);

// Runs `apply` from `from` to `to` over the spring, or once with `to` when
// reduce motion is on. The animation belongs to `owner` and ends with it.
QVariantAnimation *animateSpring(QObject *owner, const QVariant &from, const QVariant &to, qreal response,
                                 std::function<void(const QVariant &)> apply);
// The same with a linear curve over `ms`.
QVariantAnimation *animateLinear(QObject *owner, const QVariant &from, const QVariant &to, int ms,
                                 std::function<void(const QVariant &)> apply);

} // namespace Motion

// One number on its way to a target, read off Clock::shared() frame by frame, so that tests move
// time by hand. `apply` hears every value shown. A new target turns the motion round from where
// the value stands; with reduce motion on, or unanimated, the value goes there at once. The tween
// is a child of its owner and stops with it: no frame runs once the owner is gone.
class MotionTween : public QObject {
    Q_OBJECT
public:
    // The curve's progress after `ms` of `durationMs`, 0 at the start and 1 at the end (a spring
    // may pass 1 on its way).
    using Curve = std::function<qreal(qreal ms)>;

    MotionTween(QObject *owner, int durationMs, Curve curve, std::function<void(qreal)> apply, qreal value = 0);
    static MotionTween *spring(QObject *owner, qreal response, qreal damping, std::function<void(qreal)> apply,
                               qreal value = 0);
    static MotionTween *easeOut(QObject *owner, int durationMs, std::function<void(qreal)> apply, qreal value = 0);

    void moveTo(qreal target, bool animated = true);
    qreal value() const { return m_value; }
    qreal target() const { return m_to; }
    bool isRunning() const { return m_running; }

    static constexpr int frameMs = 16;

private:
    qreal valueAt(qint64 nowMs) const;
    void tick();

    int m_durationMs;
    Curve m_curve;
    std::function<void(qreal)> m_apply;
    qreal m_value;
    qreal m_from;
    qreal m_to;
    qint64 m_startMs = 0;
    bool m_running = false;
    quint64 m_generation = 0;
};
