/*
 * Draws a document table as one painted grid and lays a single live text editor over the focused
 * cell. m_block is the working copy: typing, edge drags and row or column operations change it,
 * relayout() or relayoutRow() derive the cell texts, widths, heights and tops from it, and the
 * host then receives it through m_callbacks.write. Painting, hit testing and child placement read
 * these derived values, so a changed block has to be laid out before its geometry is used.
 * syncEditor() comes after the layout, because it reads the focused cell's text and rectangle. The
 * inner grid widget receives the mouse and drag events and works directly on the view's state.
 */
#include "DocTableView.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "DocBlockStyle.h"
#include "DocTableAxisHandle.h"
#include "DocMentionPreview.h"
#include "DocTableAccessible.h"
#include "DocTableCellEditor.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/Theme.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

namespace {

using namespace DocTableLayout;

// Strokes that are inset subtract the inset from this radius, so the curves stay parallel: the
// focus ring uses 7 at an inset of 1, the outer border 7.5 at 0.5.
constexpr qreal kRadius = 8;

// Packs the row into the high 32 bits and the column into the low 32, so row 2, column 3 becomes
// 0x0000000200000003. relayout() unpacks keys with the same layout, so both must change together.
// The step through quint32 stops a negative column from spreading its sign bits over the row.
quint64 cellKey(int row, int col)
{
    return (quint64(quint32(row)) << 32) | quint32(col);
}

// The line height of a default block. measure() uses it as the least text height, so an empty cell
// still has room for one line.
qreal lineHeight()
{
    return DocBlockStyle::lineHeight(DocBlockModel());
}

// A rounded rectangle whose corners are rounded one by one.
QPainterPath cornerPath(const QRectF &r, bool tl, bool tr, bool br, bool bl, qreal radius)
{
    QPainterPath path;
    // arcTo() takes the box of the whole ellipse, not of the quarter that is drawn, hence the
    // diameter.
    const qreal d = radius * 2;
    path.moveTo(r.left() + (tl ? radius : 0), r.top());
    path.lineTo(r.right() - (tr ? radius : 0), r.top());
    // Qt counts angles counterclockwise from three o'clock, so 90 is the top and a sweep of -90
    // runs clockwise to the right side. The next corners start at 0, 270 and 180, each where the
    // straight line before it ends.
    if (tr) path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.bottom() - (br ? radius : 0));
    if (br) path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.left() + (bl ? radius : 0), r.bottom());
    if (bl) path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.lineTo(r.left(), r.top() + (tl ? radius : 0));
    if (tl) path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}

// Vertical wheel turns scroll the document, not the table's row.
class TableScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint d = event->angleDelta();
        // A turn of (120, 30) scrolls the columns; (30, 120), or equal amounts on both axes, is
        // ignored and so passes on to the parent widget.
        if (std::abs(d.x()) > std::abs(d.y())) QScrollArea::wheelEvent(event);
        else event->ignore();
    }
};

// The plus beside the grid that appends a row or a column.
class AddButton : public KitButton {
public:
    explicit AddButton(QWidget *parent) : KitButton(parent)
    {
        setFixedSize(20, 20);
        // Reachable with the Tab key, but a click does not take the focus, so an open cell editor
        // can keep the keyboard while a row or column is added.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset centres the one pixel wide outline on whole pixels, which keeps it
        // sharp and inside the widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(box, DS::surface().current());
        p.setPen(QPen(DS::line().current(), 1));
        p.drawPath(box);
        IconRenderer::paint(p, QRectF(4, 4, 12, 12), AppIcon::Plus, 12, DS::tertiary().current());
    }
};

} // namespace

DocTableView::DocTableView(QWidget *parent) : QWidget(parent)
{
    installAccessibleFactoryOnce(&DocTableGridAccessible::factory);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_scroll = new TableScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view asks for its full height through heightForWidth(), so it grows with its rows
    // instead of scrolling them.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // placeChildren() sets the grid's size itself; a resizable scroll area would stretch the grid
    // to the viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The argument is the grid's way back to the view, not its parent. setWidget() gives the grid
    // its parent and owner.
    m_grid = new DocTableGrid(this);
    m_scroll->setWidget(m_grid);
    m_arrows = new ScrollRowArrows(
        m_scroll, [] { return WorkspaceCopy::t(L::docTableScrollLeft, NativeLocalization::currentLanguage()); },
        [] { return WorkspaceCopy::t(L::docTableScrollRight, NativeLocalization::currentLanguage()); });
    // Columns cut by an edge fade out there, so a wide table reads as one that scrolls.
    new ScrollEdgeFade(m_scroll, Qt::Horizontal, 24);

    m_chips = new DocMentionChipHandler(this);
    // The lookup reads m_callbacks at the time of the call, so callbacks that are set after
    // construction take effect.
    m_chips->setLookFor([this](const QString &id) -> std::optional<DocMentionChip::Look> {
        return m_callbacks.chipLook ? m_callbacks.chipLook(id) : std::nullopt;
    });
    m_dark = Theme::shared().isDark();
    m_chips->setDark(m_dark);

    // Both plus buttons are children of the grid, so they scroll sideways together with the
    // columns.
    auto *addRow = new AddButton(m_grid);
    addRow->setToolTip(text(true, true));
    connect(addRow, &QAbstractButton::clicked, this, [this] { appendAxis(true); });
    auto *addColumn = new AddButton(m_grid);
    addColumn->setToolTip(text(true, false));
    connect(addColumn, &QAbstractButton::clicked, this, [this] { appendAxis(false); });
    m_addRow = addRow;
    m_addColumn = addColumn;

    connect(&Theme::shared(), &Theme::changed, this, [this] {
        // Run colours are baked into the cached layouts.
        m_dark = Theme::shared().isDark();
        m_chips->setDark(m_dark);
        // measure() reuses a document whose runs and width are unchanged, so the entries have to
        // go for the text to be rendered in the new colours.
        m_cells.clear();
        relayout();
        m_grid->update();
    });
}

DocTableView::~DocTableView()
{
    // The lost keyboard is reported here while m_callbacks still exists; the base class deletes
    // the child widgets only after this class's members are gone.
    if (m_editor && m_editor->hasFocus() && m_callbacks.onKeyboard) m_callbacks.onKeyboard(std::nullopt);
}

QString DocTableView::text(bool add, bool row) const
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    if (add)
        return WorkspaceCopy::t(row ? L::tableAddRow : L::docAddColumn, language);
    return WorkspaceCopy::t(row ? L::tableDeleteRow : L::docDeleteColumn, language);
}

// Takes over the host's state. A block equal to the working copy, such as an edit of this table
// coming back from the host, costs no new layout. The editor is synced in either case, and a moved
// render revision forces it to take the cell's text again.
void DocTableView::setBlock(const DocBlockModel &block, int renderRevision, int mentionRevision)
{
    const bool revisionMoved = renderRevision != m_hostRevision;
    m_hostRevision = renderRevision;
    // Empty widths mean that nothing has been laid out yet, so a first block is laid out even if
    // it equals the default one.
    bool changed = !(block == m_block) || m_widths.isEmpty();
    if (mentionRevision != m_mentionRevision) {
        // Chip titles changed: their widths, and so the cells' lines, may too.
        m_mentionRevision = mentionRevision;
        m_cells.clear();
        changed = true;
    }
    if (changed) {
        m_block = block;
        relayout();
    }
    syncEditor(revisionMoved);
}

// The bottom of the last row measured from the top of the grid, rounded up to whole pixels; 0
// without rows. The handle strip is not included.
int DocTableView::gridHeight() const
{
    return int(std::ceil(m_tops.isEmpty() ? 0 : m_tops.last() + m_heights.last()));
}

qreal DocTableView::gridWidth() const
{
    qreal w = 0;
    for (qreal c : m_widths) w += c;
    return w;
}

// Adds the handle strip, the grid, a gap of 4 and the 20 high add-row button, plus the scroll bar
// when the columns do not fit. Three automatic columns at their minimum need 3 * 128 + 56 = 440,
// so a width of 400 gets the bar and 440 does not. Columns are worked out for the given width,
// while row heights are those of the last layout.
int DocTableView::heightForWidth(int width) const
{
    const int content = int(kHandleStrip) + gridHeight() + 4 + 20;
    qreal needed = kHandleGutter + kTrailingGutter;
    for (qreal c : DocTableLayout::widths(m_block, width)) needed += c;
    // Half a pixel of tolerance keeps rounding in the summed column shares from bringing up the
    // bar.
    const bool bar = needed > width + 0.5;
    return content + (bar ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0);
}

QSize DocTableView::sizeHint() const
{
    return {int(gridWidth() + kHandleGutter + kTrailingGutter), heightForWidth(width())};
}

// The cell in the grid widget's coordinates, gutter and handle strip included. With columns 200
// wide, cell (0, 1) starts at x = 32 + 200 = 232 and y = 24. Outside the grid the result is a null
// rectangle, which rowResizeStrip() relies on.
QRectF DocTableView::cellRect(int row, int col) const
{
    if (row < 0 || row >= m_heights.size() || col < 0 || col >= m_widths.size()) return {};
    qreal x = kHandleGutter;
    for (int c = 0; c < col; ++c) x += m_widths.at(c);
    return QRectF(x, kHandleStrip + m_tops.at(row), m_widths.at(col), m_heights.at(row));
}

// The last 4 pixels inside the column's right edge, over the whole grid height: x from 228 to 232
// for a first column 200 wide. Without rows there is no strip.
QRectF DocTableView::columnResizeStrip(int col) const
{
    if (col < 0 || col >= m_widths.size() || m_heights.isEmpty()) return {};
    const QRectF cell = cellRect(0, col);
    return QRectF(cell.right() - 4, kHandleStrip, 4, gridHeight());
}

// The last 4 pixels inside the row's lower edge, over all columns. paintEvent() also fills this
// rectangle as a drop mark, so changing its size changes the mark too.
QRectF DocTableView::rowResizeStrip(int row) const
{
    const QRectF cell = cellRect(row, 0);
    if (cell.isNull()) return {};
    return QRectF(kHandleGutter, cell.bottom() - 4, gridWidth(), 4);
}

// Looks a cell up without creating an entry, unlike measure(), so painting can use it on a const
// view. The pointer holds until that entry is dropped from the cache.
const DocTableView::CellText *DocTableView::cachedCell(int row, int col) const
{
    const auto it = m_cells.find(cellKey(row, col));
    return it == m_cells.end() || !it->second.document ? nullptr : &it->second;
}

// Returns the cell's text height without padding and does as little as it can: the same runs at
// the same width return the stored height, a new width only wraps the text again, and new runs are
// rendered first. m_rows and m_widths must already be current and contain the cell.
qreal DocTableView::measure(int row, int col)
{
    CellText &entry = m_cells[cellKey(row, col)];
    const DocInlineRuns &runs = m_rows.at(row).at(col);
    const qreal width = m_widths.at(col);
    // A fresh entry has no document, so it counts as different even when both run lists are empty,
    // and gets rendered.
    const bool sameRuns = entry.document && entry.runs == runs;
    if (sameRuns && entry.width == width) return entry.height;
    if (!entry.document) {
        entry.document = std::make_unique<QTextDocument>();
        m_chips->install(entry.document.get());
    }
    if (!sameRuns) {
        DocBlockStyle::renderRuns(*entry.document, runs, DocBlockStyle::bodyFont(),
                                  DocBlockStyle::blockFormat(DocBlockModel()));
        entry.runs = runs;
    }
    // A stored column width may be smaller than the 24 of padding: a width of 10 would give -14.
    // The floor of 1 keeps the text width positive.
    entry.document->setTextWidth(std::max(width - 2 * kPadX, qreal(1)));
    entry.width = width;
    // A text ending with a line feed ends with an empty paragraph, which the
    // layout already counts as a line.
    const qreal h = std::ceil(entry.document->documentLayout()->documentSize().height());
    entry.height = std::max(h, lineHeight());
    // Counts the layouts really done; a cell answered from the cache has returned above.
    ++m_layoutCount;
    return entry.height;
}

// Rebuilds everything derived from m_block. The order matters: measure() needs the new rows and
// widths, each top needs the heights above it, and the children are placed from the finished
// geometry. Where the focus or the grid may have changed, callers follow up with syncEditor().
void DocTableView::relayout()
{
    const int oldRows = m_rowCount;
    const int oldCols = m_colCount;
    m_rows = m_block.normalizedRows();
    m_rowCount = int(m_rows.size());
    m_colCount = m_rows.isEmpty() ? 0 : int(m_rows.first().size());
    if (m_rowCount != oldRows || m_colCount != oldCols) {
        // syncEditor() indexes m_rows with the focused cell, so a focus outside a smaller grid has
        // to be moved or dropped first.
        m_focused = DocTableOps::clampFocus(m_focused, m_rowCount, m_colCount);
        // Cells beyond the grid keep no layouts.
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            const int r = int(it->first >> 32);
            const int c = int(it->first & 0xffffffffu);
            // erase() returns the next entry, so the iterator moves on by itself only for entries
            // that are kept.
            if (r >= m_rowCount || c >= m_colCount) it = m_cells.erase(it);
            else ++it;
        }
    }
    m_widths = DocTableLayout::widths(m_block, m_availableWidth);
    m_heights.resize(m_rowCount);
    m_tops.resize(m_rowCount);
    // Tops count from the grid's upper edge, without the handle strip: heights 40, 60 and 30 give
    // tops 0, 40 and 100.
    qreal top = 0;
    for (int r = 0; r < m_rowCount; ++r) {
        QList<qreal> cells;
        cells.reserve(m_colCount);
        for (int c = 0; c < m_colCount; ++c) cells.append(measure(r, c));
        m_heights[r] = DocTableLayout::rowHeight(cells, DocTableLayout::storedHeight(m_block, r));
        m_tops[r] = top;
        top += m_heights[r];
    }
    placeChildren();
}

// The short way for typing, which changes one row's text and no column width. Only that row is
// measured, and nothing moves while its height stays the same. If row 0 of three rows of 40 grows
// to 60, the tops become 0, 60 and 100. A row outside the grid leads to a full layout.
void DocTableView::relayoutRow(int row)
{
    if (row < 0 || row >= m_rowCount) return relayout();
    QList<qreal> cells;
    cells.reserve(m_colCount);
    for (int c = 0; c < m_colCount; ++c) cells.append(measure(row, c));
    const qreal h = DocTableLayout::rowHeight(cells, DocTableLayout::storedHeight(m_block, row));
    if (h != m_heights[row]) {
        m_heights[row] = h;
        for (int r = row + 1; r < m_rowCount; ++r) m_tops[r] = m_tops[r - 1] + m_heights[r - 1];
        placeChildren();
    }
}

// Fits the grid widget, buttons, handles and visible editor to the current widths and heights,
// then tells the host if the view needs another height.
void DocTableView::placeChildren()
{
    // The height is the same sum that heightForWidth() starts from; the two must change together,
    // or the add-row button is cut off or leaves a gap.
    const QSize size(int(std::ceil(kHandleGutter + gridWidth() + kTrailingGutter)),
                     int(kHandleStrip) + gridHeight() + 4 + 20);
    if (m_grid->size() != size) m_grid->resize(size);
    m_addRow->move(int(kHandleGutter), int(kHandleStrip) + gridHeight() + 4);
    m_addColumn->move(int(std::round(kHandleGutter + gridWidth() + 2)), int(kHandleStrip));
    syncHandles();
    if (m_editor && m_editorCell && m_editor->isVisible()) {
        // After the grid shrank, the editor's cell may lie outside it and give a null rectangle;
        // the syncEditor() that follows moves or hides the editor.
        const QRectF cell = cellRect(m_editorCell->row, m_editorCell->col);
        m_editor->setGeometry(cell.adjusted(kPadX, kPadY, -kPadX, -kPadY).toAlignedRect());
    }
    m_grid->update();
    const int h = heightForWidth(width());
    // Compares with the widget's real height, so while the view has not been given the height it
    // needs, the next layout reports it again.
    if (h != height() || sizeHint().height() != h) {
        updateGeometry();
        emit heightChanged();
    }
}

DocTableAxisHandle *DocTableView::handle(bool row, int index) const
{
    const auto &list = row ? m_rowHandles : m_colHandles;
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

QAbstractButton *DocTableView::addButton(bool row) const
{
    return row ? m_addRow : m_addColumn;
}

// Brings the number of handles in line with the grid, then places them and decides which are
// shown. Handles are reused by position: after a move or deletion the one at place 2 serves
// whatever row is third now.
void DocTableView::syncHandles()
{
    const auto fit = [this](QList<DocTableAxisHandle *> &list, bool row, int count) {
        while (list.size() > count) {
            // A handle may be running its drag right now: it goes once that returns.
            DocTableAxisHandle *gone = list.takeLast();
            gone->hide();
            gone->deleteLater();
        }
        while (list.size() < count) {
            auto *h = new DocTableAxisHandle(this, row, m_grid);
            h->setIndex(int(list.size()));
            // A closed menu leaves its handle to the pointer again.
            connect(h, &ProductDropdown::presentedChanged, this, [this](bool presented) {
                if (!presented) syncHandles();
            });
            list.append(h);
        }
    };
    fit(m_rowHandles, true, m_rowCount);
    fit(m_colHandles, false, m_colCount);
    for (int r = 0; r < m_rowCount; ++r) {
        DocTableAxisHandle *h = m_rowHandles.at(r);
        h->setIndex(r);
        // The last remaining row cannot be deleted, so its handle offers deletion only from two
        // rows on; the columns follow the same rule.
        h->setDeletable(m_rowCount >= 2);
        const QRectF cell = cellRect(r, 0);
        // Places a 20 by 28 handle in the gutter, level with the row's middle. The cell starts at
        // x = 32, so the handle covers 8 to 28 and leaves 4 pixels before the grid.
        h->setGeometry(QRectF(cell.left() - 24, cell.center().y() - 14, 20, 28).toAlignedRect());
        // The menu lies over the table: the pointer on its way there leaves the table, and
        // a hidden handle would take its menu down with it before the click.
        h->setVisible(m_hovered || h->hasFocus() || h->isPresented());
    }
    for (int c = 0; c < m_colCount; ++c) {
        DocTableAxisHandle *h = m_colHandles.at(c);
        h->setIndex(c);
        h->setDeletable(m_colCount >= 2);
        const QRectF cell = cellRect(0, c);
        // The same for a column, 28 by 20 and centred above it; (24 - 20) / 2 = 2 pixels stay free
        // above and below it in the strip.
        h->setGeometry(QRectF(cell.center().x() - 14, (kHandleStrip - 20) / 2, 28, 20).toAlignedRect());
        h->setVisible(m_hovered || h->hasFocus() || h->isPresented());
    }
}

void DocTableView::setHovered(bool hovered)
{
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    syncHandles();
}

void DocTableView::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void DocTableView::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void DocTableView::resizeEvent(QResizeEvent *)
{
    followWidth();
}

// Only a new width leads to a new layout. A layout can make the host change the view's height, and
// the resize that follows ends here instead of starting another round.
void DocTableView::followWidth()
{
    if (m_scroll->geometry() != rect())
        m_scroll->setGeometry(rect());
    if (m_availableWidth != width()) {
        m_availableWidth = width();
        relayout();
    }
}

// Puts the one editor where m_focused says: hides it without a focus, creates it on first use, and
// otherwise moves it over the cell and hands it the cell's text. `force` raises the revision given
// to the editor even when the cell is the same. The focused cell must lie inside the current rows.
void DocTableView::syncEditor(bool force)
{
    if (!m_focused) {
        if (m_editor && m_editor->isVisible()) {
            const bool had = m_editor->hasFocus();
            // Cleared before the focus moves, so a write the editor might still send while losing
            // the keyboard finds no cell and is dropped.
            m_editorCell.reset();
            // The keyboard stays in the table rather than wandering to the next widget.
            if (had) m_grid->setFocus(Qt::OtherFocusReason);
            m_editor->hide();
            m_grid->update();
        }
        return;
    }
    if (!m_editor) {
        m_editor = new DocTableCellTextView(m_grid);
        m_editor->setTableId(m_block.id);
        DocBlockTextView::Callbacks cb;
        // The callbacks hold a guarded pointer, so a call that comes after the view is gone does
        // nothing.
        QPointer<DocTableView> self(this);
        cb.writeBlock = [self](const DocBlockModel &b) {
            if (!self || !self->m_editorCell) return;
            const DocTableCellID cell = *self->m_editorCell;
            // The edit goes to the cell the editor stands over at that moment, not to one
            // remembered when the callback was made, because the same editor serves all cells.
            if (!DocTableOps::setCell(self->m_block, cell.row, cell.col, b.inline_)) return;
            // setCell() stores the whole normalized grid, so its rows can be taken over as they
            // are.
            self->m_rows = self->m_block.rows;
            // A row that changes height is laid out and painted again whole; else only the
            // cell typed into reads differently (in a wide table the row's ends lie under the
            // scroll fades, which would paint the whole visible table for it).
            self->relayoutRow(cell.row);
            self->m_grid->update(self->cellRect(cell.row, cell.col).adjusted(-2, -2, 2, 2).toAlignedRect());
            // The host is told last, when the view's own state is complete; if it answers with the
            // same block, setBlock() sees no change.
            if (self->m_callbacks.write) self->m_callbacks.write(self->m_block);
        };
        cb.onChange = [self](bool) {
            if (self && self->m_callbacks.onTyping) self->m_callbacks.onTyping();
        };
        cb.historyAction = [self](bool redo) {
            if (self && self->m_callbacks.historyAction) self->m_callbacks.historyAction(redo);
        };
        cb.chipLook = [self](const QString &id) -> std::optional<DocMentionChip::Look> {
            return self && self->m_callbacks.chipLook ? self->m_callbacks.chipLook(id) : std::nullopt;
        };
        cb.previewContent = [self](const QString &id) -> std::optional<DocMentionPreviewContent> {
            return self && self->m_callbacks.previewContent ? self->m_callbacks.previewContent(id) : std::nullopt;
        };
        cb.onOpenMention = [self](const QString &id) {
            if (self && self->m_callbacks.onOpenMention) self->m_callbacks.onOpenMention(id);
        };
        cb.onFocus = [self] {
            if (!self) return;
            // Does nothing new when focusCell() or navigate() has already recorded this cell; it
            // matters when the editor gets the keyboard in some other way.
            if (self->m_editorCell) self->cellFocusedByUser(self->m_editorCell->row, self->m_editorCell->col);
            if (self->m_callbacks.onKeyboard) self->m_callbacks.onKeyboard(self->m_block.id);
        };
        cb.onBlur = [self] {
            if (self && self->m_callbacks.onKeyboard) self->m_callbacks.onKeyboard(std::nullopt);
        };
        QPointer<DocTableCellTextView> editor = m_editor;
        // Selecting everything stays within the cell being edited.
        cb.selectAllDoc = [editor] {
            if (editor) editor->selectAll();
        };
        m_editor->setCallbacks(std::move(cb));
        m_editor->setOnNavigate([self](const QString &command) {
            if (!self || !self->m_editorCell) return;
            self->navigate(command, self->m_editorCell->row, self->m_editorCell->col);
        });
    }
    if (m_editorCell != m_focused) {
        // The cell left is painted again, and the focus ring moves.
        if (m_editorCell) m_grid->update(cellRect(m_editorCell->row, m_editorCell->col).adjusted(-2, -2, 2, 2).toAlignedRect());
        m_grid->update(cellRect(m_focused->row, m_focused->col).adjusted(-2, -2, 2, 2).toAlignedRect());
        m_editorCell = m_focused;
        // Another cell means another text, even though no revision from the host has moved.
        force = true;
    }
    // The editor is given the sum of the host's and the local revision. With 5 and 2 it sees 7,
    // and a move to another cell makes that 8 without any change at the host.
    if (force) ++m_localRevision;
    DocBlockTextView::Inputs in;
    in.block.id = m_block.id;
    in.block.inline_ = m_rows.at(m_editorCell->row).at(m_editorCell->col);
    in.renderRevision = m_hostRevision + m_localRevision;
    in.mentionRevision = m_mentionRevision;
    m_editor->setTableId(m_block.id);
    m_editor->setInputs(in);
    const QRectF cell = cellRect(m_editorCell->row, m_editorCell->col);
    m_editor->setGeometry(cell.adjusted(kPadX, kPadY, -kPadX, -kPadY).toAlignedRect());
    if (!m_editor->isVisible()) m_editor->show();
    m_editor->raise();
}

// Records the focused cell and reports a change to the host. The report goes out while m_focused
// still holds the old cell, and the same cell again is not reported.
void DocTableView::cellFocusedByUser(int row, int col)
{
    const DocTableCellID cell{row, col};
    if (m_focused != cell) {
        if (m_callbacks.onFocusChange) m_callbacks.onFocusChange();
    }
    m_focused = cell;
}

// The cell is recorded first, so the editor's focus callback finds it already known and does not
// report it twice. syncEditor() then fills and places the editor before it gets the keyboard and
// the caret. Without a caret position the caret goes to the end of the text; a cell outside the
// grid is ignored.
void DocTableView::focusCell(int row, int col, std::optional<int> caret)
{
    if (row < 0 || row >= m_rowCount || col < 0 || col >= m_colCount) return;
    cellFocusedByUser(row, col);
    syncEditor(false);
    if (!m_editor) return;
    m_editor->setFocus(Qt::MouseFocusReason);
    m_editor->setCaret(caret.value_or(m_editor->textLength()));
}

void DocTableView::navigate(const QString &command, int row, int col)
{
    const auto step = DocTableOps::navigate(command, row, col, m_rowCount, m_colCount);
    if (!step) return;
    // The target may be in a row that does not exist yet: from the last of 2 rows the step can
    // name row 2, which is valid only after the append.
    if (step->appendRow) appendAxis(true);
    // Checked against the grid as it is now, since appending also runs the host's callbacks.
    if (step->cell.row >= m_rowCount || step->cell.col >= m_colCount) return;
    // Navigation moves the focus itself: the editor finds its cell already
    // focused, so no focus change is reported.
    m_focused = step->cell;
    syncEditor(false);
    if (!m_editor) return;
    const bool wasFocused = m_editor->hasFocus();
    // Moving left enters the cell from its end, other commands from its start.
    m_editor->setCaret(command == u"moveLeft:" ? m_editor->textLength() : 0);
    const QRectF cell = cellRect(step->cell.row, step->cell.col);
    // The centre with half the width as margin brings the whole cell into view sideways: a cell
    // from 232 to 432 is asked for as 332 plus and minus 100.
    m_scroll->ensureVisible(int(cell.center().x()), int(cell.center().y()), int(cell.width() / 2), 0);
    if (!wasFocused) {
        QPointer<DocTableCellTextView> editor = m_editor;
        // Focus is taken once the current event has been handled; the editor may be gone by then,
        // hence the guarded pointer.
        QTimer::singleShot(0, this, [editor] {
            if (editor && editor->window()) editor->setFocus(Qt::OtherFocusReason);
        });
    }
}

void DocTableView::writeBlock(bool structural)
{
    // The host gets the block before it is asked to save, so the save includes this change.
    if (m_callbacks.write) m_callbacks.write(m_block);
    if (structural) {
        if (m_callbacks.onSave) m_callbacks.onSave();
    } else if (m_callbacks.onTyping) {
        m_callbacks.onTyping();
    }
}

// New rows and columns come at the end, so existing cells keep their indexes and the focus can
// stay where it is.
void DocTableView::appendAxis(bool row)
{
    DocTableOps::appendAxis(m_block, row);
    relayout();
    syncEditor(false);
    writeBlock(true);
}

void DocTableView::deleteAxis(bool row, int index)
{
    if (!DocTableOps::deleteAxis(m_block, row, index)) return;
    // After a deletion the same indexes can name another cell, so the focus is dropped and
    // syncEditor() hides the editor.
    m_focused.reset();
    relayout();
    syncEditor(false);
    writeBlock(true);
}

void DocTableView::moveAxis(bool row, int source, int boundary)
{
    // The boundary counts the gaps of the present order. With rows A, B, C, moving row 0 to
    // boundary 2 gives B, A, C, while boundaries 0 and 1 leave the order as it is and end here.
    if (!DocTableOps::moveAxis(m_block, row, source, boundary)) return;
    m_focused.reset();
    relayout();
    syncEditor(false);
    writeBlock(true);
}

// Accepts a payload only if it names this table and this axis. True means that a move was
// scheduled, not that the order will change.
bool DocTableView::dropAxis(bool row, const QByteArray &payload, int boundary)
{
    const std::optional<int> source = DocTableAxis::parse(payload, m_block.id, row);
    if (!source) return false;
    // The move runs once the drop has returned; the grid may have changed by
    // then, and the move checks its indexes against the grid of that moment.
    QPointer<DocTableView> self(this);
    const int from = *source;
    QTimer::singleShot(0, this, [self, row, from, boundary] {
        if (self) self->moveAxis(row, from, boundary);
    });
    return true;
}

// Sets or clears the drop mark of one axis. Drag events arrive for small pointer moves too, so an
// unchanged boundary does not repaint the grid.
void DocTableView::setDrop(bool row, std::optional<int> boundary)
{
    auto &slot = row ? m_rowDrop : m_colDrop;
    if (slot == boundary) return;
    slot = boundary;
    m_grid->update();
}

// ---- Grid ----

DocTableGrid::DocTableGrid(DocTableView *table) : QWidget(nullptr), m_table(table)
{
    // Without tracking, moves would arrive only while a button is held, and the resize cursor
    // could not follow a hovering pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

// Finds the cell under a point, or none over the handles, the gutters and the space beyond the
// grid. The ranges include their start but not their end, so a shared edge belongs to the later
// cell: with a first row 40 high, y = 64 is already row 1.
std::optional<DocTableCellID> DocTableGrid::cellAt(const QPointF &point) const
{
    const DocTableView &t = *m_table;
    if (point.y() < kHandleStrip || point.x() < kHandleGutter) return std::nullopt;
    int row = -1;
    for (int r = 0; r < t.m_rowCount; ++r) {
        const qreal top = kHandleStrip + t.m_tops.at(r);
        if (point.y() >= top && point.y() < top + t.m_heights.at(r)) {
            row = r;
            break;
        }
    }
    if (row < 0) return std::nullopt;
    qreal x = kHandleGutter;
    for (int c = 0; c < t.m_colCount; ++c) {
        if (point.x() >= x && point.x() < x + t.m_widths.at(c)) return DocTableCellID{row, c};
        x += t.m_widths.at(c);
    }
    return std::nullopt;
}

// Repaints the cells that touch the exposed area. Within a cell the order is background, text,
// grid lines, focus ring and drop mark, so the later ones stay visible.
void DocTableGrid::paintEvent(QPaintEvent *event)
{
    const DocTableView &t = *m_table;
    if (t.m_rowCount == 0 || t.m_colCount == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF grid(kHandleGutter, kHandleStrip, t.gridWidth(), t.gridHeight());
    QPainterPath outline;
    outline.addRoundedRect(grid, kRadius, kRadius);
    const QRectF dirty = QRectF(event->rect()).adjusted(-2, -2, 2, 2);
    const QColor strong = DS::lineStrong().current();
    const QColor action = DS::action().current();
    const QColor ink = DS::ink().current();
    const int lastRow = t.m_rowCount - 1;
    const int lastCol = t.m_colCount - 1;

    p.save();
    // The square cell fills would otherwise stick out of the grid's rounded corners.
    p.setClipPath(outline);
    for (int r = 0; r < t.m_rowCount; ++r) {
        const QRectF rowRect = t.cellRect(r, 0).united(t.cellRect(r, lastCol));
        if (!rowRect.intersects(dirty)) continue;
        for (int c = 0; c < t.m_colCount; ++c) {
            const QRectF cell = t.cellRect(r, c);
            if (!cell.intersects(dirty)) continue;
            // The first row reads as a header, whatever it holds.
            p.fillRect(cell, r == 0 ? DS::surfaceMuted().current() : DS::surface().current());
            // The editor shows the text of its cell itself; drawing the cached text as well would
            // put two copies on top of each other.
            const bool live = t.m_editor && t.m_editor->isVisible() && t.m_editorCell == DocTableCellID{r, c};
            if (!live) {
                if (const auto *text = t.cachedCell(r, c)) {
                    p.save();
                    p.translate(cell.left() + kPadX, cell.top() + kPadY);
                    const QRectF clip(0, 0, cell.width() - 2 * kPadX, cell.height() - 2 * kPadY);
                    // Intersecting keeps the rounded outline in force; the default operation would
                    // replace it with this rectangle.
                    p.setClipRect(clip, Qt::IntersectClip);
                    QAbstractTextDocumentLayout::PaintContext context;
                    context.palette.setColor(QPalette::Text, ink);
                    context.clip = clip;
                    text->document->documentLayout()->draw(&p, context);
                    p.restore();
                }
            }
            // A cell draws the lines at its top and left edge except on the grid's border, so an
            // inner line is drawn by one of its two neighbours and the outer border is left to the
            // stroke at the end.
            if (r >= 1) p.fillRect(QRectF(cell.left(), cell.top(), cell.width(), 1), strong);
            if (c >= 1) p.fillRect(QRectF(cell.left(), cell.top(), 1, cell.height()), strong);
            if (t.m_focused == DocTableCellID{r, c}) {
                // Only corners that are also corners of the grid are rounded; in a table of one
                // cell that is all four. The inset of 1 keeps the 2 wide ring inside the cell.
                const QPainterPath shape = cornerPath(cell.adjusted(1, 1, -1, -1), r == 0 && c == 0, r == 0 && c == lastCol,
                                                      r == lastRow && c == lastCol, r == lastRow && c == 0, kRadius - 1);
                p.setPen(QPen(action, 2));
                p.setBrush(Qt::NoBrush);
                p.drawPath(shape);
            }
            if (t.m_colDrop == c) p.fillRect(QRectF(cell.left(), cell.top(), 2, cell.height()), action);
            // The boundary after the last column has no cell to its right, so the last column
            // marks it at its own right edge.
            if (t.m_colDrop == t.m_colCount && c == lastCol)
                p.fillRect(QRectF(cell.right() - 2, cell.top(), 2, cell.height()), action);
        }
        if (t.m_rowDrop == r) p.fillRect(QRectF(rowRect.left(), rowRect.top(), rowRect.width(), 2), action);
        // Boundaries between rows are marked from both sides: boundary 1 fills the last 4 pixels
        // of row 0 here and the first 2 of row 1 above. The one after the last row has only this
        // part.
        if (t.m_rowDrop == r + 1) p.fillRect(t.rowResizeStrip(r), action);
    }
    p.restore();
    // Drawn after the outline clip is lifted, which would shave off part of the antialiased
    // stroke.
    p.setPen(QPen(strong, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(grid.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
}

// Returns the item id of the mention chip under the point, or none over plain text, blank space or
// a cell without a cached layout.
std::optional<QString> DocTableGrid::mentionAt(int row, int col, const QPointF &point) const
{
    const auto *text = m_table->cachedCell(row, col);
    if (!text) return std::nullopt;
    const QRectF cell = m_table->cellRect(row, col);
    const QPointF local = point - cell.topLeft() - QPointF(kPadX, kPadY);
    QAbstractTextDocumentLayout *layout = text->document->documentLayout();
    // An exact hit gives -1 beside the text, so a click in the blank part of a cell does not count
    // as one on the nearest chip.
    const int hit = layout->hitTest(local, Qt::ExactHit);
    if (hit < 0) return std::nullopt;
    QTextCursor c(text->document.get());
    c.setPosition(hit);
    // A cursor's charFormat() describes the character before its position, so the position has to
    // be hit + 1 to read the character at `hit`.
    c.setPosition(hit + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat f = c.charFormat();
    if (f.objectType() != DocBlockTypography::MentionObjectType) return std::nullopt;
    return f.stringProperty(DocBlockTypography::MentionItemIdProperty);
}

// Tries the row edges first, then the column edges, then the cell, so where two edges cross the
// row is resized. The resize state set here steers the following moves until the release.
void DocTableGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    m_pressAt = at;
    DocTableView &t = *m_table;
    for (int r = 0; r < t.m_rowCount; ++r) {
        if (t.rowResizeStrip(r).contains(at)) {
            m_resizeRow = r;
            // The size at the press is kept, and the move handler works from it and the total
            // distance, so rounding or limits do not add up over many small moves.
            m_resizeStartHeight = t.m_heights.at(r);
            return;
        }
    }
    for (int c = 0; c < t.m_colCount; ++c) {
        if (t.columnResizeStrip(c).contains(at)) {
            m_resizeColumn = c;
            m_resizeWidths = t.m_widths;
            return;
        }
    }
    const auto cell = cellAt(at);
    if (!cell) return QWidget::mousePressEvent(event);
    // Opening a chip does not end the press: the cell under it still gets the focus below.
    if (const auto item = mentionAt(cell->row, cell->col, at)) {
        const auto look = t.m_callbacks.chipLook ? t.m_callbacks.chipLook(*item) : std::nullopt;
        // A chip of a missing or trashed item opens nothing.
        if (!(look && look->unavailable) && t.m_callbacks.onOpenMention) t.m_callbacks.onOpenMention(*item);
    }
    std::optional<int> caret;
    if (const auto *text = t.cachedCell(cell->row, cell->col)) {
        const QRectF rect = t.cellRect(cell->row, cell->col);
        // A fuzzy hit gives the nearest text position, so a click beside or below the text still
        // places the caret. With no position at all, focusCell() puts it at the end.
        caret = text->document->documentLayout()->hitTest(at - rect.topLeft() - QPointF(kPadX, kPadY), Qt::FuzzyHit);
        if (*caret < 0) caret.reset();
    }
    t.focusCell(cell->row, cell->col, caret);
}

// During a drag the block is laid out and written at each step so the table follows the pointer;
// saving waits for the release. Otherwise the handler only looks after the resize cursor.
void DocTableGrid::mouseMoveEvent(QMouseEvent *event)
{
    DocTableView &t = *m_table;
    const QPointF at = event->position();
    if (m_resizeColumn && (event->buttons() & Qt::LeftButton)) {
        // The distance counts from the press: a column recorded at 200 with the pointer 30 to the
        // right aims at 230, however many events came in between. There is no result, and nothing
        // is written, when the column count no longer matches the recorded widths.
        const auto widths = DocTableOps::resizedWidths(m_resizeWidths, *m_resizeColumn, at.x() - m_pressAt.x(), t.m_colCount);
        if (widths) {
            t.m_block.widths = *widths;
            t.relayout();
            if (t.m_callbacks.write) t.m_callbacks.write(t.m_block);
        }
        return;
    }
    if (m_resizeRow && (event->buttons() & Qt::LeftButton)) {
        // The grid may have lost this row since the press; the move is then ignored.
        if (*m_resizeRow >= t.m_rowCount) return;
        t.m_block.heights = DocTableOps::resizedHeights(t.m_block.heights, *m_resizeRow, m_resizeStartHeight,
                                                        at.y() - m_pressAt.y(), t.m_rowCount);
        t.relayout();
        if (t.m_callbacks.write) t.m_callbacks.write(t.m_block);
        return;
    }
    bool overColumnEdge = false;
    for (int c = 0; c < t.m_colCount && !overColumnEdge; ++c) overColumnEdge = t.columnResizeStrip(c).contains(at);
    // The flag remembers whether the cursor is set, so it changes only on entering or leaving an
    // edge.
    if (overColumnEdge && !m_cursorPushed) {
        setCursor(Qt::SizeHorCursor);
        m_cursorPushed = true;
    } else if (!overColumnEdge && m_cursorPushed) {
        unsetCursor();
        m_cursorPushed = false;
    }
    QWidget::mouseMoveEvent(event);
}

// Ends a resize and saves once for the whole drag; a press on an edge released without moving
// saves too.
void DocTableGrid::mouseReleaseEvent(QMouseEvent *event)
{
    DocTableView &t = *m_table;
    if (m_resizeColumn || m_resizeRow) {
        m_resizeColumn.reset();
        m_resizeRow.reset();
        m_resizeWidths.clear();
        if (t.m_callbacks.onSave) t.m_callbacks.onSave();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DocTableGrid::leaveEvent(QEvent *event)
{
    // No more moves arrive once the pointer is outside, so the resize cursor has to be taken back
    // here.
    if (m_cursorPushed) {
        unsetCursor();
        m_cursorPushed = false;
    }
    QWidget::leaveEvent(event);
}

// The strip above the grid takes columns and the area below it takes rows, so the pointer's height
// alone decides the axis. The position is passed on relative to the start of the row or column,
// together with its extent, to choose the boundary.
std::optional<DocTableGrid::Target> DocTableGrid::targetAt(const QPointF &point) const
{
    const DocTableView &t = *m_table;
    if (point.y() < kHandleStrip) {
        // Columns are dropped on the handle strip above the grid.
        qreal x = kHandleGutter;
        for (int c = 0; c < t.m_colCount; ++c) {
            const qreal w = t.m_widths.at(c);
            if (point.x() >= x && point.x() < x + w) return Target{false, c, DocTableOps::dropBoundary(c, point.x() - x, w)};
            x += w;
        }
        return std::nullopt;
    }
    // Rows anywhere on a row, the handle gutter included.
    if (point.x() > kHandleGutter + t.gridWidth()) return std::nullopt;
    for (int r = 0; r < t.m_rowCount; ++r) {
        const qreal top = kHandleStrip + t.m_tops.at(r);
        const qreal h = t.m_heights.at(r);
        if (point.y() >= top && point.y() < top + h) return Target{true, r, DocTableOps::dropBoundary(r, point.y() - top, h)};
    }
    return std::nullopt;
}

void DocTableGrid::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the format is checked here. Whether the payload fits this table and axis depends on the
    // target under the pointer, which dragMoveEvent() looks at.
    if (event->mimeData()->hasFormat(QString::fromLatin1(DocTableAxis::mimeType))) event->acceptProposedAction();
    else event->ignore();
}

void DocTableGrid::dragMoveEvent(QDragMoveEvent *event)
{
    DocTableView &t = *m_table;
    const QByteArray payload = event->mimeData()->data(QString::fromLatin1(DocTableAxis::mimeType));
    const auto target = targetAt(event->position());
    // Only a row of this table over a row, or a column over the handle strip,
    // shows where it would land.
    if (!target || !DocTableAxis::parse(payload, t.m_block.id, target->row)) {
        t.setDrop(true, std::nullopt);
        t.setDrop(false, std::nullopt);
        event->ignore();
        return;
    }
    t.setDrop(target->row, target->boundary);
    // Clears the other axis, so the old mark does not stay when the pointer crosses between the
    // rows and the handle strip.
    t.setDrop(!target->row, std::nullopt);
    event->acceptProposedAction();
}

void DocTableGrid::dragLeaveEvent(QDragLeaveEvent *)
{
    m_table->setDrop(true, std::nullopt);
    m_table->setDrop(false, std::nullopt);
}

void DocTableGrid::dropEvent(QDropEvent *event)
{
    DocTableView &t = *m_table;
    // Qt sends no leave event after a drop, so the marks have to be cleared here as well.
    t.setDrop(true, std::nullopt);
    t.setDrop(false, std::nullopt);
    const auto target = targetAt(event->position());
    if (!target) return event->ignore();
    // The payload is checked again inside dropAxis(), which only schedules the move, so the grid
    // does not change while this event is being handled.
    t.dropAxis(target->row, event->mimeData()->data(QString::fromLatin1(DocTableAxis::mimeType)), target->boundary);
    event->acceptProposedAction();
}
