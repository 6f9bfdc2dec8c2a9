#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// A range of a block's text in storage units: UTF-16 units of the text runs
// plus one unit for each mention chip (the positions of the block's text view).
struct DocTextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isEmpty() const { return length == 0; }
    friend bool operator==(const DocTextRange &, const DocTextRange &) = default;
};

// One request of the editor to one block's text view. A view applies an edit
// once (by token); an edit for a block without a live view is applied to the
// model by the editor instead, so nothing waits for a view that never comes.
struct DocPendingEdit {
    QUuid blockId;
    DocTextRange deleteRange;
    std::optional<QString> insertMention;
    bool selectEnd = false;
    std::optional<DocInlineRuns> replacement;
    std::optional<qsizetype> caret;
    bool focusOnly = false;
    // Applied without taking the keyboard: it goes to a block made beside this one.
    bool leavesFocus = false;
    QUuid token = QUuid::createUuid();

    friend bool operator==(const DocPendingEdit &, const DocPendingEdit &) = default;
};

// A point of a selection that spans blocks: the block's index in the document
// and a storage-unit offset in its text (may exceed the text; readers clamp).
struct DocSelectionPoint {
    int index = 0;
    qsizetype offset = 0;
    friend bool operator==(const DocSelectionPoint &, const DocSelectionPoint &) = default;
};

struct DocDocSelection {
    DocSelectionPoint low;
    DocSelectionPoint high;
    friend bool operator==(const DocDocSelection &, const DocDocSelection &) = default;
};

enum class DocDropEdge { before, after };

struct DocBlockDragState {
    QUuid id;
    QPointF location;
    std::optional<QUuid> target;
    std::optional<DocDropEdge> edge;
    friend bool operator==(const DocBlockDragState &, const DocBlockDragState &) = default;
};

struct DocCalloutColorEntry {
    QString key;
    QString label;
    bool current = false;
    friend bool operator==(const DocCalloutColorEntry &, const DocCalloutColorEntry &) = default;
};

// The keys a block's text view forwards while its block's menu is open.
enum class DocMenuKey { up, down, enter, escape };

enum class DocLoadState { loading, ready, failed };
// `gone`: the document no longer exists (deleted or trashed elsewhere); saving stopped.
enum class DocSaveState { idle, saving, saved, error, gone };

// The pure reordering of a block drag: the dragged block with the blocks nested
// under it moves before or after the target; none when nothing would move.
namespace DocBlockDrag {
std::optional<QList<DocBlockModel>> moving(const QList<DocBlockModel> &blocks, const QUuid &dragId,
                                           const QUuid &targetId, DocDropEdge edge);
} // namespace DocBlockDrag

// Storage units of a run list: UTF-16 units of text runs, one per mention.
qsizetype docStorageUnitCount(const DocInlineRuns &runs);
