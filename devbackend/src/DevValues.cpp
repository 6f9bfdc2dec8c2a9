/*
 * Converts column values between JSON, query text and the stored form carried in a QVariant.
 * fromJson() handles the JSON types that fit a column directly and passes strings for the other
 * non-text, non-JSON columns to fromText(), so both routes share one set of parsing rules. Input
 * that does not fit throws a DevError with status 400 instead of returning a value. toJson() goes
 * the other way and relies on the stored form those two produce.
 */
#include "DevValues.h"

#include "DevError.h"
#include "DevTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>

namespace DevValues {

namespace {
QString typeName(DevColType type)
{
    switch (type) {
    case DevColType::Uuid: return QStringLiteral("uuid");
    case DevColType::Int: return QStringLiteral("bigint");
    case DevColType::Real: return QStringLiteral("double precision");
    case DevColType::Bool: return QStringLiteral("boolean");
    case DevColType::Json: return QStringLiteral("jsonb");
    case DevColType::Timestamp: return QStringLiteral("timestamp with time zone");
    case DevColType::Date: return QStringLiteral("date");
    case DevColType::Text: return QStringLiteral("text");
    }
    return QStringLiteral("text");
}

// Never returns, so a switch case may end with this call without falling into the next one.
// Timestamps and dates get their own error code; the other types share one.
[[noreturn]] void invalid(DevColType type, const QString &shown)
{
    const QString code = type == DevColType::Timestamp || type == DevColType::Date ? QStringLiteral("22007")
                                                                                    : QStringLiteral("22P02");
    throw DevError::rest(400, code, QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(typeName(type), shown));
}

QString shown(const QJsonValue &v)
{
    // Strings are shown bare because the message adds its own quotes; jsonText() would put a
    // second pair around them.
    if (v.isString())
        return v.toString();
    return jsonText(v);
}
} // namespace

QString normalUuid(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!re.match(text).hasMatch())
        return {};
    // Lower case gives one spelling per UUID, so ids that differ only in letter case compare equal
    // as text.
    return text.toLower();
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A QJsonDocument holds only an object or array at the top, so a scalar is wrapped in an array
    // and the brackets are cut off again: true becomes [true], then true. A string keeps its JSON
    // quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QJsonValue parseJsonText(const QString &text)
{
    // Uses the same wrapping as jsonText() so that bare scalars parse. Malformed text yields an
    // empty document and therefore a null value, with no error raised.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]");
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

QVariant fromJson(const DevTable &table, const DevColumn &column, const QJsonValue &value)
{
    Q_UNUSED(table);
    // Null is let through before any type check, whatever the column. This includes Json columns,
    // where a top-level JSON null is stored as a null QVariant and not as the text "null".
    if (value.isNull() || value.isUndefined())
        return QVariant();
    switch (column.type) {
    case DevColType::Json:
        return jsonText(value);
    case DevColType::Text:
        if (value.isString())
            return value.toString();
        // Numbers and booleans are accepted as their JSON text, so 5 is stored as "5"; arrays and
        // objects are refused.
        if (value.isDouble() || value.isBool())
            return jsonText(value);
        invalid(column.type, shown(value));
    case DevColType::Bool:
        // Booleans are stored as the integers 1 and 0, the same as fromText() returns, and
        // toJson() turns them back by testing for nonzero.
        if (value.isBool())
            return value.toBool() ? 1 : 0;
        if (value.isString())
            return fromText(table, column, value.toString());
        invalid(column.type, shown(value));
    case DevColType::Int:
        if (value.isDouble()) {
            const double d = value.toDouble();
            // Takes whole numbers only, so 3.0 passes and 3.5 is refused. The bound lies just
            // under 2^53 (about 9.007e15), up to which a double holds every integer exactly;
            // larger values can be sent as strings, which are parsed as 64-bit integers.
            if (std::floor(d) == d && std::abs(d) < 9.0e15)
                return static_cast<qint64>(d);
            invalid(column.type, shown(value));
        }
        if (value.isString())
            return fromText(table, column, value.toString());
        invalid(column.type, shown(value));
    case DevColType::Real:
        if (value.isDouble())
            return value.toDouble();
        if (value.isString())
            return fromText(table, column, value.toString());
        invalid(column.type, shown(value));
    // Uuid, Timestamp and Date have no JSON type of their own, so they must arrive as strings.
    default:
        if (!value.isString())
            invalid(column.type, shown(value));
        return fromText(table, column, value.toString());
    }
}

QVariant fromText(const DevTable &table, const DevColumn &column, const QString &text)
{
    Q_UNUSED(table);
    switch (column.type) {
    case DevColType::Uuid: {
        const QString id = normalUuid(text);
        if (id.isEmpty())
            invalid(column.type, text);
        return id;
    }
    case DevColType::Int: {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok)
            invalid(column.type, text);
        return n;
    }
    case DevColType::Real: {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            invalid(column.type, text);
        return d;
    }
    case DevColType::Bool: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("1"))
            return 1;
        if (t == QLatin1String("false") || t == QLatin1String("f") || t == QLatin1String("0"))
            return 0;
        invalid(column.type, text);
    }
    case DevColType::Timestamp: {
        // canonical() reports failure through an empty result, so no ok flag is needed here.
        const QString c = DevTime::canonical(text);
        if (c.isEmpty())
            invalid(column.type, text);
        return c;
    }
    case DevColType::Date: {
        bool ok = false;
        // Shares the timestamp parser, so a full date-time is accepted too and its time of day is
        // dropped.
        const qint64 micros = DevTime::parseMicros(text, &ok);
        if (!ok)
            invalid(column.type, text);
        return DevTime::dateText(micros);
    }
    case DevColType::Json: {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
        if (error.error != QJsonParseError::NoError)
            throw DevError::rest(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type json"),
                                 QStringLiteral("Token \"%1\" is invalid.").arg(text));
        // Stores the re-serialised value instead of the input, so spacing is normalised: { "a" : 1
        // } is kept as {"a":1}, the same form fromJson() stores.
        return jsonText(doc.array().first());
    }
    case DevColType::Text:
        return text;
    }
    return text;
}

QJsonValue toJson(const DevColumn &column, const QVariant &stored)
{
    if (stored.isNull())
        return QJsonValue();
    switch (column.type) {
    case DevColType::Int: return QJsonValue(stored.toLongLong());
    case DevColType::Real: return QJsonValue(stored.toDouble());
    case DevColType::Bool: return QJsonValue(stored.toLongLong() != 0);
    case DevColType::Json: return parseJsonText(stored.toString());
    // The remaining types are stored as text that already has its wire form.
    default: return QJsonValue(stored.toString());
    }
}

} // namespace DevValues
