#include "DevHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslServer>
#include <QSslSocket>

namespace {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;
} // namespace

QByteArray devReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray DevHttpRequest::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

bool DevHttpRequest::hasHeader(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return true;
    return false;
}

DevHttpResponse DevHttpResponse::json(int status, const QJsonValue &value)
{
    DevHttpResponse r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Bare scalars: wrap in an array and cut the brackets off.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        r.body = wrapped.mid(1, wrapped.size() - 2);
    }
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

DevHttpResponse DevHttpResponse::empty(int status)
{
    DevHttpResponse r;
    r.status = status;
    return r;
}

void DevHttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append(qMakePair(QByteArray(name), QByteArray(value)));
}

DevHttpExchange::DevHttpExchange(DevHttpConnection *connection) : m_connection(connection) {}

bool DevHttpExchange::isOpen() const { return m_connection && !m_done; }

void DevHttpExchange::respond(const DevHttpResponse &response)
{
    if (!isOpen())
        return;
    m_done = true;
    m_connection->sendWhole(response);
}

void DevHttpExchange::beginStream(int status, const DevHeaders &headers)
{
    if (isOpen())
        m_connection->sendHead(status, headers);
}

void DevHttpExchange::write(const QByteArray &bytes)
{
    if (isOpen())
        m_connection->sendRaw(bytes);
}

void DevHttpExchange::end()
{
    if (!isOpen())
        return;
    m_done = true;
    m_connection->finishStream();
}

void DevHttpExchange::abort()
{
    if (!isOpen())
        return;
    m_done = true;
    m_connection->drop();
}

DevHttpConnection::DevHttpConnection(QTcpSocket *socket, Handler handler, QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler))
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &DevHttpConnection::onReadable);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void DevHttpConnection::onReadable()
{
    m_buffer += m_socket->readAll();
    if (!m_busy)
        processBuffer();
}

void DevHttpConnection::fail(int status, const QByteArray &message)
{
    m_busy = true;
    m_closeAfter = true;
    DevHttpResponse r = DevHttpResponse::json(status, QJsonObject{{"message", QString::fromUtf8(message)}});
    sendWhole(r);
}

void DevHttpConnection::processBuffer()
{
    const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (m_buffer.size() > kMaxHeaderBytes)
            fail(431, "request header too large");
        return;
    }
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1.")) {
        fail(400, "malformed request line");
        return;
    }
    DevHttpRequest request;
    request.method = first.at(0).toUpper();
    request.target = first.at(1);
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    qint64 contentLength = 0;
    bool chunked = false;
    bool close = first.at(2) == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append(qMakePair(QByteArray(name), QByteArray(value)));
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0) {
                fail(400, "bad content-length");
                return;
            }
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        } else if (name == "connection") {
            close = value.toLower() == "close";
        }
    }
    qsizetype consumed = headerEnd + 4;
    if (chunked) {
        QByteArray body;
        qsizetype pos = consumed;
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return; // wait for more
            bool ok = false;
            const qint64 size = m_buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(400, "bad chunk size");
                return;
            }
            if (body.size() + size > kMaxBodyBytes) {
                fail(413, "request body too large");
                return;
            }
            if (size == 0) {
                const qsizetype trailerEnd = m_buffer.indexOf("\r\n", lineEnd + 2);
                if (trailerEnd < 0)
                    return;
                consumed = trailerEnd + 2;
                break;
            }
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return;
            body += m_buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        request.body = body;
    } else {
        if (contentLength > kMaxBodyBytes) {
            fail(413, "request body too large");
            return;
        }
        if (m_buffer.size() < consumed + contentLength) {
            // Clients that ask before sending a large body get their go-ahead once.
            if (!m_continued && request.header("expect").toLower() == "100-continue") {
                m_continued = true;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        m_continued = false;
        request.body = m_buffer.mid(consumed, contentLength);
        consumed += contentLength;
    }
    m_buffer.remove(0, consumed);
    m_busy = true;
    m_closeAfter = close;
    m_handler(request, std::make_shared<DevHttpExchange>(this));
}

void DevHttpConnection::sendWhole(const DevHttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + devReasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (m_closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    m_socket->write(out);
    requestDone(m_closeAfter);
}

void DevHttpConnection::sendHead(int status, const DevHeaders &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + devReasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    m_socket->write(out);
    m_socket->flush();
}

void DevHttpConnection::sendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

void DevHttpConnection::finishStream()
{
    requestDone(true);
}

void DevHttpConnection::drop()
{
    m_socket->abort();
}

void DevHttpConnection::requestDone(bool close)
{
    m_busy = false;
    if (close) {
        m_socket->disconnectFromHost();
        return;
    }
    if (!m_buffer.isEmpty())
        processBuffer();
}

DevHttpServer::DevHttpServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QSslServer>()) {}

DevHttpServer::~DevHttpServer() = default;

bool DevHttpServer::listen(quint16 port, const QSslConfiguration &tls)
{
    m_server->close();
    m_server->setSslConfiguration(tls);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &DevHttpServer::onConnection,
            Qt::UniqueConnection);
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 DevHttpServer::port() const { return m_server->serverPort(); }

QString DevHttpServer::errorString() const { return m_server->errorString(); }

void DevHttpServer::onConnection()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        new DevHttpConnection(socket, m_handler, this);
    }
}
