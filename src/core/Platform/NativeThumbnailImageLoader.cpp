/*
 * Loads remote images for views by trying a memory cache, then a disk file, then the network, and
 * bounds the size of what it decodes. load() settles what it can at once and otherwise starts the
 * run() coroutine, which suspends during disk reads, the download and decoding, and finishes
 * through setImage() and setState(). A load owns a cancellation token, tested after every
 * suspension, and carries the cache generation it began under. Pool threads read, decode and write
 * files; the memory cache and the set of live loaders have no lock and rely on staying on the main
 * thread.
 */
#include "NativeThumbnailImageLoader.h"

#include "NativeTransportProxy.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>
#include <atomic>
#include <list>

namespace {

// Least-recently-used cache of decoded thumbnails, bounded by entry count and
// by total cost (bytes at 4 per pixel).
class ThumbnailMemoryCache {
public:
    std::optional<QImage> get(const QString &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        // Moving the node with splice keeps list iterators valid, so the index needs no update
        // when an entry becomes the most recent.
        m_order.splice(m_order.begin(), m_order, it.value());
        return it.value()->image;
    }

    void insert(const QString &key, const QImage &image)
    {
        // A previous entry for the key goes first, so that its cost is subtracted and no orphaned
        // node stays in the list.
        remove(key);
        // A 960 x 960 thumbnail costs 3,686,400, so 18 of them fit into the 64 MiB limit and the
        // 19th evicts one, long before the count limit matters.
        const qint64 cost = std::max<qint64>(1, 4LL * image.width() * image.height());
        m_order.push_front(Entry{key, image, cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        // Eviction starts at the back, the least recently used end. An image that exceeds the cost
        // limit by itself is evicted too, and the empty test then ends the loop.
        while (!m_order.empty()
               && (m_order.size() > size_t(NativeThumbnailImageLoader::kMemoryCountLimit)
                   || m_totalCost > NativeThumbnailImageLoader::kMemoryCostLimit))
            remove(m_order.back().key);
    }

    void remove(const QString &key)
    {
        // During eviction the key is a reference into the very entry that is erased below. The
        // lookup therefore comes first, and the key must not be read after the list erase.
        auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_totalCost -= it.value()->cost;
        m_order.erase(it.value());
        m_index.erase(it);
    }

    void clear()
    {
        m_order.clear();
        m_index.clear();
        m_totalCost = 0;
    }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost = 1;
    };
    std::list<Entry> m_order;
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_totalCost = 0;
};

ThumbnailMemoryCache &memoryCache()
{
    static ThumbnailMemoryCache cache;
    return cache;
}

// Clearing bumps the generation while holding the lock that every disk write
// takes, so a write of an older generation can never land after a clear.
std::atomic<quint64> g_generation{0};
QMutex g_diskMutex;

// Holds plain pointers, which stay valid because the constructor adds each loader and the
// destructor removes it. Clearing the caches walks this set to interrupt running loads.
QSet<NativeThumbnailImageLoader *> &liveLoaders()
{
    static QSet<NativeThumbnailImageLoader *> loaders;
    return loaders;
}

QPointer<QNetworkAccessManager> g_injectedManager;

QNetworkAccessManager *networkManager()
{
    // The pointer is a QPointer, so an injected manager that has been destroyed reads as null and
    // requests fall back to the default one.
    if (g_injectedManager)
        return g_injectedManager;
    // Lives until the process ends; follows the transport proxy once it listens.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager;
        m->setProxyFactory(NativeTransportProxy::createProxyFactory());
        return m;
    }();
    return manager;
}

const QString &diskCachePath()
{
    // Computed once per process, and the directory is created only then; code that deletes the
    // directory has to create it again itself.
    static const QString path = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        const QString dir = base + QStringLiteral("/Quorrel/LibraryImages");
        QDir().mkpath(dir);
        return dir;
    }();
    return path;
}

void writeDiskFile(const QString &path, const QByteArray &data, quint64 generation)
{
    // The generation has to be compared under the lock. Tested earlier, it could still match while
    // a clear ran just before the write.
    QMutexLocker lock(&g_diskMutex);
    if (generation != g_generation.load())
        return; // the caches were cleared while this download ran
    // QSaveFile writes to a temporary file and replaces the target on commit, so a concurrent
    // reader sees either the old file or the complete new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(data);
    file.commit();
}

// Decoding runs on the thread pool, never on the main thread.
QFuture<QImage> readDiskThumbnail(const QString &path)
{
    return QtConcurrent::run([path] {
        // A missing, unreadable or undecodable file gives a null image, which run() takes as a
        // cache miss and answers with a download.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        return NativeThumbnailImageLoader::thumbnail(file.readAll());
    });
}

QFuture<QImage> decodeThumbnail(const QByteArray &data)
{
    return QtConcurrent::run([data] { return NativeThumbnailImageLoader::thumbnail(data); });
}

} // namespace

NativeThumbnailImageLoader::NativeThumbnailImageLoader(QObject *parent) : QObject(parent)
{
    liveLoaders().insert(this);
}

NativeThumbnailImageLoader::~NativeThumbnailImageLoader()
{
    liveLoaders().remove(this);
    cancelTask();
}

void NativeThumbnailImageLoader::setNetworkManager(QNetworkAccessManager *manager)
{
    g_injectedManager = manager;
}

bool NativeThumbnailImageLoader::hasValidRemoteURL(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid())
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    if (url->host().isEmpty())
        return false;
    if (url->host().toLower() == QStringView(kFaviconServiceHost) && url->path() == u"/s2/favicons")
        return false;
    return true;
}

QString NativeThumbnailImageLoader::cacheKey(const QUrl &url)
{
    // A signed storage URL's query carries a token that changes with every signing.
    if (url.path(QUrl::FullyEncoded).contains(u"/storage/v1/object/sign/")) {
        // Two signings of one object, such as "a.png?token=1" and "a.png?token=2", thus share one
        // key. For other URLs the query stays part of the key, since it may select a different
        // image.
        const QUrl stripped = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (stripped.isValid())
            return stripped.toString(QUrl::FullyEncoded);
    }
    return url.toString(QUrl::FullyEncoded);
}

QDir NativeThumbnailImageLoader::diskCacheDirectory()
{
    return QDir(diskCachePath());
}

QString NativeThumbnailImageLoader::diskURL(const QString &key)
{
    // Hashing gives a fixed name of 64 hex digits plus ".img", whatever length or characters the
    // key has.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return diskCachePath() + u'/' + QString::fromLatin1(digest) + QStringLiteral(".img");
}

QImage NativeThumbnailImageLoader::thumbnail(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Downsample while decoding, so a large photo never exists at full size.
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > kMaxPixelSize) {
        // A 4000 x 3000 photo gets the scale 0.24 and decodes to 960 x 720. For 5000 x 2 the
        // height would round to 0, so each side is kept at 1 or more.
        const double scale = double(kMaxPixelSize) / std::max(full.width(), full.height());
        reader.setScaledSize(QSize(std::max(1, qRound(full.width() * scale)),
                                   std::max(1, qRound(full.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (std::max(image.width(), image.height()) > kMaxPixelSize) // a format that ignored the scaled size
        image = image.scaled(kMaxPixelSize, kMaxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
}

std::optional<QImage> NativeThumbnailImageLoader::cachedImage(const QString &key)
{
    return memoryCache().get(key);
}

void NativeThumbnailImageLoader::setImage(const QImage &image)
{
    // Clearing an already empty image is silent. Any other assignment emits the signal, even for
    // an equal image, because pixels are not compared.
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    emit imageChanged();
}

void NativeThumbnailImageLoader::setState(NativeThumbnailLoadState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void NativeThumbnailImageLoader::cancelTask()
{
    if (m_task) {
        // The coroutine holds its own share of the token, so it still sees the cancellation after
        // this pointer is reset.
        m_task->cancel();
        m_task.reset();
    }
}

void NativeThumbnailImageLoader::load(const std::optional<QUrl> &primaryURL)
{
    const bool remote = hasValidRemoteURL(primaryURL);
    const QString key = remote ? cacheKey(*primaryURL) : QString();
    // Asking again for the same URL does nothing while it is loading or once it has succeeded;
    // after a failure the same call serves as a retry.
    if (key == m_requestKey && m_state != NativeThumbnailLoadState::failure)
        return;
    m_requestKey = key;
    cancelTask();

    if (!remote) {
        setImage({});
        setState(NativeThumbnailLoadState::failure);
        return;
    }
    if (auto hit = memoryCache().get(key)) {
        setImage(*hit);
        setState(NativeThumbnailLoadState::success);
        return;
    }
    setImage({});
    setState(NativeThumbnailLoadState::loading);
    auto token = std::make_shared<CancellationToken>();
    m_task = token;
    run(this, *primaryURL, key, diskURL(key), token, g_generation.load());
}

// Everything is passed by value because the coroutine outlives the call in load(); references to
// the caller's variables would dangle after the first suspension. The loader itself may be
// destroyed meanwhile, hence the QPointer.
QCoro::Task<void> NativeThumbnailImageLoader::run(QPointer<NativeThumbnailImageLoader> self, QUrl url, QString key,
                                                 QString diskPath, std::shared_ptr<CancellationToken> token,
                                                 quint64 generation)
{
    // A cancelled load (new key, loader gone, caches cleared) drops every late result.
    QFuture<QImage> diskRead = readDiskThumbnail(diskPath);
    const QImage fromDisk = co_await diskRead;
    if (token->isCancelled() || !self)
        co_return;
    if (!fromDisk.isNull()) {
        memoryCache().insert(key, fromDisk);
        // The token is released before the signals go out. A slot may call load() again, and a
        // reset after that would drop the token of the new load.
        self->m_task.reset();
        self->setImage(fromDisk);
        self->setState(NativeThumbnailLoadState::success);
        co_return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "image/*");
    request.setTransferTimeout(60000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // The deleter defers deletion on every exit path, because the coroutine may resume from within
    // one of the reply's own signals, where a direct delete is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        networkManager()->get(request), [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply.get(), token.get());
    if (token->isCancelled() || !self)
        co_return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status the code becomes 0, which the range test below rejects like any
    // status outside 200 to 299.
    const int code = status.isValid() ? status.toInt() : 0;
    if (reply->error() != QNetworkReply::NoError || code < 200 || code > 299) {
        self->m_task.reset();
        self->setState(NativeThumbnailLoadState::failure);
        co_return;
    }
    const QByteArray body = reply->readAll();
    reply.reset();

    QFuture<QImage> decode = decodeThumbnail(body);
    const QImage image = co_await decode;
    if (token->isCancelled() || !self)
        co_return;
    if (image.isNull()) {
        self->m_task.reset();
        self->setState(NativeThumbnailLoadState::failure);
        co_return;
    }
    self->store(image, key, diskPath, body, generation);
}

void NativeThumbnailImageLoader::store(const QImage &image, const QString &key, const QString &diskPath,
                                       const std::optional<QByteArray> &writeData, quint64 generation)
{
    // This test guards the memory cache; the pool job repeats it under the disk lock, since a
    // clear may come before the job gets its turn.
    if (generation == g_generation.load()) {
        memoryCache().insert(key, image);
        if (writeData) {
            const QByteArray data = *writeData;
            (void)QtConcurrent::run([diskPath, data, generation] { writeDiskFile(diskPath, data, generation); });
        }
    }
    m_task.reset();
    setImage(image);
    setState(NativeThumbnailLoadState::success);
}

void NativeThumbnailImageLoader::reconcile(const QList<QUrl> &validURLs)
{
    // Works with file names, because the hash cannot be turned back into a URL. Invalid URLs add
    // nothing, so an empty list removes all the ".img" files.
    QSet<QString> keep;
    for (const QUrl &url : validURLs)
        if (hasValidRemoteURL(url))
            keep.insert(QFileInfo(diskURL(cacheKey(url))).fileName());
    const QDir dir(diskCachePath());
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (QFileInfo(name).suffix() == u"img" && !keep.contains(name))
            QFile::remove(dir.filePath(name));
}

void NativeThumbnailImageLoader::invalidate(const std::optional<QUrl> &url)
{
    if (!hasValidRemoteURL(url))
        return;
    const QString key = cacheKey(*url);
    memoryCache().remove(key);
    QFile::remove(diskURL(key));
}

void NativeThumbnailImageLoader::removeAllCachedImages()
{
    memoryCache().clear();
    {
        QMutexLocker lock(&g_diskMutex);
        ++g_generation;
        QDir(diskCachePath()).removeRecursively();
        // diskCachePath() creates the directory only on its first use, so without this step later
        // writes would have no directory to go to.
        QDir().mkpath(diskCachePath());
    }
    // Loads of the previous user would otherwise fill the caches again; the
    // interrupted loaders fail, so a later load of the same URL starts over.
    for (NativeThumbnailImageLoader *loader : std::as_const(liveLoaders())) {
        // Loaders without a token have nothing in flight; they keep their state and the image they
        // show.
        if (!loader->m_task)
            continue;
        loader->cancelTask();
        loader->setState(NativeThumbnailLoadState::failure);
    }
}
