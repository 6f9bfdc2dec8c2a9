#pragma once

// Declarative mapping of records to and from JSON.
//
// A record spells each wire key once, with its policy, in one block:
//
//   static Folder fromJson(const QJsonObject &o) {
//       JsonReader r(o);
//       Folder f;
//       f.id        = r.required<QUuid>(u"id");
//       f.emoji     = r.optional<QString>(u"emoji");          // absent or null -> nothing
//       f.hue       = r.defaulted<double>(u"hue", 38.0);      // absent or null -> 38
//       f.userTags  = r.lenient<QStringList>(u"user_tags", {}); // any failure -> {}
//       return f;
//   }
//   QJsonObject toJson() const {
//       return JsonWriter()
//           .value(u"id", id)
//           .optional(u"emoji", emoji)   // left out when empty
//           .nullable(u"parent_id", parentID) // null when empty
//           .object();
//   }
//
// Any type with `static T fromJson(const QJsonObject&)` and `QJsonObject toJson() const`
// becomes a field type too (lists, optionals and maps of it included).

#include "IsoDate.h"
#include "JsonError.h"
#include "JsonNumber.h"
#include "NativeJSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <limits>
#include <optional>
#include <type_traits>

// How dates are written and read: backend rows carry ISO 8601 text, records
// kept on the device carry seconds since 2001-01-01. Chosen per thread by scope
// so one record definition serves both forms.
enum class JsonDateStyle { Iso8601, ReferenceSeconds };

class JsonDateStyleScope {
public:
    explicit JsonDateStyleScope(JsonDateStyle style);
    ~JsonDateStyleScope();
    JsonDateStyleScope(const JsonDateStyleScope &) = delete;
    JsonDateStyleScope &operator=(const JsonDateStyleScope &) = delete;
    static JsonDateStyle current();

private:
    JsonDateStyle m_previous;
};

enum class UuidCase { Upper, Lower };
QString uuidText(const QUuid &id, UuidCase c = UuidCase::Upper);
// Canonical 8-4-4-4-12 text in either case; anything else is not an id.
std::optional<QUuid> parseUuid(QStringView text);

// A written key that may be left out, written as null, or written with a value.
template <class T>
class Patch {
public:
    Patch() = default; // absent
    Patch(const T &v) : m_state(State::Value), m_value(v) {}
    static Patch absent() { return {}; }
    static Patch null() { Patch p; p.m_state = State::Null; return p; }
    static Patch fromOptional(const std::optional<T> &v) { return v ? Patch(*v) : null(); }
    bool isAbsent() const { return m_state == State::Absent; }
    bool isNull() const { return m_state == State::Null; }
    bool hasValue() const { return m_state == State::Value; }
    const T &value() const { return *m_value; }
    friend bool operator==(const Patch &a, const Patch &b) { return a.m_state == b.m_state && a.m_value == b.m_value; }

private:
    enum class State { Absent, Null, Value };
    State m_state = State::Absent;
    std::optional<T> m_value;
};

template <class T, class = void>
struct JsonCodec; // decode(const QJsonValue&) throws JsonDecodeError; encode(const T&)

namespace JsonDetail {
[[noreturn]] void typeMismatch(const char *expected, const QJsonValue &got);
}

template <>
struct JsonCodec<QString> {
    static QString decode(const QJsonValue &v)
    {
        if (!v.isString()) JsonDetail::typeMismatch("text", v);
        return v.toString();
    }
    static QJsonValue encode(const QString &s) { return s; }
};

template <>
struct JsonCodec<bool> {
    static bool decode(const QJsonValue &v)
    {
        if (!v.isBool()) JsonDetail::typeMismatch("Boolean", v);
        return v.toBool();
    }
    static QJsonValue encode(bool b) { return b; }
};

template <>
struct JsonCodec<double> {
    static double decode(const QJsonValue &v)
    {
        if (!v.isDouble()) JsonDetail::typeMismatch("number", v);
        return v.toDouble();
    }
    static QJsonValue encode(double d) { return d; }
};

template <class I>
struct JsonCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static I decode(const QJsonValue &v)
    {
        const auto i = JsonNumber::toInteger(v);
        if (!i || *i < qint64(std::numeric_limits<I>::min()) || *i > qint64(std::numeric_limits<I>::max()))
            JsonDetail::typeMismatch("integer", v);
        return static_cast<I>(*i);
    }
    static QJsonValue encode(I i) { return static_cast<qint64>(i); }
};

template <>
struct JsonCodec<QUuid> {
    static QUuid decode(const QJsonValue &v);
    static QJsonValue encode(const QUuid &id) { return uuidText(id); }
};

template <>
struct JsonCodec<QDateTime> {
    static QDateTime decode(const QJsonValue &v);
    static QJsonValue encode(const QDateTime &t);
};

template <>
struct JsonCodec<QUrl> {
    static QUrl decode(const QJsonValue &v);
    static QJsonValue encode(const QUrl &u) { return u.toString(QUrl::FullyEncoded); }
};

template <>
struct JsonCodec<NativeJSONValue> {
    static NativeJSONValue decode(const QJsonValue &v) { return NativeJSONValue::fromJson(v); }
    static QJsonValue encode(const NativeJSONValue &v) { return v.toJson(); }
};

template <>
struct JsonCodec<QJsonObject> {
    static QJsonObject decode(const QJsonValue &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        return v.toObject();
    }
    static QJsonValue encode(const QJsonObject &o) { return o; }
};

template <class T>
struct JsonCodec<std::optional<T>> {
    static std::optional<T> decode(const QJsonValue &v)
    {
        if (v.isNull() || v.isUndefined()) return std::nullopt;
        return JsonCodec<T>::decode(v);
    }
    static QJsonValue encode(const std::optional<T> &v) { return v ? JsonCodec<T>::encode(*v) : QJsonValue(QJsonValue::Null); }
};

template <class T>
struct JsonCodec<QList<T>> {
    static QList<T> decode(const QJsonValue &v)
    {
        if (!v.isArray()) JsonDetail::typeMismatch("list", v);
        const QJsonArray a = v.toArray();
        QList<T> out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            try {
                out.append(JsonCodec<T>::decode(a.at(i)));
            } catch (const JsonDecodeError &e) {
                throw JsonDecodeError(QStringLiteral("[%1]: %2").arg(i).arg(e.message()));
            }
        }
        return out;
    }
    static QJsonValue encode(const QList<T> &list)
    {
        QJsonArray a;
        for (const auto &v : list) a.append(JsonCodec<T>::encode(v));
        return a;
    }
};

template <class T>
struct JsonCodec<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        const QJsonObject o = v.toObject();
        QMap<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it) {
            try {
                out.insert(it.key(), JsonCodec<T>::decode(it.value()));
            } catch (const JsonDecodeError &e) {
                throw JsonDecodeError(QStringLiteral("%1: %2").arg(it.key(), e.message()));
            }
        }
        return out;
    }
    static QJsonValue encode(const QMap<QString, T> &map)
    {
        QJsonObject o;
        for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), JsonCodec<T>::encode(it.value()));
        return o;
    }
};

// Records: anything with fromJson/toJson.
template <class T>
struct JsonCodec<T, std::void_t<decltype(T::fromJson(std::declval<const QJsonObject &>())),
                                decltype(std::declval<const T &>().toJson())>> {
    static T decode(const QJsonValue &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        return T::fromJson(v.toObject());
    }
    static QJsonValue encode(const T &t) { return t.toJson(); }
};

class JsonReader {
public:
    explicit JsonReader(const QJsonObject &object) : m_object(object) {}

    bool contains(QStringView key) const { return m_object.contains(key); }
    // Present and not null.
    bool hasValue(QStringView key) const
    {
        const QJsonValue v = m_object.value(key);
        return !v.isUndefined() && !v.isNull();
    }
    QJsonValue raw(QStringView key) const { return m_object.value(key); }
    const QJsonObject &object() const { return m_object; }

    // Absent or null fails; a value of the wrong type fails.
    template <class T>
    T required(QStringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            throw JsonDecodeError(QStringLiteral("%1: required value is missing").arg(key));
        return decodeAt<T>(key, v);
    }

    // Absent or null gives nothing; a value of the wrong type fails.
    template <class T>
    std::optional<T> optional(QStringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        return decodeAt<T>(key, v);
    }

    // Absent or null gives the fallback; a value of the wrong type fails.
    template <class T>
    T defaulted(QStringView key, T fallback) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) return fallback;
        return decodeAt<T>(key, v);
    }

    // Any failure (absent, null, wrong type) gives the fallback.
    template <class T>
    T lenient(QStringView key, T fallback) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) return fallback;
        try {
            return JsonCodec<T>::decode(v);
        } catch (const JsonDecodeError &) {
            return fallback;
        }
    }

private:
    template <class T>
    static T decodeAt(QStringView key, const QJsonValue &v)
    {
        try {
            return JsonCodec<T>::decode(v);
        } catch (const JsonDecodeError &e) {
            throw JsonDecodeError(QStringLiteral("%1: %2").arg(key, e.message()));
        }
    }

    QJsonObject m_object;
};

class JsonWriter {
public:
    JsonWriter() = default;
    explicit JsonWriter(const QJsonObject &start) : m_object(start) {}

    template <class T>
    JsonWriter &value(QStringView key, const T &v)
    {
        m_object.insert(key, JsonCodec<T>::encode(v));
        return *this;
    }
    // Left out when empty: an update built this way never clears a column.
    template <class T>
    JsonWriter &optional(QStringView key, const std::optional<T> &v)
    {
        if (v) m_object.insert(key, JsonCodec<T>::encode(*v));
        return *this;
    }
    // Written as null when empty.
    template <class T>
    JsonWriter &nullable(QStringView key, const std::optional<T> &v)
    {
        m_object.insert(key, v ? JsonCodec<T>::encode(*v) : QJsonValue(QJsonValue::Null));
        return *this;
    }
    template <class T>
    JsonWriter &patch(QStringView key, const Patch<T> &p)
    {
        if (p.hasValue()) m_object.insert(key, JsonCodec<T>::encode(p.value()));
        else if (p.isNull()) m_object.insert(key, QJsonValue(QJsonValue::Null));
        return *this;
    }
    JsonWriter &raw(QStringView key, const QJsonValue &v)
    {
        m_object.insert(key, v);
        return *this;
    }

    QJsonObject object() const { return m_object; }
    operator QJsonObject() const { return m_object; }

private:
    QJsonObject m_object;
};

namespace Json {

// Parses a whole reply body into T (a record, a list of records, a number...).
// Invalid JSON, an empty body and a shape mismatch all throw JsonDecodeError.
QJsonValue parse(const QByteArray &bytes);

template <class T>
T decode(const QByteArray &bytes)
{
    return JsonCodec<T>::decode(parse(bytes));
}

QByteArray encodeScalar(const QJsonValue &v);

template <class T>
QByteArray encode(const T &value)
{
    const QJsonValue v = JsonCodec<T>::encode(value);
    if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return encodeScalar(v);
}

} // namespace Json
