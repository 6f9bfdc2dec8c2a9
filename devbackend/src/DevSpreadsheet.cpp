#include "DevSpreadsheet.h"

#include "DevError.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryFile>
#include <freexl.h>

#include "Office/OfficeReader.h"

namespace DevSpreadsheet {

namespace {

QString number(qint64 n) { return QLocale(QLocale::English).toString(n); }

[[noreturn]] void refuse(const QString &message)
{
    throw DevError::function(413, "too_large", message);
}

void checkGrid(qint64 rows, qint64 width, const Bounds &bounds)
{
    if (rows > bounds.maxRows)
        refuse(QStringLiteral("The sheet has more than %1 rows, the most an import takes").arg(number(bounds.maxRows)));
    if (width > bounds.maxColumns)
        refuse(QStringLiteral("The sheet has more than %1 columns, the most an import takes").arg(number(bounds.maxColumns)));
    if (rows * width > bounds.maxCells)
        refuse(QStringLiteral("The sheet spans more than %1 cells, the most an import takes").arg(number(bounds.maxCells)));
}

[[noreturn]] void refuseText(const Bounds &bounds)
{
    refuse(QStringLiteral("The sheet's text is larger than %1 MB, the most an import answers").arg(bounds.maxCsvBytes / (1024 * 1024)));
}

// The UTF-8 size of a cell as CSV, counted without making either: one cell may be megabytes long, and
// the same shared text may fill every cell of a row.
qint64 csvFieldBytes(QStringView value)
{
    qint64 bytes = 0;
    bool quote = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c == u',' || c == u'\n' || c == u'\r')
            quote = true;
        if (c == u'"') {
            quote = true;
            ++bytes;
        }
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < value.size() && QChar::isLowSurrogate(value[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes + (quote ? 2 : 0);
}

// What the CSV text will take, counted before each piece is made: past the bound the import stops there.
class TextBudget {
public:
    explicit TextBudget(const Bounds &bounds) : m_bounds(bounds) {}
    void spend(qint64 bytes)
    {
        m_used += bytes;
        if (m_used > m_bounds.maxCsvBytes)
            refuseText(m_bounds);
    }

private:
    const Bounds &m_bounds;
    qint64 m_used = 0;
};

QString rowsToCsv(QList<QMap<int, QString>> rows, const Bounds &bounds)
{
    // Rows of empty cells at the end are no part of the table.
    const auto blank = [](const QMap<int, QString> &r) {
        return std::all_of(r.cbegin(), r.cend(), [](const QString &v) { return v.isEmpty(); });
    };
    int width = 0;
    for (const auto &r : rows)
        if (!r.isEmpty())
            width = qMax(width, r.lastKey() + 1);
    while (!rows.isEmpty() && blank(rows.last()))
        rows.removeLast();
    checkGrid(rows.size(), width, bounds);
    // Each cell is counted before it is written: a long shared string repeated in many cells stops at the
    // bound, not after a line or the whole reply was made.
    TextBudget budget(bounds);
    QString out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QMap<int, QString> &row = rows.at(i);
        for (int c = 0; c < width; ++c) {
            if (i > 0 || c > 0)
                budget.spend(1);
            if (c > 0)
                out += QLatin1Char(',');
            else if (i > 0)
                out += QLatin1Char('\n');
            const auto cell = row.constFind(c);
            if (cell == row.cend())
                continue;
            budget.spend(csvFieldBytes(*cell));
            out += csvField(*cell);
        }
    }
    return out;
}

} // namespace

QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r')))
        return value;
    QString v = value;
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

std::optional<QString> xlsxToCsv(const QByteArray &bytes, const Bounds &bounds)
{
    // The app's own bounded reader: the same limits on entries and inflated size. It reads one row and one
    // column past the import's bounds, so that a sheet beyond them shows which one it passes.
    OfficeReader::Limits limits;
    limits.maxRows = bounds.maxRows + 1;
    limits.maxColumns = bounds.maxColumns + 1;
    limits.maxCells = bounds.maxCells + 1;
    const auto sheet = OfficeReader::xlsxFirstSheet(bytes, limits);
    if (!sheet)
        return std::nullopt;
    qint64 width = 0;
    for (const QStringList &cells : sheet.value->rows)
        width = qMax<qint64>(width, cells.size());
    checkGrid(sheet.value->rows.size(), width, bounds);
    // Cut short for a reason the rows kept do not show: a row or a cell beyond the bounds.
    if (sheet.value->truncated)
        refuse(QStringLiteral("The sheet reaches beyond %1 rows or %2 columns, the most an import takes")
                   .arg(number(bounds.maxRows), number(bounds.maxColumns)));
    QList<QMap<int, QString>> rows;
    for (const QStringList &cells : sheet.value->rows) {
        QMap<int, QString> row;
        for (int c = 0; c < cells.size(); ++c)
            if (!cells[c].isEmpty())
                row.insert(c, cells[c]);
        rows.append(row);
    }
    return rowsToCsv(rows, bounds);
}

std::optional<QString> xlsToCsv(const QByteArray &bytes, const Bounds &bounds)
{
    // FreeXL reads from a path only.
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt;
    const void *handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(file.fileName()).constData(), &handle);
    const auto close = qScopeGuard([&] {
        if (handle)
            freexl_close(handle);
    });
    if (opened != FREEXL_OK)
        return std::nullopt;
    unsigned int sheets = 0, rowsCount = 0;
    unsigned short columns = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowsCount, &columns) != FREEXL_OK)
        return std::nullopt;
    // The dimensions the file declares, checked before a single cell is asked for.
    checkGrid(rowsCount, columns, bounds);
    // Every text cell is a copy of its string: counted as it is read, so that many cells naming one long
    // shared string stop at the bound instead of filling memory.
    TextBudget budget(bounds);
    QList<QMap<int, QString>> rows;
    for (unsigned int r = 0; r < rowsCount; ++r) {
        QMap<int, QString> row;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                continue;
            switch (cell.type) {
            case FREEXL_CELL_INT: row.insert(c, QString::number(cell.value.int_value)); break;
            case FREEXL_CELL_DOUBLE: row.insert(c, QString::number(cell.value.double_value, 'g', 15)); break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                budget.spend(qint64(qstrlen(cell.value.text_value)));
                row.insert(c, QString::fromUtf8(cell.value.text_value));
                break;
            default: break;
            }
        }
        rows.append(row);
    }
    return rowsToCsv(rows, bounds);
}

} // namespace DevSpreadsheet
