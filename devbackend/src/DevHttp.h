#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <functional>
#include <memory>

class QSslSocket;
class QTimer;

using DevHeaders = QList<QPair<QByteArray, QByteArray>>;

struct DevHttpRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    QByteArray path;   // raw path, not decoded
    QByteArray query;  // raw query, not decoded
    DevHeaders headers; // names lower-cased
    QByteArray body;
    QByteArray header(const QByteArray &lowerName) const;
    bool hasHeader(const QByteArray &lowerName) const;
};

// A reply written over time: chunks with a pause between them (server-sent events).
struct DevStreamPlan {
    QList<QByteArray> chunks;
    int intervalMs = 25;
    bool abortAtEnd = false;              // drop the connection instead of ending the stream cleanly
    int holdAt = -1;                      // after this many chunks, wait until a stop is requested (tests of stopping)
    std::function<bool()> stopRequested;  // asked before each chunk
    std::function<void(bool)> finish;     // once, with true when every chunk was played
};

struct DevHttpResponse {
    int status = 200;
    DevHeaders headers;
    QByteArray body;
    std::shared_ptr<DevStreamPlan> stream; // set: headers go out now, the chunks follow
    // Set: the answer is made by this on a worker thread and sent once it is done, so that heavy work
    // (reading a workbook) keeps no other client waiting. It touches nothing of the server or its database.
    std::function<DevHttpResponse()> background;
    static DevHttpResponse json(int status, const QJsonValue &value);
    static DevHttpResponse empty(int status);
    void setHeader(const QByteArray &name, const QByteArray &value);
};

class DevHttpConnection;

// One request's way back to its client: a whole reply, or a stream of writes.
class DevHttpExchange {
public:
    explicit DevHttpExchange(DevHttpConnection *connection);
    void respond(const DevHttpResponse &response);
    // Streams: a head without a length, then raw writes; the connection closes at the end.
    void beginStream(int status, const DevHeaders &headers);
    void write(const QByteArray &bytes);
    void end();
    void abort(); // drops the connection at once
    bool isOpen() const;

private:
    QPointer<DevHttpConnection> m_connection;
    bool m_done = false;
};
using DevExchangePtr = std::shared_ptr<DevHttpExchange>;

// What one connection and all of them together may hold, and how long a client may keep the server waiting.
struct DevHttpLimits {
    int handshakeTimeoutMs = 10000;                  // TLS handshake, from the accept on
    int idleTimeoutMs = 60000;                       // no byte from the client while no answer is under way
    qsizetype maxHeaderBytes = 64 * 1024;
    qsizetype maxBodyBytes = 64 * 1024 * 1024;       // with Content-Length or chunked alike
    qsizetype maxBufferedBytes = 256 * 1024 * 1024;  // unfinished requests and unsent answers of every connection together
    qsizetype maxUnsentBytes = 8 * 1024 * 1024;      // past this, a connection's next request waits until its client reads
    int streamLifetimeMs = 10 * 60 * 1000;           // an event stream still running then is cut off
};

// Counters for tests and benchmarks: parsing work is linear when parsedBytes stays near the bytes received.
struct DevHttpStats {
    qint64 receivedBytes = 0;   // decrypted request bytes read off the sockets
    qint64 parsedBytes = 0;     // bytes the parser looked at or copied; each received byte is seen a bounded number of times
    qint64 bufferedBytes = 0;   // held now for unfinished requests and unsent answers
    qint64 peakBufferedBytes = 0; // since the limits were last set
    int connections = 0;        // open now, handshakes included
};

class DevHttpServer;

class DevHttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const DevHttpRequest &, DevExchangePtr)>;
    DevHttpConnection(QSslSocket *socket, DevHttpServer *server);
    ~DevHttpConnection() override;

    void sendWhole(const DevHttpResponse &response);
    void sendHead(int status, const DevHeaders &headers);
    void sendRaw(const QByteArray &bytes);
    void finishStream();
    void drop();

private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };
    void onEncrypted();
    void onReadable();
    void onIdle();
    void onWritten();
    void parse();
    bool parseHead(qsizetype end);
    void dispatchRequest();
    void fail(int status, const QByteArray &message);
    void requestDone(bool close);
    void resume();
    void account();
    qsizetype unread() const { return m_in.size() - m_pos; }
    qint64 unsent() const;

    QSslSocket *m_socket;
    DevHttpServer *m_server;
    QTimer *m_timer;
    QByteArray m_in;       // received, parsed up to m_pos
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0; // how far the search for the end of the head (or a chunk line) already looked
    Phase m_phase = Phase::Head;
    DevHttpRequest m_request;
    qint64 m_remaining = 0;  // body or chunk bytes still to come
    qsizetype m_trailerBytes = 0;
    qsizetype m_accounted = 0;
    bool m_busy = false;
    bool m_parsing = false;
    bool m_closing = false;
    bool m_closeAfter = false;
    bool m_draining = false; // answers wait to be read: the next request is left where it is
};

// HTTP/1.1 over TLS on 127.0.0.1: keep-alive, Content-Length and chunked bodies. Every accepted socket does
// its own handshake: none waits in a queue of pending connections, so no number of stalled or failed
// handshakes keeps the listener from accepting the next.
class DevHttpServer : public QObject {
    Q_OBJECT
public:
    explicit DevHttpServer(QObject *parent = nullptr);
    ~DevHttpServer() override;
    bool listen(quint16 port, const QSslConfiguration &tls);
    quint16 port() const;
    QString errorString() const;
    void setHandler(DevHttpConnection::Handler handler) { m_handler = std::move(handler); }
    // New limits; the peak of buffered bytes counts from here.
    void setLimits(const DevHttpLimits &limits)
    {
        m_limits = limits;
        m_stats.peakBufferedBytes = m_stats.bufferedBytes;
    }
    const DevHttpLimits &limits() const { return m_limits; }
    const DevHttpStats &stats() const { return m_stats; }

private:
    friend class DevHttpConnection;
    class Listener;
    void accept(qintptr descriptor);
    // A connection's share of the buffered bytes moved from `before` to `after`.
    void rebalance(qsizetype before, qsizetype after);
    bool roomFor(qsizetype more) const { return m_stats.bufferedBytes + more <= m_limits.maxBufferedBytes; }

    std::unique_ptr<Listener> m_listener;
    QSslConfiguration m_tls;
    DevHttpConnection::Handler m_handler;
    DevHttpLimits m_limits;
    DevHttpStats m_stats;
};

QByteArray devReasonPhrase(int status);
