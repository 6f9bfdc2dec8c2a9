/*
 * Fetches images by address and answers from memory which ones have arrived. A request marks the
 * address in flight, then a coroutine awaits the download and files the address under cached or
 * failed; a failure goes on to the next address of the chain. Readers ask the cache and look again
 * when imageVersionChanged fires. The containers have no lock, so calls must stay on one thread;
 * decoding alone runs on a pool thread.
 */
#include "DocMentionMedia.h"

#include "Platform/NativeNetwork.h"
#include "Support/NetworkAwait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace {
constexpr qsizetype cacheLimit = 512;
}

MentionMediaCenter::MentionMediaCenter(Download download, QObject *parent)
    : QObject(parent), m_download(download ? std::move(download) : Download(&MentionMediaCenter::networkDownload))
{
}

MentionMediaCenter &MentionMediaCenter::shared()
{
    // A static pointer rather than a static object, so no destructor runs at exit.
    static MentionMediaCenter *center = new MentionMediaCenter();
    return *center;
}

QList<QUrl> MentionMediaCenter::faviconCandidates(const QString &rawHost)
{
    const QString host = rawHost.trimmed();
    if (host.isEmpty())
        return {};
    QList<QUrl> out;
    const auto keep = [&](const QUrl &url) {
        if (url.isValid() && !url.host().isEmpty())
            out.append(url);
    };
    QUrl own;
    own.setScheme(QStringLiteral("https"));
    // Strict parsing leaves the host empty for text that is not a host name, which drops this
    // candidate and the next one.
    own.setHost(host, QUrl::StrictMode);
    own.setPath(QStringLiteral("/favicon.ico"));
    keep(own);
    // The host becomes a path segment here: only a valid host name may, so it cannot add segments.
    if (!own.host().isEmpty()) {
        QUrl ip3;
        ip3.setScheme(QStringLiteral("https"));
        ip3.setHost(iconServiceHost);
        ip3.setPath(QStringLiteral("/ip3/") + own.host() + QStringLiteral(".ico"));
        keep(ip3);
    }
    QUrl s2;
    s2.setScheme(QStringLiteral("https"));
    s2.setHost(faviconServiceHost);
    s2.setPath(QStringLiteral("/s2/favicons"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain"), host);
    query.addQueryItem(QStringLiteral("sz"), QStringLiteral("64"));
    s2.setQuery(query);
    keep(s2);
    return out;
}

std::optional<QImage> MentionMediaCenter::cached(const QUrl &url) const
{
    const auto it = m_cache.constFind(url);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QImage> MentionMediaCenter::firstCached(const QList<QUrl> &urls) const
{
    for (const QUrl &u : urls)
        if (auto image = cached(u))
            return image;
    return std::nullopt;
}

bool MentionMediaCenter::passedOver(const QUrl &url) const
{
    return m_cache.contains(url) || m_inFlight.contains(url) || m_failed.contains(url);
}

void MentionMediaCenter::request(const QUrl &url, const QList<QUrl> &fallback)
{
    if (!url.isValid() || passedOver(url))
        return;
    // Marked first because the coroutine starts at once: a download that finishes without
    // suspending would clear the mark before it was set, and the address would stay in flight.
    m_inFlight.insert(url);
    fetch(url, fallback);
}

void MentionMediaCenter::requestChain(const QList<QUrl> &urls)
{
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl &url = urls.at(i);
        if (!url.isValid() || passedOver(url))
            continue;
        m_inFlight.insert(url);
        // For A, B, C with A already failed, B is fetched and only C is left to fall back on.
        fetch(url, urls.mid(i + 1));
        return;
    }
}

QCoro::Task<void> MentionMediaCenter::fetch(QUrl url, QList<QUrl> onFailure)
{
    // The center may be destroyed during the await; after it, members are touched only while this
    // pointer is set.
    QPointer<MentionMediaCenter> self(this);
    const Download download = m_download;
    std::optional<QImage> image = co_await download(url);
    if (!self)
        co_return;
    m_inFlight.remove(url);
    if (image && !image->isNull()) {
        m_cache.insert(url, *image);
        // Only uncached addresses are fetched, so each key is listed once. The oldest insertion
        // leaves first, however lately it was read, and can then be requested anew.
        m_cacheOrder.append(url);
        while (m_cacheOrder.size() > cacheLimit)
            m_cache.remove(m_cacheOrder.takeFirst());
    } else {
        // Recorded before the chain goes on, so a repeat of this address in it is skipped.
        m_failed.insert(url);
        requestChain(onFailure);
    }
    ++m_imageVersion;
    emit imageVersionChanged();
}

QCoro::Task<std::optional<QImage>> MentionMediaCenter::networkDownload(QUrl url)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(30000);
    QNetworkReply *reply = NativeNetwork::session()->get(req);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray bytes = reply->readAll();
    // The bytes are already copied out, so the reply can go before the decoding starts.
    owned.reset();
    // Decoded off the main thread: a preview image may be large.
    QImage image = co_await QtConcurrent::run([bytes] {
        QImage decoded;
        decoded.loadFromData(bytes);
        return decoded;
    });
    if (image.isNull())
        co_return std::nullopt;
    co_return image;
}
