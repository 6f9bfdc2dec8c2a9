#pragma once

#include "CanvasPalette.h"
#include "Canvas/CanvasCardLayout.h"
#include "Canvas/CanvasDocModel.h"
#include "Canvas/CanvasRender.h"
#include "Canvas/CanvasSnapshotStack.h"
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YAny.h"
#include "Support/Cancellation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class NativeAppState;
class CanvasStoreLibrary;

// The general pasteboard as the canvas uses it: plain text only. The default one is the
// application's clipboard; tests hand in their own.
class CanvasPasteboard {
public:
    virtual ~CanvasPasteboard() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    static std::shared_ptr<CanvasPasteboard> system();
};

// The state and logic behind one open canvas: the document, its projection into drawable items,
// selection, undo history, the debounced autosave guarded by the stored revision, the connection
// sync, the title rename and the canvas's own clipboard. Holds no widget; the surface reads and
// changes the canvas only through it. Main thread only.
class CanvasEditorVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(SaveState saveState READ saveState NOTIFY saveStateChanged)
    Q_PROPERTY(SaveState titleSaveState READ titleSaveState NOTIFY titleSaveStateChanged)
    Q_PROPERTY(Tool tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(int zoomPercent READ zoomPercent WRITE setZoomPercent NOTIFY zoomPercentChanged)
    Q_PROPERTY(QString canvasTitle READ canvasTitle NOTIFY canvasTitleChanged)
    Q_PROPERTY(bool conflicted READ isConflicted NOTIFY saveStateChanged)

public:
    enum class Tool { select, pan, sticky, text, pen, eraser, frame };
    Q_ENUM(Tool)
    enum class SaveState { idle, saving, saved, error, conflict };
    Q_ENUM(SaveState)
    enum class LoadState { loading, ready, failed };
    Q_ENUM(LoadState)

    // The tool's stored name ("select", "pan" ...); nothing for a text that names no tool.
    static QString toolName(Tool tool);
    static std::optional<Tool> toolFromName(const QString &name);
    static QList<Tool> allTools();

    struct ZoomCommand {
        enum class Kind { step, reset, fit, selection };
        Kind kind = Kind::reset;
        double factor = 1; // step only
        static ZoomCommand step(double factor) { return {Kind::step, factor}; }
        static ZoomCommand reset() { return {Kind::reset, 1}; }
        static ZoomCommand fit() { return {Kind::fit, 1}; }
        static ZoomCommand selection() { return {Kind::selection, 1}; }
        friend bool operator==(const ZoomCommand &, const ZoomCommand &) = default;
    };

    // The surface's world point at its middle, its zoom and its size in view points.
    struct Viewport {
        CanvasPoint center;
        double zoom = 1;
        QSizeF size;
    };

    // The single selected note or text element and its current style.
    struct TextTarget {
        QString id;
        QString kind; // "note" or "text"
        double fontSize = 14;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        friend bool operator==(const TextTarget &, const TextTarget &) = default;
    };

    static constexpr int kUndoLimit = 60;
    static constexpr std::chrono::milliseconds kAutosaveDelay{800};
    static constexpr std::chrono::milliseconds kSyncDelay{600};
    static constexpr std::chrono::milliseconds kTitleDelay{800};
    static constexpr qint64 kNudgeGroupMs = 800;

    // The measurer gives the wrapped-text heights of notes and text elements and the widths of
    // card texts; the default is the system font. Tests hand in a fixed one.
    CanvasEditorVM(QUuid canvasID, NativeAppState &appState, QObject *parent = nullptr,
                   std::shared_ptr<const CanvasTextMeasurer> measurer = {});
    // Hands an unsent change and an unsent title to the canvas's pending-save registry, which
    // stores them after the view model is gone.
    ~CanvasEditorVM() override;

    // ---- Lifecycle ----
    QUuid canvasID() const { return m_canvasID; }
    NativeAppState &appState() const { return m_appState; }
    LoadState loadState() const { return m_loadState; }
    // Loads the stored canvas, or seeds an empty one. Waits for a save of this canvas still on
    // its way (also one handed over by an earlier view model); does nothing while a change is
    // unsent, so showing the canvas again never drops an edit.
    QCoro::Task<void> load();
    // The agent changed the stored canvas: reloads when nothing local is pending, else the
    // canvas goes into the conflict state.
    QCoro::Task<void> refreshAfterAgentEdit();
    // The user's way out of the conflict state (and of a failed load): replaces the document by
    // the stored one, dropping local changes. Ask before calling when hasUnsentChanges().
    QCoro::Task<void> reloadDiscardingLocalChanges();
    bool hasUnsentChanges() const { return m_saveDirty; }
    // In the conflict state editing goes on locally and nothing is written: the edits wait in
    // the unsaved-work registry (a forced end keeps them in a recovery file) until a reload,
    // which discards them.
    bool isConflicted() const { return m_saveState == SaveState::conflict; }
    // Sends an unsent change and title now, through the registry (the screen going away).
    void flush();
    // Text typed in place waits in the unsaved-work registry from its first keystroke,
    // before the editor commits it; a commit that changed nothing leaves nothing waiting.
    void inPlaceTextEdited();
    void inPlaceEditEnded();
    // Text typed in place and not yet in the document: the status must not read as saved.
    bool isTypingInPlace() const { return m_typingInPlace; }

    // ---- Recovery ----
    // What a forced end kept of this canvas for this account (its content, a rename), read
    // when the canvas has loaded. Restoring makes it an edit of its own and saves it at once,
    // against the revision it was made on: a canvas stored from elsewhere since then is a
    // conflict, not overwritten. Either choice deletes the files.
    bool hasRecovery() const { return m_recoveredSnapshot || m_recoveredTitle; }
    void restoreRecovery();
    void discardRecovery();

    // ---- Document and projection ----
    CanvasYDoc *doc() const { return m_doc.get(); }
    const CanvasRenderModel &model() const { return m_model; }
    // Rebuilds the whole model from the document.
    void reproject();
    // Re-reads only these blocks and elements (new, changed or deleted) into the model; cheap
    // enough for every command. Anything else in the model stays as it was.
    void reproject(const QSet<QString> &touchedIDs);

    // ---- Live drag rects ----
    // A move or resize drag keeps its rects here until release: laid over the model's rects by
    // the drawing and hit testing, with no document write and no projection per pointer event.
    const QHash<QString, CanvasRect> &liveRects() const { return m_liveRects; }
    void setLiveRects(const QHash<QString, CanvasRect> &rects);
    // As move(), into the live rects.
    void moveLive(const QStringList &ids, const QHash<QString, CanvasRect> &originals, CanvasPoint delta);
    // Writes the live rects to the document once (no undo step of its own: the drag took one
    // when it started), then clears them.
    void commitLiveRects();
    void clearLiveRects();
    // The live rect of an item when it has one, else its rect in the model.
    std::optional<CanvasRect> displayedRect(const QString &id) const;

    // ---- Selection, tool, zoom, in-place edit ----
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    // Replaces the selection; the primary id becomes the set's first element in its own order.
    void setSelectedIDs(const QSet<QString> &ids);
    void setSelection(const QSet<QString> &ids, const std::optional<QString> &primary);
    void select(const std::optional<QString> &id);
    void selectAll();
    const std::optional<QString> &editingID() const { return m_editingID; }
    void setEditingID(const std::optional<QString> &id);
    int zoomPercent() const { return m_zoomPercent; }
    void setZoomPercent(int percent);

    // Installed by the surface; calls through them are skipped until then.
    std::function<Viewport()> viewportProvider;
    std::function<void(ZoomCommand)> zoomCommander;
    std::function<void()> focusCommander;

    // ---- Undo history ----
    // Snapshots are whole documents encoded as one update, oldest first; each but the newest is
    // kept as what it differs by from the next.
    const CanvasSnapshotStack &undoStack() const { return m_undoStack; }
    const CanvasSnapshotStack &redoStack() const { return m_redoStack; }
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    qint64 undoMemoryBytes() const;
    void pushUndoSnapshot();
    void undo();
    void redo();
    // Replaces the document by a snapshot. A snapshot that does not decode keeps the document.
    void restore(const QByteArray &snapshot);

    // ---- Editing commands ----
    void move(const QStringList &ids, const QHash<QString, CanvasRect> &originals, CanvasPoint delta);
    void nudge(double dx, double dy);
    void deleteSelected();
    void deleteItems(const QSet<QString> &ids);
    // Deletes with attached connectors and no undo step of its own (the eraser took one).
    void eraseItems(const QSet<QString> &ids);
    QSet<QString> doomedWithEdges(const QSet<QString> &ids) const;
    QStringList expandFrameIDs(const QSet<QString> &ids) const;
    void addBrushStroke(const QList<CanvasPoint> &points, double lineWidth);
    void addConnector(const CanvasEndpoint &source, const CanvasEndpoint &target);
    void reconnectConnector(const QString &id, const QString &which, const CanvasEndpoint &endpoint);
    // Creation with a tool: one undo step, the new item, reprojected and saved; nothing without
    // a document or in the conflict state.
    std::optional<QString> createStickyNote(const CanvasRect &rect);
    std::optional<QString> createTextElement(const CanvasRect &rect);
    std::optional<QString> createFrame(const CanvasRect &rect, const QString &title);
    // Commits text edited in place: a note's paragraphs, a text element's text, a connector's
    // label. Writes only what changed.
    void applyText(const QString &id, const QString &text);
    // Commits a note's or a frame's title edited in place; also writes only what changed.
    void applyTitle(const QString &id, const QString &title);
    void refitTextHeight(const QString &id);
    void refitNoteHeight(const QString &noteID);
    double textElementHeight(const CanvasTextElement &text, double width) const;
    double noteContentHeight(const CanvasNote &note) const;
    void insertItemCard(const QString &itemID, CanvasPoint worldCenter);
    void insertStickerNote(const QString &itemID, CanvasPoint worldCenter);
    static std::optional<CanvasRect> contentBounds(const QList<CanvasItem> &items);

    // ---- Clipboard ----
    void setPasteboard(std::shared_ptr<CanvasPasteboard> pasteboard);
    const QStringList &clipboardIDs() const { return m_clipboardIDs; }
    int pasteCount() const { return m_pasteCount; }
    void copySelection();
    void pasteFromPasteboard();
    void pasteClipboard();
    void pasteText(const QString &text);
    void duplicateSelection();

    // ---- Selection styling ----
    bool selectionColorAvailable() const;
    int selectionColorIndex() const;
    void setSelectionColor(const CanvasPalette::CanvasColor &color);
    std::optional<TextTarget> selectedTextTarget() const;
    void setTextFontSize(double size);
    void toggleTextBold();
    void toggleTextItalic();
    void toggleTextUnderline();

    // ---- Library lookups (by id through an index; any letter case) ----
    std::optional<QString> itemTitle(const QString &id) const;
    std::optional<QString> itemKind(const QString &id) const;
    std::optional<QUrl> itemFavicon(const QString &id) const;
    bool isItemTrashed(const QString &id) const;
    std::optional<double> cardHeight(const QString &itemID) const;
    QString itemUserNote(const QString &itemID) const;
    std::optional<QString> itemDocumentType(const QString &id) const;
    QString itemSource(const QString &id) const;
    QString itemDomain(const QString &id) const;
    bool isImageOnlyItem(const QString &id) const;
    QString itemUpdated(const QString &id) const;
    QString itemBody(const QString &id) const;
    std::optional<QUrl> itemMediaURL(const QString &id) const;

    // ---- Saving and the title ----
    SaveState saveState() const { return m_saveState; }
    SaveState titleSaveState() const { return m_titleSaveState; }
    const QString &canvasTitle() const { return m_canvasTitle; }
    const QString &originalTitle() const { return m_originalTitle; }
    qint64 snapshotRevision() const { return m_snapshotRevision; }
    // Marks the canvas changed and restarts the autosave debounce.
    void scheduleSave();
    void titleChanged(const QString &title);

signals:
    void loadStateChanged();
    void saveStateChanged();
    void titleSaveStateChanged();
    void modelChanged();
    void toolChanged();
    // selectedIDs and selectedID change together.
    void selectionChanged();
    void editingIDChanged();
    void zoomPercentChanged();
    void canvasTitleChanged();
    void liveRectsChanged();
    void undoAvailabilityChanged();
    // A text style of the selection changed (size, bold, italic, underline); the note bar re-reads.
    void textStyleChanged();
    void recoveryChanged();

private:
    bool canEdit() const { return bool(m_doc); }
    void compactHistoryLater();
    // The document encoded as one update; the one prepared after the last step when the document
    // has not changed since.
    QByteArray encodeSnapshot() const;
    // As encodeSnapshot(), handing over the prepared bytes rather than sharing them.
    QByteArray takeSnapshot();
    // Encodes the document for the next step ahead of it, in the event loop's turn after a step.
    void prepareSnapshot();
    // Nothing when the bytes are no whole update.
    std::unique_ptr<CanvasYDoc> decodeSnapshot(const QByteArray &bytes) const;
    const CanvasItem *itemByID(const QString &id) const;
    const NativeLibraryItem *libraryItem(const QString &id) const;
    void rebuildItemIndex();
    void setLoadState(LoadState state);
    void readRecovery();
    static QJsonObject recoveryContent(const QByteArray &snapshot, qint64 revision);
    // The canvas waits in the unsaved-work registry, its content read when a recovery file is written.
    void markWaiting();
    void setSaveState(SaveState state);
    void setTitleSaveState(SaveState state);
    void setCanvasTitle(const QString &title);
    void trimSelectionToModel();
    // Reprojects what a command touched and schedules the save.
    void finishEdit(const QSet<QString> &touchedIDs);
    void removeWithEdges(const QSet<QString> &ids);
    void writeBlockValue(const QString &id, const QString &key, const YAny &value);
    void scheduleConnectionSync();
    void startAutosave(std::chrono::milliseconds delay);
    QString contentText() const;
    enum class LoadMode { keepLocalEdits, discardLocalEdits };
    QCoro::Task<void> loadNow(LoadMode mode);
    static QCoro::Task<void> runAutosave(QPointer<CanvasEditorVM> self, std::shared_ptr<CancellationToken> token,
                                         std::chrono::milliseconds delay);
    static QCoro::Task<void> saveOnce(QPointer<CanvasEditorVM> self);
    static QCoro::Task<void> runConnectionSync(QPointer<CanvasEditorVM> self, std::shared_ptr<CancellationToken> token);
    void requestConnectionSyncNow();
    static QCoro::Task<void> runTitleSave(QPointer<CanvasEditorVM> self, std::shared_ptr<CancellationToken> token,
                                          std::chrono::milliseconds delay);
    void fitProjectedHeights(CanvasItem &item) const;
    CanvasDocModel::CardHeight cardHeightFunction() const;

    QUuid m_canvasID;
    NativeAppState &m_appState;
    std::shared_ptr<const CanvasTextMeasurer> m_measurer;
    std::unique_ptr<CanvasStoreLibrary> m_library;
    std::unique_ptr<CanvasCardSizer> m_cardSizer;
    std::shared_ptr<CanvasPasteboard> m_pasteboard;

    LoadState m_loadState = LoadState::loading;
    SaveState m_saveState = SaveState::idle;
    bool m_typingInPlace = false;
    SaveState m_titleSaveState = SaveState::idle;
    CanvasRenderModel m_model;
    Tool m_tool = Tool::select;
    std::optional<QString> m_selectedID;
    QSet<QString> m_selectedIDs;
    std::optional<QString> m_editingID;
    int m_zoomPercent = 100;
    QString m_canvasTitle;
    QString m_originalTitle;
    QHash<QString, CanvasRect> m_liveRects;

    std::unique_ptr<CanvasYDoc> m_doc;
    CanvasSnapshotStack m_undoStack;
    // The text the text tool has just made, with the undo depth its creation left: left empty, it is
    // taken back whole, creation step included, rather than kept as an invisible text.
    std::optional<std::pair<QString, qsizetype>> m_freshText;
    CanvasSnapshotStack m_redoStack;
    // The document as encoded in the turn after a step, and the change stamp it was encoded at:
    // a step pushes it as it is, without waiting for an encoding of the whole document.
    struct PreparedSnapshot {
        quint64 stamp = 0;
        QByteArray bytes;
    };
    PreparedSnapshot m_prepared;
    qint64 m_snapshotRevision = 0;
    bool m_saveDirty = false;
    bool m_saveInFlight = false;
    bool m_savePending = false;
    bool m_syncWaiting = false; // a clean save's connection sync waits for its pause
    std::optional<QByteArray> m_recoveredSnapshot;
    std::optional<qint64> m_recoveredRevision;
    std::optional<QString> m_recoveredTitle;
    quint64 m_loadGeneration = 0;
    std::shared_ptr<CancellationToken> m_saveToken;
    std::shared_ptr<CancellationToken> m_syncToken;
    std::shared_ptr<CancellationToken> m_titleToken;
    QStringList m_clipboardIDs;
    int m_pasteCount = 0;
    std::optional<qint64> m_lastNudgeAtMs;
    QHash<QString, qsizetype> m_itemIndex; // id -> first position in m_model.items
};
