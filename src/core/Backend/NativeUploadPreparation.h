#pragma once

// The CPU side of image and document uploads: scaling and re-encoding image
// variants, recognising a document's type from its name, MIME type and first
// bytes, hashing. Pure functions, safe on any thread: the client runs them on
// the thread pool so that a 20 MB photo never stalls the window.

#include "Platform/NativeImageShim.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

struct NativeImageDerivative {
    QByteArray data; // JPEG
    int width = 1;
    int height = 1;
};

// The first step of an image upload: the decoded picture and the file stored as
// the original (the upload's own bytes for the four accepted types, else a JPEG).
struct NativeImageOriginal {
    NativePlatformImage image; // orientation tag applied
    QByteArray data;
    QString mimeType;
    int width = 1;
    int height = 1;
    bool reencoded = false;
};

enum class NativeDocumentType { pdf, docx, xlsx, csv };

struct NativeDocumentInfo {
    NativeDocumentType type = NativeDocumentType::pdf;
    QString fileName;      // as stored
    QString fileExtension; // lower case; the type's when the name has none
};

namespace NativeUploadPreparation {

inline constexpr qsizetype kMaxImageBytes = 20 * 1024 * 1024;

// The longer side brought down to maxDimension (never enlarged), halves rounded
// away from zero, every side at least 1.
QSize derivativeSize(int width, int height, int maxDimension);

// JPEG of the image at derivativeSize; throws a server 400 refusal (L::errImageSaveFailed).
NativeImageDerivative makeDerivative(const NativePlatformImage &image, int maxDimension, double quality);

// Decodes the upload and settles its original; throws the upload's 400 errors
// (unreadable image, failed re-encoding, re-encoded original over 20 MB).
NativeImageOriginal prepareOriginal(const QByteArray &data, const QString &mimeType);

// "jpg", "png", "gif" or "webp" for a stored original's MIME type.
QString originalExtension(const QString &mimeType);

// The type named by the file's extension (when it is one of the four) or else
// by its MIME type, kept only when the bytes are of that kind: "%PDF-" for PDF,
// a ZIP archive for DOCX and XLSX, text for CSV. None otherwise.
std::optional<NativeDocumentType> documentType(const QString &fileName, const QString &mimeType,
                                               const QByteArray &data);
QString documentTypeName(NativeDocumentType type);   // "pdf", "docx", "xlsx", "csv"
QString documentMimeType(NativeDocumentType type);   // the stored MIME type
qsizetype documentByteLimit(NativeDocumentType type); // 50 MiB for PDF, 25 MiB for the others
// The sentence of a file over `limitBytes`, in whole megabytes.
QString tooLargeText(qsizetype limitBytes);
// Stored name (last path component, first 255 characters, "untitled.<type>"
// when empty) and extension.
NativeDocumentInfo documentInfo(NativeDocumentType type, const QString &fileName);
QString fileExtension(const QString &fileName); // lower case, empty when none

QString sha256Hex(const QByteArray &data); // 64 lower-case hex digits

} // namespace NativeUploadPreparation
