/*
 * Holds a whole JSON tree in one QJsonValue. Building from a map or list copies each child's JSON
 * into a new container; reading one back wraps its direct children again, a level per call, so
 * deeper levels stay plain JSON until asked for.
 */
#include "NativeJSONValue.h"

#include "JsonError.h"
#include "JsonNumber.h"

#include <QJsonArray>
#include <QJsonObject>

NativeJSONValue::NativeJSONValue(const QMap<QString, NativeJSONValue> &object)
{
    QJsonObject o;
    for (auto it = object.begin(); it != object.end(); ++it)
        o.insert(it.key(), it.value().m_value);
    m_value = o;
}

NativeJSONValue::NativeJSONValue(const QList<NativeJSONValue> &array)
{
    QJsonArray a;
    for (const auto &v : array)
        a.append(v.m_value);
    m_value = a;
}

NativeJSONValue NativeJSONValue::fromJson(const QJsonValue &value)
{
    if (value.isUndefined())
        throw JsonDecodeError(QStringLiteral("Unsupported JSON metadata value"));
    // The 0 is an unused tag that selects the private constructor, which keeps the value as it is.
    return NativeJSONValue(value, 0);
}

NativeJSONValue::Kind NativeJSONValue::kind() const
{
    switch (m_value.type()) {
    case QJsonValue::String: return Kind::String;
    case QJsonValue::Double: return Kind::Number;
    case QJsonValue::Bool: return Kind::Bool;
    case QJsonValue::Object: return Kind::Object;
    case QJsonValue::Array: return Kind::Array;
    // Undefined would land here as well as null, but fromJson refuses it.
    default: return Kind::Null;
    }
}

QMap<QString, NativeJSONValue> NativeJSONValue::toObject() const
{
    QMap<QString, NativeJSONValue> out;
    // Any other kind gives an empty object here, hence an empty map rather than an error.
    const QJsonObject o = m_value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), NativeJSONValue(it.value(), 0));
    return out;
}

QList<NativeJSONValue> NativeJSONValue::toArray() const
{
    QList<NativeJSONValue> out;
    const QJsonArray a = m_value.toArray();
    out.reserve(a.size());
    for (const auto &v : a)
        out.append(NativeJSONValue(v, 0));
    return out;
}

std::optional<QString> NativeJSONValue::stringValue() const
{
    switch (m_value.type()) {
    case QJsonValue::String: return m_value.toString();
    // So 3.0 gives "3" and 0.5 gives "0.5".
    case QJsonValue::Double: return JsonNumber::toText(m_value.toDouble());
    case QJsonValue::Bool: return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return std::nullopt;
    }
}

bool operator==(const NativeJSONValue &a, const NativeJSONValue &b)
{
    // Kinds count: the text "3" and the number 3 differ, though stringValue gives the same for
    // both.
    return a.m_value == b.m_value;
}
