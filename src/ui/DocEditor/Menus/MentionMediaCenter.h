#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

// The process-wide cache of mention images and favicons.
class MentionMediaCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int imageVersion READ imageVersion NOTIFY imageVersionChanged)
public:
    static MentionMediaCenter &shared();

    int imageVersion() const { return m_imageVersion; }
    void request(const QUrl &url, const QList<QUrl> &fallback = {});
    void requestChain(const QList<QUrl> &urls);
    std::optional<QImage> firstCached(const QList<QUrl> &urls) const;
    static QList<QUrl> faviconCandidates(const QString &host);

signals:
    void imageVersionChanged();

private:
    explicit MentionMediaCenter(QObject *parent = nullptr);

    int m_imageVersion = 0;
    QHash<QUrl, QImage> m_cache;
    QSet<QUrl> m_inFlight;
    QSet<QUrl> m_failed;
};
