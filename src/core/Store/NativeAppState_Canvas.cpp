// Canvas snapshots and the connection rows a canvas owns. None of these
// operations touches the store's lists or its error text: the canvas editor and
// the graph view get the client's error as it was thrown.

#include "NativeAppState.h"

#include "Canvas/CanvasEdgeSync.h"
#include "Support/Json.h"

#include <functional>

namespace {

constexpr double kTimeout = 15;
// These two texts both filter the loaded rows and mark new ones, so a row inserted under a kind is
// found under it by the next sync.
const QString kManual = QStringLiteral("manual");
const QString kFeatured = QStringLiteral("featured");

// Throws notAuthenticated when no session is stored, so callers never build a request without an
// access token.
NativeAuthSession storedSession(NativeSupabaseClient &client)
{
    auto session = client.sessionStore().read();
    if (!session)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    return *session;
}

// Read inside the session retry, so that a second attempt reads the session anew.
QCoro::Task<qint64> sendSnapshot(NativeSupabaseClient &client, CanvasSnapshotSave save)
{
    const NativeAuthSession session = storedSession(client);
    const NativeRequestBody body = save.toJson(JsonDateStyle::Iso8601);
    co_return co_await client.request<qint64>(QStringLiteral("/rest/v1/rpc/save_canvas_snapshot"), "POST", body,
                                              session.accessToken, NativeHeaders(), kTimeout);
}

// Being a coroutine, it delivers a missing session as an exception when awaited, inside the
// session retry, like any failed request.
QCoro::Task<QUuid> sessionUserID(NativeSupabaseClient &client)
{
    co_return storedSession(client).user.id;
}

QCoro::Task<void> insertConnection(NativeSupabaseClient &client, GraphConnectionCreate row)
{
    const NativeAuthSession session = storedSession(client);
    // The single row is sent as a one-element JSON array.
    const NativeRequestBody body = QList<QJsonObject>{row.toJson(JsonDateStyle::Iso8601)};
    // Asks the server not to send the inserted row back, which matches the EmptyResponse expected
    // below.
    const NativeHeaders headers{{QStringLiteral("Prefer"), QStringLiteral("return=minimal")}};
    co_await client.request<EmptyResponse>(QStringLiteral("/rest/v1/canvas_connections"), "POST", body,
                                           session.accessToken, headers, kTimeout);
}

QList<GraphSyncRow> rowsOfKind(const QList<GraphSyncRow> &rows, const QString &kind)
{
    QList<GraphSyncRow> out;
    for (const GraphSyncRow &row : rows) {
        if (row.kind == kind)
            out.append(row);
    }
    return out;
}

} // namespace

QCoro::Task<CanvasSnapshotRow> NativeAppState::loadCanvasSnapshot(QUuid id)
{
    // The id is captured by value, because the retry may run the call more than once.
    std::function<QCoro::Task<CanvasSnapshotRow>(NativeSupabaseClient &)> call = [id](NativeSupabaseClient &client) {
        return client.loadCanvasSnapshot(id);
    };
    co_return co_await withSessionRetry<CanvasSnapshotRow>(std::move(call));
}

QCoro::Task<qint64> NativeAppState::saveCanvasSnapshot(QUuid id, QString snapshot, QString contentText, qint64 revision)
{
    // Built once outside the retry: a second attempt sends the same content and the same revision,
    // and only the session is read again.
    const CanvasSnapshotSave save = CanvasSnapshotSave::make(id, snapshot, contentText, revision);
    std::function<QCoro::Task<qint64>(NativeSupabaseClient &)> call = [save](NativeSupabaseClient &client) {
        return sendSnapshot(client, save);
    };
    co_return co_await withSessionRetry<qint64>(std::move(call));
}

QCoro::Task<QList<CanvasConnection>> NativeAppState::loadCanvasConnections()
{
    std::function<QCoro::Task<QList<CanvasConnection>>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &client) {
        return client.loadCanvasConnections();
    };
    co_return co_await withSessionRetry<QList<CanvasConnection>>(std::move(call));
}

// Brings the stored rows of one canvas in line with the pairs drawn on it. It reads the user,
// loads that user's rows, plans each kind separately, then inserts, adopts and deletes in that
// order. The steps are separate requests, so a sync that stops midway leaves the earlier ones in
// place, and the next one plans from the rows as they then are.
QCoro::Task<void> NativeAppState::syncCanvasConnections(QList<CanvasConnectionPair> manualPairs,
                                                        QList<CanvasConnectionPair> featuredPairs, QUuid canvasID)
{
    QPointer<NativeAppState> self(this);
    // Taken before the first wait, so a sign-out and new sign-in during any later request shows up
    // as a different epoch, even for the same user.
    const quint64 epoch = m_signInEpoch;
    // Every step goes through `self`: a store that went away, or a sign-in that
    // ended, has nothing more to sync, and the next session's user owns none of these rows.
    const auto stillOurs = [&self, epoch](const QUuid &userID) {
        if (!self || !self->isSameSignIn(userID, epoch))
            throw CancelledError{};
    };

    std::function<QCoro::Task<QUuid>(NativeSupabaseClient &)> readUser = [](NativeSupabaseClient &client) {
        return sessionUserID(client);
    };
    const QUuid userID = co_await withSessionRetry<QUuid>(std::move(readUser));
    stillOurs(userID);

    std::function<QCoro::Task<QList<GraphSyncRow>>(NativeSupabaseClient &)> loadRows =
        [userID](NativeSupabaseClient &client) { return client.loadSyncableConnections(userID); };
    const QList<GraphSyncRow> rows = co_await self->withSessionRetry<QList<GraphSyncRow>>(std::move(loadRows));
    stillOurs(userID);

    // Each kind is planned only against rows of its own kind, so a featured row is never matched
    // to a manual pair. Rows of other kinds reach neither plan.
    const CanvasEdgeSyncPlan manual = planEdgeSync(manualPairs, rowsOfKind(rows, kManual), false, canvasID);
    const CanvasEdgeSyncPlan featured = planEdgeSync(featuredPairs, rowsOfKind(rows, kFeatured), true, canvasID);

    QList<GraphConnectionCreate> inserts;
    const auto collect = [&](const QList<CanvasConnectionPair> &pairs, const QString &kind) {
        for (const CanvasConnectionPair &pair : pairs) {
            const auto source = parseUuid(pair.source);
            const auto target = parseUuid(pair.target);
            // A pair is skipped unless both ends parse as UUIDs, since the row needs an item id at
            // each end. With three planned pairs and one unreadable target, two rows are inserted.
            if (!source || !target)
                continue;
            GraphConnectionCreate row;
            row.userID = uuidText(userID);
            row.sourceItemID = uuidText(*source);
            row.targetItemID = uuidText(*target);
            row.kind = kind;
            // Records the owning canvas in the evidence of the new row.
            row.evidence.insert(QStringLiteral("canvas_id"), uuidText(canvasID));
            inserts.append(row);
        }
    };
    collect(manual.inserts, kManual);
    collect(featured.inserts, kFeatured);

    // Inserts go one at a time and fail one at a time: if the first of three is refused, the other
    // two are still sent.
    for (const GraphConnectionCreate &row : inserts) {
        std::function<QCoro::Task<void>(NativeSupabaseClient &)> insert = [row](NativeSupabaseClient &client) {
            return insertConnection(client, row);
        };
        try {
            co_await self->withSessionRetry<void>(std::move(insert));
        } catch (...) {
            // An edge that did not make it is planned again by the next sync.
        }
        // Stands outside the try block, because the catch there would swallow the CancelledError
        // and the loop would go on after a sign-out.
        stillOurs(userID);
    }

    // Unlike inserts, a failed adoption is not caught: it ends the sync and reaches the caller,
    // and no delete is sent.
    const QList<CanvasEdgeAdopt> adopts = manual.adopts + featured.adopts;
    for (const CanvasEdgeAdopt &adopt : adopts) {
        std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [adopt, canvasID](NativeSupabaseClient &client) {
            // The evidence from the plan is passed along with the canvas id, both captured by
            // value for a repeated attempt.
            return client.adoptGraphConnection(adopt.id, canvasID, adopt.evidence);
        };
        co_await self->withSessionRetry<void>(std::move(call));
        stillOurs(userID);
    }

    // Deletes come last, after the inserts have been tried and every adoption has succeeded. The
    // first failure stops the rest and goes to the caller; with ids A, B and C, an error on B
    // leaves A deleted and C untouched.
    const QList<QUuid> deletes = manual.deletes + featured.deletes;
    for (const QUuid &id : deletes) {
        std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [id](NativeSupabaseClient &client) {
            return client.deleteGraphConnection(id);
        };
        co_await self->withSessionRetry<void>(std::move(call));
        stillOurs(userID);
    }
}
