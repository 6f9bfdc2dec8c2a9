#include "NativeAppState.h"
#include "UnsavedWork.h"

#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNotifications.h"
#include "Platform/NativeThumbnailImageLoader.h"

void NativeAppState::signOut()
{
    // Whatever the user typed and the backend does not hold yet is kept on this
    // device for this account only, and offered back when it signs in again.
    if (auto *unsaved = findChild<UnsavedWork *>(QStringLiteral("UnsavedWork"), Qt::FindDirectChildrenOnly)) {
        if (const std::optional<QUuid> user = profileUserID())
            unsaved->writeRecovery(*user);
        unsaved->clear();
    }
    // The offline snapshots take the last changes along before the lists are cleared.
    startSnapshotWrites(true);
    m_pendingDeletions.clear();
    m_refreshGeneration.invalidate();
    ++m_signInEpoch;

    // Cancelled runs may still resume; they finish on their own state, and the
    // raised counters keep them from applying anything.
    ++m_userDataLoadID;
    m_loadToken->cancel();
    m_userDataLoad = std::make_unique<SingleFlight<UserDataLoadResult>>();
    m_sessionRefresh = std::make_unique<SingleFlight<void>>();
    // The running flush stops too: its send in flight is aborted and nothing
    // further goes out for the user who left.
    if (m_libraryReorderCancel)
        m_libraryReorderCancel->cancel();
    m_libraryReorderCancel.reset();
    m_libraryReorder = std::make_unique<SingleFlight<void>>();
    m_pendingLibraryReorders.clear();
    m_pendingRecovery.reset();

    NativeSessionStore &store = m_supabase->sessionStore();
    store.clearGooglePKCEVerifier();
    store.clear();

    NativeThumbnailImageLoader::removeAllCachedImages();
    m_notifications->removeAllNotifications();

    // The signed-out user's snapshot is not put in place only to be cleared.
    discardCachedSnapshots();
    setIsAuthenticated(false);
    setIsRefreshing(false);
    setErrorMessage(std::nullopt);
    setItems({});
    setFolders({});
    setLibraryItems({});
    setLibrarySearchResults(std::nullopt);
    setLibrarySearchCompletedQuery(QString());
    setIsLibrarySearchLoading(false);
    setLibrarySearchFailed(false);
    setLibrarySearchWithoutAi(false);
    // The next account answers for itself.
    setThirdPartyAiConsent(std::nullopt);
    setRequestedGlobalSearchQuery(QString());
    setFolderItems({});
    setTrashEntries({});
    setDeferredItemsLoadState(NativeDataLoadState::idle);
    setLibraryLoadState(NativeDataLoadState::idle);
    setTrashLoadState(NativeDataLoadState::idle);
    setProfile(std::nullopt);
    setHasLoadedInitialData(false);
    m_startupSnapshotApplied = false;
    setShowsStartupSnapshot(false);
    setIsOffline(false);
    setAuthIdentities({});
    setAuthIdentitiesLoaded(false);
    setAuthIdentitiesLoadFailed(false);
    setIsSettingsRefreshing(false);
    setAiCreditUsage(std::nullopt);
    setAiCreditUsageUnavailable(false);
    setAgentCreditUsage(std::nullopt);
    setAgentCreditUsageUnavailable(false);
    setStorageUsage(std::nullopt);
    setStorageUsageUnavailable(false);
    setIsIdentityActionInProgress(false);
    setAuthenticatingProvider(std::nullopt);
    setIdentitySuccessMessage(std::nullopt);
    setPendingAccountSwitchEmail(std::nullopt);
}
