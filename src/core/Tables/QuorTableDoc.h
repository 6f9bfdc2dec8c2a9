#pragma once

#include "QuorTableJsonBuild.h"

class QuorTableFormulaCache;

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The table document: one JSON object {"v", "fields", "records", "views"} that
// holds everything a table is. It is kept as a QJsonObject so that whole-document
// copies (edit on a copy, undo snapshots) share storage until written.
//
// Cell values are QJsonValue; an Undefined value stands for an absent cell
// ("no value") throughout. Every function here is pure or changes only the
// document passed in, never throws, and reads wrong shapes as defaults.
struct QuorTableChoice {
    QString id;
    QString name;
    QString color;
    friend bool operator==(const QuorTableChoice &, const QuorTableChoice &) = default;
};

namespace QuorTableDoc {

inline constexpr int kMaxFields = 50;
inline constexpr int kMaxRecords = 2000;
inline constexpr int kMaxFilters = 6;
inline constexpr int kMaxFilterChoiceIds = 100;
inline constexpr int kMaxFilterText = 200;
inline constexpr int kMaxBodyText = 500000;
inline constexpr int kMaxFieldName = 120;
inline constexpr int kMaxChoices = 100;
inline constexpr int kMaxChoiceName = 80;
inline constexpr int kMaxText = 10000;
inline constexpr int kMaxUrl = 2000;
inline constexpr qint64 kMaxDocumentBytes = 2000000;
inline constexpr qint64 kMaxPasteBytes = 2000000;

// ---- Format ----------------------------------------------------------------

// A record's cells, empty when it has none or they are not an object.
QJsonObject cellsOf(const QJsonObject &record);
QJsonObject empty(const QString &fieldName);
QJsonObject view(const QJsonObject &doc);
QList<QJsonObject> fields(const QJsonObject &doc);
QList<QJsonObject> records(const QJsonObject &doc);
// records(doc).size(), without copying out a record.
qsizetype recordCount(const QJsonObject &doc);
QList<QJsonObject> visibleFields(const QJsonObject &doc);
bool isValidDateString(const QString &text);
QJsonObject normalized(const QJsonObject &doc);
const QMap<QString, QStringList> &filterOps();
QString display(const QJsonObject &field, const QJsonValue &value);

// The field's string "type", or "text" when it has none.
QString fieldType(const QJsonObject &field);
// A fresh random id in lower-case UUID text.
QString newId();
// The same as its kIdLength US-ASCII bytes, written to out.
inline constexpr qsizetype kIdLength = 36;
void newAsciiId(char *out);

// ---- Value conversions ------------------------------------------------------

bool truth(const QJsonValue &value);
std::optional<QString> text(const QJsonValue &value);
std::optional<QStringList> stringList(const QJsonValue &value);
bool isEmpty(const QJsonValue &value);
QList<QuorTableChoice> choices(const QJsonObject &field);
void replaceView(const QJsonObject &view, QJsonObject &doc);
QString columnLabel(qsizetype index);
// Undefined when the text gives no value (a select text naming no choice).
QJsonValue coerce(const QJsonObject &field, const QString &text);

// A floating-point literal in the C locale, the whole text: optional sign,
// digits with an optional point, optional exponent; no blanks, no grouping,
// finite values only.
std::optional<double> readNumber(QStringView text);
// The list of objects under `key`; an absent key reads as an empty list and a
// present value of another shape as nothing.
std::optional<QList<QJsonObject>> objectList(const QJsonObject &object, QStringView key);
// Whether objectList() would give a list, read from the elements' types alone: an edit
// that checks the records before writing one of them back touches no other record.
bool isObjectList(const QJsonObject &object, QStringView key);
QJsonArray toArray(const QList<QJsonObject> &objects);

// ---- Records and columns ----------------------------------------------------

void addRecord(QJsonObject &doc, const std::optional<QString> &beforeId);
void addRecord(QJsonObject &doc);
void deleteRecord(QJsonObject &doc, const QString &id);
void moveRecord(QJsonObject &doc, const QString &id, const std::optional<QString> &beforeId);
void moveField(QJsonObject &doc, const QString &id, const std::optional<QString> &afterFieldId);
void resizeField(QJsonObject &doc, const QString &id, double width);
void resizeRecord(QJsonObject &doc, const QString &id, double height);
double recordHeight(const QJsonObject &record);
double contentRowHeight(const QJsonObject &record, const QList<QJsonObject> &fields, const QList<double> &widths);

// ---- Filters, search and sorting -------------------------------------------

// The records the view shows, in its order, with their formula values; `cache`
// holds the open table's values from earlier runs.
QList<QJsonObject> filteredRecords(const QJsonObject &doc, QuorTableFormulaCache *cache = nullptr);
// The same records in the same order, for callers that read which records show
// and where: formulas run only when a filter, the search or the sort reads a
// formula field, and the records are otherwise as stored.
QList<QJsonObject> filteredOrder(const QJsonObject &doc, QuorTableFormulaCache *cache = nullptr);
// True when filteredRecords keeps every record (no search text, no filter on an
// existing field): what it keeps is then known without running a formula.
bool showsEveryRecord(const QJsonObject &doc);
bool matchesFilter(const QJsonObject &field, const QJsonValue &value, const QJsonObject &filter);
std::optional<QJsonObject> columnFilter(const QJsonObject &doc, const QString &fieldId);
void setFilter(QJsonObject &doc, const QString &fieldId, const std::optional<QJsonObject> &filter);
void setSort(QJsonObject &doc, const QString &fieldId, const std::optional<QString> &direction);

// ---- Fields and choices -----------------------------------------------------

void addField(QJsonObject &doc, const QString &name, std::optional<qsizetype> boundary = std::nullopt);
void renameField(QJsonObject &doc, const QString &id, const QString &name);
// The field's "numberFormat" ({"style", "decimalPlaces", "useGrouping"}), replaced whole.
void setNumberFormat(QJsonObject &doc, const QString &id, const QJsonObject &format);
void deleteField(QJsonObject &doc, const QString &id);
// An Undefined value removes the cell.
void setCell(QJsonObject &doc, const QString &recordId, const QString &fieldId, const QJsonValue &value);
void changeType(QJsonObject &doc, const QString &id, const QString &type, const QStringList &starterNames);
std::optional<QString> addChoice(QJsonObject &doc, const QString &fieldId, const QString &name);
void moveChoice(QJsonObject &doc, const QString &fieldId, const QString &choiceId, qsizetype toIndex);
void editChoice(QJsonObject &doc, const QString &fieldId, const QString &choiceId,
                const std::optional<QString> &name, const std::optional<QString> &color, bool remove);

// ---- CSV --------------------------------------------------------------------

using Rows = QList<QStringList>;
QChar importDelimiter(const QString &text);
Rows parseCSV(const QString &text);

// The cells of an imported file in one text, read in the order they lie: what
// an import reads 100,000 times, without a string of its own per cell. The
// rows are those of parseCSV, blank rows dropped.
class CsvCells {
public:
    static CsvCells read(const QString &text);
    static CsvCells of(const Rows &rows);
    // What the data rows' values leave possible for each column's type, told
    // each value as it is read, while it is still in the processor's caches:
    // the import reads the cells once more, to write them, and not a third time.
    struct Columns;
    const Columns &columns() const { return *m_columns; }
    // Here rather than out of line: the import asks for every cell.
    qsizetype rowCount() const { return m_rowEnd.size() - 1; }
    qsizetype width(qsizetype row) const { return m_rowEnd[row + 1] - m_rowEnd[row]; }
    QStringView cell(qsizetype row, qsizetype column) const
    {
        const qsizetype k = m_rowEnd[row] + column;
        const qsizetype start = k == 0 ? 0 : m_cellEnd[k - 1];
        return QStringView(m_text).sliced(start, m_cellEnd[k] - start);
    }

private:
    struct Sink;
    QString m_text;
    QList<qsizetype> m_cellEnd;        // where each cell ends in m_text
    QList<qsizetype> m_rowEnd = {0};   // where each row's cells end, after a leading 0
    std::shared_ptr<const Columns> m_columns; // views of m_text, which never changes once read
};

QJsonObject document(const CsvCells &cells);
QJsonObject document(const Rows &rows);
// The same import written through a chosen storage, with ids from makeId: the
// ways of writing it are held to giving the same document.
QJsonObject document(const CsvCells &cells, QuorTableJsonBuild::Storage build, const std::function<QString()> &makeId);
QJsonObject document(const Rows &rows, QuorTableJsonBuild::Storage build, const std::function<QString()> &makeId);
QString infer(const QStringList &texts);
QJsonArray choices(const QStringList &texts);
QString csv(const QJsonObject &doc);

// ---- Pasting ----------------------------------------------------------------

QString pasteSource(const QString &plain, const QString &html);
std::optional<QString> tsv(const QString &html);
QString plainCell(const QString &html);
Rows clipboardRows(const QString &text);
Rows clipboardRows(const QString &text, QChar delimiter);
bool pasteRange(QJsonObject &doc, const QString &recordId, const QString &fieldId, const QString &source,
                QuorTableFormulaCache *cache = nullptr);

// ---- Body text --------------------------------------------------------------

QString projectBody(const QJsonObject &doc);

// Compact JSON size in bytes, or -1 when the document cannot be written.
qint64 jsonSize(const QJsonObject &doc);

} // namespace QuorTableDoc
