#include "Backend/ProfileAvatarReader.h"

#include <QFile>

namespace ProfileAvatarReader {

QString mimeTypeOf(const QByteArray &data)
{
    if (data.startsWith(QByteArray::fromHex("FFD8FF")))
        return QStringLiteral("image/jpeg");
    if (data.startsWith(QByteArray::fromHex("89504E470D0A1A0A")))
        return QStringLiteral("image/png");
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

Result read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileError{file.errorString()};
    // QFile::read loops until it has the count or the end, so a short first read
    // from a slow disk cannot slip an oversized file under the limit. One byte
    // beyond the limit is enough to know the file is too large.
    const QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return FileError{file.errorString()};
    if (data.size() > maxBytes)
        return ValidationError::size;
    const QString mime = mimeTypeOf(data);
    if (mime.isEmpty())
        return ValidationError::type;
    return ProfileAvatarFile{data, mime};
}

QStringList nameFilters()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.webp")};
}

} // namespace ProfileAvatarReader
