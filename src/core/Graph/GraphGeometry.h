#pragma once

#include "Graph/GraphLayout.h"

#include <QPointF>
#include <optional>
#include <vector>

namespace GraphViewport {

// Where the layout origin sits in the view (view points, y down) and the zoom.
struct Transform {
    double x = 0;
    double y = 0;
    double scale = 1;
    friend bool operator==(const Transform &, const Transform &) = default;
};

Transform fitView(const GraphModel &model, const GraphForceLayout &layout, double width, double height);
// The node a search jumps to: the first title starting with the query, else the
// shortest title containing it.
std::optional<int> findFocusNode(const GraphModel &model, const QString &query);
// The text as QString::toLower gives it. A search lowers every title; most are ASCII, lowered here
// without the case tables, and one with no capital letter is handed back as it is.
QString searchLowered(const QString &text);

} // namespace GraphViewport

namespace GraphSurfaceArc {

struct Point3 {
    double x = 0, y = 0, z = 0;
};

// The great-circle arc from a to b around the origin as a view-plane polyline
// whose chords stay within a third of a point of the arc at this zoom. Appends
// to out, which is cleared first, so a caller can keep one buffer per edge.
void points(Point3 a, Point3 b, double scale, std::vector<QPointF> &out);
std::vector<QPointF> points(const GraphEdge &edge, const GraphForceLayout &layout, double scale);

struct Arrow {
    QPointF tip;
    double angle = 0;
};
std::optional<Arrow> arrow(const std::vector<QPointF> &polyline, double inset);

} // namespace GraphSurfaceArc
