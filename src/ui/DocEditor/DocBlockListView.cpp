/*
 * Stacks the editor's blocks under an optional header in a scroll area, keeping row widgets only
 * for blocks near the viewport and those holding focus. relayout adds the heights up into m_tops,
 * sets the view's own height and calls syncRows, which drops far rows, makes near ones and places
 * them. A height comes from the live row if there is one, else from a remembered measure, else
 * from an estimate. Rows whose height turns out different are put in m_dirty and a further layout
 * is queued, so positions settle over turns of the event loop.
 */
#include "DocBlockListView.h"

#include "DocBlockRowFactory.h"
#include "DocDocEditor.h"
#include "DocFallbackRow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using T = DocBlockModel::BlockType;

DocBlockListView::DocBlockListView(DocDocEditor &editor, QWidget *header, QScrollArea *scroll, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_header(header), m_scroll(scroll)
{
    if (m_header) {
        m_header->setParent(this);
        // A title that wraps onto another line, or a bar that comes and goes,
        // changes the header's height: the rows below move with it.
        m_header->installEventFilter(this);
    }
    // Changes to the block list or to folding can affect many rows and go through rebuild; a
    // change to one block takes the cheaper blockChanged path.
    connect(&m_editor, &DocDocEditor::blocksChanged, this, &DocBlockListView::rebuild);
    connect(&m_editor, &DocDocEditor::blockChanged, this, &DocBlockListView::blockChanged);
    connect(&m_editor, &DocDocEditor::collapsedHeadingsChanged, this, &DocBlockListView::rebuild);
    connect(&m_editor, &DocDocEditor::revealBlock, this, &DocBlockListView::reveal);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        syncRows();
        emit rowFramesMoved();
    });
    rebuild();
}

DocBlockListView::~DocBlockListView() = default;

// heightForWidth is not positive for a header without a width-dependent height, and the size hint
// is used then.
int DocBlockListView::headerHeight() const
{
    return m_header ? m_header->heightForWidth(width()) > 0 ? m_header->heightForWidth(width())
                                                            : m_header->sizeHint().height()
                    : 0;
}

int DocBlockListView::estimatedHeight(const DocBlockModel &block, int width)
{
    const int textWidth = std::max(80, width - 72 - block.depth * 24);
    switch (block.type) {
    case T::divider:
        return 24;
    case T::image:
        return block.imageURL.isEmpty() ? 48 : 260;
    case T::table:
        return 16 + 36 * std::max<int>(1, int(block.rows.size()));
    case T::codeBlock:
        return 30 + 20 * int(block.code.count(u'\n') + 1);
    case T::heading:
        return 48;
    default: {
        // About 7.5 px a character at the body font, 24 px lines.
        const qsizetype units = docStorageUnitCount(block.inline_);
        // Rounds up to whole lines. At width 792 and depth 0 the text width is 720; 200 units take
        // 1500 px, and (1500 + 719) / 720 gives 3 lines, so 6 + 72 = 78.
        const int lines = std::max(1, int((units * 15 / 2 + textWidth - 1) / textWidth));
        return 6 + 24 * lines;
    }
    }
}

int DocBlockListView::rowHeight(int index) const
{
    const DocBlockModel &block = m_editor.blockAt(index);
    // This test comes first, because a folded block may still have a live row that would report a
    // real height.
    if (m_editor.hiddenBlocks().contains(block.id)) return 0;
    if (DocBlockRowView *row = m_rows.value(block.id)) return row->heightForWidth(width());
    if (m_measuredWidth == width())
        if (const auto it = m_measured.constFind(block.id); it != m_measured.constEnd()) return *it;
    return estimatedHeight(block, width());
}

// The block count is a valid index here and gives the end of the last block. Indexes out of range
// give 0.
int DocBlockListView::blockTop(int index) const
{
    return index >= 0 && index < int(m_tops.size()) ? m_tops[index] : 0;
}

int DocBlockListView::blockHeight(int index) const
{
    return index >= 0 && index + 1 < int(m_tops.size()) ? m_tops[index + 1] - m_tops[index] : 0;
}

DocBlockRowView *DocBlockListView::rowFor(const QUuid &id) const
{
    return m_rows.value(id);
}

void DocBlockListView::rebuild()
{
    // Rows of blocks that left the document go; the others get their new value.
    QSet<QUuid> present;
    for (int i = 0; i < m_editor.blockCount(); ++i) present.insert(m_editor.blockAt(i).id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            // Deletion is deferred because the row may be in the middle of handling an event;
            // hiding it takes it off the screen at once.
            it.value()->deleteLater();
            it.value()->hide();
            m_shown.remove(it.key());
            m_hiddenSent.remove(it.key());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Blocks can be reordered without their count changing, so heights stored by index cannot be
    // reused.
    m_allDirty = true;
    const QSet<QUuid> &hidden = m_editor.hiddenBlocks();
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const DocBlockModel *value = m_editor.block(it.key());
        // Rows stay shown when a heading folds them (they get no height), so
        // what the row was last told is compared, not the widget's visibility.
        const bool isHidden = hidden.contains(it.key());
        // Blocks are compared by address, not by content: a row given the same object and hidden
        // flag as last time is skipped.
        if (m_shown.value(it.key()) != value || m_hiddenSent.value(it.key()) != isHidden) {
            m_shown.insert(it.key(), value);
            m_hiddenSent.insert(it.key(), isHidden);
            it.value()->setBlock(*value, isHidden);
        }
    }
    relayout();
}

// The block is marked even when it has no row, because its place in the layout may change all the
// same.
void DocBlockListView::blockChanged(const QUuid &id)
{
    m_dirty.insert(id);
    if (DocBlockRowView *row = m_rows.value(id)) {
        const DocBlockModel *value = m_editor.block(id);
        if (value && m_shown.value(id) != value) {
            m_shown.insert(id, value);
            const bool isHidden = m_editor.hiddenBlocks().contains(id);
            m_hiddenSent.insert(id, isHidden);
            row->setBlock(*value, isHidden);
        }
    }
    scheduleLayout();
}

void DocBlockListView::scheduleLayout()
{
    if (m_layoutQueued) return;
    m_layoutQueued = true;
    // One layout per turn of the event loop, however many rows changed in it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the layout runs, so a height change reported during it can queue the
            // next one.
            m_layoutQueued = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void DocBlockListView::relayout()
{
    // Setting the height below can deliver a resize event that calls back here; the flag makes
    // that inner call return at once.
    if (m_inLayout) return;
    m_inLayout = true;
    const int n = m_editor.blockCount();
    // Only the blocks that changed are measured again; a keystroke in one block
    // of thousands measures one row and adds up the rest.
    if (m_allDirty || width() != m_laidOutWidth || int(m_heights.size()) != n) {
        m_heights.resize(n);
        for (int i = 0; i < n; ++i) m_heights[i] = rowHeight(i);
        m_allDirty = false;
        m_laidOutWidth = width();
    } else {
        // Ids that have left the document have no index and are skipped.
        for (const QUuid &id : std::as_const(m_dirty))
            if (const int i = m_editor.indexOfBlock(id); i >= 0) m_heights[i] = rowHeight(i);
    }
    // Cleared before syncRows, which may mark newly made rows for the next layout.
    m_dirty.clear();
    // One extra entry holds the end of the last block, so a height is always the next top minus
    // this one. A header of 40 and heights 30 and 50 give 40, 70, 120.
    m_tops.assign(n + 1, 0);
    int y = headerHeight();
    for (int i = 0; i < n; ++i) {
        m_tops[i] = y;
        y += m_heights[i];
    }
    m_tops[n] = y;
    const int total = y + tapAreaHeight + bottomPadding;
    // m_tops must be complete by now: a shorter view can move the scroll bar, whose handler runs
    // syncRows immediately.
    if (height() != total) setFixedHeight(total);
    if (m_header) m_header->setGeometry(0, 0, width(), headerHeight());
    syncRows();
    m_inLayout = false;
}

DocBlockRowView *DocBlockListView::makeRow(int index)
{
    const DocBlockModel &block = m_editor.blockAt(index);
    DocBlockRowView *row = nullptr;
    if (const DocBlockRowFactory &factory = docBlockRowFactory()) row = factory(m_editor, block, this);
    // Used when no factory is set or when it returns null for this block, so a row always results.
    if (!row) row = new DocFallbackRow(m_editor, block, this);
    m_rows.insert(block.id, row);
    m_shown.insert(block.id, &block);
    const bool isHidden = m_editor.hiddenBlocks().contains(block.id);
    m_hiddenSent.insert(block.id, isHidden);
    row->setBlock(block, isHidden);
    // The handler below outlives the block reference, so it captures a copy of the id.
    const QUuid id = block.id;
    // Connected after the first setBlock, so a height change during that call is not heard.
    // syncRows compares the height itself and reveal marks the block dirty.
    connect(row, &DocBlockRowView::heightChanged, this, [this, id] {
        m_dirty.insert(id);
        scheduleLayout();
    });
    row->show();
    return row;
}

void DocBlockListView::syncRows()
{
    const int n = m_editor.blockCount();
    // The document has changed since the last layout, so the tops do not match the indexes; the
    // coming layout calls this again.
    if (int(m_tops.size()) != n + 1) return;
    const QWidget *viewport = m_scroll->viewport();
    const int viewTop = m_scroll->verticalScrollBar()->value();
    const int viewBottom = viewTop + viewport->height();
    // Rows far out of view go; their height is remembered for the layout.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const int i = m_editor.indexOfBlock(it.key());
        // The index test must come first, as it guards the array reads. keepMargin should not be
        // smaller than makeMargin, or rows between the two would be dropped and made again on each
        // pass.
        const bool far = i < 0 || m_tops[i + 1] < viewTop - keepMargin || m_tops[i] > viewBottom + keepMargin;
        // A row with the focus widget inside it stays however far it scrolls, so typing is not cut
        // off.
        const bool focused = it.value()->isAncestorOf(QApplication::focusWidget());
        if (far && !focused) {
            m_measured.insert(it.key(), m_tops[i + 1] - m_tops[i]);
            m_measuredWidth = width();
            m_shown.remove(it.key());
            m_hiddenSent.remove(it.key());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Rows for the blocks within reach: the first block whose bottom is past the
    // top of the range, by binary search over the tops.
    const int from = viewTop - makeMargin, to = viewBottom + makeMargin;
    // With tops 40, 70, 120 and end 170, a range starting at 80 finds 120 at index 2; one step
    // back gives block 1, which spans 70 to 120. The end entry is left out of the search, and a
    // start above the first block is clamped to 0.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, from);
    int i = std::max(0, int(first - m_tops.begin()) - 1);
    bool heightsMoved = false;
    for (; i < n && m_tops[i] <= to; ++i) {
        const DocBlockModel &block = m_editor.blockAt(i);
        if (m_rows.contains(block.id) || m_editor.hiddenBlocks().contains(block.id)) continue;
        DocBlockRowView *row = makeRow(i);
        // The row is placed in its old slot for now. The correction is queued, since relayout may
        // be the caller and the loop is still reading m_tops.
        if (row->heightForWidth(width()) != m_tops[i + 1] - m_tops[i]) {
            m_dirty.insert(block.id);
            heightsMoved = true;
        }
    }
    placeRows();
    if (heightsMoved) scheduleLayout();
}

void DocBlockListView::placeRows()
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const int i = m_editor.indexOfBlock(it.key());
        if (i < 0) continue;
        const QRect r(0, m_tops[i], width(), m_tops[i + 1] - m_tops[i]);
        // Rows already in place are left alone, which spares them needless resize events.
        if (it.value()->geometry() != r) it.value()->setGeometry(r);
    }
    emit rowFramesMoved();
}

// The row is made first so that the layout uses its real height instead of an estimate, and the
// scroll target is exact.
void DocBlockListView::reveal(const QUuid &id)
{
    const int i = m_editor.indexOfBlock(id);
    if (i < 0 || int(m_tops.size()) != m_editor.blockCount() + 1) return;
    if (!m_rows.contains(id)) makeRow(i);
    m_dirty.insert(id);
    relayout();
    // Centre and margin together cover the block plus 24 px on both sides: for 1000 to 1100 that
    // is 1050 with a margin of 74, so 976 to 1124.
    m_scroll->ensureVisible(0, (m_tops[i] + m_tops[i + 1]) / 2, 0, (m_tops[i + 1] - m_tops[i]) / 2 + 24);
}

void DocBlockListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs directly instead of being queued, so rows follow the new width within the same event.
    relayout();
}

bool DocBlockListView::eventFilter(QObject *watched, QEvent *event)
{
    // Only queues a layout; the event still goes on to the header.
    if (watched == m_header && event->type() == QEvent::LayoutRequest) scheduleLayout();
    return QWidget::eventFilter(watched, event);
}

// blockTop with the block count is the end of the last block, so clicks in the header or between
// rows do not count.
void DocBlockListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The empty area under the last block opens a paragraph to type in.
    if (event->button() == Qt::LeftButton && event->position().y() >= blockTop(m_editor.blockCount()))
        m_editor.appendParagraphAtEnd();
    QWidget::mouseReleaseEvent(event);
}
