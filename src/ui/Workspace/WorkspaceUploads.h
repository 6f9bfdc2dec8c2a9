#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

// What an upload sends: the file's bytes, read off the main thread after its size
// was checked, and the MIME type its bytes show.
namespace WorkspaceUploads {

// Documents by their name (the core checks their first bytes); images by their
// bytes, so a BMP or TIFF named .jpg is re-encoded by the core rather than
// stored as a JPEG; the name only where the bytes say nothing.
QString mimeType(const QString &fileName, const QByteArray &leadingBytes);

// The most a file of this name may hold before it is read: the core's limit for
// documents, a generous cap for images (the core re-encodes them smaller).
qsizetype byteLimit(const QString &fileName, bool image);

struct ReadFile {
    enum class Failure { none, tooLarge, unreadable };
    Failure failure = Failure::none;
    QByteArray data;
    qsizetype limit = 0;
};
// Size first, then the bytes, on the thread pool.
QCoro::Task<ReadFile> read(QString path, bool image);

} // namespace WorkspaceUploads
