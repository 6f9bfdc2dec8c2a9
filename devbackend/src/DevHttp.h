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

class QSslServer;
class QSslSocket;
class QTcpSocket;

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
    bool holdAfterFirst = false;          // after the first chunk, wait until a stop is requested (tests of stopping)
    std::function<bool()> stopRequested;  // asked before each chunk
    std::function<void(bool)> finish;     // once, with true when every chunk was played
};

struct DevHttpResponse {
    int status = 200;
    DevHeaders headers;
    QByteArray body;
    std::shared_ptr<DevStreamPlan> stream; // set: headers go out now, the chunks follow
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

class DevHttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const DevHttpRequest &, DevExchangePtr)>;
    DevHttpConnection(QTcpSocket *socket, Handler handler, QObject *parent);

    void sendWhole(const DevHttpResponse &response);
    void sendHead(int status, const DevHeaders &headers);
    void sendRaw(const QByteArray &bytes);
    void finishStream();
    void drop();

private:
    void onReadable();
    void processBuffer();
    void fail(int status, const QByteArray &message);
    void requestDone(bool close);

    QTcpSocket *m_socket;
    Handler m_handler;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_closeAfter = false;
    bool m_continued = false;
};

// HTTP/1.1 over TLS on 127.0.0.1: keep-alive, Content-Length and chunked bodies.
class DevHttpServer : public QObject {
    Q_OBJECT
public:
    explicit DevHttpServer(QObject *parent = nullptr);
    ~DevHttpServer() override;
    bool listen(quint16 port, const QSslConfiguration &tls);
    quint16 port() const;
    QString errorString() const;
    void setHandler(DevHttpConnection::Handler handler) { m_handler = std::move(handler); }

private:
    void onConnection();
    std::unique_ptr<QSslServer> m_server;
    DevHttpConnection::Handler m_handler;
};

QByteArray devReasonPhrase(int status);
