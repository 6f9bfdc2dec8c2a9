/*
 * Converts between world and view and keeps both in step while zooming. The mapping divides by
 * zoom, so setZoom() and fitBounds() pass new values through clampZoom(), which keeps them above
 * 0.
 */
#include "CanvasViewport.h"

#include <algorithm>
#include <cmath>

double CanvasViewport::clampZoom(double zoom)
{
    // std::clamp would let a NaN through.
    if (!std::isfinite(zoom))
        return 1;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

QRectF CanvasViewport::screenRect(const QRectF &world) const
{
    const QPointF a = toView(world.topLeft());
    const QPointF b = toView(world.bottomRight());
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRectF CanvasViewport::visibleWorld() const
{
    const QPointF a = toWorld({0, 0});
    const QPointF b = toWorld({size.width(), size.height()});
    return QRectF(a, b).normalized();
}

void CanvasViewport::setZoom(double requested, QPointF anchorView)
{
    const double next = clampZoom(requested);
    // Needs the old zoom, so it is read before the assignment. From centre 0 and zoom 1, doubling
    // at 100 right of the middle gives world 100 and centre 50.
    const QPointF world = center + (anchorView - mid()) / zoom;
    zoom = next;
    center = world - (anchorView - mid()) / next;
}

void CanvasViewport::fitBounds(const QRectF &world)
{
    // A view under 160 wide makes this negative; clampZoom() then yields kMinZoom.
    const double sx = (size.width() - 2 * kFitMargin) / std::max(1.0, world.width());
    const double sy = (size.height() - 2 * kFitMargin) / std::max(1.0, world.height());
    zoom = clampZoom(std::min(sx, sy));
    center = world.center();
}

int CanvasViewport::percent() const { return int(std::lround(zoom * 100)); }

double CanvasWheelZoom::take(int angleDeltaY)
{
    // A reversal starts a fresh count, so turning back answers at once.
    if ((angleDeltaY > 0 && m_accumulated < 0) || (angleDeltaY < 0 && m_accumulated > 0))
        m_accumulated = 0;
    m_accumulated += angleDeltaY;
    // Division truncates towards zero: -250 gives -2 steps and keeps -10.
    const int steps = m_accumulated / kStepAngle;
    if (steps == 0)
        return 1;
    m_accumulated -= steps * kStepAngle;
    return std::pow(kStepFactor, steps);
}
