#include "TableGridView.h"

#include "TableCellEditor.h"
#include "TableGridAccessible.h"
#include "TableEditorScreen.h"
#include "TableGridRules.h"
#include "TableImageCache.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DatePanel.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableShownRecords.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr double kHeader = TableGridView::kHeaderHeight;
constexpr double kPadX = 12;
constexpr double kPadY = 8;

QString copy(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

bool english()
{
    return NativeLocalization::currentLanguage().apiCode() == u"en";
}

bool isTextLike(const QString &type)
{
    return type == u"text" || type == u"number" || type == u"url" || type == u"phone" || type == u"email";
}

QString idOf(const QJsonObject &o)
{
    const QJsonValue id = o.value(u"id");
    return id.isString() ? id.toString() : QString();
}

QColor col(const ThemedColor &c)
{
    return c.current();
}

// An invisible child that stands where a popup's anchor should be: the kit's
// panel anchors to widgets, and a cell is painted, not a widget.
class PopupAnchor : public QWidget {
public:
    explicit PopupAnchor(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

QRectF checkboxRect(const QRectF &cell)
{
    return QRectF(cell.left() + kPadX, cell.center().y() - 8, 16, 16);
}

struct ImageButtons {
    QRectF picture;
    QRectF add;
    QRectF remove;
};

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

} // namespace

static QString newFieldName()
{
    return WorkspaceCopy::t(L::tableNewFieldName, NativeLocalization::currentLanguage());
}

struct TableGridView::Hit {
    enum class Area { none, header, cell, rowGrip, columnGrip, deleteChip, leftGutter, topGutter, insertColumn, insertRow,
                      appendColumn, appendRow, resizeColumn, resizeRow } area = Area::none;
    int row = -1;
    int col = -1;
};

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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setSingleStep(40);
    setAccessibleName(copy(L::tableToolbar));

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
        QTimer::singleShot(0, this, [this, fieldId] { openColumnMenu(fieldId, TableColumnSection::name); });
    });
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    documentChanged();
}

TableGridView::~TableGridView()
{
    closePopups();
}

// ---- Document and layout ---------------------------------------------------

void TableGridView::documentChanged()
{
    const QJsonObject &doc = m_session.document();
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
    // those keep their ids without reading them again.
    QStringList nextIds;
    nextIds.reserve(next.size());
    bool sameIds = next.size() == ids.size();
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QJsonValue record = next.at(i);
        if (!record.isObject()) {
            *this = {}; // a list with anything but records is read as no records
            return;
        }
        QString id = i < records.size() && record == records.at(i) ? ids[i] : idOf(record.toObject());
        sameIds = sameIds && id == ids[i];
        nextIds.append(std::move(id));
    }
    records = next;
    if (sameIds)
        return;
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

void TableGridView::rebuildRows()
{
    const QList<QJsonObject> &shown = m_shown->records();
    m_nowIndex.update(m_session.document().value(u"records").toArray());
    const RecordIndex &now = m_nowIndex;
    // The ids and cells of the last run's rows, read once per run.
    if (!m_shownIdsOf.isSharedWith(shown) || m_shownIds.size() != shown.size()) {
        m_shownIdsOf = shown;
        m_shownIds.clear();
        m_shownCells.clear();
        m_shownIds.reserve(shown.size());
        m_shownCells.reserve(shown.size());
        for (const QJsonObject &r : shown) {
            m_shownIds.append(idOf(r));
            m_shownCells.append(r.value(u"cells").toObject());
        }
    }
    QStringList rowIds;
    if (m_shown->revision() == m_session.revision()) {
        m_rows = shown;
        rowIds = m_shownIds;
        m_rowCells = m_shownCells;
    } else {
        // Rows, their order and formula values from the last run; the stored cells
        // of a record edited since then from the document as it is now.
        m_thenIndex.update(m_shown->document().value(u"records").toArray());
        const RecordIndex &then = m_thenIndex;
        QSet<QString> formulaIds;
        for (const QJsonObject &f : QuorTableDoc::fields(m_session.document())) {
            if (f.value(u"type") == QJsonValue(QStringLiteral("formula")))
                formulaIds.insert(idOf(f));
        }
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
            const QJsonValue stored = now.records.at(*current);
            const auto before = then.last.constFind(id);
            if ((before != then.last.cend() ? then.records.at(*before) : QJsonValue(QJsonObject())) == stored) {
                m_rows.append(shown[i]);
                rowIds.append(id);
                m_rowCells.append(m_shownCells[i]);
                continue;
            }
            QJsonObject merged = stored.toObject();
            QJsonObject cells = merged.value(u"cells").toObject();
            const QJsonObject &computed = m_shownCells[i];
            for (const QString &fid : std::as_const(formulaIds)) {
                if (computed.contains(fid))
                    cells.insert(fid, computed.value(fid));
            }
            merged.insert(QStringLiteral("cells"), cells);
            m_rows.append(merged);
            rowIds.append(id);
            m_rowCells.append(cells);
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
    m_layout.setFields(m_fields, m_liveWidths, std::max(0, viewport()->width() - kGutterLeft));
    m_layout.setRecords(m_measuredRows, m_liveHeights);
    updateScrollBars();
    // Only a change of the grid's height asks the screen's layout again.
    if (contentHeight() != m_hintHeight) {
        m_hintHeight = contentHeight();
        updateGeometry();
    }
    placeEditor();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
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
    return QSize(kGutterLeft + 480, kGutterTop + contentHeight() + kAddRowOverhang + bar + 1);
}

QSize TableGridView::minimumSizeHint() const
{
    return QSize(kGutterLeft + 160, kGutterTop + int(kHeader) + 1);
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
    const double w = std::max(0, viewport()->width() - kGutterLeft);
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

TableGridView::Hit TableGridView::hitTest(const QPoint &pos) const
{
    Hit hit;
    const QPointF g = toGrid(pos);
    const QSizeF size = gridSize();
    if (m_chromeActive || m_drag.kind != Drag::Kind::none) {
        if (rowGripRect().contains(g)) {
            hit.area = Hit::Area::rowGrip;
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
    const double cx = g.x() < frozenRight() ? g.x() : g.x() + sx;
    hit.col = cx < m_layout.totalWidth() ? m_layout.columnAt(cx) : -1;
    if (g.y() < kHeader) {
        hit.area = hit.col >= 0 ? Hit::Area::header : Hit::Area::none;
        return hit;
    }
    const double cy = (g.y() < rowCoverBottom() ? g.y() : g.y() + sy) - kHeader;
    hit.row = cy < m_layout.totalHeight() ? m_layout.rowAt(cy) : -1;
    hit.area = hit.row >= 0 && hit.col >= 0 ? Hit::Area::cell : Hit::Area::none;
    return hit;
}

// ---- Resize and insert controls ----------------------------------------------

QString TableGridView::insertionTip(bool column)
{
    if (english())
        return column ? QStringLiteral("Insert column") : QStringLiteral("Insert row");
    return column ? QStringLiteral("插入列") : QStringLiteral("插入行");
}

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
        b.columnStrip = QRectF(std::min(vw, std::max(e - 6, 0.0)), 0, std::min(e + 6, vw) - std::max(e - 6, 0.0), vb);
        if (!resizing && e >= 0 && e <= vw) {
            b.columnLine = QRectF(e - 1, 0, 2, std::max(vb, 0.0));
            b.columnButton = QRectF(std::max(std::min(e - 12, vw - 24), 0.0), -12, 24, 24);
        }
    }
    if (m_insertRow && !dragging) {
        const int k = *m_insertRow;
        const double t = visibleRowTop(k);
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
        const double x = n == 0 ? 0 : std::max(std::min(visibleColumnEdge(1) - firstHalf - 12, vw - 24), 0.0);
        // Kept within the view's height, not the rows' own (vh): a table shorter than its view keeps
        // the button on the last row's bottom edge, not over the middle of its first cell.
        const double shown = std::max(0, viewport()->height() - kGutterTop);
        b.appendRow = QRectF(x, std::max(std::min(m_layout.totalHeight() + kHeader - sy - 12, shown - 24), 0.0), 24, 24);
    }
    return b;
}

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
        for (int k = 1; k <= n; ++k) {
            const double xk = k > fc ? m_layout.columnEdge(k) - sx : m_layout.columnEdge(k);
            if (xk < fRight || xk > size.width())
                continue;
            if (std::abs(xk - x) < best) {
                best = std::abs(xk - x);
                column = k;
            }
        }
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

void TableGridView::addRowAt(int boundary)
{
    m_insertColumn.reset();
    m_insertRow.reset();
    const QString before = boundary >= 0 && boundary < m_rows.size() ? recordIdAt(boundary) : QString();
    m_session.addRecord(before.isEmpty() ? std::nullopt : std::optional<QString>(before));
    if (onChange)
        onChange();
}

void TableGridView::addFieldAt(int boundary)
{
    m_insertColumn.reset();
    m_insertRow.reset();
    m_session.addField(newFieldName(), boundary);
    if (onChange)
        onChange();
}

// ---- Painting ----------------------------------------------------------------

void TableGridView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(viewport()->rect(), col(DS::surface()));
    p.translate(kGutterLeft, kGutterTop);
    const QSizeF size = gridSize();
    const QRectF grid(QPointF(0, 0), size);
    QPainterPath clip;
    clip.addRoundedRect(grid, 12, 12);

    const int n = int(m_fields.size()), m = int(m_rows.size());
    const int fc = std::min(m_frozenColumns, n), fr = std::min(m_frozenRows, m);
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const double fRight = frozenRight(), cover = rowCoverBottom();
    // The fonts are read once a frame: a cell sets the kept ones, whose texts are shaped once.
    m_captionText.setFont(DS::caption());
    m_chipText.setFont(DS::cardMeta());
    m_headerText.setFont(DS::sectionLabel());

    int cFirst = fc, cLast = -1;
    if (n > fc) {
        cFirst = std::max(fc, m_layout.columnAt(fRight + sx));
        cLast = m_layout.columnAt(size.width() + sx);
    }
    int rFirst = fr, rLast = -1;
    if (m > fr) {
        rFirst = std::max(fr, m_layout.rowAt(cover - kHeader + sy));
        rLast = m_layout.rowAt(size.height() - kHeader + sy);
    }

    p.save();
    // A rectangle clips at little cost, the rounded outline at a great deal more
    // (every later clip and fill runs against its spans): the outline clips only
    // what is painted within a corner's reach of the top or the bottom.
    p.setClipRect(grid);
    constexpr double kCorner = 12;
    auto nearCorner = [&](double top, double bottom) { return top < kCorner || bottom > size.height() - kCorner; };
    // Depth order: rows that scroll, their frozen cells, frozen rows, header, corner.
    auto paintRows = [&](int from, int to, double clipTop) {
        for (int r = from; r <= to; ++r) {
            const QRectF band(0, visibleRowTop(r), size.width(), m_layout.heights()[r]);
            p.save();
            p.setClipRect(QRectF(0, clipTop, size.width(), size.height() - clipTop), Qt::IntersectClip);
            if (nearCorner(std::max(band.top(), clipTop), band.bottom()))
                p.setClipPath(clip, Qt::IntersectClip);
            paintRowBand(p, r, band);
            p.save();
            p.setClipRect(QRectF(fRight, 0, size.width() - fRight, size.height()), Qt::IntersectClip);
            for (int c = cFirst; c <= cLast; ++c)
                paintCell(p, r, c, gridCellRect(r, c), false);
            p.restore();
            for (int c = 0; c < fc; ++c)
                paintCell(p, r, c, gridCellRect(r, c), true);
            if (r + 1 < m) {
                p.fillRect(QRectF(0, band.bottom() - 1, size.width(), 1), col(DS::line()));
            }
            if (r + 1 == fr)
                p.fillRect(QRectF(0, band.bottom() - 2, size.width(), 2), col(DS::lineStrong()));
            p.restore();
        }
    };
    if (rLast >= rFirst)
        paintRows(rFirst, rLast, cover);
    if (fr > 0)
        paintRows(0, fr - 1, kHeader);

    p.setClipPath(clip, Qt::IntersectClip); // the header holds the top corners
    p.fillRect(QRectF(0, 0, size.width(), kHeader), col(DS::surfaceMuted()));
    p.save();
    p.setClipRect(QRectF(fRight, 0, size.width() - fRight, kHeader), Qt::IntersectClip);
    for (int c = cFirst; c <= cLast; ++c)
        paintHeaderCell(p, c, gridHeaderRect(c), false);
    p.restore();
    for (int c = 0; c < fc; ++c)
        paintHeaderCell(p, c, gridHeaderRect(c), true);
    p.fillRect(QRectF(0, kHeader - 1, size.width(), 1), col(DS::line()));
    paintGhosts(p);
    p.restore();

    p.setPen(QPen(col(DS::line()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(grid.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    paintChrome(p);
}

void TableGridView::paintRowBand(QPainter &p, int row, const QRectF &band)
{
    const bool hovered = m_hoveredRowId && *m_hoveredRowId == recordIdAt(row);
    p.fillRect(band, col(hovered ? DS::hover() : DS::surface()));
}

void TableGridView::paintHeaderCell(QPainter &p, int c, const QRectF &rect, bool frozenColumn)
{
    if (frozenColumn)
        p.fillRect(rect, col(DS::surfaceMuted()));
    const QString &fid = m_fieldIds[c];
    if (m_filteredFieldIds.contains(fid) || (m_selected && m_selected->fieldId == fid))
        p.fillRect(rect, col(DS::action().withAlpha(0.06)));
    p.setFont(m_headerText.font());
    p.setPen(col(DS::secondary()));
    const QJsonValue name = m_fields[c].value(u"name");
    const QRectF text = rect.adjusted(kPadX, 0, -kPadX, 0);
    m_headerText.draw(p, text, Qt::AlignVCenter | Qt::AlignLeft,
                      m_headerText.elided(name.isString() ? name.toString() : QString(), Qt::ElideRight, text.width()));
    p.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), col(DS::line()));
    if (frozenColumn && c + 1 == m_frozenColumns)
        p.fillRect(QRectF(rect.right() - 2, rect.top(), 2, rect.height()), col(DS::lineStrong()));
}

void TableGridView::paintCell(QPainter &p, int row, int c, const QRectF &rect, bool frozenColumn)
{
    const QString &fid = m_fieldIds[c];
    const QString &rid = m_rowIds[row];
    const QString &type = m_fieldTypes[c];
    const QJsonValue value = cellValue(row, c);
    const bool selected = m_selected && m_selected->recordId == rid && m_selected->fieldId == fid;
    const bool editing = m_editingKey && *m_editingKey == rid + u':' + fid;
    if (frozenColumn) {
        const bool hovered = m_hoveredRowId && *m_hoveredRowId == rid;
        p.fillRect(rect, col(hovered ? DS::hover() : DS::surface()));
    }
    if ((m_selected && m_selected->fieldId == fid) || m_filteredFieldIds.contains(fid))
        p.fillRect(rect, col(DS::action().withAlpha(0.06)));

    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    const QRectF content = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    p.setFont(m_captionText.font());
    if (type == u"checkbox") {
        const bool on = QuorTableDoc::truth(value);
        const QRectF box = checkboxRect(rect);
        p.setPen(QPen(col(on ? DS::ink() : DS::tertiary()), 1));
        p.setBrush(col(on ? DS::ink() : DS::surface()));
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        if (on)
            IconRenderer::paint(p, box, AppIcon::Check, 8, col(DS::surface()), QFont::Bold);
    } else if (type == u"image") {
        const QJsonObject image = value.toObject();
        const bool has = value.isObject() && image.contains(u"src");
        const QImage thumb = has ? m_images->thumbnail(image.value(u"src").toString()) : QImage();
        const ImageButtons b = imageButtons(rect, thumb, has);
        if (!thumb.isNull()) {
            QPainterPath path;
            path.addRoundedRect(b.picture, 8, 8);
            p.save();
            p.setClipPath(path, Qt::IntersectClip);
            p.drawImage(b.picture, thumb);
            p.restore();
        }
        if (!m_readOnly) {
            p.setFont(m_chipText.font());
            p.setPen(col(DS::link()));
            m_chipText.draw(p, b.add, Qt::AlignLeft | Qt::AlignVCenter, has ? copy(L::replaceFile) : copy(L::tableImageAdd));
            if (has) {
                p.setPen(col(DS::danger()));
                m_chipText.draw(p, b.remove, Qt::AlignLeft | Qt::AlignVCenter, copy(L::tableImageRemove));
            }
        }
    } else if (type == u"select" || type == u"multiSelect") {
        const QList<QuorTableChoice> &all = m_fieldChoices[c];
        QStringList ids;
        if (value.isString())
            ids = {value.toString()};
        else if (const auto list = QuorTableDoc::stringList(value))
            ids = *list;
        // The chips of the cell's choices, 4 apart, wrapping onto new lines within the cell and
        // centred as a block; without choices the placeholder.
        constexpr double chipHeight = 22, gap = 4;
        QList<std::pair<const QuorTableChoice *, QRectF>> chips;
        double x = 0, y = 0;
        for (const QString &id : ids) {
            auto it = std::find_if(all.begin(), all.end(), [&](const QuorTableChoice &ch) { return ch.id == id; });
            if (it == all.end())
                continue;
            const double w = std::ceil(m_chipText.advance(it->name)) + 16;
            if (x > 0 && x + w > content.width()) {
                x = 0;
                y += chipHeight + gap;
            }
            chips.append({&*it, QRectF(x, y, w, chipHeight)});
            x += w + gap;
        }
        if (chips.isEmpty()) {
            p.setPen(col(DS::tertiary()));
            m_captionText.draw(p, content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               copy(L::tableSelectPlaceholder));
        } else {
            const double height = y + chipHeight;
            const QPointF origin(content.left(), height < content.height() ? content.center().y() - height / 2 : content.top());
            p.save();
            p.setClipRect(rect, Qt::IntersectClip);
            p.setFont(m_chipText.font());
            for (const auto &[choice, frame] : chips) {
                const QRectF chip = frame.translated(origin);
                if (chip.top() > rect.bottom())
                    break;
                if (choiceChipPainter)
                    choiceChipPainter(p, chip, *choice, m_chipText);
                else {
                    p.setPen(Qt::NoPen);
                    p.setBrush(col(DS::surfaceMuted()));
                    p.drawRoundedRect(chip, 11, 11);
                    p.setPen(col(DS::ink()));
                    m_chipText.draw(p, chip, Qt::AlignCenter, choice->name);
                }
            }
            p.restore();
        }
    } else if (isTextLike(type) && !editing) {
        QString s = m_displays[c].text(value);
        const bool link = type == u"url" || type == u"phone" || type == u"email";
        p.setPen(col(link ? DS::link() : DS::ink()));
        if (type == u"number") {
            s = TableGridRules::formattedNumber(s, m_fields[c].value(u"numberFormat").toObject());
            m_captionText.draw(p, content, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                               m_captionText.elided(s, Qt::ElideLeft, content.width()));
        } else {
            QRectF textRect = content;
            if (showsOpenLink(type, s)) {
                textRect.setRight(textRect.right() - 28);
                IconRenderer::paint(p, openLinkRect(rect), AppIcon::ArrowUpRight, 12, col(DS::link()));
            }
            m_captionText.draw(p, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, s);
        }
    } else if (!editing) {
        // Dates, formula results and types this grid does not edit.
        const QString s = m_displays[c].text(value);
        p.setPen(col(type == u"date" ? DS::ink() : DS::secondary()));
        m_captionText.draw(p, content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           m_captionText.elided(s, Qt::ElideRight, content.width()));
    }
    p.restore();

    p.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), col(DS::line()));
    if (frozenColumn && c + 1 == m_frozenColumns)
        p.fillRect(QRectF(rect.right() - 2, rect.top(), 2, rect.height()), col(DS::lineStrong()));
    if (selected) {
        p.setPen(QPen(col(DS::action()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 8, 8);
    }
}

QRectF TableGridView::rowGripRect() const
{
    int i = -1;
    if (m_drag.kind == Drag::Kind::row)
        i = m_drag.from;
    else if (m_drag.kind != Drag::Kind::column && m_hoveredRowId)
        i = rowIndexOf(*m_hoveredRowId);
    if (i < 0 || i >= m_rows.size())
        return {};
    const double t = visibleRowTop(i);
    const double c = t + 0.5 * m_layout.heights()[i];
    const double vh = gridSize().height();
    if (t < rowCoverBottom() || c > vh)
        return {};
    return QRectF(-24, std::min(vh - 29, std::max(1.0, c - 14)), 20, 28);
}

QRectF TableGridView::columnGripRect() const
{
    int i = -1;
    if (m_drag.kind == Drag::Kind::column)
        i = m_drag.from;
    else if (m_drag.kind != Drag::Kind::row && m_hoveredColumn)
        i = *m_hoveredColumn;
    if (i < 0 || i >= m_fields.size())
        return {};
    const double vw = gridSize().width();
    const double c = visibleColumnEdge(i + 1) - 0.5 * m_layout.widths()[i];
    if (c < 0 || c > vw)
        return {};
    return QRectF(std::min(vw - 21, std::max(1.0, c - 10)), -24, 20, 20);
}

QRectF TableGridView::deleteChipRect() const
{
    if (m_drag.kind != Drag::Kind::none || !m_hoveredRowId || m_readOnly)
        return {};
    const int i = rowIndexOf(*m_hoveredRowId);
    if (i < 0)
        return {};
    const QSizeF size = gridSize();
    const double t = visibleRowTop(i);
    const double c = t + 0.5 * m_layout.heights()[i];
    if (t < rowCoverBottom() || c > size.height())
        return {};
    const double right = m_layout.totalWidth() - horizontalScrollBar()->value();
    return QRectF(std::min(size.width() - 25, std::max(1.0, right - 12)), std::min(size.height() - 25, std::max(1.0, c - 12)),
                  24, 24);
}

void TableGridView::paintChrome(QPainter &p)
{
    const QSizeF size = gridSize();
    auto chip = [&](const QRectF &r, AppIcon icon, const ThemedColor &tint) {
        if (r.isEmpty())
            return;
        p.setPen(QPen(col(DS::lineStrong()), 1));
        p.setBrush(col(icon == AppIcon::Trash ? DS::surface() : DS::surfaceMuted()));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        IconRenderer::paint(p, r, icon, 12, col(tint));
    };
    if ((m_chromeActive || m_drag.kind != Drag::Kind::none) && !m_readOnly) {
        chip(columnGripRect(), AppIcon::DotsSixVertical, DS::tertiary());
        chip(rowGripRect(), AppIcon::DotsSixVertical, DS::tertiary());
    }
    // The drop line of a running drag.
    if (m_drag.active && m_drag.kind == Drag::Kind::column) {
        const int b = TableGridRules::dragTarget(m_layout.columnEdges(), m_drag.pointer.x() - kGutterLeft + horizontalScrollBar()->value());
        const double e = visibleColumnEdge(b);
        p.fillRect(QRectF(e - 1, 0, 2, size.height()), col(DS::action()));
    } else if (m_drag.active && m_drag.kind == Drag::Kind::row) {
        const int b = TableGridRules::dragTarget(m_layout.rowOffsets(), m_drag.pointer.y() - kGutterTop + verticalScrollBar()->value() - kHeader);
        const double t = visibleRowTop(b);
        p.fillRect(QRectF(0, t - 1, size.width(), 2), col(DS::action()));
    }
    if (!m_readOnly) {
        const Boundaries b = boundaries();
        auto plus = [&](const QRectF &r, bool insertion) {
            if (r.isEmpty())
                return;
            if (insertion) {
                p.setPen(QPen(col(DS::surface()), 4));
                p.setBrush(col(DS::action()));
            } else {
                p.setPen(QPen(col(DS::line()), 1));
                p.setBrush(col(DS::surface()));
            }
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p.setFont(DS::bodySm());
            p.setPen(col(insertion ? DS::surface() : DS::secondary()));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("+"));
        };
        auto tip = [&](const QString &text, QPointF at) {
            const QFontMetricsF fm(DS::cardMeta());
            const QRectF r(at, QSizeF(fm.horizontalAdvance(text) + 16, fm.height() + 8));
            p.setPen(Qt::NoPen);
            p.setBrush(col(DS::ink()));
            p.drawRoundedRect(r, 6, 6);
            p.setFont(DS::cardMeta());
            p.setPen(col(DS::surface()));
            p.drawText(r, Qt::AlignCenter, text);
        };
        plus(b.appendColumn, false);
        plus(b.appendRow, false);
        if (!b.columnLine.isEmpty()) {
            p.fillRect(b.columnLine, col(DS::action()));
            plus(b.columnButton, true);
            // Beside the button: the gutter above the grid is too low to hold it above.
            tip(insertionTip(true), QPointF(std::min(b.columnButton.right() + 4, size.width() - 90), -24));
        }
        if (!b.rowLine.isEmpty()) {
            p.fillRect(b.rowLine, col(DS::action()));
            plus(b.rowButton, true);
            tip(insertionTip(false), QPointF(4, b.rowLine.top() - 28));
        }
    }
    if (m_chromeActive && !m_readOnly)
        chip(deleteChipRect(), AppIcon::Trash, DS::danger());
}

void TableGridView::paintGhosts(QPainter &p)
{
    if (!m_drag.active)
        return;
    const QPoint t = m_drag.pointer - m_drag.press;
    p.save();
    p.setOpacity(0.65);
    if (m_drag.kind == Drag::Kind::row && m_drag.from >= 0 && m_drag.from < m_rows.size()) {
        const int i = m_drag.from;
        const double h = m_layout.heights()[i];
        const QRectF band(t.x() - horizontalScrollBar()->value(), m_layout.rowOffset(i) + kHeader + t.y() - verticalScrollBar()->value(),
                          m_layout.totalWidth(), h);
        p.fillRect(band, col(DS::surface()));
        for (int c = 0; c < m_fields.size(); ++c)
            paintCell(p, i, c, QRectF(band.left() + m_layout.columnEdge(c), band.top(), m_layout.widths()[c], h), false);
        p.setPen(QPen(col(DS::action()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band);
    } else if (m_drag.kind == Drag::Kind::column && m_drag.from >= 0 && m_drag.from < m_fields.size()) {
        const int c = m_drag.from;
        const double w = m_layout.widths()[c];
        const double x = m_layout.columnEdge(c) - horizontalScrollBar()->value() + t.x();
        const double height = std::min(gridSize().height(), m_layout.totalHeight() + kHeader);
        const QRectF column(x, t.y(), w, height);
        p.fillRect(column, col(DS::surface()));
        paintHeaderCell(p, c, QRectF(x, t.y(), w, kHeader), false);
        const double sy = verticalScrollBar()->value();
        for (int r = 0; r < m_rows.size(); ++r) {
            const QRectF cell(x, t.y() + kHeader + m_layout.rowOffset(r) - sy, w, m_layout.heights()[r]);
            if (cell.bottom() < 0 || cell.top() > height)
                continue;
            paintCell(p, r, c, cell, false);
        }
        p.setPen(QPen(col(DS::action()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(column);
    }
    p.restore();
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

void TableGridView::openDatePanel(const TableCellRef &cell)
{
    if (m_datePanel)
        m_datePanel->dismiss();
    const int r = rowIndexOf(cell.recordId), c = columnIndexOf(cell.fieldId);
    const QJsonValue value = cellValue(r, c);
    const std::optional<QDate> day = TableGridRules::dateFromText(value.isString() ? value.toString() : QString());
    const QDateTime draft = day ? QDateTime(*day, QTime(0, 0)) : QDateTime::currentDateTime();
    QPointer<TableGridView> self(this);
    auto *panel = new ProductDatePanel(
        ProductDatePickerMode::Date, [](L key) { return copy(key); }, draft,
        [self, cell](std::optional<QDateTime> chosen) {
            if (!self)
                return;
            const QJsonValue v = chosen ? QJsonValue(TableGridRules::dateText(chosen->date())) : QJsonValue(QJsonValue::Undefined);
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, v); });
            self->m_dateCell.reset();
            if (self->m_datePanel)
                self->m_datePanel->dismiss();
        });
    DropdownPanel::Options options;
    options.width = 320;
    options.hasWindowShadow = true;
    options.gap = 8;
    m_dateCell = cell;
    m_datePanel = presentAnchored(gridCellRect(r, c), panel, options);
    if (m_datePanel) {
        connect(m_datePanel, &DropdownPanel::presentedChanged, this, [this, cell](bool presented) {
            if (!presented && m_dateCell && *m_dateCell == cell)
                m_dateCell.reset();
        });
    }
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

// The grid's share of the window's Edit commands: the history whenever the grid
// has the focus, the clipboard on a selected cell outside an edit.
static bool claimedByGrid(EditCommand command)
{
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo:
    case EditCommand::copy:
    case EditCommand::paste:
    case EditCommand::pasteAsPlainText:
    case EditCommand::deleteSelection: return true;
    case EditCommand::cut:
    case EditCommand::selectAll: return false;
    }
    return false;
}

bool TableGridView::canPerformEditCommand(EditCommand command) const
{
    if (!claimedByGrid(command))
        return false;
    if (command == EditCommand::undo || command == EditCommand::redo)
        return !m_readOnly && !(command == EditCommand::undo ? m_session.past() : m_session.future()).isEmpty();
    if (m_editingKey || m_dateCell || !m_selected)
        return false;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return false;
    switch (command) {
    case EditCommand::copy: return !m_displays[c].text(cellValue(r, c)).isEmpty();
    case EditCommand::deleteSelection: return !m_readOnly && fieldType(c) != u"formula";
    default: {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return !m_readOnly && mime && (mime->hasUrls() || mime->hasText() || mime->hasHtml());
    }
    }
}

bool TableGridView::performEditCommand(EditCommand command)
{
    if (!canPerformEditCommand(command))
        return claimedByGrid(command);
    if (command == EditCommand::undo || command == EditCommand::redo) {
        command == EditCommand::redo ? m_session.redo() : m_session.undo();
        if (onChange)
            onChange();
        return true;
    }
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    switch (command) {
    case EditCommand::copy: QGuiApplication::clipboard()->setText(m_displays[c].text(cellValue(r, c))); return true;
    case EditCommand::deleteSelection: clearCell(m_selected->recordId, m_selected->fieldId); return true;
    default: break;
    }
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    for (const QUrl &url : mime->urls()) {
        if (TableCellEditor::isImportableFile(url)) {
            if (onImportFile)
                onImportFile(url);
            return true;
        }
    }
    const QString source = QuorTableDoc::pasteSource(mime->text(), mime->hasHtml() ? mime->html() : QString());
    if (!source.isEmpty())
        paste(source, m_selected->recordId, m_selected->fieldId);
    return true;
}

bool TableGridView::event(QEvent *event)
{
    // The grid's command keys reach it before the window's Edit actions.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto command = EditCommands::commandFor(static_cast<QKeyEvent *>(event));
        if (command && claimedByGrid(*command) && *command != EditCommand::deleteSelection) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TableGridView::handleGridKey(QKeyEvent *event)
{
    // Nothing to do (an empty cell to copy, no history): the key passes on.
    if (const auto command = EditCommands::commandFor(event); command && claimedByGrid(*command))
        return canPerformEditCommand(*command) && performEditCommand(*command);
    if (m_editingKey || m_dateCell || !m_selected)
        return false;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return false;
    const QString type = fieldType(c);
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const TableCellRef cell = *m_selected;
    switch (event->key()) {
    case Qt::Key_Left: moveSelection(0, -1); return true;
    case Qt::Key_Right: moveSelection(0, 1); return true;
    case Qt::Key_Down: moveSelection(1, 0); return true;
    case Qt::Key_Up: moveSelection(-1, 0); return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (type != u"formula")
            clearCell(cell.recordId, cell.fieldId);
        return true;
    case Qt::Key_Escape:
        m_selected.reset();
        emit selectionChanged();
        viewport()->update();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        break;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (type == u"checkbox") {
        if (event->key() == Qt::Key_Space || enter) {
            toggleCheckbox(cell.recordId, cell.fieldId);
            return true;
        }
        return false;
    }
    const bool typed = !enter && TableGridRules::isTypedCharacter(event->text());
    if (type == u"date") {
        if (enter || typed) {
            toggleDate(cell.recordId, cell.fieldId);
            return true;
        }
        return false;
    }
    if ((type == u"select" || type == u"multiSelect") && (enter || typed) && onEditChoices && !m_readOnly) {
        onEditChoices(cell.recordId, cell.fieldId, typed ? event->text() : QString());
        return true;
    }
    if (enter) {
        selectCell(cell.recordId, cell.fieldId, true, false);
        return m_editingKey.has_value();
    }
    if (typed) {
        selectCell(cell.recordId, cell.fieldId, true, false, event->text());
        return m_editingKey.has_value();
    }
    return false;
}

void TableGridView::keyPressEvent(QKeyEvent *event)
{
    if (handleGridKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

// ---- In-cell editor ------------------------------------------------------------

void TableGridView::beginEdit(const TableCellRef &cell, bool)
{
    if (!m_editor) {
        m_editor = new TableCellEditor(viewport());
        m_editor->onEdit = [this](const QString &text) {
            if (m_editingKey && m_selected && *m_editingKey == m_selected->key())
                applyTextEdit(*m_selected, text);
        };
        m_editor->onNavigate = [this](bool backward, bool vertical) {
            endEdit();
            if (vertical)
                moveSelection(backward ? -1 : 1, 0);
            else
                moveSelection(0, backward ? -1 : 1);
        };
        m_editor->onCancel = [this] { cancelEdit(); };
        m_editor->onBlur = [this] {
            if (m_editingKey)
                endEdit();
        };
        m_editor->onPasteRange = [this](const QString &text) {
            if (m_selected)
                paste(text, m_selected->recordId, m_selected->fieldId);
        };
        m_editor->onImportFile = [this](const QUrl &file) {
            if (onImportFile)
                onImportFile(file);
        };
        m_editor->onHistory = [this](bool redo) {
            if (m_readOnly)
                return;
            redo ? m_session.redo() : m_session.undo();
            if (onChange)
                onChange();
            if (m_selected && m_editor) {
                const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
                if (r >= 0 && c >= 0)
                    m_editor->setShownText(m_displays[c].text(cellValue(r, c)));
            }
        };
    }
    Q_UNUSED(cell);
    placeEditor();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TableGridView::placeEditor()
{
    if (!m_editor || !m_editingKey || !m_selected)
        return;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return;
    const QRectF rect = gridCellRect(r, c).translated(kGutterLeft, kGutterTop);
    m_editor->setGeometry(rect.adjusted(kPadX - 2, kPadY - 2, -kPadX + 2, -kPadY + 2).toAlignedRect());
}

void TableGridView::endEdit()
{
    const bool had = m_editingKey.has_value();
    m_editingKey.reset();
    if (m_editor && m_editor->isVisible()) {
        const bool focused = m_editor->hasFocus();
        m_editor->hide();
        if (focused)
            setFocus(Qt::OtherFocusReason);
    }
    if (had)
        emit editingChanged();
    viewport()->update();
}

void TableGridView::cancelEdit()
{
    if (!m_editingKey || !m_selected)
        return;
    const TableCellRef cell = *m_selected;
    const QJsonValue original = m_originalValue;
    commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, original); });
    endEdit();
    setFocus(Qt::OtherFocusReason);
}

void TableGridView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
}

// ---- Pointer -----------------------------------------------------------------

void TableGridView::hoverAt(const QPoint &pos)
{
    const QPointF g = toGrid(pos);
    const Hit hit = hitTest(pos);
    const std::optional<QString> oldRow = m_hoveredRowId;
    const std::optional<int> oldColumn = m_hoveredColumn;
    m_deleteChipHovered = hit.area == Hit::Area::deleteChip;
    m_hoveredGrid = hit.area == Hit::Area::cell || hit.area == Hit::Area::header;
    m_leftGutterHovered = g.x() < 0 && g.x() >= -kGutterLeft;
    m_topGutterHovered = g.y() < 0 && g.y() >= -kGutterTop;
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
                if (g.x() > right || g.x() < right - m_layout.widths()[*m_hoveredColumn])
                    m_hoveredColumn.reset();
            }
        } else if (hit.area == Hit::Area::cell || hit.area == Hit::Area::header) {
            m_hoveredColumn = hit.col;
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
    if (!onControl && hit.area != Hit::Area::deleteChip)
        updateBoundaryHover(g);
    m_chromeActive = onControl || m_hoveredGrid || m_leftGutterHovered || m_topGutterHovered || m_deleteChipHovered
        || hit.area == Hit::Area::rowGrip || hit.area == Hit::Area::columnGrip;
    if (oldRow != m_hoveredRowId || oldColumn != m_hoveredColumn || true)
        viewport()->update();
    const Hit under = hit;
    if (under.area == Hit::Area::rowGrip || under.area == Hit::Area::columnGrip) {
        viewport()->setCursor(Qt::OpenHandCursor);
        viewport()->setToolTip(under.area == Hit::Area::rowGrip
                                   ? (english() ? QStringLiteral("Drag to reorder rows") : QStringLiteral("拖动排序行"))
                                   : (english() ? QStringLiteral("Drag to reorder columns") : QStringLiteral("拖动排序列")));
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
    if (type == u"checkbox" && checkboxRect(rect).adjusted(-4, -4, 4, 4).contains(g)) {
        selectCell(rid, fid, false, false);
        toggleCheckbox(rid, fid);
        return;
    }
    if (type == u"image" && !m_readOnly) {
        const QJsonValue value = cellValue(hit.row, hit.col);
        const bool has = value.isObject() && value.toObject().contains(u"src");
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
    const bool selected = m_selected && m_selected->recordId == rid && m_selected->fieldId == fid;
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
        if (!m_drag.active && moved.manhattanLength() < 1)
            return;
        m_drag.active = true;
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
    const Drag drag = m_drag;
    m_drag = Drag();
    viewport()->update();
    if (drag.kind == Drag::Kind::resizeColumn || drag.kind == Drag::Kind::resizeRow) {
        const bool column = drag.kind == Drag::Kind::resizeColumn;
        QHash<QString, double> &live = column ? m_liveWidths : m_liveHeights;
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
        if (b != drag.from && b != drag.from + 1 && b <= m_fields.size())
            moveColumn(drag.from, b);
    } else if (drag.kind == Drag::Kind::row) {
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
    if (hit.area == Hit::Area::rowGrip && !m_fields.isEmpty()) {
        openCellMenu({recordIdAt(hit.row), fieldIdAt(0)}, event->globalPos());
        return;
    }
    if (hit.area == Hit::Area::cell) {
        const TableCellRef cell{recordIdAt(hit.row), fieldIdAt(hit.col)};
        if (m_editingKey && *m_editingKey != cell.key())
            endEdit();
        m_selected = cell;
        emit selectionChanged();
        viewport()->update();
        openCellMenu(cell, event->globalPos());
    }
}

// ---- Menus and popups -----------------------------------------------------------

void TableGridView::openCellMenu(const TableCellRef &cell, const QPoint &globalPos)
{
    if (m_readOnly)
        return;
    const int rowIndex = std::max(0, rowIndexOf(cell.recordId));
    const int colIndex = std::max(0, columnIndexOf(cell.fieldId));
    const int m = int(m_rows.size()), n = int(m_fields.size());
    QList<QuorrelMenuItem> items;
    auto item = [&](L key, AppIcon icon, bool disabled, std::function<void()> action, bool destructive = false) {
        QuorrelMenuItem it;
        it.title = copy(key);
        it.icon = icon;
        it.disabled = disabled;
        it.destructive = destructive;
        it.action = std::move(action);
        items.append(it);
    };
    QPointer<TableGridView> self(this);
    item(L::tableClearCell, AppIcon::Close, fieldType(colIndex) == u"formula", [self, cell] {
        if (self)
            self->clearCell(cell.recordId, cell.fieldId);
    });
    item(L::tableInsertRowAbove, AppIcon::ArrowUp, false, [self, cell] {
        if (!self)
            return;
        self->m_session.addRecord(cell.recordId);
        if (self->onChange)
            self->onChange();
    });
    item(L::tableInsertRowBelow, AppIcon::ArrowDown, false, [self, rowIndex] {
        if (!self)
            return;
        const QString next = self->recordIdAt(rowIndex + 1);
        self->m_session.addRecord(next.isEmpty() ? std::nullopt : std::optional<QString>(next));
        if (self->onChange)
            self->onChange();
    });
    item(L::tableInsertColumnLeft, AppIcon::ArrowLeft, false, [self, colIndex] {
        if (!self)
            return;
        self->m_session.addField(newFieldName(), colIndex);
        if (self->onChange)
            self->onChange();
    });
    item(L::tableInsertColumnRight, AppIcon::ArrowRight, false, [self, colIndex] {
        if (!self)
            return;
        self->m_session.addField(newFieldName(), colIndex + 1);
        if (self->onChange)
            self->onChange();
    });
    item(L::tableMoveUp, AppIcon::ArrowUp, rowIndex == 0, [self, rowIndex] {
        if (self)
            self->moveRow(rowIndex, rowIndex - 1);
    });
    item(L::tableMoveDown, AppIcon::ArrowDown, rowIndex + 1 >= m, [self, rowIndex] {
        if (self)
            self->moveRow(rowIndex, rowIndex + 2);
    });
    item(L::tableMoveLeft, AppIcon::ArrowLeft, colIndex == 0, [self, colIndex] {
        if (self)
            self->moveColumn(colIndex, colIndex - 1);
    });
    item(L::tableMoveRight, AppIcon::ArrowRight, colIndex + 1 >= n, [self, colIndex] {
        if (self)
            self->moveColumn(colIndex, colIndex + 2);
    });
    item(L::tableFreezeThroughColumn, AppIcon::Pin, false, [self, colIndex] {
        if (self)
            self->setFrozenColumns(colIndex + 1);
    });
    if (m_frozenColumns >= 1)
        item(L::tableUnfreezeColumns, AppIcon::Pin, false, [self] {
            if (self)
                self->setFrozenColumns(0);
        });
    item(L::tableFreezeThroughRow, AppIcon::Pin, false, [self, rowIndex] {
        if (self)
            self->setFrozenRows(rowIndex + 1);
    });
    if (m_frozenRows >= 1)
        item(L::tableUnfreezeRows, AppIcon::Pin, false, [self] {
            if (self)
                self->setFrozenRows(0);
        });
    item(L::tableDeleteRow, AppIcon::Trash, false, [self, cell] {
        if (self)
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteRecord(doc, cell.recordId); });
    }, true);
    item(L::tableDeleteField, AppIcon::Trash, false, [self, cell] {
        if (self)
            self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteField(doc, cell.fieldId); });
    }, true);
    // The menu hangs from an anchor of its own that takes no pointer input, made for this opening and
    // removed with it: a menu on the viewport itself would keep catching the viewport's right presses and
    // reopen this cell's entries over any other cell.
    auto *anchor = new PopupAnchor(viewport());
    anchor->setGeometry(viewport()->rect());
    anchor->show();
    auto *menu = new QuorrelContextMenu(anchor, items);
    menu->openAt(anchor->mapFromGlobal(globalPos));
    if (DropdownPanel *panel = menu->panel(); panel && panel->isPresented())
        connect(panel, &DropdownPanel::presentedChanged, anchor, [anchor](bool presented) {
            if (!presented)
                anchor->deleteLater();
        });
    else
        anchor->deleteLater();
}

DropdownPanel *TableGridView::presentAnchored(const QRectF &gridRect, QWidget *content, DropdownPanel::Options options)
{
    auto *anchor = new PopupAnchor(viewport());
    anchor->setGeometry(gridRect.translated(kGutterLeft, kGutterTop).toAlignedRect());
    anchor->show();
    auto *panel = new DropdownPanel(anchor, content, options, anchor);
    connect(panel, &DropdownPanel::presentedChanged, anchor, [anchor](bool presented) {
        if (!presented)
            anchor->deleteLater();
    });
    m_popups.append(panel);
    m_anchors.append(anchor);
    panel->setPresented(true);
    return panel;
}

void TableGridView::closePopups(const QPointer<DropdownPanel> &keep)
{
    const auto popups = m_popups;
    const auto anchors = m_anchors;
    m_popups.clear();
    m_anchors.clear();
    for (qsizetype i = 0; i < popups.size(); ++i) {
        const QPointer<DropdownPanel> &panel = popups[i];
        if (panel && keep && panel == keep) {
            m_popups.append(panel);
            m_anchors.append(anchors.value(i));
        } else if (panel) {
            panel->dismiss();
        }
    }
}

DropdownPanel *TableGridView::openPopup(const QString &recordId, const QString &fieldId, QWidget *content,
                                        DropdownPanel::Options options)
{
    const int c = columnIndexOf(fieldId);
    const int r = recordId.isEmpty() ? -1 : rowIndexOf(recordId);
    if (c < 0 || (!recordId.isEmpty() && r < 0)) {
        delete content;
        return nullptr;
    }
    return presentAnchored(r < 0 ? gridHeaderRect(c) : gridCellRect(r, c), content, std::move(options));
}

void TableGridView::openColumnMenu(const QString &fieldId, TableColumnSection section)
{
    const int c = columnIndexOf(fieldId);
    if (c < 0)
        return;
    closePopups();
    auto *content = new QWidget;
    auto *box = new QVBoxLayout(content);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(8);
    QPointer<TableGridView> self(this);
    auto *name = new QLineEdit(content);
    name->setText(m_fields[c].value(u"name").toString());
    name->setPlaceholderText(copy(L::tableFieldName));
    name->setAccessibleName(copy(L::tableFieldName));
    name->setReadOnly(m_readOnly);
    connect(name, &QLineEdit::textEdited, this, [self, fieldId](const QString &text) {
        if (self)
            self->commit(QStringLiteral("field-name:") + fieldId,
                         [&](QJsonObject &doc) { QuorTableDoc::renameField(doc, fieldId, text); });
    });
    box->addWidget(name);
    const QList<TableColumnSection> sections{TableColumnSection::type, TableColumnSection::numberFormat,
                                             TableColumnSection::choices, TableColumnSection::filter,
                                             TableColumnSection::formula};
    if (columnSectionFactory && !m_readOnly) {
        for (TableColumnSection s : sections) {
            if (QWidget *w = columnSectionFactory(fieldId, s)) {
                w->setParent(content);
                box->addWidget(w);
            }
        }
    }
    auto action = [&](const QString &title, bool enabled, std::function<void()> run) {
        auto *button = new QPushButton(title, content);
        button->setFlat(true);
        button->setEnabled(enabled && !m_readOnly);
        connect(button, &QPushButton::clicked, this, [self, run] {
            if (!self)
                return;
            self->closePopups();
            run();
        });
        box->addWidget(button);
    };
    const int n = int(m_fields.size());
    action(copy(L::tableSortAsc), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setSort(doc, fieldId, QStringLiteral("asc")); });
    });
    action(copy(L::tableSortDesc), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setSort(doc, fieldId, QStringLiteral("desc")); });
    });
    action(copy(L::tableMoveLeft), c > 0, [self, c] { self->moveColumn(c, c - 1); });
    action(copy(L::tableMoveRight), c + 1 < n, [self, c] { self->moveColumn(c, c + 2); });
    action(copy(L::tableDeleteField), true, [self, fieldId] {
        self->commit(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::deleteField(doc, fieldId); });
    });
    DropdownPanel::Options options;
    options.width = 280;
    options.hasWindowShadow = true;
    options.gap = 8;
    DropdownPanel *panel = presentAnchored(gridHeaderRect(c), content, options);
    if (section == TableColumnSection::name) {
        m_nameMenu = panel;
        name->setFocus();
    }
}
