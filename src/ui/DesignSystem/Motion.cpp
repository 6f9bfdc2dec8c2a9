#include "Motion.h"

#include "Theme.h"

#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

namespace Motion {

namespace {
// ωt at the end of a spring animation: (1 + a)e^(−a) < 0.001.
constexpr qreal kSettle = 3.0 * M_PI;

qreal springProgress(qreal x)
{
    const qreal a = kSettle * x;
    const qreal end = 1 - (1 + kSettle) * std::exp(-kSettle);
    return (1 - (1 + a) * std::exp(-a)) / end;
}
} // namespace

qreal spring(qreal response, qreal seconds)
{
    if (response <= 0)
        return 1;
    const qreal w = 2 * M_PI / response;
    const qreal wt = w * qMax<qreal>(0, seconds);
    return 1 - (1 + wt) * std::exp(-wt);
}

int springDurationMs(qreal response)
{
    // ωt = kSettle ⇔ t = kSettle·r / 2π.
    return qMax(1, qRound(kSettle * response / (2 * M_PI) * 1000));
}

QEasingCurve springCurve()
{
    QEasingCurve curve;
    curve.setCustomType(&springProgress);
    return curve;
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
    const qreal d = 6 * t - 6 * t * t;
    if (d > 1e-9)
        t = qBound<qreal>(0, t - (3 * t * t - 2 * t * t * t - x) / d, 1);
    return 3 * t * (1 - t) * (1 - t) + t * t * t;
}

namespace {
QVariantAnimation *run(QObject *owner, const QVariant &from, const QVariant &to, int ms, const QEasingCurve &curve,
                       std::function<void(const QVariant &)> apply)
{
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
