/*
 * Runs a backend inside the test process and sends it requests over TLS from the same thread.
 * Construction starts the backend on a temporary folder and then trusts its CA, so every later
 * request can verify the certificate. json() and admin() prepare a body and headers and go through
 * call(), which uses Qt's HTTP client, while raw() and wire() write their own bytes to a socket
 * where that client would tidy them up. All of them wait in event loops, because the backend needs
 * this thread's loop to answer.
 */
#include "DevTestClient.h"

#include "Support/TlsTrust.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTest>

QJsonValue DevReply::json() const
{
    // A procedure may answer with a bare scalar, so the body is parsed as the only element of an
    // array: "1" becomes "[1]" and yields the number 1. An empty body becomes "[]", and a body
    // that is no JSON gives a null document; both end as a null value.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + body + "]");
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

QString DevReply::code() const
{
    const QJsonObject o = json().toObject();
    // Only a string counts. An error given as an object, such as {"error":{"code":"x"}}, yields an
    // empty code here, and tests of such answers read the nested code themselves.
    for (const char *key : {"code", "error_code", "error"})
        if (o.value(QLatin1String(key)).isString())
            return o.value(QLatin1String(key)).toString();
    return {};
}

QByteArray DevReply::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

DevTestBackend::DevTestBackend(bool seed, bool memory)
{
    DevBackendOptions options;
    options.dataDir = m_dir.path();
    options.memory = memory;
    options.seed = seed;
    options.adminSecret = QStringLiteral("test-admin-secret");
    m_backend = std::make_unique<DevBackend>(options);
    QString error;
    if (!m_backend->start(&error))
        qFatal("backend did not start: %s", qPrintable(error));
    TlsTrust::trustAdditionalCa(m_backend->caPath());
}

DevReply DevTestBackend::call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                              const QString &token, const QList<QPair<QByteArray, QByteArray>> &headers, bool withApiKey)
{
    // Strict parsing leaves a malformed address invalid instead of quietly repairing it, so what a
    // test writes is what is asked for or nothing.
    QNetworkRequest request(QUrl(url() + pathAndQuery, QUrl::StrictMode));
    if (withApiKey)
        request.setRawHeader("apikey", m_backend->anonKey().toLatin1());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // Redirects stay unfollowed, so that a test can read the 303 and its Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A server that stopped answering fails the test instead of hanging it.
    request.setTransferTimeout(20000);
    QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    DevReply out;
    // With no HTTP answer the attribute is missing and converts to 0, so a status of 0 means that
    // the transport failed.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    if (out.status == 0)
        qWarning() << "transport failure" << reply->errorString();
    reply->deleteLater();
    return out;
}

DevReply DevTestBackend::json(const QByteArray &method, const QString &pathAndQuery, const QJsonValue &body,
                              const QString &token, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    auto all = headers;
    all.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // Objects and arrays are written compactly; a value of another kind leaves the body empty.
    QByteArray bytes;
    if (body.isObject())
        bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    return call(method, pathAndQuery, bytes, token, all);
}

DevReply DevTestBackend::admin(const QString &hook, const QJsonObject &body, const QString &secret)
{
    // Only a null secret is replaced by the backend's own. An empty but non-null string is sent as
    // it is.
    return call("POST", QStringLiteral("/__admin/") + hook, QJsonDocument(body).toJson(QJsonDocument::Compact), {},
                {{"x-admin-secret", (secret.isNull() ? m_backend->adminSecret() : secret).toUtf8()},
                 {"Content-Type", "application/json"}},
                false);
}

DevReply DevTestBackend::raw(const QByteArray &method, const QByteArray &target, const QByteArray &body, const QString &token)
{
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_backend->port());
    // The target goes into the request line untouched, dot segments and escapes included.
    // "Connection: close" has the server end the connection, and that ends the loop below.
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " +
                         m_backend->anonKey().toLatin1() + "\r\nAuthorization: Bearer " + token.toLatin1() +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray response;
    QEventLoop loop;
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] { response += socket.readAll(); });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    loop.exec();
    response += socket.readAll();
    DevReply out;
    // "HTTP/1.1 400 Bad Request" splits at its spaces, and the second piece is the status. No
    // answer at all gives 0.
    out.status = response.split(' ').value(1).toInt();
    out.body = response.mid(response.indexOf("\r\n\r\n") + 4);
    return out;
}

QByteArray DevTestBackend::wire(const QByteArray &bytes, int waitMs, qsizetype piece)
{
    // The server runs on this thread: only event loops here, never a blocking wait on the socket.
    QSslSocket socket;
    QByteArray response;
    bool closed = false;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { response += socket.readAll(); });
    QObject::connect(&socket, &QSslSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QSslSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_backend->port());
    if (!QTest::qWaitFor([&] { return socket.isEncrypted() || closed; }, 5000) || !socket.isEncrypted())
        return {};
    // Without a piece size everything goes in one write. The step is at least 1, so the loop
    // always moves on.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size() && !closed; at += step) {
        socket.write(bytes.mid(at, step));
        // Each piece leaves before the next is written, so the server reads them apart.
        if (!QTest::qWaitFor([&] { return closed || (socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0); }, 5000))
            break;
    }
    (void)QTest::qWaitFor([&] { return closed; }, waitMs); // a server that keeps the connection open gave its answer by now
    response += socket.readAll();
    return response;
}
