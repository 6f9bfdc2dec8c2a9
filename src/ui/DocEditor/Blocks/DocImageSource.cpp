/*
 * Decides which picture addresses are accepted, loads them, and turns pictures into inline
 * addresses. load() sends each address through classify: web pictures go to the thumbnail loader,
 * inline ones to decodeInline on a worker, and the rest end at once with a null image. In the
 * other direction dataUrlFromFile reads a file and dataUrl scales and encodes it into the same
 * form that decodeInline accepts.
 */
#include "DocImageSource.h"

#include "DesignSystem/RemoteImageSource.h"
#include "Support/FutureEnd.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent>
#include <cmath>

namespace {

const QRegularExpression &inlinePrefix()
{
    // Built once on first use; static initialisation is thread-safe, which matters because
    // decodeInline also runs on workers.
    static const QRegularExpression re(QStringLiteral("^data:image/(png|jpeg);base64,"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

DocImageSource::Kind DocImageSource::classify(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) return Kind::Empty;
    // Tested before the URL parsing, so a long inline address never goes through QUrl.
    if (inlinePrefix().match(trimmed).hasMatch()) return Kind::Inline;
    const QUrl parsed(trimmed, QUrl::TolerantMode);
    if (!parsed.isValid()) return Kind::Empty;
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty()) return Kind::Remote;
    return Kind::Refused;
}

QImage DocImageSource::decodeInline(const QString &url)
{
    const QString trimmed = url.trimmed();
    const auto match = inlinePrefix().match(trimmed);
    if (!match.hasMatch()) return {};
    // The aborting option makes a stray character fail the whole decode, where the default would
    // skip it and yield altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.mid(match.capturedLength()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    // The bytes decide, but only the two formats the address may name.
    const QByteArray format = match.captured(1).toLower() == u"png" ? "PNG" : "JPEG";
    QImage image;
    if (!image.loadFromData(*decoded, format.constData())) return {};
    return image;
}

std::optional<qreal> DocImageSource::displayWidth(std::optional<double> previewWidth, std::optional<qreal> dragWidth)
{
    if (dragWidth) return dragWidth;
    // NaN, infinity, zero and negative stored widths all count as no width.
    if (previewWidth && std::isfinite(*previewWidth) && *previewWidth > 0) return qreal(*previewWidth);
    return std::nullopt;
}

void DocImageSource::load(const QString &url, QObject *receiver, std::function<void(const QImage &)> done)
{
    switch (classify(url)) {
    case Kind::Remote:
        if (RemoteImageSource *source = RemoteImageSource::thumbnails()) {
            source->load(QUrl(url.trimmed()), 1600, receiver, std::move(done));
            return;
        }
        // With no thumbnail loader available the call falls through to the null image below, so
        // the caller still gets an answer.
        break;
    case Kind::Inline: {
        // The address is captured by value because the worker may run after the caller's string is
        // gone.
        whenFutureEnds(QtConcurrent::run([url] { return decodeInline(url); }), receiver, std::move(done));
        return;
    }
    case Kind::Empty:
    case Kind::Refused:
        break;
    }
    // This call is synchronous: done runs before load() returns, so callers must have their state
    // ready beforehand.
    done(QImage());
}

std::optional<QString> DocImageSource::dataUrl(const QImage &image, const QString &fileExtension, int maxEdge)
{
    if (image.isNull() || maxEdge < 1) return std::nullopt;
    QSize size = image.size();
    const int longer = std::max(size.width(), size.height());
    if (longer > maxEdge) {
        // Both sides shrink by one factor, so 3200 x 2400 with an edge of 1600 becomes 1600 x
        // 1200. The floor of 1 keeps a very thin picture from losing a side; smaller pictures are
        // not enlarged.
        const double k = double(maxEdge) / longer;
        size = QSize(std::max(1, int(std::floor(size.width() * k))), std::max(1, int(std::floor(size.height() * k))));
    }
    const bool png = fileExtension.toLower() == u"png";
    QImage canvas(size, png ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    canvas.fill(png ? Qt::transparent : Qt::white);
    {
        // The inner scope ends the painter before the canvas is saved.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), size), image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 85)) return std::nullopt;
    return QStringLiteral("data:image/%1;base64,").arg(png ? u"png" : u"jpeg") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> DocImageSource::dataUrlFromFile(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata. The picture is encoded again from its
    // pixels, so a rotation not applied here would be lost.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return dataUrl(image, QFileInfo(path).suffix());
}
