#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <optional>

class NativeAppState;

struct AIConnectionFolder {
    QString id;
    QString name;
};

// One outside AI client's grant to the library.
struct AIConnectionGrant {
    QString id;
    QString name;
    QStringList folder_ids;
    bool all_library = false;
    std::optional<QString> last_used_at;
    std::optional<QString> revoked_at;
};

struct AIConnectionListing {
    QList<AIConnectionFolder> folders;
    QList<AIConnectionGrant> connections;
};

// The grants that outside AI clients hold over the library, managed through the
// backend function library-mcp/manage with the store's session. No retry on 401:
// the page offers its own retry.
namespace AIConnectionClient {

inline constexpr int timeoutMs = 30'000;

// The request both actions send; apikey is left out when no public key is configured.
QNetworkRequest buildRequest(const QUrl &backend, const std::optional<QString> &anonKey, const QString &accessToken);

// Throws std::runtime_error when a required key is missing, null or of another type.
AIConnectionListing decodeListing(const QByteArray &body);

QCoro::Task<QByteArray> request(NativeAppState &store, QJsonObject body);
QCoro::Task<AIConnectionListing> load(NativeAppState &store);
QCoro::Task<void> revoke(NativeAppState &store, QString id);

} // namespace AIConnectionClient
