#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class QuorTableFormulaCache;

// The grid's rules that need no window: what a typed number is, how a cell's
// date text is read, which key press is a typed character, where a drag drops
// and how a row move rewrites the document.
namespace TableGridRules {

// A number as the number cell stores it: optional sign, digits with an optional
// point (or a leading point), optional exponent; finite. Blanks around it are dropped.
std::optional<double> numberEntry(const QString &text);

// "year-month-day" read leniently: pieces between hyphens, those that are
// integers kept; exactly three make the date. Anything else gives nothing
// (the caller takes today).
std::optional<QDate> dateFromText(const QString &text);
// A day as the date cell stores it: four-digit year, two-digit month and day.
QString dateText(const QDate &date);

// Exactly one user-perceived character with no control or format character
// and nothing from the private range that function keys report.
bool isTypedCharacter(const QString &text);

// The drop boundary for a content coordinate: how many running sums (past the
// first) lie strictly below it, capped at the count.
int dragTarget(const QList<double> &sums, double position);

// Numbers in the en_US style of a field's number format: two decimals and
// grouping unless the format says otherwise; other text unchanged.
QString formattedNumber(const QString &text, const QJsonObject &numberFormat);

// Moves the shown record at `index` before the shown record at `target` (or to
// the end when `target` is the count). The view's current order, hidden records
// included, becomes the stored order and the sorts are cleared. Records are
// placed by position, never by id, so records that share an id or have none
// are neither lost nor doubled. False when the indexes are out of range.
// `cache` holds the open table's formula values, read when the view's order depends on them.
bool moveRecord(QJsonObject &doc, int index, int target, QuorTableFormulaCache *cache = nullptr);

} // namespace TableGridRules
