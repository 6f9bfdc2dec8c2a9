/*
 * Stands between the block rows and their editor: rows read blocks, heights, selections and
 * mention looks here, and send edits, focus changes, menu keys and drags back through it. Editor
 * signals are gathered and passed on once per event loop turn, either as changed for all rows or
 * as rowsChanged for a few. Mention displays are cached until the library records change. Edits
 * that rebuild the block list work on a copy, write it back with setBlocks and then schedule a
 * save.
 */
#include "DocBlockEditorHost.h"
#include "DocImageZoomSheet.h"

#include "DocBlockRow.h"
#include "DocDrops.h"
#include "DocBlockTextView.h"
#include "DocMentionPreview.h"
#include "DocEditor/DocDocEditor.h"
#include "DocEditor/Menus/MentionMediaCenter.h"
#include "Workspace/WorkspaceVM.h"

#include <QBuffer>
#include <QTimer>

DocBlockEditorHost::DocBlockEditorHost(DocDocEditor &editor) : DocBlockHost(&editor), m_editor(editor)
{
    // Signals connected to this refresh all rows, since they do not tell which rows they touch.
    const auto soon = [this] { changeSoon(); };
    connect(&editor, &DocDocEditor::blocksChanged, this, soon);
    // Typing changes one block's text: only its row is brought in step, so a
    // keystroke lays out and repaints that row and not every row on screen.
    connect(&editor, &DocDocEditor::blockChanged, this, [this](const QUuid &id) {
        // A shape revision that moved since the last look means the edit affects more than its own
        // block, so all rows are refreshed. The new value is stored at once, so that the next
        // plain keystroke counts as a single-row change again.
        const bool reachesOthers = m_editor.shapeRevision() != m_shapeRevision;
        m_shapeRevision = m_editor.shapeRevision();
        changeSoon(reachesOthers ? std::nullopt : std::optional(id));
    });
    connect(&editor, &DocDocEditor::renderRevisionChanged, this, soon);
    connect(&editor, &DocDocEditor::activeBlockIdChanged, this, soon);
    connect(&editor, &DocDocEditor::menuChanged, this, soon);
    connect(&editor, &DocDocEditor::heightsChanged, this, soon);
    connect(&editor, &DocDocEditor::pendingEditChanged, this, soon);
    connect(&editor, &DocDocEditor::blockDragChanged, this, soon);
    connect(&editor, &DocDocEditor::collapsedHeadingsChanged, this, soon);
    connect(&editor, &DocDocEditor::docSelectionChanged, this, soon);
    connect(&editor.mediaCenter(), &MentionMediaCenter::imageVersionChanged, this, soon);
    if (WorkspaceVM *vm = editor.vm()) {
        // A mention's title or kind can only change with the library records.
        connect(vm, &WorkspaceVM::recordsChanged, this, [this] {
            // The cache is emptied before the refresh is queued, so rows that redraw fetch new
            // titles and kinds.
            ++m_mentionRevision;
            m_displays.clear();
            changeSoon();
        });
    }
}

// All rows of an editor share one host, and with it one change queue and one mention cache.
DocBlockEditorHost &DocBlockEditorHost::of(DocDocEditor &editor)
{
    if (auto *host = editor.findChild<DocBlockEditorHost *>(QString(), Qt::FindDirectChildrenOnly)) return *host;
    return *new DocBlockEditorHost(editor);
}

// Collects changes until control returns to the event loop. Without an id all rows are marked, and
// that outweighs any single ids: two keystrokes in one block followed by a menu change end in one
// changed signal and no rowsChanged.
void DocBlockEditorHost::changeSoon(std::optional<QUuid> only)
{
    if (only)
        m_changedRows.insert(*only);
    else
        m_allRowsChanged = true;
    if (m_changeQueued) return;
    m_changeQueued = true;
    // With the host as context, the timer does not call into a host that has been destroyed.
    QTimer::singleShot(0, this, [this] {
        m_changeQueued = false;
        // The flags and ids are taken and reset before the signal goes out, so a change made by a
        // listener queues another pass instead of being lost.
        const bool all = std::exchange(m_allRowsChanged, false);
        const QSet<QUuid> rows = std::exchange(m_changedRows, {});
        if (all)
            emit changed();
        else
            emit rowsChanged(rows);
    });
}

std::optional<QString> DocBlockEditorHost::pngDataUrl(const QImage &image, int maxEdge)
{
    if (image.isNull()) return std::nullopt;
    QImage scaled = image;
    // Images are only ever scaled down: 4000 × 1000 with a maximum edge of 1000 becomes 1000 ×
    // 250, while a smaller image keeps its size.
    if (std::max(image.width(), image.height()) > maxEdge)
        scaled = image.scaled(maxEdge, maxEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding gives none, like a null image, so callers have one failure case to handle.
    if (!scaled.save(&buffer, "PNG")) return std::nullopt;
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

DocMentionChip::Look DocBlockEditorHost::lookOf(const MentionDisplay &d)
{
    DocMentionChip::Look look;
    look.title = d.title;
    look.unavailable = d.unavailable;
    look.noteHue = d.noteHue;
    // An invalid colour is left out, and the look keeps its default.
    if (d.typeColor.isValid()) look.typeColor = d.typeColor;
    look.icon = DocMentionChip::iconFor(d.icon, d.documentType.isEmpty() ? std::nullopt : std::optional<QString>(d.documentType));
    return look;
}

// Asks the editor once per item and then answers from the cache. The reference points into that
// cache, which is emptied when the records change, so use it at once and do not store it.
const MentionDisplay &DocBlockEditorHost::display(const QString &itemId) const
{
    auto it = m_displays.find(itemId);
    if (it == m_displays.end()) it = m_displays.insert(itemId, m_editor.mentionDisplay(itemId));
    return *it;
}

int DocBlockEditorHost::blockCount() const { return m_editor.blockCount(); }
const DocBlockModel &DocBlockEditorHost::blockAt(int index) const { return m_editor.blockAt(index); }
int DocBlockEditorHost::indexOf(const QUuid &id) const { return m_editor.indexOfBlock(id); }

std::optional<qreal> DocBlockEditorHost::height(const QUuid &id) const
{
    const auto it = m_editor.heights().constFind(id);
    // None means that no height is stored for this block, which a caller can tell apart from a
    // stored height of zero.
    if (it == m_editor.heights().constEnd()) return std::nullopt;
    return *it;
}

std::optional<QUuid> DocBlockEditorHost::activeBlockId() const { return m_editor.activeBlockId(); }

std::optional<QUuid> DocBlockEditorHost::menuBlockId() const
{
    if (!m_editor.menu()) return std::nullopt;
    return m_editor.menu()->blockId;
}

int DocBlockEditorHost::renderRevision() const { return m_editor.renderRevision(); }
int DocBlockEditorHost::mediaVersion() const { return m_editor.mediaCenter().imageVersion(); }
std::optional<DocDocSelection> DocBlockEditorHost::docSelection() const { return m_editor.docSelection(); }
std::optional<DocPendingEdit> DocBlockEditorHost::pendingEdit() const { return m_editor.pendingEdit(); }

std::optional<std::pair<QUuid, DocDropEdge>> DocBlockEditorHost::dropTarget() const
{
    const auto &drag = m_editor.blockDrag();
    // A drop position needs both a row and an edge; a drag that has only one of them, or neither,
    // shows no target.
    if (!drag || !drag->target || !drag->edge) return std::nullopt;
    return std::make_pair(*drag->target, *drag->edge);
}

bool DocBlockEditorHost::isCollapsed(const QUuid &id) const { return m_editor.collapsedHeadings().contains(id); }

QString DocBlockEditorHost::hintText(const DocBlockModel &block, bool singleEmptyDoc) const
{
    return m_editor.hintText(block, singleEmptyDoc);
}

std::optional<DocMentionChip::Look> DocBlockEditorHost::chipLook(const QString &itemId) const
{
    const MentionDisplay &d = display(itemId);
    DocMentionChip::Look look = lookOf(d);
    // Drawing never waits: a missing image is asked for and the icon drawn meanwhile.
    look.image = DocMentionChip::resolvedMedia(d.imageURL.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(d.imageURL)),
                                               d.faviconHost, m_editor.mediaCenter());
    return look;
}

std::optional<DocMentionPreviewContent> DocBlockEditorHost::previewContent(const QString &itemId) const
{
    const MentionDisplay &d = display(itemId);
    return DocMentionPreviewContent{itemId, d.icon, d.title, d.snippet, d.updatedText, d.unavailable};
}

QList<DocCalloutColorEntry> DocBlockEditorHost::calloutColorEntries(const QUuid &id) const
{
    return m_editor.calloutColorEntries(id);
}

void DocBlockEditorHost::writeBlock(const DocBlockModel &block) { m_editor.updateBlock(block); }
void DocBlockEditorHost::setHeight(const QUuid &id, qreal height) { m_editor.setHeight(id, height); }

// The active id has to be compared before it is replaced, or each focus would look like a return
// to the same block and typing in two blocks could share an undo step.
void DocBlockEditorHost::focusBlock(const QUuid &id)
{
    // Typing in another block starts a new undo step.
    if (m_editor.activeBlockId() != id) m_editor.history().clearTypingAt();
    m_editor.setActiveBlockId(id);
}

void DocBlockEditorHost::blurBlock(const QUuid &id)
{
    // Leaving a block ends its typing step, even when another block is already active.
    m_editor.history().clearTypingAt();
    // Another block may already have taken the focus.
    if (m_editor.activeBlockId() == id) m_editor.setActiveBlockId(std::nullopt);
    // The selection is cleared only if it belongs to the block losing focus, so a late blur cannot
    // remove one that was just made in another block.
    const auto &format = m_editor.formatSelection();
    // An open format popover keeps its selection (and the toolbar).
    if (format && format->blockID == id && !m_editor.docSelection() && !m_editor.formatPopoverOpen())
        m_editor.setFormatSelection(std::nullopt);
}

void DocBlockEditorHost::clearSelections() { m_editor.blockMouseDown(); }
void DocBlockEditorHost::pendingEditDone(const QUuid &token) { m_editor.pendingEditDone(token); }

void DocBlockEditorHost::registerTextView(const QUuid &id, DocBlockTextView *view)
{
    m_editor.docTextViews().put(id, view, view);
}

void DocBlockEditorHost::unregisterTextView(const QUuid &id, DocBlockTextView *view)
{
    m_editor.docTextViews().remove(id, view);
}

void DocBlockEditorHost::historyAction(bool redo) { m_editor.stepHistory(redo); }
// Saves asked for by rows are always recorded in the history; the flag only tells typing from
// other edits.
void DocBlockEditorHost::scheduleSave(bool typing) { m_editor.scheduleSave(false, typing, true); }

void DocBlockEditorHost::queueFormatSelection(const QUuid &id, DocBlockTextView *view)
{
    m_editor.queueFormatSelection(id, view);
}

bool DocBlockEditorHost::formatShortcut(const QString &key, const QUuid &id, DocBlockTextView *view)
{
    return m_editor.formatShortcut(key, id, view);
}

void DocBlockEditorHost::openMention(const QString &itemId) { m_editor.openMention(itemId); }

void DocBlockEditorHost::enterSplit(const QUuid &id, const DocInlineRuns &head, const DocInlineRuns &tail)
{
    m_editor.enterSplit(id, head, tail);
}

void DocBlockEditorHost::exitCodeBlock(const QUuid &id, bool stripTrailing) { m_editor.exitCodeBlock(id, stripTrailing); }
void DocBlockEditorHost::backspaceAtStart(const QUuid &id) { m_editor.backspaceAtStart(id); }

void DocBlockEditorHost::finishDocSelection(const QUuid &id, int start, QPoint windowPoint)
{
    m_editor.finishDocSelection(id, start, windowPoint);
}

bool DocBlockEditorHost::copyCrossBlockSelection() { return m_editor.copyCrossBlockSelection(); }
void DocBlockEditorHost::selectAllDoc() { m_editor.selectAllDoc(); }

// False means there was no selection across blocks and nothing was changed, so the caller can go
// on with its own edit.
bool DocBlockEditorHost::replaceCrossBlockSelection()
{
    if (!m_editor.docSelection()) return false;
    m_editor.replaceCrossBlockSelection();
    return true;
}

void DocBlockEditorHost::indentBlock(const QUuid &id, int delta) { m_editor.indentBlock(id, delta); }

void DocBlockEditorHost::pasteTable(const QUuid &id, const QList<DocTableRow> &rows, const DocInlineRuns &head,
                                    const DocInlineRuns &tail)
{
    m_editor.pasteTable(id, rows, head, tail);
}

void DocBlockEditorHost::insertImageBlock(const QString &dataUrl, const QUuid &after)
{
    QList<DocBlockModel> blocks = m_editor.blocks();
    // Only the local copy has been touched so far, so when the pieces cannot be applied the
    // document stays as it was and no save is scheduled.
    if (!DocDrops::apply(blocks, after, {DocDrops::Piece{DocDrops::Piece::Kind::Picture, dataUrl}})) return;
    m_editor.setBlocks(blocks);
    m_editor.scheduleSave(false, false, true);
}

void DocBlockEditorHost::openImagePrompt(const QUuid &id)
{
    m_editor.setImagePromptFor(id);
}

void DocBlockEditorHost::zoomImage(const QString &url)
{
    m_editor.setImageZoom(url);
}

void DocBlockEditorHost::setBlockImage(const QUuid &id, const QString &url)
{
    // The block may have gone while the file was read.
    QList<DocBlockModel> blocks = m_editor.blocks();
    // The index comes from the editor but is used on the copy. The two agree because nothing
    // changes the editor's blocks between these lines.
    const int i = m_editor.indexOfBlock(id);
    if (i < 0) return;
    DocBlockModel &b = blocks[i];
    b.type = DocBlockModel::BlockType::image;
    b.imageURL = url;
    // The block keeps its id and place but drops its former text, code and caption, so no old
    // content stays behind the picture.
    b.caption.clear();
    b.language.clear();
    b.code.clear();
    b.inline_.clear();
    m_editor.setBlocks(blocks);
    m_editor.scheduleSave(false, false, true);
}

void DocBlockEditorHost::pasteMarkdown(const QList<NativeDocBlock> &blocks, const DocInlineRuns &head,
                                       const DocInlineRuns &tail, const QUuid &id)
{
    m_editor.pasteMarkdown(blocks, head, tail, id);
}

// Location and length are UTF-16 offsets in the block's text and cover the trigger character as
// well as the query.
void DocBlockEditorHost::openTrigger(const QUuid &id, QChar trigger, const QString &query, int location, int length)
{
    m_editor.openTrigger(id, trigger, query, DocTextRange{location, length});
}

void DocBlockEditorHost::closeMenu(const QUuid &id)
{
    // The handler may be empty, in which case there is nothing to close for this block.
    if (const auto close = m_editor.closeMenuHandler(id)) close();
}

bool DocBlockEditorHost::menuKey(DocMenuKey key) { return m_editor.menuKey(key); }
void DocBlockEditorHost::toggleHeading(const QUuid &id) { m_editor.toggleHeading(id); }

void DocBlockEditorHost::setCalloutBackground(const QUuid &id, const QString &key)
{
    m_editor.setCalloutBackground(id, key);
}

void DocBlockEditorHost::cycleCalloutEmoji(const QUuid &id) { m_editor.cycleCalloutEmoji(id); }
// Null when the editor's parent is not a widget, so callers have to check before mapping a point.
QWidget *DocBlockEditorHost::dragSpace() const
{
    // The editor's screen publishes the row frames in its own coordinates; a
    // pointer measured in the scrolled block list would miss them by the scroll
    // offset and the outline's width.
    return qobject_cast<QWidget *>(m_editor.parent());
}

void DocBlockEditorHost::updateBlockDrag(const QUuid &id, QPointF location) { m_editor.updateBlockDrag(id, location); }
void DocBlockEditorHost::finishBlockDrag(const QUuid &id, QPointF location) { m_editor.finishBlockDrag(id, location); }

void DocBlockEditorHost::dropOnBlock(const QMimeData *data, const QUuid &target)
{
    if (!data) return;
    DocDrops::read(data, this, [this, target](const QList<DocDrops::Piece> &pieces) {
        // The blocks are fetched when the pieces arrive, not when the drop happens, so edits made
        // while the data was being read are kept. The target id is captured by value because the
        // caller's reference may be gone by then.
        QList<DocBlockModel> blocks = m_editor.blocks();
        if (!DocDrops::apply(blocks, target, pieces)) return;
        m_editor.setBlocks(blocks);
        m_editor.scheduleSave(false, false, true);
    });
}

void DocBlockEditorHost::setFocusedTableCell(std::optional<QUuid> tableId)
{
    m_editor.setFocusedTableCell(tableId);
}

// The next keystroke after this opens a new undo step, even in the same block.
void DocBlockEditorHost::endTypingStep()
{
    m_editor.history().clearTypingAt();
}

DocBlockRowFactory docBlockViewsRowFactory()
{
    return [](DocDocEditor &editor, const DocBlockModel &block, QWidget *parent) -> DocBlockRowView * {
        // The row is given the block's id and not the block itself, since the reference passed in
        // may not outlive this call; the row reads current content through the host.
        return new DocBlockRow(&DocBlockEditorHost::of(editor), block.id, parent);
    };
}

void installDocBlockRows()
{
    setDocBlockRowFactory(docBlockViewsRowFactory());
    installDocImageZoom();
}
