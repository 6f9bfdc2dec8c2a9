/*
 * Fetches the picture behind a library record and hands its bytes to a file or to the clipboard.
 * Both saveImage and copy go through imageData, which tries the record's own address and, when
 * that yields no picture, looks the item up again in the store. Each fetch accepts only bytes that
 * recognizedFormat can name. The work runs in coroutines that can outlive the window, so the view
 * model travels as a QPointer and is tested again after a wait before it is used.
 */
#include "LibraryImageActions.h"

#include "Platform/NativeNetwork.h"
#include "Store/NativeAppState.h"
#include "Support/NetworkAwait.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroFuture>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace LibraryImageActions {

namespace {

QString copyText(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// The full-size address wins and the preview's is the fallback; the result is empty when the
// record has neither.
std::optional<QUrl> imageAddress(const WorkspaceRecord &record)
{
    if (auto full = record.fullPreviewImageURL())
        return full;
    return record.previewImageURL();
}

// One GET through the shared session: the body of a 2xx reply that holds a
// picture, else nothing. An empty or foreign body counts as a failed fetch, so
// the caller's retry runs instead of a zero-byte file being saved.
QCoro::Task<std::optional<QByteArray>> fetchImage(QUrl url)
{
    QNetworkRequest request(url);
    QNetworkReply *reply = NativeNetwork::session()->get(request);
    co_await awaitReply(reply);
    // Deletion waits for the event loop, so the attribute, error and body can still be read below,
    // up to the end of this coroutine.
    reply->deleteLater();
    // A request that got no HTTP answer has no status attribute; toInt then gives 0, which the
    // range test refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    if (!recognizedFormat(body))
        co_return std::nullopt;
    co_return body;
}

// Signatures hold NUL bytes: their length is the literal's, not up to the first NUL.
template <qsizetype N>
bool startsWith(const QByteArray &bytes, const char (&prefix)[N], qsizetype at = 0)
{
    // N counts the literal's closing NUL, so N - 1 is the true length: "II*\0" has N = 5 and
    // compares 4 bytes. fromRawData copies nothing, which is fine because the literal outlives p.
    const QByteArray p = QByteArray::fromRawData(prefix, N - 1);
    return bytes.size() >= at + p.size() && bytes.mid(at, p.size()) == p;
}

QString withoutPath(const QString &name)
{
    // Splitting drops empty, "." and ".." parts and joins the rest with dashes: "../a/b.png"
    // becomes "a-b.png".
    QStringList kept;
    for (const QString &part : name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            kept.append(part);
    QString joined = kept.join(QLatin1Char('-'));
    // ".." inside a part too: nothing of the name may climb out of the chosen folder.
    while (joined.contains(QLatin1String("..")))
        joined.replace(QLatin1String(".."), QLatin1String("."));
    // Leading dots go too, so the name is not a hidden file on Unix. ".png" becomes "png", which
    // has no dot left and makes suggestedFileName turn to the title.
    while (joined.startsWith(QLatin1Char('.')))
        joined.remove(0, 1);
    return joined;
}

} // namespace

std::optional<ImageFormat> recognizedFormat(const QByteArray &bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return ImageFormat{QStringLiteral("png"), QStringLiteral("image/png")};
    if (startsWith(bytes, "\xff\xd8\xff"))
        return ImageFormat{QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return ImageFormat{QStringLiteral("gif"), QStringLiteral("image/gif")};
    // RIFF is a container shared with other media such as WAV, so the form type at offset 8, after
    // the four size bytes, must say WEBP.
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8))
        return ImageFormat{QStringLiteral("webp"), QStringLiteral("image/webp")};
    // Two letters are a weak signature, so the bytes must at least fill the 14-byte BMP file
    // header.
    if (startsWith(bytes, "BM") && bytes.size() >= 14)
        return ImageFormat{QStringLiteral("bmp"), QStringLiteral("image/bmp")};
    if (startsWith(bytes, "II*\0") || startsWith(bytes, "MM\0*"))
        return ImageFormat{QStringLiteral("tiff"), QStringLiteral("image/tiff")};
    // The box type sits at bytes 4 to 7 and the major brand at 8 to 11, hence the minimum of 12. A
    // brand outside both lists falls through to the SVG test.
    if (startsWith(bytes, "ftyp", 4) && bytes.size() >= 12) {
        const QByteArray brand = bytes.mid(8, 4);
        static const QList<QByteArray> heic{"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
        if (heic.contains(brand))
            return ImageFormat{QStringLiteral("heic"), QStringLiteral("image/heic")};
        if (brand == "avif" || brand == "avis")
            return ImageFormat{QStringLiteral("avif"), QStringLiteral("image/avif")};
    }
    // SVG is text without a fixed signature. Leading whitespace is skipped, and a file opening
    // with an XML declaration counts only if "<svg" appears within the first 1024 bytes.
    const QByteArray head = bytes.left(1024).trimmed();
    if ((head.startsWith("<svg") || head.startsWith("<?xml")) && head.contains("<svg"))
        return ImageFormat{QStringLiteral("svg"), QStringLiteral("image/svg+xml")};
    return std::nullopt;
}

QString suggestedFileName(const WorkspaceRecord &record)
{
    const std::optional<QUrl> address = imageAddress(record);
    const QString extension = address ? QFileInfo(address->path()).suffix() : QString();

    if (record.library) {
        const QString stored = withoutPath(record.library->metadata.value(QStringLiteral("file_name")));
        if (stored.contains(QLatin1Char('.')))
            return stored;
    }
    QString base = record.title().value_or(QString()).trimmed();
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|]"));
    base.replace(unsafe, QStringLiteral("-"));
    if (base.isEmpty() || base.toLower().startsWith(QLatin1String("http")))
        base = QStringLiteral("quorrel-image");
    // The extension comes from the address's path, so a query string never ends up in it.
    return base + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("png") : extension);
}

// The parameters are values because the coroutine keeps its own copies across each wait, when a
// caller's references may be gone.
QCoro::Task<std::optional<QByteArray>> imageData(WorkspaceRecord record, QPointer<WorkspaceVM> vm)
{
    if (const std::optional<QUrl> address = imageAddress(record)) {
        const std::optional<QByteArray> bytes = co_await fetchImage(*address);
        if (bytes)
            co_return bytes;
    }
    if (!vm)
        co_return std::nullopt;
    // Signed addresses expire: one load renews every item's address.
    QPointer<NativeAppState> store(&vm->appState());
    // Without a sign-in the load is skipped, but the lookup below still runs on the items the
    // store holds.
    if (store->isAuthenticated()) {
        co_await store->loadUserData(false);
        // The window and its store may have closed during the load.
        if (!store)
            co_return std::nullopt;
    }
    std::optional<QUrl> fresh;
    const QUuid id = record.id();
    for (const NativeLibraryItem &item : store->libraryItems())
        if (item.id == id) {
            fresh = item.fullImageURL ? item.fullImageURL : item.imageURL;
            break;
        }
    if (!fresh)
        co_return std::nullopt;
    // This second result is final: there is no further retry, even if the address equals the first
    // one.
    co_return co_await fetchImage(*fresh);
}

void download(const WorkspaceRecord &record, WorkspaceVM &vm, QWidget *window)
{
    auto *dialog = new QFileDialog(window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedFileName(record));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WorkspaceVM> model(&vm);
    // The record is captured by value, since the caller's reference need not last until the user
    // answers. The task saveImage returns is dropped; a QCoro task starts at once and runs on
    // without an awaiter.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [record, model](const QString &path) {
        if (!path.isEmpty() && model)
            saveImage(record, model, path);
    });
    dialog->open();
}

QCoro::Task<bool> saveImage(WorkspaceRecord record, QPointer<WorkspaceVM> vm, QString path)
{
    const std::optional<QByteArray> bytes = co_await imageData(record, vm);
    bool written = false;
    if (bytes) {
        QSaveFile file(path);
        // The chain stops at the first failure, short writes included. Without commit, QSaveFile
        // discards its temporary file and the target stays untouched.
        written = file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.commit();
    }
    // The toast needs the window's view model; the file is written either way.
    if (!written && vm)
        vm->showToast(copyText(L::imageDownloadFailed));
    co_return written;
}

QCoro::Task<bool> copy(WorkspaceRecord record, QPointer<WorkspaceVM> vm)
{
    const std::optional<QByteArray> bytes = co_await imageData(record, vm);
    struct Decoded {
        QImage image;
        QByteArray png;
    };
    Decoded decoded;
    if (bytes) {
        // The worker gets its own QByteArray handle, so decoding off the GUI thread does not
        // depend on this frame's variables.
        const QByteArray data = *bytes;
        // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
        auto decode = [data] {
            Decoded d;
            d.image = QImage::fromData(data);
            if (!d.image.isNull()) {
                QBuffer buffer(&d.png);
                buffer.open(QIODevice::WriteOnly);
                // A failed encoding loses only the PNG copy; the decoded image still goes to the
                // clipboard.
                if (!d.image.save(&buffer, "PNG"))
                    d.png.clear();
            }
            return d;
        };
        QFuture<Decoded> decoding = QtConcurrent::run(decode);
        decoded = co_await decoding;
    }
    if (!vm)
        co_return false;
    // A null image covers both a failed fetch and a format Qt cannot decode here.
    if (decoded.image.isNull()) {
        vm->showToast(copyText(L::imageCopyFailed));
        co_return false;
    }
    auto *mime = new QMimeData;
    mime->setImageData(decoded.image);
    if (!decoded.png.isEmpty())
        mime->setData(QStringLiteral("image/png"), decoded.png);
    // The clipboard takes ownership of mime, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    vm->showToast(copyText(L::imageCopied));
    co_return true;
}

} // namespace LibraryImageActions
