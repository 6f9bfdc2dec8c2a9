// Profile, settings, consents and usage figures of the signed-in user.

#include "NativeSupabaseClient_Data.h"

#include "NativeConfig.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

using namespace SupabaseData;

namespace {

// Reads and changes the profile, settings, consents and usage figures of the signed-in user. Reads
// that may find no row answer with an empty optional, whereas ensureProfile and the two settings
// updates throw if no profile can be read in the end. The settings updates call a server procedure
// and then load the profile again, so the caller gets the row as stored. Name and picture are kept
// both in the profile row and in the auth user, and updateProfile writes them in that order.
const QString kProfileColumns = QStringLiteral(
    "select=id,display_name,provider,avatar_url,read_later_expiration_days,read_later_reminder_enabled,"
    "read_later_reminder_days,ai_processing_enabled");
const QString kMarketingKey = QStringLiteral("marketing_email");
// Sent with each marketing decision, but not compared when one is read, so changing it leaves
// earlier answers in force there.
const QString kMarketingVersion = QStringLiteral("2026-11-03");

template <class T>
std::optional<T> first(const QList<T> &rows)
{
    // The explicit optional type is needed because both branches of the conditional must agree on
    // one type.
    return rows.isEmpty() ? std::nullopt : std::optional<T>(rows.first());
}

// The name a new profile starts with.
QString initialDisplayName(const NativeAuthUser &user)
{
    // Trimming serves only the test for a blank name; the name itself is returned with its spaces
    // as they were.
    if (user.displayName && !TextUtil::trimmed(*user.displayName).isEmpty())
        return *user.displayName;
    if (user.email) {
        // Gives the part before the @ sign. Empty pieces are skipped, so an empty address yields
        // none and the localised default name is used.
        const QStringList pieces = user.email->split(u'@', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
    }
    return WorkspaceCopy::t(L::defaultUserName, NativeLocalization::currentLanguage());
}

// The profile calls answer for one user; a different signed-in user means the
// caller's request is stale.
void requireUser(const NativeAuthSession &session, const QUuid &userID)
{
    // A mismatch ends the call with the error a cancelled request uses, not with an authentication
    // error.
    if (session.user.id != userID)
        throw CancelledError{};
}

} // namespace

QString NativeSupabaseClient::monthStart(const QDateTime &moment)
{
    // Converted to UTC before the date is taken: 00:30 on 1 May at UTC+2 is still 22:30 on 30
    // April, so the result ends in -04-01.
    const QDate date = moment.toUTC().date();
    return QString::asprintf("%04d-%02d-01", date.year(), date.month());
}

QCoro::Task<std::optional<UserProfile>> NativeSupabaseClient::loadProfile()
{
    const auto session = requireSession();
    const auto rows = co_await request<QList<UserProfile>>(
        u"/rest/v1/profiles?" + kProfileColumns + u"&id=eq." + upper(session.user.id), "GET", std::nullopt,
        session.accessToken, kNoHeaders, kTimeout);
    co_return first(rows);
}

// Tries three steps in turn: read the profile, insert a new one, and read again if the insert
// returned no row. Repeated or simultaneous calls therefore end with the same single profile.
QCoro::Task<UserProfile> NativeSupabaseClient::ensureProfile()
{
    const auto session = requireSession();
    if (const auto profile = co_await loadProfile())
        co_return *profile;
    // The starting values come from the session; a session that names no provider is stored as
    // email.
    const ProfileCreate body{session.user.id, initialDisplayName(session.user),
                             session.provider.value_or(QString::fromLatin1("email"))};
    NativeHeaders headers;
    // With ignore-duplicates an insert that meets an existing row succeeds with an empty list
    // instead of a conflict error, and return=representation brings a new row back in the reply.
    headers.insert(QStringLiteral("Prefer"), QStringLiteral("return=representation,resolution=ignore-duplicates"));
    const auto rows = co_await request<QList<UserProfile>>(QStringLiteral("/rest/v1/profiles"), "POST", object(body),
                                                           session.accessToken, headers, kTimeout);
    if (!rows.isEmpty())
        co_return rows.first();
    // Another client created the row meanwhile: the insert was ignored.
    if (const auto profile = co_await loadProfile())
        co_return *profile;
    throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
}

QCoro::Task<std::optional<AICreditUsage>> NativeSupabaseClient::loadAICreditUsage()
{
    const auto session = requireSession();
    // Months change at midnight UTC, as the backend counts them.
    const auto rows = co_await request<QList<AICreditUsage>>(
        u"/rest/v1/ai_usage_monthly?select=credits_used&user_id=eq." + upper(session.user.id) + u"&month_start=eq."
            + monthStart(Clock::shared().now()),
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    co_return first(rows);
}

QCoro::Task<std::optional<AgentCreditUsage>> NativeSupabaseClient::loadAgentCreditUsage()
{
    const auto session = requireSession();
    // The request body is empty, so the access token is the only thing in this call that tells
    // whose usage is meant. loadStorageUsage works the same way.
    const auto rows = co_await request<QList<AgentCreditUsage>>(QStringLiteral("/rest/v1/rpc/get_my_agent_usage"),
                                                                "POST", EmptyRequest{}, session.accessToken, kNoHeaders,
                                                                kTimeout);
    co_return first(rows);
}

QCoro::Task<std::optional<StorageUsage>> NativeSupabaseClient::loadStorageUsage()
{
    const auto session = requireSession();
    const auto rows = co_await request<QList<StorageUsage>>(QStringLiteral("/rest/v1/rpc/get_my_storage_usage"), "POST",
                                                            EmptyRequest{}, session.accessToken, kNoHeaders, kTimeout);
    co_return first(rows);
}

QCoro::Task<std::optional<bool>> NativeSupabaseClient::loadConsentDecision(QString key, QString version)
{
    const auto session = requireSession();
    // Keys are plain words; encoding keeps any other text from adding query terms.
    const auto rows = co_await request<QList<ConsentRow>>(
        u"/rest/v1/user_consents?select=consent_version,granted&consent_key=eq."
            + QString::fromLatin1(QUrl::toPercentEncoding(key)),
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    // An answer counts only for the version it was given to. If the stored row has another
    // version, the result is no decision, as if the user had never been asked, and not a refusal.
    if (rows.isEmpty() || rows.first().consentVersion != version)
        co_return std::nullopt;
    co_return rows.first().granted;
}

QCoro::Task<void> NativeSupabaseClient::recordConsent(QString key, QString version, bool granted)
{
    const auto session = requireSession();
    // A refusal is recorded as well, so loadConsentDecision can later tell false from no answer.
    const NativeRequestBody body = object(ConsentParams{key, version, granted});
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/record_user_consent"), "POST",
                                    body, session.accessToken, kNoHeaders,
                                    kTimeout);
}

QCoro::Task<std::optional<bool>> NativeSupabaseClient::loadMarketingEmailConsentDecision()
{
    const auto session = requireSession();
    const auto rows = co_await request<QList<MarketingConsentRow>>(
        u"/rest/v1/user_consents?select=granted&consent_key=eq." + kMarketingKey, "GET", std::nullopt,
        session.accessToken, kNoHeaders, kTimeout);
    // No value means that no answer is stored, which callers must keep apart from a stored false.
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first().granted;
}

QCoro::Task<void> NativeSupabaseClient::syncMarketingEmailConsent(bool granted)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(MarketingConsentParams{kMarketingKey, kMarketingVersion, granted});
    // The decision is recorded before the sync is started, and a failure here means the sync is
    // not called. If the sync fails, this call throws although the decision is already stored.
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/record_user_consent"), "POST",
                                    body,
                                    session.accessToken, kNoHeaders, kTimeout);
    co_await request<EmptyResponse>(QStringLiteral("/functions/v1/marketing-sync"), "POST", std::nullopt,
                                    session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<std::optional<UserProfile>> NativeSupabaseClient::loadProfileSettings(QUuid userID)
{
    const auto session = requireSession();
    requireUser(session, userID);
    // The profile may be missing without stopping the call; the auth user is still fetched and
    // stored, and the caller gets an empty optional.
    const auto profile = co_await loadProfile();
    const auto user = co_await request<AuthUserResponse>(QStringLiteral("/auth/v1/user"), "GET", std::nullopt,
                                                         session.accessToken, kNoHeaders, kTimeout);
    storeProfileAuthUser(user.authUser());
    co_return profile;
}

QCoro::Task<UserProfile> NativeSupabaseClient::updateProfile(std::optional<QString> displayName, ProfileAvatarChange avatar,
                                                             QUuid userID)
{
    const auto session = requireSession();
    requireUser(session, userID);
    // The picture address stays empty unless a new picture is uploaded below.
    ProfileChange change{displayName, std::nullopt};
    if (avatar.upload) {
        // Upload and public address share this one name, so both point to the same object. The ID
        // is in lower case here, while the row filters use upper case.
        const QString objectName = lower(userID) + u"/avatar";
        NativeHeaders headers;
        headers.insert(QStringLiteral("Content-Type"), avatar.upload->mimeType);
        headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("max-age=3600"));
        headers.insert(QStringLiteral("x-upsert"), QStringLiteral("true")); // one object per user, replaced
        // The picture goes up before any row is changed, so a failed upload leaves profile and
        // auth user as they were.
        co_await request<EmptyResponse>(u"/storage/v1/object/profile-avatars/" + objectName, "POST", std::nullopt,
                                        session.accessToken, headers, kTimeout, avatar.upload->data);
        // One object per user: the version in the address makes every upload a new picture to caches.
        const auto base = NativeConfig::supabaseURL();
        change.avatarURL = withoutOuterSlashes(base ? base->toString(QUrl::FullyEncoded) : QString()) + u"/storage/v1/object/public/profile-avatars/" + objectName + u"?v="
            + QString::number(Clock::shared().now().toMSecsSinceEpoch());
    }
    const auto rows = co_await request<QList<UserProfile>>(u"/rest/v1/profiles?id=eq." + upper(userID), "PATCH",
                                                           object(change), session.accessToken, kReturnRepresentation,
                                                           kTimeout);
    const UserProfile saved = firstRow(rows);
    // The same change is now copied to the auth user. If that request fails, the call throws
    // although the profile row has already been saved.
    const NativeRequestBody body = object(AuthUserChange{change});
    const auto user = co_await request<AuthUserResponse>(QStringLiteral("/auth/v1/user"), "PUT",
                                                         body, session.accessToken, kNoHeaders,
                                                         kTimeout);
    storeProfileAuthUser(user.authUser());
    co_return saved;
}

QCoro::Task<UserProfile> NativeSupabaseClient::updateReadLaterSettings(qint64 expirationDays, bool reminderEnabled,
                                                                       qint64 reminderDays)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(ReadLaterSettingsRPC{session.user.id, expirationDays, reminderEnabled,
                                                                reminderDays});
    // The procedure's reply is not used, so the new values come from the profile read that
    // follows. The day counts are passed on without a range check here.
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/update_read_later_settings"), "POST",
                                    body,
                                    session.accessToken, kNoHeaders, kTimeout);
    const auto profile = co_await loadProfile();
    // The caller is promised a profile, so a missing row is an error here and not an empty result.
    if (!profile)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    co_return *profile;
}

QCoro::Task<UserProfile> NativeSupabaseClient::updateLibraryAISettings(bool enabled)
{
    const auto session = requireSession();
    // The procedure answers with the changed row; a reply that is not one means it did not run as expected.
    const NativeRequestBody body = object(LibraryAISettingsRPC{enabled});
    co_await request<UserProfile>(QStringLiteral("/rest/v1/rpc/update_library_ai_settings"), "POST",
                                  body, session.accessToken, kNoHeaders, kTimeout);
    // The procedure's own row is decoded only as a check; the profile returned comes from this
    // fresh read.
    const auto profile = co_await loadProfile();
    if (!profile)
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    co_return *profile;
}
