#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Workbooks to CSV text (the first sheet): .xlsx through its zip and XML parts,
// legacy .xls through FreeXL. Nothing when the bytes are no readable workbook.
namespace DevSpreadsheet {
std::optional<QString> xlsxToCsv(const QByteArray &bytes);
std::optional<QString> xlsToCsv(const QByteArray &bytes);
QString csvField(const QString &value);
} // namespace DevSpreadsheet
