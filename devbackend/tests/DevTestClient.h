#pragma once

#include "DevBackend.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <memory>

// A backend started in-process on a free port, and a plain HTTPS client that
// trusts its CA the way the app does: through the explicit development setting.
struct DevReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonValue json() const;
    QString code() const; // "code" of a REST error, "error_code" of an auth error, "error" of a storage error
    QByteArray header(const QByteArray &name) const;
};

class DevTestBackend {
public:
    // memory: SQLite in memory; a file under the data folder otherwise.
    explicit DevTestBackend(bool seed = false, bool memory = true);
    DevBackend &backend() { return *m_backend; }
    QString url() const { return m_backend->baseUrl(); }

    DevReply call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                  const QString &token = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                  bool withApiKey = true);
    DevReply json(const QByteArray &method, const QString &pathAndQuery, const QJsonValue &body, const QString &token,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {});
    DevReply raw(const QByteArray &method, const QByteArray &target, const QByteArray &body, const QString &token);
    DevReply admin(const QString &hook, const QJsonObject &body, const QString &secret = {});
    // Bytes as written on one TLS connection, and everything that came back until the server closed it
    // or waitMs passed; written in pieces of `piece` bytes when given, as a slow client would.
    QByteArray wire(const QByteArray &bytes, int waitMs = 5000, qsizetype piece = 0);
    DevSession user(const QString &email) { return m_backend->createUser(email, {}); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    QNetworkAccessManager m_nam;
};
