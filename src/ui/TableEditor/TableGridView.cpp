// The table grid's layout state: the shown rows and fields, their geometry, the
// selection and the edits it makes; painting, input and menus live in the files beside it.
#include "TableGridView.h"
#include "TableGridViewParts.h"

#include "TableCellEditor.h"
#include "TableGridAccessible.h"
#include "TableEditorScreen.h"
#include "TableGridRules.h"
#include "TableImageCache.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableShownRecords.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QAccessible>
#include <QJsonArray>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace TableGridViewParts {

bool isTextLike(const QString &type)
{
    return type == u"text" || type == u"number" || type == u"url" || type == u"phone" || type == u"email";
}

QRectF checkboxRect(const QRectF &cell)
{
    return QRectF(cell.left() + kPadX, cell.center().y() - 8, 16, 16);
}

ImageButtons imageButtons(const QRectF &cell, const QImage &thumb, bool hasImage)
{
    const QFontMetricsF fm(DS::cardMeta());
    ImageButtons b;
    double y = cell.top() + kPadY;
    const double x = cell.left() + kPadX;
    if (!thumb.isNull()) {
        const QSizeF size = thumb.deviceIndependentSize();
        b.picture = QRectF(x, y, size.width(), size.height());
        y += size.height() + 4;
    }
    const QString addText = hasImage ? copy(L::replaceFile) : copy(L::tableImageAdd);
    b.add = QRectF(x, y, fm.horizontalAdvance(addText) + 2, fm.height());
    y += fm.height() + 4;
    if (hasImage)
        b.remove = QRectF(x, y, fm.horizontalAdvance(copy(L::tableImageRemove)) + 2, fm.height());
    return b;
}

QRectF openLinkRect(const QRectF &cell)
{
    return QRectF(cell.right() - kPadX - 24, cell.center().y() - 12, 24, 24);
}

bool showsOpenLink(const QString &type, const QString &text)
{
    if (type != u"url" || !text.startsWith(u"https://"))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString newFieldName()
{
    return WorkspaceCopy::t(L::tableNewFieldName, NativeLocalization::currentLanguage());
}

} // namespace TableGridViewParts

using namespace TableGridViewParts;

namespace {

QString idOf(const QJsonObject &o)
{
    const QJsonValue id = o.value(u"id");
    return id.isString() ? id.toString() : QString();
}

} // namespace

TableGridView::TableGridView(WorkspaceVM *vm, QuorTableSession &session, QWidget *parent)
    : QAbstractScrollArea(parent), m_vm(vm), m_session(session)
{
    // Before anything that tells assistive technology about this grid (its name below): the
    // interface it gets then is kept for the grid's life, so it must already be the table's.
    TableGridAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The paint fills the whole view first: nothing beneath it is painted, and its pixels
    // can be moved within it (a row that grows moves those below).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setSingleStep(40);
    Kit::followLanguage(this, [this] { setAccessibleName(copy(L::tableGrid)); });

    m_shown = new QuorTableShownRecords(this);
    m_images = new TableImageCache(devicePixelRatioF(), this);
    connect(m_images, &TableImageCache::loaded, viewport(), qOverload<>(&QWidget::update));
    connect(m_shown, &QuorTableShownRecords::updated, this, [this] {
        rebuildRows();
        relayout();
        emit shownRecordsChanged();
    });
    connect(&m_session, &QuorTableSession::revisionChanged, this, &TableGridView::documentChanged);
    connect(&m_session, &QuorTableSession::focusCellChanged, this, [this] {
        const QString text = m_session.focusCellText();
        if (text.isEmpty())
            return;
        m_session.setFocusCell(std::nullopt);
        const qsizetype colon = text.indexOf(u':');
        if (colon <= 0 || colon + 1 >= text.size())
            return;
        // The new record may not be shown until its run finishes; select it then.
        const QString recordId = text.left(colon), fieldId = text.mid(colon + 1);
        auto select = [this, recordId, fieldId] { selectCell(recordId, fieldId, true, true); };
        if (rowIndexOf(recordId) >= 0)
            select();
        else
            QObject::connect(m_shown, &QuorTableShownRecords::updated, this, select, Qt::SingleShotConnection);
    });
    connect(&m_session, &QuorTableSession::focusFieldChanged, this, [this] {
        const QString fieldId = m_session.focusFieldText();
        if (fieldId.isEmpty())
            return;
        m_session.setFocusField(std::nullopt);
        const int c = columnIndexOf(fieldId);
        if (c >= 0)
            horizontalScrollBar()->setValue(
                std::clamp(int(m_layout.columnEdge(c)), 0, horizontalScrollBar()->maximum()));
        // The name it got is a stand-in: the menu opens with it selected, so what is typed replaces it.
        QTimer::singleShot(0, this, [this, fieldId] { openColumnMenu(fieldId, TableColumnSection::name, true); });
    });
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    documentChanged();
}

TableGridView::~TableGridView()
{
    closePopups();
}

// ---- Document and layout ---------------------------------------------------

void TableGridView::readFields(const QJsonObject &doc)
{
    m_fieldsReread = true;
    m_fields = QuorTableDoc::visibleFields(doc);
    m_fieldIds.clear();
    m_displays.clear();
    m_fieldChoices.clear();
    m_fieldTypes.clear();
    for (const QJsonObject &f : m_fields) {
        m_fieldIds.append(idOf(f));
        m_displays.append(QuorTableFieldDisplay(f));
        m_fieldChoices.append(QuorTableDoc::choices(f));
        m_fieldTypes.append(QuorTableDoc::fieldType(f));
    }
    m_filteredFieldIds.clear();
    const QJsonValue filters = QuorTableDoc::view(doc).value(u"filters");
    for (const QJsonValue &f : filters.toArray()) {
        const QJsonValue id = f.toObject().value(u"fieldId");
        if (id.isString())
            m_filteredFieldIds.insert(id.toString());
    }
    // Only the first sort counts, as the shown records are ordered by it.
    m_sortFieldId.clear();
    m_sortDescending = false;
    if (const QJsonArray sorts = QuorTableDoc::view(doc).value(u"sorts").toArray(); !sorts.isEmpty()) {
        const QJsonObject sort = sorts.first().toObject();
        if (sort.value(u"fieldId").isString()) {
            m_sortFieldId = sort.value(u"fieldId").toString();
            m_sortDescending = sort.value(u"direction") == QJsonValue(QStringLiteral("desc"));
        }
    }
}

void TableGridView::documentChanged()
{
    const QJsonObject &doc = m_session.document();
    // A cell edit leaves the fields and views as they were: their displays stay.
    const QJsonValue fields = doc.value(u"fields"), views = doc.value(u"views");
    if (!m_fieldsRead || fields != m_readFields || views != m_readViews) {
        m_fieldsRead = true;
        m_readFields = fields;
        m_readViews = views;
        readFields(doc);
    }
    m_shown->request(doc, m_session.revision(), m_session.formulaCache());
    // A background run answers later; until then stored cells come from the document now.
    if (m_shown->revision() != m_session.revision()) {
        rebuildRows();
        relayout();
    }
    if (m_editingKey && m_selected && rowIndexOf(m_selected->recordId) < 0)
        endEdit();
}

void TableGridView::RecordIndex::update(const QJsonArray &next)
{
    // An edit leaves every other record sharing its storage with the list before:
    // those keep their ids without reading them again, and while every id stays in
    // its place the list of ids is kept as it is rather than copied id by id.
    QStringList nextIds;
    bool sameIds = next.size() == ids.size();
    changed.clear();
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QJsonValue record = next.at(i);
        if (!record.isObject()) {
            *this = {}; // a list with anything but records is read as no records
            return;
        }
        const bool kept = i < records.size() && record == records.at(i);
        if (kept && sameIds)
            continue;
        QString id = kept ? ids[i] : idOf(record.toObject());
        if (!kept)
            changed.append(i);
        if (sameIds) {
            if (id == ids[i])
                continue;
            sameIds = false;
            nextIds = ids.first(i);
            nextIds.reserve(next.size());
        }
        nextIds.append(std::move(id));
    }
    records = next;
    idsKept = sameIds;
    if (sameIds)
        return;
    changed.clear();
    ids = std::move(nextIds);
    last.clear();
    last.reserve(ids.size());
    shared.clear();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids[i].isEmpty() || last.contains(ids[i]))
            shared.insert(ids[i]);
        last.insert(ids[i], i);
    }
}

QSet<QString> TableGridView::formulaFieldIds() const
{
    QSet<QString> ids;
    for (const QJsonObject &f : QuorTableDoc::fields(m_session.document())) {
        if (f.value(u"type") == QJsonValue(QStringLiteral("formula")))
            ids.insert(idOf(f));
    }
    return ids;
}

std::pair<QJsonObject, QJsonObject> TableGridView::rowNow(qsizetype shownIndex, const QJsonValue &stored,
                                                          const QSet<QString> &formulaIds) const
{
    const RecordIndex &then = m_thenIndex;
    const auto before = then.last.constFind(m_shownIds[shownIndex]);
    if ((before != then.last.cend() ? then.records.at(*before) : QJsonValue(QJsonObject())) == stored)
        return {m_shown->records()[shownIndex], m_shownCells[shownIndex]};
    QJsonObject merged = stored.toObject();
    QJsonObject cells = merged.value(u"cells").toObject();
    const QJsonObject &computed = m_shownCells[shownIndex];
    for (const QString &fid : formulaIds) {
        if (computed.contains(fid))
            cells.insert(fid, computed.value(fid));
    }
    merged.insert(QStringLiteral("cells"), cells);
    return {merged, cells};
}

bool TableGridView::followEditedRecords(bool runChanged)
{
    // Rows keep the run's order and filter until the run of this edit lands, so an
    // edit that keeps every record in its place changes only its own records' rows.
    const RecordIndex &now = m_nowIndex;
    if (runChanged || m_shown->revision() == m_session.revision() || !now.idsKept || !now.shared.isEmpty()
        || m_rowIndexById.size() != m_rowIds.size())
        return false;
    const QJsonValue fields = m_session.document().value(u"fields");
    if (fields != m_rowsFields)
        return false;
    m_changedRows = QList<int>();
    if (now.changed.isEmpty())
        return true;
    const QSet<QString> formulaIds = formulaFieldIds();
    for (const qsizetype p : now.changed) {
        const int row = m_rowIndexById.value(now.ids[p], -1);
        if (row < 0)
            continue; // not shown by the last run
        const QJsonValue stored = now.records.at(p);
        auto [record, cells] = rowNow(m_rowShown[row], stored, formulaIds);
        m_changedRows->append(row);
        m_rows[row] = std::move(record);
        m_rowCells[row] = std::move(cells);
        m_measuredRows[row] = stored.toObject();
    }
    return true;
}

void TableGridView::rebuildRows()
{
    const QList<QJsonObject> &shown = m_shown->records();
    m_changedRows.reset();
    m_nowIndex.update(m_session.document().value(u"records").toArray());
    const RecordIndex &now = m_nowIndex;
    // The ids and cells of the last run's rows, read once per run: a record the run
    // made as the run before did (handed back as that run's own object) keeps them.
    bool runChanged = false;
    if (!m_shownIdsOf.isSharedWith(shown) || m_shownIds.size() != shown.size()) {
        runChanged = true;
        QStringList ids;
        QList<QJsonObject> cells;
        ids.reserve(shown.size());
        cells.reserve(shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QJsonObject &r = shown[i];
            if (i < m_shownIdsOf.size() && i < m_shownIds.size() && r == m_shownIdsOf[i]) {
                ids.append(m_shownIds[i]);
                cells.append(m_shownCells[i]);
            } else {
                ids.append(idOf(r));
                cells.append(r.value(u"cells").toObject());
            }
        }
        m_shownIdsOf = shown;
        m_shownIds = std::move(ids);
        m_shownCells = std::move(cells);
    }
    if (followEditedRecords(runChanged))
        return;
    const QList<QJsonObject> rowsBefore = m_rows;
    m_rowsFields = m_session.document().value(u"fields");
    QStringList rowIds;
    m_rowShown.clear();
    m_rowShown.reserve(shown.size());
    if (m_shown->revision() == m_session.revision()) {
        m_rows = shown;
        rowIds = m_shownIds;
        m_rowCells = m_shownCells;
        for (qsizetype i = 0; i < shown.size(); ++i)
            m_rowShown.append(i);
        // The run read the document as it is now: the next edit's rows compare with it.
        m_thenIndex = m_nowIndex;
    } else {
        // Rows, their order and formula values from the last run; the stored cells
        // of a record edited since then from the document as it is now.
        m_thenIndex.update(m_shown->document().value(u"records").toArray());
        const QSet<QString> formulaIds = formulaFieldIds();
        m_rows.clear();
        m_rows.reserve(shown.size());
        rowIds.reserve(shown.size());
        m_rowCells.clear();
        m_rowCells.reserve(shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString &id = m_shownIds[i];
            const auto current = now.last.constFind(id);
            if (current == now.last.cend())
                continue; // deleted since the run
            auto [record, cells] = rowNow(i, now.records.at(*current), formulaIds);
            m_rows.append(std::move(record));
            rowIds.append(id);
            m_rowCells.append(std::move(cells));
            m_rowShown.append(i);
        }
    }
    // Heights depend on stored cells only (formula cells are not measured): measuring
    // the document's own records keeps the height cache hitting when a formula run
    // lands with freshly made records of the same content.
    m_measuredRows.clear();
    m_measuredRows.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString &id = rowIds[i];
        const auto stored = now.shared.contains(id) ? now.last.cend() : now.last.constFind(id);
        m_measuredRows.append(stored != now.last.cend() ? now.records.at(*stored).toObject() : m_rows[i]);
    }
    if (rowIds == m_rowIds && rowsBefore.size() == m_rows.size()) {
        // Every row in its place (a run landing for the text typed): the rows whose
        // record or formula values differ are the ones to paint again.
        m_changedRows = QList<int>();
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!(m_rows[i] == rowsBefore[i]))
                m_changedRows->append(int(i));
        }
    }
    if (rowIds != m_rowIds) {
        m_rowIndexById.clear();
        m_rowIndexById.reserve(rowIds.size());
        for (int i = 0; i < rowIds.size(); ++i) {
            if (!rowIds[i].isEmpty() && !m_rowIndexById.contains(rowIds[i]))
                m_rowIndexById.insert(rowIds[i], i);
        }
    }
    m_rowIds = std::move(rowIds);
}

void TableGridView::relayout()
{
    std::optional<QList<int>> changedRows = std::exchange(m_changedRows, std::nullopt);
    if (std::exchange(m_fieldsReread, false))
        changedRows.reset();
    const QList<double> widthsBefore = m_layout.widths(), offsetsBefore = m_layout.rowOffsets();
    const QPoint scrollBefore = scrollOffset();
    m_layout.setFields(m_fields, m_liveWidths, std::max(0, viewport()->width() - kGutterLeft - kGutterRight));
    m_layout.setRecords(m_measuredRows, m_liveHeights);
    updateScrollBars();
    // Only a change of the height the grid asks for asks the screen's layout again: its rows, or
    // the scroll bar that a column too many brings (without the bar's room below the rows, the
    // add-row button is pushed up over the last row's text).
    if (const int hint = sizeHint().height(); hint != m_hintHeight) {
        m_hintHeight = hint;
        updateGeometry();
    }
    placeEditor();
    const bool columnsStay = m_layout.widths() == widthsBefore && scrollOffset() == scrollBefore;
    if (changedRows && columnsStay && m_layout.rowOffsets() == offsetsBefore) {
        // Every row where it was, of its size: a keystroke repaints its own row and a
        // formula run the rows whose values it changed, not the whole grid.
        const QRect shown = viewport()->rect();
        for (const int row : *changedRows) {
            const QRect band = QRectF(0, kGutterTop + visibleRowTop(row), shown.width(), m_layout.heights().value(row))
                                   .toAlignedRect()
                                   .adjusted(0, -1, 0, 1);
            if (band.intersects(shown))
                viewport()->update(band);
        }
    } else if (!(changedRows && columnsStay && moveRowsBelow(*changedRows, offsetsBefore))) {
        viewport()->update();
    }
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

bool TableGridView::moveRowsBelow(const QList<int> &changedRows, const QList<double> &offsetsBefore)
{
    // A keystroke that wraps its text onto another line grows its row: every row below
    // moves down as one, so their pixels are moved rather than painted again. Hover chrome,
    // drags and live sizes draw across rows; a child widget over the rows would not move.
    if (changedRows.size() != 1 || m_chromeActive || m_drag.kind != Drag::Kind::none || m_insertColumn || m_insertRow
        || m_hoveredRowId || !m_liveWidths.isEmpty() || !m_liveHeights.isEmpty())
        return false;
    const int row = changedRows.first();
    const QList<double> &offsets = m_layout.rowOffsets();
    if (row < m_frozenRows || offsets.size() != offsetsBefore.size() || row + 1 >= offsets.size())
        return false;
    const double dy = offsets[row + 1] - offsetsBefore[row + 1];
    if (dy == 0 || dy != std::floor(dy))
        return false;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        if (offsets[i] - offsetsBefore[i] != (i <= row ? 0 : dy))
            return false;
    }
    // The grid fills the view before and after: its bottom edge and corners stay where they are.
    const int shownHeight = viewport()->height() - kGutterTop;
    if (offsetsBefore.last() + kHeader < shownHeight || offsets.last() + kHeader < shownHeight)
        return false;
    const double top = kGutterTop + visibleRowTop(row);
    if (top != std::floor(top) || top < kGutterTop + rowCoverBottom())
        return false;
    const int rowTop = int(top);
    const int oldBottom = rowTop + int(offsetsBefore[row + 1] - offsetsBefore[row]);
    const int newBottom = rowTop + int(offsets[row + 1] - offsets[row]);
    // The outline's bottom edge and rounded corners, painted again where they are.
    constexpr int kBottomEdge = 16;
    const int keepBottom = kGutterTop + shownHeight - kBottomEdge;
    const int from = std::min(oldBottom, newBottom);
    if (from + std::abs(int(dy)) >= keepBottom)
        return false;
    const QRect moved(0, from, viewport()->width(), keepBottom - from);
    for (const QObject *child : viewport()->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && widget->isVisible() && !widget->isWindow() && widget->geometry().intersects(moved))
            return false;
    }
    viewport()->scroll(0, int(dy), moved);
    viewport()->update(QRect(0, rowTop - 1, viewport()->width(), std::max(oldBottom, newBottom) - rowTop + 2));
    viewport()->update(QRect(0, keepBottom, viewport()->width(), viewport()->height() - keepBottom));
    return true;
}

const QList<QJsonObject> &TableGridView::shownRecords() const
{
    return m_rows;
}

int TableGridView::contentHeight() const
{
    return int(std::ceil(m_layout.totalHeight() + kHeader));
}

QSize TableGridView::sizeHint() const
{
    const int bar = horizontalScrollBar()->maximum() > 0 ? horizontalScrollBar()->sizeHint().height() : 0;
    // Room below the rows for the lower half of the add-row button, which sits on the last row's bottom edge.
    constexpr int kAddRowOverhang = 12;
    return QSize(kGutterLeft + 480 + kGutterRight, kGutterTop + contentHeight() + kAddRowOverhang + bar + 1);
}

QSize TableGridView::minimumSizeHint() const
{
    return QSize(kGutterLeft + 160 + kGutterRight, kGutterTop + int(kHeader) + 1);
}

void TableGridView::updateScrollBars()
{
    const QSizeF grid = gridSize();
    horizontalScrollBar()->setPageStep(int(grid.width()));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.totalWidth() - grid.width()))));
    verticalScrollBar()->setPageStep(int(grid.height()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.totalHeight() + kHeader - grid.height()))));
}

QSizeF TableGridView::gridSize() const
{
    const double w = std::max(0, viewport()->width() - kGutterLeft - kGutterRight);
    const double h = std::min<double>(m_layout.totalHeight() + kHeader, std::max(0, viewport()->height() - kGutterTop));
    return QSizeF(w, h);
}

QPoint TableGridView::scrollOffset() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TableGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TableGridView::scrollContentsBy(int, int)
{
    // A column menu open on its name section stays (a new column is named after the grid
    // scrolled to it); every other popup closes.
    closePopups(m_nameMenu);
    m_hoveredRowId.reset();
    m_hoveredColumn.reset();
    m_insertColumn.reset();
    m_insertRow.reset();
    placeEditor();
    viewport()->update();
    emit scrolled();
}

void TableGridView::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (readOnly && m_editingKey)
        endEdit();
    viewport()->update();
}

void TableGridView::setFrozenColumns(int count)
{
    m_frozenColumns = std::max(0, count);
    placeEditor();
    viewport()->update();
    emit frozenChanged();
}

void TableGridView::setFrozenRows(int count)
{
    m_frozenRows = std::max(0, count);
    placeEditor();
    viewport()->update();
    emit frozenChanged();
}

// ---- Geometry (grid coordinates: origin at the header's top-left) -----------

QPointF TableGridView::toGrid(const QPoint &pos) const
{
    return QPointF(pos.x() - kGutterLeft, pos.y() - kGutterTop);
}

double TableGridView::frozenRight() const
{
    const int fc = std::min<int>(m_frozenColumns, int(m_fields.size()));
    return m_layout.columnEdge(fc);
}

double TableGridView::rowCoverBottom() const
{
    const int fr = std::min<int>(m_frozenRows, int(m_rows.size()));
    return m_layout.rowOffset(fr) + kHeader;
}

double TableGridView::visibleRowTop(int row) const
{
    const double top = m_layout.rowOffset(row) + kHeader;
    return row >= m_frozenRows ? top - verticalScrollBar()->value() : top;
}

double TableGridView::visibleColumnEdge(int boundary) const
{
    const double edge = m_layout.columnEdge(boundary);
    return boundary > m_frozenColumns ? edge - horizontalScrollBar()->value() : edge;
}

QRectF TableGridView::gridCellRect(int row, int col) const
{
    const double x = col < m_frozenColumns ? m_layout.columnEdge(col)
                                           : m_layout.columnEdge(col) - horizontalScrollBar()->value();
    return QRectF(x, visibleRowTop(row), m_layout.widths().value(col), m_layout.heights().value(row));
}

QRectF TableGridView::gridHeaderRect(int col) const
{
    const double x = col < m_frozenColumns ? m_layout.columnEdge(col)
                                           : m_layout.columnEdge(col) - horizontalScrollBar()->value();
    return QRectF(x, 0, m_layout.widths().value(col), kHeader);
}

int TableGridView::rowIndexOf(const QString &recordId) const
{
    return m_rowIndexById.value(recordId, -1);
}

int TableGridView::columnIndexOf(const QString &fieldId) const
{
    return int(m_fieldIds.indexOf(fieldId));
}

QString TableGridView::fieldIdAt(int col) const
{
    return col >= 0 && col < m_fieldIds.size() ? m_fieldIds[col] : QString();
}

QString TableGridView::recordIdAt(int row) const
{
    return row >= 0 && row < m_rowIds.size() ? m_rowIds[row] : QString();
}

QJsonValue TableGridView::cellValue(int row, int col) const
{
    if (row < 0 || row >= m_rowCells.size() || col < 0 || col >= m_fieldIds.size())
        return QJsonValue(QJsonValue::Undefined);
    return m_rowCells[row].value(m_fieldIds[col]);
}

QString TableGridView::fieldType(int col) const
{
    return col >= 0 && col < m_fieldTypes.size() ? m_fieldTypes[col] : QString();
}

QRect TableGridView::cellRect(const QString &recordId, const QString &fieldId) const
{
    const int r = rowIndexOf(recordId), c = columnIndexOf(fieldId);
    if (r < 0 || c < 0)
        return {};
    return gridCellRect(r, c).translated(kGutterLeft, kGutterTop).toAlignedRect();
}

QRect TableGridView::headerRect(const QString &fieldId) const
{
    const int c = columnIndexOf(fieldId);
    if (c < 0)
        return {};
    return gridHeaderRect(c).translated(kGutterLeft, kGutterTop).toAlignedRect();
}

// ---- Edits -------------------------------------------------------------------

bool TableGridView::commitEdit(const std::optional<QString> &key, const std::function<void(QJsonObject &)> &edit)
{
    if (m_readOnly)
        return false;
    const bool applied = m_session.mutate(key, edit);
    if (onChange)
        onChange();
    return applied;
}

void TableGridView::commit(const std::optional<QString> &key, const std::function<void(QJsonObject &)> &edit)
{
    commitEdit(key, edit);
}

void TableGridView::clearCell(const QString &recordId, const QString &fieldId)
{
    commit(std::nullopt, [&](QJsonObject &doc) {
        QuorTableDoc::setCell(doc, recordId, fieldId, QJsonValue(QJsonValue::Undefined));
    });
}

void TableGridView::toggleCheckbox(const QString &recordId, const QString &fieldId)
{
    const int r = rowIndexOf(recordId), c = columnIndexOf(fieldId);
    const QJsonValue value = cellValue(r, c);
    const bool next = value.isBool() ? !value.toBool() : true;
    commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, recordId, fieldId, next); });
}

void TableGridView::applyTextEdit(const TableCellRef &cell, const QString &text)
{
    const int c = columnIndexOf(cell.fieldId);
    const QString type = fieldType(c);
    if (type == u"number" && !text.isEmpty()) {
        const std::optional<double> n = TableGridRules::numberEntry(text);
        if (!n)
            return; // the editor keeps the text, the cell its last number
        commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, *n); });
        return;
    }
    const QJsonValue value = text.isEmpty() || type == u"number" ? QJsonValue(QJsonValue::Undefined) : QJsonValue(text);
    commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, value); });
}

void TableGridView::moveRow(int index, int target)
{
    const int m = int(m_rows.size());
    if (index < 0 || index >= m || target < 0 || target > m)
        return;
    commit(std::nullopt, [&](QJsonObject &doc) {
        TableGridRules::moveRecord(doc, index, target, m_session.formulaCache().get());
    });
}

void TableGridView::moveColumn(int index, int target)
{
    const int n = int(m_fields.size());
    if (index < 0 || index >= n || target < 0 || target > n)
        return;
    const std::optional<QString> targetId = target < n ? std::optional<QString>(fieldIdAt(target)) : std::nullopt;
    const QString id = fieldIdAt(index);
    commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::moveField(doc, id, targetId); });
}

// ---- Selection and keyboard ---------------------------------------------------

void TableGridView::clearSelection()
{
    m_selected.reset();
    if (m_editingKey)
        endEdit();
    emit selectionChanged();
    viewport()->update();
}

void TableGridView::reveal(const TableCellRef &cell)
{
    const int r = rowIndexOf(cell.recordId), c = columnIndexOf(cell.fieldId);
    if (r < 0 || c < 0)
        return;
    const QSizeF size = gridSize();
    if (c >= m_frozenColumns) {
        const double left = m_layout.columnEdge(c), right = left + m_layout.widths()[c];
        const double visibleLeft = horizontalScrollBar()->value() + frozenRight();
        const double visibleRight = horizontalScrollBar()->value() + size.width();
        if (left < visibleLeft)
            horizontalScrollBar()->setValue(int(left - frozenRight()));
        else if (right > visibleRight)
            horizontalScrollBar()->setValue(int(std::ceil(std::min(right - size.width(), left - frozenRight()))));
    }
    if (r >= m_frozenRows) {
        const double top = m_layout.rowOffset(r) + kHeader, bottom = top + m_layout.heights()[r];
        const double visibleTop = verticalScrollBar()->value() + rowCoverBottom();
        const double visibleBottom = verticalScrollBar()->value() + size.height();
        if (top < visibleTop)
            verticalScrollBar()->setValue(int(top - rowCoverBottom()));
        else if (bottom > visibleBottom)
            verticalScrollBar()->setValue(int(std::ceil(std::min(bottom - size.height(), top - rowCoverBottom()))));
    }
}

void TableGridView::selectCell(const QString &recordId, const QString &fieldId, bool edit, bool revealCell,
                               const std::optional<QString> &initial)
{
    const TableCellRef cell{recordId, fieldId};
    m_selected = cell;
    emit selectionChanged();
    if (revealCell)
        reveal(cell);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Selection);
        QAccessible::updateAccessibility(&event);
    }
    if (m_editingKey && *m_editingKey == cell.key())
        return;
    if (m_editingKey)
        endEdit();
    const int c = columnIndexOf(fieldId);
    const QString type = fieldType(c);
    if (edit && c >= 0 && isTextLike(type) && !m_readOnly) {
        const int r = rowIndexOf(recordId);
        m_originalValue = r >= 0 ? cellValue(r, c) : QJsonValue(QJsonValue::Undefined);
        m_typedEdit = initial.has_value();
        m_editingKey = cell.key();
        if (initial) {
            if (type == u"number") {
                if (const auto n = QuorTableDoc::readNumber(*initial))
                    commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, recordId, fieldId, *n); });
            } else {
                commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, recordId, fieldId, *initial); });
            }
        }
        const QString shown = initial ? *initial : m_displays[c].text(m_originalValue);
        beginEdit(cell, !m_typedEdit);
        if (m_editor)
            m_editor->begin(shown, type == u"number", !m_typedEdit, m_fields[c].value(u"name").toString());
        emit editingChanged();
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

void TableGridView::moveSelection(int rows, int columns)
{
    if (!m_selected)
        return;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return;
    const int nr = std::clamp(r + rows, 0, int(m_rows.size()) - 1);
    const int nc = std::clamp(c + columns, 0, int(m_fields.size()) - 1);
    const QString rid = recordIdAt(nr), fid = fieldIdAt(nc);
    if (rid.isEmpty() || fid.isEmpty())
        return;
    const TableCellRef cell{rid, fid};
    m_selected = cell;
    emit selectionChanged();
    reveal(cell);
    viewport()->update();
    if (m_editingKey && *m_editingKey == cell.key())
        return;
    if (m_editingKey)
        endEdit();
    setFocus(Qt::OtherFocusReason);
}

void TableGridView::toggleDate(const QString &recordId, const QString &fieldId)
{
    const TableCellRef cell{recordId, fieldId};
    m_selected = cell;
    emit selectionChanged();
    if (!m_editingKey || *m_editingKey != cell.key()) {
        if (m_editingKey)
            endEdit();
        setFocus(Qt::OtherFocusReason);
    }
    viewport()->update();
    if (m_dateCell && *m_dateCell == cell) {
        if (m_datePanel)
            m_datePanel->dismiss();
        m_dateCell.reset();
        return;
    }
    if (m_readOnly)
        return;
    openDatePanel(cell);
}


void TableGridView::paste(const QString &text, const QString &recordId, const QString &fieldId)
{
    if (m_readOnly)
        return;
    QJsonObject copyDoc = m_session.document();
    if (!QuorTableDoc::pasteRange(copyDoc, recordId, fieldId, text, m_session.formulaCache().get())) {
        m_session.setError(copy(L::tablePasteInvalid));
        return;
    }
    if (m_session.mutate(std::nullopt, [&](QJsonObject &doc) { doc = copyDoc; }) && onChange)
        onChange();
}
