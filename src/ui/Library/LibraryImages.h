#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

class QThreadPool;
class RemoteImageSource;

// The pictures one library view paints, loaded only when a card asks while it is
// on screen. What a picture's size is stays known for the view's life (it decides
// a card's height); the pixels themselves sit in a bounded cache, made to the size
// they are drawn at, and come back from the source's own caches when
// an evicted card scrolls into view again.
class LibraryImages : public QObject {
    Q_OBJECT
public:
    enum class State { none, loading, ready, failed };
    struct Look {
        State state = State::none;
        QSize size;   // of the image as loaded, before any scaling here
        QImage image; // null while loading, after a failure or when evicted
    };

    // `source` null: RemoteImageSource::thumbnails() at the time of each load.
    explicit LibraryImages(RemoteImageSource *source, bool siteIcons, QObject *parent = nullptr);

    // What is known of `url`; starts a load when nothing is, or when the pixels
    // were evicted. An address that is no remote image is failed at once.
    Look request(const QUrl &url);
    // What is known, without loading.
    Look peek(const QUrl &url) const;
    // The picture at exactly `devicePixels`, stretched or (`fill`) cut to fill, its corners
    // rounded by `cornerPixels`; null while it is not there or is being made (off the main
    // thread; `arrived` tells when it is ready). Made once per size: a card drawn again
    // only copies pixels, with no scaling and no clip.
    QImage fitted(const QUrl &url, const QSize &devicePixels, bool fill, qreal cornerPixels = 0);

    // The key under which `url`'s pixels are held: two addresses with one key share one picture.
    // Empty for an address that is no remote image.
    QString keyOf(const QUrl &url) const;

    void setSource(RemoteImageSource *source) { m_source = source; }
    // Pictures being made to size (tests wait for none).
    int fitting() const { return int(m_fitting.size()); }
    // The threads pictures are made to size on, shared by every view.
    static QThreadPool *fittingPool();
    // Bytes of pixels held (the benchmark's memory figure).
    qint64 heldBytes() const { return m_pixels.totalCost() * 1024; }

signals:
    // A load ended (with pixels or with a failure); the size may be new.
    void arrived(const QUrl &url);

private:
    RemoteImageSource *source() const;

    struct Meta {
        State state = State::none;
        QSize size;
        QSize fittedTo; // the held pixels were made for this size; invalid: as loaded
        bool fittedFill = false;
        qreal fittedCorner = 0;
    };
    RemoteImageSource *m_source;
    bool m_siteIcons;
    QHash<QString, Meta> m_meta;
    QSet<QString> m_inFlight;
    QSet<QString> m_fitting;
    QCache<QString, QImage> m_pixels; // cost in KiB
};
