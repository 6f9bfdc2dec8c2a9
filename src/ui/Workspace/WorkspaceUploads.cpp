/*
 * Decides how a picked file is typed and how large it may be, and reads it on a worker thread. The
 * type comes from the extension for known documents and otherwise from the leading bytes, with the
 * image table as a fallback. read() takes its cap from byteLimit before the job starts and reports
 * failures in the returned struct.
 */
#include "WorkspaceUploads.h"

#include "Backend/NativeUploadPreparation.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

namespace WorkspaceUploads {

namespace {

// Keys are matched exactly, in lower case and without a dot. An extension listed here settles the
// type before the bytes are looked at.
const QHash<QString, QString> &documentTypes()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
        {QStringLiteral("markdown"), QStringLiteral("text/markdown")},
    };
    return table;
}

const QHash<QString, QString> &imageTypes()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")}, {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heic")}, {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
    };
    return table;
}

} // namespace

QString mimeType(const QString &fileName, const QByteArray &leadingBytes)
{
    const QString ext = NativeUploadPreparation::fileExtension(fileName);
    const auto document = documentTypes().constFind(ext);
    if (document != documentTypes().cend())
        return *document;
    // Qt returns a valid type even for unknown data, application/octet-stream, so sniffed always
    // has a name to fall back on. Unrecognised bytes named .heic thus become image/heic through
    // the table, while an unlisted extension keeps the sniffed name.
    const QMimeType sniffed = QMimeDatabase().mimeTypeForData(leadingBytes);
    if (sniffed.name().startsWith(QLatin1String("image/")))
        return sniffed.name() == QLatin1String("image/heif") ? QStringLiteral("image/heic") : sniffed.name();
    // Bytes that are no image the desktop knows: the name's type, else what the
    // bytes are, and the core refuses what it cannot decode.
    return imageTypes().value(ext, sniffed.name());
}

qsizetype byteLimit(const QString &fileName, bool image)
{
    if (image)
        return 4 * NativeUploadPreparation::kMaxImageBytes;
    const QString ext = NativeUploadPreparation::fileExtension(fileName);
    for (NativeDocumentType type :
         {NativeDocumentType::pdf, NativeDocumentType::docx, NativeDocumentType::xlsx, NativeDocumentType::csv})
        if (NativeUploadPreparation::documentTypeName(type) == ext)
            return NativeUploadPreparation::documentByteLimit(type);
    // Extensions outside the four types above, md and markdown among them, share the PDF limit.
    return NativeUploadPreparation::documentByteLimit(NativeDocumentType::pdf);
}

QCoro::Task<ReadFile> read(QString path, bool image)
{
    const qsizetype limit = byteLimit(QFileInfo(path).fileName(), image);
    // Path and limit are captured by value, so the worker shares no state with the coroutine that
    // waits for it.
    auto job = QtConcurrent::run([path, limit] {
        ReadFile out;
        out.limit = limit;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.failure = ReadFile::Failure::unreadable;
            return out;
        }
        // A file of exactly the limit passes. Some special files report size 0 and pass too, which
        // leaves the capped read to bound them.
        if (file.size() > limit) {
            out.failure = ReadFile::Failure::tooLarge;
            return out;
        }
        // One byte past the limit tells a file that grew since its size was read.
        out.data = file.read(limit + 1);
        // A failed read can still return some bytes and look like a shorter file, so the error
        // state is checked before the size.
        if (file.error() != QFileDevice::NoError)
            out.failure = ReadFile::Failure::unreadable;
        else if (out.data.size() > limit)
            out.failure = ReadFile::Failure::tooLarge;
        // No partial bytes leave with a failure. An empty file also gives empty data, so callers
        // must look at failure, not at the size, to tell the two apart.
        if (out.failure != ReadFile::Failure::none)
            out.data.clear();
        return out;
    });
    co_return co_await job;
}

} // namespace WorkspaceUploads
