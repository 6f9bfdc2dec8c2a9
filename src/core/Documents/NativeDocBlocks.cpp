/*
 * Converts document blocks between JSON and typed values and reads heading levels and table cells
 * out of their loosely typed parts. Those two readers tolerate bad data by falling back to a
 * default or skipping it, so an odd stored value does not stop a document from loading.
 */
#include "NativeDocBlocks.h"

#include "Support/Json.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace {

// Decimal integer with an optional sign and nothing else.
std::optional<qint64> parseSignedInteger(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    if (text.at(0) == u'+' || text.at(0) == u'-') i = 1;
    if (i >= text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < u'0' || text.at(j) > u'9') return std::nullopt;
    bool ok = false;
    // QString::toLongLong rejects a leading '+'; drop it first.
    const qint64 v = (text.at(0) == u'+' ? text.mid(1) : text).toLongLong(&ok);
    // A string of digits too long for 64 bits passes the loop above and is refused here.
    if (!ok) return std::nullopt;
    return v;
}

} // namespace

qint64 NativeDocBlock::level() const
{
    if (!props || props->isEmpty()) return 1;
    const auto it = props->constFind(QStringLiteral("level"));
    if (it == props->constEnd()) return 1;
    const NativeJSONValue &v = it.value();
    if (v.isNumber()) {
        const double d = std::trunc(v.toDouble());
        // These checks must come before the cast, because converting a double that does not fit is
        // undefined behaviour. The bound 9.2e18 lies just under the qint64 limit of about
        // 9.223e18.
        if (!std::isfinite(d)) return 1;
        // Out-of-range values only need to keep loading; the caller clamps to 1...4.
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    const auto text = v.stringValue();
    if (!text) return 1;
    // Text such as "+2" gives 2, while "2.5" or an empty string gives 1.
    return parseSignedInteger(*text).value_or(1);
}

// Skipped rows leave no gap, so an index in the result can be lower than the row's index in the
// stored content. Content that is absent or not an object gives an empty list.
QList<QList<NativeJSONValue>> NativeDocBlock::tableRows() const
{
    QList<QList<NativeJSONValue>> out;
    if (!content || !content->isObject()) return out;
    const QJsonObject c = content->toJson().toObject();
    const QJsonValue rows = c.value(QLatin1String("rows"));
    if (!rows.isArray()) return out;
    for (const QJsonValue &row : rows.toArray()) {
        if (!row.isObject()) continue;
        const QJsonValue cells = row.toObject().value(QLatin1String("cells"));
        if (!cells.isArray()) continue;
        QList<NativeJSONValue> list;
        const QJsonArray a = cells.toArray();
        list.reserve(a.size());
        for (const QJsonValue &cell : a) list.append(NativeJSONValue::fromJson(cell));
        out.append(list);
    }
    return out;
}

NativeDocBlock NativeDocBlock::fromJson(const JsonReader &r)
{
    NativeDocBlock b;
    b.type = r.required<QString>(u"type");
    b.props = r.optional<QMap<QString, NativeJSONValue>>(u"props");
    b.content = r.optional<NativeJSONValue>(u"content");
    b.children = r.optional<QList<NativeDocBlock>>(u"children");
    return b;
}

QJsonObject NativeDocBlock::toJson(JsonDateStyle style) const
{
    JsonWriter w(style);
    w.value(u"type", type).optional(u"props", props).optional(u"content", content);
    // An empty list is left out just like an absent one, so the two cannot be told apart after
    // saving.
    if (children && !children->isEmpty()) w.value(u"children", *children);
    return w.object();
}

NativeDocBlockRow NativeDocBlockRow::fromJson(const JsonReader &r)
{
    NativeDocBlockRow row;
    row.doc_blocks = r.optional<QList<NativeDocBlock>>(u"doc_blocks");
    return row;
}

QJsonObject NativeDocSavePayload::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"title", title)
        .value(u"body_text", body_text)
        .value(u"doc_blocks", doc_blocks)
        .object();
}
