/*
 * Draws drop shadows of rounded rectangles and keeps them attached to widgets. For each look a
 * small square is painted, blurred and tinted once, then cached; painting cuts it into nine pieces
 * and stretches the middle ones to the size wanted. ShadowUnderlay is a sibling widget that
 * watches its target's events, recomputes its geometry, visibility and stacking in follow(), and
 * paints through the cached images.
 */
#include "Shadow.h"

#include <QCache>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace {

// One horizontal and one vertical box pass over an 8-bit alpha image. The rows are found
// from the image's bits once: asking the image for each row (twice a pixel in the vertical
// pass) cost most of a shadow's first paint.
void boxBlur(QImage &img, int r)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    // Both passes write in place, so each row or column is copied here first; the window must sum
    // values that are not yet blurred.
    std::vector<int> line(size_t(qMax(w, h)));
    const int window = 2 * r + 1;
    uchar *const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    const auto scanLine = [bits, stride](int y) { return bits + y * stride; };
    for (int y = 0; y < h; ++y) {
        uchar *row = scanLine(y);
        for (int x = 0; x < w; ++x)
            line[size_t(x)] = row[x];
        int sum = 0;
        // Samples outside the image count as 0 but the divisor stays the full window, so values
        // fade towards the edges.
        for (int x = -r; x <= r; ++x)
            sum += (x >= 0 && x < w) ? line[size_t(x)] : 0;
        for (int x = 0; x < w; ++x) {
            row[x] = uchar(sum / window);
            // Moving the window one step drops one sample and adds one, so the cost per pixel does
            // not grow with r. With r = 2, going from x = 5 to 6 drops 3 and adds 8.
            const int out = x - r, in = x + r + 1;
            sum += (in < w ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[size_t(y)] = scanLine(y)[x];
        int sum = 0;
        for (int y = -r; y <= r; ++y)
            sum += (y >= 0 && y < h) ? line[size_t(y)] : 0;
        for (int y = 0; y < h; ++y) {
            scanLine(y)[x] = uchar(sum / window);
            const int out = y - r, in = y + r + 1;
            sum += (in < h ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
        }
    }
}

// Three box passes approximate a Gaussian of standard deviation sigma.
void gaussianBlur(QImage &alpha, qreal sigma)
{
    if (sigma <= 0)
        return;
    // Three boxes of width w have a combined variance of 3(w² - 1) / 12; solving for sigma² gives
    // w, and r is (w - 1) / 2. A sigma of 6 gives w ≈ 12.04 and r ≈ 5.52, rounded to 6.
    const int r = qMax(1, qRound((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0));
    for (int i = 0; i < 3; ++i)
        boxBlur(alpha, r);
}

struct Slice {
    QImage image;  // square, `side` logical px at `dpr`
    qreal edge = 0; // logical size of one corner patch
};

Slice makeSlice(qreal corner, const ShadowToken &token, qreal dpr)
{
    const qreal ext = ShadowPainter::extent(token.radius);
    // The corner patch reaches far enough into the shape that the blur there is
    // at full strength, so the stretched middle row and column are uniform.
    const qreal edge = ext + qMax(corner, ext);
    const qreal side = 2 * edge + 2;
    const int px = qMax(1, qCeil(side * dpr));
    QImage alpha(px, px, QImage::Format_Alpha8);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath path;
        path.addRoundedRect(QRectF(ext, ext, side - 2 * ext, side - 2 * ext), corner, corner);
        p.fillPath(path, QColor(0, 0, 0, 255));
    }
    // Sigma is half the blur radius, scaled by dpr because the blur works in device pixels.
    gaussianBlur(alpha, token.radius / 2.0 * dpr);
    QImage tinted(px, px, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, alpha);
        // SourceIn keeps the fill only where the blurred alpha is, so the token's colour takes on
        // the shadow's shape and its own opacity still counts.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), token.color);
    }
    // Set after painting, so the drawing above works in raw pixels; paint() reads it back to find
    // source coordinates.
    tinted.setDevicePixelRatio(dpr);
    return {tinted, edge};
}

// Each slice is inserted at the default cost of 1, so up to 64 are kept before QCache drops the
// least recently used.
QCache<QString, Slice> &sliceCache()
{
    static QCache<QString, Slice> cache(64);
    return cache;
}

} // namespace

namespace ShadowPainter {

// Sigma is half the blur radius, so 1.5 times the radius is three sigma. A radius of 5 gives 7.5,
// rounded up to 8.
qreal extent(qreal blurRadius)
{
    return blurRadius > 0 ? std::ceil(blurRadius * 1.5) : 0;
}

void paint(QPainter &painter, const QRectF &shape, qreal cornerRadius, const ShadowToken &token)
{
    if (token.isNone() || shape.isEmpty())
        return;
    // A radius above half the shorter side cannot be drawn: 16 on a 100 × 20 shape becomes 10.
    const qreal corner = qBound<qreal>(0, cornerRadius, qMin(shape.width(), shape.height()) / 2);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Shape size and vertical offset are absent from the key because they affect only where the
    // image is drawn, not its pixels.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(corner).arg(token.color.rgba()).arg(token.radius).arg(dpr);
    Slice *slice = sliceCache().object(key);
    if (!slice) {
        slice = new Slice(makeSlice(corner, token, dpr));
        // The cache takes ownership, so the pointer is used only within this call.
        sliceCache().insert(key, slice);
    }
    const qreal ext = extent(token.radius);
    const QRectF target = shape.translated(0, token.y).adjusted(-ext, -ext, ext, ext);
    const qreal e = slice->edge;
    const qreal side = 2 * e + 2;
    if (target.width() < 2 * e || target.height() < 2 * e) {
        // Too small to slice: the whole blurred shape, squeezed.
        painter.drawImage(target, slice->image);
        return;
    }
    // Source coordinates in pixels; the middle column and row are stretched.
    const qreal s = slice->image.devicePixelRatio();
    const qreal xs[4] = {0, e, side - e, side};
    const qreal ys[4] = {0, e, side - e, side};
    const qreal xt[4] = {target.left(), target.left() + e, target.right() - e, target.right()};
    const qreal yt[4] = {target.top(), target.top() + e, target.bottom() - e, target.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF dst(QPointF(xt[col], yt[row]), QPointF(xt[col + 1], yt[row + 1]));
            // The middle column or row vanishes when the target is exactly two edges wide or high.
            if (dst.width() <= 0 || dst.height() <= 0)
                continue;
            const QRectF src(QPointF(xs[col] * s, ys[row] * s), QPointF(xs[col + 1] * s, ys[row + 1] * s));
            painter.drawImage(dst, slice->image, src);
        }
    }
}

} // namespace ShadowPainter

ShadowUnderlay::ShadowUnderlay(QWidget *target) : QWidget(target ? target->parentWidget() : nullptr), m_target(target)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (target) {
        target->installEventFilter(this);
        // The underlay belongs to the target's parent, not to the target, so it needs this to go
        // away with it.
        connect(target, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
    }
}

void ShadowUnderlay::setToken(const ShadowToken &token)
{
    if (token == m_token)
        return;
    m_token = token;
    // The token's blur and offset set the margin, and an empty token hides the widget, so geometry
    // and visibility are redone.
    follow();
    update();
}

void ShadowUnderlay::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::ParentChange:
            // The underlay must stay a sibling to be stacked under the target. setParent() also
            // hides it, and follow() shows it again if needed.
            setParent(m_target->parentWidget());
            follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void ShadowUnderlay::follow()
{
    if (!m_target || !parentWidget() || m_target->parentWidget() != parentWidget()) {
        hide();
        return;
    }
    const qreal ext = ShadowPainter::extent(m_token.radius);
    // The offset is added on all four sides, with 1 spare for rounding: an extent of 18 and an
    // offset of 4 give 23.
    const int margin = qCeil(ext + qAbs(m_token.y)) + 1;
    setGeometry(m_target->geometry().adjusted(-margin, -margin, margin, margin));
    // Visibility is asked relative to the parent, so a target inside a parent not yet shown still
    // gets its shadow when the parent appears.
    setVisible(m_target->isVisibleTo(parentWidget()) && !m_token.isNone());
    stackUnder(m_target);
}

void ShadowUnderlay::paintEvent(QPaintEvent *)
{
    if (!m_target)
        return;
    QPainter p(this);
    // Both geometries are in the parent's coordinates; subtracting the underlay's corner puts the
    // shape in its own.
    const QRectF shape(m_target->geometry().translated(-geometry().topLeft()));
    ShadowPainter::paint(p, shape, m_cornerRadius, m_token);
}
