/*
 * Loads one remote picture and draws it at its own aspect ratio. `RecordImageLoader` moves through
 * its states and emits `changed` at each step; `NaturalImageView` answers by asking for a new
 * height and repainting. A generation number ties each reply to the request that is still current.
 */
#include "RecordImages.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/RemoteImageSource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

void RecordImageLoader::load(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid() || url->isEmpty()) {
        // Raising the generation here makes a reply to an earlier address arrive stale, so it
        // can't replace this failure.
        ++m_generation;
        m_url = QUrl();
        m_image = {};
        m_state = State::failure;
        emit changed();
        return;
    }
    // A failed address passes this check, so asking for it again retries it.
    if (*url == m_url && m_state != State::failure)
        return;
    m_url = *url;
    m_image = {};
    m_state = State::loading;
    const quint64 generation = ++m_generation;
    emit changed();
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (!source) {
        m_state = State::failure;
        emit changed();
        return;
    }
    source->load(*url, 0, this, [this, generation](const QImage &image) {
        if (generation != m_generation) // a newer address was asked for meanwhile
            return;
        m_image = image;
        // A null image is how a failed load shows up here.
        m_state = image.isNull() ? State::failure : State::success;
        emit changed();
    });
}

QSizeF fittedImageSize(const QSizeF &image, const QSizeF &bounds)
{
    const qreal ratio = image.width() / std::max<qreal>(image.height(), 1);
    if (ratio <= 0 || bounds.isEmpty())
        return {};
    qreal width = bounds.width();
    qreal height = width / ratio;
    // Width is tried first, then height limits it. An image of 800 by 400 in bounds of 300 by 100
    // has ratio 2: height 150 is too tall, so the result is 200 by 100.
    if (height > bounds.height()) {
        height = bounds.height();
        width = height * ratio;
    }
    return {width, height};
}

NaturalImageView::NaturalImageView(const QUrl &url, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    connect(&m_loader, &RecordImageLoader::changed, this, [this] {
        // The height depends on the picture, so the surrounding layout must ask again once it
        // arrives or is dropped.
        updateGeometry();
        update();
    });
    m_loader.load(url);
}

int NaturalImageView::heightForWidth(int width) const
{
    const QImage &image = m_loader.image();
    if (image.isNull())
        return 180;
    // Rounded up so the picture's last fraction of a pixel has room: at width 400, an image of
    // 1000 by 333 needs 133.2 and gets 134.
    return int(std::ceil(width * qreal(image.height()) / std::max(image.width(), 1)));
}

QSize NaturalImageView::sizeHint() const
{
    return {400, heightForWidth(400)};
}

void NaturalImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage &image = m_loader.image();
    if (image.isNull()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceMuted().current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        return;
    }
    const QSizeF fitted = fittedImageSize(QSizeF(image.size()), QSizeF(width(), height()));
    p.drawImage(QRectF(QPointF(0, 0), fitted), image);
}

void NaturalImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
