/*
 * Holds the state behind one open canvas: the document, the model projected from it for drawing,
 * the selection, the live drag rects and the undo history. An edit changes the document, then
 * finishEdit() reprojects the touched items and schedules a save; undo and redo swap in a whole
 * decoded document and reproject everything. Lookups by id go through an index of positions, which
 * has to be rebuilt whenever items move within the model. Titles and card heights come from the
 * library, so a library change reprojects as well. On destruction, unsettled work goes to the save
 * registry and the unsaved-work list.
 */
#include "CanvasEditorVM.h"

#include "CanvasSaveRegistry.h"
#include "Store/UnsavedWork.h"
#include "CanvasStoreLibrary.h"
#include "Canvas/YUpdateCodec.h"
#include "Support/Clock.h"
#include "Workspace/WorkspaceRules.h"
#include "Store/NativeAppState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace {
// The clipboard needs a QGuiApplication. Under a plain QCoreApplication, reading gives an empty
// text and writing does nothing.
class SystemPasteboard : public CanvasPasteboard {
public:
    QString text() const override
    {
        return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()->text() : QString();
    }
    void setText(const QString &text) override
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) QGuiApplication::clipboard()->setText(text);
    }
};
} // namespace

std::shared_ptr<CanvasPasteboard> CanvasPasteboard::system()
{
    return std::make_shared<SystemPasteboard>();
}

QString CanvasEditorVM::toolName(Tool tool)
{
    switch (tool) {
    case Tool::select: return QStringLiteral("select");
    case Tool::pan: return QStringLiteral("pan");
    case Tool::sticky: return QStringLiteral("sticky");
    case Tool::text: return QStringLiteral("text");
    case Tool::pen: return QStringLiteral("pen");
    case Tool::eraser: return QStringLiteral("eraser");
    case Tool::frame: return QStringLiteral("frame");
    }
    return {};
}

std::optional<CanvasEditorVM::Tool> CanvasEditorVM::toolFromName(const QString &name)
{
    for (Tool tool : allTools())
        if (toolName(tool) == name) return tool;
    return std::nullopt;
}

QList<CanvasEditorVM::Tool> CanvasEditorVM::allTools()
{
    // toolFromName() searches only this list, so a tool left out here cannot be found by name even
    // if toolName() knows it.
    return {Tool::select, Tool::pan, Tool::sticky, Tool::text, Tool::pen, Tool::eraser, Tool::frame};
}

CanvasEditorVM::CanvasEditorVM(QUuid canvasID, NativeAppState &appState, QObject *parent,
                               std::shared_ptr<const CanvasTextMeasurer> measurer)
    : QObject(parent), m_canvasID(canvasID), m_appState(appState), m_measurer(std::move(measurer)),
      m_pasteboard(CanvasPasteboard::system())
{
    // The measurer and the library must both exist before the card sizer, which is built from
    // references to them.
    if (!m_measurer) m_measurer = std::make_shared<CanvasFontMeasurer>();
    m_library = std::make_unique<CanvasStoreLibrary>(appState);
    m_cardSizer = std::make_unique<CanvasCardSizer>(*m_library, *m_measurer);
    // Card heights and titles follow the library; the drawing reads them off the model.
    connect(m_library.get(), &CanvasStoreLibrary::changed, this, [this] {
        if (m_doc) reproject();
    });
    // Quitting or signing out saves what waits here at once.
    connect(&UnsavedWork::of(appState), &UnsavedWork::flushRequested, this, &CanvasEditorVM::flush);
}


CanvasEditorVM::~CanvasEditorVM()
{
    for (const auto &token : {m_saveToken, m_syncToken, m_titleToken})
        if (token) token->cancel();
    CanvasSaveRegistry &registry = CanvasSaveRegistry::of(m_appState);
    // Closed within the pause before a connection sync: the connections are still synced.
    if (m_syncWaiting) requestConnectionSyncNow();
    // Closing within the debounce, or after a failed save, must not lose the change. A save still on
    // its way is followed up too: its outcome comes back to nobody once this editor is gone, so the
    // registry stores the canvas once more after it and tells the unsaved work how that ended.
    const bool unsettled = m_saveDirty || m_saveInFlight;
    if (unsettled && m_doc && m_loadState == LoadState::ready) {
        // The registry keeps the change as it is now: this editor is going.
        UnsavedWork::of(m_appState).markDirty(UnsavedWork::canvas, m_canvasID, m_canvasTitle,
                                              [content = recoveryContent(encodeSnapshot(), m_snapshotRevision)] {
                                                  return content;
                                              });
    }
    // A conflicted canvas stops at the unsaved work marked above: its content is kept there, but
    // it is not handed over to be stored.
    if (unsettled && m_doc && m_loadState == LoadState::ready && !isConflicted()) {
        registry.handOver(m_canvasID, encodeSnapshot(), contentText(), m_snapshotRevision, m_saveInFlight,
                          CanvasSearchText::manualConnections(m_model),
                          CanvasSearchText::featuredConnections(m_model, m_canvasID));
    }
    const QString title = m_canvasTitle.trimmed();
    // A title is handed over only while its save is pending, and only if it is not blank and
    // differs from the original, so closing with an emptied title field does not rename the
    // canvas.
    if (m_titleSaveState == SaveState::saving && !title.isEmpty() && title != m_originalTitle)
        registry.handOverTitle(m_canvasID, title);
}

// ---- Document and projection ----

QByteArray CanvasEditorVM::encodeSnapshot() const
{
    if (!m_doc) return {};
    // The prepared bytes count only while the change stamp is still the one they were made under.
    // restore() replaces m_doc without touching m_prepared, so this also relies on stamps
    // differing from one document to the next.
    if (m_prepared.stamp == m_doc->changeStamp()) return m_prepared.bytes;
    // The encoder writes the delete set normalized; the document's own set stays as it is, which
    // would otherwise count as a change.
    const CanvasYDoc &doc = *m_doc;
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

QByteArray CanvasEditorVM::takeSnapshot()
{
    if (m_doc && m_prepared.stamp == m_doc->changeStamp()) {
        // The bytes are moved out rather than copied, which empties the cache. Zeroing the stamp
        // keeps the empty bytes from passing as a match, as long as no document reports stamp 0.
        m_prepared.stamp = 0;
        return std::exchange(m_prepared.bytes, {});
    }
    return encodeSnapshot();
}

void CanvasEditorVM::prepareSnapshot()
{
    if (!m_doc || m_prepared.stamp == m_doc->changeStamp()) return;
    m_prepared.bytes = encodeSnapshot();
    // These bytes may go straight into an undo stack and stay there for long, so spare capacity is
    // given back first.
    m_prepared.bytes.squeeze();
    m_prepared.stamp = m_doc->changeStamp();
}

std::unique_ptr<CanvasYDoc> CanvasEditorVM::decodeSnapshot(const QByteArray &bytes) const
{
    // Bytes the codec rejects become a null result instead of an exception, so a caller can keep
    // the document it has.
    try {
        auto doc = std::make_unique<CanvasYDoc>();
        doc->integrate(YUpdateCodec::decode(bytes));
        // New items must never reuse a clock this machine stored before.
        doc->advanceClock();
        return doc;
    } catch (const CanvasYError &) {
        return nullptr;
    }
}

CanvasDocModel::CardHeight CanvasEditorVM::cardHeightFunction() const
{
    // The returned function may be called after the editor is gone; the weak pointer then makes it
    // answer with no height.
    QPointer<const CanvasEditorVM> self(this);
    return [self](const QString &itemID) -> std::optional<double> {
        return self ? self->cardHeight(itemID) : std::nullopt;
    };
}

void CanvasEditorVM::fitProjectedHeights(CanvasItem &item) const
{
    // Drawn at least as tall as the text needs; the stored rect grows only when a refit writes it.
    if (auto *note = std::get_if<CanvasNote>(&item.payload)) {
        // A note stored 80 high whose text needs 120 is drawn at 120; one stored at 200 stays at
        // 200. Only the projected copy changes.
        note->rect.height = qMax(note->rect.height, noteContentHeight(*note));
    } else if (auto *text = std::get_if<CanvasTextElement>(&item.payload)) {
        text->rect.height = qMax(text->rect.height, textElementHeight(*text, text->rect.width));
    }
}

void CanvasEditorVM::rebuildItemIndex()
{
    m_itemIndex.clear();
    m_itemIndex.reserve(m_model.items.size());
    // Walked from the end because insert() overwrites: should two items share an id, the first in
    // drawing order is the one found.
    for (qsizetype i = m_model.items.size() - 1; i >= 0; --i) m_itemIndex.insert(m_model.items.at(i).id(), i);
}

const CanvasItem *CanvasEditorVM::itemByID(const QString &id) const
{
    const auto found = m_itemIndex.constFind(id);
    // The pointer leads into m_model.items, so it must not be kept across a reprojection or any
    // other change to that list.
    return found == m_itemIndex.cend() ? nullptr : &m_model.items.at(found.value());
}

void CanvasEditorVM::reproject()
{
    if (!m_doc) return;
    const auto itemTitle = [self = QPointer<const CanvasEditorVM>(this)](const QString &id) -> std::optional<QString> {
        return self ? self->itemTitle(id) : std::nullopt;
    };
    CanvasRenderModel model = CanvasDocModel(*m_doc).project(itemTitle, cardHeightFunction());
    // Heights are fitted on the local model, so m_model is replaced only by a finished one.
    for (CanvasItem &item : model.items) fitProjectedHeights(item);
    m_model = std::move(model);
    // Rebuilt before modelChanged, because listeners may look items up by id while handling the
    // signal.
    rebuildItemIndex();
    emit modelChanged();
}

void CanvasEditorVM::reproject(const QSet<QString> &touchedIDs)
{
    if (!m_doc) return;
    // With nothing touched the model stays as it is, but listeners are still told.
    if (touchedIDs.isEmpty()) {
        emit modelChanged();
        return;
    }
    const QStringList ids(touchedIDs.cbegin(), touchedIDs.cend());
    auto fresh = CanvasDocModel(*m_doc).projectItems(ids, cardHeightFunction());
    QList<CanvasItem> &items = m_model.items;
    QSet<QString> removed;
    QList<CanvasItem> added;
    for (auto &[id, item] : fresh) {
        if (item) fitProjectedHeights(*item);
        const auto found = m_itemIndex.constFind(id);
        // An item that keeps its ordering key is replaced where it stands, so the positions in the
        // index stay right without a rebuild. If the key changed, the old entry is removed and the
        // new one added at its new place.
        if (found != m_itemIndex.cend() && item && items.at(found.value()).index() == item->index()) {
            items[found.value()] = std::move(*item); // same place in the drawing order
            continue;
        }
        // Removal is only noted here. Taking items out during the loop would shift the rest and
        // make the index positions used above wrong.
        if (found != m_itemIndex.cend()) removed.insert(id);
        if (item) added.append(std::move(*item));
    }
    if (!removed.isEmpty() || !added.isEmpty()) {
        if (!removed.isEmpty())
            items.removeIf([&](const CanvasItem &item) { return removed.contains(item.id()); });
        for (CanvasItem &item : added) {
            // After every item with a smaller or equal key, as the full projection's stable sort puts it.
            const QString key = item.index();
            // The search needs the list sorted by key, which each insertion preserves. With keys
            // a, b, b, c a new b lands at position 3, behind both others. The place is searched
            // anew for each added item, since the previous insertion may have shifted it.
            const auto at = std::upper_bound(items.cbegin(), items.cend(), key,
                                             [](const QString &k, const CanvasItem &i) { return k < i.index(); });
            items.insert(at - items.cbegin(), std::move(item));
        }
        rebuildItemIndex();
    }
    emit modelChanged();
}

void CanvasEditorVM::finishEdit(const QSet<QString> &touchedIDs)
{
    // The document must already be changed when this is called, and touchedIDs must name each item
    // that was changed, added or removed: the others keep their old projection.
    reproject(touchedIDs);
    scheduleSave();
}

void CanvasEditorVM::trimSelectionToModel()
{
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selectedIDs))
        if (m_itemIndex.contains(id)) kept.insert(id);
    std::optional<QString> primary = m_selectedID && kept.contains(*m_selectedID) ? m_selectedID : std::nullopt;
    // If the primary item is gone, one of the surviving items takes over: with A and B selected
    // and A primary, losing A makes B primary. With no survivors there is no primary.
    if (!primary && !kept.isEmpty()) primary = *kept.cbegin();
    setSelection(kept, primary);
}

// ---- Live drag rects ----

void CanvasEditorVM::setLiveRects(const QHash<QString, CanvasRect> &rects)
{
    if (rects == m_liveRects) return;
    m_liveRects = rects;
    emit liveRectsChanged();
}

void CanvasEditorVM::moveLive(const QStringList &ids, const QHash<QString, CanvasRect> &originals, CanvasPoint delta)
{
    // Starts from the current live rects, so items not named in ids keep theirs.
    QHash<QString, CanvasRect> rects = m_liveRects;
    for (const QString &id : ids) {
        const auto original = originals.constFind(id);
        if (original == originals.cend()) continue;
        // delta is the whole distance from the original rect, not the step since the last call:
        // from x 100, deltas of 5 and then 12 give 105 and then 112, not 117.
        rects.insert(id, {original->x + delta.x, original->y + delta.y, original->width, original->height});
    }
    setLiveRects(rects);
}

void CanvasEditorVM::commitLiveRects()
{
    if (m_liveRects.isEmpty()) return;
    // Emptied before the model is updated, so displayedRect() already answers from the model when
    // finishEdit() announces it. If editing is not allowed the rects are simply dropped, and the
    // items show at their stored places again.
    const QHash<QString, CanvasRect> rects = std::exchange(m_liveRects, {});
    if (canEdit()) {
        CanvasDocModel doc(*m_doc);
        QSet<QString> touched;
        for (auto it = rects.cbegin(); it != rects.cend(); ++it) {
            // Unchanged rects (a click without movement) are not written again.
            if (const CanvasItem *item = itemByID(it.key()); item && m_model.rectOf(it.key()) == it.value()) continue;
            doc.setRect(it.key(), it.value());
            touched.insert(it.key());
        }
        if (!touched.isEmpty()) finishEdit(touched);
    }
    // Sent even when nothing was written, because the live rects are gone either way.
    emit liveRectsChanged();
}

void CanvasEditorVM::clearLiveRects()
{
    if (m_liveRects.isEmpty()) return;
    m_liveRects.clear();
    emit liveRectsChanged();
}

std::optional<CanvasRect> CanvasEditorVM::displayedRect(const QString &id) const
{
    // During a drag the live rect wins over the one in the model.
    const auto live = m_liveRects.constFind(id);
    if (live != m_liveRects.cend()) return *live;
    const CanvasItem *item = itemByID(id);
    if (!item) return std::nullopt;
    return std::visit(
        [](const auto &payload) -> std::optional<CanvasRect> {
            using T = std::decay_t<decltype(payload)>;
            // Decided at compile time, so payload.rect is required only of the other payload
            // types. Brushes and connectors have a displayed rect only while a live one is set for
            // them.
            if constexpr (std::is_same_v<T, CanvasBrush> || std::is_same_v<T, CanvasConnector>) {
                return std::nullopt;
            } else {
                return payload.rect;
            }
        },
        item->payload);
}

// ---- Selection, tool, zoom, in-place edit ----

void CanvasEditorVM::setTool(Tool tool)
{
    if (tool == m_tool) return;
    m_tool = tool;
    emit toolChanged();
}

void CanvasEditorVM::setSelection(const QSet<QString> &ids, const std::optional<QString> &primary)
{
    // The primary is compared as well, so moving it within an unchanged set still sends the
    // signal.
    if (ids == m_selectedIDs && primary == m_selectedID) return;
    m_selectedIDs = ids;
    m_selectedID = primary;
    emit selectionChanged();
}

void CanvasEditorVM::setSelectedIDs(const QSet<QString> &ids)
{
    // QSet keeps no order, so with several ids the primary is whichever one the set yields first.
    setSelection(ids, ids.isEmpty() ? std::nullopt : std::optional<QString>(*ids.cbegin()));
}

void CanvasEditorVM::select(const std::optional<QString> &id)
{
    setSelection(id ? QSet<QString>{*id} : QSet<QString>{}, id);
}

void CanvasEditorVM::selectAll()
{
    QSet<QString> ids;
    ids.reserve(m_model.items.size());
    for (const CanvasItem &item : std::as_const(m_model.items)) ids.insert(item.id());
    setSelectedIDs(ids);
}

void CanvasEditorVM::setEditingID(const std::optional<QString> &id)
{
    if (id == m_editingID) return;
    m_editingID = id;
    emit editingIDChanged();
}

void CanvasEditorVM::setZoomPercent(int percent)
{
    if (percent == m_zoomPercent) return;
    m_zoomPercent = percent;
    emit zoomPercentChanged();
}

// ---- Undo history ----

qint64 CanvasEditorVM::undoMemoryBytes() const
{
    return m_undoStack.memoryBytes() + m_redoStack.memoryBytes();
}

void CanvasEditorVM::pushUndoSnapshot()
{
    if (!canEdit()) return;
    // Commands must call this before they change the document, since the snapshot is the state
    // undo returns to. Beyond kUndoLimit the oldest steps are dropped.
    m_undoStack.push(takeSnapshot());
    while (m_undoStack.size() > kUndoLimit) m_undoStack.removeFirst();
    // The steps that could be redone followed from the state now being left, so a new edit
    // discards them.
    m_redoStack.clear();
    compactHistoryLater();
    emit undoAvailabilityChanged();
}

// A zero timer waits until control is back in the event loop. With the editor as its context it
// does not fire once the editor is destroyed.
void CanvasEditorVM::compactHistoryLater()
{
    // The delta of the step below a new one is worked out once the command has published its model,
    // and the document as the command left it is encoded then for the step after it.
    QTimer::singleShot(0, this, [this] {
        m_undoStack.compact();
        m_redoStack.compact();
        prepareSnapshot();
    });
}

void CanvasEditorVM::undo()
{
    if (m_undoStack.isEmpty()) return;
    const QByteArray snapshot = m_undoStack.takeLast();
    if (!m_doc) {
        emit undoAvailabilityChanged();
        return;
    }
    // The current state must be taken before restore() replaces the document. With A and B on the
    // undo stack and C shown, undo takes B, puts C on the redo stack and shows B.
    m_redoStack.push(takeSnapshot());
    compactHistoryLater();
    emit undoAvailabilityChanged();
    restore(snapshot);
}

void CanvasEditorVM::redo()
{
    if (m_redoStack.isEmpty()) return;
    const QByteArray snapshot = m_redoStack.takeLast();
    if (!m_doc) {
        emit undoAvailabilityChanged();
        return;
    }
    // Mirrors undo(), with the limit applied again because this stack grows here too. Unlike
    // pushUndoSnapshot() it leaves the redo stack alone, so further steps can still be redone.
    m_undoStack.push(takeSnapshot());
    while (m_undoStack.size() > kUndoLimit) m_undoStack.removeFirst();
    compactHistoryLater();
    emit undoAvailabilityChanged();
    restore(snapshot);
}

void CanvasEditorVM::restore(const QByteArray &snapshot)
{
    std::unique_ptr<CanvasYDoc> doc = decodeSnapshot(snapshot);
    // An empty document in its place would be stored by the next autosave: keep what is there.
    if (!doc) return;
    m_doc = std::move(doc);
    m_liveRects.clear();
    // Any item may differ in the other document, so everything is projected anew. This has to come
    // before the selection is trimmed, which checks ids against the rebuilt index.
    reproject();
    trimSelectionToModel();
    // The item being edited may not exist in the restored document, so in-place editing ends.
    setEditingID(std::nullopt);
    // Undo and redo change the canvas like any edit, so their result is saved too.
    scheduleSave();
}

// ---- Library lookups ----

const NativeLibraryItem *CanvasEditorVM::libraryItem(const QString &id) const
{
    // An id that does not parse is treated like an unknown item: both give null, which the lookups
    // below turn into an empty answer.
    const std::optional<QUuid> uuid = CanvasLibrary::parseItemID(id);
    return uuid ? m_library->libraryItem(*uuid) : nullptr;
}

std::optional<QString> CanvasEditorVM::itemTitle(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    return item ? std::optional<QString>(item->displayTitle()) : std::nullopt;
}

std::optional<QString> CanvasEditorVM::itemKind(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    return item ? std::optional<QString>(item->kind) : std::nullopt;
}

std::optional<QUrl> CanvasEditorVM::itemFavicon(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    return item ? item->imageURL : std::nullopt;
}

bool CanvasEditorVM::isItemTrashed(const QString &id) const
{
    const std::optional<QUuid> uuid = CanvasLibrary::parseItemID(id);
    return uuid && m_library->isTrashed(*uuid);
}

std::optional<double> CanvasEditorVM::cardHeight(const QString &itemID) const
{
    // Projection reaches this through cardHeightFunction(), so the model and direct callers get
    // their heights from the same sizer.
    return m_cardSizer->cardHeight(itemID);
}

QString CanvasEditorVM::itemUserNote(const QString &itemID) const
{
    return m_cardSizer->itemUserNote(itemID);
}

namespace {
// Rows without an address (documents, canvases, tables) carry a reserved placeholder host.
QString addressHost(const NativeLibraryItem &item)
{
    if (item.url == NativeLibraryItem::placeholderURL()) return {};
    return item.url.host();
}
} // namespace

std::optional<QString> CanvasEditorVM::itemDocumentType(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    if (!item || item->kind != u"document") return std::nullopt;
    const QString type = item->metadata.value(QStringLiteral("document_type"));
    // A document without a recorded type counts as a pdf; items of another kind have no document
    // type at all.
    return type.isEmpty() ? QStringLiteral("pdf") : type;
}

QString CanvasEditorVM::itemSource(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    if (!item) return {};
    const auto legacy = item->metadata.constFind(QStringLiteral("legacy_source"));
    // A recorded legacy source wins even when it is empty; the address host is used only if the
    // entry is absent.
    if (legacy != item->metadata.cend()) return legacy.value();
    return addressHost(*item);
}

QString CanvasEditorVM::itemDomain(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    if (!item) return {};
    const QString host = addressHost(*item);
    // The reverse preference of a recorded value: the address host comes first, and the item's own
    // source fills in only where there is no host.
    if (!host.isEmpty()) return host;
    return item->source.value_or(QString());
}

bool CanvasEditorVM::isImageOnlyItem(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    if (!item || item->kind != u"image") return false;
    const QString title = item->title.value_or(QString());
    // A title that starts with "http" is taken for an address standing in for a title. Even
    // without a real title, a user note keeps the item from counting as image-only.
    const bool noRealTitle = title.isEmpty() || title.startsWith(QStringLiteral("http"));
    return noRealTitle && item->metadata.value(QStringLiteral("user_note")).isEmpty();
}

QString CanvasEditorVM::itemUpdated(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    if (!item || !item->updatedAt) return {};
    return WorkspaceRules::compactTaskReminder(item->updatedAt);
}

QString CanvasEditorVM::itemBody(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    // A missing item and an item without a body both give an empty text, so callers cannot tell
    // them apart here.
    return item ? item->bodyText.value_or(QString()) : QString();
}

std::optional<QUrl> CanvasEditorVM::itemMediaURL(const QString &id) const
{
    const NativeLibraryItem *item = libraryItem(id);
    // Reads the same imageURL field as itemFavicon(), so a change to that field shows in both.
    return item ? item->imageURL : std::nullopt;
}
