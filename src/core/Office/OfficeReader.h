#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

// A small reader of Word and Excel files for the read-only preview: the paragraphs
// of a .docx as text and the first sheet of an .xlsx as rows of cell texts.
// Uploaded files come from anywhere, so every read is bounded: the number of
// entries in the archive, the inflated size of each part and of all parts
// together (counted while inflating, never taken from the archive's own
// directory), and the number of rows, columns and cells of a sheet.
namespace OfficeReader {

struct Limits {
    int maxEntries = 4096;
    qint64 maxPartBytes = 32 * 1024 * 1024;
    qint64 maxTotalBytes = 96 * 1024 * 1024;
    int maxRows = 100000;
    int maxColumns = 1000;
    qint64 maxCells = 1000000;
};

enum class Failure {
    notAnArchive,  // not a zip file, or a damaged one
    tooManyEntries,
    tooLarge,      // a part or all parts together inflate beyond the limits
    missingPart,   // a zip file, but not a document of that kind
    malformed,     // a part that is not well-formed XML
};

template <class T>
struct Result {
    std::optional<T> value;
    Failure failure = Failure::malformed; // only read when there is no value
    explicit operator bool() const { return value.has_value(); }
};

using Rows = QList<QStringList>;

struct Sheet {
    Rows rows;
    // Rows or columns beyond the limits were left out.
    bool truncated = false;
};

// The text of each paragraph of the document body, in order (empty paragraphs
// kept: they are the document's blank lines). Tabs and line breaks inside a
// paragraph become "\t" and "\n".
Result<QStringList> docxParagraphs(const QByteArray &bytes, const Limits &limits = {});

// The first sheet of the workbook, in the order the workbook lists its sheets.
// Cells land in their lettered column and rows at their number (missing cells
// and rows read empty; empty rows at the end are dropped). Shared strings,
// inline strings, formula results, numbers and booleans are read as text.
Result<Sheet> xlsxFirstSheet(const QByteArray &bytes, const Limits &limits = {});

// Zero-based column of a cell reference ("A1" → 0, "AB7" → 27); none for a
// reference without leading letters or one past the limit of three letters.
std::optional<int> columnOfReference(QStringView reference);

} // namespace OfficeReader
