#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

// A scripted HTTPS server on 127.0.0.1 for the client's own tests: records
// every request (headers in the order they arrived) and answers from a handler.
class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path with query, as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const; // first value, case-insensitive
        bool hasHeader(const QByteArray &name) const;
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0; // wait before answering (time-out tests)
        static Response json(int status, const QByteArray &body);
    };
    using Handler = std::function<Response(const Request &)>;

    // Trusts the test CA process-wide on first construction.
    explicit TestHttpsServer(QObject *parent = nullptr);
    ~TestHttpsServer() override;

    QUrl baseUrl() const; // https://127.0.0.1:<port>
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadable(QSslSocket *socket);

    std::unique_ptr<QSslServer> m_server;
    Handler m_handler;
    QList<Request> m_requests;
};
