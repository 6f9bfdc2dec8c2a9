/*
 * Runs the control hooks that put the dev backend into a chosen state: a signed-up user, a
 * recovery link, an approved web login, a canned reply, a stream shape, a switch or a full reset.
 * The hook is picked by comparing the rest of the path with each name in turn, and its input is
 * the JSON body. Each branch checks its fields before it changes anything, then returns a 200
 * reply; refusals leave as a thrown DevError holding the status and message. Effects last beyond
 * the request, in the database or in the backend's members.
 */
#include "DevBackend.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QJsonDocument>

DevHttpResponse DevBackend::handleAdmin(const DevHttpRequest &request, const QString &rest)
{
    // A body that is not a JSON object becomes an empty one, so bad JSON is handled like missing
    // fields by the checks in each hook.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (request.method != "POST")
        throw DevError{405, QJsonObject{{"message", "admin hooks take POST"}}};

    if (rest == QLatin1String("users")) {
        const QString email = body.value("email").toString().trimmed();
        if (!email.contains(QLatin1Char('@')))
            throw DevError{400, QJsonObject{{"message", "email required"}}};
        // Presence is tested, not value: an explicit 0 or a negative number is passed on as given,
        // and only a missing field means 3600.
        const qint64 ttl = body.contains("expires_in") ? static_cast<qint64>(body.value("expires_in").toDouble()) : 3600;
        const DevSession s = createUser(email, body.value("display_name").toString(), ttl);
        return DevHttpResponse::json(200, QJsonObject{{"access_token", s.accessToken},
                                                      {"refresh_token", s.refreshToken},
                                                      {"expires_in", s.expiresIn},
                                                      {"expires_at", s.expiresAt},
                                                      {"token_type", "bearer"},
                                                      {"user", userJson(s.userId)}});
    }
    if (rest == QLatin1String("recovery-link")) {
        const QString email = body.value("email").toString().trimmed().toLower();
        const QString uid = m_db.scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email}).toString();
        if (uid.isEmpty())
            throw DevError{404, QJsonObject{{"message", "no such user"}}};
        const QString token = DevValues::newUuid().remove(QLatin1Char('-'));
        // Expiry is in microseconds, one hour ahead. The LL matters: 3600 * 1000000 is
        // 3,600,000,000, more than a 32-bit int holds.
        m_db.run(QStringLiteral("INSERT INTO auth_recovery (token, user_id, expires_us) VALUES (?, ?, ?)"),
                 {token, uid, DevTime::nowMicros() + 3600LL * 1000000});
        QUrlQuery q;
        q.addQueryItem("token", token);
        q.addQueryItem("type", "recovery");
        q.addQueryItem("redirect_to", body.value("redirect_to").toString());
        return DevHttpResponse::json(200, QJsonObject{{"action_link", QString(baseUrl() + QStringLiteral("/auth/v1/verify?") + q.toString(QUrl::FullyEncoded))}});
    }
    if (rest == QLatin1String("web-login/approve")) {
        const QString requestId = DevValues::normalUuid(body.value("request_id").toString());
        const QString email = body.value("email").toString().trimmed().toLower();
        const QString uid = m_db.scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email}).toString();
        if (requestId.isEmpty() || uid.isEmpty())
            throw DevError{400, QJsonObject{{"message", "request_id and the e-mail of an existing user required"}}};
        const QString challenge = body.value("challenge").toString();
        const bool known = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM web_login_requests WHERE request_id = ?"), {requestId}).toLongLong() > 0;
        // The challenge is needed only to create the row. For a request already stored, one sent
        // here is ignored and the stored one stays.
        if (!known && challenge.isEmpty())
            throw DevError{400, QJsonObject{{"message", "challenge required for a request the page never saw"}}};
        // The row must exist before the update below, which would otherwise match nothing while
        // the reply still said approved.
        if (!known)
            m_db.run(QStringLiteral("INSERT INTO web_login_requests (request_id, challenge, client, created_us) VALUES (?, ?, 'test', ?)"),
                     {requestId, challenge, DevTime::nowMicros()});
        m_db.run(QStringLiteral("UPDATE web_login_requests SET user_id = ?, approved_at = ? WHERE request_id = ?"),
                 {uid, DevTime::nowText(), requestId});
        return DevHttpResponse::json(200, QJsonObject{{"approved", true}});
    }
    if (rest == QLatin1String("inject")) {
        DevInjection inj;
        inj.method = body.value("method").toString().toUpper().toLatin1();
        inj.path = body.value("path").toString();
        inj.status = body.value("status").toInt();
        inj.delayMs = body.value("delay_ms").toInt();
        // A missing count gives 1, and 0 or a negative one is raised to 1.
        inj.remaining = qMax(1, body.value("count").toInt(1));
        const QJsonValue b = body.value("body");
        // A string goes out as its raw text, so a reply can be deliberately malformed JSON; any
        // other value is serialized, and a missing one gives an empty body.
        inj.body = b.isString() ? b.toString().toUtf8() : b.isUndefined() ? QByteArray() : DevValues::jsonText(b).toUtf8();
        if (body.contains("content_type"))
            inj.contentType = body.value("content_type").toString().toUtf8();
        // Status 0 passes only with a positive delay: {status 503} and {delay_ms 200} are
        // accepted, {status 0, delay_ms 0} and {status 600} are refused.
        if (inj.path.isEmpty() || (inj.status == 0 && inj.delayMs <= 0) || inj.status < 0 || inj.status > 599)
            throw DevError{400, QJsonObject{{"message", "path and a status or delay_ms required"}}};
        m_injections.append(inj);
        // Counts the entries in the list, not the replies left: one injection with count 5 adds 1.
        return DevHttpResponse::json(200, QJsonObject{{"queued", m_injections.size()}});
    }
    if (rest == QLatin1String("stream-shape")) {
        static const QStringList shapes = {"normal", "split", "crlf", "cr", "multiline", "early_close", "error_200", "error_500", "hold", "hold_reply"};
        const QString function = body.value("function").toString();
        const QString shape = body.value("shape").toString();
        if ((function != QLatin1String("agent-chat") && function != QLatin1String("doc-assist")) || !shapes.contains(shape))
            throw DevError{400, QJsonObject{{"message", "function agent-chat or doc-assist, and a known shape"}}};
        setStreamShape(function, shape);
        return DevHttpResponse::json(200, QJsonObject{{"function", function}, {"shape", shape}});
    }
    if (rest == QLatin1String("switches")) {
        // A missing field leaves the switch as it is, so posting an empty object reads the current
        // value.
        if (body.contains("folder_nesting"))
            m_switches.folderNesting = body.value("folder_nesting").toBool();
        return DevHttpResponse::json(200, QJsonObject{{"folder_nesting", m_switches.folderNesting}});
    }
    if (rest == QLatin1String("reset")) {
        resetData();
        return DevHttpResponse::json(200, QJsonObject{{"reset", true}});
    }
    // Reached only when no name matched, since every branch above returns or throws.
    throw DevError{404, QJsonObject{{"message", "unknown admin hook"}}};
}

