/*
 * Signs a user in through the browser with a proof-key exchange. The constructor makes a secret
 * verifier and a request id; url() puts the id and only a hash of the verifier into the page
 * address, and waitForSession() later sends the verifier itself to prove that both come from the
 * same client. The wait polls until a 200 reply, which sessionFromReply() checks and turns into a
 * session, or until it fails, is cancelled or runs past the deadline.
 */
#include "WebLoginAttempt.h"

#include "Backend/NativeConfig.h"
#include "AppServices/AppInfo.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/NetworkAwait.h"
#include "Texts/NativeLocalization.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

using namespace std::chrono_literals;

WebLoginAttempt::WebLoginAttempt()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator *source = QRandomGenerator::system();
    if (!source)
        throw WebLoginFailure::failed;
    // fillRange() counts 32-bit words, not bytes: 32 / 4 gives 8 words, which fill the whole
    // uninitialized buffer.
    source->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    m_requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // The 32 bytes become 43 characters without padding, the shortest verifier PKCE allows.
    m_verifier = base64Url(bytes);
    m_challenge = challengeFor(m_verifier);
}

// Members are initialized in the order the class declares them, so m_verifier must stay declared
// before m_challenge, which is hashed from it.
WebLoginAttempt::WebLoginAttempt(QString verifier, QString requestID)
    : m_verifier(std::move(verifier)), m_requestID(std::move(requestID)), m_challenge(challengeFor(m_verifier))
{
}

QString WebLoginAttempt::base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString WebLoginAttempt::challengeFor(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, because the text is
    // what the exchange receives.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

std::optional<QUrl> WebLoginAttempt::url() const
{
    const std::optional<QUrl> site = AppInfo::webSiteURL();
    if (!site)
        return std::nullopt;
    QUrl page = *site;
    page.setPath(QStringLiteral("/auth/connect"));
    page.setFragment(QString());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("request_id"), m_requestID);
    query.addQueryItem(QStringLiteral("challenge"), m_challenge);
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("macos"));
    query.addQueryItem(QStringLiteral("lang"), NativeLocalization::currentLanguage().rawValue());
    page.setQuery(query);
    return page;
}

std::chrono::milliseconds WebLoginAttempt::retryAfterWait(const std::optional<QByteArray> &header)
{
    // A missing header counts as 5 seconds, the same as one that isn't plain digits, such as an
    // HTTP date.
    const QByteArray text = header.value_or(QByteArray("5"));
    bool digitsOnly = !text.isEmpty();
    for (const char c : text)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (!digitsOnly)
        return 5s;
    bool ok = false;
    const qulonglong seconds = text.toULongLong(&ok);
    // A number too long to read is certainly above the ceiling.
    if (!ok || seconds > 60)
        return 60s;
    // Results stay within 5 to 60 seconds: "0" gives 5, "30" gives 30, and "61" has already become
    // 60.
    return std::chrono::seconds(qMax<qulonglong>(seconds, 5));
}

// Keeps a missing or non-string member apart from an empty string, which toString() alone would
// not.
static std::optional<QString> stringMember(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

NativeAuthSession WebLoginAttempt::sessionFromReply(const QJsonObject &reply, const QDateTime &now)
{
    const QJsonValue sessionValue = reply.value(QLatin1String("session"));
    if (!sessionValue.isObject())
        throw WebLoginFailure::failed;
    const QJsonObject s = sessionValue.toObject();
    const std::optional<QString> access = stringMember(s, "access_token");
    const std::optional<QString> refresh = stringMember(s, "refresh_token");
    if (!access || access->isEmpty() || !refresh || refresh->isEmpty())
        throw WebLoginFailure::failed;

    // Stays at an hour when expires_in is absent or unusable; the string "7200" or the number 1.5
    // also leaves 3600.
    qint64 expiresIn = 3600;
    const QJsonValue expires = s.value(QLatin1String("expires_in"));
    if (expires.isDouble()) {
        const double d = expires.toDouble();
        // A fraction or an out-of-range number counts as a member of the wrong type.
        if (d == double(qint64(d)) && qAbs(d) < 1e15)
            expiresIn = qint64(d);
    }

    const QJsonValue userValue = s.value(QLatin1String("user"));
    if (!userValue.isObject())
        throw WebLoginFailure::failed;
    const QJsonObject u = userValue.toObject();
    const std::optional<QString> idText = stringMember(u, "id");
    // A missing id and a malformed one both end as the null UUID, so one test rejects either.
    const QUuid id = idText ? QUuid::fromString(*idText) : QUuid();
    if (id.isNull())
        throw WebLoginFailure::failed;

    NativeAuthUser user;
    user.id = id;
    user.email = stringMember(u, "email");
    // An absent user_metadata reads as an empty object, so the name and avatar just stay unset.
    const QJsonObject meta = u.value(QLatin1String("user_metadata")).toObject();
    user.displayName = stringMember(meta, "full_name");
    // Only a missing or non-string full_name falls back to name; an empty string is kept.
    if (!user.displayName)
        user.displayName = stringMember(meta, "name");
    user.avatarURL = stringMember(meta, "avatar_url");

    NativeAuthSession session;
    session.accessToken = *access;
    session.refreshToken = *refresh;
    session.expiresIn = expiresIn;
    session.expiresAt = now.addSecs(expiresIn);
    session.user = user;
    session.provider = stringMember(u.value(QLatin1String("app_metadata")).toObject(), "provider").value_or(QStringLiteral("email"));
    return session;
}

QCoro::Task<NativeAuthSession> WebLoginAttempt::waitForSession(QNetworkAccessManager *network, CancellationToken *token) const
{
    const std::optional<QUrl> base = NativeConfig::supabaseURL();
    const std::optional<QString> key = NativeConfig::supabaseAnonKey();
    if (!base || !key || !network)
        throw WebLoginFailure::failed;
    QString endpoint = base->toString();
    if (!endpoint.endsWith(QLatin1Char('/')))
        endpoint += QLatin1Char('/');
    const QUrl exchangeURL(endpoint + QStringLiteral("functions/v1/web-login"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("action"), QStringLiteral("exchange")},
                                                      {QStringLiteral("request_id"), m_requestID},
                                                      {QStringLiteral("verifier"), m_verifier}})
                                .toJson(QJsonDocument::Compact);
    // Copies: the attempt may be gone while this coroutine still waits.
    const QString apiKey = *key;
    Clock &clock = Clock::shared();
    // Tested only when a poll is about to be repeated, so a 200 reply that lands after the
    // deadline still signs in.
    const QDateTime deadlineAt = clock.now().addSecs(deadline.count());

    std::chrono::milliseconds wait = firstWait;
    for (;;) {
        // The pause comes before each request, the first included, so the exchange is first asked
        // after 5 seconds.
        if (!co_await clock.sleep(wait, token))
            throw CancelledError{};
        if (token && token->isCancelled())
            throw CancelledError{};

        QNetworkRequest request(exchangeURL);
        request.setTransferTimeout(requestTimeoutMs);
        request.setRawHeader("apikey", apiKey.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // The deleter hands the reply to the event loop on each way out of this pass: retry, throw
        // or return.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network->post(request, body),
                                                                         [](QNetworkReply *r) { r->deleteLater(); });
        co_await awaitReply(reply.get(), token);
        // Comes before the status test, so a cancelled attempt is neither retried as a lost
        // connection nor finished with a session that arrived meanwhile.
        if (token && token->isCancelled())
            throw CancelledError{};

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            // No reply at all: the network may come back, so keep trying until the deadline.
            if (clock.now() >= deadlineAt)
                throw WebLoginFailure::failed;
            wait = transportRetryWait;
            continue;
        }
        const int status = statusAttribute.toInt();
        // These three statuses mean asking again later; any other except 200 ends the attempt at
        // once.
        if (status == 202 || status == 429 || status == 500) {
            if (clock.now() >= deadlineAt)
                throw WebLoginFailure::failed;
            std::optional<QByteArray> retryAfter;
            // Trimmed because retryAfterWait() accepts digits only; left unset, it gives the 5
            // second default.
            if (reply->hasRawHeader("Retry-After"))
                retryAfter = reply->rawHeader("Retry-After").trimmed();
            wait = retryAfterWait(retryAfter);
            continue;
        }
        if (status != 200)
            throw WebLoginFailure::failed;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw WebLoginFailure::failed;
        co_return sessionFromReply(document.object(), clock.now());
    }
}
