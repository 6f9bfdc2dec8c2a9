#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class YAny;

// Object keys compare by Unicode scalar value, which is the order the writer emits them in.
struct YAnyKeyLess {
    bool operator()(const QString &a, const QString &b) const;
};

using YAnyArray = std::vector<YAny>;
using YAnyObject = std::map<QString, YAny, YAnyKeyLess>;

// A self-describing value: map values, array elements and embedded JSON of the CRDT.
// Arrays and objects are immutable once built and shared between copies.
class YAny {
public:
    enum class Kind { Bool, Int, Double, String, Array, Object, Data, Null, Undefined };

    YAny() = default; // null
    static YAny fromBool(bool value) { return YAny(Storage(std::in_place_index<0>, value)); }
    static YAny fromInt(qint64 value) { return YAny(Storage(std::in_place_index<1>, value)); }
    static YAny fromDouble(double value) { return YAny(Storage(std::in_place_index<2>, value)); }
    static YAny fromString(const QString &value) { return YAny(Storage(std::in_place_index<3>, value)); }
    static YAny fromArray(YAnyArray values);
    static YAny fromObject(YAnyObject entries);
    static YAny fromData(const QByteArray &bytes) { return YAny(Storage(std::in_place_index<6>, bytes)); }
    static YAny null() { return YAny(); }
    static YAny undefined() { return YAny(Storage(std::in_place_index<8>, UndefinedTag{})); }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isUndefined() const { return kind() == Kind::Undefined; }

    // Payload accessors; each returns an empty value for another case.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    QString toString() const;
    // The same without a copy; an empty string for another case.
    const QString &stringRef() const;
    const YAnyArray &array() const;
    const YAnyObject &object() const;
    QByteArray data() const;

    // A double as it is, an int widened; absent for every other case.
    std::optional<double> doubleValue() const;

    friend bool operator==(const YAny &a, const YAny &b);
    friend bool operator!=(const YAny &a, const YAny &b) { return !(a == b); }

private:
    struct NullTag {};
    struct UndefinedTag {};
    using Storage = std::variant<bool, qint64, double, QString, std::shared_ptr<const YAnyArray>,
                                 std::shared_ptr<const YAnyObject>, QByteArray, NullTag, UndefinedTag>;
    explicit YAny(Storage value) : m_value(std::move(value)) {}

    Storage m_value{std::in_place_index<7>, NullTag{}};
};
