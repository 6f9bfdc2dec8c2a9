#include "Library/LibraryImages.h"

#include "DesignSystem/RemoteImageSource.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>

namespace {

// The image loader's own limit for preview pictures.
constexpr int kLoadPixels = 960;
// Pixels kept per view: a few screens of cards at full size.
constexpr int kPixelBudgetKiB = 48 * 1024;

} // namespace

LibraryImages::LibraryImages(RemoteImageSource *source, bool siteIcons, QObject *parent)
    : QObject(parent), m_source(source), m_siteIcons(siteIcons)
{
    m_pixels.setMaxCost(kPixelBudgetKiB);
}

RemoteImageSource *LibraryImages::source() const
{
    if (m_source)
        return m_source;
    return m_siteIcons ? RemoteImageSource::siteIcons() : RemoteImageSource::thumbnails();
}

QString LibraryImages::keyOf(const QUrl &url) const
{
    // The thumbnail key refuses favicon-service addresses, which are exactly what site icons are.
    if (m_siteIcons)
        return url.isValid() && !url.host().isEmpty() ? url.toString(QUrl::FullyEncoded) : QString();
    RemoteImageSource *src = source();
    return src ? src->requestKey(url) : QString();
}

LibraryImages::Look LibraryImages::peek(const QUrl &url) const
{
    const QString key = keyOf(url);
    if (key.isEmpty())
        return {State::failed, {}, {}};
    const auto it = m_meta.constFind(key);
    if (it == m_meta.constEnd())
        return {};
    Look look{it->state, it->size, {}};
    if (const QImage *pixels = m_pixels.object(key))
        look.image = *pixels;
    return look;
}

LibraryImages::Look LibraryImages::request(const QUrl &url)
{
    Look look = peek(url);
    if (look.state == State::failed || look.state == State::loading)
        return look;
    if (look.state == State::ready && !look.image.isNull())
        return look;
    RemoteImageSource *src = source();
    // No loader bound (a tool or test without one): the card keeps its placeholder.
    if (!src)
        return look;
    const QString key = keyOf(url);
    if (m_inFlight.contains(key))
        return look;
    m_inFlight.insert(key);
    Meta &meta = m_meta[key];
    const State before = meta.state;
    if (before == State::none)
        meta.state = State::loading;
    // The callback may run before load() returns (a cache hit); its answer is then in `meta`.
    src->load(url, m_siteIcons ? 0 : kLoadPixels, this, [this, key, url](const QImage &image) {
        m_inFlight.remove(key);
        Meta &m = m_meta[key];
        if (image.isNull()) {
            // Pixels evicted earlier and now unavailable: the size still holds the card's place.
            if (m.state != State::ready)
                m.state = State::failed;
        } else {
            m.state = State::ready;
            m.size = image.size();
            // Kept as loaded until a card asks for its size (fitted), which scales it once.
            QImage kept = image;
            const int cost = qMax<qsizetype>(1, kept.sizeInBytes() / 1024);
            m_pixels.insert(key, new QImage(std::move(kept)), cost);
            m.fittedTo = QSize();
        }
        emit arrived(url);
    });
    return peek(url);
}

namespace {

struct Fit {
    QSize size;
    bool fill = false;
    qreal corner = 0;
};

QImage fitImage(const QImage &source, const Fit &fit)
{
    QImage out;
    if (fit.fill) {
        const QImage scaled = source.scaled(fit.size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        out = scaled.copy(QRect(QPoint((scaled.width() - fit.size.width()) / 2, (scaled.height() - fit.size.height()) / 2),
                                fit.size));
    } else {
        out = source.scaled(fit.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (fit.corner > 0) {
        out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter mask(&out);
        mask.setRenderHint(QPainter::Antialiasing);
        // Clearing what lies outside the rounded shape; a fill only touches what it covers.
        mask.setCompositionMode(QPainter::CompositionMode_Clear);
        const QRectF all(QPointF(0, 0), QSizeF(out.size()));
        QPainterPath outside;
        outside.addRect(all);
        QPainterPath shape;
        shape.addRoundedRect(all, fit.corner, fit.corner);
        mask.fillPath(outside.subtracted(shape), Qt::black);
    }
    return out;
}

} // namespace

QThreadPool *LibraryImages::fittingPool()
{
    // Not the global pool: the paint engine splits large fills across that one and waits for
    // them, so a frame would wait behind pictures being scaled.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("LibraryImages"));
        p->setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return pool;
}

QImage LibraryImages::fitted(const QUrl &url, const QSize &devicePixels, bool fill, qreal cornerPixels)
{
    if (devicePixels.isEmpty())
        return {};
    const QString key = keyOf(url);
    if (key.isEmpty())
        return {};
    if (!m_pixels.object(key))
        request(url);
    const QImage *held = m_pixels.object(key);
    if (!held)
        return {};
    Meta &meta = m_meta[key];
    if (meta.fittedTo == devicePixels && meta.fittedFill == fill && meta.fittedCorner == cornerPixels)
        return *held;
    if (m_fitting.contains(key))
        return {};
    if (meta.fittedTo.isValid()) {
        // Made for another size: start again from the picture as loaded.
        m_pixels.remove(key);
        meta.fittedTo = QSize();
        request(url);
        held = m_pixels.object(key);
        if (!held)
            return {};
    }
    // Scaling a picture costs more than drawing a whole frame: it runs off the main
    // thread, and the card shows its placeholder until the result is in.
    const Fit fit{devicePixels, fill, cornerPixels};
    m_fitting.insert(key);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, url, fit] {
        watcher->deleteLater();
        m_fitting.remove(key);
        const QImage out = watcher->result();
        if (out.isNull())
            return;
        Meta &m = m_meta[key];
        m.fittedTo = fit.size;
        m.fittedFill = fit.fill;
        m.fittedCorner = fit.corner;
        m_pixels.insert(key, new QImage(out), qMax<qsizetype>(1, out.sizeInBytes() / 1024));
        emit arrived(url);
    });
    watcher->setFuture(QtConcurrent::run(fittingPool(), fitImage, *held, fit));
    return {};
}
