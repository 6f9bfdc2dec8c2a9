#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Where the kit's remote pictures come from. The application binds the
// thumbnail loader (with its memory and disk caches) and a plain loader for
// site icons; tests bind scripted sources.
class RemoteImageSource {
public:
    virtual ~RemoteImageSource() = default;

    // Loads `url`, scaled so that its longer side is at most `maxPixel` (0: as is),
    // and calls `done` once on the main thread with the image, or a null image
    // when it cannot be had. `done` may run before load() returns (a cache hit);
    // it is not called once `receiver` is gone.
    virtual void load(const QUrl &url, int maxPixel, QObject *receiver, std::function<void(const QImage &)> done) = 0;

    // The key two requests share when they ask for the same image; empty for an
    // address that is no remote image (not http or https with a host, or an
    // address of the favicon service).
    virtual QString requestKey(const QUrl &url) const;

    static RemoteImageSource *thumbnails();
    static void setThumbnails(RemoteImageSource *source);
    static RemoteImageSource *siteIcons();
    static void setSiteIcons(RemoteImageSource *source);
};
