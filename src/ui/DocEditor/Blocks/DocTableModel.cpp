/*
 * Holds the arithmetic and the edits of a table block, apart from any widget. One group of
 * functions measures rows and columns, another edits the block or computes steps, sizes and drop
 * places, and a third writes a dragged axis as text and reads it back. Edits work on a copy of the
 * normalized rows and then store it. Stored widths and heights are lists beside the rows that may
 * be shorter than the grid, so they have to be moved and trimmed along with it.
 */
#include "DocTableModel.h"

#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace DocTableLayout {

// A block without rows counts as the default table, here and in columnCount().
int rowCount(const DocBlockModel &block)
{
    return block.rows.isEmpty() ? int(DocBlockModel::defaultTableRows().size()) : int(block.rows.size());
}

int columnCount(const DocBlockModel &block)
{
    const QList<DocTableRow> &rows = block.rows.isEmpty() ? DocBlockModel::defaultTableRows() : block.rows;
    // Starting at one keeps the division in widths() away from zero; after that the longest row
    // decides.
    qsizetype columns = 1;
    for (const auto &row : rows) columns = std::max(columns, row.size());
    return int(columns);
}

QList<qreal> widths(const DocBlockModel &block, qreal available)
{
    const int n = columnCount(block);
    const qreal usable = available - kHandleGutter - kTrailingGutter;
    // The space is shared equally, whatever widths are stored: 600 usable over four columns gives
    // 150 each, unless kMinColumn is larger. The sum can therefore exceed the available width.
    const qreal automatic = std::max(usable / n, kMinColumn);
    QList<qreal> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::optional<double> stored = i < block.widths.size() ? block.widths.at(i) : std::nullopt;
        // A stored width that is zero, negative or not finite is ignored in favour of the
        // automatic one.
        out.append(stored && std::isfinite(*stored) && *stored > 0 ? qreal(*stored) : automatic);
    }
    return out;
}

std::optional<double> storedHeight(const DocBlockModel &block, int row)
{
    if (row < 0 || row >= block.heights.size()) return std::nullopt;
    const auto h = block.heights.at(row);
    // A height that is not a number would make the whole grid unmeasurable.
    if (h && !std::isfinite(*h)) return std::nullopt;
    return h;
}

qreal rowHeight(const QList<qreal> &cellTextHeights, std::optional<double> minimum)
{
    qreal tallest = 0;
    for (qreal h : cellTextHeights) tallest = std::max(tallest, h);
    const qreal content = tallest + 2 * kPadY;
    // The stored minimum is compared with the padded height, so it can enlarge a row but never cut
    // its text. A row without cells still gets its padding.
    return std::max(qreal(minimum.value_or(0)), content);
}

} // namespace DocTableLayout

namespace DocTableOps {

using namespace DocTableLayout;

// Finds the cell a command leads to, or nothing if it leaves the table. In a grid of two rows and
// three columns, Tab at (0, 2) wraps to (1, 0). Tab at (1, 2) gives (2, 0) with append set: that
// row does not exist yet, and the caller has to add it.
std::optional<Step> navigate(const QString &command, int row, int col, int rows, int columns)
{
    if (command == u"insertTab:" || command == u"moveRight:") ++col;
    else if (command == u"insertBacktab:" || command == u"moveLeft:") --col;
    else if (command == u"insertNewline:" || command == u"moveDown:") ++row;
    else if (command == u"moveUp:") --row;
    else return std::nullopt;
    if (col >= columns) {
        col = 0;
        ++row;
    } else if (col < 0) {
        // Stepping back from (1, 0) with three columns lands on (0, 2); from (0, 0) the row
        // becomes -1 and there is no step.
        col = columns - 1;
        --row;
    }
    if (row < 0) return std::nullopt;
    bool append = false;
    if (row >= rows) {
        // Only Tab and Return may grow the table; the right and down arrows stop at its end.
        if (command != u"insertTab:" && command != u"insertNewline:") return std::nullopt;
        append = true;
    }
    return Step{{row, col}, append};
}

std::optional<DocTableCellID> clampFocus(std::optional<DocTableCellID> focused, int rows, int columns)
{
    if (!focused || rows < 1 || columns < 1) return focused;
    // Only the upper bounds are applied: focus at (4, 1) in a table of three rows and two columns
    // becomes (2, 1).
    return DocTableCellID{std::min(focused->row, rows - 1), std::min(focused->col, columns - 1)};
}

bool setCell(DocBlockModel &block, int row, int col, const DocInlineRuns &runs)
{
    QList<DocTableRow> rows = block.normalizedRows();
    if (row < 0 || row >= rows.size() || col < 0 || col >= rows.at(row).size()) return false;
    rows[row][col] = runs;
    block.rows = rows;
    return true;
}

// A place outside the table gives empty runs, which a caller cannot tell from an empty cell.
DocInlineRuns cell(const DocBlockModel &block, int row, int col)
{
    const QList<DocTableRow> rows = block.normalizedRows();
    if (row < 0 || row >= rows.size() || col < 0 || col >= rows.at(row).size()) return {};
    return rows.at(row).at(col);
}

void appendAxis(DocBlockModel &block, bool row)
{
    QList<DocTableRow> rows = block.normalizedRows();
    // Counted before block.rows is replaced, so it is the old number of columns that the widths
    // are fitted to.
    const int columns = columnCount(block);
    if (row) {
        rows.append(DocTableRow(columns));
        block.rows = rows;
        return;
    }
    for (auto &r : rows) r.append(DocTableCell());
    block.rows = rows;
    // Stored widths may be shorter or longer than the grid: the new column must
    // land in a slot of its own, not on a stale width left beyond the last column.
    QList<std::optional<double>> widths = block.widths.mid(0, columns);
    while (widths.size() < columns) widths.append(std::nullopt);
    // With three columns and only [100] stored, the list becomes 100 followed by three empty
    // entries, the last for the new column.
    widths.append(std::nullopt);
    block.widths = widths;
}

bool deleteAxis(DocBlockModel &block, bool row, int index)
{
    QList<DocTableRow> rows = block.normalizedRows();
    if (row) {
        // The last remaining row is never removed; the same holds for columns below.
        if (rows.size() < 2 || index < 0 || index >= rows.size()) return false;
        rows.removeAt(index);
        block.rows = rows;
        // The height goes with its row, otherwise the next row would inherit it. An index beyond
        // the list has no stored height to remove.
        if (index < block.heights.size()) block.heights.removeAt(index);
        return true;
    }
    const int columns = columnCount(block);
    if (columns < 2 || index < 0 || index >= columns) return false;
    // Relies on each normalized row having a cell at this index.
    for (auto &r : rows) r.removeAt(index);
    block.rows = rows;
    if (index < block.widths.size()) block.widths.removeAt(index);
    return true;
}

template<typename T>
static void moveIn(QList<T> &list, int source, int target)
{
    T item = list.takeAt(source);
    list.insert(target, item);
}

bool moveAxis(DocBlockModel &block, bool row, int source, int boundary)
{
    const int count = row ? rowCount(block) : columnCount(block);
    // Boundaries are the gaps from 0 to count. The two gaps next to the source, source and source
    // + 1, would leave it in place, so they count as no move.
    if (source == boundary || source + 1 == boundary || source >= count || boundary > count || source < 0
        || boundary < 0)
        return false;
    // Taking the item out shifts later gaps down by one: moving B in A B C D to boundary 3 gives
    // target 2 and A C B D.
    const int target = source < boundary ? boundary - 1 : boundary;
    QList<DocTableRow> rows = block.normalizedRows();
    if (row) {
        moveIn(rows, source, target);
        block.rows = rows;
        // Cut or padded to exactly one entry per row, so that both source and target exist in the
        // list and each height follows its row.
        QList<std::optional<double>> heights = block.heights.mid(0, count);
        while (heights.size() < count) heights.append(std::nullopt);
        moveIn(heights, source, target);
        block.heights = heights;
    } else {
        for (auto &r : rows) moveIn(r, source, target);
        block.rows = rows;
        QList<std::optional<double>> widths = block.widths.mid(0, count);
        while (widths.size() < count) widths.append(std::nullopt);
        moveIn(widths, source, target);
        block.widths = widths;
    }
    return true;
}

std::optional<QList<std::optional<double>>> resizedWidths(const QList<qreal> &recorded, int col, qreal dx,
                                                           int columns)
{
    // The recorded widths must match the present column count; a list from a grid of another size
    // is refused.
    if (col < 0 || col >= recorded.size() || recorded.size() != columns) return std::nullopt;
    QList<std::optional<double>> out;
    out.reserve(columns);
    // Each column gets an explicit width, not only the dragged one, so the others do not return to
    // the automatic share.
    for (qreal w : recorded) out.append(w);
    out[col] = std::max(recorded.at(col) + dx, kMinColumn);
    return out;
}

QList<std::optional<double>> resizedHeights(const QList<std::optional<double>> &stored, int row, qreal startHeight,
                                            qreal dy, int rows)
{
    QList<std::optional<double>> out = stored;
    while (out.size() < rows) out.append(std::nullopt);
    // Only this row changes, down to kMinRow at the least; the others keep their stored height or
    // stay without one.
    if (row >= 0 && row < out.size()) out[row] = std::max(startHeight + dy, kMinRow);
    return out;
}

int dropBoundary(int index, qreal position, qreal extent)
{
    // The result is a gap as moveAxis() expects it. For index 2 and an extent of 40, position 20
    // still gives 2 and 21 gives 3.
    return position > extent * 0.5 ? index + 1 : index;
}

} // namespace DocTableOps

namespace DocTableAxis {

const char *const mimeType = "application/x-quorrel-doc-table-axis";

static QString idText(const QUuid &id)
{
    // payload() and parse() both use this form, so the comparison of ids does not depend on letter
    // case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray payload(const QUuid &tableId, bool row, int index)
{
    return (idText(tableId) + u':' + (row ? u"row" : u"col") + u':' + QString::number(index)).toUtf8();
}

// Reads back what payload() wrote, in the form id, "row" or "col", index. Another table's id or
// the other axis gives nothing, so a drag is accepted only for its own table and direction.
std::optional<int> parse(const QByteArray &bytes, const QUuid &tableId, bool row)
{
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces.at(0) != idText(tableId) || pieces.at(1) != (row ? u"row" : u"col"))
        return std::nullopt;
    // Digits only, with an optional sign: no spaces, no other bases.
    const QString &number = pieces.at(2);
    const qsizetype digitsFrom = number.startsWith(u'-') || number.startsWith(u'+') ? 1 : 0;
    // A sign without digits is refused.
    if (number.size() == digitsFrom) return std::nullopt;
    for (qsizetype i = digitsFrom; i < number.size(); ++i)
        if (number.at(i) < u'0' || number.at(i) > u'9') return std::nullopt;
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    // Digits alone do not ensure a fit: a number beyond the range of int fails here. A negative
    // value passes, and moveAxis() refuses it later.
    if (!ok) return std::nullopt;
    return value;
}

} // namespace DocTableAxis
