#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

class QMimeData;
class QObject;

// What lands on a block when library items or pictures are dropped on it.
// Reading happens in drag order; picture files are decoded and encoded off the
// main thread, and everything is applied in one step on the main thread.
namespace DocDrops {

struct Piece {
    enum class Kind { Picture, Mention };
    Kind kind = Kind::Picture;
    QString value; // the picture's address, or the mentioned item's id
    friend bool operator==(const Piece &, const Piece &) = default;
};

// Puts the pieces at the target, in their order: the first picture takes the
// target's place when it is an image block or an empty paragraph, else goes
// right below it; every further picture goes right below the previous one.
// Mentions are appended to the target's text with a space. False when the
// target is gone or nothing changed.
bool apply(QList<DocBlockModel> &blocks, const QUuid &target, const QList<Piece> &pieces);

// Whether a drop is one of these (a library item, a picture, a picture file)
// rather than text: a block's text leaves these to its row.
bool isDocumentDrop(const QMimeData *data);

// Reads the drop's items in order (library items, picture files, an image
// carried inline), encodes pictures on a worker thread and calls `done` on
// the main thread with every piece that could be had; nothing once `context`
// is gone.
void read(const QMimeData *data, QObject *context, std::function<void(const QList<Piece> &)> done);

} // namespace DocDrops
