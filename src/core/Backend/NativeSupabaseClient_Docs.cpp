// Block trees of documents.

#include "NativeSupabaseClient_Data.h"

using namespace SupabaseData;

QCoro::Task<QList<NativeSupabaseClient::DocBlock>> NativeSupabaseClient::loadDocBlocks(QUuid id)
{
    const auto session = requireSession();
    const auto rows = co_await request<QList<QJsonObject>>(
        u"/rest/v1/library_items?select=doc_blocks&id=eq." + lower(id) + u"&kind=eq.doc&deleted_at=is.null&limit=1",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    if (rows.isEmpty())
        co_return QList<DocBlock>();
    co_return DocBlockRow::fromJson(JsonReader(rows.first(), JsonDateStyle::Iso8601)).doc_blocks.value_or(QList<DocBlock>());
}

QCoro::Task<void> NativeSupabaseClient::saveDocBlocks(QUuid id, DocSavePayload payload)
{
    const auto session = requireSession();
    // Only the ids of the changed rows come back: enough to tell a save that
    // reached no document (trashed or deleted elsewhere) from a stored one.
    const auto rows = co_await request<QList<QJsonObject>>(
        u"/rest/v1/library_items?id=eq." + lower(id) + u"&kind=eq.doc&deleted_at=is.null&select=id", "PATCH",
        object(payload), session.accessToken, kReturnRepresentation, kTimeout);
    if (rows.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
}
