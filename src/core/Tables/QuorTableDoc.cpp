// The document's layout: new documents, readers, repair on load, display texts
// and the plain-text projection saved beside it.
#include "QuorTableDoc.h"

#include "QuorTableDisplay.h"
#include "QuorTableFormula.h"
#include "QuorTableText.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace QuorTableDoc {

// The smallest usable table: one text field, one record without cells and one grid view. The
// field's id is made first because it must appear both in "fields" and in the view's "fieldOrder".
QJsonObject empty(const QString &fieldName)
{
    const QString f = newId(), r = newId(), w = newId();
    QJsonObject view{
        {QStringLiteral("id"), w},
        {QStringLiteral("name"), QStringLiteral("Grid")},
        {QStringLiteral("type"), QStringLiteral("grid")},
        {QStringLiteral("fieldOrder"), QJsonArray{f}},
        {QStringLiteral("hiddenFieldIds"), QJsonArray{}},
        {QStringLiteral("sorts"), QJsonArray{}},
        {QStringLiteral("query"), QString()},
    };
    return QJsonObject{
        {QStringLiteral("v"), 1},
        {QStringLiteral("fields"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), f}, {QStringLiteral("name"), fieldName},
                                {QStringLiteral("type"), QStringLiteral("text")}}}},
        {QStringLiteral("records"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), r}, {QStringLiteral("cells"), QJsonObject{}}}}},
        {QStringLiteral("views"), QJsonArray{view}},
    };
}

// Only the first view is read. A missing, empty or misshapen list gives an empty object, whose
// lookups are Undefined, so callers fall through to their defaults.
QJsonObject view(const QJsonObject &doc)
{
    const auto views = objectList(doc, u"views");
    if (!views || views->isEmpty())
        return {};
    return views->first();
}

QList<QJsonObject> fields(const QJsonObject &doc)
{
    return objectList(doc, u"fields").value_or(QList<QJsonObject>{});
}

QList<QJsonObject> records(const QJsonObject &doc)
{
    return objectList(doc, u"records").value_or(QList<QJsonObject>{});
}

qsizetype recordCount(const QJsonObject &doc)
{
    // As records(): a list with anything but objects in it holds no records.
    const QJsonValue v = doc.value(u"records");
    if (!v.isArray())
        return 0;
    const QJsonArray array = v.toArray();
    for (const auto e : array)
        if (!e.isObject())
            return 0;
    return array.size();
}

namespace {

// One element that is not a string rejects the whole list: ["a", 3] gives nothing, while [] gives
// an empty list. Callers rely on the difference, since an empty list is a stored answer and
// nothing means use the default.
std::optional<QStringList> strictStringList(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

QJsonArray stringArray(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

// Fields in the view's order without the hidden ones. Ids in the order that name no field are
// skipped, and a field missing from a readable "fieldOrder" is not shown; normalized() appends
// such fields so that they stay visible.
QList<QJsonObject> visibleFields(const QJsonObject &doc)
{
    const QJsonObject v = view(doc);
    const QList<QJsonObject> all = fields(doc);
    const QStringList hiddenList = strictStringList(v.value(u"hiddenFieldIds")).value_or(QStringList{});
    const QSet<QString> hidden(hiddenList.begin(), hiddenList.end());
    QHash<QString, qsizetype> byId;
    QStringList defaultOrder;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QJsonValue id = all[i].value(u"id");
        if (!id.isString())
            continue;
        defaultOrder.append(id.toString());
        // Keeping the first of two fields with one id; normalized documents have none.
        if (!byId.contains(id.toString()))
            byId.insert(id.toString(), i);
    }
    // Stored order stands in only when "fieldOrder" is absent or malformed; an empty list is kept
    // as it is and shows no fields.
    const QStringList order = strictStringList(v.value(u"fieldOrder")).value_or(defaultOrder);
    QList<QJsonObject> out;
    for (const QString &id : order) {
        if (hidden.contains(id))
            continue;
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            out.append(all[*it]);
    }
    return out;
}

bool isValidDateString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The length test is needed beside the pattern because $ also matches before a final newline,
    // which would let an eleven-character text through.
    if (text.size() != 10 || !pattern.match(text).hasMatch())
        return false;
    const int y = text.mid(0, 4).toInt();
    const int m = text.mid(5, 2).toInt();
    const int d = text.mid(8, 2).toInt();
    // Stored dates are Gregorian days whatever calendar the user's locale prefers.
    const QDate date(y, m, d);
    // The pattern checks digits only, so the calendar decides the rest: 2023-02-29 matches it but
    // is no day, while 2024-02-29 is accepted.
    return date.isValid() && date.year() == y && date.month() == m && date.day() == d;
}

// The filter operations each field type allows. A type without an entry here takes no filter, and
// normalized() drops any stored on such a field.
const QMap<QString, QStringList> &filterOps()
{
    static const QMap<QString, QStringList> table{
        {QStringLiteral("text"), {QStringLiteral("contains"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
        {QStringLiteral("url"), {QStringLiteral("contains"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
        {QStringLiteral("phone"), {QStringLiteral("contains"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
        {QStringLiteral("email"), {QStringLiteral("contains"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
        {QStringLiteral("number"),
         {QStringLiteral("eq"), QStringLiteral("gt"), QStringLiteral("lt"), QStringLiteral("empty"),
          QStringLiteral("notEmpty")}},
        {QStringLiteral("date"),
         {QStringLiteral("eq"), QStringLiteral("before"), QStringLiteral("after"), QStringLiteral("empty"),
          QStringLiteral("notEmpty")}},
        {QStringLiteral("checkbox"), {QStringLiteral("is")}},
        {QStringLiteral("select"), {QStringLiteral("any"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
        {QStringLiteral("multiSelect"), {QStringLiteral("any"), QStringLiteral("empty"), QStringLiteral("notEmpty")}},
    };
    return table;
}

namespace {

// Brings a stored filter value into the form its field's type needs. Nothing as a result means the
// filter cannot be used, and normalized() then leaves it out.
std::optional<QJsonValue> normalizedFilterValue(const QJsonObject &field, const QString &op, const QJsonValue &value)
{
    // These two operations compare with no value, so whatever was stored becomes true. They are
    // handled before the type checks, which could otherwise reject the filter for a missing value.
    if (op == u"empty" || op == u"notEmpty")
        return QJsonValue(true);
    const QString type = fieldType(field);
    if (type == u"checkbox")
        return QJsonValue(truth(value));
    // Booleans count as 1 and 0. Strings are trimmed first because readNumber() takes no blanks,
    // and non-finite results are refused because JSON has no way to write them.
    if (type == u"number") {
        std::optional<double> n;
        if (value.isBool())
            n = value.toBool() ? 1.0 : 0.0;
        else if (value.isDouble())
            n = value.toDouble();
        else if (value.isString())
            n = readNumber(QuorTableText::trimBlanks(value.toString()));
        if (!n || !std::isfinite(*n))
            return std::nullopt;
        return QJsonValue(*n);
    }
    if (type == u"date") {
        if (value.isString() && isValidDateString(value.toString()))
            return value;
        return std::nullopt;
    }
    // Ids of choices the field no longer has are dropped: with choices a and b, ["a", "x"] becomes
    // ["a"], while ["x"] leaves nothing and so drops the filter.
    if (type == u"select" || type == u"multiSelect") {
        QSet<QString> known;
        for (const QuorTableChoice &c : choices(field))
            known.insert(c.id);
        QJsonArray out;
        for (const QString &id : stringList(value).value_or(QStringList{})) {
            if (known.contains(id))
                out.append(id);
            if (out.size() == kMaxFilterChoiceIds)
                break;
        }
        if (out.isEmpty())
            return std::nullopt;
        return QJsonValue(out);
    }
    // The remaining types filter by text, which must be a string and must not be empty after
    // cutting to the limit.
    if (!value.isString())
        return std::nullopt;
    const QString cutText = QuorTableText::cut(value.toString(), kMaxFilterText);
    if (cutText.isEmpty())
        return std::nullopt;
    return QJsonValue(cutText);
}

} // namespace

// Repairs a copy of the document and returns it. Fields are settled first, because the order, the
// hidden list and the filters are then checked against the ids that were kept. Records are passed
// through unchanged, even cells of dropped fields.
QJsonObject normalized(const QJsonObject &input)
{
    QJsonObject doc = input;
    QList<QJsonObject> kept;
    QStringList keptIds;
    QSet<QString> keptSet;
    const QJsonValue rawFields = doc.value(u"fields");
    for (const QJsonValue &e : rawFields.toArray()) {
        // The limit counts kept fields, so malformed or duplicate entries before it use up no
        // place.
        if (kept.size() >= kMaxFields)
            break;
        if (!e.isObject())
            continue;
        const QJsonObject f = e.toObject();
        const QJsonValue id = f.value(u"id");
        // The first field with an id wins. Later code looks fields up by id, so ids must be unique
        // and not empty.
        if (f.isEmpty() || !id.isString() || id.toString().isEmpty() || keptSet.contains(id.toString()))
            continue;
        kept.append(f);
        keptIds.append(id.toString());
        keptSet.insert(id.toString());
    }
    doc.insert(QStringLiteral("fields"), toArray(kept));

    QJsonObject v = view(input);
    QStringList order;
    for (const QString &id : strictStringList(v.value(u"fieldOrder")).value_or(QStringList{})) {
        if (keptSet.contains(id))
            order.append(id);
    }
    // Kept fields the order does not mention go to its end in stored order: fields a, b, c with
    // the order ["c", "x"] give ["c", "a", "b"].
    const QSet<QString> inOrder(order.begin(), order.end());
    for (const QString &id : keptIds) {
        if (!inOrder.contains(id))
            order.append(id);
    }
    v.insert(QStringLiteral("fieldOrder"), stringArray(order));

    // An absent or malformed hidden list is left as it stands, since visibleFields() reads it as
    // hiding nothing.
    if (const auto hidden = strictStringList(v.value(u"hiddenFieldIds"))) {
        QStringList keptHidden;
        for (const QString &id : *hidden) {
            if (keptSet.contains(id))
                keptHidden.append(id);
        }
        v.insert(QStringLiteral("hiddenFieldIds"), stringArray(keptHidden));
    }

    QJsonArray filters;
    const QJsonValue rawFilters = v.value(u"filters");
    for (const QJsonValue &e : rawFilters.isArray() ? rawFilters.toArray() : QJsonArray{}) {
        if (filters.size() >= kMaxFilters)
            break;
        if (!e.isObject())
            continue;
        const QJsonObject filter = e.toObject();
        const QJsonValue fieldId = filter.value(u"fieldId");
        const QJsonValue op = filter.value(u"op");
        if (filter.isEmpty() || !fieldId.isString() || !keptSet.contains(fieldId.toString()) || !op.isString())
            continue;
        // kept and keptIds are filled together, so a position in one is the position in the other.
        // The keptSet test above ensures that indexOf() finds the id.
        const QJsonObject &field = kept[keptIds.indexOf(fieldId.toString())];
        const QJsonValue type = field.value(u"type");
        if (!type.isString())
            continue;
        const auto ops = filterOps().constFind(type.toString());
        if (ops == filterOps().constEnd() || !ops->contains(op.toString()))
            continue;
        const auto value = normalizedFilterValue(field, op.toString(), filter.value(u"value"));
        if (!value)
            continue;
        // Building the filter anew keeps just these three keys and stores the converted value in
        // place of the raw one.
        filters.append(QJsonObject{{QStringLiteral("fieldId"), fieldId}, {QStringLiteral("op"), op},
                                   {QStringLiteral("value"), *value}});
    }
    v.insert(QStringLiteral("filters"), filters);
    replaceView(v, doc);
    return doc;
}

// Reads the field again on each call, which suits a single cell. Loops over many cells should
// build one QuorTableFieldDisplay per field, as projectBody() does.
QString display(const QJsonObject &field, const QJsonValue &value)
{
    return QuorTableFieldDisplay(field).text(value);
}

// A line of field names, then a line per record, with tabs between columns: fields Name and Done
// with one ticked record give "Name\tDone" and then "Milk\ttrue". Hidden fields are left out, and
// the view's filters are not consulted here.
QString projectBody(const QJsonObject &doc)
{
    QList<QuorTableFieldDisplay> shown;
    QStringList names;
    for (const QJsonObject &f : visibleFields(doc)) {
        const QJsonValue name = f.value(u"name");
        // A field without a string name still takes an empty place, so the names stay in line with
        // the cells below.
        names.append(name.isString() ? name.toString() : QString());
        shown.append(QuorTableFieldDisplay(f));
    }
    QString body = names.join(u'\t');
    // Records come through QuorTableFormula, not from records() here, so that formula fields have
    // values to show.
    for (const QJsonObject &record : QuorTableFormula::records(doc)) {
        const QJsonValue cellsValue = record.value(u"cells");
        const QJsonObject cells = cellsValue.isObject() ? cellsValue.toObject() : QJsonObject{};
        body += u'\n';
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (i > 0)
                body += u'\t';
            // A missing cell reads as Undefined and adds no text, but its tab is already written,
            // so later columns keep their position.
            body += shown[i].text(cells.value(shown[i].id()));
        }
    }
    return QuorTableText::cut(body, kMaxBodyText);
}

} // namespace QuorTableDoc
