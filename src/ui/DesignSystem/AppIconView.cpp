/*
 * Turns an icon value into drawn pixels in stages: an image path is resolved for the wanted form,
 * rasterized to a white mask, recoloured and scaled into the target rectangle. paint() runs the
 * whole chain, and the widget holds the settings it passes along on a repaint. Masks are shared
 * process-wide through rasterCache(), while coloured copies live in a second cache inside paint().
 * Both are plain containers without a lock, so the functions that touch them belong on one thread.
 */
#include "AppIconView.h"

#include "DS.h"
#include "Theme.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace {

std::function<QString(const QString &)> &lookupOverride()
{
    static std::function<QString(const QString &)> f;
    return f;
}

// Never emptied: the set of icons, forms and sizes the interface uses is small.
QHash<QString, QImage> &rasterCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

QString imagePath(const QString &name)
{
    // A replacement lookup has the last word: its answer is returned without an existence check,
    // and an empty answer counts as not found.
    if (lookupOverride())
        return lookupOverride()(name);
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

bool boldWeight(QFont::Weight weight)
{
    // Exact matches only, so weights such as Black take the Regular form first.
    return weight == QFont::DemiBold || weight == QFont::Bold;
}

} // namespace

namespace IconRenderer {

QStringList suffixOrder(QFont::Weight weight, bool fill)
{
    // Fill wins over weight: a bold filled icon falls back to Regular and is not looked for as
    // Bold.
    if (fill)
        return {QStringLiteral("Fill"), QStringLiteral("Regular")};
    if (boldWeight(weight))
        return {QStringLiteral("Bold"), QStringLiteral("Regular")};
    return {QStringLiteral("Regular"), QStringLiteral("Bold")};
}

QString resolvedImagePath(AppIcon icon, QFont::Weight weight, bool fill)
{
    const QString base = QStringLiteral("Phosphor") + AppIcons::phosphorName(icon);
    for (const QString &suffix : suffixOrder(weight, fill)) {
        const QString path = imagePath(base + suffix);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QString resolvedKey(AppIcon icon, QFont::Weight weight, bool fill)
{
    const QString base = QStringLiteral("Phosphor") + AppIcons::phosphorName(icon);
    if (fill)
        return base + QStringLiteral("Fill");
    if (boldWeight(weight))
        return base + QStringLiteral("Bold");
    return base + QStringLiteral("Regular");
}

QString cacheKey(const QString &key, qreal pointSize)
{
    QString size = QString::number(pointSize, 'g', 12);
    // 'g' drops a zero fraction, so 16 prints as "16" and gets ".0" here, while 16.5 and exponent
    // forms stay as they are.
    if (!size.contains(u'.') && !size.contains(u'e'))
        size += QStringLiteral(".0");
    return key + u'@' + size;
}

int pixelSide(qreal pointSize)
{
    // lround has no defined result for NaN or infinity, so these end here.
    if (!std::isfinite(pointSize))
        return 1;
    // Size 16 gives 48 pixels and 16.5 gives 49.5, rounded to 50; zero and negative sizes end at
    // 1.
    const long n = std::lround(pointSize * 3);
    return n < 2 ? 1 : int(n);
}

QImage templateImage(AppIcon icon, qreal size, bool fill, QFont::Weight weight)
{
    const QString path = resolvedImagePath(icon, weight, fill);
    // An unresolved icon leaves before the cache is touched, so a missing image is looked up again
    // next time.
    if (path.isEmpty())
        return {};
    const QString key = cacheKey(resolvedKey(icon, weight, fill), size);
    auto it = rasterCache().constFind(key);
    if (it != rasterCache().constEnd())
        return *it;
    const int n = pixelSide(size);
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer svg(path);
    // An unreadable SVG leaves the image transparent; that blank mask is cached and returned like
    // a good one.
    if (svg.isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, n, n));
        // SourceIn keeps the alpha already drawn and replaces the colour, which turns the artwork
        // into a pure coverage mask.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), Qt::white);
    }
    // The ratio makes the logical side equal the requested size even after rounding: 50 pixels for
    // 16.5 give about 3.03. A size of zero must not be divided by.
    image.setDevicePixelRatio(size > 0 ? n / size : 1.0);
    rasterCache().insert(key, image);
    return image;
}

QImage tinted(const QImage &templateImage, const QColor &color)
{
    if (templateImage.isNull())
        return {};
    QImage out = templateImage.copy();
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // rect() counts pixels while the painter works in logical units, so on a mask of ratio 3 the
    // fill overshoots and is clipped to the image.
    p.fillRect(out.rect(), color);
    return out;
}

void paint(QPainter &painter, const QRectF &rect, AppIcon icon, qreal size, const QColor &color,
           QFont::Weight weight, bool fill)
{
    const QImage mask = templateImage(icon, size, fill, weight);
    if (mask.isNull())
        return;
    // Icons are drawn in a handful of token colours: keep each tinted copy.
    static QCache<QString, QImage> tintedCache(1024);
    // rgba() includes the alpha, so a translucent and an opaque use of one colour are separate
    // entries.
    const QString key = cacheKey(resolvedKey(icon, weight, fill), size) + u'#' + QString::number(color.rgba(), 16);
    QImage *image = tintedCache.object(key);
    if (!image) {
        image = new QImage(tinted(mask, color));
        // The cache takes ownership. The pointer stays usable below because an entry of default
        // cost 1 fits the limit of 1024 and is not evicted by its own insertion.
        tintedCache.insert(key, image);
    }
    const QRectF target(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *image);
    painter.restore();
}

void setImageLookup(std::function<QString(const QString &)> lookup)
{
    lookupOverride() = std::move(lookup);
    rasterCache().clear();
}

int cachedCount()
{
    return int(rasterCache().size());
}

} // namespace IconRenderer

AppIconView::AppIconView(AppIcon icon, qreal size, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(DS::ink())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void AppIconView::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void AppIconView::setIconSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

void AppIconView::setWeight(QFont::Weight weight)
{
    m_weight = weight;
    update();
}

void AppIconView::setFill(bool fill)
{
    m_fill = fill;
    update();
}

void AppIconView::setColor(const ThemedColor &color)
{
    m_color = color;
    update();
}

void AppIconView::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    update();
}

QSize AppIconView::sizeHint() const
{
    // Rounded up so that a fractional icon fits: 16.5 needs a 17-pixel widget.
    const int side = qCeil(m_size);
    return {side, side};
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_mirrored) {
        // Scaling by −1 alone would put the icon at negative x, outside the widget; the shift by
        // the width maps x to width − x.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    IconRenderer::paint(p, rect(), m_icon, m_size, m_color.current(), m_weight, m_fill);
}
