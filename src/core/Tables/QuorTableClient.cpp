/*
 * Creates, loads, saves and imports library tables over the backend's REST interface. Pure helpers
 * build the filters and request bodies and repair loaded documents; the client's coroutines take
 * the session, send those bodies and decode the replies into the small record types. A load hands
 * out the row's updated_at as the revision, a save sends it back as a condition, and its reply
 * carries the revision for the next save. Creating a table takes two requests, with an undo if the
 * second fails.
 */
#include "QuorTableClient.h"

#include "QuorTableDoc.h"
#include "QuorTableText.h"

#include <QUrlQuery>

TableLoad TableLoad::fromJson(const JsonReader &r)
{
    TableLoad t;
    t.updatedAt = r.required<QString>(u"updated_at");
    t.title = r.optional<QString>(u"title");
    // A missing key is an error of its own here, while a JSON null is kept as a value and is
    // refused later, by loadedDocument.
    if (!r.contains(u"table_document"))
        throw JsonDecodeError(QStringLiteral("table_document: required value is missing"));
    t.tableDocument = NativeJSONValue::fromJson(r.raw(u"table_document"));
    return t;
}

QJsonObject TableLoad::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"updated_at", updatedAt)
        .nullable(u"title", title)
        .value(u"table_document", tableDocument)
        .object();
}

TableRevision TableRevision::fromJson(const JsonReader &r)
{
    TableRevision t;
    t.updatedAt = r.required<QString>(u"updated_at");
    return t;
}

QJsonObject TableRevision::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"updated_at", updatedAt).object();
}

TableImportResult TableImportResult::fromJson(const JsonReader &r)
{
    TableImportResult t;
    t.text = r.required<QString>(u"text");
    return t;
}

QJsonObject TableImportResult::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"text", text).object();
}

namespace QuorTableClientSupport {

QString revisionFilter(const QString &revision)
{
    QUrlQuery query;
    // "eq." is the server's equality operator, so the filter matches a row only while its
    // updated_at still equals the revision.
    query.addQueryItem(QStringLiteral("updated_at"), QStringLiteral("eq.") + revision);
    return query.toString(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B"));
}

// The searchable text and the document come from the same object, so body_text matches the table
// from the first insert on. No title is sent.
QJsonObject createBody(const QUuid &userId, const QJsonObject &document)
{
    return JsonWriter(JsonDateStyle::Iso8601)
        .value(u"user_id", uuidText(userId))
        .value(u"body_text", QuorTableDoc::projectBody(document))
        .value(u"table_document", document)
        .value(u"kind", QStringLiteral("table"))
        .value(u"processing_status", QStringLiteral("ready"))
        .object();
}

// body_text is projected again at each save; leaving it out would keep the text of the previous
// document beside the new one.
QJsonObject saveBody(const QString &title, const QJsonObject &document)
{
    return JsonWriter(JsonDateStyle::Iso8601)
        .value(u"title", QuorTableText::cut(title, QuorTableDoc::kMaxFieldName))
        .value(u"body_text", QuorTableDoc::projectBody(document))
        .value(u"table_document", document)
        .object();
}

QJsonObject folderLinkBody(const QUuid &folderId, const QUuid &itemId)
{
    return JsonWriter(JsonDateStyle::Iso8601)
        .value(u"folder_id", uuidText(folderId))
        .value(u"item_id", uuidText(itemId))
        .value(u"sort_order", 0)
        .object();
}

QJsonObject importBody(const std::optional<QString> &url, const std::optional<QByteArray> &xlsx)
{
    std::optional<QString> encoded;
    // JSON has no type for raw bytes, so the workbook travels as Base64, which is plain ASCII and
    // makes it about a third larger.
    if (xlsx)
        encoded = QString::fromLatin1(xlsx->toBase64());
    return JsonWriter(JsonDateStyle::Iso8601).optional(u"url", url).optional(u"xlsx_base64", encoded).object();
}

QJsonObject loadedDocument(const NativeJSONValue &value)
{
    if (value.isObject())
        return QuorTableDoc::normalized(value.toJson().toObject());
    // The list's contents are not read: an empty list and a filled one both become the same new
    // table.
    if (value.isArray())
        return QuorTableDoc::normalized(QuorTableDoc::empty(QStringLiteral("Name")));
    throw JsonDecodeError(QStringLiteral("table_document: expected an object or a list"));
}

} // namespace QuorTableClientSupport

// ---- The backend calls ----

#include "Backend/NativeSupabaseClient_Data.h"
#include "Support/Clock.h"

using namespace SupabaseData;

namespace {

constexpr double kImportTimeout = 20;

// Load and save share this filter, so both reach the same rows: the user's own, of kind "table"
// and not in the trash. It opens the query with "?", so callers must add further conditions with
// "&".
QString tableRowFilter(const QUuid &id, const NativeAuthSession &session)
{
    return u"?id=eq." + upper(id) + u"&user_id=eq." + upper(session.user.id) + u"&kind=eq.table&deleted_at=is.null";
}

} // namespace

// Inserts the table first because the folder link needs the new row's id. The arguments are taken
// by value, since a coroutine's reference parameters could dangle once it suspends.
QCoro::Task<NativeLibraryItem> NativeSupabaseClient::createLibraryTable(QUuid folderID, QString fieldName)
{
    const auto session = requireSession();
    const NativeRequestBody insert =
        QList<QJsonObject>{QuorTableClientSupport::createBody(session.user.id, QuorTableDoc::empty(fieldName))};
    const auto rows = co_await request<QList<NativeLibraryItem>>(QStringLiteral("/rest/v1/library_items"), "POST",
                                                                 insert, session.accessToken, kReturnRepresentation,
                                                                 kTimeout);
    const NativeLibraryItem item = firstRow(rows);

    // co_await is not allowed inside a catch handler, so the exception is kept here and the undo
    // request runs after the handler has ended.
    std::exception_ptr failure;
    try {
        const NativeRequestBody link = QList<QJsonObject>{QuorTableClientSupport::folderLinkBody(folderID, item.id)};
        co_await request<QList<NativeFolderItem>>(QStringLiteral("/rest/v1/library_folder_items"), "POST", link,
                                                  session.accessToken, kReturnRepresentation, kTimeout);
        // Success leaves here; the code after this try block runs only when the link has failed.
        co_return item;
    } catch (...) {
        failure = std::current_exception();
    }
    // A table in no folder would be out of sight: it goes to the trash and the
    // link's failure is what the caller hears about, whatever the undo does.
    try {
        // Converted to UTC first, so that the ISO text ends in "Z" and names the same instant
        // whatever the local time zone.
        const NativeRequestBody undo = QJsonObject{
            {QStringLiteral("deleted_at"), Clock::shared().now().toUTC().toString(Qt::ISODate)}};
        co_await request<std::optional<QList<NativeLibraryItem>>>(u"/rest/v1/library_items?id=eq." + upper(item.id),
                                                                  "PATCH", undo, session.accessToken,
                                                                  kReturnRepresentation, kTimeout);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QuorLoadedTable> NativeSupabaseClient::loadLibraryTable(QUuid id)
{
    const auto session = requireSession();
    // The select names just the three columns that TableLoad decodes.
    const QString path = u"/rest/v1/library_items" + tableRowFilter(id, session)
        + u"&select=title,table_document,updated_at";
    const auto rows = co_await request<QList<TableLoad>>(path, "GET", std::nullopt, session.accessToken, kNoHeaders,
                                                         kTimeout);
    const TableLoad row = firstRow(rows);
    QuorLoadedTable loaded;
    loaded.title = row.title.value_or(QString());
    loaded.document = QuorTableClientSupport::loadedDocument(row.tableDocument);
    // Passed on as the server's own text, not parsed into a time: reformatting could lose digits,
    // and the equality filter of the save would then miss the row.
    loaded.revision = row.updatedAt;
    co_return loaded;
}

QCoro::Task<QString> NativeSupabaseClient::saveLibraryTable(QUuid id, QString title, QJsonObject document,
                                                            QString revision)
{
    const auto session = requireSession();
    // The revision is part of the update's own filter, so check and write are one request. Reading
    // the revision first and writing afterwards would leave a gap in which another save could be
    // overwritten.
    const QString path = u"/rest/v1/library_items" + tableRowFilter(id, session) + u'&'
        + QuorTableClientSupport::revisionFilter(revision) + u"&select=updated_at";
    const NativeRequestBody body = QuorTableClientSupport::saveBody(title, document);
    const auto rows = co_await request<QList<TableRevision>>(path, "PATCH", body, session.accessToken,
                                                             kReturnRepresentation, kTimeout);
    // No row changed: it was saved elsewhere, deleted, or is out of reach.
    if (rows.isEmpty())
        throw QuorTableSaveError(QuorTableSaveError::Kind::Conflict);
    // The caller must send this revision with its next save; the one it loaded with belongs to the
    // row before this change.
    co_return rows.first().updatedAt;
}

// Returns the text the import function made of the source, without parsing it into cells. It waits
// by kImportTimeout instead of the kTimeout of the other table calls.
QCoro::Task<QString> NativeSupabaseClient::importTableCSV(std::optional<QString> url, std::optional<QByteArray> xlsx)
{
    const auto session = requireSession();
    const NativeRequestBody body = QuorTableClientSupport::importBody(url, xlsx);
    const auto result = co_await request<TableImportResult>(QStringLiteral("/functions/v1/import-table-source"), "POST",
                                                            body, session.accessToken, kNoHeaders, kImportTimeout);
    co_return result.text;
}
