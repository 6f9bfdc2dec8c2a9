#pragma once

#include "CanvasRender.h"

#include <QList>
#include <array>
#include <optional>

// Connector routes between two ends: side anchors of item rects, and straight, elbow or curved
// polylines that the surface strokes, puts arrowheads on and hit-tests.
namespace AffineConnector {

struct Anchor {
    CanvasPoint point;
    // Unit vector along the side; turned a quarter turn, (t.y, -t.x), it points out of the rect.
    std::optional<CanvasPoint> tangent;
    friend bool operator==(const Anchor &, const Anchor &) = default;
};

struct Bezier {
    CanvasPoint start;
    CanvasPoint control1;
    CanvasPoint control2;
    CanvasPoint end;
};

constexpr int kCurvePoints = 24;

// Top, bottom, left, right.
std::array<Anchor, 4> anchors(const CanvasRect &rect);
Anchor nearestAnchor(const CanvasRect &rect, CanvasPoint toward);
std::optional<Anchor> anchor(const QString &side, const CanvasRect &rect);
Bezier bezier(const Anchor &from, const Anchor &to);
QList<CanvasPoint> curveRoute(const Anchor &from, const Anchor &to);
// Mode 2 curve, 1 elbow, anything else straight.
QList<CanvasPoint> path(const Anchor &from, const Anchor &to, int mode);

} // namespace AffineConnector
