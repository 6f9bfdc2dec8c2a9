#pragma once

// An archive built in memory, for the readers of zipped formats (Word, Excel).
// The including test links QuaZip.

#include <QBuffer>
#include <QList>
#include <QPair>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

// A zip of the named parts, in order.
inline QByteArray zipOf(const QList<QPair<QString, QByteArray>> &parts)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        qFatal("cannot create archive");
    for (const auto &[name, data] : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(data);
        file.close();
    }
    zip.close();
    return buffer.data();
}
