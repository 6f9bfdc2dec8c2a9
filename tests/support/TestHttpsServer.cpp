/*
 * Answers HTTPS requests on a loopback port with whatever the current handler returns, and keeps
 * each complete request for the test to inspect. The constructor sets up the certificate and
 * starts listening; onConnection() then adopts each socket, and onReadable() gathers its bytes
 * until a request is whole, records it, announces it and sends the response. Everything runs from
 * the event loop, so the test has to keep one running while it waits. Each response closes its
 * connection.
 */
#include "TestHttpsServer.h"

#include "TestCertificates.h"
#include "Support/TlsTrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QPointer>
#include <QTimer>

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    // Other codes still go out with their number, so 503 is sent as "503 Status".
    default: return "Status";
    }
}
} // namespace

QByteArray TestHttpsServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    // A missing header and one with an empty value look the same here; hasHeader() tells them
    // apart.
    return {};
}

bool TestHttpsServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TestHttpsServer::Response TestHttpsServer::Response::json(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

TestHttpsServer::TestHttpsServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QSslServer>())
{
    const auto &certs = TestCertificates::get();
    // A static local, so the CA is added once per process however many servers a test creates.
    static const bool trusted = TlsTrust::trustAdditionalCa(certs.caPath);
    Q_UNUSED(trusted);

    QFile certFile(certs.certPath), keyFile(certs.keyPath);
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no client certificate
    m_server->setSslConfiguration(config);
    // Until setHandler() is called, requests are recorded and answered with 404.
    m_handler = [](const Request &) { return Response::json(404, R"({"message":"no handler"})"); };
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::onConnection);
    // Port 0 lets the system pick a free port, so servers can run side by side; baseUrl() reads
    // the chosen one back.
    m_server->listen(QHostAddress::LocalHost, 0);
}

TestHttpsServer::~TestHttpsServer() = default;

QUrl TestHttpsServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort()));
}

void TestHttpsServer::onConnection()
{
    // More than one connection may be queued by the time this slot runs.
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        // The socket comes parented to the QSslServer; from here it belongs to this object until
        // it disconnects.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// A request may arrive in several pieces, so the bytes so far are kept in a property of the socket
// and parsed again from the start on each call.
void TestHttpsServer::onReadable(QSslSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() gives an empty string where a part is missing, so a short request line does not stop
    // the parsing.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a Content-Length of 20, the
    // request is whole at 124 bytes. Without that header the length stays 0 and the body is empty.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    socket->setProperty("buffer", QByteArray());
    m_requests.append(request);
    // Emitted after the request is stored but before the handler runs, so a directly connected
    // slot already finds it in requests().
    emit requestReceived();

    const Response response = m_handler(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    // The length is computed here, so a handler should not add its own Content-Length or
    // Connection header.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    // The client may hang up during a delay, which deletes the socket; the guard is then null and
    // nothing is sent.
    QPointer<QSslSocket> guard(socket);
    auto send = [guard, out] {
        if (!guard)
            return;
        guard->write(out);
        // Closes only after the pending bytes are written.
        guard->disconnectFromHost();
    };
    // With this object as context, a delayed answer is dropped if the server is destroyed first.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}
