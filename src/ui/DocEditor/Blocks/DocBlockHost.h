#pragma once

#include "DocEditor/DocEditorTypes.h"
#include "DocMentionChip.h"
#include "Documents/DocDocEditorModel.h"

#include <QObject>
#include <QPointF>
#include <QSet>
#include <QUuid>
#include <optional>
#include <utility>

class QMimeData;
class QWidget;
struct DocMentionPreviewContent;
class DocBlockTextView;

// What a block row reads of the document editor and asks of it: the row's one
// way in and out, so rows can be built and tested without a whole editor.
// `changed` tells every row to bring itself in step, `rowsChanged` only some.
class DocBlockHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // State.
    virtual int blockCount() const = 0;
    virtual const DocBlockModel &blockAt(int index) const = 0;
    // -1 when the block is not in the document.
    virtual int indexOf(const QUuid &id) const = 0;
    virtual std::optional<qreal> height(const QUuid &id) const = 0;
    virtual std::optional<QUuid> activeBlockId() const = 0;
    virtual std::optional<QUuid> menuBlockId() const = 0;
    virtual int renderRevision() const = 0;
    virtual int mediaVersion() const = 0;
    virtual int mentionRevision() const = 0;
    virtual std::optional<DocDocSelection> docSelection() const = 0;
    virtual std::optional<DocPendingEdit> pendingEdit() const = 0;
    virtual std::optional<std::pair<QUuid, DocDropEdge>> dropTarget() const = 0;
    virtual bool isCollapsed(const QUuid &id) const = 0;
    virtual QString hintText(const DocBlockModel &block, bool singleEmptyDoc) const = 0;
    virtual std::optional<DocMentionChip::Look> chipLook(const QString &itemId) const = 0;
    virtual std::optional<DocMentionPreviewContent> previewContent(const QString &itemId) const = 0;
    virtual QList<DocCalloutColorEntry> calloutColorEntries(const QUuid &id) const = 0;
    // The widget whose coordinates block drags use; none: the row's parent (the block list).
    virtual QWidget *dragSpace() const = 0;

    // The block binding and the row's own writes.
    virtual void writeBlock(const DocBlockModel &block) = 0;
    virtual void setHeight(const QUuid &id, qreal height) = 0;
    virtual void focusBlock(const QUuid &id) = 0;
    virtual void blurBlock(const QUuid &id) = 0;
    virtual void clearSelections() = 0;
    virtual void pendingEditDone(const QUuid &token) = 0;
    virtual void registerTextView(const QUuid &id, DocBlockTextView *view) = 0;
    virtual void unregisterTextView(const QUuid &id, DocBlockTextView *view) = 0;

    // Editor operations.
    virtual void historyAction(bool redo) = 0;
    virtual void scheduleSave(bool typing) = 0;
    virtual void queueFormatSelection(const QUuid &id, DocBlockTextView *view) = 0;
    virtual bool formatShortcut(const QString &key, const QUuid &id, DocBlockTextView *view) = 0;
    virtual void openMention(const QString &itemId) = 0;
    virtual void enterSplit(const QUuid &id, const DocInlineRuns &head, const DocInlineRuns &tail) = 0;
    virtual void exitCodeBlock(const QUuid &id, bool stripTrailing) = 0;
    virtual void backspaceAtStart(const QUuid &id) = 0;
    virtual void finishDocSelection(const QUuid &id, int start, QPoint windowPoint) = 0;
    virtual bool copyCrossBlockSelection() = 0;
    virtual void selectAllDoc() = 0;
    virtual bool replaceCrossBlockSelection() = 0;
    virtual void indentBlock(const QUuid &id, int delta) = 0;
    virtual void pasteTable(const QUuid &id, const QList<DocTableRow> &rows, const DocInlineRuns &head,
                            const DocInlineRuns &tail) = 0;
    virtual std::optional<QString> imageDataUrl(const QImage &image) = 0;
    virtual void insertImageBlock(const QString &dataUrl, const QUuid &after) = 0;
    virtual void pasteMarkdown(const QList<NativeDocBlock> &blocks, const DocInlineRuns &head,
                               const DocInlineRuns &tail, const QUuid &id) = 0;
    virtual void openTrigger(const QUuid &id, QChar trigger, const QString &query, int location, int length) = 0;
    virtual void closeMenu(const QUuid &id) = 0;
    virtual bool menuKey(DocMenuKey key) = 0;
    virtual void toggleHeading(const QUuid &id) = 0;
    virtual void setCalloutBackground(const QUuid &id, const QString &key) = 0;
    virtual void cycleCalloutEmoji(const QUuid &id) = 0;
    virtual void updateBlockDrag(const QUuid &id, QPointF location) = 0;
    virtual void finishBlockDrag(const QUuid &id, QPointF location) = 0;
    virtual void dropOnBlock(const QMimeData *data, const QUuid &target) = 0;
    // Image blocks: the address sheet, the zoom sheet, a picture chosen from a file.
    virtual void openImagePrompt(const QUuid &) {}
    virtual void zoomImage(const QString &) {}
    virtual void setBlockImage(const QUuid &, const QString &) {}
    // Tables: which table's cell holds the keyboard (undo leaves it there), and
    // the end of a typing undo step when the user moves to another cell.
    virtual void setFocusedTableCell(std::optional<QUuid>) {}
    virtual void endTypingStep() {}

signals:
    void changed();
    // Only these blocks' rows need bringing in step: their text changed and
    // nothing other rows read did.
    void rowsChanged(const QSet<QUuid> &ids);
};

// The host's blocks as a sequence for the row layout rules.
struct DocHostBlocks {
    const DocBlockHost &host;
    qsizetype size() const { return host.blockCount(); }
    const DocBlockModel &operator[](qsizetype i) const { return host.blockAt(int(i)); }
};
