/*
 * Serves HTTP/1.0 and 1.1 over TLS on the loopback address, one request at a time per connection.
 * Socket bytes go through a resumable parser into a request, which is handed with an exchange to
 * the server's handler; the answer comes back through the exchange, either whole or as
 * beginStream, writes and then end. Reading and parsing pause while an answer is being made, and
 * also while the client has left too much of earlier answers unread. Each connection reports the
 * bytes it holds to a total kept in the server's stats, and roomFor decides from the server
 * whether more may be taken in. The timer first bounds the handshake, then idle time, and is
 * stopped while the handler works.
 */
#include "DevHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {
// A chunk-size line with its extensions, and the trailer section, are short in every real client.
constexpr qsizetype kMaxChunkLineBytes = 4096;
// What Qt itself may hold decrypted per socket before the parser takes it.
constexpr qint64 kSocketReadBuffer = 256 * 1024;

// The characters HTTP allows in a method or field name. Space, colon and control characters are
// not among them, which parseHead relies on to refuse a name such as "Host ".
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Empty text is refused too, so a caller needs no separate length check.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Strips spaces and tabs at the ends and nothing else; QByteArray::trimmed would also eat control
// characters such as a vertical tab. Blanks inside stay, and text made of blanks gives an empty
// result.
QByteArray trimmedOws(QByteArrayView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.sliced(from, to - from).toByteArray();
}

// 1*DIGIT, nothing else: no sign, no space inside, no list.
bool parseLength(QByteArrayView text, qint64 *out)
{
    // Eighteen digits reach at most 10^18 - 1, which fits a qint64, so the sum below cannot
    // overflow and needs no check per digit. Leading zeros count towards the eighteen.
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

// Gives -1 for a character that is no hex digit; the chunk-size loop uses that to find where the
// number ends.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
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
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
    }
}

// Compares exactly, which works because parseHead stores names in lower case; pass the name in
// lower case too. The first of several equal names wins. A missing header and one with an empty
// value both give an empty result: hasHeader tells them apart.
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
        // The number 42 is written as [42], four bytes; taking two bytes from position 1 leaves
        // 42.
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

// The first header whose name matches in any case gets the new value and keeps its place and
// spelling; otherwise the header is added at the end. Repeated headers therefore have to be
// appended to the list directly.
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
    // Set before sending, because sendWhole can go on to parse and dispatch the next request
    // before it returns. From here on this exchange ignores further calls, so a late second answer
    // cannot land in the next request's place.
    m_done = true;
    m_connection->sendWhole(response);
}

// Leaves the exchange open: the caller follows with write calls and finishes with end, or with
// abort to cut the connection.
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

DevHttpConnection::DevHttpConnection(QSslSocket *socket, DevHttpServer *server)
    : QObject(server), m_socket(socket), m_server(server), m_timer(new QTimer(this))
{
    // The socket becomes a child of the connection and dies with it, while the connection is
    // itself a child of the server.
    socket->setParent(this);
    // Qt stops reading from the kernel past this: a client that sends while its answer is being made waits.
    socket->setReadBufferSize(kSocketReadBuffer);
    ++m_server->m_stats.connections;
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DevHttpConnection::onIdle);
    connect(socket, &QSslSocket::encrypted, this, &DevHttpConnection::onEncrypted);
    connect(socket, &QSslSocket::readyRead, this, &DevHttpConnection::onReadable);
    // Both signals are needed because unsent adds up two queues: bytesWritten tells that plain
    // bytes were taken for encryption, encryptedBytesWritten that encrypted ones left for the
    // kernel.
    connect(socket, &QSslSocket::bytesWritten, this, &DevHttpConnection::onWritten);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &DevHttpConnection::onWritten);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    // A handshake that fails (a client that rejects the certificate, or no TLS at all) ends the connection.
    connect(socket, &QSslSocket::errorOccurred, this, [this] {
        // An error on an encrypted socket that is still connected is left alone here. In the other
        // cases the object goes through deleteLater, as it may be inside one of its own methods
        // when the signal arrives.
        if (!m_socket->isEncrypted() || m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    // Runs from accept until onEncrypted restarts the same timer with the idle time, so a client
    // that connects and never finishes the handshake does not hold a connection open.
    m_timer->start(m_server->m_limits.handshakeTimeoutMs);
}

// Takes back whatever this connection last reported, so the server's total returns to what the
// others hold. The server's stats must still exist at this point.
DevHttpConnection::~DevHttpConnection()
{
    m_server->rebalance(m_accounted, 0);
    --m_server->m_stats.connections;
}

void DevHttpConnection::onEncrypted()
{
    m_timer->start(m_server->m_limits.idleTimeoutMs);
}

void DevHttpConnection::onIdle()
{
    // No answer can be sent before encryption is up, so the connection is dropped without one.
    // Calling deleteLater again after the disconnected signal has done so has no further effect.
    if (!m_socket->isEncrypted()) {
        m_socket->abort();
        deleteLater();
        return;
    }
    if (m_busy)
        return;
    if (m_draining || m_closing || unsent() > 0) {
        // An answer waits and its client read nothing of it for the whole idle time: the client is gone or
        // stalls on purpose. Dropped, and what the answer held is given back.
        m_socket->abort();
        return;
    }
    // Half a request is answered; a quiet keep-alive connection is just closed.
    if (unread() > 0 || m_phase != Phase::Head)
        fail(408, "request timed out");
    else
        m_socket->disconnectFromHost();
}

qint64 DevHttpConnection::unsent() const
{
    // Plain bytes not yet encrypted, and encrypted ones the kernel has not taken.
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

// Besides keeping the total current, this is what wakes a draining connection: once the unsent
// bytes are down to the limit, parsing resumes.
void DevHttpConnection::onWritten()
{
    account();
    if (m_busy)
        return; // a stream under way: its lifetime bounds it
    m_timer->start(m_server->m_limits.idleTimeoutMs); // the client reads: it is alive
    if (!m_draining)
        return;
    if (unsent() > m_server->m_limits.maxUnsentBytes)
        return;
    m_draining = false;
    if (!m_parsing) // else the parse under way goes on by itself
        resume();
}

// Reports the change since the last report rather than a sum, so calling it again with nothing
// changed adds zero. It has to run after each step that moves bytes in or out of the buffer, the
// body or the socket queues, or the total drifts until the next call.
void DevHttpConnection::account()
{
    const qsizetype held = unread() + m_request.body.size() + unsent();
    m_server->rebalance(m_accounted, held);
    m_accounted = held;
}

void DevHttpConnection::onReadable()
{
    if (m_busy || m_closing || m_draining)
        return; // read once the answer is out (and read)
    const qint64 incoming = m_socket->bytesAvailable();
    if (incoming <= 0)
        return;
    // Asked before the bytes are read, while they still sit in the socket's own buffer and are not
    // part of this connection's count.
    if (!m_server->roomFor(incoming)) {
        fail(503, "the server holds too many unfinished requests; try again");
        return;
    }
    // Parsed bytes are cut off only once they make up half the buffer, so the cost of moving the
    // rest stays in proportion to the input. With 1000 bytes, m_pos 600 and m_scanned 700, the
    // buffer keeps 400 bytes and the positions become 0 and 100.
    if (m_pos > 0 && m_pos >= m_in.size() / 2) {
        m_in.remove(0, m_pos);
        m_scanned -= m_pos;
        m_pos = 0;
    }
    const QByteArray bytes = m_socket->readAll();
    m_server->m_stats.receivedBytes += bytes.size();
    m_in += bytes;
    m_timer->start(m_server->m_limits.idleTimeoutMs);
    parse();
    if (!m_closing)
        account();
}

// Answers with an error and ends the connection, since after a framing error the start of the next
// request cannot be found. It empties m_in and resets the positions, so a caller must return at
// once and not touch a view or index into the buffer.
void DevHttpConnection::fail(int status, const QByteArray &message)
{
    m_busy = true;
    m_closing = true;
    m_closeAfter = true;
    m_in.clear();
    m_pos = m_scanned = 0;
    m_request = DevHttpRequest();
    // Gives the dropped input back to the total first, so that it does not count against the room
    // sendWhole asks for.
    account();
    DevHttpResponse r = DevHttpResponse::json(status, QJsonObject{{"message", QString::fromUtf8(message)}});
    if (status == 503)
        r.setHeader("Retry-After", "1");
    sendWhole(r);
}

void DevHttpConnection::parse()
{
    // An answer given at once ends its request inside this loop, which then goes on with the next one in the
    // buffer: no recursion per pipelined request.
    if (m_parsing)
        return;
    m_parsing = true;
    const auto done = qScopeGuard([this] { m_parsing = false; });
    const DevHttpLimits &limits = m_server->m_limits;
    DevHttpStats &stats = m_server->m_stats;
    // The handler may answer inside dispatchRequest: m_busy is then false again and the loop takes
    // the next buffered request. If it answers later, m_busy ends the loop and requestDone
    // restarts parsing through resume.
    while (!m_busy && !m_closing && !m_draining) {
        switch (m_phase) {
        case Phase::Head: {
            // Empty lines before a request are allowed (some clients end a body with an extra CRLF).
            while (m_scanned == m_pos && unread() >= 2 && m_in.at(m_pos) == '\r' && m_in.at(m_pos + 1) == '\n')
                m_pos = m_scanned += 2;
            // Each byte is looked at once: the search goes on where the last read stopped.
            qsizetype end = -1;
            for (qsizetype i = qMax(m_scanned, m_pos); i < m_in.size(); ++i) {
                const char c = m_in.at(i);
                if (c == '\n' && (i == m_pos || m_in.at(i - 1) != '\r')) {
                    fail(400, "a line ends with LF alone; lines end with CRLF");
                    return;
                }
                // A CR that is the last byte so far is not judged yet; it is looked at again when
                // its successor has arrived.
                if (c == '\r' && i + 1 < m_in.size() && m_in.at(i + 1) != '\n') {
                    fail(400, "a CR stands alone in the request head");
                    return;
                }
                if (c == '\0') {
                    fail(400, "a NUL byte in the request head");
                    return;
                }
                // The head ends at an LF whose line before it was empty. In "GET / HTTP/1.1"
                // followed by two CRLFs the last LF is at 17 and the one before at 15, so end
                // becomes 18, one past the head.
                if (c == '\n' && i - m_pos >= 3 && m_in.at(i - 2) == '\n') {
                    end = i + 1;
                    break;
                }
            }
            // Counts the bytes looked at, not the bytes received: the last byte of an unfinished
            // head is scanned again after the next read and counted again.
            const qsizetype seen = (end < 0 ? m_in.size() : end) - qMax(m_scanned, m_pos);
            stats.parsedBytes += seen;
            if (end < 0) {
                // The last CR may belong to a CRLF split across reads: look at it again next time.
                m_scanned = qMax(m_pos, m_in.size() - 1);
                if (unread() > limits.maxHeaderBytes)
                    fail(431, "request header too large");
                return;
            }
            // The check above covers a head that is still growing; this one covers a head that
            // arrived complete in one read and is already too long.
            if (end - m_pos > limits.maxHeaderBytes) {
                fail(431, "request header too large");
                return;
            }
            // parseHead reads from m_pos, so the position moves past the head only afterwards. If
            // it fails, fail has already emptied the buffer, and setting m_pos to end would point
            // beyond it.
            if (!parseHead(end))
                return;
            m_pos = m_scanned = end;
            break;
        }
        case Phase::Body: {
            // Takes no more than the body still needs; what follows belongs to the next request. A
            // request without a length has m_remaining 0, takes nothing and is dispatched at once.
            const qint64 take = qMin<qint64>(m_remaining, unread());
            m_request.body.append(m_in.constData() + m_pos, take);
            m_pos += take;
            m_scanned = m_pos;
            m_remaining -= take;
            stats.parsedBytes += take;
            if (m_remaining > 0)
                return;
            dispatchRequest();
            break;
        }
        case Phase::ChunkSize:
        case Phase::Trailer: {
            const qsizetype lineEnd = m_in.indexOf("\r\n", qMax(m_scanned, m_pos));
            stats.parsedBytes += (lineEnd < 0 ? m_in.size() : lineEnd + 2) - qMax(m_scanned, m_pos);
            if (lineEnd < 0) {
                m_scanned = qMax(m_pos, m_in.size() - 1);
                if (unread() > kMaxChunkLineBytes)
                    fail(400, "chunk line too long");
                return;
            }
            const QByteArrayView line(m_in.constData() + m_pos, lineEnd - m_pos);
            // The search stopped at the first CRLF, so a CR or LF left inside the line is a stray
            // one. Refusing it keeps two readers from seeing different line ends.
            if (line.contains('\n') || line.contains('\r')) {
                fail(400, "a chunk line ends with LF alone; lines end with CRLF");
                return;
            }
            m_pos = m_scanned = lineEnd + 2;
            if (m_phase == Phase::Trailer) {
                // Trailer fields are counted and then dropped; they do not reach the request's
                // headers. The sum runs over all trailer lines, so many short ones hit the limit
                // as well, and the empty line ends the request.
                m_trailerBytes += line.size() + 2;
                if (m_trailerBytes > limits.maxHeaderBytes) {
                    fail(431, "trailer section too large");
                    return;
                }
                if (line.isEmpty())
                    dispatchRequest();
                continue;
            }
            qint64 size = 0;
            qsizetype i = 0;
            for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
                // Fifteen hex digits stay below 2^60, so size cannot overflow; the sixteenth is
                // refused, even after leading zeros.
                if (i >= 15) {
                    fail(400, "bad chunk size");
                    return;
                }
                size = size * 16 + hexValue(line[i]);
            }
            // Blanks may stand between the number and an extension, and the extension itself is
            // ignored. "1A ;x=y" gives 1 * 16 + 10 = 26, while "1A x" and an empty line are
            // refused.
            qsizetype rest = i;
            while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
                ++rest;
            if (i == 0 || (rest < line.size() && line[rest] != ';')) {
                fail(400, "bad chunk size");
                return;
            }
            // Checked against the announced size, before the chunk's data is collected, and with
            // the earlier chunks included.
            if (m_request.body.size() + size > limits.maxBodyBytes) {
                fail(413, "request body too large");
                return;
            }
            if (size == 0) {
                m_phase = Phase::Trailer;
                m_trailerBytes = 0;
            } else {
                m_phase = Phase::ChunkData;
                m_remaining = size;
            }
            break;
        }
        case Phase::ChunkData: {
            const qint64 take = qMin<qint64>(m_remaining, unread());
            m_request.body.append(m_in.constData() + m_pos, take);
            m_pos += take;
            m_scanned = m_pos;
            m_remaining -= take;
            stats.parsedBytes += take;
            if (m_remaining > 0)
                return;
            m_phase = Phase::ChunkEnd;
            break;
        }
        case Phase::ChunkEnd:
            // The CRLF after the data may be split across reads, so nothing is consumed until both
            // bytes are there.
            if (unread() < 2)
                return;
            stats.parsedBytes += 2;
            if (m_in.at(m_pos) != '\r' || m_in.at(m_pos + 1) != '\n') {
                fail(400, "chunk data does not end with CRLF");
                return;
            }
            m_pos = m_scanned = m_pos + 2;
            m_phase = Phase::ChunkSize;
            break;
        }
    }
}

// Reads the head between m_pos and end, and returns false after having called fail. Fields are
// gathered in a local request and stored in m_request only when the whole head is accepted,
// together with the phase that reads the body.
bool DevHttpConnection::parseHead(qsizetype end)
{
    // Cuts the final CRLF CRLF off before splitting, so there is no empty line at the end. The
    // last line has thereby lost its CR already, which is why the helper below chops one from the
    // others only.
    const QList<QByteArray> lines = m_in.mid(m_pos, end - m_pos - 4).split('\n');
    // Every line ended with CRLF (checked while scanning): drop the CRs.
    const auto line = [&](qsizetype i) { return QByteArrayView(lines.at(i)).chopped(i + 1 < lines.size() ? 1 : 0); };
    const QList<QByteArray> first = line(0).toByteArray().split(' ');
    // Exactly one space separates the three parts: a doubled space yields an empty fourth part and
    // gets 400. "GET / HTTP/2.0" has three parts but an unsupported version and gets 505.
    if (first.size() != 3 || !isToken(first.at(0)) || first.at(1).isEmpty() ||
        (first.at(2) != "HTTP/1.1" && first.at(2) != "HTTP/1.0")) {
        fail(first.size() == 3 && first.at(2).startsWith("HTTP/") ? 505 : 400, "malformed request line");
        return false;
    }
    DevHttpRequest request;
    request.method = first.at(0).toUpper();
    request.target = first.at(1);
    // Splits at the first question mark: "/a?b=1" gives the path "/a" and the query "b=1". Percent
    // escapes are left as they came.
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    const bool http10 = first.at(2) == "HTTP/1.0";
    // HTTP/1.0 closes after the answer unless the client asks for keep-alive; HTTP/1.1 stays open
    // unless it asks for close.
    bool close = http10;
    qint64 contentLength = 0;
    bool hasLength = false;
    QByteArray codings;
    bool hasCodings = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView text = line(i);
        if (text.startsWith(' ') || text.startsWith('\t')) {
            fail(400, "folded header lines are not accepted");
            return false;
        }
        const qsizetype colon = text.indexOf(':');
        // The name must touch the colon: "Host : a" is refused because the space is not a token
        // character, and a line starting with a colon because it has no name.
        if (colon <= 0 || !isToken(text.first(colon))) {
            fail(400, "malformed header field");
            return false;
        }
        const QByteArray name = text.first(colon).toByteArray().toLower();
        const QByteArray value = trimmedOws(text.sliced(colon + 1));
        request.headers.append(qMakePair(name, value));
        if (name == "content-length") {
            // A second length is refused even when it repeats the first, since the body's end must
            // rest on a single number.
            if (hasLength || !parseLength(value, &contentLength)) {
                fail(400, hasLength ? "more than one content-length" : "bad content-length");
                return false;
            }
            hasLength = true;
        } else if (name == "transfer-encoding") {
            // Several lines are joined as one list, so "gzip" and "chunked" on separate lines
            // become "gzip,chunked" and fail the comparison with plain "chunked" below.
            codings += (codings.isEmpty() ? "" : ",") + value;
            hasCodings = true;
        } else if (name == "connection") {
            for (const QByteArray &token : value.toLower().split(',')) {
                const QByteArray t = token.trimmed();
                if (t == "close")
                    close = true;
                else if (t == "keep-alive" && http10)
                    close = false;
            }
        }
    }
    if (hasCodings) {
        // Only chunked is understood, once, and never beside a length (the two could disagree).
        if (http10 || hasLength || codings.trimmed().toLower() != "chunked") {
            fail(400, hasLength ? "transfer-encoding together with content-length"
                                : "unsupported transfer-encoding: only chunked is accepted");
            return false;
        }
    }
    if (hasLength && contentLength > m_server->m_limits.maxBodyBytes) {
        fail(413, "request body too large");
        return false;
    }
    m_request = request;
    m_closeAfter = close;
    if (hasCodings) {
        m_phase = Phase::ChunkSize;
    } else {
        m_phase = Phase::Body;
        m_remaining = contentLength;
    }
    // Clients that ask before sending a large body get their go-ahead.
    const qint64 pending = hasCodings ? 1 : contentLength - qMin<qint64>(contentLength, m_in.size() - end);
    if (pending > 0 && m_request.header("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

void DevHttpConnection::dispatchRequest()
{
    // The request is moved out and the phase and busy flag are set before the handler runs,
    // because it may answer at once and requestDone must find the state ready for the next
    // request. The body stops counting in the server's total here, and this local ends when the
    // handler returns.
    DevHttpRequest request = std::move(m_request);
    m_request = DevHttpRequest();
    m_phase = Phase::Head;
    m_busy = true;
    m_timer->stop();
    account();
    m_server->m_handler(request, std::make_shared<DevHttpExchange>(this));
}

void DevHttpConnection::sendWhole(const DevHttpResponse &response)
{
    // Unsent answers count among what the server holds, whatever made them: one that would pass the bound
    // is not sent, and its client is told to ask again (a client that reads its answers gets room back).
    if (!m_server->roomFor(response.body.size()) && response.status != 503) {
        DevHttpResponse busy = DevHttpResponse::json(503, QJsonObject{{"message", "the server holds too many unsent answers; try again"}});
        busy.setHeader("Retry-After", "1");
        sendWhole(busy);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + devReasonPhrase(response.status) + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (m_closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    m_socket->write(out);
    account();
    // Comes last, as it may close the connection or parse and dispatch the next request, with the
    // writes of this answer already queued.
    requestDone(m_closeAfter);
}

void DevHttpConnection::sendHead(int status, const DevHeaders &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + devReasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    // A streamed answer carries no length, so its end is marked by the connection closing. That is
    // why finishStream closes even where the client asked for keep-alive.
    out += "Connection: close\r\n\r\n";
    m_socket->write(out);
    // Pushes the bytes out now instead of when control returns to the event loop, so the client
    // sees a stream as it is made.
    m_socket->flush();
}

void DevHttpConnection::sendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
    account();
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
    // From here the client has the idle time to read (or send): an answer left unread past it is dropped,
    // on a connection that closes after it as on one that stays open.
    m_timer->start(m_server->m_limits.idleTimeoutMs);
    if (close) {
        // Stops further reading and parsing, while disconnectFromHost still lets the queued answer
        // go out before the socket closes. The disconnected signal then deletes the connection.
        m_closing = true;
        m_socket->disconnectFromHost();
        return;
    }
    // A client that sends requests without reading the answers would have them all queued here: its next
    // request waits until it has read enough.
    if (unsent() > m_server->m_limits.maxUnsentBytes) {
        m_draining = true;
        account();
        return;
    }
    // The answer was given inside parse, whose loop goes on with the next request by itself.
    if (m_parsing)
        return;
    resume();
}

void DevHttpConnection::resume()
{
    // What came while the answer was made: parsed now, as if it had just arrived.
    parse();
    if (!m_closing)
        account();
    // readyRead does not come again for bytes already waiting in the socket, and onReadable left
    // them there while the connection was busy or draining. Without this step they would wait
    // until the client sends something more.
    if (!m_busy && !m_closing && !m_draining && m_socket->bytesAvailable() > 0)
        onReadable();
}

class DevHttpServer::Listener : public QTcpServer {
public:
    explicit Listener(DevHttpServer *server) : m_server(server) {}

protected:
    // Takes the raw descriptor before QTcpServer makes a plain QTcpSocket of it, so that accept
    // can wrap it in a TLS socket.
    void incomingConnection(qintptr descriptor) override { m_server->accept(descriptor); }

private:
    DevHttpServer *m_server;
};

DevHttpServer::DevHttpServer(QObject *parent) : QObject(parent), m_listener(std::make_unique<Listener>(this)) {}

DevHttpServer::~DevHttpServer()
{
    // Connections are deleted here and not left to the QObject base, which would delete its
    // children after m_stats is gone, while their destructors still write to it. Closing the
    // listener first keeps new ones from arriving.
    m_listener->close();
    // Connections are children; they give back their buffered bytes as they go.
    qDeleteAll(findChildren<DevHttpConnection *>(Qt::FindDirectChildrenOnly));
}

// May be called again: the old port is closed first, and connections already accepted keep the
// configuration they started with. Port 0 lets the system choose, and port() then tells which one
// it took.
bool DevHttpServer::listen(quint16 port, const QSslConfiguration &tls)
{
    m_listener->close();
    m_tls = tls;
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 DevHttpServer::port() const { return m_listener->serverPort(); }

QString DevHttpServer::errorString() const { return m_listener->errorString(); }

void DevHttpServer::accept(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    // The connection takes over the socket and has to exist before encryption starts, so that its
    // handlers are connected when the handshake succeeds or fails.
    new DevHttpConnection(socket, this);
    socket->startServerEncryption();
}

// Replaces one connection's old share by its new one: from 1000 to 400 lowers the total by 600 and
// leaves the peak as it was.
void DevHttpServer::rebalance(qsizetype before, qsizetype after)
{
    m_stats.bufferedBytes += after - before;
    m_stats.peakBufferedBytes = qMax(m_stats.peakBufferedBytes, m_stats.bufferedBytes);
}
