/*
 * Answers the sign-in calls of a development backend: refreshing a session, starting and finishing
 * account recovery, reading and changing the signed-in user, unlinking an identity and logging
 * out. One method walks through the endpoints in order, first those that need no signed-in user,
 * then a shared bearer-token check, then the ones that act for that user. State lives in the
 * database tables for users, identities, refresh tokens and recovery tokens, and new sessions come
 * from issueSession. Failures are thrown as DevError, which handle turns into a response after
 * rolling back the request's writes.
 */
#include "DevBackend.h"
#include "DevJwt.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace {
// A rotated refresh token still works this long after its successor was issued,
// so two requests racing with the same token both succeed.
constexpr qint64 kReuseIntervalMicros = 10LL * 1000 * 1000;
// In seconds, unlike the interval above: 3600 is one hour.
constexpr qint64 kAccessTokenTtl = 3600;

// An empty or blank body counts as an empty object, so callers report the missing field in their
// own words. Malformed JSON, and valid JSON that is not an object, such as an array, end in a 400.
QJsonObject parseBody(const DevHttpRequest &request)
{
    if (request.body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DevError::auth(400, "bad_json", "Could not parse request body as JSON");
    return doc.object();
}

QJsonObject sessionJson(const DevSession &s, const QJsonObject &user)
{
    return QJsonObject{{"access_token", s.accessToken}, {"token_type", "bearer"}, {"expires_in", s.expiresIn},
                       {"expires_at", s.expiresAt}, {"refresh_token", s.refreshToken}, {"user", user}};
}
} // namespace

// The rest argument is the path after the service prefix, so "/auth/v1/token" arrives as "token".
// The call runs inside the transaction that handle opened, so a throw halfway through also undoes
// the writes made before it.
DevHttpResponse DevBackend::handleAuth(const DevHttpRequest &request, const QString &rest)
{
    const QByteArray method = request.method;

    if (rest == QLatin1String("token") && method == "POST") {
        // With a repeated grant_type the last one wins.
        const auto items = devQueryItems(request.query);
        QString grant;
        for (const auto &[k, v] : items)
            if (k == QLatin1String("grant_type"))
                grant = v;
        // No account here has a password (the web sign-in takes an e-mail address alone): every password is wrong.
        if (grant == QLatin1String("password"))
            throw DevError::auth(400, "invalid_credentials", "Invalid login credentials");
        if (grant != QLatin1String("refresh_token"))
            throw DevError::auth(400, "validation_failed", QStringLiteral("unsupported_grant_type"));
        const QString token = parseBody(request).value("refresh_token").toString();
        // A missing field and one that is not a string both read as empty here.
        if (token.isEmpty())
            throw DevError::auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        const auto row = m_db.row(QStringLiteral("SELECT user_id, session_id, revoked, revoked_at_us FROM auth_refresh_tokens WHERE token = ?"),
                                  {token});
        if (!row)
            throw DevError::auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        const QString userId = row->value(0).toString();
        const QString sessionId = row->value(1).toString();
        const qint64 now = DevTime::nowMicros();
        // Set either by a rotation, which also records the time, or by a logout, which does not.
        if (row->value(2).toLongLong() != 0) {
            // Inside the reuse interval the session goes on with the token that replaced this one.
            if (row->value(3).isNull() || now - row->value(3).toLongLong() > kReuseIntervalMicros)
                throw DevError::auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            // Looked up before issueSession runs, since that adds a second unrevoked child of the
            // same token. If the child has been rotated or logged out in the meantime, the old
            // token is refused even inside the interval.
            const auto child = m_db.row(QStringLiteral("SELECT token FROM auth_refresh_tokens WHERE parent = ? AND revoked = 0"), {token});
            if (!child)
                throw DevError::auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            DevSession s = issueSession(userId, sessionId, kAccessTokenTtl, token);
            // issueSession made a fresh child; keep the one already handed out instead.
            m_db.run(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE token = ?"), {s.refreshToken});
            s.refreshToken = child->value(0).toString();
            return DevHttpResponse::json(200, sessionJson(s, userJson(userId)));
        }
        // Checked here so that a refresh for a deleted account fails as an unknown token instead
        // of with issueSession's 404.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM auth_users WHERE id = ?"), {userId}).toLongLong() == 0)
            throw DevError::auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        // Revoking the old token and inserting its successor share one transaction: if
        // issueSession throws, the old token is still usable.
        m_db.run(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1, revoked_at_us = ? WHERE token = ?"), {now, token});
        // Passing the old token as parent is what lets a racing request find this successor.
        const DevSession s = issueSession(userId, sessionId, kAccessTokenTtl, token);
        return DevHttpResponse::json(200, sessionJson(s, userJson(userId)));
    }

    if (rest == QLatin1String("recover") && method == "POST") {
        const QJsonObject body = parseBody(request);
        const QString email = body.value("email").toString().trimmed().toLower();
        if (email.isEmpty() || !email.contains(QLatin1Char('@')))
            throw DevError::auth(400, "email_address_invalid", "Email address is invalid");
        const QString uid = m_db.scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email}).toString();
        if (!uid.isEmpty()) {
            // Two 64-bit random numbers in hex. Leading zeros are dropped, so the length varies up
            // to 32 digits.
            const QString token = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                                                      QByteArray::number(QRandomGenerator::system()->generate64(), 16));
            // The expiry is one hour ahead, in microseconds to match the comparison in the verify
            // step.
            m_db.run(QStringLiteral("INSERT INTO auth_recovery (token, user_id, expires_us) VALUES (?, ?, ?)"),
                     {token, uid, DevTime::nowMicros() + 3600LL * 1000000});
        }
        // The same answer whether or not the address is known.
        return DevHttpResponse::json(200, QJsonObject());
    }

    // Opened by a browser from a link, so the outcome, good or bad, goes back as a redirect
    // instead of JSON. The exception is an unusable redirect target, which leaves nowhere to send
    // the browser.
    if (rest == QLatin1String("verify") && method == "GET") {
        QString token, type, redirect;
        for (const auto &[k, v] : devQueryItems(request.query)) {
            if (k == QLatin1String("token"))
                token = v;
            else if (k == QLatin1String("type"))
                type = v;
            else if (k == QLatin1String("redirect_to"))
                redirect = v;
        }
        const QUrl target(redirect);
        // A relative address has no scheme and is refused too. The check comes before the token is
        // spent, so such a link leaves the recovery row in place.
        if (!target.isValid() || target.scheme().isEmpty())
            throw DevError::auth(400, "validation_failed", "redirect_to is required");
        // Other types get no row and so take the same path as an expired link.
        const auto row = type == QLatin1String("recovery")
                             ? m_db.row(QStringLiteral("SELECT user_id, expires_us FROM auth_recovery WHERE token = ?"), {token})
                             : std::nullopt;
        QUrlQuery fragment;
        if (!row || row->value(1).toLongLong() < DevTime::nowMicros()) {
            fragment.addQueryItem("error", "access_denied");
            fragment.addQueryItem("error_code", "otp_expired");
            fragment.addQueryItem("error_description", "Email link is invalid or has expired");
        } else {
            // The token works once. If issueSession fails afterwards, the rollback brings the row
            // back.
            m_db.run(QStringLiteral("DELETE FROM auth_recovery WHERE token = ?"), {token});
            // A new session id and no parent: this starts a fresh chain of refresh tokens.
            const DevSession s = issueSession(row->value(0).toString(), DevValues::newUuid(), kAccessTokenTtl);
            fragment.addQueryItem("access_token", s.accessToken);
            fragment.addQueryItem("expires_at", QString::number(s.expiresAt));
            fragment.addQueryItem("expires_in", QString::number(s.expiresIn));
            fragment.addQueryItem("refresh_token", s.refreshToken);
            fragment.addQueryItem("token_type", "bearer");
            fragment.addQueryItem("type", "recovery");
        }
        QUrl location = target;
        // The fragment is already percent-encoded, and strict mode takes it as it stands instead
        // of encoding it again. It replaces a fragment the target already had. Browsers keep
        // fragments to themselves, so the tokens are not part of the request to the target's
        // server.
        location.setFragment(fragment.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        DevHttpResponse r = DevHttpResponse::empty(303);
        r.headers.append(qMakePair(QByteArray("Location"), QByteArray(location.toEncoded())));
        return r;
    }

    // Everything below acts for the signed-in user of the bearer token; what is none of it is unserved, token or not.
    const bool userRoute = rest == QLatin1String("user") || rest.startsWith(QLatin1String("user/identities/")) || rest == QLatin1String("logout");
    if (!userRoute)
        throw DevError::unserved();
    const QByteArray auth = request.header("authorization");
    if (!auth.startsWith("Bearer ") && !auth.startsWith("bearer "))
        throw DevError::auth(401, "no_authorization", "This endpoint requires a Bearer token");
    // Seven is the length of "Bearer " with its space, the same for both spellings.
    const auto verified = DevJwt::verify(auth.mid(7).trimmed(), m_jwtSecret, QDateTime::currentSecsSinceEpoch());
    if (verified.failure == DevJwt::Failure::Expired)
        throw DevError::auth(401, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
    // The role matters as well as the signature: the anon key is signed with the same secret and
    // verifies, but it stands for no user.
    if (verified.failure != DevJwt::Failure::None || verified.claims.value("role").toString() != QLatin1String("authenticated"))
        throw DevError::auth(401, "bad_jwt", "invalid JWT: unable to parse or verify signature, invalid token");
    const QString uid = DevValues::normalUuid(verified.claims.value("sub").toString());
    // Empty when the account has been deleted since the token was issued.
    const QJsonObject user = userJson(uid);
    if (user.isEmpty())
        throw DevError::auth(403, "user_not_found", "User from sub claim in JWT does not exist");

    if (rest == QLatin1String("user") && method == "GET")
        return DevHttpResponse::json(200, user);

    if (rest == QLatin1String("user") && method == "PUT") {
        const QJsonObject body = parseBody(request);
        if (body.contains("data")) {
            if (!body.value("data").isObject())
                throw DevError::auth(400, "validation_failed", "data must be an object");
            // A merge one level deep, with null as removal: stored {a:1, b:2} and sent {b:null,
            // c:3} give {a:1, c:3}. A nested object is replaced whole.
            QJsonObject meta = user.value("user_metadata").toObject();
            const QJsonObject data = body.value("data").toObject();
            for (auto it = data.begin(); it != data.end(); ++it) {
                if (it.value().isNull())
                    meta.remove(it.key());
                else
                    meta.insert(it.key(), it.value());
            }
            m_db.run(QStringLiteral("UPDATE auth_users SET user_metadata = ?, updated_at = ? WHERE id = ?"),
                     {DevValues::jsonText(meta), DevTime::nowText(), uid});
        }
        // Read again to include the update. Without "data" nothing is written and the current user
        // comes back.
        return DevHttpResponse::json(200, userJson(uid));
    }

    if (rest.startsWith(QLatin1String("user/identities/")) && method == "DELETE") {
        // Sixteen is the length of "user/identities/".
        const QString identity = rest.mid(16);
        const qint64 count = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM auth_identities WHERE user_id = ?"), {uid}).toLongLong();
        // Ownership is settled first, so another user's identity looks the same as one that does
        // not exist.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM auth_identities WHERE id = ? AND user_id = ?"), {identity, uid}).toLongLong() == 0)
            throw DevError::auth(404, "identity_not_found", "Identity doesn't exist");
        if (count <= 1)
            throw DevError::auth(422, "single_identity_not_deletable", "User must have at least 1 identity after unlinking");
        m_db.run(QStringLiteral("DELETE FROM auth_identities WHERE id = ? AND user_id = ?"), {identity, uid});
        return DevHttpResponse::json(200, QJsonObject());
    }

    if (rest == QLatin1String("logout") && method == "POST") {
        const QString sessionId = verified.claims.value("session_id").toString();
        // The time of revocation is left alone: without it a token has no reuse interval. A token
        // rotated just before keeps its time, but its successor is revoked here too, so it finds
        // no live child.
        m_db.run(QStringLiteral("UPDATE auth_refresh_tokens SET revoked = 1 WHERE session_id = ? AND user_id = ?"), {sessionId, uid});
        return DevHttpResponse::empty(204);
    }

    // Sign-up, one-time codes and the rest of the sign-in service: the app never calls them.
    throw DevError::unserved();
}
