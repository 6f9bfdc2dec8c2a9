/*
 * Serves remote images by address to callers that ask repeatedly, such as painting code. An
 * unknown address enters m_inFlight, and arrived() moves it to m_images or m_failed, where it
 * stays until resetForTests(). A caller given a null image learns of a later success through
 * imageArrived.
 */
#include "CanvasTiles.h"

#include "Canvas/CanvasCardLayout.h"
#include "DesignSystem/RemoteImageSource.h"

#include <QPointer>
#include <cmath>

CanvasTiles &CanvasTiles::shared()
{
    static CanvasTiles *tiles = new CanvasTiles;
    return *tiles;
}

QImage CanvasTiles::image(const QUrl &url, double pixelRatio)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    if (const auto it = m_images.constFind(url); it != m_images.cend())
        return *it;
    if (m_inFlight.contains(url) || m_failed.contains(url))
        return {};
    const QString scheme = url.scheme().toLower();
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (source && source->requestKey(url).isEmpty())
        source = RemoteImageSource::siteIcons();
    if ((scheme != u"http" && scheme != u"https") || !source) {
        m_failed.insert(url);
        return {};
    }
    // Must precede load(), which may answer before it returns; arrived() would otherwise remove
    // nothing and the address would stay in flight.
    m_inFlight.insert(url);
    ++m_loadsStarted;
    // At a pixel ratio of 2 this is 280 × 4 × 2 = 2240. The first request fixes the size, as later
    // ones get the stored image whatever their ratio.
    const int maxPixel = int(std::ceil(kMaxWorldWidth * kMaxZoom * std::max(1.0, pixelRatio)));
    QPointer<CanvasTiles> self(this);
    source->load(url, maxPixel, this, [self, url](const QImage &loaded) {
        if (self)
            self->arrived(url, loaded);
    });
    if (const auto it = m_images.constFind(url); it != m_images.cend())
        return *it; // a cache hit answered at once
    return {};
}

void CanvasTiles::arrived(const QUrl &url, const QImage &loaded)
{
    m_inFlight.remove(url);
    if (loaded.isNull()) {
        m_failed.insert(url);
        return;
    }
    m_images.insert(url, loaded);
    // The scaled decode keeps the picture's proportions, so its aspect is the full image's.
    CanvasTileAspects::record(url, loaded.width(), loaded.height());
    emit imageArrived(url);
}

void CanvasTiles::resetForTests()
{
    m_images.clear();
    m_inFlight.clear();
    m_failed.clear();
    m_loadsStarted = 0;
}
