// Field edits, single cells, type changes with cell conversion, and choices.
#include "QuorTableDisplay.h"
#include "QuorTableDoc.h"
#include "QuorTableFormula.h"
#include "QuorTableText.h"

#include <QRegularExpression>
#include <QSet>

namespace QuorTableDoc {

namespace {

// The type names changeType accepts. "formula" is among them although its cells are computed, so
// this list must not be used to decide whether a cell may be written.
const QStringList &typeNames()
{
    static const QStringList names{
        QStringLiteral("text"), QStringLiteral("number"), QStringLiteral("select"), QStringLiteral("multiSelect"),
        QStringLiteral("checkbox"), QStringLiteral("date"), QStringLiteral("url"), QStringLiteral("phone"),
        QStringLiteral("email"), QStringLiteral("image"), QStringLiteral("formula")};
    return names;
}

// The same types without "formula": setCell refuses a field whose type is not listed here.
const QStringList &storableTypes()
{
    static const QStringList names{
        QStringLiteral("text"), QStringLiteral("number"), QStringLiteral("checkbox"), QStringLiteral("date"),
        QStringLiteral("url"), QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("select"),
        QStringLiteral("multiSelect"), QStringLiteral("image")};
    return names;
}

// The order counts: new choices take their color by position, wrapping around after the seventh.
// The list also decides which colors editChoice accepts.
const QStringList &choicePalette()
{
    static const QStringList colors{QStringLiteral("gray"), QStringLiteral("red"), QStringLiteral("orange"),
                                    QStringLiteral("green"), QStringLiteral("blue"), QStringLiteral("purple"),
                                    QStringLiteral("pink")};
    return colors;
}

// Colors for the starter choices given to a column that has no text to make choices from.
const QStringList &starterPalette()
{
    static const QStringList colors{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("green")};
    return colors;
}

// Also finds records and choices, since it reads nothing but "id". The first match wins when ids
// repeat, entries whose id is not a string are passed over, and -1 means not found.
qsizetype fieldIndex(const QJsonArray &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue v = list.at(i).toObject().value(u"id");
        if (v.isString() && v.toString() == id)
            return i;
    }
    return -1;
}

// The "fields" list when it can be written back without losing anything.
std::optional<QJsonArray> fieldList(const QJsonObject &doc)
{
    if (!isObjectList(doc, u"fields"))
        return std::nullopt;
    return doc.value(u"fields").toArray();
}

// The counterpart of fieldList for records. Edits that touch both lists get this one before their
// first write, so a record list that is refused leaves the document as it was.
std::optional<QJsonArray> recordList(const QJsonObject &doc)
{
    if (!isObjectList(doc, u"records"))
        return std::nullopt;
    return doc.value(u"records").toArray();
}

// Missing options, options that are not an object and a choice list that can't be read all give an
// empty array, so callers need no separate error path.
QJsonArray choiceArray(const QJsonObject &field)
{
    const QJsonValue options = field.value(u"options");
    if (!options.isObject())
        return {};
    const auto list = objectList(options.toObject(), u"choices");
    return list ? toArray(*list) : QJsonArray{};
}

// Replaces just "choices" and keeps the other keys in the options. The field is a copy, so the
// result has to be put back into the field list.
QJsonObject withChoices(QJsonObject field, const QJsonArray &list)
{
    const QJsonValue options = field.value(u"options");
    QJsonObject o = options.isObject() ? options.toObject() : QJsonObject{};
    o.insert(QStringLiteral("choices"), list);
    field.insert(QStringLiteral("options"), o);
    return field;
}

qsizetype choiceIndex(const QJsonArray &list, const QString &choiceId)
{
    return fieldIndex(list, choiceId);
}

// Compares the whole text in any case, without trimming: "YES" is true, while " yes" and words not
// listed are false.
bool isTrueWord(const QString &text)
{
    const QString lower = text.toLower();
    return lower == u"true" || lower == u"yes" || lower == u"y" || lower == u"1" || lower == u"是";
}

// Splits at commas and trims spaces and tabs from each part. Empty parts stay: "a, ,b" gives "a",
// "" and "b", and an empty text gives one empty part.
QStringList splitNames(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(u',')) {
        qsizetype b = 0, e = part.size();
        while (b < e && (part.at(b) == u' ' || part.at(b) == u'\t'))
            ++b;
        while (e > b && (part.at(e - 1) == u' ' || part.at(e - 1) == u'\t'))
            --e;
        out.append(part.mid(b, e - b));
    }
    return out;
}

// The match is exact, case included. When names repeat, the earliest choice in the list is taken.
std::optional<QString> firstChoiceNamed(const QList<QuorTableChoice> &choices, const QString &name)
{
    for (const QuorTableChoice &c : choices) {
        if (c.name == name)
            return c.id;
    }
    return std::nullopt;
}

} // namespace

// Returns a copy, or an empty object when "cells" is missing or malformed. A change to it reaches
// the record only when the caller inserts it again.
QJsonObject cellsOf(const QJsonObject &record)
{
    const QJsonValue cells = record.value(u"cells");
    return cells.isObject() ? cells.toObject() : QJsonObject{};
}

// The field goes to the end of "fields" whatever the boundary; its place among the columns is set
// in the view's "fieldOrder". Records are left alone, as a missing cell key stands for an empty
// cell.
void addField(QJsonObject &doc, const QString &name, std::optional<qsizetype> boundary)
{
    auto list = fieldList(doc);
    if (!list || list->size() >= kMaxFields)
        return;
    const QString id = newId();
    list->append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                             {QStringLiteral("type"), QStringLiteral("text")}});
    doc.insert(QStringLiteral("fields"), *list);
    QJsonObject v = view(doc);
    const QJsonValue rawOrder = v.value(u"fieldOrder");
    QJsonArray order = rawOrder.isArray() ? rawOrder.toArray() : QJsonArray{};
    // With three entries in the order, a boundary of 5 becomes 3 and -1 becomes 0; without a
    // boundary the column goes last.
    const qsizetype at = boundary ? std::clamp<qsizetype>(*boundary, 0, order.size()) : order.size();
    order.insert(at, id);
    v.insert(QStringLiteral("fieldOrder"), order);
    replaceView(v, doc);
}

void renameField(QJsonObject &doc, const QString &id, const QString &name)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, id) : -1;
    if (at < 0)
        return;
    // JSON objects and arrays are values, so the edited field must go back into the list and the
    // list into the document, or the edit is lost.
    QJsonObject field = list->at(at).toObject();
    field.insert(QStringLiteral("name"), QuorTableText::cut(name, kMaxFieldName));
    (*list)[at] = field;
    doc.insert(QStringLiteral("fields"), *list);
}

// Stores the format as given and leaves the field's other properties alone. An unknown field id
// changes nothing.
void setNumberFormat(QJsonObject &doc, const QString &id, const QJsonObject &format)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, id) : -1;
    if (at < 0)
        return;
    QJsonObject field = list->at(at).toObject();
    field.insert(QStringLiteral("numberFormat"), format);
    (*list)[at] = field;
    doc.insert(QStringLiteral("fields"), *list);
}

// Removes the field from three places: the field list, each record's cells and the view's column
// order. A lone field can't be deleted.
void deleteField(QJsonObject &doc, const QString &id)
{
    auto list = fieldList(doc);
    if (!list || list->size() < 2)
        return;
    // Checked before the first write, so the field can't disappear while its cells stay behind.
    auto records = recordList(doc);
    if (!records)
        return;
    QJsonArray keptFields;
    for (const QJsonValue &f : *list) {
        const QJsonValue fid = f.toObject().value(u"id");
        if (!(fid.isString() && fid.toString() == id))
            keptFields.append(f);
    }
    // Nothing was filtered out, so the id is unknown and the document stays untouched.
    if (keptFields.size() == list->size())
        return;
    doc.insert(QStringLiteral("fields"), keptFields);
    for (qsizetype i = 0; i < records->size(); ++i) {
        QJsonObject record = records->at(i).toObject();
        QJsonObject cells = cellsOf(record);
        cells.remove(id);
        record.insert(QStringLiteral("cells"), cells);
        (*records)[i] = record;
    }
    doc.insert(QStringLiteral("records"), *records);
    QJsonObject v = view(doc);
    const QJsonValue rawOrder = v.value(u"fieldOrder");
    QJsonArray order;
    // A "fieldOrder" that is missing or not an array counts as empty and is written back as an
    // empty array.
    for (const QJsonValue &e : rawOrder.isArray() ? rawOrder.toArray() : QJsonArray{}) {
        if (!(e.isString() && e.toString() == id))
            order.append(e);
    }
    v.insert(QStringLiteral("fieldOrder"), order);
    replaceView(v, doc);
}

// The value is stored without comparing its shape with the field's type, so the caller must pass
// what that type holds, such as choice ids for a select field.
void setCell(QJsonObject &doc, const QString &recordId, const QString &fieldId, const QJsonValue &value)
{
    const auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, fieldId) : -1;
    if (at < 0)
        return;
    const QJsonValue type = list->at(at).toObject().value(u"type");
    if (!type.isString() || !storableTypes().contains(type.toString()))
        return;
    auto records = recordList(doc);
    const qsizetype r = records ? fieldIndex(*records, recordId) : -1;
    if (r < 0)
        return;
    QJsonObject record = records->at(r).toObject();
    QJsonObject cells = cellsOf(record);
    // An empty value is kept as a missing key, not as null or an empty string, which is the form
    // changeType writes too.
    if (value.isUndefined() || isEmpty(value))
        cells.remove(fieldId);
    else
        cells.insert(fieldId, value);
    record.insert(QStringLiteral("cells"), cells);
    (*records)[r] = record;
    doc.insert(QStringLiteral("records"), *records);
}

// Works in three steps: read each old cell as text, rewrite the field, then convert the texts into
// the new type. The reading must come first, because it needs the old type, options and formula.
// Cells that don't convert are cleared. The starter names serve only a new choice column without
// any text.
void changeType(QJsonObject &doc, const QString &id, const QString &type, const QStringList &starterNames)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, id) : -1;
    if (at < 0 || !typeNames().contains(type))
        return;
    const QJsonObject oldField = list->at(at).toObject();
    const QJsonValue oldTypeValue = oldField.value(u"type");
    // Choosing the current type again must not run the conversion, which could clear or cut cells.
    if (oldTypeValue == QJsonValue(type))
        return;
    auto records = recordList(doc);
    if (!records)
        return;
    const QString oldType = oldTypeValue.isString() ? oldTypeValue.toString() : QString();

    // A formula column's cells are never stored; its computed values are what the user saw.
    const QList<QJsonObject> computed = oldType == u"formula" ? QuorTableFormula::records(doc) : QList<QJsonObject>{};
    // Built from the field as it was; once the options are replaced below, the old choice ids
    // could no longer be turned into names.
    const QuorTableFieldDisplay oldDisplay(oldField);
    QList<QJsonValue> oldCells;
    QStringList texts;
    // Both lists are filled once per record, so index i means the same row in them and in the
    // records. This also relies on the computed rows being in the record order.
    for (qsizetype i = 0; i < records->size(); ++i) {
        const QJsonObject record = i < computed.size() ? computed[i] : records->at(i).toObject();
        const QJsonValue cell = cellsOf(record).value(id);
        oldCells.append(cell);
        texts.append(oldDisplay.text(cell));
    }

    // Starting from a copy keeps the name and also the "numberFormat", which no branch removes, so
    // it is still there if the column becomes a number again.
    QJsonObject field = oldField;
    field.insert(QStringLiteral("type"), type);
    if (oldType == u"formula")
        field.remove(u"formula");

    // Stored cells and choices have no use in a computed column, so they are removed and the
    // conversion below is skipped.
    if (type == u"formula") {
        field.remove(u"options");
        (*list)[at] = field;
        doc.insert(QStringLiteral("fields"), *list);
        for (qsizetype i = 0; i < records->size(); ++i) {
            QJsonObject record = records->at(i).toObject();
            QJsonObject cells = cellsOf(record);
            cells.remove(id);
            record.insert(QStringLiteral("cells"), cells);
            (*records)[i] = record;
        }
        doc.insert(QStringLiteral("records"), *records);
        return;
    }

    const bool wasChoice = oldType == u"select" || oldType == u"multiSelect";
    const bool toChoice = type == u"select" || type == u"multiSelect";
    if (toChoice) {
        // Between select and multiSelect the choices stay as they are, so the ids in the old cells
        // remain valid.
        if (wasChoice) {
            if (oldField.contains(u"options"))
                field.insert(QStringLiteral("options"), oldField.value(u"options"));
            else
                field.remove(u"options");
        } else {
            // Each distinct text becomes one choice, in the order the rows first show it: "b",
            // "a", "b" gives the choices "b" and "a".
            QStringList names;
            QSet<QString> seen;
            for (const QString &t : texts) {
                if (t.isEmpty() || seen.contains(t))
                    continue;
                seen.insert(t);
                names.append(t);
            }
            // The palette must be picked before the starter names are filled in; afterwards the
            // list is no longer empty and the test would give starters the wide palette.
            const QStringList &palette = names.isEmpty() ? starterPalette() : choicePalette();
            if (names.isEmpty())
                names = starterNames;
            QJsonArray made;
            // Texts past the limit get no choice, so a select cell holding one is cleared during
            // conversion. Colors wrap: with seven colors, k = 7 is "gray" again.
            for (qsizetype k = 0; k < names.size() && k < kMaxChoices; ++k) {
                made.append(QJsonObject{{QStringLiteral("id"), newId()},
                                        {QStringLiteral("name"), QuorTableText::cut(names[k], kMaxChoiceName)},
                                        {QStringLiteral("color"), palette[k % palette.size()]}});
            }
            field.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("choices"), made}});
        }
    } else {
        // A column that is no longer a choice column drops its options; the cells get the choice
        // names as text, from the texts read earlier.
        field.remove(u"options");
    }
    (*list)[at] = field;
    doc.insert(QStringLiteral("fields"), *list);

    // Read from the new field, so the lookups below see the ids just made or carried over.
    const QList<QuorTableChoice> fieldChoices = choices(field);
    QSet<QString> choiceIds;
    for (const QuorTableChoice &c : fieldChoices)
        choiceIds.insert(c.id);
    // Tests the shape only: "2024-03-09" is kept as it stands, while "2024/3/9" is not rewritten
    // and clears the cell.
    static const QRegularExpression datePattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));

    // Gives the new value for row i, or Undefined when the text has no form in the new type, which
    // the loop below turns into a removed cell.
    auto convert = [&](qsizetype i) -> QJsonValue {
        const QString &t = texts[i];
        const QJsonValue &old = oldCells[i];
        if (type == u"number") {
            if (const auto n = readNumber(t))
                return *n;
            return QJsonValue(QJsonValue::Undefined);
        }
        // Never Undefined: a text that is not a true word gives false, and so does an empty one.
        if (type == u"checkbox")
            return isTrueWord(t);
        if (type == u"date")
            return datePattern.match(t).hasMatch() ? QJsonValue(t) : QJsonValue(QJsonValue::Undefined);
        if (type == u"text" || type == u"phone" || type == u"email")
            return t.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(QuorTableText::cut(t, kMaxText));
        if (type == u"url")
            return t.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(QuorTableText::cut(t, kMaxUrl));
        if (type == u"select") {
            if (wasChoice) {
                // Between single and multiple selection the ids carry over; names may hold commas or repeat.
                QStringList ids = old.isString() ? QStringList{old.toString()} : stringList(old).value_or(QStringList{});
                // A select cell holds one id, so the first that still names a choice is kept: from
                // ["x", "b", "c"] with "x" unknown, "b" stays and "c" is dropped.
                for (const QString &cid : ids) {
                    if (choiceIds.contains(cid))
                        return cid;
                }
                return QJsonValue(QJsonValue::Undefined);
            }
            // Choice names were cut when made; match the same cut so long texts keep their choice.
            if (const auto cid = firstChoiceNamed(fieldChoices, QuorTableText::cut(t, kMaxChoiceName)))
                return *cid;
            return QJsonValue(QJsonValue::Undefined);
        }
        if (type == u"multiSelect") {
            QJsonArray out;
            // The old type can only be select here, as an unchanged type returned early. Its
            // single id becomes a list of one, and an id without a choice gives an empty list.
            if (wasChoice) {
                if (old.isString() && choiceIds.contains(old.toString()))
                    out.append(old.toString());
                return out;
            }
            // Take the text "red, blue". If other rows made the choices "red" and "blue", both
            // parts match and the cell gets two ids. If either is missing, the whole text is
            // looked up instead and the cell gets that one choice.
            bool missed = false;
            for (const QString &part : splitNames(t)) {
                if (const auto cid = firstChoiceNamed(fieldChoices, part))
                    out.append(*cid);
                else
                    missed = true;
            }
            // A text holding commas became one choice of its whole name; splitting
            // it would drop the parts that name no choice.
            if (missed && !t.isEmpty()) {
                if (const auto cid = firstChoiceNamed(fieldChoices, QuorTableText::cut(t, kMaxChoiceName)))
                    return QJsonArray{*cid};
            }
            // Reached with a missed part only when the whole text names no choice either, for
            // instance past the choice limit; the parts that did match are kept.
            return out;
        }
        return QJsonValue(QJsonValue::Undefined); // image
    };

    for (qsizetype i = 0; i < records->size(); ++i) {
        QJsonObject record = records->at(i).toObject();
        // A record without a string id keeps its cells unconverted. It still takes up its index,
        // so the rows after it stay matched to their texts.
        if (!record.value(u"id").isString())
            continue;
        const QJsonValue value = convert(i);
        QJsonObject cells = cellsOf(record);
        if (value.isUndefined() || isEmpty(value))
            cells.remove(id);
        else
            cells.insert(id, value);
        record.insert(QStringLiteral("cells"), cells);
        (*records)[i] = record;
    }
    doc.insert(QStringLiteral("records"), *records);
}

// Returns the new choice's id so that the caller can put it in a cell, or nothing when the field
// is unknown or its choices are full. A name already in use is not refused.
std::optional<QString> addChoice(QJsonObject &doc, const QString &fieldId, const QString &name)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, fieldId) : -1;
    if (at < 0)
        return std::nullopt;
    QJsonArray cs = choiceArray(list->at(at).toObject());
    if (cs.size() >= kMaxChoices)
        return std::nullopt;
    const QString id = newId();
    // The size is read before the append, so it is the new choice's own index: the third choice
    // gets "orange" and the eighth "gray" again.
    cs.append(QJsonObject{{QStringLiteral("id"), id},
                          {QStringLiteral("name"), QuorTableText::cut(name, kMaxChoiceName)},
                          {QStringLiteral("color"), choicePalette()[cs.size() % choicePalette().size()]}});
    (*list)[at] = withChoices(list->at(at).toObject(), cs);
    doc.insert(QStringLiteral("fields"), *list);
    return id;
}

// The target is the index the choice has after the move. Cells hold ids, not positions, so no
// record changes.
void moveChoice(QJsonObject &doc, const QString &fieldId, const QString &choiceId, qsizetype toIndex)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, fieldId) : -1;
    if (at < 0)
        return;
    QJsonArray cs = choiceArray(list->at(at).toObject());
    const qsizetype from = choiceIndex(cs, choiceId);
    if (from < 0)
        return;
    // The choice was found, so the list has at least one entry and the upper bound can't fall
    // below 0.
    const qsizetype to = std::clamp<qsizetype>(toIndex, 0, cs.size() - 1);
    if (to == from)
        return;
    // Taking it out first shifts the later choices down: moving A to 2 in A, B, C, D leaves B, C,
    // D and then gives B, C, A, D.
    const QJsonValue moved = cs.takeAt(from);
    cs.insert(to, moved);
    (*list)[at] = withChoices(list->at(at).toObject(), cs);
    doc.insert(QStringLiteral("fields"), *list);
}

// Either changes a choice's name and color or removes it; with remove set, the name and color are
// ignored. Renaming needs no change to records, because cells refer to the id, but a removal must
// also clear the id from cells and view filters.
void editChoice(QJsonObject &doc, const QString &fieldId, const QString &choiceId,
                const std::optional<QString> &name, const std::optional<QString> &color, bool remove)
{
    auto list = fieldList(doc);
    const qsizetype at = list ? fieldIndex(*list, fieldId) : -1;
    if (at < 0)
        return;
    QJsonArray cs = choiceArray(list->at(at).toObject());
    const qsizetype pos = choiceIndex(cs, choiceId);
    if (pos < 0)
        return;
    if (!remove) {
        QJsonObject choice = cs.at(pos).toObject();
        // A blank name is skipped and the old one stays, while a color in the same call still
        // takes effect.
        if (name && !TextUtil::trimmed(*name).isEmpty())
            choice.insert(QStringLiteral("name"), QuorTableText::cut(*name, kMaxChoiceName));
        // A color outside the palette is ignored without an error.
        if (color && choicePalette().contains(*color))
            choice.insert(QStringLiteral("color"), *color);
        cs[pos] = choice;
        (*list)[at] = withChoices(list->at(at).toObject(), cs);
        doc.insert(QStringLiteral("fields"), *list);
        return;
    }
    // All lists a removal rewrites are checked before the first write, so it can't stop with the
    // id gone from the records but still in the choices.
    auto records = recordList(doc);
    const auto views = objectList(doc, u"views");
    if (!records || !views)
        return;
    cs.removeAt(pos);
    for (qsizetype i = 0; i < records->size(); ++i) {
        QJsonObject record = records->at(i).toObject();
        QJsonObject cells = cellsOf(record);
        const QJsonValue cell = cells.value(fieldId);
        if (cell.isString() && cell.toString() == choiceId) {
            cells.remove(fieldId);
        } else if (cell.isArray()) {
            const QJsonArray items = cell.toArray();
            // An array with anything but strings in it is not a list of choice ids and is left as
            // it is.
            const bool allStrings = std::all_of(items.begin(), items.end(), [](const QJsonValue &e) { return e.isString(); });
            if (allStrings) {
                QJsonArray keptIds;
                for (const QJsonValue &e : items) {
                    if (e.toString() != choiceId)
                        keptIds.append(e);
                }
                // Losing its last id leaves an empty array in the cell, whereas a single select
                // cell loses its key.
                cells.insert(fieldId, keptIds);
            }
        }
        record.insert(QStringLiteral("cells"), cells);
        (*records)[i] = record;
    }
    doc.insert(QStringLiteral("records"), *records);

    QJsonArray newViews;
    // Every view is rewritten, not just the current one, since each has its own filters.
    for (QJsonObject v : *views) {
        const QJsonValue raw = v.value(u"filters");
        QJsonArray filters;
        for (const QJsonValue &e : raw.isArray() ? raw.toArray() : QJsonArray{}) {
            QJsonObject f = e.toObject();
            // Only "any" filters on this field are cleaned. Filters with another op or on another
            // field are copied as they are, further below.
            if (f.value(u"fieldId") == QJsonValue(fieldId) && f.value(u"op") == QJsonValue(QStringLiteral("any"))) {
                QJsonArray ids;
                const QJsonValue value = f.value(u"value");
                const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray{};
                const bool allStrings = std::all_of(items.begin(), items.end(), [](const QJsonValue &x) { return x.isString(); });
                for (const QJsonValue &x : allStrings ? items : QJsonArray{}) {
                    if (x.toString() != choiceId)
                        ids.append(x);
                }
                // A filter that listed only the removed choice is dropped whole instead of staying
                // with an empty list. One whose value is not a list of strings ends here as well.
                if (ids.isEmpty())
                    continue;
                f.insert(QStringLiteral("value"), ids);
                filters.append(f);
            } else {
                filters.append(e);
            }
        }
        v.insert(QStringLiteral("filters"), filters);
        newViews.append(v);
    }
    doc.insert(QStringLiteral("views"), newViews);
    (*list)[at] = withChoices(list->at(at).toObject(), cs);
    // The index is still right, because the field list has not changed since the lookup; only now
    // does the shortened choice list reach the document.
    doc.insert(QStringLiteral("fields"), *list);
}

} // namespace QuorTableDoc
