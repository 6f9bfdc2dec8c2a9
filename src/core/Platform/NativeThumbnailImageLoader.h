#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

#include <QCoroTask>

class QNetworkAccessManager;
class CancellationToken;

enum class NativeThumbnailLoadState { idle, loading, success, failure };

// Host of the public favicon service whose icon URLs are never thumbnailed; the
// link-icon views build their URLs on the same host.
inline constexpr char16_t kFaviconServiceHost[] = u"www.google.com";

// Fetches one remote image for one view, downsampled to at most 960 px on its
// longer side, behind a process-wide memory cache of thumbnails and a disk cache
// of the downloaded files. Everything here belongs to the main thread.
class NativeThumbnailImageLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(NativeThumbnailLoadState state READ state NOTIFY stateChanged)

public:
    explicit NativeThumbnailImageLoader(QObject *parent = nullptr);
    ~NativeThumbnailImageLoader() override;

    QImage image() const { return m_image; }
    NativeThumbnailLoadState state() const { return m_state; }

    void load(const std::optional<QUrl> &primaryURL);

    static bool hasValidRemoteURL(const std::optional<QUrl> &url);
    // Deletes every ".img" file of the disk cache that none of the URLs maps to.
    static void reconcile(const QList<QUrl> &validURLs);
    static void invalidate(const std::optional<QUrl> &url);
    // Sign-out: empties both caches and cancels running loads, so nothing of the
    // previous user is written back afterwards.
    static void removeAllCachedImages();

    // Image requests go through this manager; by default one of the loader's own
    // that follows the transport proxy. Not owned; pass nullptr to restore.
    static void setNetworkManager(QNetworkAccessManager *manager);

    static QString cacheKey(const QUrl &url);
    static QString diskURL(const QString &key); // full file path
    static QDir diskCacheDirectory();

    static constexpr int kMaxPixelSize = 960;
    static constexpr int kMemoryCountLimit = 240;
    static constexpr qint64 kMemoryCostLimit = 64LL * 1024 * 1024;

    // Decoding, exposed for tests: bytes to a thumbnail, or a null image.
    static QImage thumbnail(const QByteArray &data);
    static std::optional<QImage> cachedImage(const QString &key);

signals:
    void imageChanged();
    void stateChanged();

private:
    void setImage(const QImage &image);
    void setState(NativeThumbnailLoadState state);
    void store(const QImage &image, const QString &key, const QString &diskPath,
               const std::optional<QByteArray> &writeData, quint64 generation);
    void cancelTask();
    static QCoro::Task<void> run(QPointer<NativeThumbnailImageLoader> self, QUrl url, QString key,
                                 QString diskPath, std::shared_ptr<CancellationToken> token,
                                 quint64 generation);

    QImage m_image;
    NativeThumbnailLoadState m_state = NativeThumbnailLoadState::idle;
    QString m_requestKey;
    std::shared_ptr<CancellationToken> m_task;
};
