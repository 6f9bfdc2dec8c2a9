/*
 * Runs the two account flows that wait on the server: deleting the account and recovering a
 * password from a link. Each starts in a plain method that checks whether it applies, then hands
 * over to a coroutine that reports back through the store's setters. A recovery that would replace
 * the signed-in user stops halfway, parked in m_pendingRecovery, until
 * confirmPendingAccountSwitch() or cancelPendingAccountSwitch() settles it.
 */
#include "NativeAppState.h"

#include "Texts/AppCopy.h"
#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/SnapshotStore.h"
#include "Texts/NativeLocalization.h"

#include <QUrlQuery>

void NativeAppState::deleteAccount()
{
    // The flag is raised before the coroutine starts, so a second call during a running deletion
    // returns here.
    if (!m_isAuthenticated || m_isDeletingAccount)
        return;
    setIsDeletingAccount(true);
    setErrorMessage(std::nullopt);
    runAccountDeletion();
}

QCoro::Task<void> NativeAppState::runAccountDeletion()
{
    QPointer<NativeAppState> self(this);
    // Taken before the request, because the caches are removed by this id after signOut() has run.
    const std::optional<QUuid> userID = profileUserID();
    std::exception_ptr error;
    try {
        co_await withSessionRetry<void>([](NativeSupabaseClient &c) { return c.deleteAccount(); });
    } catch (...) {
        // Kept rather than handled here, so that success and failure both pass the check on self
        // before any member is touched.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    if (!error) {
        // Nothing of the deleted account is written again, before or after the removal.
        dropSnapshotWrites();
        signOut();
        if (userID) {
            NativeDeferredCache::remove(*userID, SnapshotStore::shared());
            NativeLibraryCache::remove(*userID, SnapshotStore::shared());
        }
        setAuthSuccessMessage(WorkspaceCopy::t(L::accountDeleted, language));
        setIsDeletingAccount(false);
        co_return;
    }
    const OperationError failure = OperationError::from(error);
    // Errors that are not server responses count as status 0 and fall through to their own
    // message, as a 403 does; 404 and, say, 503 get fixed texts.
    const int status = failure.backend && failure.backend->isServer() ? failure.backend->statusCode() : 0;
    if (status == 404)
        setErrorMessage(WorkspaceCopy::t(L::accountDeletionUnavailable, language));
    else if (status >= 500)
        setErrorMessage(WorkspaceCopy::t(L::accountDeletionIncomplete, language));
    else
        setErrorMessage(failure.message);
    setIsDeletingAccount(false);
}

void NativeAppState::handleAuthCallback(const QUrl &url)
{
    const QUrlQuery query(url);
    // This test comes first, so a URL with both web_login=1 and type=recovery in its query is left
    // alone.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        if (name == u"web_login" && value == u"1")
            return; // the shell's web sign-in handles its own return
    // The whole URL is searched, not just the query, so the marker is also found in the fragment,
    // in any letter case.
    if (!url.toString(QUrl::FullyEncoded).toLower().contains(u"type=recovery"))
        return;
    runRecovery(url);
}

QCoro::Task<void> NativeAppState::runRecovery(QUrl url)
{
    QPointer<NativeAppState> self(this);
    // A shared pointer of its own keeps the client alive during the request even if the store goes
    // away.
    std::shared_ptr<NativeSupabaseClient> client = m_supabase;
    std::optional<NativePasswordRecovery> recovery;
    std::exception_ptr error;
    try {
        recovery = co_await client->completePasswordRecovery(url);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        const QString text = NativeSupabaseClient::userFacingMessage(error);
        setAuthErrorMessage(text);
        setErrorMessage(text);
        co_return;
    }
    if (recovery->switchesUser()) {
        // Someone else is signed in and their lists are on screen: nothing is
        // stored until the user agrees to the switch.
        m_pendingRecovery = recovery;
        // A missing email becomes an empty string, which still differs from the nullopt that
        // cancelling sets.
        setPendingAccountSwitchEmail(recovery->session.user.email.value_or(QString()));
        co_return;
    }
    setIsAuthenticated(true);
    setIsPasswordRecoveryPending(true);
    setAuthErrorMessage(std::nullopt);
}

void NativeAppState::confirmPendingAccountSwitch()
{
    if (!m_pendingRecovery)
        return;
    // A copy, so the commit below does not depend on what signOut() does to the member.
    const NativePasswordRecovery recovery = *m_pendingRecovery;
    // The old user's session, lists and reminders go first, as in any sign-out.
    signOut();
    m_supabase->commitPasswordRecovery(recovery);
    setIsAuthenticated(true);
    setIsPasswordRecoveryPending(true);
    setAuthErrorMessage(std::nullopt);
    startInitialDataLoad();
}

void NativeAppState::cancelPendingAccountSwitch()
{
    m_pendingRecovery.reset();
    setPendingAccountSwitchEmail(std::nullopt);
}
