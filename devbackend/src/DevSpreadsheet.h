#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Workbooks to CSV text (the first sheet): .xlsx through its zip and XML parts,
// legacy .xls through FreeXL. Nothing when the bytes are no readable workbook.
// A few bytes of workbook can declare a sheet of millions of empty cells, so what a
// workbook expands to is bounded; past a bound the read throws a DevError 413 that
// names it. Safe to call off the main thread.
namespace DevSpreadsheet {

struct Bounds {
    int maxRows = 10000;
    int maxColumns = 200;
    qint64 maxCells = 1000000;            // rows times the widest row, empty cells included
    qint64 maxCsvBytes = 16 * 1024 * 1024; // the CSV text, in UTF-8
};

std::optional<QString> xlsxToCsv(const QByteArray &bytes, const Bounds &bounds = {});
std::optional<QString> xlsToCsv(const QByteArray &bytes, const Bounds &bounds = {});
QString csvField(const QString &value);
} // namespace DevSpreadsheet
