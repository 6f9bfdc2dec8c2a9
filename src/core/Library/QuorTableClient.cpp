/*
 * Converts between the JSON of the table service and the client's own values, and builds the
 * revision filter and request bodies. Decoding stops with a JsonDecodeError when table_document is
 * absent. A stored document of either accepted shape leaves loadedDocument as a normalized object.
 * On the way out, the create and save bodies carry the document together with a text projection
 * computed from it.
 */
#include "Library/QuorTableClient.h"

#include "Library/QuorTableDoc.h"
#include "Library/QuorTableText.h"

#include <QUrlQuery>

TableLoad TableLoad::fromJson(const QJsonObject &o)
{
    JsonReader r(o);
    TableLoad t;
    t.updatedAt = r.required<QString>(u"updated_at");
    t.title = r.optional<QString>(u"title");
    // Only absence is an error here. Whether the value has a usable shape is decided later, in
    // loadedDocument.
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
    // QUrlQuery leaves a plus as it is, and a server may read it as a space. A revision ending in
    // "+00:00" therefore goes out as "%2B00:00", so that it still equals the stored one.
    return query.toString(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B"));
}

QJsonObject createBody(const QUuid &userId, const QJsonObject &document)
{
    return JsonWriter()
        .value(u"user_id", uuidText(userId))
        .value(u"body_text", QuorTableDoc::projectBody(document))
        .value(u"table_document", document)
        .value(u"kind", QStringLiteral("table"))
        .value(u"processing_status", QStringLiteral("ready"))
        .object();
}

QJsonObject saveBody(const QString &title, const QJsonObject &document)
{
    // body_text is projected from the same document that is sent, so the two cannot drift apart
    // within one save.
    return JsonWriter()
        .value(u"title", QuorTableText::cut(title, QuorTableDoc::kMaxFieldName))
        .value(u"body_text", QuorTableDoc::projectBody(document))
        .value(u"table_document", document)
        .object();
}

QJsonObject folderLinkBody(const QUuid &folderId, const QUuid &itemId)
{
    return JsonWriter()
        .value(u"folder_id", uuidText(folderId))
        .value(u"item_id", uuidText(itemId))
        .value(u"sort_order", 0)
        .object();
}

QJsonObject importBody(const std::optional<QString> &url, const std::optional<QByteArray> &xlsx)
{
    // Stays empty without a file. Base64 is needed because JSON text cannot hold raw bytes.
    std::optional<QString> encoded;
    if (xlsx)
        encoded = QString::fromLatin1(xlsx->toBase64());
    return JsonWriter().optional(u"url", url).optional(u"xlsx_base64", encoded).object();
}

QJsonObject loadedDocument(const NativeJSONValue &value)
{
    if (value.isObject())
        return QuorTableDoc::normalized(value.toJson().toObject());
    // A list contributes none of its items: the result is a fresh empty table.
    if (value.isArray())
        return QuorTableDoc::normalized(QuorTableDoc::empty(QStringLiteral("Name")));
    throw JsonDecodeError(QStringLiteral("table_document: expected an object or a list"));
}

} // namespace QuorTableClientSupport
