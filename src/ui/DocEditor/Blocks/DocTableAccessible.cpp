/*
 * Presents the painted table grid to assistive technology through Qt's accessibility interfaces.
 * Cells have no widgets, so child() turns a row-by-row index into a place and takes the interface
 * for that place from m_cells, which is given a function to build it. Looking up by point or by
 * focus goes through the same child() call, and indexOfChild() turns the stored place back into an
 * index. Row and column counts are read from the table on each call, so indices follow its present
 * size.
 */
#include "DocTableAccessible.h"

#include "DocTableView.h"

#include <QPointer>

namespace {

// Only text runs contribute; a run of another kind adds nothing to the name.
QString cellLabel(const DocTableView &table, int row, int col)
{
    QString out;
    for (const DocInline &run : DocTableOps::cell(table.block(), row, col))
        if (run.isText()) out += run.text;
    return out;
}

// Stands for one painted cell without a QObject of its own. The grid is held by a guarded pointer,
// so once it is destroyed the cell becomes invalid and its lookups return null or empty values.
class CellAccessible : public QAccessibleInterface {
public:
    CellAccessible(DocTableGrid *grid, int row, int col) : m_grid(grid), m_row(row), m_col(col) {}

    bool isValid() const override
    {
        const DocTableView *t = table();
        // The interface is tied to a place and can outlast it: a cell in row 4 is invalid once the
        // table has three rows.
        return t && m_row < t->rowHeights().size() && m_col < t->columnWidths().size();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_grid ? QAccessible::queryAccessibleInterface(m_grid) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        return cellLabel(*table(), m_row, m_col);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        // Fractional cell bounds grow outwards to whole pixels before they are moved to screen
        // coordinates.
        const QRect local = table()->cellRect(m_row, m_col).toAlignedRect();
        return QRect(m_grid->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.editable = true;
        if (isValid()) s.focused = table()->focused() == DocTableCellID{m_row, m_col};
        return s;
    }

private:
    const DocTableView *table() const { return m_grid ? m_grid->table() : nullptr; }
    QPointer<DocTableGrid> m_grid;
    int m_row;
    int m_col;
};

} // namespace

DocTableGridAccessible::DocTableGridAccessible(DocTableGrid *grid) : QAccessibleWidget(grid, QAccessible::Table)
{
}

DocTableGrid *DocTableGridAccessible::grid() const
{
    // The cast relies on the constructor, which accepts nothing but a DocTableGrid. The result may
    // be null, which tableOf() handles.
    return static_cast<DocTableGrid *>(widget());
}

static const DocTableView *tableOf(const DocTableGrid *grid)
{
    return grid ? grid->table() : nullptr;
}

// Cells are kept by their place, so a grid that gains or loses columns still
// finds each cell's interface.
static int placeKey(int row, int col)
{
    // The row sits in the upper bits and the column in the lower 16: row 2, column 3 gives 131072
    // + 3 = 131075. Columns must stay below 65536 to keep the keys distinct.
    return (row << 16) | (col & 0xffff);
}

int DocTableGridAccessible::childCount() const
{
    const DocTableView *t = tableOf(grid());
    return t ? int(t->rowHeights().size() * t->columnWidths().size()) : 0;
}

QAccessibleInterface *DocTableGridAccessible::child(int index) const
{
    const DocTableView *t = tableOf(grid());
    if (!t || index < 0 || index >= childCount()) return nullptr;
    const int cols = int(t->columnWidths().size());
    // With three columns, index 7 is row 2, column 1.
    return m_cells.part(placeKey(index / cols, index % cols),
                        [&] { return new CellAccessible(grid(), index / cols, index % cols); });
}

int DocTableGridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const DocTableView *t = tableOf(grid());
    if (!t) return -1;
    const std::optional<int> key = m_cells.keyOf(child);
    if (!key) return -1;
    const int cols = int(t->columnWidths().size());
    const int row = *key >> 16;
    const int col = *key & 0xffff;
    // A column that is gone must not be turned into an index: with three columns, the old place
    // (0, 3) would give 3, which is the cell at (1, 0).
    return col < cols ? row * cols + col : -1;
}

QAccessibleInterface *DocTableGridAccessible::childAt(int x, int y) const
{
    const DocTableView *t = tableOf(grid());
    if (!t) return nullptr;
    // The point arrives in screen coordinates, while cellAt() is asked in the grid's own.
    const auto cell = grid()->cellAt(grid()->mapFromGlobal(QPoint(x, y)));
    return cell ? child(cell->row * int(t->columnWidths().size()) + cell->col) : nullptr;
}

QAccessibleInterface *DocTableGridAccessible::focusChild() const
{
    const DocTableView *t = tableOf(grid());
    if (!t || !t->focused()) return nullptr;
    return child(t->focused()->row * int(t->columnWidths().size()) + t->focused()->col);
}

QAccessibleInterface *DocTableGridAccessible::factory(const QString &className, QObject *object)
{
    if (className == u"DocTableGrid" && object && object->isWidgetType())
        return new DocTableGridAccessible(static_cast<DocTableGrid *>(object));
    // Null tells Qt that this factory does not handle the class, so others can be asked.
    return nullptr;
}
