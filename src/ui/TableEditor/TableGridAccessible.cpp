/*
 * Presents the painted grid to Qt's accessibility layer as a table whose cells are interface
 * objects made on request. The installed factory wraps a TableGridView in a GridInterface, and
 * cellAt hands out a CellInterface for each position asked for. A cell stores a row and a column
 * rather than ids, and reads the record, field and rectangle from the grid at each query.
 * Positions count shown records and visible fields, so after a change of order the same cell
 * object describes other content.
 */
#include "TableGridAccessible.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "TableGridRules.h"
#include "TableGridView.h"
#include "Tables/QuorTableDoc.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace {

// An id that is missing or not a string becomes an empty string, so callers compare and look up by
// plain strings.
QString idOf(const QJsonObject &o)
{
    const QJsonValue id = o.value(u"id");
    return id.isString() ? id.toString() : QString();
}

class GridInterface;

class CellInterface : public PaintedPartInterface<TableGridView>, public QAccessibleTableCellInterface {
public:
    CellInterface(TableGridView *grid, int row, int column) : PaintedPartInterface(grid), m_row(row), m_column(column) {}

    // Checked against the grid's current lists, because a screen reader may keep a cell after rows
    // were filtered out or a field was hidden. Negative positions need no check here: cellAt
    // refuses them before it makes a cell.
    bool isValid() const override
    {
        return m_owner && m_row < m_owner->shownRecords().size() && m_column < m_owner->visibleFields().size();
    }
    // The field's name serves as the cell's name, and its shown value as both value and
    // description; other kinds of text are empty.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QJsonObject field = m_owner->visibleFields()[m_column];
        if (t == QAccessible::Name)
            return field.value(u"name").toString();
        if (t == QAccessible::Value || t == QAccessible::Description) {
            const QJsonObject cells = m_owner->shownRecords()[m_row].value(u"cells").toObject();
            const QString shown = QuorTableDoc::display(field, cells.value(idOf(field)));
            // A number reads as the grid draws it, in the column's format.
            if (QuorTableDoc::fieldType(field) == u"number")
                return TableGridRules::formattedNumber(shown, field.value(u"numberFormat").toObject());
            return shown;
        }
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_owner->cellRect(recordId(), fieldId());
        // The grid gives the rectangle in viewport coordinates, while accessibility clients expect
        // global screen coordinates. Only the corner is mapped; the size stays the same.
        return QRect(m_owner->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isSelected();
        s.focusable = true;
        return s;
    }
    // QAccessibleTableCellInterface is a second base class, so clients reach it through this cast;
    // without it tableCellInterface() would give null and indexOfChild would find no cell.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    // The grid's selection is held as a pair of ids, so the cell compares the ids now at its
    // position rather than the position itself.
    bool isSelected() const override
    {
        const auto selected = m_owner ? m_owner->selectedCell() : std::nullopt;
        return selected && selected->recordId == recordId() && selected->fieldId == fieldId();
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The grid's interface is the cell's parent in the accessibility tree, and also its table.
    QAccessibleInterface *table() const override { return parent(); }

private:
    QString recordId() const { return idOf(m_owner->shownRecords()[m_row]); }
    QString fieldId() const { return idOf(m_owner->visibleFields()[m_column]); }

    int m_row;
    int m_column;
};

class GridInterface : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridInterface(TableGridView *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    TableGridView *grid() const { return static_cast<TableGridView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Children are numbered row by row, left to right; child and indexOfChild must keep to the
    // same numbering.
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        // With 4 columns, index 9 is row 2, column 1, and indexOfChild turns that back into 2 * 4
        // + 1 = 9.
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || child->role() != QAccessible::Cell)
            return -1;
        // tableCellInterface() is not a const method, hence the cast; the cell is only read.
        auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
        return cell ? cell->rowIndex() * columnCount() + cell->columnIndex() : -1;
    }
    // The reverse of a cell's rect(): the global point is brought into the viewport and tested
    // against each cell's rectangle, row by row. A cell with an empty rectangle contains no point,
    // so it is never hit.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int r = 0; r < rowCount(); ++r) {
            for (int c = 0; c < columnCount(); ++c) {
                if (grid()->cellRect(idOf(grid()->shownRecords()[r]), idOf(grid()->visibleFields()[c])).contains(local))
                    return cellAt(r, c);
            }
        }
        return nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        // Row in the upper 32 bits, column in the lower, so that no two positions share a key: row
        // 2, column 3 gives 0x200000003. The row must be widened before the shift, since shifting
        // a 32-bit int by 32 is undefined.
        const quint64 key = (quint64(row) << 32) | quint64(column);
        return m_cells.part(key, [&] { return new CellInterface(grid(), row, column); });
    }
    int selectedCellCount() const override { return grid()->selectedCell() ? 1 : 0; }
    // Translates the selected pair of ids back into a position by searching the shown records and
    // the visible fields.
    QList<QAccessibleInterface *> selectedCells() const override
    {
        const auto selected = grid()->selectedCell();
        if (!selected)
            return {};
        // An id that is not found leaves -1, which cellAt answers with null, and the list comes
        // back empty.
        int row = -1, column = -1;
        for (int r = 0; r < rowCount(); ++r) {
            if (idOf(grid()->shownRecords()[r]) == selected->recordId)
                row = r;
        }
        for (int c = 0; c < columnCount(); ++c) {
            if (idOf(grid()->visibleFields()[c]) == selected->fieldId)
                column = c;
        }
        QAccessibleInterface *cell = cellAt(row, column);
        return cell ? QList<QAccessibleInterface *>{cell} : QList<QAccessibleInterface *>{};
    }
    QString columnDescription(int column) const override
    {
        return column >= 0 && column < columnCount() ? grid()->visibleFields()[column].value(u"name").toString()
                                                      : QString();
    }
    int columnCount() const override { return int(grid()->visibleFields().size()); }
    int selectedColumnCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int rowCount() const override { return int(grid()->shownRecords().size()); }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Kept cells are keyed by position, so whatever the change was, all of them are dropped and
    // made anew when next asked for.
    void modelChange(QAccessibleTableModelChangeEvent *) override { m_cells.clear(); }

private:
    // Mutable because the const queries fill it while answering.
    mutable PaintedParts<quint64> m_cells;
};

// Qt offers every object to the installed factories in turn; null for anything but a grid leaves
// the object to the others.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<TableGridView *>(object))
        return new GridInterface(grid);
    return nullptr;
}

} // namespace

namespace TableGridAccessible {

void install()
{
    installAccessibleFactoryOnce(factory);
}

} // namespace TableGridAccessible
