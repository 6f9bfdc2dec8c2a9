/*
 * Turns the src text of an image cell into a thumbnail, from memory where it can. A data URL is
 * decoded within the call; a web address gives a null image at first, and loaded() tells listeners
 * to ask again once the fetch ends, well or badly. A source that fails is remembered, and this
 * object doesn't try it again.
 */
#include "TableImageCache.h"

#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/LinkGate.h"

#include <QUrl>

TableImageCache::TableImageCache(qreal devicePixelRatio, QObject *parent)
    : QObject(parent), m_dpr(std::max<qreal>(devicePixelRatio, 1))
{
}

QImage TableImageCache::decodeDataUrl(const QString &src)
{
    if (!src.startsWith(u"data:"))
        return {};
    const QStringList pieces = src.split(u',', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(pieces.last().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || pieces.last().contains(u' ') || pieces.last().contains(u'\n'))
        return {};
    return QImage::fromData(*bytes);
}

QImage TableImageCache::scaled(const QImage &image) const
{
    if (image.isNull())
        return {};
    // Counted in device pixels: at a ratio of 2 the limit is 80, and a picture 60 high keeps its
    // size.
    const int height = int(kThumbnailHeight * m_dpr);
    QImage out = image.height() > height ? image.scaledToHeight(height, Qt::SmoothTransformation) : image;
    out.setDevicePixelRatio(m_dpr);
    return out;
}

QImage TableImageCache::thumbnail(const QString &src)
{
    if (src.isEmpty() || m_failed.contains(src))
        return {};
    if (const QImage *cached = m_images.object(src))
        return *cached;
    if (src.startsWith(u"data:")) {
        const QImage image = scaled(decodeDataUrl(src));
        if (image.isNull()) {
            m_failed.insert(src);
            return {};
        }
        // At a cost of 1 each, the limit of 240 counts pictures; the cache owns this copy and may
        // evict it.
        m_images.insert(src, new QImage(image), 1);
        return image;
    }
    const QUrl url(src);
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (!LinkGate::isWebAddress(url) || !source) {
        m_failed.insert(src);
        return {};
    }
    if (m_loading.contains(src))
        return {};
    // Marked before load(), so repaints during the fetch don't start another.
    m_loading.insert(src);
    source->load(url, int(kThumbnailHeight * m_dpr * 4), this, [this, src](const QImage &image) {
        m_loading.remove(src);
        if (image.isNull())
            m_failed.insert(src);
        else
            m_images.insert(src, new QImage(scaled(image)), 1);
        emit loaded();
    });
    return {};
}
