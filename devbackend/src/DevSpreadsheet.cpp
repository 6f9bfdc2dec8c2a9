#include "DevSpreadsheet.h"

#include "DevError.h"

#include <QHash>
#include <QLocale>
#include <QMap>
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
    // The text is counted while it is written: a few long shared strings repeated in many cells stop here,
    // not after the whole reply was made.
    QString out;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString line;
        for (int c = 0; c < width; ++c) {
            if (c > 0)
                line += QLatin1Char(',');
            line += csvField(rows.at(i).value(c));
        }
        bytes += QStringView(line).toUtf8().size() + (i > 0 ? 1 : 0);
        if (bytes > bounds.maxCsvBytes)
            refuse(QStringLiteral("The sheet's text is larger than %1 MB, the most an import answers")
                       .arg(bounds.maxCsvBytes / (1024 * 1024)));
        if (i > 0)
            out += QLatin1Char('\n');
        out += line;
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
    if (freexl_open(QFile::encodeName(file.fileName()).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return std::nullopt;
    }
    unsigned int sheets = 0, rowsCount = 0;
    unsigned short columns = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) == FREEXL_OK && sheets > 0 &&
        freexl_select_active_worksheet(handle, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(handle, &rowsCount, &columns) == FREEXL_OK) {
        // The dimensions the file declares, checked before a single cell is asked for.
        try {
            checkGrid(rowsCount, columns, bounds);
        } catch (...) {
            freexl_close(handle);
            throw;
        }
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
                case FREEXL_CELL_TIME: row.insert(c, QString::fromUtf8(cell.value.text_value)); break;
                default: break;
                }
            }
            rows.append(row);
        }
        freexl_close(handle);
        return rowsToCsv(rows, bounds);
    }
    freexl_close(handle);
    return std::nullopt;
}

} // namespace DevSpreadsheet
