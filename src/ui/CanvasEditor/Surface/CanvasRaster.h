// Strokes and fills that Qt's raster engine makes slow when drawn in one call (long slanted strokes,
// tall gradient fills), drawn in pieces that give what one call gives; kept apart from the items.
#pragma once

#include <QSizeF>

class QPainter;
class QPainterPath;
class QPolygonF;
class QRectF;

namespace CanvasRaster {

// Strokes a polyline in view points with the painter's pen, cut to what can reach the view. Qt's
// rasteriser takes time that grows faster than a slanted stroke's length (a connector across the view
// took half a millisecond), so a long slanted line is stroked a square tile of kStrokeTile points at a
// time: each tile strokes the line cut a pen's reach beyond it, under a clip of its own pixels. Inside
// a tile the outline is the whole line's, so pixels come out as one stroke paints them within a few
// levels on the edges (where the cut ends round the outline to the rasteriser's grid); lines along
// the axes, short or thin lines and fractionally scaled or placed devices are stroked whole.
inline constexpr int kStrokeTile = 128;
void strokePolyline(QPainter &painter, const QPolygonF &line, QSizeF viewSize);

// Qt's raster engine hands a gradient fill of more than about a hundred spans (a note gives two or
// three a row) to its GUI thread pool and waits for it; on a busy machine that hand-over costs many
// times the fill itself. Filled a band of rows at a time, every part stays on the painting thread.
// Each band is the same outline under a clip of whole device rows, so every pixel gets the coverage
// and colour one fill gives it. Under a scaled or fractionally moved device transform the bands
// would not fall on whole rows, and the path is filled at once.
// A fill too small to reach the hand-over is filled at once too: every band rasterises the whole
// outline, so a note a few dozen rows tall (all of them when zoomed out) would pay twice for nothing.
// Its spans are about three a row plus some five for each pixel of corner radius (measured on
// rounded rects of every proportion); the hand-over starts at 96.
void fillInRowBands(QPainter &painter, const QPainterPath &path, const QRectF &reach, double cornerRadius);

} // namespace CanvasRaster
