/*
 * Holds the grid's rules for typed text, dates, number display and drag and drop, as free
 * functions that work on their arguments alone. Text that does not parse comes back as nullopt, or
 * unchanged from formattedNumber, so the caller decides what happens to it. moveRecord is the one
 * that changes a document: it takes positions in the order the view shows and rewrites the stored
 * order to match.
 */
#include "TableGridRules.h"

#include "Tables/QuorTableDoc.h"
#include "Support/TextUtil.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace TableGridRules {

std::optional<double> numberEntry(const QString &text)
{
    // Stricter than a general number parser: "5.", ".5" and "-1e3" pass, while "1,000", "inf" and
    // an empty text do not.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed.startsWith(u'+') ? trimmed.mid(1) : trimmed, &ok);
    // The pattern sets no limit on size, so a text such as 1e999 gets this far and is refused
    // here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDate> dateFromText(const QString &text)
{
    QList<int> parts;
    // Empty pieces and pieces that are not integers are dropped before the count, so exactly three
    // numbers must remain.
    for (const QString &piece : text.split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = piece.toInt(&ok, 10);
        if (ok)
            parts.append(v);
    }
    if (parts.size() != 3)
        return std::nullopt;
    // Out-of-range months and days roll over, as a calendar adding components would.
    QDate date(parts[0], 1, 1);
    if (!date.isValid())
        return std::nullopt;
    // Counting from 1 January keeps addMonths from cutting the day to a shorter month's end,
    // because the day is added last. 2024-02-30 becomes 1 February plus 29 days, 2024-03-01, and
    // 2024-13-01 becomes 2025-01-01.
    date = date.addMonths(parts[1] - 1).addDays(parts[2] - 1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString dateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QChar(u'0'))
        .arg(date.month(), 2, 10, QChar(u'0'))
        .arg(date.day(), 2, 10, QChar(u'0'));
}

bool isTypedCharacter(const QString &text)
{
    if (text.isEmpty() || TextUtil::graphemeCount(text) != 1)
        return false;
    // One visible character can consist of several code points, and a single refused one refuses
    // the whole text.
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
        // These are private use code points, which the category test above lets through.
        if (c >= 0xF700 && c <= 0xF8FF)
            return false;
    }
    return true;
}

// Counts the spans whose end the position has passed. With sums 0, 100, 200, 300, position 150
// gives 1 and 350 gives 3, the slot after the last item; exactly 100 still gives 0. Empty sums
// give 0.
int dragTarget(const QList<double> &sums, double position)
{
    const int n = int(sums.size()) - 1;
    int b = 0;
    for (int k = 1; k <= n; ++k) {
        if (position > sums[k])
            ++b;
    }
    return std::min(b, std::max(n, 0));
}

QString formattedNumber(const QString &text, const QJsonObject &format)
{
    const std::optional<double> value = QuorTableDoc::readNumber(text);
    if (!value)
        return text;
    const bool general = format.value(u"style") == QJsonValue(QStringLiteral("general"));
    int places = 2;
    const QJsonValue p = format.value(u"decimalPlaces");
    // Only a whole number from 0 to 20 is accepted; anything else leaves two places.
    if (p.isDouble() && p.toDouble() == std::floor(p.toDouble()) && p.toDouble() >= 0 && p.toDouble() <= 20)
        places = int(p.toDouble());
    const bool grouping = format.value(u"useGrouping").isBool() ? format.value(u"useGrouping").toBool() : true;
    // Made once: a number cell is formatted on every paint.
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    static const QLocale plain = [] {
        QLocale l(QLocale::English, QLocale::UnitedStates);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    const QLocale &locale = grouping ? grouped : plain;
    double v = *value;
    QString out;
    if (general) {
        // Up to 20 fraction digits, trailing zeros dropped.
        out = locale.toString(v, 'f', 20);
        if (out.contains(u'.')) {
            while (out.endsWith(u'0'))
                out.chop(1);
            if (out.endsWith(u'.'))
                out.chop(1);
        }
        // Doubles print noise past their 17 significant digits; the shortest round trip is what was stored.
        const QString shortest = QString::number(v, 'g', 17);
        // In exponent form the digits after the point do not tell the number of decimal places, so
        // such a value keeps the text made above.
        if (!shortest.contains(u'e') && !shortest.contains(u'E')) {
            bool ok = false;
            const double back = shortest.toDouble(&ok);
            if (ok && back == v) {
                const qsizetype dot = shortest.indexOf(u'.');
                const int digits = dot < 0 ? 0 : int(shortest.size() - dot - 1);
                out = locale.toString(v, 'f', std::min(digits, 20));
            }
        }
    } else {
        // Half up, not the binary representation's nearest: 2.675 with two places is 2.68.
        const double scale = std::pow(10.0, places);
        // The small addend makes up for products that land just under a half: 1.005 * 100 is
        // 100.49999999999999, which would otherwise round down to 1.00 instead of 1.01. Rounding
        // the absolute value and restoring the sign after it sends negative halves away from zero,
        // so -2.675 becomes -2.68.
        const double rounded = std::floor(std::abs(v) * scale + 0.5 + 1e-9) / scale;
        v = v < 0 ? -rounded : rounded;
        out = locale.toString(v, 'f', places);
    }
    if (out.startsWith(u'-') && QLocale::c().toDouble(out.mid(1).remove(u','), nullptr) == 0)
        out = out.mid(1); // no negative zero
    return out;
}

namespace {

// Every record tagged with its stored position in the id the view reads, so
// the view's order can be mapped back to positions whatever the ids were.
QString tagOf(qsizetype position)
{
    return QStringLiteral("\u0001row") + QString::number(position);
}

std::optional<qsizetype> positionOf(const QJsonObject &record)
{
    const QString id = record.value(u"id").toString();
    if (!id.startsWith(QStringLiteral("\u0001row")))
        return std::nullopt;
    bool ok = false;
    // The tag's prefix is four characters long, the control character and "row", so the position
    // starts at index 4.
    const qsizetype p = id.mid(4).toLongLong(&ok);
    return ok ? std::optional<qsizetype>(p) : std::nullopt;
}

} // namespace

// Moves the shown row at index so that it stands before the shown row at target; a target equal to
// the number of shown rows means the end. The work is done on tagged copies and doc is written
// only in the last steps, so a return of false leaves it untouched.
bool moveRecord(QJsonObject &doc, int index, int target, QuorTableFormulaCache *cache)
{
    const QJsonValue recordsValue = doc.value(u"records");
    if (!recordsValue.isArray())
        return false;
    const QJsonArray stored = recordsValue.toArray();
    QJsonObject tagged = doc;
    QJsonArray taggedRecords;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QJsonObject r = stored[i].toObject();
        r.insert(QStringLiteral("id"), tagOf(i));
        taggedRecords.append(r);
    }
    tagged.insert(QStringLiteral("records"), taggedRecords);

    const QList<QJsonObject> shown = QuorTableDoc::filteredOrder(tagged, cache);
    const int m = int(shown.size());
    if (index < 0 || index >= m || target < 0 || target > m)
        return false;
    const std::optional<qsizetype> moved = positionOf(shown[index]);
    const std::optional<qsizetype> before = target < m ? positionOf(shown[target]) : std::nullopt;
    if (!moved)
        return false;

    // Rows hidden by the search or a filter need a place in the stored order too, so the view is
    // read again without either. Its sorts stay, which turns the order on screen into the stored
    // one.
    QJsonObject unfiltered = tagged;
    QJsonObject view = QuorTableDoc::view(unfiltered);
    view.insert(QStringLiteral("query"), QString());
    view.insert(QStringLiteral("filters"), QJsonArray());
    QuorTableDoc::replaceView(view, unfiltered);
    QList<qsizetype> order;
    QList<bool> placed(stored.size(), false);
    for (const QJsonObject &r : QuorTableDoc::filteredOrder(unfiltered, cache)) {
        const std::optional<qsizetype> p = positionOf(r);
        if (p && *p < stored.size() && !placed[*p]) {
            placed[*p] = true;
            order.append(*p);
        }
    }
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (!placed[i])
            order.append(i); // never drop a record the view did not list
    }
    // Dropped before itself: it stays where the view's order puts it.
    if (!before || *before != *moved) {
        order.removeOne(*moved);
        // Looked up after the removal, since taking the row out shifts those behind it. Moving 0
        // before 2 in 0, 1, 2, 3 leaves 1, 2, 3, finds 2 at index 1 and gives 1, 0, 2, 3. Without
        // a row to stand before, the moved one goes after all others, hidden ones included.
        const qsizetype at = before ? order.indexOf(*before) : -1;
        if (at < 0)
            order.append(*moved);
        else
            order.insert(at, *moved);
    }

    QJsonArray records;
    // The untouched originals are written back, so the records keep their own ids and no tag
    // reaches the document.
    for (qsizetype p : order)
        records.append(stored[p]);
    doc.insert(QStringLiteral("records"), records);
    QJsonObject v = QuorTableDoc::view(doc);
    // The sorted order is now the stored order; a sort left active would move the row away from
    // where it was dropped.
    v.insert(QStringLiteral("sorts"), QJsonArray());
    QuorTableDoc::replaceView(v, doc);
    return true;
}

} // namespace TableGridRules
