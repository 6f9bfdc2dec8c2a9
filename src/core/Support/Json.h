#pragma once

// Declarative mapping of records to and from JSON.
//
// A record spells each wire key once, with its policy, in one block:
//
//   static Folder fromJson(const JsonReader &r) {
//       Folder f;
//       f.id        = r.required<QUuid>(u"id");
//       f.emoji     = r.optional<QString>(u"emoji");          // absent or null -> nothing
//       f.hue       = r.defaulted<double>(u"hue", 38.0);      // absent or null -> 38
//       f.userTags  = r.lenient<QStringList>(u"user_tags", {}); // any failure -> {}
//       return f;
//   }
//   QJsonObject toJson(JsonDateStyle style) const {
//       return JsonWriter(style)
//           .value(u"id", id)
//           .optional(u"emoji", emoji)   // left out when empty
//           .nullable(u"parent_id", parentID) // null when empty
//           .object();
//   }
//
// Any type with `static T fromJson(const JsonReader&)` and
// `QJsonObject toJson(JsonDateStyle) const` becomes a field type too (lists,
// optionals and maps of it included). The caller names the date form of every
// read and write: Json::decode<T>(bytes, JsonDateStyle::Iso8601).

#include "IsoDate.h"
#include "JsonError.h"
#include "JsonNumber.h"
#include "NativeJSONValue.h"
#include "TextMap.h"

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
#include <QVarLengthArray>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

// How dates are written and read: backend rows carry ISO 8601 text, records
// kept on the device carry seconds since 2001-01-01. Every read and write names
// its form, so one record definition serves both and none inherits a form.
enum class JsonDateStyle { Iso8601, ReferenceSeconds };

class JsonFastParser;
namespace JsonDetail {
struct ReaderShape;
// The positions of literal keys in a reader's shape, found once for the shape
// (see JsonReader::value).
struct ReaderMemos {
    struct Memo {
        const char16_t *key = nullptr;
        qsizetype length = 0;
        qsizetype index = -1; // -1: absent
    };
    static constexpr size_t kMemos = 64;
    // The memo a literal tries first, picked by its address.
    static size_t first(const char16_t *literal) { return size_t((quintptr(literal) * 0x9E3779B97F4A7C15ull) >> 58); }
    std::array<Memo, kMemos> memos{};
};
static_assert(ReaderMemos::kMemos == 64); // `first` picks one of 64
} // namespace JsonDetail

// One JSON value being decoded, from either of two sources: Qt's tree
// (QJsonValue) or the tape of the fast parser (JsonFastParser), which hot paths
// read without building Qt's tree. Both answer alike, so a record definition
// cannot tell them apart. A value from the fast parser lives as long as the
// parse that made it. It carries the date form of the read.
class JsonValueRef {
public:
    enum class Type : quint8 { Undefined, Null, Bool, Number, String, Array, Object };

    JsonValueRef(const QJsonValue &value, JsonDateStyle style) : m_source(Source::Qt), m_style(style)
    {
        new (&m_qt) QJsonValue(value);
    }
    JsonValueRef(const JsonValueRef &other)
        : m_source(other.m_source), m_fastType(other.m_fastType), m_style(other.m_style)
    {
        copyFrom(other);
    }
    JsonValueRef &operator=(const JsonValueRef &other)
    {
        if (this != &other) {
            release();
            m_source = other.m_source;
            m_fastType = other.m_fastType;
            m_style = other.m_style;
            copyFrom(other);
        }
        return *this;
    }
    ~JsonValueRef() { release(); }
    // A key that is not there.
    static JsonValueRef absent(JsonDateStyle style)
    {
        JsonValueRef v;
        v.m_style = style;
        return v;
    }

    JsonDateStyle dateStyle() const { return m_style; }
    // Inline for the fast source, whose type is read once when the value is made:
    // a record's read asks a value's type three or four times.
    Type type() const { return m_source == Source::Fast ? m_fastType : qtType(); }
    bool isUndefined() const { return type() == Type::Undefined; }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    QString toString() const;
    bool toBool() const;
    double toDouble() const;
    // The integer a number holds, by JsonNumber::toInteger's rule.
    std::optional<qint64> toInteger() const;
    // Qt's value, for records that keep free-form JSON as it came.
    QJsonValue toQJsonValue() const;

    template <class F> // f(const JsonValueRef &element)
    void forEachElement(F &&f) const
    {
        visitElements([](void *c, const JsonValueRef &v) { (*static_cast<F *>(c))(v); }, &f);
    }
    template <class F> // f(const QString &key, const JsonValueRef &value)
    void forEachMember(F &&f) const
    {
        visitMembers([](void *c, const QString &k, const JsonValueRef &v) { (*static_cast<F *>(c))(k, v); }, &f);
    }
    // Every member as the source holds it: the fast parser's in written order,
    // repeated keys included (a later one replaces an earlier); Qt's sorted and
    // already reduced to the last of repeated keys. For maps built by replacing.
    template <class F> // f(const QString &key, const JsonValueRef &value)
    void forEachMemberAsWritten(F &&f) const
    {
        visitMembersAsWritten([](void *c, const QString &k, const JsonValueRef &v) { (*static_cast<F *>(c))(k, v); }, &f);
    }
    // The same with each key as its UTF-8 bytes, no text made of it: for a read that looks for
    // one key among many (the view lives as long as the parse; Qt's keys are converted).
    template <class F> // f(QByteArrayView key, const JsonValueRef &value)
    void forEachMemberAsWrittenUtf8(F &&f) const
    {
        visitMembersAsWrittenUtf8([](void *c, QByteArrayView k, const JsonValueRef &v) { (*static_cast<F *>(c))(k, v); }, &f);
    }
    qsizetype arraySize() const;

    // The UTF-8 bytes of a text from the fast parser, valid as long as its
    // parse; nothing for other values and for Qt's source. Lets hot readers
    // (ids, dates, names) skip making a QString.
    std::optional<QByteArrayView> fastText() const;
    // Text equal to `s`, without making a QString of the fast source's text.
    bool textEquals(QStringView s) const;

    // The fast parser's element, held opaquely so this header need not include it;
    // its last byte holds the value's type (see Json.cpp).
    struct FastElement {
        alignas(8) unsigned char bytes[16];
    };
    // Inline: records make a value for every key they read.
    static JsonValueRef fast(const FastElement &element, JsonDateStyle style)
    {
        JsonValueRef v;
        v.m_element = element;
        v.m_source = Source::Fast;
        v.m_fastType = static_cast<Type>(element.bytes[sizeof element.bytes - 1]);
        v.m_style = style;
        return v;
    }
    bool isFast() const { return m_source == Source::Fast; }
    const FastElement &fastElement() const { return m_element; }

private:
    // Values of the fast parser are copied as plain bytes: the hot paths make
    // and copy many of them, and none of them needs Qt's value.
    enum class Source : quint8 { Absent, Qt, Fast };

    JsonValueRef() : m_element{} {}
    void copyFrom(const JsonValueRef &other)
    {
        if (other.m_source == Source::Qt)
            new (&m_qt) QJsonValue(other.m_qt);
        else
            m_element = other.m_element;
    }
    const QJsonValue &qtValue() const; // undefined when absent
    Type qtType() const;                // of an absent value or one of Qt's
    void release()
    {
        if (m_source == Source::Qt)
            m_qt.~QJsonValue();
    }
    void visitElements(void (*fn)(void *, const JsonValueRef &), void *context) const;
    void visitMembers(void (*fn)(void *, const QString &, const JsonValueRef &), void *context) const;
    void visitMembersAsWritten(void (*fn)(void *, const QString &, const JsonValueRef &), void *context) const;
    void visitMembersAsWrittenUtf8(void (*fn)(void *, QByteArrayView, const JsonValueRef &), void *context) const;

    union {
        QJsonValue m_qt;
        FastElement m_element;
    };
    Source m_source = Source::Absent;
    Type m_fastType = Type::Undefined;
    JsonDateStyle m_style = JsonDateStyle::Iso8601;
};

enum class UuidCase { Upper, Lower };
QString uuidText(const QUuid &id, UuidCase c = UuidCase::Upper);
// Canonical 8-4-4-4-12 text in either case; anything else is not an id.
std::optional<QUuid> parseUuid(QStringView text);
std::optional<QUuid> parseUuidUtf8(QByteArrayView text);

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
struct JsonCodec; // decode(const JsonValueRef&) throws JsonDecodeError; encode(const T&, JsonDateStyle)

namespace JsonDetail {
[[noreturn]] void typeMismatch(const char *expected, const JsonValueRef &got);
}

template <>
struct JsonCodec<QString> {
    static QString decode(const JsonValueRef &v)
    {
        if (!v.isString()) JsonDetail::typeMismatch("text", v);
        return v.toString();
    }
    static QJsonValue encode(const QString &s, JsonDateStyle) { return s; }
};

template <>
struct JsonCodec<bool> {
    static bool decode(const JsonValueRef &v)
    {
        if (!v.isBool()) JsonDetail::typeMismatch("Boolean", v);
        return v.toBool();
    }
    static QJsonValue encode(bool b, JsonDateStyle) { return b; }
};

template <>
struct JsonCodec<double> {
    static double decode(const JsonValueRef &v)
    {
        if (!v.isNumber()) JsonDetail::typeMismatch("number", v);
        return v.toDouble();
    }
    static QJsonValue encode(double d, JsonDateStyle) { return d; }
};

template <class I>
struct JsonCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static I decode(const JsonValueRef &v)
    {
        const auto i = v.toInteger();
        if (!i || *i < qint64(std::numeric_limits<I>::min()) || *i > qint64(std::numeric_limits<I>::max()))
            JsonDetail::typeMismatch("integer", v);
        return static_cast<I>(*i);
    }
    static QJsonValue encode(I i, JsonDateStyle) { return static_cast<qint64>(i); }
};

template <>
struct JsonCodec<QUuid> {
    static QUuid decode(const JsonValueRef &v);
    static QJsonValue encode(const QUuid &id, JsonDateStyle) { return uuidText(id); }
};

template <>
struct JsonCodec<QDateTime> {
    static QDateTime decode(const JsonValueRef &v);
    static QJsonValue encode(const QDateTime &t, JsonDateStyle style);
};

template <>
struct JsonCodec<QUrl> {
    static QUrl decode(const JsonValueRef &v);
    // The address, or nothing where `decode` would throw: lenient reads of rows
    // that often hold no address (notes, stickers) skip raising an error each time.
    static std::optional<QUrl> tryDecode(const JsonValueRef &v);
    static QJsonValue encode(const QUrl &u, JsonDateStyle) { return u.toString(QUrl::FullyEncoded); }
};

template <>
struct JsonCodec<NativeJSONValue> {
    static NativeJSONValue decode(const JsonValueRef &v) { return NativeJSONValue::fromJson(v.toQJsonValue()); }
    static QJsonValue encode(const NativeJSONValue &v, JsonDateStyle) { return v.toJson(); }
};

template <>
struct JsonCodec<QJsonObject> {
    static QJsonObject decode(const JsonValueRef &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        return v.toQJsonValue().toObject();
    }
    static QJsonValue encode(const QJsonObject &o, JsonDateStyle) { return o; }
};

template <class T>
struct JsonCodec<std::optional<T>> {
    static std::optional<T> decode(const JsonValueRef &v)
    {
        if (v.isNull() || v.isUndefined()) return std::nullopt;
        return JsonCodec<T>::decode(v);
    }
    static QJsonValue encode(const std::optional<T> &v, JsonDateStyle style)
    {
        return v ? JsonCodec<T>::encode(*v, style) : QJsonValue(QJsonValue::Null);
    }
};

template <class T>
struct JsonCodec<QList<T>> {
    static QList<T> decode(const JsonValueRef &v)
    {
        if (!v.isArray()) JsonDetail::typeMismatch("list", v);
        QList<T> out;
        out.reserve(v.arraySize());
        // Each element is built in its place in the list (the conversion's result
        // initialises the slot itself), not built aside and moved in: a record of a
        // dozen texts and addresses costs as much to move and destroy as to read.
        struct Decoded {
            const JsonValueRef &element;
            operator T() const { return JsonCodec<T>::decode(element); }
        };
        v.forEachElement([&out](const JsonValueRef &element) {
            try {
                out.emplaceBack(Decoded{element});
            } catch (const JsonDecodeError &e) {
                throw JsonDecodeError(QStringLiteral("[%1]: %2").arg(out.size()).arg(e.message()));
            }
        });
        return out;
    }
    static QJsonValue encode(const QList<T> &list, JsonDateStyle style)
    {
        QJsonArray a;
        for (const auto &v : list) a.append(JsonCodec<T>::encode(v, style));
        return a;
    }
};

template <class T>
struct JsonCodec<QMap<QString, T>> {
    static QMap<QString, T> decode(const JsonValueRef &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        QMap<QString, T> out;
        v.forEachMember([&out](const QString &key, const JsonValueRef &value) {
            try {
                out.insert(key, JsonCodec<T>::decode(value));
            } catch (const JsonDecodeError &e) {
                throw JsonDecodeError(QStringLiteral("%1: %2").arg(key, e.message()));
            }
        });
        return out;
    }
    static QJsonValue encode(const QMap<QString, T> &map, JsonDateStyle style)
    {
        QJsonObject o;
        for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), JsonCodec<T>::encode(it.value(), style));
        return o;
    }
};

template <>
struct JsonCodec<TextMap> {
    static TextMap decode(const JsonValueRef &v) { return JsonCodec<QMap<QString, QString>>::decode(v); }
    static QJsonValue encode(const TextMap &map, JsonDateStyle)
    {
        QJsonObject o;
        for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), it.value());
        return o;
    }
};

namespace JsonDetail {
// A key's length and its first and last eight bytes (its whole bytes, zero
// filled, when shorter) folded into one word: a lookup compares words, and only
// the member whose word matches is compared byte by byte.
constexpr quint64 signatureOf(quint64 head, quint64 tail, size_t n)
{
    return (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
}
} // namespace JsonDetail

// A key a record reads. Written as a literal (u"created_at"), its length and the
// words its lookup compares are worked out while compiling: rows read a dozen
// keys each, and narrowing each key's text at every read cost more than finding
// it. Any other text is read as it is at the lookup.
class JsonKey {
public:
    template <size_t N>
    consteval JsonKey(const char16_t (&literal)[N]) : m_text(literal, qsizetype(N - 1)), m_literal(true)
    {
        m_hasWords = wordsOf(literal, qsizetype(N - 1), m_head, m_tail);
        m_signature = JsonDetail::signatureOf(m_head, m_tail, N - 1);
    }
    JsonKey(QStringView text) : m_text(text) {}
    JsonKey(const QString &text) : m_text(text) {}

    QStringView text() const { return m_text; }
    // The words below are known: an ASCII key of at most sixteen units.
    bool hasWords() const { return m_hasWords; }
    quint64 head() const { return m_head; }
    quint64 tail() const { return m_tail; }
    quint64 signature() const { return m_signature; }
    // Written as a literal: its text lies at one address for the life of the
    // program, so that address names the key (see JsonReader::value).
    bool isLiteral() const { return m_literal; }

private:
    // The bytes' first and last eight as little-endian words, as the lookup
    // loads them from a member's key; false past sixteen units or past ASCII.
    static constexpr bool wordsOf(const char16_t *k, qsizetype n, quint64 &head, quint64 &tail)
    {
        if (std::endian::native != std::endian::little || n > 16)
            return false;
        for (qsizetype i = 0; i < n; ++i)
            if (k[i] >= 0x80)
                return false;
        const auto word = [k](qsizetype from, qsizetype count) {
            quint64 w = 0;
            for (qsizetype i = 0; i < count; ++i)
                w |= quint64(k[from + i]) << (8 * i);
            return w;
        };
        if (n >= 8) {
            head = word(0, 8);
            tail = word(n - 8, 8);
        } else if (n >= 4) { // two overlapping four-byte loads
            head = tail = word(0, 4) | (word(n - 4, 4) << (8 * (n - 4)));
        } else if (n > 0) {
            head = tail = quint64(k[0]) | (quint64(k[n / 2]) << 8) | (quint64(k[n - 1]) << 16);
        } else {
            head = tail = 0;
        }
        return true;
    }

    QStringView m_text;
    quint64 m_head = 0;
    quint64 m_tail = 0;
    quint64 m_signature = 0;
    bool m_hasWords = false;
    bool m_literal = false;
};

// Reads one object's keys by policy, from either source.
class JsonReader {
public:
    JsonReader(const QJsonObject &object, JsonDateStyle style) : m_qt(object), m_style(style) {}
    // An object value of either source; anything else reads as an empty object.
    explicit JsonReader(const JsonValueRef &object);
    JsonReader(const JsonReader &other);
    JsonReader &operator=(const JsonReader &other);
    ~JsonReader();

    JsonDateStyle dateStyle() const { return m_style; }
    // The value under `key`; undefined when absent. Inline for a literal key
    // whose position the shape already notes: records read a dozen keys a row.
    JsonValueRef value(const JsonKey &key) const
    {
        if (m_memos && key.isLiteral()) {
            const auto &memo = m_memos->memos[JsonDetail::ReaderMemos::first(key.text().utf16())];
            if (memo.key == key.text().utf16() && memo.length == key.text().size())
                return memo.index < 0 ? JsonValueRef::absent(m_style) : JsonValueRef::fast(m_values[memo.index], m_style);
        }
        return lookUp(key);
    }
    bool contains(const JsonKey &key) const { return !value(key).isUndefined(); }
    // Present and not null.
    bool hasValue(const JsonKey &key) const
    {
        const JsonValueRef v = value(key);
        return !v.isUndefined() && !v.isNull();
    }
    QJsonValue raw(const JsonKey &key) const { return value(key).toQJsonValue(); }

    // Absent or null fails; a value of the wrong type fails.
    template <class T>
    T required(const JsonKey &key) const
    {
        const JsonValueRef v = value(key);
        if (v.isUndefined() || v.isNull())
            throw JsonDecodeError(QStringLiteral("%1: required value is missing").arg(key.text()));
        return decodeAt<T>(key.text(), v);
    }

    // Absent or null gives nothing; a value of the wrong type fails.
    template <class T>
    std::optional<T> optional(const JsonKey &key) const
    {
        const JsonValueRef v = value(key);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        return decodeAt<T>(key.text(), v);
    }

    // Absent or null gives the fallback; a value of the wrong type fails.
    template <class T>
    T defaulted(const JsonKey &key, T fallback) const
    {
        const JsonValueRef v = value(key);
        if (v.isUndefined() || v.isNull()) return fallback;
        return decodeAt<T>(key.text(), v);
    }

    // Any failure (absent, null, wrong type) gives the fallback.
    template <class T>
    T lenient(const JsonKey &key, T fallback) const
    {
        const JsonValueRef v = value(key);
        if (v.isUndefined() || v.isNull()) return fallback;
        if constexpr (requires { JsonCodec<T>::tryDecode(v); }) {
            auto decoded = JsonCodec<T>::tryDecode(v);
            return decoded ? std::move(*decoded) : std::move(fallback);
        } else {
            try {
                return JsonCodec<T>::decode(v);
            } catch (const JsonDecodeError &) {
                return fallback;
            }
        }
    }

private:
    template <class T>
    static T decodeAt(QStringView key, const JsonValueRef &v)
    {
        try {
            return JsonCodec<T>::decode(v);
        } catch (const JsonDecodeError &e) {
            throw JsonDecodeError(QStringLiteral("%1: %2").arg(key, e.message()));
        }
    }

    // The fast source's object is read as its keys, in written order, and its
    // values by position. The keys and the table that finds a key's position are
    // a shape, shared by every object that writes the same keys in the same order
    // (the rows of one reply): each row only checks its keys against the shape and
    // notes where its values are (see Json.cpp). A shape belongs to the thread
    // that read the object, as does the reader.

    // The position of the member under `key` in the shape (the last of equal
    // keys), or -1.
    qsizetype indexOf(const JsonKey &key) const;
    // `value` for any key: found in the shape, noted there for a literal.
    JsonValueRef lookUp(const JsonKey &key) const;

    QJsonObject m_qt;
    JsonDetail::ReaderShape *m_shape = nullptr;
    JsonDetail::ReaderMemos *m_memos = nullptr; // m_shape's
    QVarLengthArray<JsonValueRef::FastElement, 24> m_values;
    bool m_fast = false;
    JsonDateStyle m_style;
};

// Records: anything with `static T fromJson(const JsonReader&)` and
// `QJsonObject toJson(JsonDateStyle) const`.
template <class T>
struct JsonCodec<T, std::void_t<decltype(T::fromJson(std::declval<const JsonReader &>())),
                                decltype(std::declval<const T &>().toJson(JsonDateStyle::Iso8601))>> {
    static T decode(const JsonValueRef &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        return T::fromJson(JsonReader(v));
    }
    static QJsonValue encode(const T &t, JsonDateStyle style) { return t.toJson(style); }
};

class JsonWriter {
public:
    explicit JsonWriter(JsonDateStyle style) : m_style(style) {}
    JsonWriter(const QJsonObject &start, JsonDateStyle style) : m_object(start), m_style(style) {}

    template <class T>
    JsonWriter &value(QStringView key, const T &v)
    {
        m_object.insert(key, JsonCodec<T>::encode(v, m_style));
        return *this;
    }
    // Left out when empty: an update built this way never clears a column.
    template <class T>
    JsonWriter &optional(QStringView key, const std::optional<T> &v)
    {
        if (v) m_object.insert(key, JsonCodec<T>::encode(*v, m_style));
        return *this;
    }
    // Written as null when empty.
    template <class T>
    JsonWriter &nullable(QStringView key, const std::optional<T> &v)
    {
        m_object.insert(key, v ? JsonCodec<T>::encode(*v, m_style) : QJsonValue(QJsonValue::Null));
        return *this;
    }
    template <class T>
    JsonWriter &patch(QStringView key, const Patch<T> &p)
    {
        if (p.hasValue()) m_object.insert(key, JsonCodec<T>::encode(p.value(), m_style));
        else if (p.isNull()) m_object.insert(key, QJsonValue(QJsonValue::Null));
        return *this;
    }
    JsonWriter &raw(QStringView key, const QJsonValue &v)
    {
        m_object.insert(key, v);
        return *this;
    }

    JsonDateStyle dateStyle() const { return m_style; }
    QJsonObject object() const { return m_object; }
    operator QJsonObject() const { return m_object; }

private:
    QJsonObject m_object;
    JsonDateStyle m_style;
};

// The fast parser: parses bytes onto a tape and hands out values over it. One
// parser reused across parses keeps its buffers; the values of one parse stay
// valid until the next. Bytes it refuses are handed to Qt's parser, so the
// errors (and anything Qt alone accepts) stay Qt's.
class JsonFastParser {
public:
    JsonFastParser();
    ~JsonFastParser();
    JsonFastParser(const JsonFastParser &) = delete;
    JsonFastParser &operator=(const JsonFastParser &) = delete;

    // How the bytes are handed over: `padded` bytes are followed by at least
    // Json::readPadding readable bytes, so the parser reads them where they are;
    // other bytes are copied once into storage of its own.
    enum class Bytes { copied, padded };

    // The document's root, or nothing when the fast parser refuses the bytes.
    std::optional<JsonValueRef> parse(QByteArrayView bytes, JsonDateStyle style, Bytes kind = Bytes::copied);

    // A whole body into T; on refusal, Qt's parse decides (and words the error).
    template <class T>
    T decode(QByteArrayView bytes, JsonDateStyle style, Bytes kind = Bytes::copied);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace Json {

// Parses a whole reply body with Qt's parser (the slow source: for bodies that
// are kept as JSON). Invalid JSON, an empty body and a shape mismatch all throw
// JsonDecodeError.
QJsonValue parse(const QByteArray &bytes);

// A whole body into T (a record, a list of records, a number...) through the
// fast parser; the same errors as `parse`.
template <class T>
T decode(QByteArrayView bytes, JsonDateStyle style)
{
    JsonFastParser parser;
    return parser.decode<T>(bytes, style);
}

// How many readable bytes past the end let the fast parser read a body in place.
inline constexpr qsizetype readPadding = 64;

// The bytes a body's block holds past its end. Not `capacity() - size()`: a body
// trimmed at its front (a reply's header removed) keeps that room before its start,
// and capacity() counts it too.
inline qsizetype spareAfterEnd(const QByteArray &bytes)
{
    return const_cast<QByteArray &>(bytes).data_ptr().freeSpaceAtEnd();
}

// Gives a body room for `readPadding` bytes past its end, so that `decode` reads
// it where it lies instead of copying it whole first: the network layer does
// this to each reply it hands on. Growing a large body's block is cheap where a
// copy of it is not (the allocator moves the pages of a block that size).
inline void padForParse(QByteArray &bytes)
{
    if (spareAfterEnd(bytes) < readPadding)
        bytes.reserve(bytes.size() + readPadding);
}

// `decode` for a whole body held in a QByteArray: read in place when its block
// has `readPadding` bytes to spare past the end (see padForParse), else copied.
template <class T>
T decode(const QByteArray &bytes, JsonDateStyle style)
{
    JsonFastParser parser;
    const bool padded = spareAfterEnd(bytes) >= readPadding;
    return parser.decode<T>(bytes, style, padded ? JsonFastParser::Bytes::padded : JsonFastParser::Bytes::copied);
}

// `decode` for bytes followed by at least `readPadding` readable bytes (a padded
// buffer or a mapping): parsed where they lie, without a copy.
template <class T>
T decodePadded(QByteArrayView bytes, JsonDateStyle style)
{
    JsonFastParser parser;
    return parser.decode<T>(bytes, style, JsonFastParser::Bytes::padded);
}

// The same through Qt's tree: the other source of every record, kept so that
// both can be compared.
template <class T>
T decodeWithQt(const QByteArray &bytes, JsonDateStyle style)
{
    return JsonCodec<T>::decode(JsonValueRef(parse(bytes), style));
}

QByteArray encodeScalar(const QJsonValue &v);

template <class T>
QByteArray encode(const T &value, JsonDateStyle style)
{
    const QJsonValue v = JsonCodec<T>::encode(value, style);
    if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return encodeScalar(v);
}

} // namespace Json

template <class T>
T JsonFastParser::decode(QByteArrayView bytes, JsonDateStyle style, Bytes kind)
{
    if (const auto root = parse(bytes, style, kind))
        return JsonCodec<T>::decode(*root);
    return Json::decodeWithQt<T>(bytes.toByteArray(), style);
}
