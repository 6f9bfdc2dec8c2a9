/*
 * Computes spring and Bezier easing curves and moves values along them in two ways. The animate
 * functions start a one-shot QVariantAnimation, while MotionTween holds a value that can be
 * retargeted in mid-flight and steps it with a coroutine on the shared clock. Both jump straight
 * to the target under reduced motion. A tween's generation number ties each coroutine to the move
 * that started it, so an older loop ends by itself once a newer move begins.
 */
#include "Motion.h"

#include "Theme.h"
#include "Support/Clock.h"

#include <QCoroTask>
#include <QPointer>

#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

namespace Motion {

namespace {
// ωt at the end of a spring animation: (1 + a)e^(−a) < 0.001.
constexpr qreal kSettle = 3.0 * M_PI;

qreal springProgress(qreal x)
{
    // At x = 1 the raw spring has reached only about 0.9992, so dividing by that end value makes
    // the curve finish at exactly 1.
    const qreal a = kSettle * x;
    const qreal end = 1 - (1 + kSettle) * std::exp(-kSettle);
    return (1 - (1 + a) * std::exp(-a)) / end;
}
} // namespace

qreal spring(qreal response, qreal seconds)
{
    if (response <= 0)
        return 1;
    // This is the closed form of a critically damped spring, which approaches 1 without
    // overshooting. Negative times count as 0.
    const qreal w = 2 * M_PI / response;
    const qreal wt = w * qMax<qreal>(0, seconds);
    return 1 - (1 + wt) * std::exp(-wt);
}

// The duration works out at 1.5 times the response, so 0.4 s gives 600 ms.
int springDurationMs(qreal response)
{
    // ωt = kSettle ⇔ t = kSettle·r / 2π.
    return qMax(1, qRound(kSettle * response / (2 * M_PI) * 1000));
}

QEasingCurve springCurve()
{
    QEasingCurve curve;
    // A custom easing type takes a plain function pointer and cannot carry a response; the
    // response therefore acts through the duration alone.
    curve.setCustomType(&springProgress);
    return curve;
}

qreal dampedSpring(qreal response, qreal damping, qreal seconds)
{
    if (response <= 0)
        return 1;
    // From damping 1 upwards the square root below would be zero or undefined, so the critically
    // damped form takes over.
    if (damping >= 1)
        return spring(response, seconds);
    const qreal w = 2 * M_PI / response;
    const qreal wd = w * std::sqrt(1 - damping * damping);
    const qreal t = qMax<qreal>(0, seconds);
    return 1 - std::exp(-damping * w * t) * (std::cos(wd * t) + damping * w / wd * std::sin(wd * t));
}

int dampedSpringDurationMs(qreal response, qreal damping)
{
    if (damping >= 1)
        return springDurationMs(response);
    // The swing is bounded by e^(−ζωt)/√(1 − ζ²).
    const qreal w = 2 * M_PI / response;
    // Solves for the time at which that bound falls to 1/1000. Response 0.4 and damping 0.8 give
    // ln(1000 / 0.6) / (0.8 * 15.71), about 0.590 s.
    const qreal t = std::log(1000 / std::sqrt(1 - damping * damping)) / (damping * w);
    return qMax(1, qRound(t * 1000));
}

qreal cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal x)
{
    x = qBound<qreal>(0, x, 1);
    const auto bx = [&](qreal t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
    const auto by = [&](qreal t) { return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t; };
    // x(t) is monotonic for control x in [0, 1]: bisection is exact enough and never diverges.
    qreal lo = 0, hi = 1, t = x;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (bx(t) < x)
            lo = t;
        else
            hi = t;
    }
    return by(t);
}

qreal easeInOut(qreal x)
{
    return cubicBezier(0.42, 0, 0.58, 1, x);
}

qreal easeOut(qreal x)
{
    return cubicBezier(0, 0, 0.58, 1, x);
}

// Gives the same curve as cubicBezier(0, 1, 1, 0, x) without the 60 bisection steps. For x = 0.5,
// theta is π/2 and the three candidates are -0.366, 1.366 and 0.5; only the last lies in [0, 1],
// and the result is 0.5.
qreal loadingDotsEase(qreal x)
{
    x = qBound<qreal>(0, x, 1);
    // x(t) = 3t² − 2t³ here, whose inverse has a closed form.
    const qreal theta = std::acos(qBound<qreal>(-1, 2 * x - 1, 1));
    qreal t = x;
    for (int k = 0; k < 3; ++k) {
        const qreal c = (1 - 2 * std::cos(theta / 3 + k * 2 * M_PI / 3)) / 2;
        if (c >= 0 && c <= 1) {
            t = c;
            break;
        }
    }
    // One Newton step removes rounding error left by the trigonometry. The slope d vanishes at t =
    // 0 and t = 1, where the step would divide by zero and is skipped.
    const qreal d = 6 * t - 6 * t * t;
    if (d > 1e-9)
        t = qBound<qreal>(0, t - (3 * t * t - 2 * t * t * t - x) / d, 1);
    return 3 * t * (1 - t) * (1 - t) + t * t * t;
}

namespace {
QVariantAnimation *run(QObject *owner, const QVariant &from, const QVariant &to, int ms, const QEasingCurve &curve,
                       std::function<void(const QVariant &)> apply)
{
    // Applies the end value before returning and creates no animation, so callers must expect a
    // null pointer.
    if (Theme::shared().reduceMotion()) {
        apply(to);
        return nullptr;
    }
    auto *anim = new QVariantAnimation(owner);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->setEasingCurve(curve);
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner, [apply](const QVariant &v) { apply(v); });
    // The animation deletes itself when it stops, so a caller that keeps the returned pointer
    // needs a guarded one.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return anim;
}
} // namespace

QVariantAnimation *animateSpring(QObject *owner, const QVariant &from, const QVariant &to, qreal response,
                                 std::function<void(const QVariant &)> apply)
{
    return run(owner, from, to, springDurationMs(response), springCurve(), std::move(apply));
}

QVariantAnimation *animateLinear(QObject *owner, const QVariant &from, const QVariant &to, int ms,
                                 std::function<void(const QVariant &)> apply)
{
    return run(owner, from, to, ms, QEasingCurve(QEasingCurve::Linear), std::move(apply));
}

} // namespace Motion

// ---- MotionTween ----

MotionTween::MotionTween(QObject *owner, int durationMs, Curve curve, std::function<void(qreal)> apply, qreal value)
    : QObject(owner), m_durationMs(qMax(1, durationMs)), m_curve(std::move(curve)), m_apply(std::move(apply)),
      m_value(value), m_from(value), m_to(value)
{
}

MotionTween *MotionTween::spring(QObject *owner, qreal response, qreal damping, std::function<void(qreal)> apply,
                                 qreal value)
{
    return new MotionTween(
        owner, Motion::dampedSpringDurationMs(response, damping),
        [response, damping](qreal ms) { return Motion::dampedSpring(response, damping, ms / 1000); },
        std::move(apply), value);
}

MotionTween *MotionTween::easeOut(QObject *owner, int durationMs, std::function<void(qreal)> apply, qreal value)
{
    return new MotionTween(
        owner, durationMs, [durationMs](qreal ms) { return Motion::easeOut(ms / qMax(1, durationMs)); },
        std::move(apply), value);
}

qreal MotionTween::valueAt(qint64 nowMs) const
{
    const qint64 elapsed = nowMs - m_startMs;
    // Returning the target itself at the end removes the small remainder a spring curve still has
    // at its cut-off time.
    if (!m_running || elapsed >= m_durationMs)
        return m_to;
    return m_from + (m_to - m_from) * m_curve(qreal(qMax<qint64>(0, elapsed)));
}

void MotionTween::moveTo(qreal target, bool animated)
{
    const qint64 now = Clock::shared().monotonicMs();
    // Samples the running move first, so a new target starts from the value at this moment: a move
    // from 0 to 100 that is sent back at 40 begins at 40. The curve starts afresh, so speed is not
    // carried over.
    if (m_running)
        m_value = valueAt(now);
    // The 1 is added because qFuzzyCompare does not work when one of the values is 0.
    if (!animated || Theme::shared().reduceMotion() || qFuzzyCompare(1 + m_value, 1 + target)) {
        m_running = false;
        ++m_generation; // a frame already asked for finds a newer generation and does nothing
        m_from = m_to = m_value = target;
        m_apply(target);
        return;
    }
    // A repeated request for the current target leaves the move alone; restarting its clock each
    // time would keep delaying the end.
    if (m_running && qFuzzyCompare(1 + m_to, 1 + target))
        return;
    m_from = m_value;
    m_to = target;
    m_startMs = now;
    m_running = true;
    m_apply(m_value);
    tick();
}

void MotionTween::tick()
{
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame; captures would die with the temporary lambda at the first suspension.
    // Raising the generation in the call retires any loop still sleeping.
    [](QPointer<MotionTween> self, quint64 generation) -> QCoro::Task<void> {
        for (;;) {
            co_await Clock::shared().sleep(std::chrono::milliseconds(frameMs));
            // The owner went away, or a newer move took over.
            if (!self || self->m_generation != generation || !self->m_running)
                co_return;
            const qint64 now = Clock::shared().monotonicMs();
            self->m_value = self->valueAt(now);
            if (now - self->m_startMs >= self->m_durationMs)
                self->m_running = false;
            // Read before the callback runs, since afterwards self may be null or already on a
            // newer move.
            const bool running = self->m_running;
            self->m_apply(self->m_value);
            if (!running)
                co_return;
        }
    }(QPointer<MotionTween>(this), ++m_generation);
}
