/*
 * Fetches remote pictures for views and hands them to a callback, scaled down to the requested
 * pixel limit, with a null image standing for failure. Thumbnails go through a loader object per
 * request, while site icons use one network manager and an in-memory cache. A callback can run
 * before load() returns, on a rejected address or a cache hit, so callers must be ready for it
 * before they call.
 */
#include "LoaderImageSources.h"

#include "Platform/NativeThumbnailImageLoader.h"
#include "Platform/NativeTransportProxy.h"

#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {
// Shrinks but never enlarges: with a limit of 256 an 800 x 600 picture becomes 256 x 192. A limit
// of zero or less means no limit.
QImage bounded(const QImage &image, int maxPixel)
{
    if (image.isNull() || maxPixel <= 0 || std::max(image.width(), image.height()) <= maxPixel)
        return image;
    return image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
} // namespace

void ThumbnailLoaderSource::load(const QUrl &url, int maxPixel, QObject *receiver,
                                 std::function<void(const QImage &)> done)
{
    if (!NativeThumbnailImageLoader::hasValidRemoteURL(url)) {
        done(QImage());
        return;
    }
    // One loader per request, owned by the receiver so a view that goes away takes
    // its load with it.
    auto *loader = new NativeThumbnailImageLoader(receiver);
    auto answered = std::make_shared<bool>(false);
    // Runs on each state change and once directly after load(), so the shared flag ensures a
    // single answer. Deletion is deferred because this can be running inside the loader's own
    // signal.
    auto finish = [loader, maxPixel, done, answered] {
        const auto state = loader->state();
        if (*answered || (state != NativeThumbnailLoadState::success && state != NativeThumbnailLoadState::failure))
            return;
        *answered = true;
        QObject::disconnect(loader, nullptr, nullptr, nullptr);
        done(state == NativeThumbnailLoadState::success ? bounded(loader->image(), maxPixel) : QImage());
        loader->deleteLater();
    };
    QObject::connect(loader, &NativeThumbnailImageLoader::stateChanged, loader, finish);
    loader->load(url);
    finish(); // a memory-cache hit completes inside load()
}

QString ThumbnailLoaderSource::requestKey(const QUrl &url) const
{
    return NativeThumbnailImageLoader::hasValidRemoteURL(url) ? NativeThumbnailImageLoader::cacheKey(url) : QString();
}

SiteIconSource::SiteIconSource() : m_network(new QNetworkAccessManager)
{
    m_network->setProxyFactory(NativeTransportProxy::createProxyFactory());
    // A transfer that stalls for 15 seconds is aborted and then ends in the error path with a null
    // image.
    m_network->setTransferTimeout(15000);
}

SiteIconSource::~SiteIconSource()
{
    // The replies are children of the manager and go with it, so no finished handler is left
    // holding this source.
    delete m_network;
}

QString SiteIconSource::requestKey(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

void SiteIconSource::load(const QUrl &url, int maxPixel, QObject *receiver, std::function<void(const QImage &)> done)
{
    const QString key = requestKey(url);
    if (key.isEmpty()) {
        done(QImage());
        return;
    }
    // The cache holds icons at their decoded size, so one entry can serve requests with different
    // pixel limits.
    if (const QImage *cached = m_cache.object(key)) {
        done(bounded(*cached, maxPixel));
        return;
    }
    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    QPointer<QObject> guard(receiver);
    // The reply, not the receiver, is the context here, so an icon is still decoded and cached
    // when its view has gone.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, key, maxPixel, guard, done] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            QImageReader reader(reply);
            reader.setAutoTransform(true);
            image = reader.read();
            if (!image.isNull())
                m_cache.insert(key, new QImage(image));
        }
        if (guard) // the card that asked is gone: nothing to show it in
            done(bounded(image, maxPixel));
    });
}

void installLoaderImageSources()
{
    static ThumbnailLoaderSource thumbnails;
    static SiteIconSource *siteIcons = new SiteIconSource; // lives as long as the process
    RemoteImageSource::setThumbnails(&thumbnails);
    RemoteImageSource::setSiteIcons(siteIcons);
}
