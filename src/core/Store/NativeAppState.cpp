/*
 * Builds the app's central state object and publishes its values to listeners. The constructor
 * sets up the client, the notifications and the proxy, then restores the stored session, at once
 * or after the session store has loaded. A stored session marks the user as signed in and starts
 * the first data load. From then on state changes through setters that store a value and emit its
 * signal when it differs. The folder, link and library lists also raise a version number, and the
 * library list records which rows changed.
 */
#include "NativeAppState.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNetwork.h"
#include "Platform/NativeNotifications.h"
#include "Platform/NativeTransportProxy.h"
#include "Platform/UserSettings.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QRegularExpression>

NativeAppState::NativeAppState(QObject *parent) : NativeAppState(Services{}, parent) {}

// A service that is not passed in is replaced by the shared one. The client sits in a shared_ptr
// so that a running coroutine can hold its own reference and outlast this object.
NativeAppState::NativeAppState(Services services, QObject *parent)
    : QObject(parent),
      m_supabase(std::make_shared<NativeSupabaseClient>(
          services.sessionStore ? *services.sessionStore : NativeSessionStore::shared(), services.urlSession)),
      m_notifications(services.notifications ? services.notifications : &NativeNotificationManager::shared()),
      m_sessionRefresh(std::make_unique<SingleFlight<void>>()),
      m_userDataLoad(std::make_unique<SingleFlight<UserDataLoadResult>>()),
      m_libraryProcessing(std::make_unique<SingleFlight<void>>()),
      m_libraryReorder(std::make_unique<SingleFlight<void>>()),
      m_loadToken(std::make_shared<CancellationToken>())
{
    // The language is looked up at each call, so a later change of language is followed. The
    // lambda captures nothing, so the manager may keep it after this object is gone.
    m_notifications->setLanguageProvider([] { return NativeLocalization::currentLanguage().rawValue(); });

    // The proxy fronts the shared network session only; an injected session
    // brings its own transport.
    if (!services.urlSession) {
        NativeTransportProxy::Options options;
        // With no configured address the probe host stays at its default.
        if (const auto url = NativeConfig::supabaseURL())
            options.probeHost = url->host();
        NativeTransportProxy::shared().setOptions(options);
        NativeTransportProxy::activate();
    }

    NativeSessionStore &store = m_supabase->sessionStore();
    if (store.isLoaded()) {
        // Signals sent from here go out before the creator can connect to this object, so it has
        // to read the first values itself.
        restoreStoredSession();
        return;
    }
    // The credential store answers asynchronously: until it has, the store is
    // loading and nobody is signed in.
    [](QPointer<NativeAppState> self, NativeSessionStore *store) -> QCoro::Task<void> {
        // The pointers are parameters, not captures: a coroutine copies its parameters into its
        // frame, while captures would go away with the temporary lambda at the first suspension.
        // The QPointer turns null if this object is destroyed during the load.
        co_await store->load();
        if (self)
            self->restoreStoredSession();
    }(this, &store);
}

NativeAppState::~NativeAppState()
{
    discardCachedSnapshots();
    // The offline snapshot holds the last change even when the app quits right after it;
    // and the worker writes into the snapshot store, which may go once this returns.
    finishSnapshotWrites();
    // Work still in flight holds the client: it must not go on sending for a store
    // (and a window) that is gone.
    m_supabase->close();
}

void NativeAppState::restoreStoredSession()
{
    // Having a session in the store is all that counts as signed in at this point.
    const bool stored = m_supabase->sessionStore().read().has_value();
    // Initial values: the observer of isAuthenticated does not run for them.
    m_isAuthenticated = stored;
    // Sent without comparing, so a listener that connected while the store was loading hears the
    // outcome even when it is still false.
    emit isAuthenticatedChanged();
    m_isLoading = stored;
    emit isLoadingChanged();
    // Comes last, so that the load already finds the signed-in and loading flags in place.
    if (stored)
        startInitialDataLoad();
}

void NativeAppState::setIsAuthenticated(bool value)
{
    // Setting true twice gets past here once, so the pending consent is not sent a second time by
    // a repeated assignment.
    if (!assign(m_isAuthenticated, value))
        return;
    emit isAuthenticatedChanged();
    if (value) {
        // QCoro runs a task at once up to its first suspension, and the coroutine goes on after
        // the returned task is dropped. The setter therefore does not wait for the request.
        [](QPointer<NativeAppState> self) -> QCoro::Task<void> {
            if (self)
                co_await self->consumePendingMarketingEmailOptIn();
        }(this);
    }
}

QCoro::Task<void> NativeAppState::consumePendingMarketingEmailOptIn()
{
    UserSettings &settings = UserSettings::shared();
    // The key being there, not its value, means an answer is waiting: a stored false is sent too.
    if (!settings.contains(marketingEmailPendingKey))
        co_return;
    const bool granted = settings.value(marketingEmailPendingKey).toBool();
    // This copy keeps the client alive during the request, even if the state object is destroyed
    // meanwhile.
    std::shared_ptr<NativeSupabaseClient> client = m_supabase;
    try {
        co_await client->syncMarketingEmailConsent(granted);
    } catch (...) {
        co_return; // the key stays, so the next sign-in sends it again
    }
    // Reached only when the request did not throw. The store is fetched again because setShared()
    // may have switched it during the wait.
    UserSettings::shared().remove(marketingEmailPendingKey);
}

// Takes the profile's name, then the session's email up to the @, then a default in the current
// language. A profile name made only of spaces counts as missing.
QString NativeAppState::displayName() const
{
    if (m_profile && m_profile->displayName) {
        const QString trimmed = m_profile->displayName->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (const auto session = m_supabase->sessionStore().read(); session && session->user.email) {
        // Empty pieces are dropped, so an email with nothing before the @ gives the part after it,
        // and a lone "@" falls through to the default name.
        const QStringList pieces = session->user.email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
    }
    return WorkspaceCopy::t(L::defaultUserName, NativeLocalization::currentLanguage());
}

std::optional<QUrl> NativeAppState::accountAvatarURL() const
{
    // The profile's URL is returned as it is; the checks below apply just to the text kept in the
    // session.
    if (m_profile && m_profile->avatarURL)
        return m_profile->avatarURL;
    if (const auto session = m_supabase->sessionStore().read(); session && session->user.avatarURL) {
        const QString text = session->user.avatarURL->trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // StrictMode turns malformed text down instead of mending it. The scheme test then refuses
        // relative text such as "me.png", which is a valid QUrl but names no place to load from.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

std::optional<QUuid> NativeAppState::profileUserID() const
{
    if (const auto session = m_supabase->sessionStore().read())
        return session->user.id;
    return std::nullopt;
}

bool NativeAppState::isCancellation(const std::exception_ptr &error)
{
    // The null test comes first, so from() is given only a real exception.
    return error && OperationError::from(error).isCancellation();
}

// Meant to be asked after a wait, with the user id and epoch noted before it. Both must match,
// because the id alone cannot tell two sign-ins of the same user apart.
bool NativeAppState::isSameSignIn(const std::optional<QUuid> &userID, quint64 epoch) const
{
    // Asked with no session stored is the same sign-in only while none is stored.
    return epoch == m_signInEpoch && profileUserID() == userID;
}

void NativeAppState::reportFailure(const std::exception_ptr &error)
{
    // A cancelled operation leaves the current message standing; it is neither replaced nor
    // cleared.
    if (!isCancellation(error))
        setErrorMessage(NativeSupabaseClient::userFacingMessage(error));
}

// ---- Published properties: each announces a change, never an assignment of the same value ----

void NativeAppState::setSelectedTab(AppTab value)
{
    if (assign(m_selectedTab, value))
        emit selectedTabChanged();
}

void NativeAppState::setIsLoading(bool value)
{
    if (assign(m_isLoading, value))
        emit isLoadingChanged();
}

void NativeAppState::setHasLoadedInitialData(bool value)
{
    if (assign(m_hasLoadedInitialData, value))
        emit hasLoadedInitialDataChanged();
}

void NativeAppState::setIsRefreshing(bool value)
{
    if (assign(m_isRefreshing, value))
        emit isRefreshingChanged();
}

void NativeAppState::setShowsStartupSnapshot(bool value)
{
    if (assign(m_showsStartupSnapshot, value))
        emit showsStartupSnapshotChanged();
}

void NativeAppState::setIsOffline(bool value)
{
    if (assign(m_isOffline, value))
        emit isOfflineChanged();
}

void NativeAppState::setDeferredItemsLoadState(NativeDataLoadState value)
{
    // Runs before the comparison, so it happens while the old value is still in place and even
    // when the new one turns out to be equal. The setters of the library load state, the items,
    // folders, library items and folder links keep the same order.
    settleCachedSnapshots();
    if (assign(m_deferredItemsLoadState, value))
        emit deferredItemsLoadStateChanged();
}

void NativeAppState::setLibraryLoadState(NativeDataLoadState value)
{
    settleCachedSnapshots();
    if (assign(m_libraryLoadState, value))
        emit libraryLoadStateChanged();
}

void NativeAppState::setTrashLoadState(NativeDataLoadState value)
{
    if (assign(m_trashLoadState, value))
        emit trashLoadStateChanged();
}

void NativeAppState::setErrorMessage(const std::optional<QString> &value)
{
    // The same text twice in a row emits once. For a repeated failure to be announced again, the
    // message has to be cleared with nullopt in between.
    if (assign(m_errorMessage, value))
        emit errorMessageChanged();
}

void NativeAppState::setAuthErrorMessage(const std::optional<QString> &value)
{
    if (assign(m_authErrorMessage, value))
        emit authErrorMessageChanged();
}

void NativeAppState::setAuthSuccessMessage(const std::optional<QString> &value)
{
    if (assign(m_authSuccessMessage, value))
        emit authSuccessMessageChanged();
}

void NativeAppState::setIsPasswordRecoveryPending(bool value)
{
    if (assign(m_isPasswordRecoveryPending, value))
        emit isPasswordRecoveryPendingChanged();
}

void NativeAppState::setAuthenticatingProvider(const std::optional<NativeIdentityProvider> &value)
{
    if (assign(m_authenticatingProvider, value))
        emit authenticatingProviderChanged();
}

void NativeAppState::setEmail(const QString &value)
{
    if (assign(m_email, value))
        emit emailChanged();
}

void NativeAppState::setPassword(const QString &value)
{
    if (assign(m_password, value))
        emit passwordChanged();
}

void NativeAppState::setLibrarySearchQuery(const QString &value)
{
    if (assign(m_librarySearchQuery, value))
        emit librarySearchQueryChanged();
}

void NativeAppState::setRequestedGlobalSearchQuery(const QString &value)
{
    if (assign(m_requestedGlobalSearchQuery, value))
        emit requestedGlobalSearchQueryChanged();
}

void NativeAppState::setLibrarySearchResults(const std::optional<QList<NativeLibraryItem>> &value)
{
    // No results and an empty list are different values, so going from one to the other is
    // announced.
    if (assign(m_librarySearchResults, value))
        emit librarySearchResultsChanged();
}

void NativeAppState::setLibrarySearchCompletedQuery(const QString &value)
{
    if (assign(m_librarySearchCompletedQuery, value))
        emit librarySearchCompletedQueryChanged();
}

void NativeAppState::setIsLibrarySearchLoading(bool value)
{
    if (assign(m_isLibrarySearchLoading, value))
        emit isLibrarySearchLoadingChanged();
}

void NativeAppState::setLibrarySearchFailed(bool value)
{
    if (assign(m_librarySearchFailed, value))
        emit librarySearchFailedChanged();
}

void NativeAppState::setLibrarySearchWithoutAi(bool value)
{
    if (assign(m_librarySearchWithoutAi, value))
        emit librarySearchWithoutAiChanged();
}

void NativeAppState::setItems(const QList<DeferredItem> &value)
{
    settleCachedSnapshots();
    if (assign(m_items, value))
        emit itemsChanged();
}

void NativeAppState::setFolders(const QList<FavoriteFolder> &value)
{
    settleCachedSnapshots();
    if (assign(m_folders, value)) {
        // Raised before the signal, so a slot that compares ListVersions already sees the new
        // number. An equal list leaves it alone, and whatever was built for that version still
        // holds.
        ++m_listVersions.folders;
        emit foldersChanged();
    }
}

// Finds the changed rows instead of using assign(), and keeps them for readers to ask for through
// LibraryItemsChange::between(). A caller that passes `known` vouches that it leads from the
// current list to `value`: rows outside it are not compared.
void NativeAppState::setLibraryItems(const QList<NativeLibraryItem> &value, std::optional<ListChangeSpan> known)
{
    settleCachedSnapshots();
    // The rows that changed are found once, here, for every reader that follows the
    // list row by row (a change of one item among many costs that item, not a
    // second pass over the library per reader).
    ListChangeSpan span;
    if (known) {
        // A row replaced by one that reads the same is no change.
        span = *known;
        // Only the head moves; the ends stay as given. With a known span of 5 to 8 in both lists,
        // and rows 5 and 6 equal, the head stops at 7 and row 7 alone remains. If row 7 is equal
        // too, the head reaches 8 and the span is empty. A pure insertion has head equal to
        // beforeEnd, so nothing is compared.
        while (span.head < span.beforeEnd && span.head < span.afterEnd
               && sameLibraryItem(m_libraryItems.at(span.head), value.at(span.head)))
            ++span.head;
    } else {
        // Large lists are scanned with help from a pool thread, but the call returns only after a
        // started helper is done, so both lists stay valid while they are read.
        span = changedLibrarySpan(m_libraryItems, value);
    }
    // A list with equal rows in other storage ends here too: the old storage stays and no change
    // is recorded.
    if (span.isEmpty())
        return;
    ++m_listVersions.items;
    // Must come before the assignment, while m_libraryItems still has the old storage. QList
    // shares its data on copy, so the list held afterwards has the address recorded here for
    // `value`. The old address serves for comparing only, since its storage may be freed once no
    // list holds it.
    m_lastLibraryItemsChange = LibraryItemsChange{m_libraryItems.constData(), m_libraryItems.size(), value.constData(),
                                                  value.size(), span};
    m_libraryItems = value;
    // Sent last, so a slot finds the list, its version and the change record in agreement.
    emit libraryItemsChanged();
}

void NativeAppState::setFolderItems(const QList<NativeFolderItem> &value)
{
    settleCachedSnapshots();
    if (assign(m_folderItems, value)) {
        // Links are counted apart from folders, so a reader can tell which of the two lists
        // changed.
        ++m_listVersions.links;
        emit folderItemsChanged();
    }
}

void NativeAppState::setTrashEntries(const QList<NativeTrashEntry> &value)
{
    if (assign(m_trashEntries, value))
        emit trashEntriesChanged();
}

void NativeAppState::setProfile(const std::optional<UserProfile> &value)
{
    // displayName() and accountAvatarURL() read the profile first, so their answers can change
    // along with this signal.
    if (assign(m_profile, value))
        emit profileChanged();
}

void NativeAppState::setIsProfileSaving(bool value)
{
    if (assign(m_isProfileSaving, value))
        emit isProfileSavingChanged();
}

void NativeAppState::setAuthIdentities(const QList<NativeAuthIdentity> &value)
{
    if (assign(m_authIdentities, value))
        emit authIdentitiesChanged();
}

void NativeAppState::setAuthIdentitiesLoaded(bool value)
{
    if (assign(m_authIdentitiesLoaded, value))
        emit authIdentitiesLoadedChanged();
}

void NativeAppState::setAuthIdentitiesLoadFailed(bool value)
{
    if (assign(m_authIdentitiesLoadFailed, value))
        emit authIdentitiesLoadFailedChanged();
}

void NativeAppState::setIsSettingsRefreshing(bool value)
{
    if (assign(m_isSettingsRefreshing, value))
        emit isSettingsRefreshingChanged();
}

void NativeAppState::setAiCreditUsage(const std::optional<AICreditUsage> &value)
{
    if (assign(m_aiCreditUsage, value))
        emit aiCreditUsageChanged();
}

void NativeAppState::setAiCreditUsageUnavailable(bool value)
{
    // Separate from the usage value: setting one leaves the other as it was. A caller that changes
    // both sends two signals, and a slot on the first still sees the old state of the second. The
    // agent credit and storage pairs work alike.
    if (assign(m_aiCreditUsageUnavailable, value))
        emit aiCreditUsageUnavailableChanged();
}

void NativeAppState::setAgentCreditUsage(const std::optional<AgentCreditUsage> &value)
{
    if (assign(m_agentCreditUsage, value))
        emit agentCreditUsageChanged();
}

void NativeAppState::setAgentCreditUsageUnavailable(bool value)
{
    if (assign(m_agentCreditUsageUnavailable, value))
        emit agentCreditUsageUnavailableChanged();
}

void NativeAppState::setStorageUsage(const std::optional<StorageUsage> &value)
{
    if (assign(m_storageUsage, value))
        emit storageUsageChanged();
}

void NativeAppState::setStorageUsageUnavailable(bool value)
{
    if (assign(m_storageUsageUnavailable, value))
        emit storageUsageUnavailableChanged();
}

void NativeAppState::setIsIdentityActionInProgress(bool value)
{
    if (assign(m_isIdentityActionInProgress, value))
        emit isIdentityActionInProgressChanged();
}

void NativeAppState::setIsDeletingAccount(bool value)
{
    if (assign(m_isDeletingAccount, value))
        emit isDeletingAccountChanged();
}

void NativeAppState::setIdentitySuccessMessage(const std::optional<QString> &value)
{
    // Like the error message, a repeated success text is announced again only after it was
    // cleared.
    if (assign(m_identitySuccessMessage, value))
        emit identitySuccessMessageChanged();
}

void NativeAppState::setPendingAccountSwitchEmail(const std::optional<QString> &value)
{
    // An absent email and an empty string count as different values, so nullopt is the way to
    // clear it.
    if (assign(m_pendingAccountSwitchEmail, value))
        emit pendingAccountSwitchEmailChanged();
}
