#include "RoundedClipEffect.h"

#include <QPainter>
#include <QPainterPath>

RoundedClipEffect::RoundedClipEffect(qreal cornerRadius, QObject *parent)
    : QGraphicsEffect(parent), m_radius(cornerRadius)
{
}

void RoundedClipEffect::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void RoundedClipEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(source.devicePixelRatio());
    {
        QPainter mask(&image);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QPainterPath path;
        path.addRoundedRect(boundingRect().translated(-offset), m_radius, m_radius);
        mask.fillPath(path, Qt::black);
    }
    painter->drawImage(offset, image);
}
