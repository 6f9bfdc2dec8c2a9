/*
 * Shows one block of the document as a widget and turns the user's actions on it into calls on the
 * DocBlockHost. The centre is sync(): it copies the block from the host into m_block, picks a body
 * kind, swaps the child view when that kind changed, hands it new inputs, places the controls and
 * reports a changed height. Geometry and painting work mainly from m_block, while edits go to the
 * host as a changed copy of the block, so the host stays the owner of the document. The body must
 * be settled before inputs, layout and height, because those read the child view the body put in
 * place.
 */
#include "DocBlockRow.h"

#include "DocBlockControls.h"
#include "DocBlockHost.h"
#include "DocBlockRowLayout.h"
#include "DocBlockStyle.h"
#include "DocBlockTextView.h"
#include "DocCodeBlockView.h"
#include "DocImageBlockView.h"
#include "DocImageSource.h"
#include "DocMentionPreview.h"
#include "DocTableView.h"
#include "Library/LibraryDragItem.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Theme.h"
#include "Support/FutureEnd.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>
#include <cmath>

using BlockType = DocBlockModel::BlockType;
namespace RowLayout = DocBlockRowLayout;

namespace {

constexpr qreal kHandleWidth = 20;
constexpr qreal kHandleHeight = 24;
// Extra width a table gets to the left of the body. bodyHeight() adds it to the width it measures
// with and layoutBody() to the geometry, so both must use the same value or the height belongs to
// another width.
constexpr qreal kTableShift = 32;
const QString kLibraryItemMime = QString::fromLatin1(LibraryDragItem::mimeType);

// Undo/redo and mention chips reach the editor the same way from a text block
// and from a table cell.
template <class Callbacks>
void wireHistoryAndMentions(Callbacks &cb, QPointer<DocBlockHost> host)
{
    // The QPointer is captured by value and tested on each call, so a callback that fires after
    // the host is destroyed does nothing, or answers with an empty optional.
    cb.historyAction = [host](bool redo) {
        if (host) host->historyAction(redo);
    };
    cb.chipLook = [host](const QString &item) -> std::optional<DocMentionChip::Look> {
        return host ? host->chipLook(item) : std::nullopt;
    };
    cb.previewContent = [host](const QString &item) -> std::optional<DocMentionPreviewContent> {
        return host ? host->previewContent(item) : std::nullopt;
    };
    cb.onOpenMention = [host](const QString &item) {
        if (host) host->openMention(item);
    };
}

} // namespace

// The handle is made before the first sync(), which reaches syncControls() and uses m_handle
// without a null test. The host must not be null here, as both connects need it; later code does
// allow for m_host being empty.
DocBlockRow::DocBlockRow(DocBlockHost *host, const QUuid &blockId, QWidget *parent)
    : DocBlockRowView(parent), m_host(host), m_id(blockId)
{
    setAcceptDrops(true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_handle = new DocDragHandle(this);
    m_handle->hide();
    connect(m_handle, &DocDragHandle::dragMoved, this, [this](QPointF at) {
        if (m_host) m_host->updateBlockDrag(m_id, dragLocation(at));
    });
    connect(m_handle, &DocDragHandle::dragFinished, this, [this](QPointF at) {
        if (m_host) m_host->finishBlockDrag(m_id, dragLocation(at));
    });
    connect(host, &DocBlockHost::changed, this, &DocBlockRow::sync);
    // The signal carries the ids of every block that changed in this turn, so each row filters for
    // its own and the others skip the work of a sync.
    connect(host, &DocBlockHost::rowsChanged, this, [this](const QSet<QUuid> &ids) {
        if (ids.contains(m_id)) sync();
    });
    // qOverload<> picks the update() without arguments, as QWidget has several. Colours are looked
    // up while painting, so a repaint is enough for what the row draws itself.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    sync();
}

void DocBlockRow::changeEvent(QEvent *event)
{
    DocBlockRowView::changeEvent(event);
    // The empty line's hint and the callout's colour title are looked up in the language of the
    // moment: again on a switch, not only at the next edit.
    if (event->type() == QEvent::LanguageChange)
        pushInputs();
}

// The host was given the text view's pointer, so it is told to drop it before the view dies as a
// child of this row. Nothing is told when the host went first.
DocBlockRow::~DocBlockRow()
{
    if (m_text && m_host) m_host->unregisterTextView(m_id, m_text);
}

DocBlockTextView *DocBlockRow::textView() const
{
    return m_text;
}

DocCodeBlockView *DocBlockRow::codeView() const
{
    return m_code;
}

int DocBlockRow::index() const
{
    return m_host ? m_host->indexOf(m_id) : -1;
}

// Null when the block has left the document or there is no host. The result points at what the
// host returned, so callers copy the block before they change it and write it back.
const DocBlockModel *DocBlockRow::block() const
{
    const int i = index();
    if (i < 0) return nullptr;
    return &m_host->blockAt(i);
}

void DocBlockRow::setBlock(const DocBlockModel &, bool hiddenByHeading)
{
    // The value is read from the host, which already holds it.
    m_hiddenByHeading = hiddenByHeading;
    sync();
}

// Headings, lists, check items and plain paragraphs share the Text body; their markers and buttons
// are drawn or placed by the row around it. Body::None is not decided here but in sync(), from
// isHiddenRow().
DocBlockRow::Body DocBlockRow::bodyFor(const DocBlockModel &b) const
{
    switch (b.type) {
    case BlockType::quote: return Body::Quote;
    case BlockType::codeBlock: return Body::Code;
    case BlockType::divider: return Body::Divider;
    case BlockType::callout: return Body::Callout;
    case BlockType::image: return Body::Image;
    case BlockType::table: return Body::Table;
    default: return Body::Text;
    }
}

// A row without a host counts as hidden, which also keeps the layout rule below from reading
// blocks through an empty pointer.
bool DocBlockRow::isHiddenRow() const
{
    if (m_hiddenByHeading || !m_host) return true;
    return RowLayout::isHiddenBlankBullet(DocHostBlocks{*m_host}, index());
}

// Unlike setBlock(), which syncs each time, an unchanged flag ends here, so folding a heading
// costs nothing for rows that keep their state.
void DocBlockRow::setHiddenByHeading(bool hidden)
{
    if (m_hiddenByHeading == hidden) return;
    m_hiddenByHeading = hidden;
    sync();
}

// Safe to call repeatedly: the view is rebuilt on a change of body kind and the height reported on
// a change of height. When the block is no longer in the document the row keeps its last state and
// returns before touching anything.
void DocBlockRow::sync()
{
    const DocBlockModel *b = block();
    if (!b) return;
    m_block = *b;
    // A hidden row keeps no text view.
    const Body wanted = isHiddenRow() ? Body::None : bodyFor(m_block);
    if (wanted != m_body) {
        if (m_text && !m_rebuildQueued) {
            // The text view may be inside one of its own callbacks (a Markdown
            // shortcut that turned the block into a quote or code): replace it
            // once that returns.
            m_rebuildQueued = true;
            // Having the row as context drops the call if the row is destroyed first. The block is
            // read again because it may have changed meanwhile: text turned to quote and back
            // within one turn finds the same body as before, and the view stays. Until then the
            // old view goes on receiving inputs.
            QTimer::singleShot(0, this, [this] {
                m_rebuildQueued = false;
                const DocBlockModel *b = block();
                if (!b) return;
                m_block = *b;
                const Body now = isHiddenRow() ? Body::None : bodyFor(m_block);
                if (now != m_body) rebuildBody(now);
                sync();
            });
        } else if (!m_text) {
            // Reached when there is no text view whose callback could be running, for example on
            // the first sync or when a divider becomes text, so the body is built at once.
            rebuildBody(wanted);
        }
    }
    if (m_image) m_image->setImage(m_block.imageURL, m_block.previewWidth);
    if (m_table) m_table->setBlock(m_block, m_host->renderRevision(), m_host->mentionRevision());
    // A table made the active block (inserted below the text it was asked for in)
    // takes the keyboard into its first cell.
    const bool active = m_host->activeBlockId() == m_id;
    // Only the step from inactive to active moves the keyboard. Testing `active` alone would pull
    // the user back to the first cell on every sync while typing in another one.
    if (m_table && active && !m_wasActive) m_table->focusCell(0, 0);
    m_wasActive = active;
    pushInputs();
    syncControls();
    layoutBody();
    const int h = rowHeight();
    const bool heightMoved = h != m_lastHeight;
    if (heightMoved) {
        // Stored before the signal goes out, so a resize or sync that the signal sets off compares
        // against the new height and does not report it again.
        m_lastHeight = h;
        updateGeometry();
        emit heightChanged();
    }
    // A table draws its own cells and updates the ones that changed; around it the
    // row paints only its highlight and the drop line. Updating the whole row for
    // a keystroke in a cell would repaint every visible cell.
    const std::optional<TablePaint> tablePaint = m_body == Body::Table ? std::optional(TablePaint{
                                                                             m_block.aiHighlight, dropEdgeHere()})
                                                                       : std::nullopt;
    // False for every body but a table, so those rows always repaint. For a table the first
    // comparison is against an empty value and fails, which gives the new table its first paint.
    const bool sameTablePaint = tablePaint && tablePaint == m_tablePaint;
    m_tablePaint = tablePaint;
    if (heightMoved || !sameTablePaint) update();
}

// The host has one drop target for the whole document; the rows it does not name get nothing here.
std::optional<DocDropEdge> DocBlockRow::dropEdgeHere() const
{
    const auto target = m_host ? m_host->dropTarget() : std::nullopt;
    if (target && target->first == m_id) return target->second;
    return std::nullopt;
}

// Takes down whatever the old body used, then builds the new one. Old widgets are hidden at once
// but deleted through deleteLater(), since the call may come from one of their own signals, and
// the members are cleared so that layout and height never read a view on its way out.
void DocBlockRow::rebuildBody(Body body)
{
    // Read before the view is hidden, because Qt takes the focus from a widget when it is hidden
    // and the answer would then be false.
    const bool hadFocus = m_text && m_text->hasFocus();
    if (m_text) {
        // The old view leaves quietly: its focus goes to the new one, no blur.
        if (m_host) m_host->unregisterTextView(m_id, m_text);
        m_text->setCallbacks({});
        m_text->hide();
        m_text->deleteLater();
        m_text = nullptr;
    }
    if (m_code) {
        m_code->hide();
        m_code->deleteLater();
        m_code = nullptr;
    }
    if (m_image) {
        m_image->hide();
        m_image->deleteLater();
        m_image = nullptr;
    }
    if (m_resize) {
        m_resize->hide();
        m_resize->deleteLater();
        m_resize = nullptr;
    }
    if (m_table) {
        m_table->setCallbacks({});
        m_table->hide();
        m_table->deleteLater();
        m_table = nullptr;
    }
    m_body = body;
    switch (body) {
    case Body::Text:
    case Body::Quote:
    case Body::Callout:
        m_text = makeTextView();
        m_text->show();
        break;
    case Body::Code: {
        m_text = makeTextView();
        m_code = new DocCodeBlockView(m_text, this);
        const QUuid id = m_id;
        QPointer<DocBlockHost> host = m_host;
        connect(m_code, &DocCodeBlockView::languageChosen, this, [this, host](const QString &language) {
            if (!host) return;
            // The copy changes one field and leaves m_block alone; the row takes the new language
            // over when the next sync reads it from the host. The false below marks the save as
            // not caused by typing.
            DocBlockModel changed = m_block;
            changed.language = language;
            host->writeBlock(changed);
            host->scheduleSave(false);
        });
        Q_UNUSED(id);
        m_code->setHovering(m_hovering);
        m_code->show();
        break;
    }
    case Body::Image: {
        m_image = new DocImageBlockView(this);
        const QUuid id = m_id;
        QPointer<DocBlockHost> host = m_host;
        connect(m_image, &DocImageBlockView::urlRequested, this, [host, id] {
            if (host) host->openImagePrompt(id);
        });
        connect(m_image, &DocImageBlockView::zoomRequested, this, [host](const QString &url) {
            if (host) host->zoomImage(url);
        });
        connect(m_image, &DocImageBlockView::chooseFileRequested, this, [this] { chooseImageFile(); });
        // Filled before heightChanged is connected, so a height signalled during this call cannot
        // start a sync while the body is half built. Later height changes, once a picture has its
        // size, do go through sync().
        m_image->setImage(m_block.imageURL, m_block.previewWidth);
        connect(m_image, &DocImageBlockView::heightChanged, this, [this] { sync(); });
        m_image->show();
        m_resize = new DocImageResizeHandle(this);
        m_resize->hide();
        connect(m_resize, &DocImageResizeHandle::resizeMoved, this, [this](qreal t) { resizeImage(t, false); });
        connect(m_resize, &DocImageResizeHandle::resizeFinished, this, [this](qreal t) { resizeImage(t, true); });
        break;
    }
    case Body::Table:
        m_table = makeTableView();
        m_table->show();
        break;
    default:
        break;
    }
    // The new view takes over the keyboard with the caret at the end of its text: after a rebuild
    // with 5 characters the caret stands at 5.
    if (hadFocus && m_text) {
        m_text->setFocus(Qt::OtherFocusReason);
        m_text->setCaret(m_text->textLength());
    } else if (hadFocus && m_table) {
        // The text the user typed in became a table ("/table"): the keys go on
        // in its first cell, not to whatever control follows in the window.
        m_table->focusCell(0, 0);
    }
}

// The callbacks capture the host and the block's id but not the row. They therefore hold no
// pointer to the row that could dangle, and keep working on the right block whatever its index has
// become.
DocBlockTextView *DocBlockRow::makeTextView()
{
    auto *view = new DocBlockTextView(this);
    const QUuid id = m_id;
    QPointer<DocBlockHost> host = m_host;
    DocBlockTextView::Callbacks cb;
    cb.writeBlock = [host](const DocBlockModel &b) {
        if (host) host->writeBlock(b);
    };
    wireHistoryAndMentions(cb, host);
    cb.onFocus = [host, id] {
        if (host) host->focusBlock(id);
    };
    cb.onBlur = [host, id] {
        if (host) host->blurBlock(id);
    };
    cb.onChange = [host](bool typing) {
        if (host) host->scheduleSave(typing);
    };
    cb.onSelection = [host, id](DocBlockTextView *v) {
        if (host) host->queueFormatSelection(id, v);
    };
    // Without a host the answer is false, the same as for a key the host did not take. onMenuKey
    // and copyCrossBlock follow the same pattern.
    cb.onFormatKey = [host, id](const QString &key, DocBlockTextView *v) {
        return host && host->formatShortcut(key, id, v);
    };
    cb.onHeight = [host, id](qreal h) {
        if (host) host->setHeight(id, h);
    };
    cb.onEnter = [host, id](const DocInlineRuns &head, const DocInlineRuns &tail) {
        if (host) host->enterSplit(id, head, tail);
    };
    cb.onExitCode = [host, id](bool strip) {
        if (host) host->exitCodeBlock(id, strip);
    };
    cb.onBackspaceAtStart = [host, id] {
        if (host) host->backspaceAtStart(id);
    };
    cb.registerTextView = [host](const QUuid &blockId, DocBlockTextView *v) {
        if (host) host->registerTextView(blockId, v);
    };
    cb.onDragCommit = [host, id](int start, QPoint windowPoint) {
        if (host) host->finishDocSelection(id, start, windowPoint);
    };
    cb.onMouseDown = [host] {
        if (host) host->clearSelections();
    };
    cb.copyCrossBlock = [host] { return host && host->copyCrossBlockSelection(); };
    cb.selectAllDoc = [host] {
        if (host) host->selectAllDoc();
    };
    // The result says whether a selection across blocks existed, not what the replacement
    // returned. The view thus learns whether the input was meant for that selection or for its own
    // text.
    cb.replaceCrossSelection = [host] {
        if (!host || !host->docSelection()) return false;
        host->replaceCrossBlockSelection();
        return true;
    };
    cb.onIndent = [host, id](int delta) {
        if (host) host->indentBlock(id, delta);
    };
    cb.onPasteTable = [host, id](const QList<DocTableRow> &rows, const DocInlineRuns &head, const DocInlineRuns &tail) {
        if (host) host->pasteTable(id, rows, head, tail);
    };
    // Pasting a picture takes two callbacks: this one turns it into an address, or nothing if that
    // is not possible, and onPasteImage then inserts the address as a new block after this one.
    cb.onPasteImageDataUrl = [host](const QImage &image) -> std::optional<QString> {
        return host ? host->imageDataUrl(image) : std::nullopt;
    };
    cb.onPasteImage = [host, id](const QString &url) {
        if (host) host->insertImageBlock(url, id);
    };
    cb.onPasteMarkdown = [host, id](const QList<NativeDocBlock> &blocks, const DocInlineRuns &head,
                                    const DocInlineRuns &tail) {
        if (host) host->pasteMarkdown(blocks, head, tail, id);
    };
    cb.onTrigger = [host, id](QChar trigger, const QString &query, int location, int length) {
        if (host) host->openTrigger(id, trigger, query, location, length);
    };
    cb.onTriggerEnd = [host, id] {
        if (host) host->closeMenu(id);
    };
    cb.onMenuKey = [host](DocMenuKey key) { return host && host->menuKey(key); };
    cb.onPendingEditDone = [host](const QUuid &token) {
        if (host) host->pendingEditDone(token);
    };
    cb.onDocumentDrop = [host, id](const QMimeData *data) {
        if (host) host->dropOnBlock(data, id);
    };
    view->setCallbacks(std::move(cb));
    return view;
}

// Hands the text view one complete set of inputs, so no field can lag behind another. Bodies
// without a text view (image, table, divider) return at once; sync() feeds the first two
// separately.
void DocBlockRow::pushInputs()
{
    if (!m_text || !m_host) return;
    DocBlockTextView::Inputs in;
    in.block = m_block;
    in.isActive = m_host->activeBlockId() == m_id;
    in.menuActive = m_host->menuBlockId() == m_id;
    in.mediaVersion = m_host->mediaVersion();
    in.mentionRevision = m_host->mentionRevision();
    // True for a document of one block with no inline content. Two empty blocks do not count, so
    // the hint for an empty document goes away once a second block exists.
    const bool singleEmptyDoc = m_host->blockCount() == 1 && m_host->blockAt(0).inline_.isEmpty();
    in.placeholderHint = m_host->hintText(m_block, singleEmptyDoc);
    in.renderRevision = m_host->renderRevision();
    // A language switch calls this without checking that the block still exists, so indexOf() may
    // answer -1; the view then gets 0 rather than a negative index.
    in.blockIndex = std::max(0, m_host->indexOf(m_id));
    in.crossSelection = m_host->docSelection();
    const auto pending = m_host->pendingEdit();
    // A pending edit is meant for one block, so the other views are not given it. The view reports
    // back by token through onPendingEditDone.
    if (pending && pending->blockId == m_id) in.pendingEdit = pending;
    if (m_block.type == BlockType::callout) {
        QPointer<DocBlockHost> host = m_host;
        const QUuid id = m_id;
        DocCalloutColorConfig config;
        config.title = WorkspaceCopy::t(L::docCalloutColor, NativeLocalization::currentLanguage());
        config.entries = m_host->calloutColorEntries(m_id);
        config.onPick = [host, id](const QString &key) {
            if (host) host->setCalloutBackground(id, key);
        };
        in.calloutColor = config;
    }
    m_text->setInputs(in);
    if (m_code) {
        m_code->setLanguage(m_block.language);
        m_code->setCode(m_block.code);
        // Comes after setInputs() so that a height the view reports during that call, through
        // onHeight, is already in the host when textHeight() reads it.
        m_code->setTextHeight(textHeight());
    }
}

// At least one line high, so a row whose view has not reported yet does not collapse. With a line
// height of 24, no report gives 24 and a report of 60.5 gives 60.5.
qreal DocBlockRow::textHeight() const
{
    const qreal reported = m_host ? m_host->height(m_id).value_or(0) : 0;
    return std::max(DocBlockStyle::lineHeight(m_block), reported);
}

int DocBlockRow::bodyHeight() const
{
    switch (m_body) {
    case Body::Text:
    case Body::Quote:
        return int(std::ceil(textHeight()));
    case Body::Callout:
        // The 24 is the padding of 12 above and 12 below the text that layoutBody() leaves. A text
        // height of 60.5 is rounded up to 61, so that no line is cut off, and gives 85.
        return int(std::ceil(textHeight())) + 24;
    case Body::Code:
        return m_code ? m_code->panelHeight() : 0;
    case Body::Divider:
        // 8 px above the line, 1 px for it and 8 px below; paintEvent() draws it 8 px down to
        // match.
        return 17;
    case Body::Image: {
        if (!m_image || !m_host) return 0;
        // Works out the same width as bodyRect() does but must not call it: bodyRect() asks
        // bodyHeight() for its height, and the two would recurse without end.
        const qreal x = RowLayout::leadingPadding(m_block) + (RowLayout::hasMarkerColumn(m_block) ? RowLayout::kMarkerColumn : 0);
        return m_image->heightFor(std::max(0, int(width() - x - RowLayout::kTrailing)));
    }
    case Body::Table: {
        if (!m_table) return 0;
        const qreal x = RowLayout::leadingPadding(m_block) + (RowLayout::hasMarkerColumn(m_block) ? RowLayout::kMarkerColumn : 0);
        // The table is measured at the width layoutBody() gives it: a body 600 px wide makes a
        // table of 632.
        return m_table->heightForWidth(std::max(0, int(width() - x - RowLayout::kTrailing)) + kTableShift);
    }
    case Body::Placeholder:
        return 40;
    case Body::None:
        return 0;
    }
    return 0;
}

// isHiddenRow() is asked again besides Body::None because a row that has just become hidden may
// still have its old body, waiting for the queued rebuild. It takes no space in the meantime.
int DocBlockRow::rowHeight() const
{
    if (m_body == Body::None || !m_host || isHiddenRow()) return 0;
    return int(std::ceil(RowLayout::topPadding(m_block, isFirst()))) + bodyHeight() + int(RowLayout::kVertical);
}

QSize DocBlockRow::sizeHint() const
{
    return {400, rowHeight()};
}

QSize DocBlockRow::minimumSizeHint() const
{
    return {0, rowHeight()};
}

// The width asked about is ignored: pictures and tables are measured at the row's current width.
// After a real change of width, resizeEvent() and the table's own signal report the new height.
int DocBlockRow::heightForWidth(int) const
{
    return rowHeight();
}

QRect DocBlockRow::bodyRect() const
{
    if (!m_host) return {};
    const qreal x = RowLayout::leadingPadding(m_block) + (RowLayout::hasMarkerColumn(m_block) ? RowLayout::kMarkerColumn : 0);
    const qreal top = RowLayout::topPadding(m_block, isFirst());
    return QRect(int(x), int(std::ceil(top)), std::max(0, int(width() - x - RowLayout::kTrailing)), bodyHeight());
}

void DocBlockRow::layoutBody()
{
    const QRect body = bodyRect();
    // The code panel was given the text view when it was made and hears its height through
    // setTextHeight(), so the row places the panel alone.
    if (m_code) {
        m_code->setGeometry(body);
        return;
    }
    if (m_image) {
        m_image->setGeometry(body);
        placeResizeHandle();
        return;
    }
    if (m_table) {
        // The row handles sit in the document's left margin.
        m_table->setGeometry(body.adjusted(-int(kTableShift), 0, 0, 0));
        // Called after setGeometry(), so that the table already has its new width.
        m_table->followWidth();
        return;
    }
    if (!m_text) return;
    const int h = int(std::ceil(textHeight()));
    switch (m_body) {
    case Body::Quote:
        // Leaves 12 px on the left for the quote's bar, which paintEvent() draws 2 px wide at the
        // body's edge.
        m_text->setGeometry(body.x() + 12, body.y(), std::max(0, body.width() - 12), h);
        break;
    case Body::Callout:
        // The emoji button takes 16 to 40 px from the left edge, so text at 48 leaves a gap of 8;
        // another 16 stay free on the right. A body of 600 px leaves 536 for the text.
        m_text->setGeometry(body.x() + 48, body.y() + 12, std::max(0, body.width() - 48 - 16), h);
        break;
    default:
        m_text->setGeometry(body.x(), body.y(), body.width(), h);
        break;
    }
}

void DocBlockRow::resizeEvent(QResizeEvent *)
{
    layoutBody();
    syncControls();
    // A picture's height follows the row's width.
    const int h = rowHeight();
    // Limited to pictures because the other views speak for themselves: text reports through
    // onHeight and a table through heightChanged.
    if (m_image && h != m_lastHeight) {
        m_lastHeight = h;
        updateGeometry();
        emit heightChanged();
    }
}

DocImageBlockView *DocBlockRow::imageView() const
{
    return m_image;
}

DocImageResizeHandle *DocBlockRow::resizeHandle() const
{
    return m_resize;
}

void DocBlockRow::placeResizeHandle()
{
    if (!m_resize) return;
    // A running drag keeps the handle visible even when the pointer leaves the row, which happens
    // easily when the picture is pulled wider.
    const bool dragging = m_resize->isDragging();
    // Shown only while the pointer is over the row, so a click on the picture
    // zooms it rather than starting a resize.
    const bool shown = m_image && m_image->phase() == DocImageBlockView::Phase::Loaded && (m_hovering || dragging);
    if (shown) {
        // pictureRect() is in the image view's coordinates and the handle is a child of the row,
        // so the view's position is added.
        const QRect picture = m_image->pictureRect().translated(m_image->pos());
        m_resize->setGeometry(DocImageResizeHandle::placeFor(picture));
        m_resize->raise();
    }
    m_resize->setVisible(shown);
}

// Called for each move of a drag and once at its end. Moves change the live width alone; the
// document is written at the end, so one drag makes one change.
void DocBlockRow::resizeImage(qreal translation, bool finished)
{
    if (!m_image || !m_host) return;
    // No live width yet means the drag has just begun, so its starting width is fixed here. Later
    // moves reuse it: translations of 10 and then 25 are both reckoned from a start of 300, not
    // added up.
    if (!m_image->dragWidth()) m_resizeStart = DocImageBlockView::resizeStartWidth(m_block.previewWidth, m_image->naturalWidth());
    // The row's own width is its frame's width in the editor.
    const qreal width = DocImageBlockView::clampedDragWidth(m_resizeStart, translation, this->width());
    if (!finished) {
        m_image->setDragWidth(width);
        placeResizeHandle();
        return;
    }
    const int i = m_host->indexOf(m_id);
    if (i >= 0) {
        // Taken from the host rather than from m_block, so a change made during the drag is not
        // overwritten. If the block has gone, nothing is written and the live width is merely
        // dropped below.
        DocBlockModel changed = m_host->blockAt(i);
        // Stored without its fraction: 412.7 becomes 412.
        changed.previewWidth = std::trunc(width);
        // The picture takes its stored width before the live one goes, so it does not flash back.
        m_image->setImage(changed.imageURL, changed.previewWidth);
        m_host->writeBlock(changed);
        m_host->scheduleSave(false);
    }
    // Clearing the live width is also what tells the next drag to take a fresh starting width.
    m_image->setDragWidth(std::nullopt);
    placeResizeHandle();
}

DocTableView *DocBlockRow::tableView() const
{
    return m_table;
}

DocTableView *DocBlockRow::makeTableView()
{
    auto *view = new DocTableView(this);
    QPointer<DocBlockHost> host = m_host;
    DocTableView::Callbacks cb;
    cb.write = [host](const DocBlockModel &b) {
        if (host) host->writeBlock(b);
    };
    cb.onSave = [host] {
        if (host) host->scheduleSave(false);
    };
    cb.onTyping = [host] {
        if (host) host->scheduleSave(true);
    };
    cb.onFocusChange = [host] {
        if (host) host->endTypingStep();
    };
    wireHistoryAndMentions(cb, host);
    cb.onKeyboard = [host](std::optional<QUuid> tableId) {
        if (host) host->setFocusedTableCell(tableId);
    };
    view->setCallbacks(std::move(cb));
    // Filled before heightChanged is connected. The caller has not set m_table yet, so a height
    // signalled now would be worked out with a body of 0.
    view->setBlock(m_block, m_host ? m_host->renderRevision() : 0, m_host ? m_host->mentionRevision() : 0);
    // A cell that grows needs layout and a height report but no full sync, as the block's content
    // came from the table itself.
    connect(view, &DocTableView::heightChanged, this, [this] {
        const int h = rowHeight();
        if (h == m_lastHeight) return;
        m_lastHeight = h;
        layoutBody();
        updateGeometry();
        emit heightChanged();
    });
    return view;
}

void DocBlockRow::chooseImageFile()
{
    // Opened with open(): a nested event loop would re-enter running coroutines.
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The type's name in the interface language, as the block's own button words it.
    dialog->setNameFilter(QStringLiteral("%1 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")
                              .arg(WorkspaceCopy::t(L::addImage, NativeLocalization::currentLanguage())));
    QPointer<DocBlockHost> host = m_host;
    const QUuid id = m_id;
    // The row is the context here, so a choice made after the row is gone is not followed. Reading
    // and encoding the file run on a worker thread to keep the interface responsive; a file that
    // gives no address leaves the block as it is.
    connect(dialog, &QFileDialog::fileSelected, this, [host, id](const QString &path) {
        if (path.isEmpty()) return;
        // Told on the host, which outlives the row that asked; nothing arrives once it is gone.
        whenFutureEnds(QtConcurrent::run([path] { return DocImageSource::dataUrlFromFile(path); }), host.data(),
                       [host, id](const std::optional<QString> &url) {
                           if (host && url) host->setBlockImage(id, *url);
                       });
    });
    dialog->open();
}

QRectF DocBlockRow::handleRect() const
{
    if (!m_host) return {};
    return QRectF(RowLayout::handleOrigin(m_block, isFirst()), QSizeF(kHandleWidth, kHandleHeight));
}

QRectF DocBlockRow::caretRect() const
{
    if (!m_host || !m_block.isFoldable()) return {};
    return QRectF(RowLayout::caretOrigin(m_block, isFirst()), QSizeF(20, DocBlockStyle::lineHeight(m_block)));
}

// Empty for other block types. It covers the same 20 px column in which paintEvent() draws bullets
// and numbers, so check marks line up with them.
QRectF DocBlockRow::checkRect() const
{
    if (!m_host || m_block.type != BlockType::checkListItem) return {};
    const qreal l = DocBlockStyle::lineHeight(m_block);
    return QRectF(RowLayout::leadingPadding(m_block), RowLayout::topPadding(m_block, isFirst()) + DocBlockStyle::markerOffset(m_block),
                  20, l);
}

QRectF DocBlockRow::emojiRect() const
{
    if (m_body != Body::Callout) return {};
    const QRect body = bodyRect();
    return QRectF(body.x() + 16, body.y() + 12 + DocBlockStyle::markerOffset(m_block), 24,
                  DocBlockStyle::lineHeight(m_block));
}

// The number is counted from the neighbouring blocks at each paint and is not stored, so after an
// insertion above a repaint is enough to turn "3." into "4.".
QString DocBlockRow::markerText() const
{
    if (m_block.type == BlockType::bulletListItem) return QStringLiteral("•");
    if (m_block.type == BlockType::numberedListItem && m_host)
        return QString::number(RowLayout::numberFor(DocHostBlocks{*m_host}, index())) + u'.';
    return {};
}

// Painted from back to front: highlight, marker, the body's own background, then the drop line.
// Child views such as the text come on top of all this, as Qt paints children after their parent.
void DocBlockRow::paintEvent(QPaintEvent *)
{
    if (m_body == Body::None || !m_host) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::shared().isDark();
    if (m_block.aiHighlight) p.fillRect(rect(), colorFromHex(dark ? u"#413418" : u"#FBF3DB"));

    const QRect body = bodyRect();
    const qreal top = RowLayout::topPadding(m_block, isFirst());
    const qreal l = DocBlockStyle::lineHeight(m_block);
    const qreal offset = DocBlockStyle::markerOffset(m_block);
    const qreal lead = RowLayout::leadingPadding(m_block);

    // Marker column.
    const QRectF markerFrame(lead, top + offset, 20, l);
    if (m_block.type == BlockType::bulletListItem || m_block.type == BlockType::numberedListItem) {
        p.setFont(DS::font(m_block.type == BlockType::bulletListItem ? 17 : 15));
        p.setPen(DS::secondary().current());
        p.drawText(markerFrame, Qt::AlignRight | Qt::AlignVCenter, markerText());
    }

    switch (m_body) {
    case Body::Quote:
        p.fillRect(QRectF(body.x(), body.y(), 2, body.height()), DS::tertiary().current());
        break;
    case Body::Divider: {
        QColor c = DS::tertiary().current();
        c.setAlphaF(c.alphaF() * 0.55f);
        p.fillRect(QRectF(body.x(), body.y() + 8, body.width(), 1), c);
        break;
    }
    case Body::Callout: {
        const TextColorPalette::Tones tones = TextColorPalette::tones(m_block.backgroundColor);
        QPainterPath box;
        box.addRoundedRect(QRectF(body), 16, 16);
        p.fillPath(box, tones.background.current());
        break;
    }
    case Body::Placeholder: {
        QPainterPath box;
        box.addRoundedRect(QRectF(body).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(QPen(DS::line().current(), 1));
        p.drawPath(box);
        break;
    }
    default:
        break;
    }


    if (const auto target = m_host->dropTarget(); target && target->first == m_id) {
        QColor ink = DS::ink().current();
        ink.setAlphaF(ink.alphaF() * 0.85f);
        // The line stays inside the row, since painting beyond it would be clipped: in a row 40 px
        // high the lower edge is drawn from 38.5 to 40.
        const qreal y = target->second == DocDropEdge::before ? 0 : height() - 1.5;
        p.fillRect(QRectF(2, y, width() - 4, 1.5), ink);
    }
}

// The single place where the hover state changes, so the code panel, drag handle and resize handle
// cannot disagree about it. Hidden rows show no handle.
void DocBlockRow::setHovering(bool hovering)
{
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    if (m_code) m_code->setHovering(hovering);
    m_handle->setVisible(hovering && m_body != Body::None);
    placeResizeHandle();
    update();
}

void DocBlockRow::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void DocBlockRow::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

// Maps a point on the handle into the space the host uses for drags, which must be an ancestor of
// the handle as mapTo() requires. The fallbacks are the row's parent and then the row itself.
QPointF DocBlockRow::dragLocation(const QPointF &handlePoint) const
{
    QWidget *space = m_host ? m_host->dragSpace() : nullptr;
    if (!space) space = parentWidget();
    // Whole pixels are mapped and the rest is added back, so no precision is lost: 10.4 splits
    // into 10 and 0.4, and 10.6 into 11 and -0.4.
    const QPointF fraction = handlePoint - QPointF(handlePoint.toPoint());
    if (!space) return QPointF(m_handle->mapTo(this, handlePoint.toPoint())) + fraction;
    return QPointF(m_handle->mapTo(space, handlePoint.toPoint())) + fraction;
}

// Places the controls around the body. The fold, check and emoji buttons are made when first
// needed and afterwards hidden rather than deleted, so a block can change its type and back
// without new buttons or duplicate connections.
void DocBlockRow::syncControls()
{
    const bool shown = m_body != Body::None;
    m_handle->setGeometry(handleRect().toAlignedRect());
    m_handle->setVisible(shown && m_hovering);

    const bool foldable = shown && m_block.isFoldable();
    if (foldable && !m_caret) {
        m_caret = new DocRowButton({}, this);
        m_caret->setToolTip(WorkspaceCopy::t(L::docOutlineSection, NativeLocalization::currentLanguage()));
        connect(m_caret, &QAbstractButton::clicked, this, [this] {
            if (m_host) m_host->toggleHeading(m_id);
        });
    }
    if (m_caret) {
        m_caret->setVisible(foldable);
        if (foldable) {
            const bool folded = m_host->isCollapsed(m_id);
            // The face holds its own copy of the state and is set anew on each sync, so the button
            // can repaint at any time without asking the row.
            m_caret->setFace([folded](QPainter &p, const QRectF &r) {
                p.translate(r.center());
                // Folded points to the trailing side, open points down.
                if (!folded) p.rotate(90);
                IconRenderer::paint(p, QRectF(-6, -6, 12, 12), AppIcon::CaretRight, 12, DS::secondary().current());
            });
            m_caret->setGeometry(caretRect().toAlignedRect());
        }
    }

    const bool check = shown && m_block.type == BlockType::checkListItem;
    if (check && !m_check) {
        m_check = new DocRowButton({}, this);
        connect(m_check, &QAbstractButton::clicked, this, [this] {
            if (!m_host || !block()) return;
            // Copied from the host at the moment of the click, so the flip starts from the current
            // state and not from the one last synced.
            DocBlockModel changed = *block();
            changed.checked = !changed.checked;
            m_host->writeBlock(changed);
            m_host->scheduleSave(false);
        });
    }
    if (m_check) {
        m_check->setVisible(check);
        if (check) {
            const bool checked = m_block.checked;
            m_check->setFace([checked](QPainter &p, const QRectF &r) {
                // The icon sits at the right of its face, centred in height: in a face 20 px wide
                // it runs from 3 to 20.
                const QRectF icon(r.right() - 17, r.center().y() - 8.5, 17, 17);
                IconRenderer::paint(p, icon, checked ? AppIcon::CheckCircle : AppIcon::Circle, 17,
                                    checked ? DS::ink().current() : DS::tertiary().current(), QFont::Normal, checked);
            });
            m_check->setGeometry(checkRect().toAlignedRect());
        }
    }

    const bool callout = m_body == Body::Callout;
    if (callout && !m_emoji) {
        m_emoji = new DocRowButton({}, this);
        connect(m_emoji, &QAbstractButton::clicked, this, [this] {
            if (m_host) m_host->cycleCalloutEmoji(m_id);
        });
    }
    if (m_emoji) {
        m_emoji->setVisible(callout);
        if (callout) {
            const QString emoji = m_block.emoji;
            const ThemedColor ink = TextColorPalette::tones(m_block.backgroundColor).text;
            m_emoji->setFace([emoji, ink](QPainter &p, const QRectF &r) {
                p.setFont(DS::font(16));
                p.setPen(ink.current());
                p.drawText(r, Qt::AlignCenter, emoji);
            });
            m_emoji->setGeometry(emojiRect().toAlignedRect());
            // A text view built later than this button would otherwise lie above it, as Qt stacks
            // new children on top.
            m_emoji->raise();
        }
    }
}

void DocBlockRow::contextMenuEvent(QContextMenuEvent *event)
{
    // Outside the callout's box the base class handles the event; it ignores it, which lets the
    // parent widget have its turn.
    if (m_body != Body::Callout || !m_host || !bodyRect().contains(event->pos())) return QWidget::contextMenuEvent(event);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool dark = Theme::shared().isDark();
    QPointer<DocBlockHost> host = m_host;
    const QUuid id = m_id;
    for (const auto &entry : m_host->calloutColorEntries(m_id)) {
        QAction *action = menu->addAction(entry.label);
        action->setCheckable(true);
        action->setChecked(entry.current);
        // Only the dot's colour is looked up as gray; the key passed on when the entry is chosen
        // is still "default".
        const QString lookup = entry.key == u"default" ? QStringLiteral("gray") : entry.key;
        if (const auto c = TextColorPalette::color(lookup, true)) {
            // At a pixel ratio of 2, 20 by 20 pixels make a dot of 10 by 10 units, which is why
            // the ellipse below is 10 wide and still fills it.
            QPixmap dot(20, 20);
            dot.setDevicePixelRatio(2);
            dot.fill(Qt::transparent);
            QPainter dp(&dot);
            dp.setRenderHint(QPainter::Antialiasing);
            dp.setBrush(c->resolve(dark));
            dp.setPen(Qt::NoPen);
            dp.drawEllipse(QRectF(0, 0, 10, 10));
            // Painting has to end before the pixmap is handed to the icon.
            dp.end();
            action->setIcon(QIcon(dot));
        }
        const QString key = entry.key;
        connect(action, &QAction::triggered, this, [host, id, key] {
            if (host) host->setCalloutBackground(id, key);
        });
    }
    // popup() returns at once, so no nested event loop runs here; the menu deletes itself when it
    // closes.
    menu->popup(event->globalPos());
}

// Decides for the whole drag: Qt sends moves and the drop only to a widget that accepted the enter
// event. Anything but a library item, an image or addresses is therefore left to others.
void DocBlockRow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime->hasFormat(kLibraryItemMime) || mime->hasImage() || mime->hasUrls()) event->acceptProposedAction();
}

void DocBlockRow::dragMoveEvent(QDragMoveEvent *event)
{
    // Needs no second look at the data, as dragEnterEvent() has already let it in.
    event->acceptProposedAction();
}

void DocBlockRow::dropEvent(QDropEvent *event)
{
    // The drop counts as taken even when the editor then ignores it.
    if (m_host) m_host->dropOnBlock(event->mimeData(), m_id);
    event->acceptProposedAction();
}
