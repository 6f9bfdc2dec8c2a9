#include "RoundedClipEffect.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>

RoundedClipEffect::RoundedClipEffect(qreal cornerRadius, QObject *parent)
    : QGraphicsEffect(parent), m_radius(cornerRadius)
{
    if (parent)
        parent->installEventFilter(this);
}

void RoundedClipEffect::setCornerRadius(qreal radius)
{
    m_radius = radius;
    m_corners.clear();
    m_preparedSize = {};
    update();
}

bool RoundedClipEffect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Hide)
        release();
    return QGraphicsEffect::eventFilter(watched, event);
}

void RoundedClipEffect::release()
{
    m_buffer = QImage();
    m_corners.clear();
    m_preparedSize = {};
}

// The corner coverage for a widget of `size` (logical pixels), made again only
// when the size, the pixel ratio or the radius changed. The pieces sit on whole
// device pixels, so that the coverage lands on the pixels it was made for.
void RoundedClipEffect::prepareCorners(const QSize &size, qreal dpr)
{
    if (size == m_preparedSize && dpr == m_preparedDpr && !m_corners.isEmpty())
        return;
    m_preparedSize = size;
    m_preparedDpr = dpr;

    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), m_radius, m_radius);
    // The curve (and its smoothed pixels) stays within the radius of each corner,
    // which addRoundedRect keeps to half the side; where the corners would meet,
    // one piece covers the whole widget.
    const QSize device = (QSizeF(size) * dpr).toSize();
    const int reach = int(std::ceil(std::min({m_radius, size.width() / 2.0, size.height() / 2.0}) * dpr)) + 1;
    QList<QRect> pieces;
    if (2 * reach <= device.width() && 2 * reach <= device.height())
        pieces = {QRect(0, 0, reach, reach), QRect(device.width() - reach, 0, reach, reach),
                  QRect(0, device.height() - reach, reach, reach),
                  QRect(device.width() - reach, device.height() - reach, reach, reach)};
    else
        pieces = {QRect(QPoint(0, 0), device)};
    m_corners.clear();
    for (const QRect &piece : pieces) {
        QImage coverage(piece.size(), QImage::Format_ARGB32_Premultiplied);
        coverage.setDevicePixelRatio(dpr);
        coverage.fill(Qt::transparent);
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-QPointF(piece.topLeft()) / dpr);
        p.fillPath(shape, Qt::black);
        m_corners.append({QRectF(QPointF(piece.topLeft()) / dpr, QSizeF(piece.size()) / dpr), coverage});
    }
}

// Keeps each pixel of `image` (the widget at full size) within `exposed` in
// proportion to the rounded rectangle's coverage. Drawing the coverage images
// with DestinationIn clears the pixels outside the curve, where a filled path
// would leave them untouched.
void RoundedClipEffect::cut(QImage &image, const QRect &exposed) const
{
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.setClipRect(exposed);
    for (const Corner &corner : m_corners)
        if (corner.rect.intersects(QRectF(exposed)))
            p.drawImage(corner.rect.topLeft(), corner.coverage);
}

void RoundedClipEffect::draw(QPainter *painter)
{
    auto *widget = qobject_cast<QWidget *>(parent());
    const QTransform toDevice = painter->deviceTransform();
    if (!widget || !painter->device() || toDevice.type() > QTransform::TxScale) {
        // Drawn elsewhere than a widget's paint, or turned: the whole source, cut.
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(source.devicePixelRatio());
        const QSize size = (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
        prepareCorners(size, image.devicePixelRatio());
        cut(image, QRect(QPoint(0, 0), size));
        painter->drawImage(offset, image);
        return;
    }

    // Only the part being painted (the system clip, in device pixels) is rendered.
    const qreal dpr = painter->device()->devicePixelRatio();
    QRect exposed = widget->rect();
    const QRegion painted = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    if (!painted.isEmpty())
        exposed &= toDevice.inverted().mapRect(QRectF(painted.boundingRect())).toAlignedRect();
    if (exposed.isEmpty())
        return;
    const QSize bufferSize = (QSizeF(widget->size()) * dpr).toSize();
    if (m_buffer.size() != bufferSize || m_buffer.devicePixelRatio() != dpr) {
        m_buffer = QImage(bufferSize, QImage::Format_ARGB32_Premultiplied);
        m_buffer.setDevicePixelRatio(dpr);
    }
    prepareCorners(widget->size(), dpr);
    {
        QPainter clear(&m_buffer);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(exposed, Qt::transparent);
    }
    // The effect is already being drawn, so this paints the widget and its
    // children as they are, the way the source pixmap would.
    widget->render(&m_buffer, exposed.topLeft(), QRegion(exposed), QWidget::DrawChildren);
    cut(m_buffer, exposed);
    // Pixel for pixel: the part of the buffer on whole device pixels.
    const QRect deviceSource =
        QRectF(QPointF(exposed.topLeft()) * dpr, QSizeF(exposed.size()) * dpr).toAlignedRect() & m_buffer.rect();
    painter->drawImage(QRectF(QPointF(deviceSource.topLeft()) / dpr, QSizeF(deviceSource.size()) / dpr), m_buffer,
                       QRectF(deviceSource));
}
