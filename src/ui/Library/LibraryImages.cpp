#include "Library/LibraryImages.h"

#include "DesignSystem/RemoteImageSource.h"

namespace {

// The image loader's own limit for preview pictures.
constexpr int kLoadPixels = 960;
// Pixels kept per view: a few screens of cards at full size.
constexpr int kPixelBudgetKiB = 96 * 1024;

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
    const QString key = keyOf(url);
    if (m_inFlight.contains(key))
        return look;
    m_inFlight.insert(key);
    RemoteImageSource *src = source();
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
            QImage kept = image.width() > m_drawWidth ? image.scaledToWidth(m_drawWidth, Qt::SmoothTransformation)
                                                      : image;
            const int cost = qMax<qsizetype>(1, kept.sizeInBytes() / 1024);
            m_pixels.insert(key, new QImage(std::move(kept)), cost);
        }
        emit arrived(url);
    });
    return peek(url);
}

void LibraryImages::setDrawWidth(int devicePixels)
{
    m_drawWidth = qMax(16, devicePixels);
}
