#include "NativeImageShim.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

std::optional<NativePlatformImage> NativePlatformImage::fromData(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // A drawing has no pixels of its own: kept, it would be stored as a rendering at
    // whatever nominal size it names, and the file itself may carry scripts.
    const QByteArray format = reader.format().toLower();
    if (format == "svg" || format == "svgz")
        return std::nullopt;
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return NativePlatformImage{std::move(image)};
}

std::optional<QByteArray> NativePlatformImage::opaqueJPEGData(int pixelWidth, int pixelHeight, double quality) const
{
    if (pixelWidth <= 0 || pixelHeight <= 0 || image.isNull())
        return std::nullopt;

    // Drawing does not manage colour, so bring the source into sRGB first.
    QImage source = image;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source.convertToColorSpace(QColorSpace::SRgb);

    QImage canvas(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.setColorSpace(QColorSpace::SRgb);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, pixelWidth, pixelHeight), source);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, qRound(quality * 100.0), 100));
    if (!writer.write(canvas.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return bytes;
}
