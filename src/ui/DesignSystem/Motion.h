#pragma once

#include <QEasingCurve>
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

// y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2), at x.
qreal cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal x);
// The common ease-in-out, (0.42, 0, 0.58, 1).
qreal easeInOut(qreal x);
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
