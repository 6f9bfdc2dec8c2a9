#pragma once

#include <QJsonValue>
#include <QMap>
#include <QList>
#include <QString>
#include <optional>

// Any JSON value: free-form metadata of library items, connection evidence and
// the untyped parts of stored document blocks. Backed by QJsonValue so copies
// are cheap and integers keep their integer text when written back.
class NativeJSONValue {
public:
    enum class Kind { String, Number, Bool, Object, Array, Null };

    NativeJSONValue() = default; // null
    NativeJSONValue(const QString &s) : m_value(s) {}
    NativeJSONValue(const char *s) : m_value(QString::fromUtf8(s)) {}
    NativeJSONValue(double d) : m_value(d) {}
    NativeJSONValue(int i) : m_value(i) {}
    NativeJSONValue(qint64 i) : m_value(i) {}
    NativeJSONValue(bool b) : m_value(b) {}
    NativeJSONValue(const QMap<QString, NativeJSONValue> &object);
    NativeJSONValue(const QList<NativeJSONValue> &array);

    static NativeJSONValue null() { return {}; }

    // Throws JsonDecodeError("Unsupported JSON metadata value") for an undefined value.
    static NativeJSONValue fromJson(const QJsonValue &value);
    QJsonValue toJson() const { return m_value; }

    Kind kind() const;
    bool isNull() const { return m_value.isNull(); }
    bool isString() const { return m_value.isString(); }
    bool isNumber() const { return m_value.isDouble(); }
    bool isBool() const { return m_value.isBool(); }
    bool isObject() const { return m_value.isObject(); }
    bool isArray() const { return m_value.isArray(); }

    QString toString() const { return m_value.toString(); }
    double toDouble() const { return m_value.toDouble(); }
    bool toBool() const { return m_value.toBool(); }
    QMap<QString, NativeJSONValue> toObject() const;
    QList<NativeJSONValue> toArray() const;

    // The value as text where it has one: texts unchanged, whole numbers without
    // a fraction, other numbers in their shortest round-trip form, Booleans as
    // "true"/"false"; objects, arrays and null have none.
    std::optional<QString> stringValue() const;

    friend bool operator==(const NativeJSONValue &a, const NativeJSONValue &b);
    friend bool operator!=(const NativeJSONValue &a, const NativeJSONValue &b) { return !(a == b); }

private:
    explicit NativeJSONValue(const QJsonValue &v, int) : m_value(v) {}
    QJsonValue m_value{QJsonValue::Null};
};

using NativeJSONObject = QMap<QString, NativeJSONValue>;
