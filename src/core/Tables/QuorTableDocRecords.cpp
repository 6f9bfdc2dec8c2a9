// Row and column edits: adding, removing and moving records, field order and sizes.
#include "QuorTableDoc.h"

#include <cmath>

namespace QuorTableDoc {

namespace {

QJsonObject newRecord()
{
    return QJsonObject{{QStringLiteral("id"), newId()}, {QStringLiteral("cells"), QJsonObject{}}};
}

// Returns the position of the first match, or -1. Entries that are not objects, or whose id is not
// a string, are passed over, so a numeric id 7 does not match the text "7".
qsizetype indexOfId(const QJsonArray &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue v = list.at(i).toObject().value(u"id");
        if (v.isString() && v.toString() == id)
            return i;
    }
    return -1;
}

qsizetype indexOfString(const QJsonArray &list, const QString &text)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).isString() && list.at(i).toString() == text)
            return i;
    }
    return -1;
}

// A "records" value that is present but not a list of objects is left alone:
// writing a fresh list over it would lose what it holds.
bool recordsWritable(const QJsonObject &doc)
{
    return isObjectList(doc, u"records");
}

void insertRecord(QJsonObject &doc, const std::optional<QString> &beforeId)
{
    if (!recordsWritable(doc))
        return;
    QJsonArray list = doc.value(u"records").toArray();
    // A table already holding kMaxRecords records stays as it is, and the caller gets no sign that
    // nothing was added.
    if (list.size() >= kMaxRecords)
        return;
    qsizetype at = beforeId ? indexOfId(list, *beforeId) : -1;
    // A beforeId that matches no record is treated like a missing one: the new record goes to the
    // end.
    if (at < 0)
        list.append(newRecord());
    else
        list.insert(at, newRecord());
    doc.insert(QStringLiteral("records"), list);
}

// NaN gives no value, because rounding and clamping would pass it on into the document. Infinities
// land on the limits. With limits 160 and 1600, 200.6 becomes 201 and 1700 becomes 1600.
std::optional<double> wholeClamped(double value, double low, double high)
{
    if (std::isnan(value))
        return std::nullopt;
    return std::clamp(std::round(value), low, high);
}

} // namespace

void addRecord(QJsonObject &doc, const std::optional<QString> &beforeId)
{
    insertRecord(doc, beforeId);
}

void addRecord(QJsonObject &doc)
{
    insertRecord(doc, std::nullopt);
}

void deleteRecord(QJsonObject &doc, const QString &id)
{
    if (!recordsWritable(doc) || !doc.contains(u"records"))
        return;
    const QJsonArray list = doc.value(u"records").toArray();
    QJsonArray out;
    // Copies across what should stay, so each record carrying this id goes, not just the first
    // one.
    for (const QJsonValue &r : list) {
        const QJsonValue rid = r.toObject().value(u"id");
        if (!(rid.isString() && rid.toString() == id))
            out.append(r);
    }
    // Equal sizes mean no record matched, and the document is then not written at all.
    if (out.size() != list.size())
        doc.insert(QStringLiteral("records"), out);
}

void moveRecord(QJsonObject &doc, const QString &id, const std::optional<QString> &beforeId)
{
    if ((beforeId && *beforeId == id) || !recordsWritable(doc))
        return;
    QJsonArray list = doc.value(u"records").toArray();
    const qsizetype from = indexOfId(list, id);
    if (from < 0)
        return;
    const QJsonValue moved = list.takeAt(from);
    // Look up the target only after the record is taken out, since removal shifts later positions.
    // Moving A before C in A, B, C leaves B, C; C is now at 1, and the result is B, A, C.
    const qsizetype to = beforeId ? indexOfId(list, *beforeId) : -1;
    if (to < 0)
        list.append(moved);
    else
        list.insert(to, moved);
    doc.insert(QStringLiteral("records"), list);
}

void moveField(QJsonObject &doc, const QString &id, const std::optional<QString> &afterFieldId)
{
    QJsonObject v = view(doc);
    const QJsonValue rawOrder = v.value(u"fieldOrder");
    QJsonArray order = rawOrder.isArray() ? rawOrder.toArray() : QJsonArray{};
    if (afterFieldId && *afterFieldId == id)
        return;
    // An id that is not in the order is not added to it; the document stays unchanged.
    const qsizetype from = indexOfString(order, id);
    if (from < 0)
        return;
    order.removeAt(from);
    const qsizetype to = afterFieldId ? indexOfString(order, *afterFieldId) : -1;
    if (to < 0)
        order.append(id);
    else
        order.insert(to, id);
    v.insert(QStringLiteral("fieldOrder"), order);
    // The edits so far touched only a local copy of the view; this call puts them into the
    // document.
    replaceView(v, doc);
}

void resizeField(QJsonObject &doc, const QString &id, double width)
{
    const auto w = wholeClamped(width, 160, 1600);
    if (!w || !objectList(doc, u"fields"))
        return;
    QJsonArray list = doc.value(u"fields").toArray();
    const qsizetype at = indexOfId(list, id);
    if (at < 0)
        return;
    // Qt hands out JSON objects and arrays by value, so the changed field must go back into the
    // list and the list back into the document, or the new width is lost.
    QJsonObject field = list.at(at).toObject();
    field.insert(QStringLiteral("width"), *w);
    list[at] = field;
    doc.insert(QStringLiteral("fields"), list);
}

void resizeRecord(QJsonObject &doc, const QString &id, double height)
{
    // Works like resizeField, but on records and with its own limits: a height of 30.2 is stored
    // as 48.
    const auto h = wholeClamped(height, 48, 1200);
    if (!h || !recordsWritable(doc))
        return;
    QJsonArray list = doc.value(u"records").toArray();
    const qsizetype at = indexOfId(list, id);
    if (at < 0)
        return;
    QJsonObject record = list.at(at).toObject();
    record.insert(QStringLiteral("height"), *h);
    list[at] = record;
    doc.insert(QStringLiteral("records"), list);
}

double recordHeight(const QJsonObject &record)
{
    const QJsonValue h = record.value(u"height");
    if (!h.isDouble() || std::isnan(h.toDouble()))
        return 40;
    // Clamped on reading as well, because a document can hold a height that never went through
    // resizeRecord: 2000 reads as 1200.
    return std::clamp(h.toDouble(), 48.0, 1200.0);
}

} // namespace QuorTableDoc
