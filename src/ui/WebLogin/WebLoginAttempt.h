#pragma once

#include "Backend/NativeSessionStore.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class CancellationToken;
class QNetworkAccessManager;

// The one error of the web sign-in; it carries no text on purpose, since the
// screen shows a single failure line whatever went wrong.
enum class WebLoginFailure { failed };

// One browser sign-in: fresh identifiers, the connect page and the polling of
// the exchange until the site reports the user signed in.
class WebLoginAttempt {
public:
    // Throws WebLoginFailure::failed when no secure random bytes are to be had.
    WebLoginAttempt();
    // A fixed verifier and request id (tests).
    WebLoginAttempt(QString verifier, QString requestID);

    const QString &verifier() const { return m_verifier; }
    const QString &requestID() const { return m_requestID; }
    const QString &challenge() const { return m_challenge; }

    // The connect page of the configured web site; none when no site is configured.
    std::optional<QUrl> url() const;

    // Polls the exchange through `network` (a plain session, not the proxied one)
    // until a session arrives. Throws WebLoginFailure::failed, CancelledError when
    // `token` is cancelled, or the JSON error of an unreadable 200 reply.
    QCoro::Task<NativeAuthSession> waitForSession(QNetworkAccessManager *network, CancellationToken *token) const;

    // base64url without padding.
    static QString base64Url(const QByteArray &bytes);
    // The S256 code challenge of a verifier.
    static QString challengeFor(const QString &verifier);
    // How long to wait after a 202, 429 or 500 with this "Retry-After" value.
    static std::chrono::milliseconds retryAfterWait(const std::optional<QByteArray> &header);
    // The session of a 200 reply read at `now`; throws WebLoginFailure::failed
    // when a required value is missing or of the wrong type.
    static NativeAuthSession sessionFromReply(const QJsonObject &reply, const QDateTime &now);

    static constexpr std::chrono::seconds deadline{900};
    static constexpr std::chrono::seconds firstWait{5};
    static constexpr std::chrono::seconds transportRetryWait{10};
    static constexpr int requestTimeoutMs = 15000;

private:
    QString m_verifier;
    QString m_requestID;
    QString m_challenge;
};
