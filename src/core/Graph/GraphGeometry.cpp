/*
 * Computes the view side of a laid-out graph: the transform that fits it on screen, the node a
 * search lands on, and the curves and arrowheads of its edges. Depth shapes the arcs but is
 * dropped from the resulting points, which are plain x and y in layout units. The polyline from
 * points is in the form that arrow walks back along to place a tip. Nothing is kept between calls.
 */
#include "Graph/GraphGeometry.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace GraphViewport {

Transform fitView(const GraphModel &model, const GraphForceLayout &layout, double width, double height)
{
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    const size_t n = std::min(model.nodes.size(), size_t(layout.size()));
    for (size_t i = 0; i < n; ++i) {
        const double pad = model.nodes[i].radius + 24;
        left = std::min(left, layout.x[i] - pad);
        right = std::max(right, layout.x[i] + pad);
        top = std::min(top, layout.y[i] - pad);
        bottom = std::max(bottom, layout.y[i] + pad);
    }
    const double boxW = right - left, boxH = bottom - top;
    // The negated comparisons also catch NaN. An empty or unusable box puts the origin mid-view at
    // scale 1.
    if (n == 0 || !std::isfinite(left) || !(boxW > 0) || !(boxH > 0)) return {width / 2, height / 2, 1};
    // An 896 by 696 view and a 400 by 400 box give min(2, 1.5) * 0.62 = 0.93. A view under 96 wide
    // makes the ratio negative, and the clamp lifts it to 0.1.
    const double s = std::clamp(std::min((width - 96) / boxW, (height - 96) / boxH) * 0.62, 0.1, 1.0);
    return {width / 2 - (left + right) / 2 * s, height / 2 - (top + bottom) / 2 * s, s};
}

QString searchLowered(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *from = text.constData();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = from[i].unicode();
        if (c >= 0x80) return text.toLower();
        if (c >= u'A' && c <= u'Z') break;
    }
    // Without capitals the same string is returned, sharing its data instead of allocating.
    if (i == n) return text;
    QString lowered(n, Qt::Uninitialized);
    QChar *to = lowered.data();
    std::copy(from, from + i, to);
    for (; i < n; ++i) {
        const char16_t c = from[i].unicode();
        if (c >= 0x80) return text.toLower();
        to[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
    return lowered;
}

std::optional<int> findFocusNode(const GraphModel &model, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return std::nullopt;
    std::optional<int> best;
    qsizetype bestLength = 0;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const QString title = searchLowered(model.nodes[i].title);
        // A prefix match ends the search at once, even if a shorter title containing the query was
        // found earlier.
        if (title.startsWith(needle)) return int(i);
        if (title.contains(needle) && (!best || title.size() < bestLength)) {
            best = int(i);
            bestLength = title.size();
        }
    }
    return best;
}

} // namespace GraphViewport

namespace GraphSurfaceArc {

void points(Point3 a, Point3 b, double scale, std::vector<QPointF> &out)
{
    out.clear();
    const QPointF from(a.x, a.y), to(b.x, b.y);
    const double h2 = a.x * a.x + a.y * a.y + a.z * a.z;
    if (!(h2 > 0)) {
        out = {from, to};
        return;
    }
    const double h = std::sqrt(h2);
    const Point3 ah{a.x / h, a.y / h, a.z / h};
    const double dot = ah.x * b.x + ah.y * b.y + ah.z * b.z;
    // Removing b's part along a leaves the direction in which the arc sets out from a; atan2 of
    // the two parts gives the angle between the ends.
    Point3 t{b.x - dot * ah.x, b.y - dot * ah.y, b.z - dot * ah.z};
    double u = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    const double phi = std::atan2(u, dot);
    if (u < 1e-10 * h) {
        if (dot >= 0) {
            out = {from, to};
            return;
        }
        // Opposite ends: any great circle through both will do; bend it along a fixed axis.
        const Point3 k = std::abs(ah.y) < 0.999999 ? Point3{0, 1, 0} : Point3{1, 0, 0};
        const double kd = k.x * ah.x + k.y * ah.y + k.z * ah.z;
        t = {k.x - kd * ah.x, k.y - kd * ah.y, k.z - kd * ah.z};
        u = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    }
    // A chord spanning theta strays from its arc by R * (1 - cos(theta / 2)), solved here for 0.35
    // with R = scale * h. At R = 140 theta is about 0.141, so a quarter turn takes 12 chords.
    const double theta = 2 * std::acos(std::max(0.0, 1 - 0.35 / (scale * h)));
    const double count = theta > 0 ? std::ceil(phi / theta) : 1;
    // The limits apply before the cast, since converting a NaN or huge double to int is undefined.
    const int n = std::isfinite(count) ? int(std::clamp(count, 0.0, 4096.0)) : 1;
    out.reserve(size_t(std::max(2, n + 1)));
    out.push_back(from);
    for (int i = 1; i < n; ++i) {
        const double ang = i * phi / n;
        // Multiplying by h / u brings t to the length of a, so inner points keep a's distance from
        // the origin.
        const double c = std::cos(ang), s = std::sin(ang) * h / u;
        out.emplace_back(c * a.x + s * t.x, c * a.y + s * t.y);
    }
    out.push_back(to);
}

std::vector<QPointF> points(const GraphEdge &edge, const GraphForceLayout &layout, double scale)
{
    std::vector<QPointF> out;
    const auto s = size_t(edge.source), t = size_t(edge.target);
    points({layout.x[s], layout.y[s], layout.z[s]}, {layout.x[t], layout.y[t], layout.z[t]}, scale, out);
    return out;
}

std::optional<Arrow> arrow(const std::vector<QPointF> &polyline, double inset)
{
    // Each segment from the end uses up part of the inset. With lengths 5 then 3 and inset 4, the
    // last takes 3 and the tip sits 1 before the end of the first.
    for (size_t i = polyline.size(); i >= 2; --i) {
        const QPointF p = polyline[i - 2], q = polyline[i - 1];
        const double dx = q.x() - p.x(), dy = q.y() - p.y();
        const double len = std::hypot(dx, dy);
        if (len > 0 && inset <= len)
            return Arrow{QPointF(q.x() - inset * dx / len, q.y() - inset * dy / len), std::atan2(dy, dx)};
        inset -= len;
    }
    return std::nullopt;
}

} // namespace GraphSurfaceArc
