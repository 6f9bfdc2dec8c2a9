#pragma once

#include <QJsonObject>

#include "Assistant/DocAgentState.h"
#include "DocBlockTextHandle.h"
#include "DocEditorHistory.h"
#include "DocEditorTypes.h"
#include "Format/DocFormatSelection.h"
#include "Menus/DocMenuTypes.h"
#include "Texts/AppCopy.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <functional>
#include <optional>

class DocSaveCenter;
class UnsavedWork;
class DocSaveOwner;
class MentionMediaCenter;
class WorkspaceVM;

// The document an editor shows: its id, its stored title (none for an untitled
// document) and the body text that stands in when the stored tree is empty.
struct DocEditorDocument {
    QUuid id;
    std::optional<QString> title;
    QString bodyText;
};

// The open slash ("/") or mention ("@") menu.
struct DocMenuState {
    QChar trigger;
    QString query;
    DocTextRange range;
    QUuid blockId;
    QList<DocMenuEntry> entries;
    int selected = 0;
};

// The editing state of one open document and every operation on it. It holds
// no widget: the block list, rows and sheets observe it through its signals,
// and its operations run headless. Cross-block operations read the block runs,
// never the live views, so blocks without a view take part like any other.
class DocDocEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int renderRevision READ renderRevision NOTIFY renderRevisionChanged)
    Q_PROPERTY(bool formatPopoverOpen READ formatPopoverOpen NOTIFY formatPopoverOpenChanged)
    Q_PROPERTY(bool outlineOpen READ outlineOpen NOTIFY outlineOpenChanged)
    Q_PROPERTY(QString imageURLDraft READ imageURLDraft NOTIFY imageURLDraftChanged)
public:
    static constexpr std::chrono::milliseconds autosaveDelay{800};
    static const QStringList &calloutColorKeys();

    DocDocEditor(DocSaveCenter &saves, const DocEditorDocument &document, WorkspaceVM *vm = nullptr,
                 QObject *parent = nullptr);
    ~DocDocEditor() override;

    // ---- Inputs ----
    const DocEditorDocument &document() const { return m_document; }
    QUuid docId() const { return m_document.id; }
    WorkspaceVM *vm() const { return m_vm; }
    MentionMediaCenter &mediaCenter() const;
    DocSaveOwner &saveOwner() const;
    // The registry of what is typed and not stored yet, when the editor saves to a store.
    UnsavedWork *unsavedWork() const;
    // Shows another document: saves what waits for the current one under its own
    // id, then loads the new one. A load still running for the old one is dropped.
    void setDocument(const DocEditorDocument &document);

    // ---- Document ----
    const QString &title() const { return m_title; }
    // The title field's edit: saves with history (the title itself is not in the history).
    void setTitle(const QString &title);

    int blockCount() const { return int(m_blocks.size()); }
    const DocBlockModel &blockAt(int index) const { return *m_blocks.at(index); }
    const DocBlockList &blockList() const { return m_blocks; }
    QList<DocBlockModel> blocks() const { return docBlockValues(m_blocks); }
    int indexOfBlock(const QUuid &id) const;
    const DocBlockModel *block(const QUuid &id) const;
    // Replaces the whole list (structural change); unchanged blocks keep their identity.
    void setBlocks(const QList<DocBlockModel> &blocks);
    // Replaces one block's value (found by its id); emits blockChanged. No save.
    bool updateBlock(const DocBlockModel &block);
    // A block's text view reports new runs: stored, then saved (typing folds in the history).
    void commitBlockText(const QUuid &id, const DocInlineRuns &runs, bool typing);

    // ---- Loading and saving ----
    DocLoadState loadState() const { return m_loadState; }
    DocSaveState saveState() const;
    void scheduleSave(bool immediate, bool typing, bool recordHistory);
    void flushPendingSave();
    QCoro::Task<void> load();
    // What an earlier run of the app could not save of this document (its
    // recovery file, this account's only), offered once the document loaded.
    bool hasRecovery() const { return m_recovery.has_value(); }
    // Puts the recovered title and blocks in place (one step of undo) and saves them.
    void restoreRecovery();
    void discardRecovery();
    // Saves what waits and resolves when the document's save has settled (false when it failed).
    QCoro::Task<bool> flushAndSettle();
    // The editor leaves the screen: stop a streaming assistant, then flush.
    void disappear();

    // ---- History ----
    DocEditorHistory &history() { return m_history; }
    const DocEditorHistory &history() const { return m_history; }
    DocEditorHistory::Snapshot historySnapshot() const;
    void stepHistory(bool redo);
    // The id of a table block whose cell holds the keyboard focus, when any;
    // the table views set it so undo leaves the focus in the cell.
    void setFocusedTableCell(std::optional<QUuid> tableId) { m_focusedTableCell = tableId; }

    // ---- Formatting state ----
    const std::optional<DocFormatSelection> &formatSelection() const { return m_formatSelection; }
    void setFormatSelection(const std::optional<DocFormatSelection> &selection);
    const std::optional<QUuid> &formatLinkRequested() const { return m_formatLinkRequested; }
    void setFormatLinkRequested(const std::optional<QUuid> &token);
    bool formatPopoverOpen() const { return m_formatPopoverOpen; }
    void setFormatPopoverOpen(bool open);
    QWidget *formatAnchor() const { return m_formatAnchor; }
    void setFormatAnchor(QWidget *view) { m_formatAnchor = view; }

    // ---- Layout state ----
    int renderRevision() const { return m_renderRevision; }
    // Raised when a block changes in a way other blocks' rows read (its type, depth,
    // level, folding or id: list numbers, nesting, hidden sections); a change of
    // its text alone leaves it.
    quint64 shapeRevision() const { return m_shapeRevision; }
    void bumpRenderRevision();
    const std::optional<QUuid> &activeBlockId() const { return m_activeBlockId; }
    void setActiveBlockId(const std::optional<QUuid> &id);
    const QHash<QUuid, qreal> &heights() const { return m_heights; }
    void setHeight(const QUuid &id, qreal height);
    const std::optional<DocPendingEdit> &pendingEdit() const { return m_pendingEdit; }
    // Queues an edit for a block's text view. When the block has no live view once
    // the block list had its chance to make one, the edit is applied to the model.
    void setPendingEdit(const std::optional<DocPendingEdit> &edit);
    // A text view applied the edit with this token.
    void pendingEditDone(const QUuid &token);
    // Row frames in the editor screen's coordinates (they move as it scrolls).
    const QHash<QUuid, QRectF> &rowFrames() const { return m_rowFrames; }
    void setRowFrames(const QHash<QUuid, QRectF> &frames);
    void mergeRowFrames(const QHash<QUuid, QRectF> &frames);

    // ---- Menu ----
    const std::optional<DocMenuState> &menu() const { return m_menu; }
    void setMenuSelected(int index);
    void closeMenu();
    void openTrigger(const QUuid &id, QChar trigger, const QString &query, const DocTextRange &range);
    std::function<void()> closeMenuHandler(const QUuid &id);
    bool menuKey(DocMenuKey key);
    void slashInsert(DocBlockModel::BlockType type, int level);
    void insertMention(const QString &itemId);
    void createDocAndMention(const QString &title);
    void openAgentPanel(const QUuid &blockId);
    // Where the menu list goes in an editor area of the given size: its top-left,
    // width and height limit.
    struct MenuPlacement {
        QPointF origin;
        qreal width = 0;
        qreal heightLimit = 0;
    };
    MenuPlacement menuPlacement(qreal visibleWidth, qreal visibleHeight, qreal scrollY = 0) const;

    // ---- Drag ----
    const std::optional<DocBlockDragState> &blockDrag() const { return m_blockDrag; }
    void setBlockDrag(const std::optional<DocBlockDragState> &drag);
    // Moves the drag to a point in row-frame coordinates and finds its target and edge.
    void updateBlockDrag(const QUuid &id, const QPointF &location);
    void finishBlockDrag(const QUuid &id, const QPointF &location);
    void completeDrop(const QUuid &dragId, const QUuid &target, DocDropEdge edge);

    // ---- Images ----
    const std::optional<QUuid> &imagePromptFor() const { return m_imagePromptFor; }
    void setImagePromptFor(const std::optional<QUuid> &id);
    const QString &imageURLDraft() const { return m_imageURLDraft; }
    void setImageURLDraft(const QString &draft);
    // Saves the draft as the block's address when it is a web or inline image
    // address; answers false (sheet stays) for anything else.
    bool saveImagePrompt();
    void cancelImagePrompt() { setImagePromptFor(std::nullopt); }
    static bool isAcceptableImageURL(const QString &url);
    const std::optional<QString> &imageZoom() const { return m_imageZoom; }
    void setImageZoom(const std::optional<QString> &url);

    // ---- Outline ----
    const QSet<QUuid> &collapsedHeadings() const { return m_collapsedHeadings; }
    void toggleHeading(const QUuid &id);
    bool outlineOpen() const { return m_outlineOpen; }
    void setOutlineOpen(bool open);
    // Blocks hidden under folded headings (cached per change of blocks or folds).
    const QSet<QUuid> &hiddenBlocks() const;

    // ---- Selection across blocks ----
    const std::optional<DocDocSelection> &docSelection() const { return m_docSelection; }
    void setDocSelection(const std::optional<DocDocSelection> &selection);
    DocTextViewRegistry &docTextViews() { return m_docTextViews; }
    const DocTextViewRegistry &docTextViews() const { return m_docTextViews; }
    // A mouse-down in any block: clears the cross-block and format selections.
    void blockMouseDown();
    // `windowPoint` in the coordinates of the origin view's window.
    void finishDocSelection(const QUuid &blockID, qsizetype start, const QPoint &windowPoint);
    bool copyCrossBlockSelection();
    // The text copied for the current cross-block selection (none without one).
    std::optional<QString> crossBlockSelectionText() const;
    // The selected blocks, the first and last cut at the selection's ends.
    QList<DocBlockModel> crossBlockSelectionBlocks() const;
    void selectAllDoc();
    void replaceCrossBlockSelection();

    // ---- Block operations ----
    void enterSplit(const QUuid &id, const DocInlineRuns &head, const DocInlineRuns &tail);
    void exitCodeBlock(const QUuid &id, bool stripTrailing);
    void backspaceAtStart(const QUuid &id);
    void indentBlock(const QUuid &id, int delta);
    // The caret leaves the title for the start of the first block that shows text.
    void enterFirstBlock();
    void appendParagraphAtEnd();
    static qsizetype storageUnitCount(const DocInlineRuns &runs) { return docStorageUnitCount(runs); }

    // ---- Paste ----
    void pasteTable(const QUuid &id, const QList<DocTableRow> &rows, const DocInlineRuns &head,
                    const DocInlineRuns &tail);
    void pasteMarkdown(const QList<NativeDocBlock> &stored, const DocInlineRuns &head, const DocInlineRuns &tail,
                       const QUuid &at);

    // ---- Callouts and hints ----
    QList<DocCalloutColorEntry> calloutColorEntries(const QUuid &id) const;
    void setCalloutBackground(const QUuid &id, const QString &colorName);
    void cycleCalloutEmoji(const QUuid &id);
    static L calloutColorCopy(const QString &key);
    QString hintText(const DocBlockModel &block, bool singleEmptyDoc) const;

    // ---- Statistics (cached per block) ----
    struct Stats {
        int words = 0;
        int minutes = 1;
    };
    Stats stats() const;

    // ---- Inline formatting, menus' entries, mentions, assistant ----
    // (DocDocEditorFormatting.cpp and the assistant's files)
    bool formatShortcut(const QString &key, const QUuid &blockID, DocBlockTextHandle *view);
    void queueFormatSelection(const QUuid &blockID, DocBlockTextHandle *view);
    QList<DocMenuEntry> entriesFor(QChar trigger, const QString &query, const QUuid &blockId);
    QList<DocMentionRecord> mentionRecords() const;
    MentionDisplay mentionDisplay(const QString &itemId) const;
    void openMention(const QString &itemId);
    void prefetchMentionMedia(const QList<DocBlockModel> &blocks);
    DocAgentState &agent() { return m_agent; }
    const DocAgentState &agent() const { return m_agent; }
    void notifyAgentChanged() { emit agentChanged(); }
    bool isStreaming() const { return m_agent.phase == DocAgentPhase::streaming; }
    void agentReset();
    void agentClosePanel();
    void openAgentPanel(const DocFormatSelection &selection);

signals:
    void titleChanged();
    // The list of blocks changed in structure (insert, remove, move, reload).
    void blocksChanged();
    // One block's value changed in place.
    void blockChanged(const QUuid &id);
    void loadStateChanged();
    void saveStateChanged();
    void recoveryChanged();
    void formatSelectionChanged();
    void formatLinkRequestedChanged();
    void formatPopoverOpenChanged();
    void renderRevisionChanged();
    void activeBlockIdChanged();
    void menuChanged();
    void heightsChanged();
    void pendingEditChanged();
    void rowFramesChanged();
    void blockDragChanged();
    void imagePromptForChanged();
    void imageURLDraftChanged();
    void imageZoomChanged();
    void collapsedHeadingsChanged();
    void outlineOpenChanged();
    void docSelectionChanged();
    void agentChanged();
    // The user should hear of something (an image address refused, a copy
    // that found no text); the host shows it as a toast.
    void notice(const QString &text);
    // The block list should make the block's row (scrolling it into view).
    void revealBlock(const QUuid &id);

private:
    friend class DocDocEditorTestAccess;

    void setLoadState(DocLoadState state);
    void replaceBlocks(DocBlockList blocks);
    // Shows a document's title and blocks in place of the ones shown; no blocks
    // become one empty paragraph.
    void setContent(const QString &title, QList<DocBlockModel> blocks);
    void setBlockAt(int index, DocBlockModel block);
    void caretTo(const QUuid &id, bool selectEnd, std::optional<qsizetype> caret = std::nullopt);
    void applyPendingEditToModel(const DocPendingEdit &edit);
    void clearPerDocumentState();
    void rebuildIndex() const;
    QCoro::Task<void> runCreateDocAndMention(QString title, QUuid blockId, DocTextRange range);

    void attachOwner();
    void detachOwner();

    DocSaveCenter &m_saves;
    QPointer<DocSaveOwner> m_owner;
    DocEditorDocument m_document;
    WorkspaceVM *m_vm = nullptr; // outlives every editor of its window
    std::optional<QJsonObject> m_recovery;
    std::optional<QUuid> recoveryUser() const;
    quint64 m_loadGeneration = 0;

    QString m_title;
    DocBlockList m_blocks;
    DocLoadState m_loadState = DocLoadState::loading;
    DocEditorHistory m_history;
    std::optional<QUuid> m_focusedTableCell;

    std::optional<DocFormatSelection> m_formatSelection;
    std::optional<QUuid> m_formatLinkRequested;
    bool m_formatPopoverOpen = false;
    QPointer<QWidget> m_formatAnchor;

    int m_renderRevision = 0;
    quint64 m_shapeRevision = 0;
    std::optional<QUuid> m_activeBlockId;
    std::optional<DocMenuState> m_menu;
    QHash<QUuid, qreal> m_heights;
    std::optional<DocPendingEdit> m_pendingEdit;
    QHash<QUuid, QRectF> m_rowFrames;
    std::optional<DocBlockDragState> m_blockDrag;
    std::optional<QUuid> m_imagePromptFor;
    QString m_imageURLDraft;
    std::optional<QString> m_imageZoom;
    QSet<QUuid> m_collapsedHeadings;
    bool m_outlineOpen = false;
    std::optional<DocDocSelection> m_docSelection;
    DocTextViewRegistry m_docTextViews;
    DocAgentState m_agent;

    mutable QHash<QUuid, int> m_index;
    mutable bool m_indexValid = false;
    mutable QSet<QUuid> m_hidden;
    mutable bool m_hiddenValid = false;
    struct StatsEntry {
        std::weak_ptr<const DocBlockModel> block;
        int words = 0;
    };
    mutable QHash<QUuid, StatsEntry> m_statsCache;
    mutable int m_statsWords = 0;
    mutable bool m_statsAllDirty = true;
    mutable QSet<QUuid> m_statsDirty;
};
