#include "Library/QuorTableClient.h"

#include "Library/QuorTableDoc.h"

#include <QUrlQuery>

TableLoad TableLoad::fromJson(const QJsonObject &o)
{
    JsonReader r(o);
    TableLoad t;
    t.updatedAt = r.required<QString>(u"updated_at");
    t.title = r.optional<QString>(u"title");
    if (!o.contains(u"table_document"))
        throw JsonDecodeError(QStringLiteral("table_document: required value is missing"));
    t.tableDocument = NativeJSONValue::fromJson(o.value(u"table_document"));
    return t;
}

QJsonObject TableLoad::toJson() const
{
    return JsonWriter()
        .value(u"updated_at", updatedAt)
        .nullable(u"title", title)
        .value(u"table_document", tableDocument)
        .object();
}

TableRevision TableRevision::fromJson(const QJsonObject &o)
{
    JsonReader r(o);
    TableRevision t;
    t.updatedAt = r.required<QString>(u"updated_at");
    return t;
}

QJsonObject TableRevision::toJson() const
{
    return JsonWriter().value(u"updated_at", updatedAt).object();
}

TableImportResult TableImportResult::fromJson(const QJsonObject &o)
{
    JsonReader r(o);
    TableImportResult t;
    t.text = r.required<QString>(u"text");
    return t;
}

QJsonObject TableImportResult::toJson() const
{
    return JsonWriter().value(u"text", text).object();
}

namespace QuorTableClientSupport {

QString revisionFilter(const QString &revision)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("updated_at"), QStringLiteral("eq.") + revision);
    return query.toString(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B"));
}

QJsonObject loadedDocument(const NativeJSONValue &value)
{
    if (value.isObject())
        return QuorTableDoc::normalized(value.toJson().toObject());
    if (value.isArray())
        return QuorTableDoc::normalized(QuorTableDoc::empty(QStringLiteral("Name")));
    throw JsonDecodeError(QStringLiteral("table_document: expected an object or a list"));
}

} // namespace QuorTableClientSupport
