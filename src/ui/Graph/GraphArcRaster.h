#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSemaphore>
#include <atomic>
#include <memory>
#include <vector>

// Thin translucent polylines blended straight into an image's pixels. The graph draws thousands of
// short arc segments a frame; the painter's line rasteriser spends most of a frame on setting up
// each segment and on blending its one-pixel spans, where a segment here costs its pixels alone.
namespace GraphArcRaster {

struct Target;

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

// A frame's arcs and dots, blended into the image together. The rows they reach are cut into strips
// that the painting thread and a small pool of threads share; a strip blends every arc and dot that
// crosses it, in the order added, so each pixel is what blending each in turn with blendPolyline and
// blendDisc gives it. Kept between frames, it keeps its buffers and its threads.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // The points are scaled by `scale` (view points to the image's pixels, say) as they are added;
    // hands back the box of the scaled points, empty when there are fewer than two.
    QRectF addPolyline(const std::vector<QPointF> &points, double width, QRgb color, double scale = 1);
    void addDisc(QPointF centre, double radius, QRgb color);
    bool isEmpty() const { return m_items.empty(); }
    // Blends everything added since the last blend, and empties the batch.
    void blendInto(QImage &image);
    // blendInto in two halves: the pool's threads start on the strips, and the caller may do other
    // work (not on this image, nor on the batch) before it joins them and waits for the last strip.
    void start(QImage &image);
    void finish();
    // From this many segments on a blend is shared between threads (fewer are not worth waking one).
    void setThreadsFrom(int segments) { m_threadsFrom = segments; }
    // More strips than threads, so that a thread done early takes another while the middle of the
    // sphere, where most arcs cross, is still being blended.
    static constexpr int strips = 8;
    static constexpr int maxWorkers = 3;

private:
    class Worker;
    struct Item {
        size_t first, count; // its points: a polyline's, or a disc's centre alone
        double size;         // the polyline's width or the disc's radius
        double top, bottom;  // rows it may reach, some more than it does
        QRgb color;
    };
    void blendStrip(int top, int bottom) const;
    void runStrips();

    std::vector<Item> m_items;
    std::vector<QPointF> m_points;
    size_t m_segments = 0;
    int m_threadsFrom = 2000;
    std::unique_ptr<Target> m_target;
    int m_startedWorkers = 0;
    int m_firstRow = 0, m_lastRow = -1, m_stripRows = 1, m_stripCount = 0;
    std::atomic<int> m_nextStrip{0};
    std::vector<std::unique_ptr<Worker>> m_workers;
    QSemaphore m_workerExits;
};

// Whether arcs may be blended four pixels to a register where the processor has AVX2 (they are unless
// a test compares that with the two-pixel registers every x86-64 processor has); the same pixels.
void setWideLanes(bool allowed);

} // namespace GraphArcRaster
