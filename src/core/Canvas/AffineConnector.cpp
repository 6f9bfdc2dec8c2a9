/*
 * Computes the geometry of a connector between two rectangles as a list of points. A caller picks
 * an anchor on each rectangle, by side name or by distance, and path joins the two as a straight
 * line, an elbow or a sampled cubic curve. An anchor's optional tangent affects only the curve,
 * where it decides the direction in which the line leaves the side.
 */
#include "AffineConnector.h"

#include <algorithm>
#include <cmath>

namespace AffineConnector {

std::array<Anchor, 4> anchors(const CanvasRect &rect)
{
    // Sorting the edges lets a rectangle with negative width or height work: x 100 and width -40
    // span 60 to 100, and "left" is still the smaller x.
    const double minX = std::min(rect.x, rect.x + rect.width);
    const double maxX = std::max(rect.x, rect.x + rect.width);
    const double minY = std::min(rect.y, rect.y + rect.height);
    const double maxY = std::max(rect.y, rect.y + rect.height);
    const double midX = (minX + maxX) / 2;
    const double midY = (minY + maxY) / 2;
    // The order top, bottom, left, right is relied on by the indices in anchor and by tie-breaking
    // in nearestAnchor. Each tangent runs along its side and is signed so that controlOut's
    // quarter turn points out of the rectangle.
    return {Anchor{{midX, minY}, CanvasPoint{1, 0}}, Anchor{{midX, maxY}, CanvasPoint{-1, 0}},
            Anchor{{minX, midY}, CanvasPoint{0, -1}}, Anchor{{maxX, midY}, CanvasPoint{0, 1}}};
}

Anchor nearestAnchor(const CanvasRect &rect, CanvasPoint toward)
{
    const std::array<Anchor, 4> all = anchors(rect);
    const Anchor *best = &all[0];
    double bestDistance = std::hypot(all[0].point.x - toward.x, all[0].point.y - toward.y);
    for (const Anchor &candidate : all) {
        const double distance = std::hypot(candidate.point.x - toward.x, candidate.point.y - toward.y);
        // The strict comparison keeps the earlier anchor on a tie, so a point at the centre of a
        // square gets the top one.
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return *best;
}

std::optional<Anchor> anchor(const QString &side, const CanvasRect &rect)
{
    const std::array<Anchor, 4> all = anchors(rect);
    if (side == QLatin1String("top")) return all[0];
    if (side == QLatin1String("bottom")) return all[1];
    if (side == QLatin1String("left")) return all[2];
    if (side == QLatin1String("right")) return all[3];
    return std::nullopt;
}

namespace {
CanvasPoint controlOut(CanvasPoint point, CanvasPoint tangent, CanvasPoint d)
{
    // A quarter turn of the tangent gives the outward direction: the right side's (0, 1) becomes
    // (1, 0), the top's (1, 0) becomes (0, -1).
    const CanvasPoint out{tangent.y, -tangent.x};
    // A third of the distance covered along the outward direction, but at least 100: 600 gives
    // 200, 90 gives 100. The absolute value lets both ends share the same d and keeps the curve
    // leaving outwards even when the other end lies behind.
    const double reach = std::max(std::abs(d.x * out.x + d.y * out.y) / 3, 100.0);
    return {point.x + reach * out.x, point.y + reach * out.y};
}
}

Bezier bezier(const Anchor &from, const Anchor &to)
{
    const CanvasPoint s = from.point;
    const CanvasPoint e = to.point;
    const CanvasPoint d{e.x - s.x, e.y - s.y};
    if (from.tangent || to.tangent) {
        // An end without a tangent uses its own point as control point.
        return {s, from.tangent ? controlOut(s, *from.tangent, d) : s, to.tangent ? controlOut(e, *to.tangent, d) : e, e};
    }
    // With no tangents the curve follows the longer axis, and equal distances count as vertical.
    // From (0, 0) to (300, 90) the control points are (200, 0) and (100, 90).
    if (std::abs(d.x) > std::abs(d.y))
        return {s, {s.x + 2.0 / 3.0 * d.x, s.y}, {e.x - 2.0 / 3.0 * d.x, e.y}, e};
    return {s, {s.x, s.y + 2.0 / 3.0 * d.y}, {e.x, e.y - 2.0 / 3.0 * d.y}, e};
}

QList<CanvasPoint> curveRoute(const Anchor &from, const Anchor &to)
{
    const Bezier b = bezier(from, to);
    QList<CanvasPoint> points;
    points.reserve(kCurvePoints);
    points.append(b.start);
    // The loop covers only the inner samples. Both ends are appended as they are, so the route
    // meets its anchors without rounding error.
    for (int i = 1; i < kCurvePoints - 1; ++i) {
        const double t = double(i) / (kCurvePoints - 1);
        const double u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        points.append({w0 * b.start.x + w1 * b.control1.x + w2 * b.control2.x + w3 * b.end.x,
                       w0 * b.start.y + w1 * b.control1.y + w2 * b.control2.y + w3 * b.end.y});
    }
    points.append(b.end);
    return points;
}

QList<CanvasPoint> path(const Anchor &from, const Anchor &to, int mode)
{
    const CanvasPoint s = from.point;
    const CanvasPoint e = to.point;
    if (mode == 2) return curveRoute(from, to);
    if (mode == 1) {
        // The elbow turns halfway across: (0, 0) to (100, 40) passes through (50, 0) and (50, 40).
        // When both x values are equal, the middle points coincide with the ends.
        const double m = (s.x + e.x) * 0.5;
        return {s, {m, s.y}, {m, e.y}, e};
    }
    // Any mode other than 1 or 2 gives the straight line.
    return {s, e};
}

} // namespace AffineConnector
