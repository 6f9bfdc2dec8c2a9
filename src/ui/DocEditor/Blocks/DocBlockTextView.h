// One block's text, edited in place, as the document editor's rows hold it;
// its code is spread over DocBlockTextView*.cpp, one concern a file.
#pragma once

#include "DesignSystem/EditCommands.h"
#include "DocEditor/DocBlockTextHandle.h"
#include "DocEditor/DocEditorTypes.h"
#include "DocMentionChip.h"
#include "Documents/DocDocEditorModel.h"

#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <optional>
#include <utility>

class QMimeData;
class DocMentionChipHandler;
struct DocMentionPreviewContent;

// A callout's colour choices, offered in its text's context menu.
struct DocCalloutColorConfig {
    QString title;
    QList<DocCalloutColorEntry> entries;
    std::function<void(const QString &key)> onPick;
};

// The text of one block, edited in place. It knows nothing of the document
// editor: the row hands it plain values (`Inputs`) at every update and wires
// every effect out through `Callbacks`. Typed text leads: while the view has
// the focus, the model follows the text and is rendered back only when the
// editor bumps the render revision or queues an edit; while an input method
// composition is open nothing reaches the model.
class DocBlockTextView : public QTextEdit, public DocBlockTextHandle, public EditCommandTarget {
    Q_OBJECT
public:
    // The window's Edit commands in a block: the document's history, copy across
    // blocks and select all of the document; the rest edit this block's text.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    struct Inputs {
        DocBlockModel block;
        bool isActive = false;
        bool menuActive = false;
        int mediaVersion = 0;
        // Moves when the library records behind mention displays change.
        int mentionRevision = 0;
        QString placeholderHint;
        int renderRevision = 0;
        int blockIndex = 0;
        std::optional<DocDocSelection> crossSelection;
        std::optional<DocPendingEdit> pendingEdit;
        std::optional<DocCalloutColorConfig> calloutColor;
    };

    struct Callbacks {
        // The binding: the block with the view's changes (runs or code, and
        // the type fields after a Markdown shortcut), written before onChange.
        std::function<void(const DocBlockModel &)> writeBlock;
        std::function<void(bool redo)> historyAction;
        std::function<std::optional<DocMentionChip::Look>(const QString &itemId)> chipLook;
        std::function<std::optional<DocMentionPreviewContent>(const QString &itemId)> previewContent;
        std::function<void(const QString &itemId)> onOpenMention;
        std::function<void()> onFocus;
        std::function<void()> onBlur;
        std::function<void(bool typing)> onChange;
        std::function<void(DocBlockTextView *)> onSelection;
        std::function<bool(const QString &key, DocBlockTextView *)> onFormatKey;
        std::function<void(qreal)> onHeight;
        std::function<void(const DocInlineRuns &head, const DocInlineRuns &tail)> onEnter;
        std::function<void(bool stripTrailing)> onExitCode;
        std::function<void()> onBackspaceAtStart;
        std::function<void(const QUuid &, DocBlockTextView *)> registerTextView;
        std::function<void(int offset, QPoint windowPoint)> onDragCommit;
        std::function<void()> onMouseDown;
        std::function<bool()> copyCrossBlock;
        std::function<void()> selectAllDoc;
        std::function<bool()> replaceCrossSelection;
        std::function<void(int delta)> onIndent;
        std::function<void(const QList<DocTableRow> &, const DocInlineRuns &, const DocInlineRuns &)> onPasteTable;
        std::function<std::optional<QString>(const QImage &)> onPasteImageDataUrl;
        std::function<void(const QString &dataUrl)> onPasteImage;
        std::function<void(const QList<NativeDocBlock> &, const DocInlineRuns &, const DocInlineRuns &)> onPasteMarkdown;
        std::function<void(QChar trigger, const QString &query, int location, int length)> onTrigger;
        std::function<void()> onTriggerEnd;
        std::function<bool(DocMenuKey)> onMenuKey;
        std::function<void(const QUuid &token)> onPendingEditDone;
        // Library items and pictures dropped on the text: the block's drop, not text.
        std::function<void(const QMimeData *)> onDocumentDrop;
    };

    explicit DocBlockTextView(QWidget *parent = nullptr);
    ~DocBlockTextView() override;

    void setCallbacks(Callbacks callbacks);
    Callbacks &callbacks() { return m_callbacks; }
    // Brings the view in step with the row's newest values.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }
    const DocBlockModel &block() const { return m_inputs.block; }

    // The height the text needs: its laid-out height, at least one line.
    qreal neededHeight() const;
    bool isComposing() const { return m_composing; }
    int renderCount() const { return m_renderCount; }
    QString plainText() const;
    int textLength() const;
    void setCaret(int offset);
    void selectRange(int location, int length);
    // Applies a queued edit at once (the update path decides when).
    void applyEdit(const DocPendingEdit &edit);

    // What the editor asks of a live block view.
    QWidget *textWidget() const override { return const_cast<DocBlockTextView *>(this); }
    QUuid blockId() const override { return m_inputs.block.id; }
    DocTextRange selectedRange() const override;
    void setSelectedRange(const DocTextRange &range) override;
    void focusAt(std::optional<qsizetype> offset) override;
    void applyPendingEdit(const DocPendingEdit &edit) override { applyEdit(edit); }
    qsizetype offsetAt(const QPoint &point) const override;
    bool hasMarkedText() const override { return m_composing; }
    // The mime data a copy of the current selection puts on the clipboard.
    QMimeData *copyMimeData() const { return createMimeDataFromSelection(); }
    // Pastes as a paste from the clipboard would.
    void pasteMimeData(const QMimeData *source) { insertFromMimeData(source); }

    static QString markdownMime();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    // Whether typed Markdown prefixes ("# ", "- ", …) may turn the block into
    // another type; text that is not a block of its own (a table cell) says no.
    virtual bool convertsBlockType() const { return true; }
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    // Library items and pictures dropped on the text go where a drop on the row goes.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Inserts runs at the caret in the block's own type.
    void insertRuns(const DocInlineRuns &runs);
    static DocInlineRuns runsFromHtml(const QString &html);

private:
    struct RenderKey {
        DocInlineRuns inline_;
        DocBlockModel::BlockType type;
        int level;
        QString code;
        QString language;
        QString emoji;
        friend bool operator==(const RenderKey &, const RenderKey &) = default;
    };
    static RenderKey renderKeyOf(const DocBlockModel &block);

    void applyLook();
    void render(bool force);
    void renderNow();
    void requestLongHighlight();
    void recolourCode();
    void textDidChange();
    bool applyMarkdownPrefix();
    bool applyInlineMarkdown();
    void detectTrigger();
    void splitBlock();
    void readBack(bool monoMeansCode);
    void reportHeight();
    void applyCrossSelectionPaint();
    bool handleShortcut(QKeyEvent *event);
    bool handleCommand(QKeyEvent *event);
    // Ctrl with a key the document formats with (B, I, U, K, S), Shift or not.
    static bool isFormatKey(const QKeyEvent &event);
    // Copies and deletes a selection across blocks; false when there is none.
    bool cutCrossSelection();
    bool isCodeBlock() const;
    bool fixedPitchView() const;
    std::pair<DocInlineRuns, DocInlineRuns> headAndTail() const;
    DocInlineRuns runsOf(int from, int to, bool monoMeansCode) const;
    QString mentionTitle(const QString &itemId) const;
    void hidePreview();
    std::optional<QString> mentionAt(const QPoint &viewportPos, QRect *anchor = nullptr) const;
    std::optional<QString> anchorAt(const QPoint &viewportPos) const;
    void clearObjectTyping();
    void insertAtCursor(const QString &text);

    Inputs m_inputs;
    Callbacks m_callbacks;
    DocMentionChipHandler *m_chips = nullptr;
    bool m_first = true;
    bool m_isEditing = false;
    bool m_wasActive = false;
    int m_lastRenderRevision = 0;
    std::optional<DocPendingEdit> m_lastAppliedEdit;
    int m_lastMediaVersion = 0;
    std::optional<RenderKey> m_lastRenderKey;
    int m_lastMentionRevision = 0;
    bool m_composing = false;
    bool m_programmatic = false;
    int m_renderCount = 0;
    int m_pressOffset = -1;
    bool m_multiClick = false;
    std::optional<QString> m_pressedChip;
    qreal m_lastHeight = -1;
};
