#include "Json.h"

#include <QJsonParseError>

namespace {
thread_local JsonDateStyle g_dateStyle = JsonDateStyle::Iso8601;

const char *typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "Boolean";
    case QJsonValue::Double: return "number";
    case QJsonValue::String: return "text";
    case QJsonValue::Array: return "list";
    case QJsonValue::Object: return "object";
    default: return "nothing";
    }
}
} // namespace

JsonDateStyleScope::JsonDateStyleScope(JsonDateStyle style) : m_previous(g_dateStyle)
{
    g_dateStyle = style;
}

JsonDateStyleScope::~JsonDateStyleScope()
{
    g_dateStyle = m_previous;
}

JsonDateStyle JsonDateStyleScope::current()
{
    return g_dateStyle;
}

void JsonDetail::typeMismatch(const char *expected, const QJsonValue &got)
{
    throw JsonDecodeError(QStringLiteral("expected %1, found %2")
                              .arg(QLatin1String(expected), QLatin1String(typeName(got))));
}

QString uuidText(const QUuid &id, UuidCase c)
{
    const QString s = id.toString(QUuid::WithoutBraces);
    return c == UuidCase::Upper ? s.toUpper() : s;
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QUuid JsonCodec<QUuid>::decode(const QJsonValue &v)
{
    if (!v.isString()) JsonDetail::typeMismatch("UUID text", v);
    const auto id = parseUuid(v.toString());
    if (!id) throw JsonDecodeError(QStringLiteral("invalid UUID \"%1\"").arg(v.toString()));
    return *id;
}

QDateTime JsonCodec<QDateTime>::decode(const QJsonValue &v)
{
    if (g_dateStyle == JsonDateStyle::ReferenceSeconds) {
        if (!v.isDouble()) JsonDetail::typeMismatch("number of seconds", v);
        return IsoDate::fromReferenceSeconds(v.toDouble());
    }
    if (!v.isString()) JsonDetail::typeMismatch("date text", v);
    const auto t = IsoDate::parse(v.toString());
    if (!t) throw JsonDecodeError(QStringLiteral("Invalid ISO-8601 date"));
    return *t;
}

QJsonValue JsonCodec<QDateTime>::encode(const QDateTime &t)
{
    if (g_dateStyle == JsonDateStyle::ReferenceSeconds)
        return IsoDate::toReferenceSeconds(t);
    return IsoDate::format(t);
}

QUrl JsonCodec<QUrl>::decode(const QJsonValue &v)
{
    if (!v.isString()) JsonDetail::typeMismatch("URL text", v);
    const QString s = v.toString();
    const QUrl url(s, QUrl::StrictMode);
    if (s.isEmpty() || !url.isValid())
        throw JsonDecodeError(QStringLiteral("invalid URL \"%1\"").arg(s));
    return url;
}

namespace Json {

QJsonValue parse(const QByteArray &bytes)
{
    // QJsonDocument takes only objects and arrays at the top; wrapping admits the
    // bare numbers, texts and null that some procedures answer with.
    QJsonParseError error{};
    qsizetype first = 0;
    while (first < bytes.size() && QChar::isSpace(uchar(bytes.at(first))))
        ++first;
    if (first < bytes.size() && (bytes.at(first) == '{' || bytes.at(first) == '[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError)
            return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        throw JsonDecodeError(QStringLiteral("The reply is not valid JSON: %1").arg(error.errorString()));
    }
    const QByteArray wrapped = QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]");
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw JsonDecodeError(bytes.trimmed().isEmpty()
                                  ? QStringLiteral("The reply body is empty")
                                  : QStringLiteral("The reply is not valid JSON: %1").arg(error.errorString()));
    return doc.array().at(0);
}

QByteArray encodeScalar(const QJsonValue &v)
{
    QByteArray out = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return out.mid(1, out.size() - 2);
}

} // namespace Json
