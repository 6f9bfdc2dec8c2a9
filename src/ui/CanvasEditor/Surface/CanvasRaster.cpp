// Strokes and fills that Qt's raster engine makes slow when drawn in one call: slanted strokes cut into
// tiles and gradient fills into bands of rows, each piece painting what the one call paints.
#include "CanvasRaster.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace CanvasRaster {

namespace {

// The parts of a polyline in view points that can reach the view: a long connector crosses the
// canvas far beyond it, and the stroker outlines and rasterises every point of a path whatever the
// clip. Each segment is cut where it leaves the view grown by more than the pen reaches (its width
// and round cap), so what is drawn inside the view is the same segment, and the ends the cuts make
// lie outside it.
QPainterPath visiblePolyline(const QPolygonF &line, double penWidth, const QRectF &view)
{
    QPainterPath path;
    if (line.size() < 2)
        return path;
    const double margin = penWidth + 4;
    const QRectF keep = view.adjusted(-margin, -margin, margin, margin);
    const QRectF bounds = line.boundingRect();
    if (keep.contains(bounds)) {
        path.addPolygon(line);
        return path;
    }
    bool open = false; // the path's current point is the last segment's uncut end
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1], b = line[i];
        // Liang-Barsky: the parameter range of a + t (b - a) inside keep.
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const auto clip = [&](double q, double r) {
            if (q == 0)
                return r >= 0;
            const double t = r / q;
            if (q < 0) {
                if (t > t1)
                    return false;
                t0 = std::max(t0, t);
            } else {
                if (t < t0)
                    return false;
                t1 = std::min(t1, t);
            }
            return true;
        };
        if (!clip(-dx, a.x() - keep.left()) || !clip(dx, keep.right() - a.x()) || !clip(-dy, a.y() - keep.top())
            || !clip(dy, keep.bottom() - a.y())) {
            open = false;
            continue;
        }
        const QPointF from = t0 > 0 ? a + t0 * QPointF(dx, dy) : a;
        const QPointF to = t1 < 1 ? a + t1 * QPointF(dx, dy) : b;
        if (!open || t0 > 0)
            path.moveTo(from);
        path.lineTo(to);
        open = t1 >= 1;
    }
    return path;
}

} // namespace

void strokePolyline(QPainter &p, const QPolygonF &line, QSizeF viewSize)
{
    const QRectF view(QPointF(0, 0), viewSize);
    const double width = p.pen().widthF();
    bool slanted = false;
    for (qsizetype i = 1; i < line.size() && !slanted; ++i)
        slanted = line[i].x() != line[i - 1].x() && line[i].y() != line[i - 1].y();
    const QTransform device = p.deviceTransform();
    const double ratio = device.m11();
    const bool wholePixels = device.type() <= QTransform::TxScale && ratio >= 1 && ratio == std::floor(ratio)
                          && device.m22() == ratio && device.dx() == std::floor(device.dx())
                          && device.dy() == std::floor(device.dy());
    const QRectF box = line.boundingRect().adjusted(-width, -width, width, width) & view;
    // A pen of a pixel or less takes Qt's line drawer, which is quick at any length.
    if (!slanted || !wholePixels || width * ratio <= 1
        || (box.width() <= kStrokeTile && box.height() <= kStrokeTile)) {
        p.drawPath(visiblePolyline(line, width, view));
        return;
    }
    const int left = int(std::floor(box.left())), right = int(std::ceil(box.right()));
    const int top = int(std::floor(box.top())), bottom = int(std::ceil(box.bottom()));
    for (int y = top; y < bottom; y += kStrokeTile) {
        for (int x = left; x < right; x += kStrokeTile) {
            const QRectF tile(x, y, std::min(kStrokeTile, right - x), std::min(kStrokeTile, bottom - y));
            const QPainterPath piece = visiblePolyline(line, width, tile);
            if (piece.isEmpty())
                continue;
            p.save();
            p.setClipRect(tile, Qt::IntersectClip);
            p.drawPath(piece);
            p.restore();
        }
    }
}

void fillInRowBands(QPainter &p, const QPainterPath &path, const QRectF &reach, double cornerRadius)
{
    constexpr int kRows = 16;
    constexpr double kSpansAtOnce = 90;
    const QTransform device = p.deviceTransform();
    const QRectF box = path.controlPointRect() & reach;
    const int top = int(std::floor(box.top())), bottom = int(std::ceil(box.bottom()));
    if (box.isEmpty() || bottom - top <= kRows || 3.0 * (bottom - top) + 5 * cornerRadius < kSpansAtOnce
        || device.type() > QTransform::TxTranslate
        || device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy())) {
        p.drawPath(path);
        return;
    }
    const int left = int(std::floor(box.left())), right = int(std::ceil(box.right()));
    for (int y = top; y < bottom; y += kRows) {
        p.save();
        p.setClipRect(QRect(left, y, right - left, std::min(kRows, bottom - y)), Qt::IntersectClip);
        p.drawPath(path);
        p.restore();
    }
}

} // namespace CanvasRaster
