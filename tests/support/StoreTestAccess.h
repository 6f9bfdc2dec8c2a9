/*
 * Lends tests a thin handle on a running store, through which they put single pieces of its state
 * in place before or between the operations under test. The testAccess() overloads build the
 * handle from a reference, a raw pointer or a unique_ptr, and each method forwards straight to the
 * store's method of the same name. The handle holds no state but the reference, so several handles
 * on one store all act on that store.
 */
#pragma once

// The one way a test sets the store's published state directly: to arrange a
// list or a flag that an operation then works on. Interface code has no such way.

#include "Store/NativeAppState.h"

#include <memory>

// Cheap to make and to copy, so it is best used as a temporary, as in
// testAccess(m_store).setIsAuthenticated(true). A handle kept in a variable must not be used once
// its store is gone, for example after LocalBackendStore::signIn() has replaced it.
class NativeAppStateTestAccess {
public:
    explicit NativeAppStateTestAccess(NativeAppState &store) : m_store(store) {}

    // LocalBackendStore::signInWith() calls this before it runs loadUserData().
    void setIsAuthenticated(bool value) { m_store.setIsAuthenticated(value); }
    // Not a coroutine itself: it hands on the store's own task, so the handle may be gone while
    // that task is awaited, but the store may not.
    QCoro::Task<void> waitForRunningLoads() { return m_store.waitForRunningLoads(); }
    // The offline snapshots written as they are now (they are written on a worker, later).
    void finishSnapshotWrites() { m_store.finishSnapshotWrites(); }
    void setIsLoading(bool value) { m_store.setIsLoading(value); }
    // LocalBackendStore::signInWith() waits for hasLoadedInitialData(), so a test that sets this
    // by hand moves the same flag such waits look at.
    void setHasLoadedInitialData(bool value) { m_store.setHasLoadedInitialData(value); }
    void setIsRefreshing(bool value) { m_store.setIsRefreshing(value); }
    void setDeferredItemsLoadState(NativeDataLoadState value) { m_store.setDeferredItemsLoadState(value); }
    void setLibraryLoadState(NativeDataLoadState value) { m_store.setLibraryLoadState(value); }
    void setTrashLoadState(NativeDataLoadState value) { m_store.setTrashLoadState(value); }
    void setErrorMessage(const std::optional<QString> &value) { m_store.setErrorMessage(value); }
    void setAuthErrorMessage(const std::optional<QString> &value) { m_store.setAuthErrorMessage(value); }
    void setAuthSuccessMessage(const std::optional<QString> &value) { m_store.setAuthSuccessMessage(value); }
    void setIsPasswordRecoveryPending(bool value) { m_store.setIsPasswordRecoveryPending(value); }
    void setAuthenticatingProvider(const std::optional<NativeIdentityProvider> &value) { m_store.setAuthenticatingProvider(value); }
    // std::nullopt and an empty list are different values here: no results held at all, against
    // results with no entries. The query, loading and failed values have setters of their own, and
    // this handle does not set them along.
    void setLibrarySearchResults(const std::optional<QList<NativeLibraryItem>> &value) { m_store.setLibrarySearchResults(value); }
    void setLibrarySearchCompletedQuery(const QString &value) { m_store.setLibrarySearchCompletedQuery(value); }
    void setIsLibrarySearchLoading(bool value) { m_store.setIsLibrarySearchLoading(value); }
    void setLibrarySearchFailed(bool value) { m_store.setLibrarySearchFailed(value); }
    void setItems(const QList<DeferredItem> &value) { m_store.setItems(value); }
    void setFolders(const QList<FavoriteFolder> &value) { m_store.setFolders(value); }
    void setLibraryItems(const QList<NativeLibraryItem> &value) { m_store.setLibraryItems(value); }
    void setFolderItems(const QList<NativeFolderItem> &value) { m_store.setFolderItems(value); }
    void setTrashEntries(const QList<NativeTrashEntry> &value) { m_store.setTrashEntries(value); }
    void setProfile(const std::optional<UserProfile> &value) { m_store.setProfile(value); }
    void setIsProfileSaving(bool value) { m_store.setIsProfileSaving(value); }
    void setAuthIdentities(const QList<NativeAuthIdentity> &value) { m_store.setAuthIdentities(value); }
    void setAuthIdentitiesLoaded(bool value) { m_store.setAuthIdentitiesLoaded(value); }
    void setAuthIdentitiesLoadFailed(bool value) { m_store.setAuthIdentitiesLoadFailed(value); }
    void setIsSettingsRefreshing(bool value) { m_store.setIsSettingsRefreshing(value); }
    // The usage and its unavailable flag are passed on separately, so a test that needs a certain
    // pair sets both.
    void setAiCreditUsage(const std::optional<AICreditUsage> &value) { m_store.setAiCreditUsage(value); }
    void setAiCreditUsageUnavailable(bool value) { m_store.setAiCreditUsageUnavailable(value); }
    void setAgentCreditUsage(const std::optional<AgentCreditUsage> &value) { m_store.setAgentCreditUsage(value); }
    void setAgentCreditUsageUnavailable(bool value) { m_store.setAgentCreditUsageUnavailable(value); }
    void setStorageUsage(const std::optional<StorageUsage> &value) { m_store.setStorageUsage(value); }
    void setStorageUsageUnavailable(bool value) { m_store.setStorageUsageUnavailable(value); }
    void setIsIdentityActionInProgress(bool value) { m_store.setIsIdentityActionInProgress(value); }
    void setIsDeletingAccount(bool value) { m_store.setIsDeletingAccount(value); }
    void setIdentitySuccessMessage(const std::optional<QString> &value) { m_store.setIdentitySuccessMessage(value); }
    void setPendingAccountSwitchEmail(const std::optional<QString> &value) { m_store.setPendingAccountSwitchEmail(value); }

private:
    // Not owned. Being a reference, it cannot be pointed at another store later.
    NativeAppState &m_store;
};

inline NativeAppStateTestAccess testAccess(NativeAppState &store)
{
    return NativeAppStateTestAccess(store);
}
// The pointer must not be null, since it is dereferenced at once.
inline NativeAppStateTestAccess testAccess(NativeAppState *store)
{
    return NativeAppStateTestAccess(*store);
}
// Takes the owner by reference, so ownership stays with the caller. It must hold a store at the
// time of the call.
inline NativeAppStateTestAccess testAccess(const std::unique_ptr<NativeAppState> &store)
{
    return NativeAppStateTestAccess(*store);
}
