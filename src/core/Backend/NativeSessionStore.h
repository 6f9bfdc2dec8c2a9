#pragma once

#include "Support/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class SecureStore;

struct NativeAuthUser {
    QUuid id;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> avatarURL; // kept as text, never validated

    static NativeAuthUser fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const NativeAuthUser &, const NativeAuthUser &) = default;
};

// The signed-in state. Kept on the device under its field names with the expiry
// as seconds since 2001-01-01 (see NativeSessionStore::encode).
struct NativeAuthSession {
    QString accessToken;
    QString refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<QDateTime> expiresAt; // none: no known expiry, always due for refresh
    NativeAuthUser user;
    std::optional<QString> provider;

    // Every path that builds a session from the backend's answer: a given expiry
    // stays, else it is `now` plus the granted lifetime, else there is none.
    void applyExpiryRule(const QDateTime &now);

    static NativeAuthSession fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
    friend bool operator==(const NativeAuthSession &, const NativeAuthSession &) = default;
};

class NativeSessionStoreQueue;

// The one copy of the session. The credential store is read once at start
// (load), then every read is served from memory and every change is written
// through to the credential store in the order it was made. The record holds
// the tokens: it never goes to the settings file and is never logged.
//
// Main thread only, like everything that touches it.
class NativeSessionStore {
public:
    // `secureStore` null: the process-wide credential store at the time of each write.
    explicit NativeSessionStore(SecureStore *secureStore = nullptr);
    ~NativeSessionStore();
    NativeSessionStore(const NativeSessionStore &) = delete;
    NativeSessionStore &operator=(const NativeSessionStore &) = delete;

    static NativeSessionStore &shared();

    static const QString sessionKey;    // "quorrel.session.v1"
    static const QString googlePKCEKey; // "quorrel.googlePkceVerifier.v1"

    // Reads the stored record into memory. A save or clear made while the read was
    // under way wins over what it finds. A record that does not decode reads as
    // signed out and stays in place until the next save replaces it.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    std::optional<NativeAuthSession> read() const { return m_session; }
    void save(const NativeAuthSession &session);
    void clear();
    void clearGooglePKCEVerifier();

    // Completes once every change made so far has reached the credential store.
    QCoro::Task<void> flush();

    static std::optional<NativeAuthSession> decode(const QByteArray &bytes);
    static QByteArray encode(const NativeAuthSession &session);

private:
    void enqueue(const QString &key, std::optional<QByteArray> value);

    SecureStore *m_secureStore;
    std::shared_ptr<NativeSessionStoreQueue> m_queue;
    std::optional<NativeAuthSession> m_session;
    quint64 m_changes = 0;
    bool m_loaded = false;
};
