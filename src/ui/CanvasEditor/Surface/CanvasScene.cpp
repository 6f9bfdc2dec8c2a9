/*
 * Answers hit tests, culling and link snapping for one render model from a uniform grid. The
 * rebuild step copies the model and fills arrays parallel to its items, so one index means the
 * same item in each of them until the next rebuild. A query first gathers candidate indices from
 * the grid cells it touches, then tests the exact shape of each candidate. Candidates come back in
 * ascending model order, so walking them backwards gives the topmost item first. Even const
 * queries write the shared visit stamps, so two queries must not run on one scene at the same
 * time.
 */
#include "CanvasScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this an item goes to a list that every query reads. The limit is met by a block of 16 by
// 16 cells, 8192 world units on a side.
constexpr int kMaxCellsPerItem = 256;

// The inner cast to quint32 stops a negative cy from spreading its sign bits over the half that
// holds cx. Cell numbers that differ by a multiple of 2^32 share a key, which only adds
// candidates, since queries test the geometry afterwards.
quint64 cellKey(qint64 cx, qint64 cy) { return (quint64(quint32(qint32(cx))) << 32) | quint32(qint32(cy)); }

// The list must hold at least one point; callers check that first. A single point or a level line
// gives a box of zero width or height.
QRectF pointBox(const QList<CanvasPoint> &points)
{
    double minX = points.first().x, maxX = minX, minY = points.first().y, maxY = minY;
    for (const CanvasPoint &p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// Minimum edges inside, maximum edges outside.
bool holds(const CanvasRect &r, QPointF p)
{
    // Width and height may be negative, so the edges are sorted first: x 100 with width -40 holds
    // 60 up to, but not including, 100.
    const double minX = std::min(r.x, r.x + r.width), maxX = std::max(r.x, r.x + r.width);
    const double minY = std::min(r.y, r.y + r.height), maxY = std::max(r.y, r.y + r.height);
    return p.x() >= minX && p.x() < maxX && p.y() >= minY && p.y() < maxY;
}

// A payload without a rect passes here too, so callers still check what rawRect returns.
bool isRectItem(const CanvasItem &item)
{
    return !item.as<CanvasBrush>() && !item.as<CanvasConnector>();
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Projects p onto the line through a and b and clamps to the segment, so a point past an end is
// measured to that end. With a (0,0), b (10,0) and p (13,4), s is 1.3, clamped to 1, and the
// distance is 5.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double dd = QPointF::dotProduct(d, d);
    // Two equal points would make the division below 0 / 0.
    if (dd <= 0)
        return distance(p, a);
    const double s = std::clamp(QPointF::dotProduct(p - a, d) / dd, 0.0, 1.0);
    return distance(p, a + s * d);
}

} // namespace

std::optional<CanvasRect> CanvasScene::rawRect(const CanvasItem &item) const
{
    if (item.as<CanvasConnector>())
        return std::nullopt;
    if (const auto *brush = item.as<CanvasBrush>()) {
        if (brush->points.isEmpty())
            return std::nullopt;
        // The box of the points alone, without the padding rebuild adds for drawing and hits.
        return toCanvasRect(pointBox(brush->points));
    }
    // The branch is chosen at compile time for each payload type: one with a rect member yields
    // it, any other yields nothing and so gets no box.
    return std::visit(
        [](const auto &p) -> std::optional<CanvasRect> {
            if constexpr (requires { p.rect; })
                return p.rect;
            else
                return std::nullopt;
        },
        item.payload);
}

void CanvasScene::rebuild(const CanvasRenderModel &model)
{
    m_model = model;
    const int n = int(m_model.items.size());
    m_indexByID.clear();
    m_indexByID.reserve(n);
    // Of items sharing an id the first one keeps it; later ones are reached by index only. The
    // table must be complete before the next loop, because a connector looks up its ends by id and
    // may stand before them in the model.
    for (int i = 0; i < n; ++i) {
        const QString id = m_model.items[i].id();
        if (!m_indexByID.contains(id))
            m_indexByID.insert(id, i);
    }
    m_boxes.assign(n, std::nullopt);
    m_hitBoxes.assign(n, std::nullopt);
    m_connectorGeometry.assign(n, std::nullopt);
    m_frames.clear();
    m_connectorIndices.clear();
    m_grid.clear();
    m_oversize.clear();
    // Each query raises the counter before using it, so the first one stamps with 1 and no item
    // looks visited yet.
    m_stamp.assign(n, 0);
    m_stampValue = 0;

    for (int i = 0; i < n; ++i) {
        const CanvasItem &item = m_model.items[i];
        if (item.as<CanvasFrame>())
            m_frames.append(i);
        if (const auto *brush = item.as<CanvasBrush>()) {
            if (brush->points.isEmpty())
                continue;
            const QRectF box = pointBox(brush->points);
            m_boxes[i] = box.adjusted(-8, -8, 8, 8);
            const double reach = brush->lineWidth * 0.5 + 2;
            m_hitBoxes[i] = m_boxes[i]->united(box.adjusted(-reach, -reach, reach, reach));
        } else if (const auto *connector = item.as<CanvasConnector>()) {
            m_connectorIndices.append(i);
            ConnectorGeometry geometry = connectorGeometry(*connector);
            if (!geometry.path.isEmpty()) {
                m_boxes[i] = pointBox(geometry.path);
                m_hitBoxes[i] = m_boxes[i];
            }
            // Stored even when the route is empty; such a connector has geometry but no box, so no
            // query finds it.
            m_connectorGeometry[i] = std::move(geometry);
        } else if (const auto rect = rawRect(item)) {
            // The grid loops run from left to right and top to bottom, so a rect with negative
            // width or height has to be turned round before it is filed.
            m_boxes[i] = toQRect(*rect).normalized();
            m_hitBoxes[i] = m_boxes[i];
        }
        if (m_hitBoxes[i])
            insertIntoGrid(i, *m_hitBoxes[i]);
    }
}

// Uses floor, not truncation, so that -1 falls in cell -1 and not in cell 0. Both ends are
// included: a box from 0 to 512 visits cells 0 and 1. Callers must first make sure that the cell
// count is finite and small, as nothing here bounds the loops.
template <typename F> void CanvasScene::forCells(const QRectF &box, F &&visit) const
{
    const qint64 x0 = qint64(std::floor(box.left() / kCellSize)), x1 = qint64(std::floor(box.right() / kCellSize));
    const qint64 y0 = qint64(std::floor(box.top() / kCellSize)), y1 = qint64(std::floor(box.bottom() / kCellSize));
    for (qint64 cx = x0; cx <= x1; ++cx)
        for (qint64 cy = y0; cy <= y1; ++cy)
            visit(cellKey(cx, cy));
}

void CanvasScene::insertIntoGrid(int index, const QRectF &box)
{
    // A box from 500 to 1100 starts in cell 0 and ends in cell 2, which makes 3 cells.
    const double cellsX = std::floor(box.right() / kCellSize) - std::floor(box.left() / kCellSize) + 1;
    const double cellsY = std::floor(box.bottom() / kCellSize) - std::floor(box.top() / kCellSize) + 1;
    // The finite test is needed because a comparison with NaN is false and would let such a box
    // through to the cell loops.
    if (!std::isfinite(cellsX) || !std::isfinite(cellsY) || cellsX * cellsY > kMaxCellsPerItem) {
        m_oversize.push_back(index);
        return;
    }
    forCells(box, [&](quint64 key) { m_grid[key].push_back(index); });
}

// Returns a superset of what lies in the rect, each index once and in ascending order. An item
// filed in several cells is taken the first time only, when its stamp differs from this query's
// number.
QList<int> CanvasScene::candidates(const QRectF &world) const
{
    QList<int> out;
    // When the counter wraps to 0, stamps left from old queries could match new numbers, so they
    // are wiped and counting restarts at 1.
    if (++m_stampValue == 0) {
        std::fill(m_stamp.begin(), m_stamp.end(), 0);
        m_stampValue = 1;
    }
    auto take = [&](int index) {
        if (m_stamp[index] == m_stampValue)
            return;
        m_stamp[index] = m_stampValue;
        out.append(index);
    };
    const double cells = (std::floor(world.right() / kCellSize) - std::floor(world.left() / kCellSize) + 1)
                       * (std::floor(world.bottom() / kCellSize) - std::floor(world.top() / kCellSize) + 1);
    if (!std::isfinite(cells) || cells > double(m_grid.size())) {
        // A query wider than the filed cells: walking the table is cheaper than walking the area.
        for (auto it = m_grid.cbegin(); it != m_grid.cend(); ++it)
            for (int index : it.value())
                take(index);
    } else {
        forCells(world, [&](quint64 key) {
            const auto it = m_grid.constFind(key);
            if (it != m_grid.cend())
                for (int index : it.value())
                    take(index);
        });
    }
    for (int index : m_oversize)
        take(index);
    // Hash order and cell order say nothing about stacking; the hit tests that walk this list
    // backwards depend on the sort.
    std::sort(out.begin(), out.end());
    return out;
}

const CanvasItem *CanvasScene::find(const QString &id) const
{
    const int index = indexOf(id);
    // The pointer leads into the stored model and is good only until the next rebuild.
    return index < 0 ? nullptr : &m_model.items[index];
}

std::optional<CanvasRect> CanvasScene::rectOf(const QString &id) const
{
    const CanvasItem *item = find(id);
    return item ? rawRect(*item) : std::nullopt;
}

std::optional<QRectF> CanvasScene::itemRect(int index) const
{
    if (index < 0 || index >= int(m_boxes.size()))
        return std::nullopt;
    return m_boxes[index];
}

const CanvasScene::ConnectorGeometry *CanvasScene::connector(int index) const
{
    if (index < 0 || index >= int(m_connectorGeometry.size()) || !m_connectorGeometry[index])
        return nullptr;
    return &*m_connectorGeometry[index];
}

// Each end is anchored facing the reference point of the other end, then the route is laid between
// the two anchors. Ends are resolved through the id table, so the result reflects the last
// rebuild.
CanvasScene::ConnectorGeometry CanvasScene::connectorGeometry(const CanvasConnector &connector) const
{
    auto reference = [&](const CanvasEndpoint &end) -> CanvasPoint {
        if (end.kind == CanvasEndpoint::Kind::Position)
            return end.position;
        const auto rect = rectOf(end.id);
        // An end whose id has no rect, such as another connector or an unknown id, counts as lying
        // at the origin.
        return rect ? CanvasPoint{rect->x + rect->width / 2, rect->y + rect->height / 2} : CanvasPoint{0, 0};
    };
    auto anchorOf = [&](const CanvasEndpoint &end, CanvasPoint toward) -> AffineConnector::Anchor {
        if (end.kind == CanvasEndpoint::Kind::Position)
            return {end.position, std::nullopt};
        const auto rect = rectOf(end.id);
        if (!rect)
            return {{0, 0}, std::nullopt};
        // A pinned side wins if it yields an anchor; otherwise the choice falls through to the
        // nearest one.
        if (end.side)
            if (const auto pinned = AffineConnector::anchor(*end.side, *rect))
                return *pinned;
        return AffineConnector::nearestAnchor(*rect, toward);
    };
    ConnectorGeometry geometry;
    geometry.from = anchorOf(connector.source, reference(connector.target));
    geometry.to = anchorOf(connector.target, reference(connector.source));
    geometry.path = AffineConnector::path(geometry.from, geometry.to, connector.mode);
    return geometry;
}

QList<int> CanvasScene::hitElements(QPointF world, double zoom) const
{
    QList<int> hits;
    // Dividing by zoom keeps the reach constant on screen: 6 view points are 3 world units at zoom
    // 2 and 12 at zoom 0.5.
    const double tolerance = kConnectorTolerance / zoom;
    const QRectF probe(world.x() - tolerance, world.y() - tolerance, 2 * tolerance, 2 * tolerance);
    const QList<int> near = candidates(probe);
    for (auto it = near.crbegin(); it != near.crend(); ++it) {
        const int i = *it;
        const CanvasItem &item = m_model.items[i];
        if (const auto *brush = item.as<CanvasBrush>()) {
            // This can exceed the probe's half width; a thick stroke is still among the candidates
            // because its hit box was grown by the same half width plus 2.
            const double t = std::max(kConnectorTolerance / zoom, brush->lineWidth * 0.5 + 2);
            if (nearPolyline(world, brush->points, t))
                hits.append(i);
        } else if (item.as<CanvasConnector>()) {
            if (const ConnectorGeometry *g = connector(i); g && nearPolyline(world, g->path, tolerance))
                hits.append(i);
        } else if (const auto rect = rawRect(item); rect && holds(*rect, world)) {
            hits.append(i);
        }
    }
    return hits;
}

// Expects the order hitElements gives, topmost first. Only a frame on top gives way, and then to
// the topmost rect item inside it, which may be a smaller frame; strokes and connectors do not
// take the click from it.
int CanvasScene::selectionHit(const QList<int> &hits) const
{
    if (hits.isEmpty())
        return -1;
    const CanvasItem &first = m_model.items[hits.first()];
    const auto *frame = first.as<CanvasFrame>();
    if (!frame)
        return hits.first();
    const CanvasRect f = frame->rect;
    for (int index : hits) {
        if (index == hits.first())
            continue;
        const CanvasItem &candidate = m_model.items[index];
        if (!isRectItem(candidate))
            continue;
        const auto r = rawRect(candidate);
        // Shared edges count as inside. In a frame 400 wide at x 0, an item from 10 to 110
        // qualifies, while one from 350 to 450 sticks out and leaves the frame selected.
        if (r && r->x >= f.x && r->y >= f.y && r->x + r->width <= f.x + f.width && r->y + r->height <= f.y + f.height)
            return index;
    }
    return hits.first();
}

int CanvasScene::titleStripFrame(QPointF p) const
{
    for (auto it = m_frames.crbegin(); it != m_frames.crend(); ++it) {
        const CanvasRect r = m_model.items[*it].as<CanvasFrame>()->rect;
        // The strip lies above the frame's rect, outside the box filed in the grid, so the frames
        // are checked directly. Its height is in world units and does not depend on zoom.
        if (p.x() >= r.x && p.x() <= r.x + r.width && p.y() >= r.y - kTitleStrip && p.y() <= r.y)
            return *it;
    }
    return -1;
}

int CanvasScene::magnetTarget(QPointF world, double zoom, const QString &excluding) const
{
    const double margin = kMagnetMargin / zoom;
    const QRectF probe(world.x() - margin, world.y() - margin, 2 * margin, 2 * margin);
    const QList<int> near = candidates(probe);
    for (auto it = near.crbegin(); it != near.crend(); ++it) {
        const CanvasItem &item = m_model.items[*it];
        // An empty id excludes nothing.
        if (!isRectItem(item) || (!excluding.isEmpty() && item.id() == excluding))
            continue;
        const auto r = rawRect(item);
        if (r && holds(CanvasRect{r->x - margin, r->y - margin, r->width + 2 * margin, r->height + 2 * margin}, world))
            return *it;
    }
    return -1;
}

QList<int> CanvasScene::intersecting(const QRectF &world) const
{
    // Touching counts, and flat boxes (a level straight connector) are not empty here.
    auto meets = [&](const QRectF &b) {
        return b.left() <= world.right() && world.left() <= b.right() && b.top() <= world.bottom()
            && world.top() <= b.bottom();
    };
    QList<int> out;
    // Candidates are filed by hit box, which is never smaller than the box tested here, so the
    // grid loses no item.
    for (int index : candidates(world))
        if (m_boxes[index] && meets(*m_boxes[index]))
            out.append(index);
    return out;
}

bool CanvasScene::nearPolyline(QPointF p, const QList<CanvasPoint> &points, double tolerance)
{
    if (points.isEmpty())
        return false;
    if (points.size() == 1)
        return distance(p, toQPoint(points.first())) <= tolerance;
    for (qsizetype i = 0; i + 1 < points.size(); ++i)
        if (segmentDistance(p, toQPoint(points[i]), toQPoint(points[i + 1])) <= tolerance)
            return true;
    return false;
}

// The order top, right, bottom, left is what linkHandleIndex counts by. For a rect of 200 by 100
// at the origin and zoom 2, the top handle has its base at (100, 0) and its centre 6.5 above it.
std::array<CanvasScene::LinkHandle, 4> CanvasScene::linkHandles(const QRectF &rect, double zoom)
{
    const QPointF m = rect.center();
    const double w = rect.width(), h = rect.height(), r = kLinkHandleOffset / zoom;
    return {LinkHandle{QStringLiteral("top"), {0, -1}, {m.x(), m.y() - h / 2}, {m.x(), m.y() - h / 2 - r}},
            LinkHandle{QStringLiteral("right"), {1, 0}, {m.x() + w / 2, m.y()}, {m.x() + w / 2 + r, m.y()}},
            LinkHandle{QStringLiteral("bottom"), {0, 1}, {m.x(), m.y() + h / 2}, {m.x(), m.y() + h / 2 + r}},
            LinkHandle{QStringLiteral("left"), {-1, 0}, {m.x() - w / 2, m.y()}, {m.x() - w / 2 - r, m.y()}}};
}

int CanvasScene::linkHandleIndex(QPointF world, const QRectF &rect, double zoom)
{
    const auto handles = linkHandles(rect, zoom);
    // The radius of 14 is larger than the offset of 13, so a handle can be caught slightly inside
    // the rect too. Where circles overlap on a small rect, the earlier handle wins.
    for (int i = 0; i < 4; ++i)
        if (distance(world, handles[i].center) <= kLinkHandleRadius / zoom)
            return i;
    return -1;
}

QPointF CanvasScene::routeMidpoint(const QList<CanvasPoint> &points)
{
    if (points.isEmpty())
        return {};
    double total = 0;
    for (qsizetype i = 0; i + 1 < points.size(); ++i)
        total += distance(toQPoint(points[i]), toQPoint(points[i + 1]));
    // Walks the route until half its length is used up. For (0,0), (40,0), (40,100) the total is
    // 140 and half is 70; the first segment takes 40, and the remaining 30 end at (40,30).
    double left = total / 2;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = toQPoint(points[i]), b = toQPoint(points[i + 1]);
        const double length = distance(a, b);
        // The length test keeps repeated points from causing a division by zero.
        if (length > 0 && left <= length)
            return a + (b - a) * (left / length);
        left -= length;
    }
    // Reached by a single point or a route whose points all coincide.
    return toQPoint(points.last());
}

// Compares exactly, so the anchor must carry the same edge values as the rect. Corners count as
// top or bottom because those are tested first, and a point that matches no edge is reported as
// right.
QString CanvasScene::sideName(const CanvasRect &rect, CanvasPoint a)
{
    const double minY = std::min(rect.y, rect.y + rect.height), maxY = std::max(rect.y, rect.y + rect.height);
    const double minX = std::min(rect.x, rect.x + rect.width);
    if (a.y == minY)
        return QStringLiteral("top");
    if (a.y == maxY)
        return QStringLiteral("bottom");
    if (a.x == minX)
        return QStringLiteral("left");
    return QStringLiteral("right");
}
