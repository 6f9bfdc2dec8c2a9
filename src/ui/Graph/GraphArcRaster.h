#pragma once

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <vector>

// Thin translucent polylines blended straight into an image's pixels. The graph draws thousands of
// short arc segments a frame; the painter's line rasteriser spends most of a frame on setting up
// each segment and on blending its one-pixel spans, where a segment here costs its pixels alone.
namespace GraphArcRaster {

// Source-over blends every segment of the polyline (points in image pixels) as a flat-capped band of
// the given width, each segment on its own as the painter's drawLines does, so translucent segments
// overlap where they bend. A pixel's coverage is the area of its square inside the band, taken
// across and along the segment separately. `color` is premultiplied; the image must be
// ARGB32_Premultiplied. Parts outside the image are cut.
void blendPolyline(QImage &image, const std::vector<QPointF> &points, double width, QRgb color);
void blendSegment(QImage &image, QPointF a, QPointF b, double width, QRgb color);
// Source-over blends a disc (centre and radius in image pixels), as the painter's antialiased
// ellipse with no pen fills it: a thousand dots a frame cost the painter a path each. A pixel's
// coverage is how far its centre lies inside the rim, within half a pixel either way.
void blendDisc(QImage &image, QPointF centre, double radius, QRgb color);

// Whether arcs may be blended four pixels to a register where the processor has AVX2 (they are unless
// a test compares that with the two-pixel registers every x86-64 processor has); the same pixels.
void setWideLanes(bool allowed);

} // namespace GraphArcRaster
