/*
 * Carries the account side of the client: it turns the auth server's JSON into session and user
 * values, and keeps the one session held in m_sessionStore current. Replies are parsed by the
 * fromJson functions, then AuthResponse::session and AuthUserResponse::authUser turn them into the
 * types callers see. Calls that need a signed-in user read the store first and send a token from
 * that session. Password recovery runs in two stages: preparePasswordRecovery builds a session
 * without storing it, and completePasswordRecovery or commitPasswordRecovery writes it. The store
 * can change while a coroutine waits for a reply, so code that depends on who is signed in reads
 * it again after the wait.
 */
#include "NativeSupabaseClient.h"

#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

namespace {

constexpr double kAuthTimeout = 15.0;
// A session counts as due for refresh this long before it expires: one ending at 12:05:00 is due
// from 12:00:00 on.
constexpr qint64 kRefreshMarginSeconds = 300;
// Stands in when a recovery link has no expires_in, or one that strictInteger rejects.
constexpr qint64 kRecoveryDefaultLifetime = 3600;

struct RefreshTokenBody {
    QString refreshToken;
    static RefreshTokenBody fromJson(const JsonReader &r) { return {r.required<QString>(u"refresh_token")}; }
    QJsonObject toJson(JsonDateStyle style) const { return JsonWriter(style).value(u"refresh_token", refreshToken).object(); }
};

// A strict decimal integer: an optional sign and digits, nothing else ("3600 " is not one).
std::optional<qint64> strictInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // QChar::isDigit also accepts digits of other scripts, so the test below 128 narrows it to
        // 0-9. A sign passes only at index 0 and with something after it: "+5" is let through,
        // while "+" and "5-" are not.
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+') && text.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    // The loop has checked only the characters; a number too large for 64 bits still fails here,
    // clears ok and gives no value.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// ---- Sign-in replies ----

std::optional<QString> AuthUserMetadata::displayName() const
{
    // The order of preference is the custom name, then the full name, then the plain name, and a
    // name that trims to nothing falls through to the next. Only the custom name is returned
    // trimmed; the other two are trimmed just for the test and come back as received.
    if (customDisplayName) {
        const QString trimmed = TextUtil::trimmed(*customDisplayName);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (fullName && !TextUtil::trimmed(*fullName).isEmpty())
        return fullName;
    if (name && !TextUtil::trimmed(*name).isEmpty())
        return name;
    return std::nullopt;
}

AuthUserMetadata AuthUserMetadata::fromJson(const JsonReader &r)
{
    AuthUserMetadata m;
    m.fullName = r.optional<QString>(u"full_name");
    m.name = r.optional<QString>(u"name");
    m.avatarURL = r.optional<QString>(u"avatar_url");
    // The field customDisplayName travels under the key display_name; toJson must use the same key
    // for a value to survive a round trip.
    m.customDisplayName = r.optional<QString>(u"display_name");
    return m;
}

QJsonObject AuthUserMetadata::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"full_name", fullName)
        .optional(u"name", name)
        .optional(u"avatar_url", avatarURL)
        .optional(u"display_name", customDisplayName)
        .object();
}

AuthAppMetadata AuthAppMetadata::fromJson(const JsonReader &r)
{
    return {r.optional<QString>(u"provider")};
}

QJsonObject AuthAppMetadata::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"provider", provider).object();
}

AuthIdentityResponse AuthIdentityResponse::fromJson(const JsonReader &r)
{
    AuthIdentityResponse i;
    i.identityID = r.required<QString>(u"identity_id");
    i.provider = r.required<QString>(u"provider");
    return i;
}

QJsonObject AuthIdentityResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"identity_id", identityID).value(u"provider", provider).object();
}

NativeAuthUser AuthUserResponse::authUser() const
{
    // Only the id, email, display name and avatar are carried over. Without user metadata the last
    // two keep their defaults, and identities have to be read from the response itself, as
    // loadAuthIdentities does.
    NativeAuthUser u;
    u.id = id;
    u.email = email;
    if (userMetadata) {
        u.displayName = userMetadata->displayName();
        u.avatarURL = userMetadata->avatarURL;
    }
    return u;
}

AuthUserResponse AuthUserResponse::fromJson(const JsonReader &r)
{
    AuthUserResponse u;
    u.id = r.required<QUuid>(u"id");
    u.email = r.optional<QString>(u"email");
    u.userMetadata = r.optional<AuthUserMetadata>(u"user_metadata");
    u.appMetadata = r.optional<AuthAppMetadata>(u"app_metadata");
    u.identities = r.defaulted<QList<AuthIdentityResponse>>(u"identities", {});
    return u;
}

QJsonObject AuthUserResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .optional(u"email", email)
        .optional(u"user_metadata", userMetadata)
        .optional(u"app_metadata", appMetadata)
        .value(u"identities", identities)
        .object();
}

NativeAuthSession AuthResponse::session(const QString &defaultProvider) const
{
    // fromJson reads all five fields as optional, so an incomplete reply gets through parsing and
    // is turned down here. Past this check the three values can be dereferenced.
    if (!accessToken || !refreshToken || !user)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    NativeAuthSession s;
    s.accessToken = *accessToken;
    s.refreshToken = *refreshToken;
    s.expiresIn = expiresIn;
    // expiresAt arrives as whole seconds since the Unix epoch and is kept in UTC, while expiresIn
    // is a duration in seconds.
    if (expiresAt)
        s.expiresAt = QDateTime::fromSecsSinceEpoch(*expiresAt, Qt::UTC);
    // Runs once both expiry fields have been copied, since the rule works on the session as filled
    // in so far.
    s.applyExpiryRule(Clock::shared().now());
    s.user = user->authUser();
    // The provider comes from the caller, not from the app metadata in the reply.
    s.provider = defaultProvider;
    return s;
}

AuthResponse AuthResponse::fromJson(const JsonReader &r)
{
    AuthResponse a;
    a.accessToken = r.optional<QString>(u"access_token");
    a.refreshToken = r.optional<QString>(u"refresh_token");
    a.expiresIn = r.optional<qint64>(u"expires_in");
    a.expiresAt = r.optional<qint64>(u"expires_at");
    a.user = r.optional<AuthUserResponse>(u"user");
    return a;
}

QJsonObject AuthResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"access_token", accessToken)
        .optional(u"refresh_token", refreshToken)
        .optional(u"expires_in", expiresIn)
        .optional(u"expires_at", expiresAt)
        .optional(u"user", user)
        .object();
}

SessionHandoffResponse SessionHandoffResponse::fromJson(const JsonReader &r)
{
    return {r.optional<QString>(u"confirm_url")};
}

QJsonObject SessionHandoffResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"confirm_url", confirmUrl).object();
}

DeleteAccountResponse DeleteAccountResponse::fromJson(const JsonReader &r)
{
    return {r.required<bool>(u"deleted")};
}

QJsonObject DeleteAccountResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"deleted", deleted).object();
}

// ---- Session calls ----

bool NativeSupabaseClient::sessionNeedsRefresh() const
{
    const auto session = m_sessionStore->read();
    // With nobody signed in there is nothing to refresh, so the answer is false; a session with no
    // known expiry is treated as due.
    if (!session)
        return false;
    if (!session->expiresAt)
        return true;
    return *session->expiresAt <= Clock::shared().now().addSecs(kRefreshMarginSeconds);
}

QCoro::Task<NativeAuthSession> NativeSupabaseClient::refreshSession()
{
    NativeSessionStore *store = m_sessionStore; // outlives the client; `this` is not touched after the wait
    const auto stored = store->read();
    if (!stored)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    // Built before the await: GCC 12 destroys a braced temporary inside a co_await expression twice.
    const NativeRequestBody body = RefreshTokenBody{stored->refreshToken};
    const auto reply = co_await request<AuthResponse>(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), "POST",
                                                      body, std::nullopt, {}, kAuthTimeout);
    // Throws on an incomplete reply before anything is saved, so the stored session then stays as
    // it was. A session stored without a provider is labelled "email".
    const NativeAuthSession session = reply.session(stored->provider.value_or(QStringLiteral("email")));
    // A sign-out (or another sign-in) while the refresh was under way is newer than
    // its answer: a late answer must not sign the user back in.
    const auto now = store->read();
    // Both the refresh token and the user id must still match what was read before the wait. If
    // another session has taken its place, the new tokens are dropped and the caller gets the
    // session now in the store. No wait lies between this read and the save, so no other coroutine
    // on this thread can slip in.
    if (!now || now->refreshToken != stored->refreshToken || now->user.id != stored->user.id) {
        if (!now)
            throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
        co_return *now;
    }
    store->save(session);
    co_return session;
}

QCoro::Task<NativePasswordRecovery> NativeSupabaseClient::preparePasswordRecovery(QUrl url)
{
    if (!isExpectedOAuthCallback(url))
        throw NativeSupabaseError(NativeSupabaseError::Kind::oauthCallbackInvalid);
    const auto parameters = oauthParameters(url);
    // Checked ahead of the link's type and tokens, so an error reported in the callback reaches
    // the user in place of the general invalid-link text.
    if (const auto providerError = googleOAuthCallbackError(parameters))
        throw NativeSupabaseError::server(400, *providerError);
    if (parameters.value(QStringLiteral("type")) != u"recovery" || !parameters.contains(QStringLiteral("type")))
        throw NativeSupabaseError::server(400, L::errResetLinkInvalid);
    const QString accessToken = parameters.value(QStringLiteral("access_token"));
    const QString refreshToken = parameters.value(QStringLiteral("refresh_token"));
    if (accessToken.isEmpty() || refreshToken.isEmpty())
        throw NativeSupabaseError::server(400, L::errResetLinkExpired);

    NativeSessionStore *store = m_sessionStore; // outlives the client; `this` is not touched after the wait
    // Sends the access token from the link, not the stored one, so the user returned is the one
    // the link belongs to. If the request throws, no recovery is produced.
    const auto user = co_await request<AuthUserResponse>(QStringLiteral("/auth/v1/user"), "GET", std::nullopt,
                                                         accessToken, {}, kAuthTimeout);

    NativePasswordRecovery recovery;
    NativeAuthSession &session = recovery.session;
    session.accessToken = accessToken;
    session.refreshToken = refreshToken;
    // "3600" gives 3600 seconds; "3600 " or a missing value gives the default. The end time on the
    // next line counts from now, after the reply has arrived.
    session.expiresIn = strictInteger(parameters.value(QStringLiteral("expires_in"))).value_or(kRecoveryDefaultLifetime);
    session.expiresAt = Clock::shared().now().addSecs(*session.expiresIn);
    session.user = user.authUser();
    session.provider = QStringLiteral("email");
    // Read after the wait: whoever is signed in now is whom the switch would replace.
    if (const auto current = store->read())
        recovery.signedIn = current->user;
    co_return recovery;
}

NativeAuthSession NativeSupabaseClient::commitPasswordRecovery(const NativePasswordRecovery &recovery)
{
    // Saves without looking at who is signed in, replacing any present session. This is the step
    // for a recovery that completePasswordRecovery handed back unstored, once the switch of user
    // has been agreed.
    m_sessionStore->save(recovery.session);
    return recovery.session;
}

QCoro::Task<NativePasswordRecovery> NativeSupabaseClient::completePasswordRecovery(QUrl url)
{
    NativeSessionStore *store = m_sessionStore; // outlives the client; `this` is not touched after the wait
    NativePasswordRecovery recovery = co_await preparePasswordRecovery(std::move(url));
    // A link someone else sent must not sign the present user out without asking.
    if (!recovery.switchesUser()) {
        store->save(recovery.session);
        recovery.stored = true;
    }
    // When the recovery would switch users, the store is left alone and stored is not set here,
    // which tells the caller that commitPasswordRecovery is still needed.
    co_return recovery;
}

QCoro::Task<QList<NativeAuthIdentity>> NativeSupabaseClient::loadAuthIdentities()
{
    const auto stored = m_sessionStore->read();
    if (!stored)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const auto user = co_await request<AuthUserResponse>(QStringLiteral("/auth/v1/user"), "GET", std::nullopt,
                                                         stored->accessToken, {}, kAuthTimeout);
    QList<NativeAuthIdentity> identities;
    identities.reserve(user.identities.size());
    for (const auto &identity : user.identities)
        identities.append({identity.identityID, identity.provider});
    co_return identities;
}

QCoro::Task<std::optional<QUrl>> NativeSupabaseClient::createSessionHandoffURL()
{
    const auto stored = m_sessionStore->read();
    if (!stored)
        co_return std::nullopt;
    // Declared outside the try block because the reply is needed after it; the catch returns, so
    // below it the optional holds a value.
    std::optional<SessionHandoffResponse> reply;
    try {
        reply = co_await request<SessionHandoffResponse>(QStringLiteral("/functions/v1/create-session-handoff"), "POST",
                                                         EmptyRequest{}, stored->accessToken, {}, kAuthTimeout);
    } catch (...) {
        co_return std::nullopt; // the link is a convenience; without it the browser signs in itself
    }
    if (!reply->confirmUrl)
        co_return std::nullopt;
    // Strict mode rejects a malformed address, such as one with a raw space, where the tolerant
    // mode would repair it.
    const QUrl url(*reply->confirmUrl, QUrl::StrictMode);
    if (reply->confirmUrl->isEmpty() || !url.isValid())
        co_return std::nullopt;
    co_return url;
}

QCoro::Task<void> NativeSupabaseClient::deleteAccount()
{
    const auto stored = m_sessionStore->read();
    if (!stored)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const auto reply = co_await request<DeleteAccountResponse>(QStringLiteral("/functions/v1/delete-account"), "POST",
                                                               EmptyRequest{}, stored->accessToken, {}, kAuthTimeout);
    // A reply that arrives but says deleted is false counts as a failure, so returning normally
    // means the server confirmed the deletion. The stored session is not removed here.
    if (!reply.deleted)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
}

void NativeSupabaseClient::storeProfileAuthUser(const NativeAuthUser &user)
{
    const auto stored = m_sessionStore->read();
    // A profile that belongs to someone other than the signed-in user is ignored, so a late
    // profile result cannot put one user's details on another's tokens.
    if (!stored || stored->user.id != user.id)
        return;
    // Works on a copy that keeps the tokens and provider and replaces the whole user, so fields
    // left empty in the argument are emptied in the store too.
    NativeAuthSession session = *stored;
    session.user = user;
    session.applyExpiryRule(Clock::shared().now());
    m_sessionStore->save(session);
}
