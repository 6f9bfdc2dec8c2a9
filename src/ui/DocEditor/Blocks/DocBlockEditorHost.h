#pragma once

#include "DocBlockHost.h"
#include "DocEditor/DocBlockRowFactory.h"
#include "DocEditor/Menus/DocMenuTypes.h"

#include <QHash>
#include <QPointer>

class DocDocEditor;

// The document editor as its block rows see it. One per editor (a child of
// it); every change the rows show is coalesced into one `changed` per turn of
// the event loop, as a long document's rows would otherwise sync once per
// signal of a keystroke.
class DocBlockEditorHost : public DocBlockHost {
    Q_OBJECT
public:
    explicit DocBlockEditorHost(DocDocEditor &editor);
    // The editor's host, made on first use.
    static DocBlockEditorHost &of(DocDocEditor &editor);

    // A picture as an inline PNG address, its longer side at most 1600 px.
    static std::optional<QString> pngDataUrl(const QImage &image, int maxEdge = 1600);
    static DocMentionChip::Look lookOf(const MentionDisplay &display);

    int blockCount() const override;
    const DocBlockModel &blockAt(int index) const override;
    int indexOf(const QUuid &id) const override;
    std::optional<qreal> height(const QUuid &id) const override;
    std::optional<QUuid> activeBlockId() const override;
    std::optional<QUuid> menuBlockId() const override;
    int renderRevision() const override;
    int mediaVersion() const override;
    int mentionRevision() const override { return m_mentionRevision; }
    std::optional<DocDocSelection> docSelection() const override;
    std::optional<DocPendingEdit> pendingEdit() const override;
    std::optional<std::pair<QUuid, DocDropEdge>> dropTarget() const override;
    bool isCollapsed(const QUuid &id) const override;
    QString hintText(const DocBlockModel &block, bool singleEmptyDoc) const override;
    std::optional<DocMentionChip::Look> chipLook(const QString &itemId) const override;
    std::optional<DocMentionPreviewContent> previewContent(const QString &itemId) const override;
    QList<DocCalloutColorEntry> calloutColorEntries(const QUuid &id) const override;
    QWidget *dragSpace() const override;

    void writeBlock(const DocBlockModel &block) override;
    void setHeight(const QUuid &id, qreal height) override;
    void focusBlock(const QUuid &id) override;
    void blurBlock(const QUuid &id) override;
    void clearSelections() override;
    void pendingEditDone(const QUuid &token) override;
    void registerTextView(const QUuid &id, DocBlockTextView *view) override;
    void unregisterTextView(const QUuid &id, DocBlockTextView *view) override;
    void historyAction(bool redo) override;
    void scheduleSave(bool typing) override;
    void queueFormatSelection(const QUuid &id, DocBlockTextView *view) override;
    bool formatShortcut(const QString &key, const QUuid &id, DocBlockTextView *view) override;
    void openMention(const QString &itemId) override;
    void enterSplit(const QUuid &id, const DocInlineRuns &head, const DocInlineRuns &tail) override;
    void exitCodeBlock(const QUuid &id, bool stripTrailing) override;
    void backspaceAtStart(const QUuid &id) override;
    void finishDocSelection(const QUuid &id, int start, QPoint windowPoint) override;
    bool copyCrossBlockSelection() override;
    void selectAllDoc() override;
    bool replaceCrossBlockSelection() override;
    void indentBlock(const QUuid &id, int delta) override;
    void pasteTable(const QUuid &id, const QList<DocTableRow> &rows, const DocInlineRuns &head,
                    const DocInlineRuns &tail) override;
    std::optional<QString> imageDataUrl(const QImage &image) override { return pngDataUrl(image); }
    void insertImageBlock(const QString &dataUrl, const QUuid &after) override;
    void pasteMarkdown(const QList<NativeDocBlock> &blocks, const DocInlineRuns &head, const DocInlineRuns &tail,
                       const QUuid &id) override;
    void openTrigger(const QUuid &id, QChar trigger, const QString &query, int location, int length) override;
    void closeMenu(const QUuid &id) override;
    bool menuKey(DocMenuKey key) override;
    void toggleHeading(const QUuid &id) override;
    void setCalloutBackground(const QUuid &id, const QString &key) override;
    void cycleCalloutEmoji(const QUuid &id) override;
    void updateBlockDrag(const QUuid &id, QPointF location) override;
    void finishBlockDrag(const QUuid &id, QPointF location) override;
    void dropOnBlock(const QMimeData *data, const QUuid &target) override;
    void openImagePrompt(const QUuid &id) override;
    void zoomImage(const QString &url) override;
    void setBlockImage(const QUuid &id, const QString &url) override;
    void setFocusedTableCell(std::optional<QUuid> tableId) override;
    void endTypingStep() override;

private:
    // Every row, or (with an id) only that block's row, once the event loop turns.
    void changeSoon(std::optional<QUuid> only = std::nullopt);
    const MentionDisplay &display(const QString &itemId) const;

    DocDocEditor &m_editor;
    int m_mentionRevision = 0;
    bool m_changeQueued = false;
    // What the queued change reaches: every row, or the rows of these blocks.
    bool m_allRowsChanged = false;
    QSet<QUuid> m_changedRows;
    quint64 m_shapeRevision = 0;
    // Displays per item for one state of the library records.
    mutable QHash<QString, MentionDisplay> m_displays;
};

// The factory of these rows, which the block list uses by default.
DocBlockRowFactory docBlockViewsRowFactory();
// Installs that factory again (after another was set).
void installDocBlockRows();
