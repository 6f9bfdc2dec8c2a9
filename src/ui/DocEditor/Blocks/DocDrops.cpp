/*
 * Handles a drop in two stages. read() copies what it needs from the drag data, lets a worker turn
 * files and inline images into pieces, and passes the list to a callback; apply() then puts such a
 * list into the document's blocks. isDocumentDrop() is the check for whether a drop belongs here
 * at all, and it does not decode any picture.
 */
#include "DocDrops.h"

#include "DocImageSource.h"
#include "Library/LibraryDragItem.h"
#include "Support/FutureEnd.h"

#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

namespace {

using Piece = DocDrops::Piece;

// A dropped entry before the worker has had it: a piece already known, a file
// to read, or an image handed over inline.
struct Pending {
    std::optional<Piece> piece;
    QString file;
    QImage image;
};

DocBlockModel imageBlock(const QString &url, int depth)
{
    DocBlockModel b(DocBlockModel::BlockType::image, {});
    b.imageURL = url;
    b.depth = depth;
    return b;
}

} // namespace

bool DocDrops::apply(QList<DocBlockModel> &blocks, const QUuid &target, const QList<Piece> &pieces)
{
    // Blocks are looked up by id each time, because every insertion shifts the positions after it.
    const auto find = [&](const QUuid &id) {
        for (int i = 0; i < blocks.size(); ++i)
            if (blocks[i].id == id) return i;
        return -1;
    };
    const int at = find(target);
    if (at < 0 || pieces.isEmpty()) return false;
    // A copy, since inserting into the list can move its elements; new picture blocks take their
    // depth from it.
    const DocBlockModel original = blocks[at];
    std::optional<QUuid> lastPicture;
    for (const Piece &piece : pieces) {
        if (piece.kind == Piece::Kind::Mention) {
            const int i = find(target);
            if (i < 0) continue;
            blocks[i].inline_.append(DocInline::mention(piece.value));
            // The trailing space keeps the mention apart from whatever follows it.
            blocks[i].inline_.append(DocInline::plain(QStringLiteral(" ")));
            continue;
        }
        if (!lastPicture) {
            const int i = find(target);
            if (original.type == DocBlockModel::BlockType::image
                || (original.type == DocBlockModel::BlockType::paragraph && !original.hasText())) {
                // The block is changed in place and keeps its id, so anything that refers to the
                // target still finds it. Its text, code and caption are emptied because it now
                // holds only a picture.
                DocBlockModel &b = blocks[i];
                b.type = DocBlockModel::BlockType::image;
                b.imageURL = piece.value;
                b.caption.clear();
                b.language.clear();
                b.code.clear();
                b.inline_.clear();
                lastPicture = b.id;
            } else {
                // With a text block at index 2 and two pictures dropped, the first goes to 3 and
                // the second, placed after the first, to 4.
                blocks.insert(i + 1, imageBlock(piece.value, original.depth));
                lastPicture = blocks[i + 1].id;
            }
            continue;
        }
        // Each further picture below the one before, so none replaces another.
        const int i = find(*lastPicture);
        blocks.insert(i + 1, imageBlock(piece.value, original.depth));
        lastPicture = blocks[i + 1].id;
    }
    return true;
}

bool DocDrops::isDocumentDrop(const QMimeData *data)
{
    if (!data) return false;
    if (data->hasFormat(QString::fromLatin1(LibraryDragItem::mimeType)) || data->hasImage()) return true;
    if (!data->hasUrls()) return false;
    static const QMimeDatabase types;
    // Qt's own list of readable formats, so what is accepted follows the image plugins available
    // at run time.
    const auto supported = QImageReader::supportedMimeTypes();
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QMimeType type = types.mimeTypeForFile(url.toLocalFile());
        // One readable picture is enough: a drop of a text file and a PNG counts.
        if (supported.contains(type.name().toLatin1())) return true;
    }
    return false;
}

void DocDrops::read(const QMimeData *data, QObject *context, std::function<void(const QList<Piece> &)> done)
{
    // Qt hands over the whole drop now; copy out what is needed, in order.
    QList<Pending> pending;
    if (const auto item = LibraryDragItem::fromMimeData(data)) {
        // An image item without an address falls through and becomes a mention instead.
        if (item->type == u"image" && !item->image.isEmpty())
            pending.append({Piece{Piece::Kind::Picture, item->image}, {}, {}});
        else
            pending.append({Piece{Piece::Kind::Mention, item->id}, {}, {}});
    } else if (data->hasUrls()) {
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) pending.append({std::nullopt, url.toLocalFile(), {}});
    }
    // Used only when nothing was found above, such as an image dragged with just a web address,
    // which the loop skips as not local.
    if (pending.isEmpty() && data->hasImage()) pending.append({std::nullopt, {}, qvariant_cast<QImage>(data->imageData())});
    // With nothing to read, `done` is not called.
    if (pending.isEmpty()) return;

    whenFutureEnds(QtConcurrent::run([pending] {
        QList<Piece> pieces;
        for (const Pending &p : pending) {
            if (p.piece) {
                pieces.append(*p.piece);
                continue;
            }
            // Every dropped picture is stored as PNG, whatever its file held.
            const QImage image = p.file.isEmpty() ? p.image : QImage(p.file);
            // An entry that yields no address is left out, so `done` may get a shorter or even
            // empty list; apply() answers false for an empty one.
            if (const auto url = DocImageSource::dataUrl(image, QStringLiteral("png")))
                pieces.append({Piece::Kind::Picture, *url});
        }
        return pieces;
    }), context, std::move(done));
}
