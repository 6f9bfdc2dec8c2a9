#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>

// Card images and site icons of every canvas in the process: each address is fetched once, kept for
// the rest of the run, and a failed address is not asked for again. Loads go through the kit's remote
// image sources (http and https only, decoded off the main thread).
class CanvasTiles : public QObject {
    Q_OBJECT
public:
    // The largest size a card image is drawn at: 280 world units at the highest zoom.
    static constexpr int kMaxWorldWidth = 280;
    static constexpr double kMaxZoom = 4.0;

    static CanvasTiles &shared();

    // The image when it is here; otherwise starts its load (unless one runs or it failed) and gives
    // a null image. `pixelRatio` sizes the decode for the screen the caller draws on.
    QImage image(const QUrl &url, double pixelRatio = 1.0);
    bool isInFlight(const QUrl &url) const { return m_inFlight.contains(url); }
    bool hasFailed(const QUrl &url) const { return m_failed.contains(url); }
    int loadsStarted() const { return m_loadsStarted; }

    // Tests start from nothing.
    void resetForTests();

signals:
    // An image arrived (its aspect is recorded by then); surfaces re-project and repaint.
    void imageArrived(const QUrl &url);

private:
    explicit CanvasTiles(QObject *parent = nullptr) : QObject(parent) {}
    void arrived(const QUrl &url, const QImage &image);

    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_inFlight;
    QSet<QUrl> m_failed;
    int m_loadsStarted = 0;
};
