#include "DevSpreadsheet.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTemporaryFile>
#include <freexl.h>

#include "Office/OfficeReader.h"

namespace DevSpreadsheet {

namespace {

QString rowsToCsv(const QList<QMap<int, QString>> &rows)
{
    int width = 0;
    for (const auto &r : rows)
        if (!r.isEmpty())
            width = qMax(width, r.lastKey() + 1);
    QStringList lines;
    for (const auto &r : rows) {
        QStringList fields;
        for (int c = 0; c < width; ++c)
            fields << csvField(r.value(c));
        lines << fields.join(QLatin1Char(','));
    }
    while (!lines.isEmpty() && lines.last().count(QLatin1Char(',')) == lines.last().size())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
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

std::optional<QString> xlsxToCsv(const QByteArray &bytes)
{
    // The app's own bounded reader: the same limits on entries and inflated size.
    const auto sheet = OfficeReader::xlsxFirstSheet(bytes);
    if (!sheet)
        return std::nullopt;
    QList<QMap<int, QString>> rows;
    for (const QStringList &cells : sheet.value->rows) {
        QMap<int, QString> row;
        for (int c = 0; c < cells.size(); ++c)
            if (!cells[c].isEmpty())
                row.insert(c, cells[c]);
        rows.append(row);
    }
    return rowsToCsv(rows);
}

std::optional<QString> xlsToCsv(const QByteArray &bytes)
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
    std::optional<QString> result;
    unsigned int sheets = 0, rowsCount = 0;
    unsigned short columns = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) == FREEXL_OK && sheets > 0 &&
        freexl_select_active_worksheet(handle, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(handle, &rowsCount, &columns) == FREEXL_OK) {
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
        result = rowsToCsv(rows);
    }
    freexl_close(handle);
    return result;
}

} // namespace DevSpreadsheet
