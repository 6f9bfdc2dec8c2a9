/*
 * Lists a user's AI connections and revokes them by posting small JSON bodies to one backend
 * function. load() and revoke() both go through request(), which needs a session first, then a
 * configured backend, and returns the body only for a 2xx status. load() then decodes strictly, so
 * one bad entry fails the whole listing, while revoke() ignores the body.
 */
#include "Backend/AIConnectionClient.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSupabaseError.h"
#include "Platform/NativeNetwork.h"
#include "Store/NativeAppState.h"
#include "Support/NetworkAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <stdexcept>

namespace AIConnectionClient {

namespace {

// Decoding errors are std::runtime_error, which keeps them apart from the session and network
// errors thrown by request(). Since it never returns, the helpers below can use the value right
// after their check.
[[noreturn]] void malformed(const char *what)
{
    throw std::runtime_error(std::string("library-mcp/manage reply: ") + what);
}

// Missing, null and non-text values throw; an empty text is accepted.
QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        malformed("a required text is missing");
    return value.toString();
}

// Absent and null both mean "no value". Another type, such as a number, is an error and not
// treated as absent.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        malformed("a time is not text");
    return value.toString();
}

// An empty list passes; only a missing one or another type throws.
QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        malformed("a required list is missing");
    return value.toArray();
}

QJsonObject asObject(const QJsonValue &value)
{
    if (!value.isObject())
        malformed("an entry is not an object");
    return value.toObject();
}

QJsonObject listBody()
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("list")}};
}

QJsonObject revokeBody(const QString &id)
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("revoke")}, {QStringLiteral("id"), id}};
}

} // namespace

// Keeps a path the backend address already has: "/base" becomes
// "/base/functions/v1/library-mcp/manage", and an empty path gets its leading slash the same way.
// Without an anon key the apikey header is left out.
QNetworkRequest buildRequest(const QUrl &backend, const std::optional<QString> &anonKey, const QString &accessToken)
{
    QUrl url = backend;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("functions/v1/library-mcp/manage"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    if (anonKey)
        request.setRawHeader("apikey", anonKey->toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // Makes Qt abort a stalled transfer, so that the wait in request() ends.
    request.setTransferTimeout(timeoutMs);
    return request;
}

AIConnectionListing decodeListing(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON with an array at the top is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        malformed("not a JSON object");
    const QJsonObject root = document.object();
    AIConnectionListing listing;
    for (const QJsonValue &entry : requiredArray(root, QStringLiteral("folders"))) {
        const QJsonObject folder = asObject(entry);
        listing.folders.append({requiredString(folder, QStringLiteral("id")), requiredString(folder, QStringLiteral("name"))});
    }
    for (const QJsonValue &entry : requiredArray(root, QStringLiteral("connections"))) {
        const QJsonObject object = asObject(entry);
        AIConnectionGrant grant;
        grant.id = requiredString(object, QStringLiteral("id"));
        grant.name = requiredString(object, QStringLiteral("name"));
        for (const QJsonValue &id : requiredArray(object, QStringLiteral("folder_ids"))) {
            if (!id.isString())
                malformed("a folder id is not text");
            grant.folder_ids.append(id.toString());
        }
        // toBool() would turn a missing value into false and show a grant for the whole library as
        // a limited one, so the type is checked first.
        const QJsonValue all = object.value(QStringLiteral("all_library"));
        if (!all.isBool())
            malformed("all_library is missing");
        grant.all_library = all.toBool();
        grant.last_used_at = optionalString(object, QStringLiteral("last_used_at"));
        // Revoked connections stay in the listing; callers tell them apart by this value.
        grant.revoked_at = optionalString(object, QStringLiteral("revoked_at"));
        listing.connections.append(grant);
    }
    return listing;
}

// The body is taken by value because the coroutine outlives the caller's expression. The store is
// a reference and must live until the session has arrived.
QCoro::Task<QByteArray> request(NativeAppState &store, QJsonObject body)
{
    // The session first: without one nothing is sent, configured or not.
    const NativeAuthSession session = co_await store.chatSession();
    const auto backend = NativeConfig::supabaseURL();
    if (!backend)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notConfigured);
    const QNetworkRequest request = buildRequest(*backend, NativeConfig::supabaseAnonKey(), session.accessToken);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Deletion goes through the event loop, because this coroutine may resume from within one of
    // the reply's own signals, where a direct delete would be unsafe.
    struct Later {
        void operator()(QNetworkReply *r) const { r->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, Later> reply(NativeNetwork::session()->post(request, payload));
    co_await awaitReply(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came: a transport error is reported as such, with
    // cancellation marked, and anything else as an invalid response.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NativeNetworkError::fromReply(reply.get(), wasCancelledByToken(reply.get()));
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    }
    const int code = status.toInt();
    // 204 passes, while 302 and 401 both end as invalidResponse; the body of a refused reply is
    // not read.
    if (code < 200 || code > 299)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    co_return reply->readAll();
}

QCoro::Task<AIConnectionListing> load(NativeAppState &store)
{
    const QByteArray body = co_await request(store, listBody());
    co_return decodeListing(body);
}

// Returning without an exception means a 2xx status. The listing is not refreshed here, so a
// caller that shows it must load() again.
QCoro::Task<void> revoke(NativeAppState &store, QString id)
{
    co_await request(store, revokeBody(id));
}

} // namespace AIConnectionClient
