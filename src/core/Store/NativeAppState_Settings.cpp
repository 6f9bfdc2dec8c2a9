/*
 * Reads what the settings show and sends profile changes to the backend. A refresh gathers its
 * replies first and applies them together at the end, while a save sends one update and puts the
 * returned profile in the store. The two meet in m_profileWrites: both save paths raise it, and a
 * refresh that sees it changed drops its own, possibly older, profile. Work that waits on the
 * backend first notes whose account it is for and does not write a reply into the store of another
 * user.
 */
#include "NativeAppState.h"

// True means that the profile and the identities were both read without error. Failed usage
// figures only set their unavailable flags and do not change the result.
QCoro::Task<bool> NativeAppState::refreshSettings()
{
    if (!m_isAuthenticated)
        co_return false;
    // A second call does not wait for the running refresh. It reports at once whether identities
    // have been loaded so far.
    if (m_isSettingsRefreshing)
        co_return m_authIdentitiesLoaded;
    setIsSettingsRefreshing(true);
    setAuthIdentitiesLoadFailed(false);

    // Replies are for this user in this sign-in only; after a sign-out or a
    // switch of user they are dropped, error texts included.
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    // Noted before the request leaves. If it is 3 here and a save raises it to 4 before the
    // replies are applied, the profile read here is not stored over the saved one.
    const quint64 profileWrites = m_profileWrites;
    QPointer<NativeAppState> self(this);

    // After every wait: the store may be gone, or another sign-in may own it now.
    auto superseded = [&] {
        // This test has to come first, as the rest of the closure reads members of the store.
        if (!self)
            return true;
        if (isSameSignIn(userID, epoch))
            return false;
        // A sign-out already cleared the flag; a change of user without one did not.
        if (epoch == m_signInEpoch)
            setIsSettingsRefreshing(false);
        return true;
    };
    // Both started before either is awaited, so they run side by side.
    std::function<QCoro::Task<std::optional<UserProfile>>(NativeSupabaseClient &)> loadProfile =
        [](NativeSupabaseClient &c) { return c.loadProfile(); };
    std::function<QCoro::Task<QList<NativeAuthIdentity>>(NativeSupabaseClient &)> loadIdentities =
        [](NativeSupabaseClient &c) { return c.loadAuthIdentities(); };
    // The outcome carries an error as a value instead of throwing it, so one failed request does
    // not keep the others from being made or applied.
    QCoro::Task<CallOutcome<std::optional<UserProfile>>> profileTask =
        attemptWithSessionRetry<std::optional<UserProfile>>(std::move(loadProfile));
    QCoro::Task<CallOutcome<QList<NativeAuthIdentity>>> identitiesTask =
        attemptWithSessionRetry<QList<NativeAuthIdentity>>(std::move(loadIdentities));
    // No member is touched between these two waits, so a single check after both is enough.
    CallOutcome<std::optional<UserProfile>> profile = co_await std::move(profileTask);
    const CallOutcome<QList<NativeAuthIdentity>> identities = co_await std::move(identitiesTask);
    if (superseded())
        co_return false;

    // The three usage figures are fetched one after another, and the next request is sent only if
    // the sign-in still stands.
    std::function<QCoro::Task<std::optional<AICreditUsage>>(NativeSupabaseClient &)> loadAI =
        [](NativeSupabaseClient &c) { return c.loadAICreditUsage(); };
    const auto ai = co_await attemptWithSessionRetry<std::optional<AICreditUsage>>(std::move(loadAI));
    if (superseded())
        co_return false;
    std::function<QCoro::Task<std::optional<AgentCreditUsage>>(NativeSupabaseClient &)> loadAgent =
        [](NativeSupabaseClient &c) { return c.loadAgentCreditUsage(); };
    const auto agent = co_await attemptWithSessionRetry<std::optional<AgentCreditUsage>>(std::move(loadAgent));
    if (superseded())
        co_return false;
    std::function<QCoro::Task<std::optional<StorageUsage>>(NativeSupabaseClient &)> loadStorage =
        [](NativeSupabaseClient &c) { return c.loadStorageUsage(); };
    const auto storage = co_await attemptWithSessionRetry<std::optional<StorageUsage>>(std::move(loadStorage));
    if (superseded())
        co_return false;

    // The value is an optional inside an optional. The outer one is read only without an error; an
    // empty inner one means the account has no profile, which is then created.
    if (!profile.error && !*profile.value) {
        std::function<QCoro::Task<UserProfile>(NativeSupabaseClient &)> ensure = [](NativeSupabaseClient &c) {
            return c.ensureProfile();
        };
        const auto created = co_await attemptWithSessionRetry<UserProfile>(std::move(ensure));
        if (superseded())
            co_return false;
        // Null if the creation worked. Otherwise it counts as a profile error below and its text
        // is shown.
        profile.error = created.error;
        if (created.value)
            profile.value = std::optional<UserProfile>(*created.value);
    }

    // The profile's error is added first, so its text is the one shown when the identities fail as
    // well.
    QList<std::exception_ptr> errors;
    if (profile.error)
        errors.append(profile.error);
    else if (*profile.value && profileWrites == m_profileWrites)
        setProfile(*profile.value);
    // Identities read earlier stay in the store, and their loaded flag is not taken back.
    if (identities.error) {
        setAuthIdentitiesLoadFailed(true);
        errors.append(identities.error);
    } else {
        setAuthIdentities(*identities.value);
        setAuthIdentitiesLoaded(true);
    }
    // On failure the last known figures stay set and are only marked as unavailable; the same goes
    // for the next two.
    if (ai.error) {
        setAiCreditUsageUnavailable(true);
    } else {
        setAiCreditUsage(*ai.value);
        setAiCreditUsageUnavailable(false);
    }
    if (agent.error) {
        setAgentCreditUsageUnavailable(true);
    } else {
        setAgentCreditUsage(*agent.value);
        setAgentCreditUsageUnavailable(false);
    }
    if (storage.error) {
        setStorageUsageUnavailable(true);
    } else {
        setStorageUsage(*storage.value);
        setStorageUsageUnavailable(false);
    }
    setErrorMessage(errors.isEmpty() ? std::nullopt
                                     : std::optional<QString>(NativeSupabaseClient::userFacingMessage(errors.first())));
    setIsSettingsRefreshing(false);
    co_return errors.isEmpty();
}

// Reports by throwing: CancelledError if there is no user or the sign-in changed during the wait,
// otherwise whatever error the request ended with. Callers have to be ready for both.
QCoro::Task<void> NativeAppState::loadProfileSettings()
{
    const std::optional<QUuid> userID = profileUserID();
    if (!userID)
        throw CancelledError{};
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    const QUuid id = *userID;
    std::function<QCoro::Task<std::optional<UserProfile>>(NativeSupabaseClient &)> load =
        [id](NativeSupabaseClient &c) { return c.loadProfileSettings(id); };
    const std::optional<UserProfile> loaded = co_await withSessionRetry<std::optional<UserProfile>>(std::move(load));
    if (!self || !isSameSignIn(userID, epoch))
        throw CancelledError{};
    // An empty reply is passed on as it is and leaves the store without a profile.
    setProfile(loaded);
}

// Errors go back to the caller in the outcome; unlike sendProfileUpdate, this does not touch the
// store's error text.
QCoro::Task<OperationOutcome> NativeAppState::saveProfileSettings(std::optional<QString> name, ProfileAvatarChange avatar, QUuid userID)
{
    const OperationOutcome dropped = OperationOutcome::cancelled();
    // One save at a time. A second one is not queued: it ends as cancelled and sends nothing.
    if (m_isProfileSaving)
        co_return dropped;
    setIsProfileSaving(true);
    QPointer<NativeAppState> self(this);
    std::function<QCoro::Task<UserProfile>(NativeSupabaseClient &)> update =
        [name, avatar, userID](NativeSupabaseClient &c) { return c.updateProfile(name, avatar, userID); };
    const CallOutcome<UserProfile> saved = co_await attemptWithSessionRetry<UserProfile>(std::move(update));
    if (!self)
        co_return dropped;
    // Cleared before the outcome is looked at, so a failed save or a change of account does not
    // block the next save.
    setIsProfileSaving(false);
    if (saved.error)
        co_return OperationOutcome::failure(saved.error);
    // Saved for an account that is no longer the signed-in one: nothing to show.
    if (profileUserID() != userID)
        co_return dropped;
    // Tells a refresh that is under way that its profile may predate this save.
    ++m_profileWrites;
    setProfile(saved.value);
    co_return OperationOutcome::success();
}

// Sends one profile change and stores the profile that comes back. False does not prove that
// nothing was saved: the backend may have taken the change while the sign-in ended here.
QCoro::Task<bool> NativeAppState::sendProfileUpdate(ProfileCall update)
{
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    const CallOutcome<UserProfile> saved = co_await attemptWithSessionRetry<UserProfile>(std::move(update));
    // Another sign-in by now: neither its profile nor its error text is ours to set.
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (saved.error) {
        setErrorMessage(NativeSupabaseClient::userFacingMessage(saved.error));
        co_return false;
    }
    ++m_profileWrites;
    setProfile(saved.value);
    setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<bool> NativeAppState::updateReadLaterSettingsAsync(qint64 expirationDays, bool reminderEnabled,
                                                               qint64 reminderDays)
{
    QPointer<NativeAppState> self(this);
    ProfileCall update = [expirationDays, reminderEnabled, reminderDays](NativeSupabaseClient &c) {
        return c.updateReadLaterSettings(expirationDays, reminderEnabled, reminderDays);
    };
    const bool saved = co_await sendProfileUpdate(std::move(update));
    // If the store went away after the save, the result is still true, but there is nothing left
    // to reload.
    if (!saved || !self)
        co_return saved;
    co_await reloadAfterChange();
    co_return true;
}

// Takes over the returned profile and, unlike the read-later settings, starts no reload
// afterwards.
QCoro::Task<bool> NativeAppState::updateLibraryAISettingsAsync(bool enabled)
{
    ProfileCall update = [enabled](NativeSupabaseClient &c) { return c.updateLibraryAISettings(enabled); };
    co_return co_await sendProfileUpdate(std::move(update));
}
