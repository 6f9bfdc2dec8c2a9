/*
 * Turns raw upload bytes into what gets stored, and refuses what does not qualify. For images,
 * prepareOriginal decodes first, then either keeps the uploaded bytes or passes the decoded
 * picture through makeDerivative, which gets its dimensions from derivativeSize. For documents,
 * documentType settles the type from name, MIME type and content, and that type then drives the
 * byte limit, stored MIME type and fallback names. Image failures leave as thrown 400 errors,
 * while an unrecognised document comes back as an empty optional. The functions share no mutable
 * state.
 */
#include "NativeUploadPreparation.h"

#include "NativeSupabaseError.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace NativeUploadPreparation {

namespace {

NativeSupabaseError badRequest(L sentence)
{
    return NativeSupabaseError::server(400, sentence);
}

// Formats stored exactly as uploaded. The comparison is exact, so the caller has to lower-case the
// type first. A format added here also needs its own branch in originalExtension, whose fallback
// is "webp".
bool keepsOwnBytes(const QString &lowerMime)
{
    return lowerMime == u"image/jpeg" || lowerMime == u"image/png" || lowerMime == u"image/webp"
        || lowerMime == u"image/gif";
}

QString lastPathComponent(const QString &fileName)
{
    // Only a forward slash separates components. A name ending in a slash, such as "a/b/", gives
    // an empty string, which documentInfo replaces with an "untitled" name.
    const qsizetype slash = fileName.lastIndexOf(u'/');
    return slash < 0 ? fileName : fileName.mid(slash + 1);
}

QString mimeBase(const QString &mimeType)
{
    // Parameters after the semicolon are dropped, so "Text/CSV;charset=utf-8" becomes "text/csv".
    // Empty pieces are skipped, so a leading semicolon does not hide the type.
    for (const QString &piece : mimeType.toLower().split(u';'))
        if (!piece.isEmpty())
            return piece;
    return {};
}

// The extension wins over the MIME type: "a.csv" sent as application/pdf is named a CSV. The MIME
// type counts only when the extension is none of the four. The answer is just a claim, which
// documentType checks against the bytes.
std::optional<NativeDocumentType> namedType(const QString &extension, const QString &mimeType)
{
    if (extension == u"pdf")
        return NativeDocumentType::pdf;
    if (extension == u"docx")
        return NativeDocumentType::docx;
    if (extension == u"xlsx")
        return NativeDocumentType::xlsx;
    if (extension == u"csv")
        return NativeDocumentType::csv;
    const QString base = mimeBase(mimeType);
    if (base == u"application/pdf")
        return NativeDocumentType::pdf;
    if (base == u"application/vnd.openxmlformats-officedocument.wordprocessingml.document")
        return NativeDocumentType::docx;
    if (base == u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
        return NativeDocumentType::xlsx;
    // Spreadsheet programs label plain CSV files "application/vnd.ms-excel" too;
    // the content check below keeps out real legacy workbooks.
    if (base == u"text/csv" || base == u"application/csv" || base == u"application/vnd.ms-excel")
        return NativeDocumentType::csv;
    return std::nullopt;
}

// Readers accept the PDF header anywhere in the first 1024 bytes.
bool looksLikePDF(const QByteArray &data)
{
    return data.left(1024).contains("%PDF-");
}

bool looksLikeZip(const QByteArray &data)
{
    // DOCX and XLSX are both ZIP packages, so this signature cannot tell one from the other; that
    // distinction rests on the name or MIME type alone.
    return data.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

// Text in any 8-bit encoding has no NUL byte; UTF-16 text announces itself with a BOM.
bool looksLikeText(const QByteArray &data)
{
    // The BOM test has to come first, because UTF-16 stores ordinary Latin letters with a zero
    // byte and would fail the NUL search below. Empty data contains no NUL and so counts as text.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return true;
    return std::memchr(data.constData(), 0, size_t(data.size())) == nullptr;
}

} // namespace

QSize derivativeSize(int width, int height, int maxDimension)
{
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    // One factor for both sides keeps the proportions: 4000x3000 with a limit of 1600 gives 0.4
    // and 1600x1200. The cap at 1.0 leaves smaller pictures at their own size. For 3000x1 with a
    // limit of 1000 the short side rounds to 0 and is lifted to 1.
    const double scale = std::min(double(maxDimension) / double(std::max(w, h)), 1.0);
    const auto side = [scale](int length) { return std::max(1, int(std::lround(double(length) * scale))); };
    return QSize(side(w), side(h));
}

NativeImageDerivative makeDerivative(const NativePlatformImage &image, int maxDimension, double quality)
{
    const QSize size = derivativeSize(image.image.width(), image.image.height(), maxDimension);
    auto jpeg = image.opaqueJPEGData(size.width(), size.height(), quality);
    if (!jpeg)
        throw badRequest(L::errImageSaveFailed);
    return NativeImageDerivative{std::move(*jpeg), size.width(), size.height()};
}

NativeImageOriginal prepareOriginal(const QByteArray &data, const QString &mimeType)
{
    // Decoding comes before the type is looked at, so bytes that are not a readable picture are
    // refused even when the declared MIME type is an accepted one.
    auto decoded = NativePlatformImage::fromData(data);
    if (!decoded)
        throw badRequest(L::errImageUnreadable);
    NativeImageOriginal original;
    original.image = std::move(*decoded);
    const QString type = mimeType.toLower();
    if (keepsOwnBytes(type)) {
        original.data = data;
        original.mimeType = type;
        // Dimensions come from the decoded picture, so they describe it with its orientation
        // applied, which can swap width and height compared with the stored bytes.
        original.width = std::max(original.image.image.width(), 1);
        original.height = std::max(original.image.image.height(), 1);
    } else {
        // Other formats are converted to JPEG with the longer side limited to 4096 pixels. The
        // recorded size is the derivative's, not that of the decoded picture, which stays at full
        // size in original.image.
        NativeImageDerivative jpeg = makeDerivative(original.image, 4096, 0.9);
        original.data = std::move(jpeg.data);
        original.mimeType = QStringLiteral("image/jpeg");
        original.width = jpeg.width;
        original.height = jpeg.height;
        original.reencoded = true;
    }
    // Measured on the bytes to be stored, so a converted picture is judged by its JPEG and not by
    // its upload. Exactly kMaxImageBytes still passes.
    if (original.data.size() > kMaxImageBytes)
        throw badRequest(L::errImageTooLargeConverted);
    return original;
}

QString originalExtension(const QString &mimeType)
{
    if (mimeType == u"image/jpeg")
        return QStringLiteral("jpg");
    if (mimeType == u"image/png")
        return QStringLiteral("png");
    if (mimeType == u"image/gif")
        return QStringLiteral("gif");
    return QStringLiteral("webp");
}

QString fileExtension(const QString &fileName)
{
    // Taking the last component first keeps a dot in a folder name from counting: "v1.2/notes" has
    // no extension. "a.tar.GZ" gives "gz", and a trailing dot gives an empty string.
    const QString last = lastPathComponent(fileName);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

std::optional<NativeDocumentType> documentType(const QString &fileName, const QString &mimeType,
                                               const QByteArray &data)
{
    const auto type = namedType(fileExtension(fileName), mimeType);
    if (!type)
        return std::nullopt;
    // The content check can only confirm or reject the named type, never switch to another: a PDF
    // named "a.docx" is refused, not stored as a PDF.
    switch (*type) {
    case NativeDocumentType::pdf:
        return looksLikePDF(data) ? type : std::nullopt;
    case NativeDocumentType::docx:
    case NativeDocumentType::xlsx:
        return looksLikeZip(data) ? type : std::nullopt;
    case NativeDocumentType::csv:
        return looksLikeText(data) ? type : std::nullopt;
    }
    return std::nullopt;
}

QString documentTypeName(NativeDocumentType type)
{
    switch (type) {
    case NativeDocumentType::pdf: return QStringLiteral("pdf");
    case NativeDocumentType::docx: return QStringLiteral("docx");
    case NativeDocumentType::xlsx: return QStringLiteral("xlsx");
    case NativeDocumentType::csv: return QStringLiteral("csv");
    }
    return {};
}

QString documentMimeType(NativeDocumentType type)
{
    switch (type) {
    case NativeDocumentType::pdf: return QStringLiteral("application/pdf");
    case NativeDocumentType::docx:
        return QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    case NativeDocumentType::xlsx:
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    case NativeDocumentType::csv: return QStringLiteral("text/csv");
    }
    return {};
}

qsizetype documentByteLimit(NativeDocumentType type)
{
    // The qsizetype factor makes the multiplication run in that type; PDF comes to 52428800 bytes.
    return (type == NativeDocumentType::pdf ? 50 : 25) * qsizetype(1024 * 1024);
}

QString tooLargeText(qsizetype limitBytes)
{
    // Integer division drops any fraction, so a limit should be a whole number of mebibytes to be
    // shown exactly: 26214400 gives 25.
    return WorkspaceCopy::t(L::errFileTooLarge, NativeLocalization::currentLanguage()).arg(limitBytes / (1024 * 1024));
}

NativeDocumentInfo documentInfo(NativeDocumentType type, const QString &fileName)
{
    NativeDocumentInfo info;
    info.type = type;
    // Cut by grapheme, so a character built from several code units is not split at the limit.
    info.fileName = TextUtil::graphemeLeft(lastPathComponent(fileName), 255);
    if (info.fileName.isEmpty())
        info.fileName = u"untitled." + documentTypeName(type);
    // Read from the full name, not the shortened one, so cutting a long name does not lose its
    // extension. It may differ from the type: "notes.txt" accepted as CSV through its MIME type
    // keeps "txt".
    info.fileExtension = fileExtension(fileName);
    if (info.fileExtension.isEmpty())
        info.fileExtension = documentTypeName(type);
    return info;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace NativeUploadPreparation
