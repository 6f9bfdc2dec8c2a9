#pragma once

// Shared pieces of the client's data calls (not part of the client's interface).

#include "NativeSupabaseClient.h"

#include <QJsonObject>
#include <QList>
#include <QSet>

namespace SupabaseData {

inline constexpr double kTimeout = 15;
inline constexpr double kSearchTimeout = 30;
inline constexpr double kFeedTimeout = 30;
// Ids per "in.(...)" filter: long enough to keep the request count low, short
// enough that the request line stays far below what servers accept.
inline constexpr qsizetype kIDsPerFilter = 100;

inline const NativeHeaders kNoHeaders{};
inline const NativeHeaders kReturnRepresentation{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
inline const NativeHeaders kReturnMinimal{{QStringLiteral("Prefer"), QStringLiteral("return=minimal")}};

inline QString upper(const QUuid &id) { return uuidText(id, UuidCase::Upper); }
inline QString lower(const QUuid &id) { return uuidText(id, UuidCase::Lower); }

// A request record as its JSON object, dates in the backend's ISO form. Bodies
// are built into a named local before the co_await that sends them: GCC 12
// destroys a braced temporary inside a co_await expression twice.
template <class R>
QJsonObject object(const R &record)
{
    return record.toJson(JsonDateStyle::Iso8601);
}

// A JSON array holding one record: the insert form of the REST tables.
template <class R>
QList<QJsonObject> oneRow(const R &record)
{
    return {object(record)};
}

// The first row of a reply that must hold one.
template <class T>
T firstRow(const QList<T> &rows)
{
    if (rows.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    return rows.first();
}

inline QString withoutOuterSlashes(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == u'/')
        ++from;
    while (to > from && text.at(to - 1) == u'/')
        --to;
    return text.mid(from, to - from);
}

// Distinct ids in first-seen order, cut into filters of at most kIDsPerFilter.
inline QList<QStringList> idChunks(const QList<QUuid> &ids)
{
    QList<QStringList> chunks;
    QSet<QUuid> seen;
    for (const QUuid &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (chunks.isEmpty() || chunks.last().size() >= kIDsPerFilter)
            chunks.append(QStringList());
        chunks.last().append(upper(id));
    }
    return chunks;
}

} // namespace SupabaseData

template <class Row>
QCoro::Task<QList<Row>> NativeSupabaseClient::fetchByIDChunks(QString pathBefore, QString pathAfter, QList<QUuid> ids,
                                                              QString accessToken)
{
    QList<Row> rows;
    for (const QStringList &chunk : SupabaseData::idChunks(ids)) {
        const QString path = pathBefore + chunk.join(u',') + pathAfter;
        rows += co_await request<QList<Row>>(path, "GET", std::nullopt, accessToken, SupabaseData::kNoHeaders,
                                              SupabaseData::kTimeout);
    }
    co_return rows;
}
