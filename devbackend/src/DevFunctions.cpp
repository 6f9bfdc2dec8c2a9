/*
 * Serves browser pages for signing in and JSON functions called by name; the two sides meet in the
 * database. A web sign-in starts when the connect page stores a request id with a PKCE challenge,
 * continues when the posted form ties a user to that row, and ends when webLoginExchange trades
 * the matching verifier for a session. A handoff runs the other way: a signed-in caller gets a
 * short-lived token, which the handoff page consumes. handleFunction stands before the functions
 * and checks method, name, body, sign-in and text sizes, in that order. Functions refuse by
 * throwing DevError, except for a wrong verifier; pages return HTML.
 */
#include "DevBackend.h"
#include "DevRest.h"
#include "DevSearch.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace {
// A sign-in request waits this long for the browser and the exchange.
constexpr qint64 kWebLoginLifetimeMicros = 15LL * 60 * 1000000;
// What the sign-in page keeps of a request besides its id and challenge: the app sends a short platform
// name and a language tag.
constexpr qsizetype kMaxWebLoginClient = 64;
constexpr qsizetype kMaxWebLoginLang = 35;

// An empty or blank body counts as an empty object, so a function without arguments can be called
// with a bare POST. Valid JSON that is not an object, such as an array, is refused like broken
// JSON, because the handlers look their fields up by key.
QJsonObject functionBody(const DevHttpRequest &request)
{
    if (request.body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DevError::function(400, "invalid_json", "The request body must be a JSON object");
    return doc.object();
}

QString randomToken()
{
    // The buffer starts uninitialized, so the fill must cover it exactly: 8 words of 4 bytes are
    // the 32 bytes. Change both numbers together. In base64 without padding the 32 bytes become 43
    // characters, from an alphabet that needs no escaping in a URL query.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The S256 method of PKCE: the 32-byte SHA-256 digest in unpadded base64url is 43 characters long,
// the exact length handlePage demands of a challenge. Encoding or padding must match what the app
// computes, since webLoginExchange compares the two as plain text.
QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Used for both halves of PKCE: a challenge must be exactly 43 characters, a verifier 43 to 128.
// The length is tested first, so the expression never runs over a long text.
bool isPkceText(const QString &text, int minLength, int maxLength)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    return text.size() >= minLength && text.size() <= maxLength && re.match(text).hasMatch();
}

// The title is escaped here, but bodyHtml goes in as markup, so callers must escape any request or
// user text they put into it. Both values are filled in by one arg() call, which leaves a "%1"
// inside the title or body alone; two chained calls would replace it.
DevHttpResponse html(int status, const QString &title, const QString &bodyHtml)
{
    DevHttpResponse r;
    r.status = status;
    r.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                            "content=\"width=device-width,initial-scale=1\"><title>%1</title><style>"
                            "body{font-family:system-ui,sans-serif;background:#f6f5f2;color:#1d1d1f;display:flex;"
                            "justify-content:center;padding-top:12vh}main{background:#fff;border-radius:16px;padding:32px;"
                            "width:360px;box-shadow:0 8px 30px rgba(0,0,0,.08)}h1{font-size:24px;margin:0 0 12px}"
                            "input{width:100%;box-sizing:border-box;font-size:16px;padding:10px;border:1px solid #ccc;"
                            "border-radius:10px;margin:12px 0}button,a.button{display:block;width:100%;box-sizing:border-box;"
                            "text-align:center;font-size:16px;padding:12px;border:0;border-radius:12px;background:#1d1d1f;"
                            "color:#fff;text-decoration:none;cursor:pointer}p{color:#555}</style></head><body><main>%2"
                            "</main></body></html>")
                 .arg(title.toHtmlEscaped(), bodyHtml)
                 .toUtf8();
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    // The policy allows just what the page uses: its inline style block and a form posting back to
    // this server. A script, image or outside stylesheet added to the page would be blocked until
    // the policy names it.
    r.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'")));
    r.headers.append(qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY")));
    return r;
}

// Matches by prefix, so "zh", "zh-CN" and "zh-Hans" all select the Chinese texts. An absent
// language is an empty string and gives English.
bool chinese(const QString &lang) { return lang.startsWith(QLatin1String("zh")); }

// The longest text a server function takes in one field, in UTF-16 units: what the app can send there.
// Past it the request is refused before any work, so that no text makes a stream run for hours.
constexpr qsizetype kMaxFunctionText = 8000;
struct TextLimit {
    QLatin1String function;
    QLatin1String key;
    qsizetype max; // -1: the function bounds it itself
};
// Exceptions to kMaxFunctionText, looked up by function and field together. A field without a row
// gets 8,000, so a new function that takes longer text needs its own row here. A row with -1 skips
// the check altogether and leaves the bound to the handler.
const TextLimit kTextLimits[] = {
    // The writing assistant: its instruction field takes at most 32,767 characters, a selection to rewrite
    // at most 8,000; the anchor's two blocks and the outline are bounded by the document only.
    {QLatin1String("doc-assist"), QLatin1String("instruction"), 32767},
    {QLatin1String("doc-assist"), QLatin1String("selection_markdown"), 8000},
    {QLatin1String("doc-assist"), QLatin1String("anchor_markdown"), 100000},
    {QLatin1String("doc-assist"), QLatin1String("structure"), 100000},
    {QLatin1String("agent-chat"), QLatin1String("query"), -1},
    {QLatin1String("import-table-source"), QLatin1String("xlsx_base64"), -1},
};

// Measures strings that are a field's value or direct elements of an array value. For example,
// 8,000 units in an unlisted field pass and 8,001 are refused with 413, while the instruction of
// doc-assist may reach 32,767. The error names the field and its limit, so the caller can tell
// which text to shorten.
void checkTextLimits(const QString &function, const QJsonObject &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        qsizetype max = kMaxFunctionText;
        for (const TextLimit &limit : kTextLimits)
            if (function == limit.function && it.key() == limit.key)
                max = limit.max;
        if (max < 0)
            continue;
        const auto tooLong = [&](const QJsonValue &v) { return v.isString() && v.toString().size() > max; };
        bool refused = tooLong(it.value());
        // tooLong is false for an array itself, so overwriting refused here loses nothing. Each
        // element is held to the limit on its own; their lengths are not added up.
        if (it.value().isArray()) {
            const QJsonArray values = it.value().toArray();
            refused = std::any_of(values.begin(), values.end(), tooLong);
        }
        if (refused)
            throw DevError::function(413, "too_large", QStringLiteral("%1 is longer than %2 characters, the most this function takes")
                                                           .arg(it.key(), QLocale(QLocale::English).toString(max)));
    }
}
} // namespace

// The path /auth/handoff redeems a token; any other path that arrives here is handled as the
// connect page. Within connect, GET and POST share the checks and the row handling, and part only
// at the end: POST approves the request, GET shows the form.
DevHttpResponse DevBackend::handlePage(const DevHttpRequest &request, const QString &path)
{
    // Form fields are inserted after the query, so on a POST the form's value wins when both carry
    // the same name. A name repeated within one source keeps its last value.
    QMap<QString, QString> params;
    for (const auto &[k, v] : devQueryItems(request.query))
        params.insert(k, v);
    if (request.method == "POST")
        for (const auto &[k, v] : devQueryItems(request.body))
            params.insert(k, v);

    if (path == QLatin1String("/auth/handoff")) {
        // The row is read before it is deleted, and the deletion comes before the expiry test, so
        // a token works at most once and an expired one is cleared by the visit that finds it. An
        // unknown token and an expired one get the same page.
        const auto row = m_db.row(QStringLiteral("SELECT user_id, expires_us FROM session_handoffs WHERE token = ?"),
                                  {params.value("token")});
        m_db.run(QStringLiteral("DELETE FROM session_handoffs WHERE token = ?"), {params.value("token")});
        if (!row || row->value(1).toLongLong() < DevTime::nowMicros())
            return html(400, "Quorrel", QStringLiteral("<h1>Link expired</h1><p>Open the link from the app again.</p>"));
        const QString email = userJson(row->value(0).toString()).value("email").toString();
        return html(200, "Quorrel", QStringLiteral("<h1>Signed in</h1><p>This browser is now signed in as %1.</p>")
                                        .arg(email.toHtmlEscaped()));
    }

    // /auth/connect: the web sign-in page that the app opens with a request id and a PKCE challenge.
    const QString requestId = DevValues::normalUuid(params.value("request_id"));
    const QString challenge = params.value("challenge");
    const QString client = params.value("client");
    const QString lang = params.value("lang");
    const bool zh = chinese(lang);
    // The page is open to anyone who reaches the port, key or not: everything it stores is bounded first.
    if (requestId.isEmpty() || !isPkceText(challenge, 43, 43) || client.size() > kMaxWebLoginClient || lang.size() > kMaxWebLoginLang)
        return html(400, "Quorrel", zh ? QStringLiteral("<h1>登录链接无效</h1><p>请回到应用重新开始。</p>")
                                       : QStringLiteral("<h1>This sign-in link is not valid</h1><p>Start again from the app.</p>"));
    QString email;
    if (request.method == "POST") {
        email = params.value("email").trimmed().toLower();
        static const QRegularExpression mailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
        if (email.size() > 254 || !mailRe.match(email).hasMatch())
            return html(400, "Quorrel", zh ? QStringLiteral("<h1>邮箱格式不正确</h1><p>请返回重试。</p>")
                                           : QStringLiteral("<h1>That e-mail address is not valid</h1><p>Go back and try again.</p>"));
    }
    // Requests nobody exchanged are deleted one lifetime after they expired (until then an exchange is told
    // they expired), whoever made them.
    const qint64 now = DevTime::nowMicros();
    // With a lifetime of 15 minutes the cut-off is 30. A request made at 12:00 is still
    // exchangeable at 12:15, is answered as expired after that, and is removed by the first valid
    // visit to this page after 12:30.
    m_db.run(QStringLiteral("DELETE FROM web_login_requests WHERE created_us < ?"), {now - 2 * kWebLoginLifetimeMicros});
    const auto existing = m_db.row(QStringLiteral("SELECT challenge, approved_at, created_us FROM web_login_requests WHERE request_id = ?"),
                                   {requestId});
    // The first visit binds the request id to its challenge. A later visit with the same id must
    // bring the same challenge, otherwise someone else's verifier could claim the sign-in. Loading
    // the page again, or posting its form, reuses the row and does not extend its lifetime.
    if (existing && existing->value(0).toString() != challenge)
        return html(400, "Quorrel", zh ? QStringLiteral("<h1>登录链接无效</h1>") : QStringLiteral("<h1>This sign-in link is not valid</h1>"));
    if (!existing)
        m_db.run(QStringLiteral("INSERT INTO web_login_requests (request_id, challenge, client, created_us) VALUES (?, ?, ?, ?)"),
                 {requestId, challenge, client, now});

    if (request.method == "POST") {
        QString uid = m_db.scalar(QStringLiteral("SELECT id FROM auth_users WHERE email = ?"), {email}).toString();
        // A new address signs up.
        if (uid.isEmpty())
            uid = createUser(email, email.section(QLatin1Char('@'), 0, 0), 3600, lang).userId;
        // Setting approved_at is what ends the pending answers of webLoginExchange; user_id must
        // be written with it, because the session is issued to that user.
        m_db.run(QStringLiteral("UPDATE web_login_requests SET user_id = ?, approved_at = ? WHERE request_id = ?"),
                 {uid, DevTime::nowText(), requestId});
        // The link only brings the app back to the front and carries no credentials. The app still
        // has to call the exchange with its verifier to receive the session.
        const QString back = QStringLiteral("com.quorrel.quorrel://login-callback?web_login=1");
        return html(200, "Quorrel", zh ? QStringLiteral("<h1>登录完成</h1><p>%1 已登录，请返回 Quorrel。</p><a class=\"button\" href=\"%2\">返回应用</a>")
                                             .arg(email.toHtmlEscaped(), back)
                                       : QStringLiteral("<h1>You're signed in</h1><p>Signed in as %1. Return to Quorrel.</p>"
                                                        "<a class=\"button\" href=\"%2\">Back to the app</a>")
                                             .arg(email.toHtmlEscaped(), back));
    }
    // The form's action has no query, so the hidden fields must carry the four parameters back for
    // the POST to pass the same checks. The id and challenge have been through normalUuid and
    // isPkceText; client and lang are only limited in length and must be escaped. All six values
    // go through one arg() call, so a "%5" inside client stays as it is.
    const QString form = QStringLiteral("<form method=\"post\" action=\"/auth/connect\">"
                                        "<input type=\"hidden\" name=\"request_id\" value=\"%1\">"
                                        "<input type=\"hidden\" name=\"challenge\" value=\"%2\">"
                                        "<input type=\"hidden\" name=\"client\" value=\"%3\">"
                                        "<input type=\"hidden\" name=\"lang\" value=\"%4\">"
                                        "<input type=\"email\" name=\"email\" required autofocus placeholder=\"%5\" value=\"demo@quorrel.local\">"
                                        "<button type=\"submit\">%6</button></form>")
                             .arg(requestId, challenge, client.toHtmlEscaped(), lang.toHtmlEscaped(),
                                  zh ? QStringLiteral("邮箱") : QStringLiteral("E-mail"),
                                  zh ? QStringLiteral("登录并连接应用") : QStringLiteral("Sign in and connect the app"));
    return html(200, zh ? QStringLiteral("登录 Quorrel") : QStringLiteral("Sign in to Quorrel"),
                (zh ? QStringLiteral("<h1>登录 Quorrel</h1><p>本地开发后端：输入邮箱即可登录，新邮箱会创建账号。</p>")
                    : QStringLiteral("<h1>Sign in to Quorrel</h1><p>Local development backend: enter an e-mail address to sign in; "
                                     "a new address creates an account.</p>")) +
                    form);
}

// Polled by the app while the user is in the browser. The answers are 202 while waiting, 410 once
// expired, 400 for bad input or a wrong verifier, and 200 with the session. Input is checked
// before the row is read, so a malformed verifier does not use up an approved request.
DevHttpResponse DevBackend::webLoginExchange(const QJsonObject &body)
{
    if (body.value("action").toString() != QLatin1String("exchange"))
        throw DevError::function(400, "invalid_action", "Unknown action");
    const QString requestId = DevValues::normalUuid(body.value("request_id").toString());
    const QString verifier = body.value("verifier").toString();
    if (requestId.isEmpty())
        throw DevError::function(400, "invalid_request", "request_id must be a UUID");
    if (!isPkceText(verifier, 43, 128))
        throw DevError::function(400, "invalid_verifier", "verifier must be 43 to 128 unreserved characters");
    const auto row = m_db.row(QStringLiteral("SELECT challenge, user_id, approved_at, created_us FROM web_login_requests WHERE request_id = ?"),
                              {requestId});
    // Expiry is tested before approval, so a request that nobody approved in time ends the polling
    // with 410, and an approval that came in time but was never collected lapses as well.
    if (row && row->value(3).toLongLong() + kWebLoginLifetimeMicros < DevTime::nowMicros()) {
        m_db.run(QStringLiteral("DELETE FROM web_login_requests WHERE request_id = ?"), {requestId});
        throw DevError::function(410, "expired", "The sign-in request has expired");
    }
    // An unknown id gets the same answer as an unapproved one, because the app may ask before the
    // browser has opened the page and stored the row. Retry-After asks it to wait 5 seconds
    // between tries.
    if (!row || row->value(2).isNull()) {
        DevHttpResponse pending = DevHttpResponse::json(202, QJsonObject{{"status", "pending"}});
        pending.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
        return pending;
    }
    // One try per approved request: a wrong verifier burns it. The refusal is answered, not thrown, so that the
    // request's transaction commits the deletion instead of rolling it back.
    m_db.run(QStringLiteral("DELETE FROM web_login_requests WHERE request_id = ?"), {requestId});
    // DevError serves here only to build the body, so that this returned refusal has the same
    // shape as the thrown ones. The row was read before the deletion, so its challenge and user id
    // are still at hand.
    if (pkceChallenge(verifier) != row->value(0).toString())
        return DevHttpResponse::json(400, DevError::function(400, "bad_code_verifier", "The code verifier does not match the challenge").body);
    const QString uid = row->value(1).toString();
    const DevSession s = issueSession(uid, DevValues::newUuid(), 3600);
    return DevHttpResponse::json(200, QJsonObject{{"session", QJsonObject{{"access_token", s.accessToken},
                                                                           {"refresh_token", s.refreshToken},
                                                                           {"expires_in", s.expiresIn},
                                                                           {"expires_at", s.expiresAt},
                                                                           {"token_type", "bearer"},
                                                                           {"user", userJson(uid)}}}});
}

// Tables listed in DevSchema are emptied through their owner column, so a table added there is
// covered without a change here. A table outside the schema that holds a user id needs its own
// statement below.
void DevBackend::deleteAccount(const QString &uid)
{
    m_liveUsers.remove(uid);
    // Table and column names cannot be bound as SQL parameters, so they are put into the text
    // through quoted(); the user id is bound.
    for (const DevTable &t : DevSchema::tables())
        m_db.run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(DevSchema::quoted(t.name), DevSchema::quoted(t.ownerColumn)), {uid});
    // Objects are matched by owner or by a name under the user's folder. The slash belongs to the
    // pattern: for a user "u1" it matches "u1/a.png" but not "u10/a.png".
    m_db.run(QStringLiteral("DELETE FROM storage_objects WHERE owner = ? OR name LIKE ?"), {uid, QString(uid + QStringLiteral("/%"))});
    // The auth_users row goes last, after the rows that refer to it by user_id.
    for (const char *sql : {"DELETE FROM auth_identities WHERE user_id = ?", "DELETE FROM auth_refresh_tokens WHERE user_id = ?",
                            "DELETE FROM auth_recovery WHERE user_id = ?", "DELETE FROM web_login_requests WHERE user_id = ?",
                            "DELETE FROM session_handoffs WHERE user_id = ?", "DELETE FROM mcp_grants WHERE user_id = ?",
                            "DELETE FROM digest_subscriptions WHERE user_id = ?",
                            "DELETE FROM auth_users WHERE id = ?"})
        m_db.run(QLatin1String(sql), {uid});
}

// The order of the checks decides which error a caller sees: 405 for the method, 404 for the name,
// 400 for the body, 401 without a user, 413 for a long text. Handlers can therefore rely on a
// parsed object and, where the table says so, on a signed-in caller.
DevHttpResponse DevBackend::handleFunction(const DevHttpRequest &request, const QString &name, const DevCaller &caller)
{
    if (request.method != "POST")
        throw DevError::function(405, "method_not_allowed", "Functions take POST");
    // Every function once, by name: one outside this table reaches none of them.
    using Serve = DevHttpResponse (*)(DevBackend &, const QJsonObject &, const DevCaller &);
    // The handlers are plain function pointers, so the lambdas may capture nothing and get the
    // backend as an argument. That also lets the table be static: it is built on the first call
    // and shared by later ones.
    struct Function {
        bool signedIn; // only for a signed-in user
        Serve serve;
    };
    // Only web-login is open to callers without a user, since its purpose is to obtain a session.
    // A new function should be entered with true unless it has to work before sign-in. Most
    // handlers receive just the user id; the two that take the whole caller are agent-chat and
    // doc-assist.
    static const QHash<QString, Function> functions = {
        {QStringLiteral("web-login"), {false, [](DevBackend &b, const QJsonObject &body, const DevCaller &) { return b.webLoginExchange(body); }}},
        {QStringLiteral("agent-chat"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.handleAgentChat(body, c); }}},
        {QStringLiteral("doc-assist"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.handleDocAssist(body, c); }}},
        {QStringLiteral("import-table-source"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.handleImport(body, c.uid); }}},
        {QStringLiteral("digest-api"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.handleDigest(body, c.uid); }}},
        {QStringLiteral("search-library-items"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.searchLibraryFunction(body, c.uid); }}},
        {QStringLiteral("process-library-item"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.processItemFunction(body, c.uid); }}},
        {QStringLiteral("create-session-handoff"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.sessionHandoffFunction(body, c.uid); }}},
        {QStringLiteral("delete-account"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.deleteAccountFunction(body, c.uid); }}},
        {QStringLiteral("marketing-sync"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.marketingSyncFunction(body, c.uid); }}},
        {QStringLiteral("library-mcp/manage"), {true, [](DevBackend &b, const QJsonObject &body, const DevCaller &c) { return b.mcpManageFunction(body, c.uid); }}},
    };
    const auto found = functions.constFind(name);
    if (found == functions.constEnd())
        throw DevError::function(404, "not_found", QStringLiteral("Function %1 is not available in the local backend").arg(name));
    const QJsonObject body = functionBody(request);
    if (found->signedIn && !caller.signedIn())
        throw DevError::function(401, "unauthorized", "A signed-in user is required");
    checkTextLimits(name, body);
    return found->serve(*this, body, caller);
}

// Requires the user's consent before it reads any argument. An absent or null folder_id leaves the
// folder empty, but a value that is not a UUID is refused, so a mistyped id is not mistaken for a
// search without a folder.
DevHttpResponse DevBackend::searchLibraryFunction(const QJsonObject &body, const QString &uid)
{
    requireOutsideAiConsent(uid);
    QString folder;
    if (body.contains("folder_id") && !body.value("folder_id").isNull()) {
        folder = DevValues::normalUuid(body.value("folder_id").toString());
        if (folder.isEmpty())
            throw DevError::function(400, "invalid_folder_id", "folder_id must be a UUID");
    }
    // Numbers are cut to whole ones and clamped to 1 to 50: 12.9 becomes 12, 0 becomes 1 and 500
    // becomes 50. A missing limit, or one sent as text, falls back to 8. A negative offset becomes
    // 0.
    const qint64 limit = qBound(qint64(1), static_cast<qint64>(body.value("limit").toDouble(8)), qint64(50));
    const qint64 offset = qMax(qint64(0), static_cast<qint64>(body.value("offset").toDouble(0)));
    return DevHttpResponse::json(200, QJsonObject{{"results", devSearchLibrary(m_db, uid, body.value("query").toString(), folder,
                                                                                body.value("kind").toString(), limit, offset, true)}});
}

// Finishes a library item within the request: it fills in blank fields, marks the item ready,
// closes its open jobs and counts one credit. An id that is no UUID skips the query and ends in
// the same 404 as an item that is not found.
DevHttpResponse DevBackend::processItemFunction(const QJsonObject &body, const QString &uid)
{
    const QString id = DevValues::normalUuid(body.value("item_id").toString());
    DevRestEngine items(m_db, *DevSchema::table(QStringLiteral("library_items"), m_switches), uid, m_switches);
    const QJsonArray rows = id.isEmpty() ? QJsonArray() : items.fetch(items.parseSelect("*"), QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        throw DevError::function(404, "not_found", "Library item not found");
    const QJsonObject item = rows.first().toObject();
    // What can be derived without a model: the title and domain from the address, a summary from the text.
    QJsonObject patch{{"processing_status", "ready"}};
    const QUrl url(item.value("source_url").toString());
    // Domain and title are filled in only where they are blank, so a title the user has set stays.
    // An address without a host contributes neither.
    if (!url.host().isEmpty() && item.value("source_domain").toString().isEmpty())
        patch.insert("source_domain", url.host());
    if (item.value("title").toString().trimmed().isEmpty() && !url.host().isEmpty()) {
        // SectionSkipEmpty passes over a trailing slash, so the path "/posts/my-first-post/" gives
        // "my-first-post" and then the title "my first post". A path with no segment falls back to
        // the host.
        const QString last = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        patch.insert("title", last.isEmpty() ? url.host() : QString(QUrl::fromPercentEncoding(last.toUtf8()).replace(QLatin1Char('-'), QLatin1Char(' '))));
    }
    const QString text = item.value("body_text").toString().simplified();
    if (!text.isEmpty()) {
        // The update replaces the metadata field as a whole, so the stored object is copied first
        // and only its summary is changed; the other keys would be lost otherwise.
        QJsonObject metadata = item.value("metadata").toObject();
        // The summary is the first sentence with its closing mark: in "Hello there. More" the mark
        // is at index 11, so 12 characters are kept. If no mark comes within the first 280
        // characters, the text is cut at 280.
        qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[.!?。！？]")), 0);
        QString summary = cut >= 0 && cut < 280 ? text.left(cut + 1) : text.left(280);
        metadata.insert("summary", summary);
        patch.insert("metadata", metadata);
    }
    items.update(patch, QStringLiteral("id = ?"), {id});
    // Only queued or running jobs become done; a job that ended in another state keeps it.
    m_db.run(QStringLiteral("UPDATE ai_jobs SET status = 'done', updated_at = ? WHERE item_id = ? AND user_id = ? AND status IN ('queued', 'running')"),
             {DevTime::nowText(), id, uid});
    const QString month = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-01"));
    // One row per user and month. The format's fixed "01" maps the 17th and the 30th to the same
    // month_start, in UTC. The first call inserts 1, later ones add 1 to the stored count. ON
    // CONFLICT needs a unique key over user_id and month_start.
    m_db.run(QStringLiteral("INSERT INTO ai_usage_monthly (user_id, month_start, credits_used, updated_at) VALUES (?, ?, 1, ?) "
                            "ON CONFLICT(user_id, month_start) DO UPDATE SET credits_used = credits_used + 1, updated_at = excluded.updated_at"),
             {uid, month, DevTime::nowText()});
    return DevHttpResponse::json(200, QJsonObject{{"item_id", id}, {"processing_status", "ready"}});
}

DevHttpResponse DevBackend::sessionHandoffFunction(const QJsonObject &body, const QString &uid)
{
    const QString token = randomToken();
    // The token is valid for five minutes, stored as an absolute time in microseconds because
    // handlePage compares it with nowMicros(). It can go into the link unescaped thanks to its
    // base64url alphabet.
    m_db.run(QStringLiteral("INSERT INTO session_handoffs (token, user_id, expires_us) VALUES (?, ?, ?)"),
             {token, uid, DevTime::nowMicros() + 5LL * 60 * 1000000});
    return DevHttpResponse::json(200, QJsonObject{{"confirm_url", QString(baseUrl() + QStringLiteral("/auth/handoff?token=") + token)}});
}

// The account to delete is the caller's own: uid comes from the session, and nothing in the body
// can name another.
DevHttpResponse DevBackend::deleteAccountFunction(const QJsonObject &body, const QString &uid)
{
    deleteAccount(uid);
    return DevHttpResponse::json(200, QJsonObject{{"deleted", true}});
}

DevHttpResponse DevBackend::marketingSyncFunction(const QJsonObject &body, const QString &uid)
{
    const QVariant granted = m_db.scalar(QStringLiteral("SELECT granted FROM user_consents WHERE user_id = ? AND consent_key = 'marketing_email'"), {uid});
    // Three answers are possible: null when there is no recorded choice, false for a stored 0 and
    // true for any other number.
    return DevHttpResponse::json(200, QJsonObject{{"synced", true},
                                                  {"granted", granted.isNull() ? QJsonValue() : QJsonValue(granted.toLongLong() != 0)}});
}

DevHttpResponse DevBackend::mcpManageFunction(const QJsonObject &body, const QString &uid)
{
const QString action = body.value("action").toString();
if (action == QLatin1String("list")) {
    QJsonArray connections;
    QSet<QString> folderIds;
    // Revoked grants are listed too, with their revoked_at, so the caller can tell them from
    // active ones. The ids in folder_ids are gathered across all grants, to name each folder once
    // below.
    for (const auto &r : m_db.rows(QStringLiteral("SELECT id, name, folder_ids, all_library, last_used_at, revoked_at FROM mcp_grants "
                                                  "WHERE user_id = ? ORDER BY created_at, id"), {uid})) {
        const QJsonArray ids = DevValues::parseJsonText(r.value(2).toString()).toArray();
        for (const QJsonValue &f : ids)
            folderIds.insert(f.toString());
        connections.append(QJsonObject{{"id", r.value(0).toString()}, {"name", r.value(1).toString()}, {"folder_ids", ids},
                                       {"all_library", r.value(3).toLongLong() != 0},
                                       {"last_used_at", r.value(4).isNull() ? QJsonValue() : QJsonValue(r.value(4).toString())},
                                       {"revoked_at", r.value(5).isNull() ? QJsonValue() : QJsonValue(r.value(5).toString())}});
    }
    QJsonArray folders;
    // Names come from the user's own folders in their sort order. An id whose folder no longer
    // exists stays in its connection but gets no entry here.
    for (const auto &r : m_db.rows(QStringLiteral("SELECT id, name FROM favorite_folders WHERE user_id = ? ORDER BY sort_order, name"), {uid}))
        if (folderIds.contains(r.value(0).toString()))
            folders.append(QJsonObject{{"id", r.value(0).toString()}, {"name", r.value(1).toString()}});
    return DevHttpResponse::json(200, QJsonObject{{"folders", folders}, {"connections", connections}});
}
if (action == QLatin1String("revoke")) {
    const QString id = body.value("id").toString();
    // The count includes the user id, so another user's grant is answered with the same 404 as one
    // that does not exist.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM mcp_grants WHERE id = ? AND user_id = ?"), {id, uid}).toLongLong() == 0)
        throw DevError::function(404, "not_found", "Connection not found");
    // COALESCE keeps the first revocation time, so revoking twice succeeds and changes nothing.
    // The row itself stays, which is why list can still show it.
    m_db.run(QStringLiteral("UPDATE mcp_grants SET revoked_at = COALESCE(revoked_at, ?) WHERE id = ? AND user_id = ?"),
             {DevTime::nowText(), id, uid});
    return DevHttpResponse::json(200, QJsonObject{{"revoked", true}});
}
throw DevError::function(400, "invalid_action", "action must be list or revoke");
}
