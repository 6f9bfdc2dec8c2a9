#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The images and favicons that mention chips draw, fetched once per address and
// kept in memory for the whole run. Failed addresses are never tried again.
// Main thread only.
class MentionMediaCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int imageVersion READ imageVersion NOTIFY imageVersionChanged)
public:
    // An image only for a 2xx reply whose bytes decode; none on any error.
    using Download = std::function<QCoro::Task<std::optional<QImage>>(QUrl)>;

    explicit MentionMediaCenter(Download download = {}, QObject *parent = nullptr);

    static MentionMediaCenter &shared();

    // Favicon services; the site's own icon is always tried first.
    static inline const QString iconServiceHost = QStringLiteral("icons.duckduckgo.com");
    static inline const QString faviconServiceHost = QStringLiteral("www.google.com");
    static QList<QUrl> faviconCandidates(const QString &host);

    int imageVersion() const { return m_imageVersion; }
    std::optional<QImage> cached(const QUrl &url) const;
    std::optional<QImage> firstCached(const QList<QUrl> &urls) const;
    bool isInFlight(const QUrl &url) const { return m_inFlight.contains(url); }
    bool hasFailed(const QUrl &url) const { return m_failed.contains(url); }

    // Fetches `url` unless it is cached, under way or failed; on failure walks `fallback`.
    void request(const QUrl &url, const QList<QUrl> &fallback = {});
    // Fetches the first address that is neither cached, under way nor failed; on failure the next.
    void requestChain(const QList<QUrl> &urls);

signals:
    void imageVersionChanged();

private:
    bool passedOver(const QUrl &url) const;
    QCoro::Task<void> fetch(QUrl url, QList<QUrl> onFailure);
    static QCoro::Task<std::optional<QImage>> networkDownload(QUrl url);

    Download m_download;
    int m_imageVersion = 0;
    // Bounded so a long session full of favicons does not grow without end.
    QHash<QUrl, QImage> m_cache;
    QList<QUrl> m_cacheOrder;
    QSet<QUrl> m_inFlight;
    QSet<QUrl> m_failed;
};
