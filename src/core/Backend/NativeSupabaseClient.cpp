#include "NativeSupabaseClient.h"

#include "NativeConfig.h"
#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <cmath>
#include <memory>

namespace {

void requireFinite(const QJsonValue &value)
{
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        throw JsonEncodeError("A request body holds a number JSON cannot express");
    if (value.isArray()) {
        for (const auto &v : value.toArray())
            requireFinite(v);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            requireFinite(it.value());
    }
}

// Errors of the connection itself (and of a proxy) rather than of an HTTP reply:
// Qt numbers them below 200, the HTTP status errors from 200 up.
bool isTransportError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && int(e) < 200;
}


} // namespace

QByteArray NativeRequestBody::encode(const QJsonValue &value)
{
    // Qt would quietly write a NaN as null; the request must not go out with a changed value.
    requireFinite(value);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return Json::encodeScalar(value);
}

NativeSupabaseClient::NativeSupabaseClient(NativeSessionStore &sessionStore, QNetworkAccessManager *urlSession)
    : m_sessionStore(&sessionStore), m_injectedSession(urlSession)
{
}

QNetworkAccessManager *NativeSupabaseClient::urlSession() const
{
    return m_injectedSession ? m_injectedSession : NativeNetwork::session();
}

QCoro::Task<QByteArray> NativeSupabaseClient::send(QString path, QByteArray method, NativeRequestBody body,
                                                   std::optional<QString> accessToken, NativeHeaders extraHeaders,
                                                   double timeout, std::optional<QByteArray> rawBody,
                                                   CancellationToken *cancel) const
{
    if (m_closed)
        throw CancelledError{};
    const auto baseURL = NativeConfig::supabaseURL();
    const auto anonKey = NativeConfig::supabaseAnonKey();
    if (!baseURL || !anonKey)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notConfigured);

    QString base = baseURL->toString(QUrl::FullyEncoded);
    qsizetype from = 0, to = base.size();
    while (from < to && base.at(from) == u'/')
        ++from;
    while (to > from && base.at(to - 1) == u'/')
        --to;
    const QUrl url(base.mid(from, to - from) + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);

    // The session is taken before any wait below: nothing of this client is read after it.
    const QPointer<QNetworkAccessManager> session = urlSession();
    // A request made before the TLS library is loaded would load it here, on the interface thread.
    if (url.scheme() == QLatin1String("https")) {
        if (QFuture<void> tls = NativeNetwork::tlsLoad(); !tls.isFinished()) {
            co_await tls;
            if (!session)
                throw CancelledError{};
        }
    }

    QNetworkRequest request(url);
    // The caller's time-out is an idle time-out: it runs out when nothing arrives for that long.
    request.setTransferTimeout(int(std::llround(timeout * 1000.0)));
    // Backend rows are never served from, or written to, a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // Each header replaces an earlier one of the same name, in this order.
    request.setRawHeader("apikey", anonKey->toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (accessToken)
        request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    for (auto it = extraHeaders.constBegin(); it != extraHeaders.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    std::optional<QByteArray> payload;
    if (rawBody) {
        payload = std::move(rawBody);
    } else if (body.bytes()) {
        payload = *body.bytes();
        request.setRawHeader("Content-Type", "application/json");
    }

    QNetworkReply *sent = nullptr;
    if (payload)
        sent = session->sendCustomRequest(request, method, *payload);
    else if (method == "GET")
        sent = session->get(request);
    else if (method == "DELETE")
        sent = session->deleteResource(request);
    else
        sent = session->sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, DeleteReplyLater> reply(sent);

    co_await awaitReply(reply.get(), cancel);

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || !status.isValid()) {
        if (error != QNetworkReply::NoError)
            throw NativeNetworkError::fromReply(reply.get(), wasCancelledByToken(reply.get()));
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    }
    QByteArray replyBody = reply->readAll();
    Json::padForParse(replyBody); // decoded where it lies
    const int statusCode = status.toInt();
    if (statusCode < 200 || statusCode > 299) {
        NativeSupabaseError::ServerDetail detail;
        const QString sentence = userFacingServerMessage(replyBody, &detail);
        throw NativeSupabaseError::server(statusCode, sentence, std::move(detail));
    }
    co_return replyBody;
}
