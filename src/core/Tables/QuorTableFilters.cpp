// The records the grid shows: the view's filters, its search text and its sort.
#include "QuorTableDisplay.h"
#include "QuorTableDoc.h"
#include "QuorTableFormula.h"

#include "Support/TextUtil.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace QuorTableDoc {

namespace {

// Canonically equivalent texts compare equal; otherwise Unicode code point order.
int compareCodePoints(const QString &a, const QString &b)
{
    // Comparing QString directly would go by UTF-16 units, where surrogate pairs sort below U+E000
    // to U+FFFF. As UCS-4, U+1F600 correctly comes after U+FF5E, although its first unit, D83D, is
    // smaller.
    const QList<uint> x = TextUtil::nfc(a).toUcs4();
    const QList<uint> y = TextUtil::nfc(b).toUcs4();
    const auto r = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Decides whether one cell passes one filter. The order of the tests matters: empty, notEmpty and
// contains work on the shown text for every field type, and only then does the type decide how the
// operator is read.
bool matches(const QuorTableFieldDisplay &field, const QJsonValue &value, const QJsonObject &filter)
{
    const QJsonValue opValue = filter.value(u"op");
    const QString op = opValue.isString() ? opValue.toString() : QString();
    const QString &type = field.type();
    const QJsonValue target = filter.value(u"value");
    if (op == u"empty")
        return field.text(value).isEmpty();
    if (op == u"notEmpty")
        return !field.text(value).isEmpty();
    if (op == u"contains") {
        const QString needle = target.isString() ? target.toString() : QString();
        return field.text(value).contains(needle, Qt::CaseInsensitive);
    }
    // For checkboxes the operator plays no part; the cell passes when its truth value equals that
    // of the target.
    if (type == u"checkbox")
        return truth(value) == truth(target);
    if (type == u"number") {
        const auto n = readNumber(field.text(value));
        // A cell whose text gives no number fails whatever the operator, and so does a target that
        // is not a JSON number.
        if (!n || !target.isDouble())
            return false;
        const double t = target.toDouble();
        if (op == u"eq")
            return *n == t;
        if (op == u"gt")
            return *n > t;
        // Any operator other than eq and gt ends up here and is read as less than.
        return *n < t;
    }
    if (type == u"date") {
        const QString t = field.text(value);
        if (t.isEmpty() || !target.isString())
            return false;
        const int c = compareCodePoints(t, target.toString());
        if (op == u"eq")
            return c == 0;
        if (op == u"before")
            return c < 0;
        return c > 0;
    }
    if (op == u"any") {
        // A target that is not a list, or that holds something other than strings, does not
        // restrict anything: the cell passes. An empty list is different, as no id can be in it,
        // so each cell fails.
        if (!target.isArray())
            return true;
        QStringList wanted;
        for (const QJsonValue &e : target.toArray()) {
            if (!e.isString())
                return true;
            wanted.append(e.toString());
        }
        QStringList ids;
        if (value.isString()) {
            ids.append(value.toString());
        } else if (value.isArray()) {
            for (const QJsonValue &e : value.toArray()) {
                if (!e.isString()) {
                    // One entry that is not a string voids the whole cell value: the ids collected
                    // so far are dropped and the cell matches nothing.
                    ids.clear();
                    break;
                }
                ids.append(e.toString());
            }
        }
        for (const QString &id : ids) {
            if (wanted.contains(id))
                return true;
        }
        return false;
    }
    // An operator not handled for this field type lets the record through instead of hiding it.
    return true;
}

// Sort value of one record, worked out once before sorting so that comparisons need not format
// cells again. The text key is set exactly when rank is 1, and the comparison relies on that when
// it dereferences it.
struct SortKey {
    int rank = 0;          // formula sorts: 0 numeric, 1 text
    double number = 0;
    std::optional<QCollatorSortKey> text;
};

} // namespace

bool matchesFilter(const QJsonObject &field, const QJsonValue &value, const QJsonObject &filter)
{
    // Builds the display object on each call; shownRecords builds one per filter and reuses it for
    // all records.
    return matches(QuorTableFieldDisplay(field), value, filter);
}

// Tells from the view alone, without testing a record, that nothing is hidden. False means only
// that a search or a usable filter exists, which may still let all records pass. Sorting is
// ignored, as it reorders but drops nothing.
bool showsEveryRecord(const QJsonObject &doc)
{
    const QJsonObject v = view(doc);
    const QJsonValue queryValue = v.value(u"query");
    if (!TextUtil::trimmed(queryValue.isString() ? queryValue.toString() : QString()).isEmpty())
        return false;
    const QJsonValue rawFilters = v.value(u"filters");
    if (!rawFilters.isArray() || rawFilters.toArray().isEmpty())
        return true;
    QSet<QString> fieldIds;
    for (const QJsonObject &f : fields(doc)) {
        const QJsonValue id = f.value(u"id");
        if (id.isString())
            fieldIds.insert(id.toString());
    }
    for (const QJsonValue &e : rawFilters.toArray()) {
        const QJsonObject f = e.toObject();
        const QJsonValue fieldId = f.value(u"fieldId");
        // Must agree with the test for usable filters in shownRecords: a filter that is empty or
        // names an unknown field hides nothing there, so it must not count here.
        if (!f.isEmpty() && fieldId.isString() && fieldIds.contains(fieldId.toString()))
            return false;
    }
    return true;
}

namespace {

// The view's records; `orderOnly`: the caller reads which records show and in
// what order, so formulas run only when a filter, the search or the sort reads
// a formula field.
QList<QJsonObject> shownRecords(const QJsonObject &doc, QuorTableFormulaCache *cache, bool orderOnly)
{
    const QJsonObject v = view(doc);
    const QJsonValue queryValue = v.value(u"query");
    const QString query = TextUtil::trimmed(queryValue.isString() ? queryValue.toString() : QString()).toLower();

    const QList<QJsonObject> allFields = fields(doc);
    QHash<QString, qsizetype> fieldIndex;
    for (qsizetype i = 0; i < allFields.size(); ++i) {
        const QJsonValue id = allFields[i].value(u"id");
        // When two fields share an id, the first one is used for filters and sorting.
        if (id.isString() && !fieldIndex.contains(id.toString()))
            fieldIndex.insert(id.toString(), i);
    }

    struct ActiveFilter {
        QuorTableFieldDisplay field;
        QString fieldId;
        QJsonObject filter;
    };
    QList<ActiveFilter> filters;
    const QJsonValue rawFilters = v.value(u"filters");
    for (const QJsonValue &e : rawFilters.isArray() ? rawFilters.toArray() : QJsonArray{}) {
        const QJsonObject f = e.toObject();
        const QJsonValue fieldId = f.value(u"fieldId");
        if (f.isEmpty() || !fieldId.isString())
            continue;
        const auto it = fieldIndex.constFind(fieldId.toString());
        if (it == fieldIndex.constEnd())
            continue;
        filters.append({QuorTableFieldDisplay(allFields[*it]), fieldId.toString(), f});
    }

    QList<QuorTableFieldDisplay> searched;
    if (!query.isEmpty()) {
        for (const QJsonObject &f : visibleFields(doc))
            searched.append(QuorTableFieldDisplay(f));
    }

    // Formulas are evaluated up front if the caller wants their values. Otherwise the checks below
    // look for a formula field among the filters, the searched fields and the sort.
    bool readsFormula = !orderOnly;
    for (const ActiveFilter &f : filters)
        readsFormula = readsFormula || f.field.type() == u"formula";
    for (const QuorTableFieldDisplay &f : searched)
        readsFormula = readsFormula || f.type() == u"formula";
    // Only the first sort entry is checked because only that one is applied further down.
    if (const auto sortList = objectList(v, u"sorts"); !readsFormula && sortList && !sortList->isEmpty()) {
        const QJsonValue id = sortList->first().value(u"fieldId");
        const auto it = id.isString() ? fieldIndex.constFind(id.toString()) : fieldIndex.constEnd();
        readsFormula = it != fieldIndex.constEnd() && fieldType(allFields[*it]) == u"formula";
    }

    QList<QJsonObject> kept;
    for (const QJsonObject &record : readsFormula ? QuorTableFormula::records(doc, cache) : records(doc)) {
        const QJsonObject cells = cellsOf(record);
        bool pass = true;
        // Filters combine with "and": the first one that fails drops the record.
        for (const ActiveFilter &f : filters) {
            if (!matches(f.field, cells.value(f.fieldId), f.filter)) {
                pass = false;
                break;
            }
        }
        // The search combines with "or" over the visible fields: one field containing the query is
        // enough. Both sides are in lower case, so case does not matter.
        if (pass && !query.isEmpty()) {
            pass = false;
            for (const QuorTableFieldDisplay &f : searched) {
                if (f.text(cells.value(f.id())).toLower().contains(query)) {
                    pass = true;
                    break;
                }
            }
        }
        if (pass)
            kept.append(record);
    }

    const QJsonValue sorts = v.value(u"sorts");
    if (!sorts.isArray() || sorts.toArray().isEmpty())
        return kept;
    const auto sortList = objectList(v, u"sorts");
    if (!sortList || sortList->isEmpty())
        return kept;
    const QJsonObject sort = sortList->first();
    const QJsonValue sortFieldId = sort.value(u"fieldId");
    if (sort.isEmpty() || !sortFieldId.isString() || !fieldIndex.contains(sortFieldId.toString()))
        return kept;
    // Any direction other than "desc" sorts ascending.
    const bool descending = sort.value(u"direction") == QJsonValue(QStringLiteral("desc"));
    const QuorTableFieldDisplay field(allFields[fieldIndex.value(sortFieldId.toString())]);
    const QString &type = field.type();

    // The C locale collates by code points and ignores numeric mode; names still sort as a file browser would.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode compares runs of digits by value, so "Item 2" comes before "Item 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<SortKey> keys;
    keys.reserve(kept.size());
    const bool byNumber = type == u"number";
    const bool byFormula = type == u"formula";
    for (const QJsonObject &record : kept) {
        const QJsonValue value = cellsOf(record).value(sortFieldId.toString());
        const QString shown = field.text(value);
        SortKey key;
        if (byNumber) {
            // A cell without a readable number sorts as 0, so it lands between -5 and 3.
            key.number = readNumber(shown).value_or(0.0);
        } else if (byFormula && value.isDouble() && readNumber(shown)) {
            // The key is the number read back from the shown text, not the raw result, so results
            // that look the same count as equal.
            key.number = *readNumber(shown);
        } else {
            key.rank = 1;
            key.text = collator.sortKey(shown);
        }
        keys.append(std::move(key));
    }
    auto less = [&](const SortKey &a, const SortKey &b) {
        if (byNumber)
            return a.number < b.number;
        // Numeric formula results come before text ones when ascending, and after them when
        // descending.
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 0)
            return a.number < b.number;
        return a.text->compare(*b.text) < 0;
    };
    // Sorts positions instead of records, so that keys[i] keeps belonging to kept[i].
    QList<qsizetype> order(kept.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        // Descending swaps the arguments instead of reversing the result, so ties keep their
        // document order. With A=2, B=1, C=2 this gives A, C, B; reversing an ascending sort would
        // give C, A, B.
        return descending ? less(keys[y], keys[x]) : less(keys[x], keys[y]);
    });
    QList<QJsonObject> out;
    out.reserve(kept.size());
    for (qsizetype i : order)
        out.append(kept[i]);
    return out;
}

} // namespace

QList<QJsonObject> filteredRecords(const QJsonObject &doc, QuorTableFormulaCache *cache)
{
    return shownRecords(doc, cache, false);
}

// For callers that need only which records show and their order. Formula cells may not have been
// evaluated in the result, so take their values from filteredRecords instead.
QList<QJsonObject> filteredOrder(const QJsonObject &doc, QuorTableFormulaCache *cache)
{
    return shownRecords(doc, cache, true);
}

// Returns the first non-empty filter on this field.
std::optional<QJsonObject> columnFilter(const QJsonObject &doc, const QString &fieldId)
{
    const QJsonValue filters = view(doc).value(u"filters");
    for (const QJsonValue &e : filters.isArray() ? filters.toArray() : QJsonArray{}) {
        const QJsonObject f = e.toObject();
        const QJsonValue id = f.value(u"fieldId");
        if (!f.isEmpty() && id.isString() && id.toString() == fieldId)
            return f;
    }
    return std::nullopt;
}

// Replaces all filters on this field with the given one, placed at the end, or just removes them
// when none is given. Entries for other fields are kept as they are.
void setFilter(QJsonObject &doc, const QString &fieldId, const std::optional<QJsonObject> &filter)
{
    QJsonObject v = view(doc);
    const QJsonValue raw = v.value(u"filters");
    QJsonArray out;
    for (const QJsonValue &e : raw.isArray() ? raw.toArray() : QJsonArray{}) {
        const QJsonValue id = e.toObject().value(u"fieldId");
        if (id.isString() && id.toString() == fieldId)
            continue;
        out.append(e);
    }
    if (filter) {
        const QJsonValue op = filter->value(u"op");
        const QJsonValue value = filter->value(u"value");
        // Inserting an undefined value into a QJsonObject leaves the key out, so an empty string
        // stands in and both keys are present in the stored filter.
        out.append(QJsonObject{{QStringLiteral("fieldId"), fieldId},
                               {QStringLiteral("op"), op.isUndefined() ? QJsonValue(QString()) : op},
                               {QStringLiteral("value"), value.isUndefined() ? QJsonValue(QString()) : value}});
    }
    v.insert(QStringLiteral("filters"), out);
    replaceView(v, doc);
}

// Overwrites the whole sort list, so a view set here sorts by one field at most. Without a
// direction the list becomes empty and records show in document order.
void setSort(QJsonObject &doc, const QString &fieldId, const std::optional<QString> &direction)
{
    QJsonObject v = view(doc);
    QJsonArray sorts;
    if (direction)
        sorts.append(QJsonObject{{QStringLiteral("fieldId"), fieldId}, {QStringLiteral("direction"), *direction}});
    v.insert(QStringLiteral("sorts"), sorts);
    replaceView(v, doc);
}

} // namespace QuorTableDoc
