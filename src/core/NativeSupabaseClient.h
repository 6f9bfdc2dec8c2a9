#pragma once

#include "NativeSessionStore.h"
#include "NativeSupabaseError.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

class CancellationToken;
class QNetworkAccessManager;

// The empty JSON body "{}", for calls that must send a body but have nothing to say.
struct EmptyRequest {
    static EmptyRequest fromJson(const QJsonObject &) { return {}; }
    QJsonObject toJson() const { return {}; }
};

// The reply type of calls whose reply body does not matter: the body is not read.
struct EmptyResponse {};

// Further headers of one call (`Prefer`, the content type of a raw upload...).
using NativeHeaders = QMap<QString, QString>;

// A body value that JSON cannot express; thrown before anything is sent.
class JsonEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON request body, written when the call is made: dates as whole-second UTC
// text ending in Z, records in their own JSON form with no envelope.
class NativeRequestBody {
public:
    NativeRequestBody() = default;
    NativeRequestBody(std::nullopt_t) {}
    template <class B, class = std::enable_if_t<!std::is_same_v<std::decay_t<B>, NativeRequestBody>>>
    NativeRequestBody(const B &body) : m_bytes(write(body))
    {
    }
    // An empty optional sends no body at all (not "null").
    template <class B>
    NativeRequestBody(const std::optional<B> &body) : m_bytes(body ? std::optional<QByteArray>(write(*body)) : std::nullopt)
    {
    }
    bool isEmpty() const { return !m_bytes.has_value(); }
    const std::optional<QByteArray> &bytes() const { return m_bytes; }

private:
    template <class B>
    static QByteArray write(const B &body)
    {
        JsonDateStyleScope style(JsonDateStyle::Iso8601);
        return encode(JsonCodec<B>::encode(body));
    }
    // Throws JsonEncodeError for a value JSON cannot hold (a non-finite number).
    static QByteArray encode(const QJsonValue &value);
    std::optional<QByteArray> m_bytes;
};

// ---- Sign-in replies (snake-case keys as the sign-in service writes them) ----

struct AuthUserMetadata {
    std::optional<QString> fullName;
    std::optional<QString> name;
    std::optional<QString> avatarURL;
    std::optional<QString> customDisplayName;
    // The name shown for the user: a trimmed "display_name", else "full_name" or
    // "name" as received when they hold more than blanks.
    std::optional<QString> displayName() const;
    static AuthUserMetadata fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct AuthAppMetadata {
    std::optional<QString> provider;
    static AuthAppMetadata fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct AuthIdentityResponse {
    QString identityID;
    QString provider;
    static AuthIdentityResponse fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct AuthUserResponse {
    QUuid id;
    std::optional<QString> email;
    std::optional<AuthUserMetadata> userMetadata;
    std::optional<AuthAppMetadata> appMetadata;
    QList<AuthIdentityResponse> identities;
    NativeAuthUser authUser() const;
    static AuthUserResponse fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct AuthResponse {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<qint64> expiresAt; // seconds since 1970
    std::optional<AuthUserResponse> user;
    // Throws invalidResponse when a token or the user is missing.
    NativeAuthSession session(const QString &defaultProvider) const;
    static AuthResponse fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct SessionHandoffResponse {
    std::optional<QString> confirmUrl;
    static SessionHandoffResponse fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

struct DeleteAccountResponse {
    bool deleted = false;
    static DeleteAccountResponse fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

// One sign-in identity linked to the account.
struct NativeAuthIdentity {
    QString id;
    QString provider;
    friend bool operator==(const NativeAuthIdentity &, const NativeAuthIdentity &) = default;
};

// A password-recovery link made into a session. When someone else is signed in,
// nothing is stored until the user agrees to the switch.
struct NativePasswordRecovery {
    NativeAuthSession session;            // the link's user, from the sign-in service
    std::optional<NativeAuthUser> signedIn; // who was signed in when the link arrived
    bool stored = false;
    bool switchesUser() const { return signedIn && signedIn->id != session.user.id; }
};

// The one client of the backend service. Every request goes through `request`;
// the client keeps no state of its own beyond the session store it reads.
class NativeSupabaseClient {
public:
    // `urlSession` null: the process-wide NativeNetwork::session(), fetched per request.
    explicit NativeSupabaseClient(NativeSessionStore &sessionStore = NativeSessionStore::shared(),
                                  QNetworkAccessManager *urlSession = nullptr);

    NativeSessionStore &sessionStore() const { return *m_sessionStore; }

    // ---- Request pipeline ----

    // One request, nothing more: no retry, no refresh, no reading of the stored session.
    // Throws NativeSupabaseError, NativeNetworkError (unchanged from the network layer),
    // JsonEncodeError (the body) or JsonDecodeError (the reply).
    template <class T>
    QCoro::Task<T> request(QString path, QByteArray method, NativeRequestBody body,
                           std::optional<QString> accessToken, NativeHeaders extraHeaders, double timeout,
                           std::optional<QByteArray> rawBody = std::nullopt,
                           CancellationToken *cancel = nullptr) const
    {
        const QByteArray reply = co_await send(std::move(path), std::move(method), std::move(body),
                                               std::move(accessToken), std::move(extraHeaders), timeout,
                                               std::move(rawBody), cancel);
        if constexpr (std::is_same_v<T, EmptyResponse>) {
            co_return EmptyResponse{};
        } else {
            co_return decodeReply<T>(reply);
        }
    }

    // Backend reply dates: ISO 8601 text with or without a fraction, with a zone.
    template <class T>
    static T decodeReply(const QByteArray &bytes)
    {
        JsonDateStyleScope style(JsonDateStyle::Iso8601);
        return Json::decode<T>(bytes);
    }

    // ---- Errors and their sentences ----

    static QString userFacingServerMessage(const QByteArray &body, NativeSupabaseError::ServerDetail *detail = nullptr);
    static bool isAuthenticationFailure(const std::exception_ptr &error);
    static QString userFacingMessage(const std::exception_ptr &error);
    static bool isMissingParentIDError(const std::exception_ptr &error);
    template <class E>
    static bool isAuthenticationFailure(const E &e) { return isAuthenticationFailure(std::make_exception_ptr(e)); }
    template <class E>
    static QString userFacingMessage(const E &e) { return userFacingMessage(std::make_exception_ptr(e)); }
    template <class E>
    static bool isMissingParentIDError(const E &e) { return isMissingParentIDError(std::make_exception_ptr(e)); }

    // ---- Sign-in session ----

    // True when the stored session expires within 300 s or has no known expiry.
    bool sessionNeedsRefresh() const;
    QCoro::Task<NativeAuthSession> refreshSession();
    // Checks the link and fetches its user; stores nothing.
    QCoro::Task<NativePasswordRecovery> preparePasswordRecovery(QUrl url);
    // Stores a prepared recovery (after the user agreed to a switch of user).
    NativeAuthSession commitPasswordRecovery(const NativePasswordRecovery &recovery);
    // Prepares and stores, unless another user is signed in: then nothing is stored
    // and the result asks for the user's consent (`switchesUser`).
    QCoro::Task<NativePasswordRecovery> completePasswordRecovery(QUrl url);
    QCoro::Task<QList<NativeAuthIdentity>> loadAuthIdentities();
    QCoro::Task<std::optional<QUrl>> createSessionHandoffURL();
    QCoro::Task<void> deleteAccount();
    // Rewrites the stored user after a profile load or update of the same user.
    void storeProfileAuthUser(const NativeAuthUser &user);

    // ---- Sign-in callback ----

    static bool isExpectedOAuthCallback(const QUrl &url);
    static QMap<QString, QString> oauthParameters(const QUrl &url);
    static std::optional<QString> googleOAuthCallbackError(const QMap<QString, QString> &parameters);

private:
    QCoro::Task<QByteArray> send(QString path, QByteArray method, NativeRequestBody body,
                                 std::optional<QString> accessToken, NativeHeaders extraHeaders, double timeout,
                                 std::optional<QByteArray> rawBody, CancellationToken *cancel) const;
    QNetworkAccessManager *urlSession() const;

    NativeSessionStore *m_sessionStore;
    QNetworkAccessManager *m_injectedSession;
};
