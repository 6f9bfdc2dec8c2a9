#pragma once

#include "RemoteImageSource.h"

#include <QCache>
#include <QHash>

class QNetworkAccessManager;

// Card pictures through the shared thumbnail loader (its memory and disk caches,
// the sign-out clearing, the signed-URL key rule).
class ThumbnailLoaderSource final : public RemoteImageSource {
public:
    void load(const QUrl &url, int maxPixel, QObject *receiver, std::function<void(const QImage &)> done) override;
    QString requestKey(const QUrl &url) const override;
};

// Site icons from the favicon service: small, never written to disk, kept in
// memory for the run.
class SiteIconSource final : public RemoteImageSource {
public:
    SiteIconSource();
    ~SiteIconSource() override;
    void load(const QUrl &url, int maxPixel, QObject *receiver, std::function<void(const QImage &)> done) override;
    QString requestKey(const QUrl &url) const override;

private:
    QNetworkAccessManager *m_network = nullptr;
    QCache<QString, QImage> m_cache{256};
};

// Binds both to the kit; called once at start by the application.
void installLoaderImageSources();
