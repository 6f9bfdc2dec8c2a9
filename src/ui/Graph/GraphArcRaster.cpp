#include "Graph/GraphArcRaster.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Four pixels' blend in one register where the processor has AVX2, chosen as the program runs.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORREL_ARC_RASTER_AVX2
#include <immintrin.h>
#endif

namespace GraphArcRaster {

// The image's pixels, looked up once a blend: a segment is often only a dozen short rows.
struct Target {
    uchar *bits;
    qsizetype stride;
    int width, height;
    explicit Target(QImage &image)
        : bits(image.bits()), stride(image.bytesPerLine()), width(image.width()), height(image.height())
    {
    }
};

namespace {

// Each channel of a premultiplied pixel times a / 255, rounded, two channels per half.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return quint32(t) | quint32(t >> 24);
}

// One row of a segment: across and along at the centre of pixel 0, and what they gain per pixel.
struct Row {
    float across0, along0, acrossStep, alongStep, half, length;
};

// The coverage of pixel x as 0..255: its square's overlap with the band across, times along.
inline float coverage(const Row &r, float x)
{
    const float across = std::abs(r.across0 + x * r.acrossStep), along = r.along0 + x * r.alongStep;
    const float a = std::max(0.0f, std::min(across + 0.5f, r.half) - std::max(across - 0.5f, -r.half));
    const float b = std::max(0.0f, std::min(along + 0.5f, r.length) - std::max(along - 0.5f, 0.0f));
    return a * b * 255 + 0.5f;
}

inline void blendPixel(quint32 &pixel, quint32 alpha, QRgb color)
{
    const quint32 source = byteMul(color, alpha);
    pixel = source + byteMul(pixel, 255 - (source >> 24));
}

#if defined(__SSE2__)
// x * a / 255 in each 16-bit lane, rounded as byteMul rounds.
inline __m128i mul255(__m128i x, __m128i a)
{
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Two pixels unpacked to 16-bit lanes, blended under the colour at their two coverages.
inline __m128i blendPair(__m128i pixels, __m128i color, __m128i alphas)
{
    const __m128i source = mul255(color, alphas);
    const __m128i sourceAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
    return _mm_add_epi16(source, mul255(pixels, _mm_sub_epi16(_mm_set1_epi16(255), sourceAlpha)));
}

// Blends four pixels under the colour (unpacked to 16-bit lanes) at their coverages, 0..255 each;
// as blendPixel does each one, so a pixel is the same whichever way it is blended.
inline void blendFour(quint32 *pixels4, __m128i alpha, __m128i color16)
{
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) return;
    // Each pixel's coverage spread over its four channels.
    const __m128i alpha16 = _mm_packs_epi32(alpha, alpha);   // a0 a1 a2 a3 a0 a1 a2 a3
    const __m128i low = _mm_unpacklo_epi16(alpha16, alpha16); // a0 a0 a1 a1 a2 a2 a3 a3
    const __m128i alphaLo = _mm_unpacklo_epi32(low, low);     // a0 x4, a1 x4
    const __m128i alphaHi = _mm_unpackhi_epi32(low, low);     // a2 x4, a3 x4
    auto *at = reinterpret_cast<__m128i *>(pixels4);
    const __m128i pixels = _mm_loadu_si128(at);
    const __m128i lo = blendPair(_mm_unpacklo_epi8(pixels, _mm_setzero_si128()), color16, alphaLo);
    const __m128i hi = blendPair(_mm_unpackhi_epi8(pixels, _mm_setzero_si128()), color16, alphaHi);
    _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
}

inline __m128i unpackedColor(QRgb color)
{
    return _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
}

// What every row of one segment shares, spread over the four lanes once rather than once a row.
struct Lanes {
    __m128 acrossStep, alongStep, half, minusHalf, length;
    __m128i color16;
    Lanes(const Row &r, QRgb color)
        : acrossStep(_mm_set1_ps(r.acrossStep)), alongStep(_mm_set1_ps(r.alongStep)), half(_mm_set1_ps(r.half)),
          minusHalf(_mm_set1_ps(-r.half)), length(_mm_set1_ps(r.length)),
          color16(unpackedColor(color))
    {
    }
};
#else
struct Lanes {
    Lanes(const Row &, QRgb) {}
};
#endif

// Pixel by pixel, the few a row ends with too near the image's right edge for a group of four.
Q_NEVER_INLINE void blendTail(quint32 *row, int x0, int x1, const Row &r, QRgb color)
{
    for (int x = x0; x <= x1; ++x) {
        const quint32 alpha = quint32(coverage(r, float(x)));
        if (alpha) blendPixel(row[x], std::min(alpha, 255u), color);
    }
}

// One segment's rows, each from x0 to x1 at its own across and along at pixel 0, gathered before any
// is blended: reckoning the bounds in double precision between blends cost a row more than its pixels.
struct Span {
    quint32 *row;
    int x0, x1;
    float across0, along0;
};

#if defined(__SSE2__)
// The coverage of four pixels of a span, 0..255 each: single precision, as `coverage` reckons one.
Q_ALWAYS_INLINE __m128i coverageFour(__m128 xs, __m128 across0, __m128 along0, const Lanes &lanes)
{
    const __m128 zero = _mm_setzero_ps(), halfPixel = _mm_set1_ps(0.5f);
    const __m128 across = _mm_and_ps(_mm_add_ps(across0, _mm_mul_ps(xs, lanes.acrossStep)),
                                     _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128 along = _mm_add_ps(along0, _mm_mul_ps(xs, lanes.alongStep));
    const __m128 a = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(_mm_add_ps(across, halfPixel), lanes.half),
                                                 _mm_max_ps(_mm_sub_ps(across, halfPixel), lanes.minusHalf)));
    const __m128 b = _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(_mm_add_ps(along, halfPixel), lanes.length),
                                                 _mm_max_ps(_mm_sub_ps(along, halfPixel), zero)));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, b), _mm_set1_ps(255.0f)), halfPixel));
}
#endif

Q_ALWAYS_INLINE void blendSpanTail(const Span &span, int x, int width, const Row &shape, QRgb color)
{
    if (x > span.x1 || x >= width) return;
    Row r = shape;
    r.across0 = span.across0;
    r.along0 = span.along0;
    blendTail(span.row, x, std::min(span.x1, width - 1), r, color);
}

void blendSpans(const Span *spans, int count, int width, const Row &shape, const Lanes &lanes, QRgb color)
{
    for (const Span *span = spans, *end = spans + count; span != end; ++span) {
        int x = span->x0;
#if defined(__SSE2__)
        // Whole groups of four up to the image's right edge, and the last few alone. The columns
        // count up in the lanes themselves; small whole numbers add exactly.
        const int last = std::min(span->x1, width - 4);
        const __m128 across0 = _mm_set1_ps(span->across0), along0 = _mm_set1_ps(span->along0);
        __m128 xs = _mm_add_ps(_mm_set1_ps(float(x)), _mm_setr_ps(0, 1, 2, 3));
        for (; x <= last; x += 4, xs = _mm_add_ps(xs, _mm_set1_ps(4.0f)))
            blendFour(span->row + x, coverageFour(xs, across0, along0, lanes), lanes.color16);
#else
        (void)lanes;
#endif
        blendSpanTail(*span, x, width, shape, color);
    }
}

#if defined(QUORREL_ARC_RASTER_AVX2)
// blendPair and mul255 on four pixels at once, each channel in a 16-bit lane of one register.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE __m256i mul255Wide(__m256i x, __m256i a)
{
    const __m256i t = _mm256_mullo_epi16(x, a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// As blendFour, the four pixels in one register: the same arithmetic, in half the instructions.
__attribute__((target("avx2"))) Q_ALWAYS_INLINE void blendFourWide(quint32 *pixels4, __m128i alpha, __m256i color16)
{
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) return;
    // Each pixel's coverage over its four channels: pixels 0 and 1 in the low half, 2 and 3 in the high.
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(alpha),
        _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12,
                         -1, 12, -1, 12, -1));
    auto *at = reinterpret_cast<__m128i *>(pixels4);
    const __m256i pixels = _mm256_cvtepu8_epi16(_mm_loadu_si128(at));
    const __m256i source = mul255Wide(color16, spread);
    const __m256i sourceAlpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m256i blended =
        _mm256_add_epi16(source, mul255Wide(pixels, _mm256_sub_epi16(_mm256_set1_epi16(255), sourceAlpha)));
    // Packing works within each half: pixels 0 1 0 1 | 2 3 2 3, of which the first of each half.
    const __m256i packed = _mm256_packus_epi16(blended, blended);
    _mm_storeu_si128(at, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}

__attribute__((target("avx2"))) void blendSpansWide(const Span *spans, int count, int width, const Row &shape,
                                                    const Lanes &lanes, QRgb color)
{
    const __m256i color16 = _mm256_broadcastsi128_si256(lanes.color16);
    for (const Span *span = spans, *end = spans + count; span != end; ++span) {
        int x = span->x0;
        const int last = std::min(span->x1, width - 4);
        const __m128 across0 = _mm_set1_ps(span->across0), along0 = _mm_set1_ps(span->along0);
        __m128 xs = _mm_add_ps(_mm_set1_ps(float(x)), _mm_setr_ps(0, 1, 2, 3));
        for (; x <= last; x += 4, xs = _mm_add_ps(xs, _mm_set1_ps(4.0f)))
            blendFourWide(span->row + x, coverageFour(xs, across0, along0, lanes), color16);
        blendSpanTail(*span, x, width, shape, color);
    }
}
#endif

using SpanBlender = void (*)(const Span *, int, int, const Row &, const Lanes &, QRgb);

bool wideLanes = true;

// The processor's widest way to blend, found once.
SpanBlender spanBlender()
{
#if defined(QUORREL_ARC_RASTER_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && wideLanes ? blendSpansWide : blendSpans;
#else
    return blendSpans;
#endif
}

// Rows above clipTop or below clipBottom are left alone, so that a strip of rows can be blended on its own.
void segment(const Target &target, QPointF a, QPointF b, double width, QRgb color, int clipTop, int clipBottom)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !(width > 0) || qAlpha(color) == 0) return;
    const double ux = dx / length, uy = dy / length;
    const double nx = -uy, ny = ux;
    const double half = width / 2;
    // Pixel centres that can get any coverage lie within half a pixel of the band.
    const double reachAcross = half + 0.5, reachAlong = 0.5;
    const double ex = std::abs(nx) * reachAcross + std::abs(ux) * reachAlong;
    const double ey = std::abs(ny) * reachAcross + std::abs(uy) * reachAlong;
    const int w = target.width, h = target.height;
    const int top = std::max({0, clipTop, int(std::floor(std::min(a.y(), b.y()) - ey))});
    const int bottom = std::min({h - 1, clipBottom, int(std::ceil(std::max(a.y(), b.y()) + ey))});
    const double boxLeft = std::max(0.0, std::floor(std::min(a.x(), b.x()) - ex));
    const double boxRight = std::min(double(w - 1), std::ceil(std::max(a.x(), b.x()) + ex));
    if (top > bottom || boxLeft > boxRight) return;
    // In a row, across and along each run linearly in x and hold it between two reaches: x lies
    // strictly between (reach - value at 0) / step for the nearer and the farther reach, which
    // swap where the step is negative. A step too small to divide by leaves the row all in or out.
    const double acrossInverse = std::abs(nx) < 1e-12 ? 0 : 1 / nx, alongInverse = std::abs(ux) < 1e-12 ? 0 : 1 / ux;
    const double acrossFirst = nx < 0 ? reachAcross : -reachAcross, acrossLast = -acrossFirst;
    const double alongLow = -reachAlong, alongHigh = length + reachAlong;
    const double alongFirst = ux < 0 ? alongHigh : alongLow, alongLast = ux < 0 ? alongLow : alongHigh;
    const double startX = 0.5 - a.x();
    const Row shape{0, 0, float(nx), float(ux), float(half), float(length)};
    const Lanes lanes(shape, color);
    const SpanBlender blend = spanBlender();
    constexpr int batch = 32;
    Span spans[batch];
    int count = 0;
    uchar *line = target.bits + top * target.stride;
    for (int y = top; y <= bottom; ++y, line += target.stride) {
        const double cy = y + 0.5 - a.y();
        // across = (x + 0.5 - ax) nx + cy ny; along = (x + 0.5 - ax) ux + cy uy
        const double across0 = startX * nx + cy * ny, along0 = startX * ux + cy * uy;
        double left = boxLeft, right = boxRight;
        if (acrossInverse == 0) {
            if (across0 <= -reachAcross || across0 >= reachAcross) continue;
        } else {
            left = std::max(left, (acrossFirst - across0) * acrossInverse);
            right = std::min(right, (acrossLast - across0) * acrossInverse);
        }
        if (alongInverse == 0) {
            if (along0 <= alongLow || along0 >= alongHigh) continue;
        } else {
            left = std::max(left, (alongFirst - along0) * alongInverse);
            right = std::min(right, (alongLast - along0) * alongInverse);
        }
        if (left > right) continue;
        Q_ASSERT(left >= 0 && right <= w - 1);
        // Only the columns strictly inside both reaches can take any coverage (a pixel a hair inside
        // takes less than half a level), so the row runs from the first whole column past left to
        // the last before right; both lie within the image here, so truncation floors them.
        int x0 = int(left);
        if (x0 < left) ++x0;
        const int x1 = int(right);
        if (x0 > x1) continue;
        spans[count++] = {reinterpret_cast<quint32 *>(line), x0, x1, float(across0), float(along0)};
        if (count == batch) {
            blend(spans, count, w, shape, lanes, color);
            count = 0;
        }
    }
    blend(spans, count, w, shape, lanes, color);
}

} // namespace

void setWideLanes(bool allowed)
{
    wideLanes = allowed;
}

void blendSegment(QImage &image, QPointF a, QPointF b, double width, QRgb color)
{
    segment(Target(image), a, b, width, color, 0, image.height() - 1);
}

namespace {

void disc(const Target &target, QPointF centre, double radius, QRgb color, int clipTop, int clipBottom)
{
    if (!(radius > 0) || qAlpha(color) == 0) return;
    const double reach = radius + 0.5;
    const double w = target.width, h = target.height;
    const double top = std::max({0.0, double(clipTop), std::floor(centre.y() - reach)});
    const double bottom = std::min({h - 1, double(clipBottom), std::ceil(centre.y() + reach)});
    const double left = std::max(0.0, std::floor(centre.x() - reach)), right = std::min(w - 1, std::ceil(centre.x() + reach));
    if (!(top <= bottom && left <= right)) return;
    const qsizetype stride = target.stride;
    uchar *bits = target.bits;
    const float outer = float(reach);
#if defined(__SSE2__)
    // Four pixels at a time, each reckoned as the single one below: the offsets in double precision
    // and rounded to single, the rest in single precision.
    const __m128 outer4 = _mm_set1_ps(outer), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 scale = _mm_set1_ps(255.0f), halfPixel = _mm_set1_ps(0.5f);
    const __m128d centreX = _mm_set1_pd(centre.x()), half = _mm_set1_pd(0.5);
    const __m128i color16 = unpackedColor(color);
#endif
    for (int y = int(top); y <= int(bottom); ++y) {
        const float dy = float(y + 0.5 - centre.y());
        auto *row = reinterpret_cast<quint32 *>(bits + y * stride);
        int x = int(left);
#if defined(__SSE2__)
        const __m128 dy2 = _mm_set1_ps(dy * dy);
        for (; x + 3 <= int(right); x += 4) {
            const __m128d lo = _mm_sub_pd(_mm_add_pd(_mm_setr_pd(x, x + 1), half), centreX);
            const __m128d hi = _mm_sub_pd(_mm_add_pd(_mm_setr_pd(x + 2, x + 3), half), centreX);
            const __m128 dx = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
            const __m128 cover = _mm_min_ps(_mm_sub_ps(outer4, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2))), one);
            // No coverage rounds to nothing, which leaves a pixel as it was.
            const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_max_ps(cover, zero), scale), halfPixel);
            blendFour(row + x, _mm_cvttps_epi32(scaled), color16);
        }
#endif
        for (; x <= int(right); ++x) {
            const float dx = float(x + 0.5 - centre.x());
            const float cover = std::min(1.0f, outer - std::sqrt(dx * dx + dy * dy));
            if (cover > 0) blendPixel(row[x], quint32(cover * 255 + 0.5f), color);
        }
    }
}

} // namespace

void blendDisc(QImage &image, QPointF centre, double radius, QRgb color)
{
    disc(Target(image), centre, radius, color, 0, image.height() - 1);
}

void blendPolyline(QImage &image, const std::vector<QPointF> &points, double width, QRgb color)
{
    if (points.size() < 2) return;
    const Target target(image);
    for (size_t k = 1; k < points.size(); ++k)
        segment(target, points[k - 1], points[k], width, color, 0, target.height - 1);
}

namespace {

// Threads kept warm between frames; the painting thread works a strip as well.
QThreadPool &stripPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 0, Batch::maxWorkers));
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace

// Takes strips until none is left. A worker the pool has not started by the time the painting thread
// runs out of strips is taken back, so a busy machine's late thread costs the frame nothing.
class Batch::Worker : public QRunnable {
public:
    explicit Worker(Batch &batch) : m_batch(batch) { setAutoDelete(false); }
    void run() override
    {
        m_batch.runStrips();
        m_batch.m_workerExits.release();
    }

private:
    Batch &m_batch;
};

Batch::Batch() = default;
Batch::~Batch()
{
    finish(); // no worker may outlive the batch it blends
}

QRectF Batch::addPolyline(const std::vector<QPointF> &points, double width, QRgb color, double scale)
{
    if (points.size() < 2) return {};
    const size_t first = m_points.size();
    double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
    for (const QPointF &v : points) {
        const QPointF p = v * scale;
        m_points.push_back(p);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const QRectF box(QPointF(left, top), QPointF(right, bottom));
    if (qAlpha(color) == 0 || !(width > 0)) {
        m_points.resize(first);
        return box;
    }
    // The rows a segment reaches lie within half its width and a pixel of its ends; a row or two
    // more on either side only has a strip look at a segment that draws nothing in it.
    const double reach = width / 2 + 2;
    m_items.push_back({first, points.size(), width, top - reach, bottom + reach, color});
    m_segments += points.size() - 1;
    return box;
}

void Batch::addDisc(QPointF centre, double radius, QRgb color)
{
    if (qAlpha(color) == 0 || !(radius > 0)) return;
    m_items.push_back({m_points.size(), 1, radius, centre.y() - radius - 2, centre.y() + radius + 2, color});
    m_points.push_back(centre);
}

void Batch::blendStrip(int top, int bottom) const
{
    // A reach that is not a number leaves its item in every strip, where it cuts itself to what it draws.
    auto misses = [&](double from, double to) { return from > bottom || to < top; };
    for (const Item &item : m_items) {
        if (misses(item.top, item.bottom)) continue;
        const QPointF *p = m_points.data() + item.first;
        if (item.count == 1) {
            disc(*m_target, p[0], item.size, item.color, top, bottom);
            continue;
        }
        const double reach = item.size / 2 + 2;
        for (size_t k = 1; k < item.count; ++k) {
            if (misses(std::min(p[k - 1].y(), p[k].y()) - reach, std::max(p[k - 1].y(), p[k].y()) + reach)) continue;
            segment(*m_target, p[k - 1], p[k], item.size, item.color, top, bottom);
        }
    }
}

void Batch::runStrips()
{
    for (int s; (s = m_nextStrip.fetch_add(1, std::memory_order_relaxed)) < m_stripCount;) {
        const int top = m_firstRow + s * m_stripRows;
        blendStrip(top, std::min(m_lastRow, top + m_stripRows - 1));
    }
}

void Batch::blendInto(QImage &image)
{
    start(image);
    finish();
}

void Batch::start(QImage &image)
{
    m_target = std::make_unique<Target>(image);
    const int height = m_target->height;
    QThreadPool &pool = stripPool();
    m_startedWorkers = m_segments >= size_t(m_threadsFrom) && height >= strips ? pool.maxThreadCount() : 0;
    // Strips of equal height over the rows the items reach (all rows where a reach is not a number):
    // each pixel belongs to one strip, which blends every item in the order added, so whichever
    // thread blends it the pixel is the same.
    double top = height, bottom = -1;
    bool unbounded = false;
    for (const Item &item : m_items) {
        unbounded = unbounded || !(item.top == item.top) || !(item.bottom == item.bottom);
        top = std::min(top, item.top);
        bottom = std::max(bottom, item.bottom);
    }
    m_firstRow = unbounded ? 0 : int(std::max(0.0, std::floor(top)));
    m_lastRow = unbounded ? height - 1 : int(std::min(double(height - 1), std::ceil(bottom)));
    const int strips = m_startedWorkers > 0 ? Batch::strips : 1;
    m_stripRows = std::max(1, (m_lastRow - m_firstRow + strips) / strips);
    m_stripCount = m_lastRow < m_firstRow ? 0 : (m_lastRow - m_firstRow) / m_stripRows + 1;
    m_nextStrip.store(0, std::memory_order_relaxed);
    while (int(m_workers.size()) < m_startedWorkers) m_workers.push_back(std::make_unique<Worker>(*this));
    // The pool's start() publishes everything written so far to the workers.
    for (int w = 0; w < m_startedWorkers; ++w) pool.start(m_workers[size_t(w)].get());
}

void Batch::finish()
{
    if (!m_target) return;
    runStrips();
    QThreadPool &pool = stripPool();
    int running = 0;
    for (int w = 0; w < m_startedWorkers; ++w) running += pool.tryTake(m_workers[size_t(w)].get()) ? 0 : 1;
    for (int w = 0; w < running; ++w) m_workerExits.acquire();
    m_startedWorkers = 0;
    m_target.reset();
    m_items.clear();
    m_points.clear();
    m_segments = 0;
}

} // namespace GraphArcRaster
