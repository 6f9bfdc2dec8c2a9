/*
 * Tracks how far each hovered item has lifted and eases it between 0 and 1. setHovered sends the
 * old id towards 0 and the new one towards 1, each with its own animation, and every step is
 * stored and announced through changed.
 */
#include "Library/LibraryHover.h"

#include "DesignSystem/Theme.h"

#include <QEasingCurve>
#include <QPointF>
#include <QVariantAnimation>

namespace {

// Rises steeply, then settles slowly into its end value.
QEasingCurve hoverCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1, 1));
    return curve;
}

} // namespace

LibraryHoverAnimator::LibraryHoverAnimator(QObject *parent) : QObject(parent) {}

void LibraryHoverAnimator::setHovered(const std::optional<QUuid> &id)
{
    if (id == m_hovered)
        return;
    const std::optional<QUuid> previous = m_hovered;
    // Updated before animating, since changed can fire during the calls below and its receivers
    // may read hovered().
    m_hovered = id;
    if (previous)
        animate(*previous, 0);
    if (id)
        animate(*id, 1);
}

void LibraryHoverAnimator::animate(const QUuid &id, qreal to)
{
    if (QVariantAnimation *running = m_running.take(id))
        running->deleteLater();
    // Starting from the current progress avoids a jump: an item re-entered at 0.4 runs from 0.4 to
    // 1.
    const qreal from = progress(id);
    const auto apply = [this, id](qreal value) {
        // Resting items are removed, which keeps raised() to those above 0.
        if (value <= 0)
            m_progress.remove(id);
        else
            m_progress.insert(id, value);
        emit changed(id);
    };
    if (Theme::shared().reduceMotion() || from == to) {
        apply(to);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(hoverCurve());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [apply](const QVariant &value) { apply(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, id, animation, apply, to] {
        apply(to);
        // A newer animation may hold this id by now; its entry must stay.
        if (m_running.value(id) == animation)
            m_running.remove(id);
        animation->deleteLater();
    });
    m_running.insert(id, animation);
    animation->start();
}
