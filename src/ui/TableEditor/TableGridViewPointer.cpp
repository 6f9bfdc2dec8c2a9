// The table grid under the pointer: hit testing, the hover controls for resizing and
// inserting, clicks, double clicks and the row and column drags.
#include "TableGridView.h"
#include "TableGridViewParts.h"

#include "TableEditorScreen.h"
#include "TableGridRules.h"
#include "TableImageCache.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/LinkGate.h"
#include "Tables/QuorTableSession.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

using namespace TableGridViewParts;

// Turns a pointer position into one named area of the grid, which the hover, press, double click
// and context menu handlers then act on. Hover results feed back into the next test: hoverAt
// stores the hovered row, column and nearest boundary, and boundaries() turns these into the
// buttons and resize strips that hitTest checks. A press either acts at once or fills m_drag,
// which mouseMoveEvent updates and commitDrag applies on release. Row and column indexes stay -1
// where an area has none, so callers must check the area before using them.
struct TableGridView::Hit {
    enum class Area { none, header, cell, rowGrip, columnGrip, deleteChip, leftGutter, topGutter, insertColumn, insertRow,
                      appendColumn, appendRow, resizeColumn, resizeRow } area = Area::none;
    int row = -1;
    int col = -1;
};

// The order of tests is the priority where areas overlap: grips and the delete chip first, then
// insert, append and resize controls, then gutters, header and cells. Controls must come before
// the gutters because some reach into negative grid coordinates; the row insert button, for one,
// spans x from -24 to 0.
TableGridView::Hit TableGridView::hitTest(const QPoint &pos) const
{
    Hit hit;
    const QPointF g = toGrid(pos);
    const QSizeF size = gridSize();
    if (m_chromeActive || m_drag.kind != Drag::Kind::none) {
        if (rowGripRect().contains(g)) {
            hit.area = Hit::Area::rowGrip;
            // During a drag the grip stands for the row that was picked up. Otherwise it belongs
            // to the hovered row, stored as a record id and turned back into an index here.
            hit.row = m_drag.kind == Drag::Kind::row ? m_drag.from : rowIndexOf(m_hoveredRowId.value_or(QString()));
            return hit;
        }
        if (columnGripRect().contains(g)) {
            hit.area = Hit::Area::columnGrip;
            hit.col = m_drag.kind == Drag::Kind::column ? m_drag.from : m_hoveredColumn.value_or(-1);
            return hit;
        }
        if (deleteChipRect().contains(g)) {
            hit.area = Hit::Area::deleteChip;
            hit.row = rowIndexOf(m_hoveredRowId.value_or(QString()));
            return hit;
        }
    }
    const Boundaries b = boundaries();
    if (!m_readOnly) {
        // The boundary may be dereferenced here because boundaries() fills this rectangle only
        // when m_insertColumn is set, and an empty QRectF contains no point. The button is tested
        // before the strip because they overlap just below the grid's top edge, where inserting
        // must win over resizing.
        if (b.columnButton.contains(g)) {
            hit.area = Hit::Area::insertColumn;
            hit.col = *m_insertColumn;
            return hit;
        }
        if (b.rowButton.contains(g)) {
            hit.area = Hit::Area::insertRow;
            hit.row = *m_insertRow;
            return hit;
        }
        if (b.appendColumn.contains(g)) {
            hit.area = Hit::Area::appendColumn;
            return hit;
        }
        if (b.appendRow.contains(g)) {
            hit.area = Hit::Area::appendRow;
            return hit;
        }
        if (b.columnStrip.contains(g)) {
            hit.area = Hit::Area::resizeColumn;
            // Boundary k lies after column k - 1, so dragging it resizes the column on its left:
            // boundary 3 resizes column 2. The row strip likewise resizes the row above its
            // boundary.
            hit.col = *m_insertColumn - 1;
            return hit;
        }
        if (b.rowStrip.contains(g)) {
            hit.area = Hit::Area::resizeRow;
            hit.row = *m_insertRow - 1;
            return hit;
        }
    }
    if (g.x() < 0) {
        hit.area = Hit::Area::leftGutter;
        return hit;
    }
    if (g.y() < 0) {
        hit.area = Hit::Area::topGutter;
        return hit;
    }
    if (g.x() >= size.width() || g.y() >= size.height())
        return hit;
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // Columns left of frozenRight() do not scroll, so the offset is added only beyond it. With
    // frozenRight() at 200 and a scroll of 100, x = 150 stays 150 while x = 250 looks up content
    // position 350.
    const double cx = g.x() < frozenRight() ? g.x() : g.x() + sx;
    hit.col = cx < m_layout.totalWidth() ? m_layout.columnAt(cx) : -1;
    if (g.y() < kHeader) {
        hit.area = hit.col >= 0 ? Hit::Area::header : Hit::Area::none;
        return hit;
    }
    // Rows follow the same rule as columns, with the bottom of the fixed band as the limit. The
    // header height comes off last because the layout counts row offsets from below the header.
    const double cy = (g.y() < rowCoverBottom() ? g.y() : g.y() + sy) - kHeader;
    hit.row = cy < m_layout.totalHeight() ? m_layout.rowAt(cy) : -1;
    hit.area = hit.row >= 0 && hit.col >= 0 ? Hit::Area::cell : Hit::Area::none;
    return hit;
}

// ---- Resize and insert controls ----------------------------------------------

QString TableGridView::insertionTip(bool column)
{
    return copy(column ? L::tableInsertColumnTip : L::tableInsertRowTip);
}

// Computes the controls in grid coordinates from the hovered boundaries, the scroll position and
// any live resize. A control that does not apply keeps its default empty rectangle, so hit tests
// on it fail without a separate flag.
TableGridView::Boundaries TableGridView::boundaries() const
{
    Boundaries b;
    const QSizeF size = gridSize();
    const double vw = size.width(), vh = size.height();
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const bool resizing = !m_liveWidths.isEmpty() || !m_liveHeights.isEmpty();
    const bool dragging = m_drag.kind == Drag::Kind::row || m_drag.kind == Drag::Kind::column;
    if (m_insertColumn && !dragging) {
        const int k = *m_insertColumn;
        const double e = visibleColumnEdge(k);
        const double vb = std::min(std::max(rowCoverBottom(), m_layout.totalHeight() + kHeader - sy), vh);
        // The strip reaches 6 pixels to each side of the edge, cut to the visible width. An edge
        // at 3 gives a strip from 0 to 9. It stays available during a resize, while the line and
        // button below are dropped.
        b.columnStrip = QRectF(std::min(vw, std::max(e - 6, 0.0)), 0, std::min(e + 6, vw) - std::max(e - 6, 0.0), vb);
        if (!resizing && e >= 0 && e <= vw) {
            b.columnLine = QRectF(e - 1, 0, 2, std::max(vb, 0.0));
            // The button is centred on the edge but pushed back inside the view. With a width of
            // 500 and an edge at 495, the left side becomes 476 instead of 483, so all 24 pixels
            // remain visible.
            b.columnButton = QRectF(std::max(std::min(e - 12, vw - 24), 0.0), -12, 24, 24);
        }
    }
    if (m_insertRow && !dragging) {
        const int k = *m_insertRow;
        const double t = visibleRowTop(k);
        // Boundary k resizes row k - 1, so this excludes frozen rows and also keeps boundary 0
        // from yielding row -1. The strip covers only the first 20 pixels of the content and
        // shrinks with horizontal scrolling: at a scroll of 5 it is 15 wide, from 20 on it is
        // empty. Elsewhere along a row edge the press reaches the cell.
        if (k > m_frozenRows) {
            const double top = std::max(rowCoverBottom(), t - 6);
            b.rowStrip = QRectF(0, top, std::max(20 - sx, 0.0), std::min(t + 6, vh) - top);
        }
        if (!resizing && rowCoverBottom() <= t && t <= vh) {
            b.rowLine = QRectF(0, t - 1, vw, 2);
            b.rowButton = QRectF(-24, t - 12, 24, 24);
        }
    }
    if (m_chromeActive && !dragging && !resizing) {
        const int n = int(m_fields.size());
        b.appendColumn = QRectF(std::max(std::min(visibleColumnEdge(n) - 12, vw - 24), 0.0), 12, 24, 24);
        const double firstHalf = m_layout.widths().isEmpty() ? 0 : m_layout.widths()[0] / 2;
        // Centres the button under the first column by stepping back from its right edge. With
        // that edge at 200 and a width of 200, x is 200 - 100 - 12 = 88, putting the middle at
        // 100. Without fields there is no column to centre on, so x is 0.
        const double x = n == 0 ? 0 : std::max(std::min(visibleColumnEdge(1) - firstHalf - 12, vw - 24), 0.0);
        // Kept within the view's height, not the rows' own (vh): a table shorter than its view keeps
        // the button on the last row's bottom edge, not over the middle of its first cell.
        const double shown = std::max(0, viewport()->height() - kGutterTop);
        b.appendRow = QRectF(x, std::max(std::min(m_layout.totalHeight() + kHeader - sy - 12, shown - 24), 0.0), 24, 24);
    }
    return b;
}

// Picks the column and row boundary nearest to the pointer, each within 6 pixels. Outside the grid
// it returns without clearing them, so a boundary survives while the pointer moves into a gutter
// towards its insert button.
void TableGridView::updateBoundaryHover(const QPointF &g)
{
    const bool resizing = !m_liveWidths.isEmpty() || !m_liveHeights.isEmpty();
    if (m_drag.kind != Drag::Kind::none || resizing)
        return;
    const QSizeF size = gridSize();
    const double x = g.x(), y = g.y();
    if (x < 0 || x > size.width() || y < 0 || y > size.height())
        return;
    const int n = int(m_fields.size()), m = int(m_rows.size());
    const int fc = std::min(n, m_frozenColumns), fr = std::min(m, m_frozenRows);
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const double fRight = m_layout.columnEdge(fc);
    const double frozenBottom = m_layout.rowOffset(fr) + kHeader;
    const double gridBottom = std::max(frozenBottom, m_layout.totalHeight() + kHeader - sy);

    std::optional<int> column;
    if (y <= gridBottom) {
        double best = 1e300;
        // Counting starts at 1 because the strip needs a column to the left of the boundary. The
        // row loop below may start at 0, which allows inserting above the first row when no rows
        // are frozen.
        for (int k = 1; k <= n; ++k) {
            const double xk = k > fc ? m_layout.columnEdge(k) - sx : m_layout.columnEdge(k);
            // Skips scrolled edges hidden beneath the frozen columns, and also the edges between
            // frozen columns. The last frozen edge equals fRight and still counts.
            if (xk < fRight || xk > size.width())
                continue;
            if (std::abs(xk - x) < best) {
                best = std::abs(xk - x);
                column = k;
            }
        }
        // With no visible edge best is still 1e300, so this also covers that case. The strict
        // comparison above means a tie goes to the lower boundary: with edges at 100 and 108, a
        // pointer at 104 takes the first.
        if (best > 6)
            column.reset();
    }
    m_insertColumn = column;

    std::optional<int> row;
    if (m > 0 && y >= frozenBottom) {
        double best = 1e300;
        for (int k = fr; k <= m; ++k) {
            const double yk = m_layout.rowOffset(k) + kHeader - sy;
            if (yk < frozenBottom || yk > size.height())
                continue;
            if (std::abs(yk - y) < best) {
                best = std::abs(yk - y);
                row = k;
            }
        }
        if (best > 6)
            row.reset();
    }
    m_insertRow = row;
}

// Inserts before the record now at the boundary, named by id rather than index. A boundary equal
// to the row count has no such record, so the session receives nullopt; the append button uses
// this path. Both hovered boundaries are cleared first because their indexes describe the layout
// before the insertion.
void TableGridView::addRowAt(int boundary)
{
    m_insertColumn.reset();
    m_insertRow.reset();
    const QString before = boundary >= 0 && boundary < m_rows.size() ? recordIdAt(boundary) : QString();
    m_session.addRecord(before.isEmpty() ? std::nullopt : std::optional<QString>(before));
    if (onChange)
        onChange();
}

// Unlike addRowAt, this passes the boundary index itself to the session; the append button passes
// the current field count.
void TableGridView::addFieldAt(int boundary)
{
    m_insertColumn.reset();
    m_insertRow.reset();
    m_session.addField(newFieldName(), boundary);
    if (onChange)
        onChange();
}

// ---- Pointer -----------------------------------------------------------------

void TableGridView::hoverAt(const QPoint &pos)
{
    const QPointF g = toGrid(pos);
    // The hit is taken against the chrome and boundaries left by the previous pointer event, and
    // the state is updated afterwards. A control that this move brings up can therefore be hit
    // only from the next event on.
    const Hit hit = hitTest(pos);
    const std::optional<QString> oldRow = m_hoveredRowId;
    const std::optional<int> oldColumn = m_hoveredColumn;
    m_deleteChipHovered = hit.area == Hit::Area::deleteChip;
    m_hoveredGrid = hit.area == Hit::Area::cell || hit.area == Hit::Area::header;
    m_leftGutterHovered = g.x() < 0 && g.x() >= -kGutterLeft;
    m_topGutterHovered = g.y() < 0 && g.y() >= -kGutterTop;
    // Over a grip or the delete chip the hovered row and column must stay as they are, since
    // hitTest reads them to tell which row or column the control belongs to.
    if (m_drag.kind == Drag::Kind::none && hit.area != Hit::Area::rowGrip && hit.area != Hit::Area::columnGrip
        && hit.area != Hit::Area::deleteChip) {
        if (m_leftGutterHovered) {
            m_hoveredColumn.reset();
            // Sliding left from a row into the gutter keeps that row's grip within the row's band.
            if (m_hoveredRowId) {
                const int i = rowIndexOf(*m_hoveredRowId);
                if (i >= 0) {
                    const double top = visibleRowTop(i);
                    if (g.y() < top || g.y() > top + m_layout.heights()[i])
                        m_hoveredRowId.reset();
                }
            }
        } else if (m_topGutterHovered) {
            m_hoveredRowId.reset();
            if (m_hoveredColumn && *m_hoveredColumn < m_fields.size()) {
                const double right = visibleColumnEdge(*m_hoveredColumn + 1);
                // The column's left side is taken as its right edge minus its width. With a right
                // edge at 300 and a width of 160, the grip is kept while x lies between 140 and
                // 300.
                if (g.x() > right || g.x() < right - m_layout.widths()[*m_hoveredColumn])
                    m_hoveredColumn.reset();
            }
        } else if (hit.area == Hit::Area::cell || hit.area == Hit::Area::header) {
            m_hoveredColumn = hit.col;
            // Despite its name, this is true when the row's top is at or below the fixed band.
            // Frozen rows and rows partly scrolled under the band leave no hovered row, and so
            // offer no row grip.
            const bool coveredRow = hit.area == Hit::Area::cell && visibleRowTop(hit.row) >= rowCoverBottom();
            if (hit.area == Hit::Area::cell && coveredRow)
                m_hoveredRowId = recordIdAt(hit.row);
            else
                m_hoveredRowId.reset();
        } else {
            m_hoveredColumn.reset();
            m_hoveredRowId.reset();
        }
    }
    const bool onControl = hit.area == Hit::Area::insertColumn || hit.area == Hit::Area::insertRow
        || hit.area == Hit::Area::appendColumn || hit.area == Hit::Area::appendRow
        || hit.area == Hit::Area::resizeColumn || hit.area == Hit::Area::resizeRow;
    // Boundaries stay put while the pointer is on a control, because a button is wider than the
    // snapping distance. At 10 pixels from the edge the pointer is still on the 24-pixel button,
    // but a new search would exceed the 6-pixel limit and make the button vanish.
    if (!onControl && hit.area != Hit::Area::deleteChip)
        updateBoundaryHover(g);
    // This flag also gates hit testing: outside a drag, the grips and delete chip are considered
    // only while it is set. Counting the controls themselves here keeps the chrome alive when the
    // pointer moves from a cell onto one of them.
    m_chromeActive = onControl || m_hoveredGrid || m_leftGutterHovered || m_topGutterHovered || m_deleteChipHovered
        || hit.area == Hit::Area::rowGrip || hit.area == Hit::Area::columnGrip;
    if (oldRow != m_hoveredRowId || oldColumn != m_hoveredColumn || true)
        viewport()->update();
    const Hit under = hit;
    if (under.area == Hit::Area::rowGrip || under.area == Hit::Area::columnGrip) {
        viewport()->setCursor(Qt::OpenHandCursor);
        viewport()->setToolTip(under.area == Hit::Area::rowGrip
                                   ? copy(L::tableDragRows) : copy(L::tableDragColumns));
    } else if (under.area == Hit::Area::resizeColumn || under.area == Hit::Area::resizeRow) {
        viewport()->setCursor(under.area == Hit::Area::resizeColumn ? Qt::SplitHCursor : Qt::SplitVCursor);
        viewport()->setToolTip(QString());
    } else if (under.area == Hit::Area::insertColumn || under.area == Hit::Area::appendColumn) {
        viewport()->setCursor(Qt::PointingHandCursor);
        viewport()->setToolTip(copy(L::tableAddField));
    } else if (under.area == Hit::Area::insertRow || under.area == Hit::Area::appendRow) {
        viewport()->setCursor(Qt::PointingHandCursor);
        viewport()->setToolTip(copy(L::tableAddRow));
    } else if (under.area == Hit::Area::deleteChip) {
        viewport()->setCursor(Qt::PointingHandCursor);
        viewport()->setToolTip(copy(L::tableDeleteRow));
    } else {
        viewport()->unsetCursor();
        viewport()->setToolTip(QString());
    }
}

bool TableGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        m_hoveredGrid = m_leftGutterHovered = m_topGutterHovered = m_deleteChipHovered = false;
        // One turn later: the pointer passing onto a popup or back in keeps the chrome.
        QTimer::singleShot(0, this, [this] {
            if (viewport()->underMouse() || m_drag.kind != Drag::Kind::none)
                return;
            m_chromeActive = false;
            m_hoveredRowId.reset();
            m_hoveredColumn.reset();
            viewport()->update();
        });
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TableGridView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
}

// Dispatches a left press from the outermost control down to the cell content, returning as soon
// as one takes it. Grips and resize strips only record a drag; the document changes when
// commitDrag runs. Other buttons go to the base class, and the context menu has its own handler.
void TableGridView::mousePressEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->pos());
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (hit.area == Hit::Area::rowGrip || hit.area == Hit::Area::columnGrip) {
        if (m_readOnly)
            return;
        // Starting from a fresh Drag clears the active flag and target id of an earlier one. The
        // drag stays inactive until the pointer has moved, so a plain click on a grip moves
        // nothing.
        m_drag = Drag();
        m_drag.kind = hit.area == Hit::Area::rowGrip ? Drag::Kind::row : Drag::Kind::column;
        m_drag.from = hit.area == Hit::Area::rowGrip ? hit.row : hit.col;
        m_drag.press = event->pos();
        m_drag.pointer = event->pos();
        return;
    }
    switch (hit.area) {
    case Hit::Area::insertColumn: addFieldAt(hit.col); return;
    case Hit::Area::appendColumn: addFieldAt(int(m_fields.size())); return;
    case Hit::Area::insertRow: addRowAt(hit.row); return;
    case Hit::Area::appendRow: addRowAt(int(m_rows.size())); return;
    case Hit::Area::resizeColumn:
    case Hit::Area::resizeRow: {
        const bool column = hit.area == Hit::Area::resizeColumn;
        const QString id = column ? fieldIdAt(hit.col) : recordIdAt(hit.row);
        m_drag = Drag();
        m_drag.kind = column ? Drag::Kind::resizeColumn : Drag::Kind::resizeRow;
        m_drag.from = column ? hit.col : hit.row;
        // The live size is stored under this id, not under the index. If it is empty,
        // mouseMoveEvent refuses to resize, since there would be nothing to attach the size to.
        m_drag.targetId = id;
        m_drag.startSize = column ? m_layout.widths().value(hit.col) : m_layout.heights().value(hit.row);
        m_drag.press = event->pos();
        m_drag.pointer = event->pos();
        return;
    }
    default: break;
    }
    if (hit.area == Hit::Area::deleteChip) {
        const QString id = recordIdAt(hit.row);
        m_hoveredRowId.reset();
        commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteRecord(doc, id); });
        return;
    }
    if (hit.area == Hit::Area::header) {
        openColumnMenu(fieldIdAt(hit.col), TableColumnSection::name);
        return;
    }
    // Pressing outside the cells, such as in a gutter or past the last row, ends an open edit and
    // then drops the selection.
    if (hit.area != Hit::Area::cell) {
        if (m_editingKey)
            endEdit();
        m_selected.reset();
        emit selectionChanged();
        viewport()->update();
        return;
    }
    const QString rid = recordIdAt(hit.row), fid = fieldIdAt(hit.col);
    if (rid.isEmpty() || fid.isEmpty())
        return;
    const QString type = fieldType(hit.col);
    const QRectF rect = gridCellRect(hit.row, hit.col);
    const QPointF g = toGrid(event->pos());
    if (type == u"date") {
        toggleDate(rid, fid);
        return;
    }
    // The clickable area extends 4 pixels beyond the box on each side, so a 16-pixel box would
    // accept 24 pixels. A press elsewhere in the cell falls through and only selects it.
    if (type == u"checkbox" && checkboxRect(rect).adjusted(-4, -4, 4, 4).contains(g)) {
        selectCell(rid, fid, false, false);
        toggleCheckbox(rid, fid);
        return;
    }
    if (type == u"image" && !m_readOnly) {
        const QJsonValue value = cellValue(hit.row, hit.col);
        const bool has = value.isObject() && value.toObject().contains(u"src");
        // The button places depend on the thumbnail, so it has to be fetched before they can be
        // tested. A cell without a source uses a null image and ignores the remove button. A press
        // beside the buttons goes on to ordinary selection.
        const QImage thumb = has ? m_images->thumbnail(value.toObject().value(u"src").toString()) : QImage();
        const ImageButtons b = imageButtons(rect, thumb, has);
        if (b.add.contains(g)) {
            selectCell(rid, fid, false, false);
            if (onImportImage)
                onImportImage(rid, fid);
            return;
        }
        if (has && b.remove.contains(g)) {
            selectCell(rid, fid, false, false);
            clearCell(rid, fid);
            return;
        }
    }
    if (type == u"url") {
        const QString text = m_displays[hit.col].text(cellValue(hit.row, hit.col));
        if (showsOpenLink(type, text) && openLinkRect(rect).contains(g)) {
            LinkGate::openInBrowser(QUrl(text));
            return;
        }
    }
    // Must be read before selectCell changes the selection. It makes a second press on the same
    // cell differ from the first, passing the same true that a double click passes straight away.
    const bool selected = m_selected && m_selected->recordId == rid && m_selected->fieldId == fid;
    // Choice cells open their chooser on the first press. Without a handler, or in a read-only
    // grid, they are selected like other cells.
    if ((type == u"select" || type == u"multiSelect") && onEditChoices && !m_readOnly) {
        selectCell(rid, fid, false, false);
        onEditChoices(rid, fid, QString());
        return;
    }
    selectCell(rid, fid, selected, false);
}

void TableGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->pos());
    if (event->button() == Qt::LeftButton && hit.area == Hit::Area::cell) {
        const QString type = fieldType(hit.col);
        // Qt delivers the second press of a quick pair as a double click instead of a press.
        // Forwarding it makes two fast clicks on a date or checkbox count as two presses, so
        // neither toggle is lost.
        if (type == u"date" || type == u"checkbox")
            return mousePressEvent(event);
        selectCell(recordIdAt(hit.row), fieldIdAt(hit.col), true, false);
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TableGridView::mouseMoveEvent(QMouseEvent *event)
{
    if ((m_drag.kind == Drag::Kind::resizeColumn || m_drag.kind == Drag::Kind::resizeRow)
        && (event->buttons() & Qt::LeftButton)) {
        m_drag.pointer = event->pos();
        if (m_drag.targetId.isEmpty())
            return; // a row or column without an id is not resized
        const bool column = m_drag.kind == Drag::Kind::resizeColumn;
        const QPoint moved = m_drag.pointer - m_drag.press;
        // Until the pointer has moved at least one pixel no live size is stored, so commitDrag
        // finds none and leaves the document alone.
        if (!m_drag.active && moved.manhattanLength() < 1)
            return;
        m_drag.active = true;
        // The size is measured from the press, not from the last move, so rounding does not build
        // up. Starting at 200, a move of +30 gives 230 and a move of -100 is held at 160; coming
        // back, the column grows again only once the offset is above -40.
        const double size = column ? std::clamp(m_drag.startSize + moved.x(), 160.0, 1600.0)
                                   : std::clamp(m_drag.startSize + moved.y(), 48.0, 1200.0);
        if (column)
            m_liveWidths.insert(m_drag.targetId, size);
        else
            m_liveHeights.insert(m_drag.targetId, size);
        relayout();
        return;
    }
    if (m_drag.kind != Drag::Kind::none && (event->buttons() & Qt::LeftButton)) {
        m_drag.pointer = event->pos();
        // Row and column moves need a combined distance of 2 pixels, for example one across and
        // one down, before they count as drags.
        if (!m_drag.active && (m_drag.pointer - m_drag.press).manhattanLength() >= 2)
            m_drag.active = true;
        viewport()->update();
        return;
    }
    hoverAt(event->pos());
}

void TableGridView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag.kind != Drag::Kind::none && event->button() == Qt::LeftButton) {
        m_drag.pointer = event->pos();
        commitDrag();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TableGridView::commitDrag()
{
    // The drag is copied and cleared before anything is applied, so code called from here no
    // longer sees a drag in progress.
    const Drag drag = m_drag;
    m_drag = Drag();
    viewport()->update();
    if (drag.kind == Drag::Kind::resizeColumn || drag.kind == Drag::Kind::resizeRow) {
        const bool column = drag.kind == Drag::Kind::resizeColumn;
        QHash<QString, double> &live = column ? m_liveWidths : m_liveHeights;
        // take() removes the live size as it reads it, so by the time of the commit the override
        // is gone and the relayout below no longer uses it.
        const std::optional<double> size = live.contains(drag.targetId) ? std::optional<double>(live.take(drag.targetId))
                                                                        : std::nullopt;
        m_insertColumn.reset();
        m_insertRow.reset();
        if (size) {
            const QString id = drag.targetId;
            commit(std::nullopt, [&](QJsonObject &doc) {
                column ? QuorTableDoc::resizeField(doc, id, *size) : QuorTableDoc::resizeRecord(doc, id, *size);
            });
        }
        relayout();
        return;
    }
    if (!drag.active)
        return;
    if (drag.kind == Drag::Kind::column) {
        const double x = drag.pointer.x() - kGutterLeft + horizontalScrollBar()->value();
        const int b = TableGridRules::dragTarget(m_layout.columnEdges(), x);
        // Boundaries on either side of the dragged column are where it already stands: for column
        // 2, both 2 and 3 mean no move. Skipping them avoids a change without effect.
        if (b != drag.from && b != drag.from + 1 && b <= m_fields.size())
            moveColumn(drag.from, b);
    } else if (drag.kind == Drag::Kind::row) {
        // Row offsets begin below the header, so its height is subtracted as well; the column case
        // has no such step.
        const double y = drag.pointer.y() - kGutterTop + verticalScrollBar()->value() - kHeader;
        const int b = TableGridRules::dragTarget(m_layout.rowOffsets(), y);
        if (b != drag.from && b != drag.from + 1 && b <= m_rows.size())
            moveRow(drag.from, b);
    }
}

void TableGridView::contextMenuEvent(QContextMenuEvent *event)
{
    const Hit hit = hitTest(event->pos());
    if (hit.area == Hit::Area::columnGrip) {
        const QString fid = fieldIdAt(hit.col);
        if (!fid.isEmpty())
            openColumnMenu(fid, TableColumnSection::name);
        return;
    }
    // The cell menu needs a cell, so the row grip offers the row's first field. A table without
    // fields has none to offer.
    if (hit.area == Hit::Area::rowGrip && !m_fields.isEmpty()) {
        openCellMenu({recordIdAt(hit.row), fieldIdAt(0)}, event->globalPos());
        return;
    }
    if (hit.area == Hit::Area::cell) {
        const TableCellRef cell{recordIdAt(hit.row), fieldIdAt(hit.col)};
        // An edit in another cell is ended before the selection moves away from it, while an edit
        // in the clicked cell itself stays open.
        if (m_editingKey && *m_editingKey != cell.key())
            endEdit();
        m_selected = cell;
        emit selectionChanged();
        viewport()->update();
        openCellMenu(cell, event->globalPos());
    }
}
