/*
 * Loads and saves the settings of the signed-in user through coroutines. Each one notes the user,
 * and mostly the sign-in epoch too, before it waits, and compares afterwards, so that a late reply
 * does not land in another user's state. A QPointer tells whether the store outlived the wait and
 * is tested before members are touched. The bool methods put failures into the error message,
 * while the void ones throw to their caller.
 */
#include "NativeAppState.h"

namespace {

// A call's outcome kept as a value, so one failure never stops the calls after it.
template <class T>
struct Outcome {
    // With an optional T there are two layers: an empty outer one means that the call failed, an
    // empty inner one that it succeeded and found nothing.
    std::optional<T> value;
    std::exception_ptr error;
};

// Takes the task by value, so the coroutine owns it for as long as it waits. Afterwards exactly
// one of value and error is set.
template <class T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

} // namespace

QCoro::Task<bool> NativeAppState::refreshSettings()
{
    if (!m_isAuthenticated)
        co_return false;
    // A second caller does not wait for the running refresh; it is told whether the identities
    // have been loaded so far.
    if (m_isSettingsRefreshing)
        co_return m_authIdentitiesLoaded;
    setIsSettingsRefreshing(true);
    setAuthIdentitiesLoadFailed(false);

    // Replies are for this user in this sign-in only; after a sign-out or a
    // switch of user they are dropped, error texts included.
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);

    // After every wait: the store may be gone, or another sign-in may own it now.
    auto superseded = [&] {
        // Has to be the first test, since everything below reads members.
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
    QCoro::Task<Outcome<std::optional<UserProfile>>> profileTask = capture(withSessionRetry<std::optional<UserProfile>>(
        [](NativeSupabaseClient &c) { return c.loadProfile(); }));
    QCoro::Task<Outcome<QList<NativeAuthIdentity>>> identitiesTask = capture(withSessionRetry<QList<NativeAuthIdentity>>(
        [](NativeSupabaseClient &c) { return c.loadAuthIdentities(); }));
    Outcome<std::optional<UserProfile>> profile = co_await std::move(profileTask);
    // One check after both waits is enough, because nothing between them touches the store.
    const Outcome<QList<NativeAuthIdentity>> identities = co_await std::move(identitiesTask);
    if (superseded())
        co_return false;

    const auto ai = co_await capture(withSessionRetry<std::optional<AICreditUsage>>(
        [](NativeSupabaseClient &c) { return c.loadAICreditUsage(); }));
    if (superseded())
        co_return false;
    const auto agent = co_await capture(withSessionRetry<std::optional<AgentCreditUsage>>(
        [](NativeSupabaseClient &c) { return c.loadAgentCreditUsage(); }));
    if (superseded())
        co_return false;
    const auto storage = co_await capture(withSessionRetry<std::optional<StorageUsage>>(
        [](NativeSupabaseClient &c) { return c.loadStorageUsage(); }));
    if (superseded())
        co_return false;

    // The error is tested first, as the outer optional is empty after a failure and must not be
    // dereferenced. Success with an empty inner value means the user has no profile yet, so one is
    // created.
    if (!profile.error && !*profile.value) {
        const auto created = co_await capture(withSessionRetry<UserProfile>(
            [](NativeSupabaseClient &c) { return c.ensureProfile(); }));
        if (superseded())
            co_return false;
        // A failed creation now counts as a failed profile load and is reported below.
        profile.error = created.error;
        if (created.value)
            profile.value = std::optional<UserProfile>(*created.value);
    }

    // Results are applied only from here on. No wait follows the last check, so they all go to the
    // sign-in that was just confirmed.
    QList<std::exception_ptr> errors;
    if (profile.error)
        errors.append(profile.error);
    else if (*profile.value)
        setProfile(*profile.value);
    if (identities.error) {
        setAuthIdentitiesLoadFailed(true);
        errors.append(identities.error);
    } else {
        setAuthIdentities(*identities.value);
        setAuthIdentitiesLoaded(true);
    }
    // A failed usage call only marks its figure as unavailable. It is not added to errors, so the
    // refresh can still return true, and the figure set earlier is not replaced.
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
    // With two failures the profile's text is shown, since it was appended first. Without any, an
    // older message is cleared.
    setErrorMessage(errors.isEmpty() ? std::nullopt
                                     : std::optional<QString>(NativeSupabaseClient::userFacingMessage(errors.first())));
    setIsSettingsRefreshing(false);
    co_return errors.isEmpty();
}

// Failures of the call itself pass through to the caller. CancelledError means that nobody is
// signed in or that the reply came too late to be used.
QCoro::Task<void> NativeAppState::loadProfileSettings()
{
    const std::optional<QUuid> userID = profileUserID();
    if (!userID)
        throw CancelledError{};
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    const QUuid id = *userID;
    const std::optional<UserProfile> loaded = co_await withSessionRetry<std::optional<UserProfile>>(
        [id](NativeSupabaseClient &c) { return c.loadProfileSettings(id); });
    if (!self || !isSameSignIn(userID, epoch))
        throw CancelledError{};
    setProfile(loaded);
}

// The arguments are taken by value because the coroutine may still need them after the caller's
// own have gone.
QCoro::Task<void> NativeAppState::saveProfileSettings(QString name, ProfileAvatarChange avatar, QUuid userID)
{
    // A second save is refused, not queued.
    if (m_isProfileSaving)
        throw CancelledError{};
    setIsProfileSaving(true);
    QPointer<NativeAppState> self(this);
    std::optional<UserProfile> saved;
    std::exception_ptr error;
    try {
        // Built outside the co_await (see refreshSession).
        QCoro::Task<UserProfile> update = withSessionRetry<UserProfile>(
            [name, avatar, userID](NativeSupabaseClient &c) { return c.updateProfile(name, avatar, userID); });
        saved = co_await std::move(update);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        throw CancelledError{};
    // Reset before the rethrow; otherwise one failed save would leave the flag set and block all
    // later ones.
    setIsProfileSaving(false);
    if (error)
        std::rethrow_exception(error);
    // Compares the user only, not the epoch, so the saved profile is still taken after the same
    // user signed in again.
    if (profileUserID() != userID)
        throw CancelledError{};
    setProfile(saved);
}

QCoro::Task<bool> NativeAppState::updateReadLaterSettingsAsync(qint64 expirationDays, bool reminderEnabled,
                                                               qint64 reminderDays)
{
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    std::optional<UserProfile> saved;
    std::exception_ptr error;
    try {
        saved = co_await withSessionRetry<UserProfile>([=](NativeSupabaseClient &c) {
            return c.updateReadLaterSettings(expirationDays, reminderEnabled, reminderDays);
        });
    } catch (...) {
        error = std::current_exception();
    }
    // Another sign-in by now: neither its profile nor its error text is ours to set.
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (error) {
        setErrorMessage(NativeSupabaseClient::userFacingMessage(error));
        co_return false;
    }
    setProfile(saved);
    setErrorMessage(std::nullopt);
    // Read before the reload below, which would itself change the answer.
    const bool loadWasRunning = m_userDataLoad->isRunning();
    if (m_isAuthenticated) {
        co_await loadUserData(false);
        // The setting has been saved by now, so the result is true even though the store is gone.
        if (!self)
            co_return true;
    }
    // The reload above joined a load that began before the change: one more
    // load picks the change up.
    if (loadWasRunning && m_isAuthenticated)
        co_await loadUserData(false);
    co_return true;
}

// Same path as the read-later update, but without reloading the user data. False without a new
// error message means that the sign-in changed or the store went away during the call.
QCoro::Task<bool> NativeAppState::updateLibraryAISettingsAsync(bool enabled)
{
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    std::optional<UserProfile> saved;
    std::exception_ptr error;
    try {
        saved = co_await withSessionRetry<UserProfile>(
            [enabled](NativeSupabaseClient &c) { return c.updateLibraryAISettings(enabled); });
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (error) {
        setErrorMessage(NativeSupabaseClient::userFacingMessage(error));
        co_return false;
    }
    setProfile(saved);
    setErrorMessage(std::nullopt);
    co_return true;
}
