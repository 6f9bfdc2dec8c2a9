#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>

// Image cell pictures, decoded once and kept at thumbnail size, keyed by the
// value's "src" text: a data URL is decoded on first sight, a web address is
// fetched through the kit's thumbnail loader. Painting reads; it never decodes
// the same picture twice.
class TableImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kThumbnailHeight = 40;

    explicit TableImageCache(qreal devicePixelRatio, QObject *parent = nullptr);

    // The thumbnail, or a null image while a web address loads or when the
    // source gives no picture.
    QImage thumbnail(const QString &src);
    // Decodes the Base64 payload of a data URL (strict: no blanks) to an image.
    static QImage decodeDataUrl(const QString &src);

signals:
    void loaded();

private:
    QImage scaled(const QImage &image) const;

    qreal m_dpr = 1;
    QCache<QString, QImage> m_images{240};
    QSet<QString> m_failed;
    QSet<QString> m_loading;
};
