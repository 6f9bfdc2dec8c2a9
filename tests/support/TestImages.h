#pragma once

// Pictures as a file or a data address holds them, for tests that upload, paste
// or inline one.

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QString>

// `image` written as `format` ("png", "jpeg"...) with the writer's defaults.
inline QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// `image` as a "data:image/<format>;base64,…" address.
inline QString imageDataUrl(const QImage &image, const char *format)
{
    return QStringLiteral("data:image/%1;base64,").arg(QString::fromLatin1(format).toLower())
           + QString::fromLatin1(encodedImage(image, format).toBase64());
}
