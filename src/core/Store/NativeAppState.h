#pragma once

#include "Backend/NativeModels.h"
#include "Backend/NativeSupabaseClient.h"
#include "Backend/OperationOutcome.h"
#include "Canvas/CanvasSearchText.h"
#include "Store/ListChange.h"
#include "Support/CallOutcome.h"
#include "Texts/AppCopy.h"
#include "Support/Cancellation.h"
#include "Support/SingleFlight.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class NativeNotificationManager;
class NativeSessionStore;
class QNetworkAccessManager;

enum class NativeIdentityProvider { google, apple };

// The central store of the application: the signed-in state, every list the
// windows show, and the operations that keep them in step with the backend.
// One instance lives as long as the application. Main thread only: every
// coroutine comes back to the main thread before it touches a field, and checks
// a QPointer, the load generation or the signed-in user first.
class NativeAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoadedInitialData READ hasLoadedInitialData NOTIFY hasLoadedInitialDataChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool showsStartupSnapshot READ showsStartupSnapshot NOTIFY showsStartupSnapshotChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(NativeDataLoadState deferredItemsLoadState READ deferredItemsLoadState NOTIFY deferredItemsLoadStateChanged)
    Q_PROPERTY(NativeDataLoadState libraryLoadState READ libraryLoadState NOTIFY libraryLoadStateChanged)
    Q_PROPERTY(NativeDataLoadState trashLoadState READ trashLoadState NOTIFY trashLoadStateChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> authErrorMessage READ authErrorMessage NOTIFY authErrorMessageChanged)
    Q_PROPERTY(std::optional<QString> authSuccessMessage READ authSuccessMessage NOTIFY authSuccessMessageChanged)
    Q_PROPERTY(bool isPasswordRecoveryPending READ isPasswordRecoveryPending NOTIFY isPasswordRecoveryPendingChanged)
    Q_PROPERTY(std::optional<NativeIdentityProvider> authenticatingProvider READ authenticatingProvider NOTIFY authenticatingProviderChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString librarySearchQuery READ librarySearchQuery WRITE setLibrarySearchQuery NOTIFY librarySearchQueryChanged)
    Q_PROPERTY(QString requestedGlobalSearchQuery READ requestedGlobalSearchQuery WRITE setRequestedGlobalSearchQuery NOTIFY requestedGlobalSearchQueryChanged)
    Q_PROPERTY(std::optional<QList<NativeLibraryItem>> librarySearchResults READ librarySearchResults NOTIFY librarySearchResultsChanged)
    Q_PROPERTY(QString librarySearchCompletedQuery READ librarySearchCompletedQuery NOTIFY librarySearchCompletedQueryChanged)
    Q_PROPERTY(bool isLibrarySearchLoading READ isLibrarySearchLoading NOTIFY isLibrarySearchLoadingChanged)
    Q_PROPERTY(bool librarySearchFailed READ librarySearchFailed NOTIFY librarySearchFailedChanged)
    Q_PROPERTY(bool librarySearchWithoutAi READ librarySearchWithoutAi NOTIFY librarySearchWithoutAiChanged)
    Q_PROPERTY(std::optional<bool> thirdPartyAiConsent READ thirdPartyAiConsent NOTIFY thirdPartyAiConsentChanged)
    Q_PROPERTY(QList<DeferredItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<FavoriteFolder> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QList<NativeLibraryItem> libraryItems READ libraryItems NOTIFY libraryItemsChanged)
    Q_PROPERTY(QList<NativeFolderItem> folderItems READ folderItems NOTIFY folderItemsChanged)
    Q_PROPERTY(QList<NativeTrashEntry> trashEntries READ trashEntries NOTIFY trashEntriesChanged)
    Q_PROPERTY(std::optional<UserProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(bool isProfileSaving READ isProfileSaving NOTIFY isProfileSavingChanged)
    Q_PROPERTY(QList<NativeAuthIdentity> authIdentities READ authIdentities NOTIFY authIdentitiesChanged)
    Q_PROPERTY(bool authIdentitiesLoaded READ authIdentitiesLoaded NOTIFY authIdentitiesLoadedChanged)
    Q_PROPERTY(bool authIdentitiesLoadFailed READ authIdentitiesLoadFailed NOTIFY authIdentitiesLoadFailedChanged)
    Q_PROPERTY(bool isSettingsRefreshing READ isSettingsRefreshing NOTIFY isSettingsRefreshingChanged)
    Q_PROPERTY(std::optional<AICreditUsage> aiCreditUsage READ aiCreditUsage NOTIFY aiCreditUsageChanged)
    Q_PROPERTY(bool aiCreditUsageUnavailable READ aiCreditUsageUnavailable NOTIFY aiCreditUsageUnavailableChanged)
    Q_PROPERTY(std::optional<AgentCreditUsage> agentCreditUsage READ agentCreditUsage NOTIFY agentCreditUsageChanged)
    Q_PROPERTY(bool agentCreditUsageUnavailable READ agentCreditUsageUnavailable NOTIFY agentCreditUsageUnavailableChanged)
    Q_PROPERTY(std::optional<StorageUsage> storageUsage READ storageUsage NOTIFY storageUsageChanged)
    Q_PROPERTY(bool storageUsageUnavailable READ storageUsageUnavailable NOTIFY storageUsageUnavailableChanged)
    Q_PROPERTY(bool isIdentityActionInProgress READ isIdentityActionInProgress NOTIFY isIdentityActionInProgressChanged)
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount NOTIFY isDeletingAccountChanged)
    Q_PROPERTY(std::optional<QString> identitySuccessMessage READ identitySuccessMessage NOTIFY identitySuccessMessageChanged)
    Q_PROPERTY(std::optional<QString> pendingAccountSwitchEmail READ pendingAccountSwitchEmail NOTIFY pendingAccountSwitchEmailChanged)

public:
    // What the store runs over. Empty fields: the process-wide services (the
    // shared session store, the shared network session behind the transport
    // proxy, the shared notification manager). Tests hand in their own.
    struct Services {
        NativeSessionStore *sessionStore = nullptr;
        QNetworkAccessManager *urlSession = nullptr;
        NativeNotificationManager *notifications = nullptr;
    };

    struct UserDataLoadResult {
        bool coreDataLoaded = false;
        bool hasFailures = false;
        friend bool operator==(const UserDataLoadResult &, const UserDataLoadResult &) = default;
    };

    // The eight parts of a user-data load, in the order they start.
    enum class UserDataLoadPart { items, folders, libraryItems, folderItems, trashItems, trashFavorites, profile, authIdentities };

    // One queued reorder of the library operations, waiting to be sent. A newer
    // request under the same key replaces one that has not gone out yet.
    struct LibraryReorderRequest {
        enum class Kind { folders, favorites, deferred };
        Kind kind = Kind::folders;
        QString key;                    // the list it orders, e.g. "folders:root"
        std::optional<QUuid> folderID;  // folders: the parent, none at the root
        QList<QUuid> ids;               // the whole list in its new order
    };

    static inline const QString marketingEmailPendingKey = QStringLiteral("quorrel.marketingEmail.pending");
    static QString sessionExpiredText() { return WorkspaceCopy::t(L::errSessionExpired, NativeLocalization::currentLanguage()); }
    static QString webURLErrorText() { return WorkspaceCopy::t(L::errWebURL, NativeLocalization::currentLanguage()); }
    static QString partialLoadText() { return WorkspaceCopy::t(L::errPartialLoad, NativeLocalization::currentLanguage()); }
    // What an item edit keeps, in user-perceived characters: the title is cut to
    // the first, a sticker's trimmed text over the second is refused. Editors
    // bound their input by the same numbers so that nothing typed is lost here.
    static constexpr qsizetype libraryTitleLimit = 120;

    static constexpr qsizetype stickerTextLimit = 10000;

    explicit NativeAppState(QObject *parent = nullptr);
    explicit NativeAppState(Services services, QObject *parent = nullptr);
    ~NativeAppState() override;

    // The one backend client; other parts of the program call it directly.
    NativeSupabaseClient &supabase() const { return *m_supabase; }

    // Puts the offline snapshots read ahead at start-up in place now, waiting for the
    // read if it is still running. Reading or changing the lists or their load states does
    // it too, and so does the reader's end.
    void settleCachedSnapshots();

    AppTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(AppTab value);
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoadedInitialData() const { return m_hasLoadedInitialData; }
    bool isRefreshing() const { return m_isRefreshing; }
    // The start-up load runs behind the library of the offline snapshot, which is in place:
    // there is something to show before the backend answers.
    bool showsStartupSnapshot() const { return m_showsStartupSnapshot; }
    // The last user-data load heard nothing from the backend (no connection, no name, no
    // answer in time); the next load that gets any answer clears it.
    bool isOffline() const { return m_isOffline; }
    NativeDataLoadState deferredItemsLoadState() const { settleIfRead(); return m_deferredItemsLoadState; }
    NativeDataLoadState libraryLoadState() const { settleIfRead(); return m_libraryLoadState; }
    NativeDataLoadState trashLoadState() const { return m_trashLoadState; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &authErrorMessage() const { return m_authErrorMessage; }
    const std::optional<QString> &authSuccessMessage() const { return m_authSuccessMessage; }
    bool isPasswordRecoveryPending() const { return m_isPasswordRecoveryPending; }
    const std::optional<NativeIdentityProvider> &authenticatingProvider() const { return m_authenticatingProvider; }
    const QString &email() const { return m_email; }
    void setEmail(const QString &value);
    const QString &password() const { return m_password; }
    void setPassword(const QString &value);
    const QString &librarySearchQuery() const { return m_librarySearchQuery; }
    void setLibrarySearchQuery(const QString &value);
    const QString &requestedGlobalSearchQuery() const { return m_requestedGlobalSearchQuery; }
    void setRequestedGlobalSearchQuery(const QString &value);
    const std::optional<QList<NativeLibraryItem>> &librarySearchResults() const { return m_librarySearchResults; }
    const QString &librarySearchCompletedQuery() const { return m_librarySearchCompletedQuery; }
    bool isLibrarySearchLoading() const { return m_isLibrarySearchLoading; }
    bool librarySearchFailed() const { return m_librarySearchFailed; }
    // The shown results came from the basic routes only: the ranked search shares the query with
    // outside AI providers, which the user has not allowed.
    bool librarySearchWithoutAi() const { return m_librarySearchWithoutAi; }
    const QList<DeferredItem> &items() const { settleIfRead(); return m_items; }
    const QList<FavoriteFolder> &folders() const { settleIfRead(); return m_folders; }
    const QList<NativeLibraryItem> &libraryItems() const { settleIfRead(); return m_libraryItems; }
    // The latest change of `libraryItems` through its setter: which rows it changed.
    const LibraryItemsChange &lastLibraryItemsChange() const { return m_lastLibraryItemsChange; }
    const QList<NativeFolderItem> &folderItems() const { settleIfRead(); return m_folderItems; }
    const QList<NativeTrashEntry> &trashEntries() const { return m_trashEntries; }
    const std::optional<UserProfile> &profile() const { return m_profile; }
    bool isProfileSaving() const { return m_isProfileSaving; }
    const QList<NativeAuthIdentity> &authIdentities() const { return m_authIdentities; }
    bool authIdentitiesLoaded() const { return m_authIdentitiesLoaded; }
    bool authIdentitiesLoadFailed() const { return m_authIdentitiesLoadFailed; }
    bool isSettingsRefreshing() const { return m_isSettingsRefreshing; }
    const std::optional<AICreditUsage> &aiCreditUsage() const { return m_aiCreditUsage; }
    bool aiCreditUsageUnavailable() const { return m_aiCreditUsageUnavailable; }
    const std::optional<AgentCreditUsage> &agentCreditUsage() const { return m_agentCreditUsage; }
    bool agentCreditUsageUnavailable() const { return m_agentCreditUsageUnavailable; }
    const std::optional<StorageUsage> &storageUsage() const { return m_storageUsage; }
    bool storageUsageUnavailable() const { return m_storageUsageUnavailable; }
    bool isIdentityActionInProgress() const { return m_isIdentityActionInProgress; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    const std::optional<QString> &identitySuccessMessage() const { return m_identitySuccessMessage; }
    const std::optional<QString> &pendingAccountSwitchEmail() const { return m_pendingAccountSwitchEmail; }

    // ---- Derived account values ----
    QString displayName() const;
    std::optional<QUrl> accountAvatarURL() const;
    std::optional<QUuid> profileUserID() const;
    QCoro::Task<void> consumePendingMarketingEmailOptIn();

    // ---- Session keeping ----
    QCoro::Task<void> refreshSessionIfNeeded();
    QCoro::Task<void> refreshSession(bool force);
    void expireSession();
    QCoro::Task<NativeAuthSession> chatSession();

    // Every authenticated call of the store: refresh when the session is about to
    // expire, make the call, on an authentication failure force one refresh and
    // make it once more, on a second one expire the session. The error of the
    // last attempt is passed on.
    template <class T>
    QCoro::Task<T> withSessionRetry(std::function<QCoro::Task<T>(NativeSupabaseClient &)> call);

    // ---- Start-up and user-data load ----
    void startInitialDataLoad();
    // A window has painted its first frame with the library in it. When the offline snapshot
    // gave that frame its library, the start-up load's network set-up waits for it (or, with
    // no window to paint, for a moment past the read).
    static void startupFramePainted();
    // The offline snapshots are read and decoded on a worker while the window is
    // built. Whatever reads or changes the lists or their load states first puts them
    // in place (waiting for the worker if it has not finished), so no reader ever sees
    // the store without them and nothing is applied under them.
    struct CachedSnapshotRead;
    void settleIfRead() const
    {
        if (m_cachedSnapshotRead)
            const_cast<NativeAppState *>(this)->settleCachedSnapshots();
    }
    // Whether a read was started (there is a signed-in user).
    bool readCachedSnapshotsAhead();
    void discardCachedSnapshots();
    // Publishes that the start-up snapshot is in place; settling itself emits nothing, since
    // it may run inside any reader of the lists.
    void publishStartupSnapshot();
    // The offline snapshots' writes (see persistLibraryCache).
    struct SnapshotWrites;
    void scheduleSnapshotWrites();
    // Starts the pending writes with the lists as they are now; `queued`: after a
    // write that still runs, instead of leaving them for its end.
    void startSnapshotWrites(bool queued);
    // Waits for the running write, then writes what is pending on this thread.
    void finishSnapshotWrites();
    // Forgets the pending writes and waits for the running one (nothing is written
    // for this user after it returns).
    void dropSnapshotWrites();
    // Resumes once the snapshots read ahead are in place.
    QCoro::Task<void> cachedSnapshotsSettled();
    QCoro::Task<UserDataLoadResult> loadUserData(bool allowUnauthenticated = false);
    void enqueuePendingLibraryProcessing();
    // A load that reads what the backend holds after a change this store just made:
    // a load already running may have read before the change, so it is waited for
    // and a fresh one runs. Does nothing while signed out.
    QCoro::Task<void> reloadAfterChange();
    bool isUserDataLoadRunning() const { return m_userDataLoad->isRunning(); }
    bool isLibraryProcessingRunning() const { return m_libraryProcessing->isRunning(); }

    // ---- Trash entries and folder decoration ----
    static QList<NativeTrashEntry> makeTrashEntries(const QList<DeferredItem> &items,
                                                    const QList<NativeLibraryItem> &libraryItems);
    void applyTrashSnapshot(const QList<NativeTrashEntry> &entries, bool favorites);
    // The trash after replacing the entries of one side (library entries, or read-later and to-do ones).
    QList<NativeTrashEntry> withTrashSnapshot(const QList<NativeTrashEntry> &current,
                                              const QList<NativeTrashEntry> &entries, bool favorites) const;
    static QList<FavoriteFolder> decorateFolders(const QList<FavoriteFolder> &folders,
                                                 const QList<NativeFolderItem> &folderItems,
                                                 const QList<NativeLibraryItem> &libraryItems);
    static QList<NativeFolderItem> sortedFolderItems(QList<NativeFolderItem> links,
                                                     const QHash<QUuid, const NativeLibraryItem *> &favoriteByID);

    // ---- Account deletion and sign-in callbacks ----
    // The web sign-in stored a session: signed in from it, the sign-in form and its
    // messages cleared, and the first load started. Nothing happens without a stored session.
    void completeWebSignIn();
    void deleteAccount();
    void handleAuthCallback(const QUrl &url);
    // A recovery link for another account arrived while someone is signed in:
    // the shell asks, then one of these two answers.
    void confirmPendingAccountSwitch();
    void cancelPendingAccountSwitch();

    // ---- Settings, profile and consents ----
    // Never throws: gives nothing on failure, the reason in errorMessage.
    QCoro::Task<std::optional<NativeLibraryItem>> createTable(QUuid folderID, QString fieldName);
    // The table editor's load and save, with the session kept fresh; they throw
    // as the client's calls do (a stale revision as QuorTableSaveError).
    QCoro::Task<QuorLoadedTable> loadTable(QUuid id);
    QCoro::Task<QString> saveTable(QUuid id, QString title, QJsonObject document, QString revision);
    // The source text of a table import: a stored CSV link or workbook bytes.
    QCoro::Task<QString> importTable(std::optional<QString> url, std::optional<QByteArray> xlsx);
    QCoro::Task<bool> refreshSettings();
    QCoro::Task<void> loadProfileSettings();
    // The outcome only (a second save while one runs is dropped as a cancellation).
    QCoro::Task<OperationOutcome> saveProfileSettings(std::optional<QString> name, ProfileAvatarChange avatar, QUuid userID);
    QCoro::Task<bool> updateReadLaterSettingsAsync(qint64 expirationDays, bool reminderEnabled, qint64 reminderDays);
    QCoro::Task<bool> updateLibraryAISettingsAsync(bool enabled);

    static inline const QString thirdPartyAiConsentKey = QStringLiteral("third_party_ai");
    static inline const QString thirdPartyAiConsentVersion = QStringLiteral("2026-11-30");
    static inline const QString chatTuningConsentKey = QStringLiteral("agent_chat_tuning");
    static inline const QString chatTuningConsentVersion = QStringLiteral("2026-10-28");
    QCoro::Task<std::optional<bool>> thirdPartyAiConsentDecision();
    QCoro::Task<std::optional<bool>> chatTuningConsentDecision();
    QCoro::Task<std::optional<bool>> marketingEmailConsentDecision();
    QCoro::Task<void> recordThirdPartyAiConsent(bool granted);
    // The outside-AI decision as last read or recorded in this sign-in; none until known.
    // Chat Mode, the ranked search and the writing assistant send only while it is true.
    std::optional<bool> thirdPartyAiConsent() const { return m_thirdPartyAiConsent; }
    bool outsideAiAllowed() const { return m_thirdPartyAiConsent == true; }
    // Reads the decision again when it is not known yet (a refusal then may only have come
    // before the first read); the answer arrives in thirdPartyAiConsent.
    void refreshThirdPartyAiConsent();
    // A surface that held a request back for want of the decision asks the shell to offer it.
    void requestThirdPartyAiConsent() { emit thirdPartyAiConsentRequested(); }
    QCoro::Task<void> recordChatTuningConsent(bool granted);
    QCoro::Task<void> recordMarketingEmailConsent(bool granted);

    // ---- Library items: shared steps of the creating operations ----
    // A typed web address: trimmed, http or https (any letter case), with a host.
    static std::optional<QUrl> webURL(const QString &text);
    // Trimmed, 1 to 80 characters, first of equal tags kept, at most 30.
    static QStringList normalizedUserTags(const QStringList &tags) { return NativeSupabaseClient::cleanedUserTags(tags); }
    // A created item: replaced in place by id, else first; a local membership
    // (sort order 0) until the next load brings the backend's record.
    void insertLibraryItem(const NativeLibraryItem &item, const std::optional<QUuid> &folderID);
    // As insertLibraryItem for several folders; also takes the item out of the
    // trash and asks the backend to process it.
    void mergeSavedLibraryItem(const NativeLibraryItem &item, const QSet<QUuid> &folderIDs);
    // Fire-and-forget: one processing request for the item; failures are dropped.
    void enqueueLibraryProcessing(QUuid itemID);

    // ---- Library links, favourites, uploads, notes and item editing ----
    // An item was saved but its user tags were not written: the save still counts.
    static QString tagsNotSavedText() { return WorkspaceCopy::t(L::errTagsNotSaved, NativeLocalization::currentLanguage()); }
    // Each gives true or the item when saved; false or nothing with the reason in
    // errorMessage. None throws.
    QCoro::Task<bool> saveLibraryLink(QString title, QString urlString, QString note, QSet<QUuid> folderIDs);
    QCoro::Task<bool> addFavorite(DeferredItem item, QSet<QUuid> folderIDs);
    QCoro::Task<std::optional<NativeLibraryItem>> saveFavorite(QString urlString, QString title, QSet<QUuid> folderIDs);
    QCoro::Task<bool> addLibraryImage(QByteArray data, QString mimeType, QString title, QSet<QUuid> folderIDs,
                                      std::optional<QString> imageNote, QStringList userTags,
                                      NativeSupabaseClient::UploadProgress onProgress = {});
    QCoro::Task<bool> addLibraryDocument(QByteArray data, QString mimeType, QString fileName, QString title,
                                         QSet<QUuid> folderIDs, QStringList userTags,
                                         NativeSupabaseClient::UploadProgress onProgress = {});
    QCoro::Task<std::optional<NativeLibraryItem>> createLibrarySticker(QUuid folderID, std::optional<QString> title,
                                                                       std::optional<QString> bodyText,
                                                                       std::optional<QString> sourceURL);
    // How a write of an item ended, for a caller that decides whether sending it again can help.
    enum class ItemWrite {
        saved,
        // The network, a server error, a time-out, a rate limit or a spent session:
        // the same write may land later.
        failed,
        // The store's own check of the input, or another refusal of the backend (a 4xx
        // other than 401/408/429): the same write is answered the same every time.
        refused,
    };
    // Absent tags leave the item's tags alone; an empty list clears them.
    QCoro::Task<ItemWrite> writeLibraryItem(NativeLibraryItem item, QString title, std::optional<QString> bodyText,
                                            std::optional<QString> sourceURLString,
                                            std::optional<QStringList> userTags, std::optional<QString> imageNote);
    // writeLibraryItem for a caller that only needs to know whether it was saved.
    QCoro::Task<bool> updateLibraryItem(NativeLibraryItem item, QString title, std::optional<QString> bodyText,
                                        std::optional<QString> sourceURLString, std::optional<QStringList> userTags,
                                        std::optional<QString> imageNote);
    // A present value sets its key, an absent one removes it; the rest of the item's metadata stays.
    QCoro::Task<bool> updateLibraryMetadata(NativeLibraryItem item, QMap<QString, std::optional<QString>> patch);
    static QMap<QString, QString> updatedImageMetadata(const NativeLibraryItem &item,
                                                       const std::optional<QString> &imageNote);

    // ---- Processing, search, deletion, trash, restore and purge ----
    // Returns at once; the outcome arrives in the librarySearch* properties. Each
    // call voids every older one: only the newest applies its reply.
    void searchLibrary(const QString &query);
    // What search results must not show: deletions in flight and the trash.
    QSet<QUuid> hiddenSearchItemIDs() const;
    // Deleting and purging are optimistic: the item leaves its list at once and
    // comes back when the backend refuses. A second call for an id still in
    // flight changes nothing and comes to a cancellation. Each publishes its result
    // (the lists, errorMessage) and returns it once the backend has answered; the
    // reload that follows runs on behind it.
    QCoro::Task<OperationOutcome> deleteFavorite(const NativeLibraryItem &item);
    QCoro::Task<OperationOutcome> deleteDeferred(const DeferredItem &item);
    // Not optimistic: the lists change with the load that follows the backend's yes,
    // and the outcome comes after that load.
    QCoro::Task<OperationOutcome> restore(const NativeTrashEntry &entry);
    QCoro::Task<OperationOutcome> purge(const NativeTrashEntry &entry);

    // ---- Folders, their order, read-later and to-do items ----
    // Tree rules over the current folder list (see Store/FolderTree.h).
    QList<FavoriteFolder> childFolders(const std::optional<QUuid> &parentID) const;
    int folderDepth(const QUuid &folderID) const;
    bool isFolderDescendant(const QUuid &folderID, const QUuid &ancestorID) const;
    bool canMoveFolder(const FavoriteFolder &folder, const std::optional<QUuid> &newParentID) const;
    // Never throw: false on failure, the reason in errorMessage.
    QCoro::Task<bool> createFolderAsync(QString name, double hue, std::optional<QString> emoji,
                                        std::optional<QUuid> parentID);
    // `folder` is the record as the caller knows it: its order, default flag,
    // count and previews are kept in the list.
    QCoro::Task<bool> updateFolder(FavoriteFolder folder, QString name, double hue, std::optional<QUuid> parentID,
                                   std::optional<QString> emoji);
    // The folder leaves the list with the reload after the backend's answer; the
    // outcome comes after that reload. A refusal is also published in errorMessage.
    QCoro::Task<OperationOutcome> deleteFolder(const FavoriteFolder &folder);
    // Reloads on success. A failure is only returned: errorMessage is left alone.
    QCoro::Task<OperationOutcome> moveLibraryItemToFolder(QUuid itemID, QUuid folderID);
    // The new sibling order is published and cached at once; the reorder queue
    // sends it behind the interface.
    void reorderFolders(std::optional<QUuid> parentID, QUuid moving, QUuid target, std::optional<bool> before);
    bool isLibraryReorderRunning() const { return m_libraryReorder->isRunning(); }

    // Read-later and to-do items. The fire-and-forget forms return at once and
    // report only through errorMessage; the asynchronous forms never throw.
    void createTask(QString title, QString urlString, std::optional<QString> notes, TaskPriority priority,
                    std::optional<QDateTime> remindAt);
    void createReadLater(QString title, QString urlString, std::optional<QString> notes, TaskPriority priority,
                         std::optional<QDateTime> remindAt);
    QCoro::Task<bool> createTaskAsync(QString title, QString urlString, std::optional<QString> notes,
                                      TaskPriority priority, std::optional<QDateTime> remindAt);
    QCoro::Task<bool> createReadLaterAsync(QString title, QString urlString, std::optional<QString> notes,
                                           TaskPriority priority, std::optional<QDateTime> remindAt);
    // `item` as the caller showed it: a link, notes or reminder it had and the
    // edit no longer has is cleared on the backend; one it never had stays untouched.
    // An absent status keeps the item's own.
    QCoro::Task<bool> updateDeferredAsync(DeferredItem item, QString title, QString urlString,
                                          std::optional<QString> notes, TaskPriority priority,
                                          std::optional<QDateTime> remindAt, std::optional<DeferredStatus> status);

    // ---- Digest, documents, canvases and canvas connections ----
    // Never throw: the new row (first in the library, in the folder), or nothing
    // with the reason in errorMessage. A canvas without a folder is in none.
    QCoro::Task<std::optional<NativeLibraryItem>> createDoc(QUuid folderID);
    QCoro::Task<std::optional<NativeLibraryItem>> createCanvas(std::optional<QUuid> folderID);
    // Never throw: the returned row replaces the library's row in place. The
    // title goes to the client as given (it trims a document's, not a canvas's).
    QCoro::Task<bool> renameDoc(NativeLibraryItem item, QString title);
    QCoro::Task<bool> renameCanvas(QUuid id, QString title);
    // After a save that returns only ids or a revision (documents, tables): the one
    // row loaded again and replaced in place when the library holds it. False when
    // it could not be loaded; a failed reload publishes nothing, the save stood.
    QCoro::Task<bool> reloadLibraryRow(QUuid id);

    // Throw the client's error unchanged and touch no store state. A refused
    // save (409: the stored revision is not `revision`) is not retried.
    QCoro::Task<CanvasSnapshotRow> loadCanvasSnapshot(QUuid id);
    QCoro::Task<qint64> saveCanvasSnapshot(QUuid id, QString snapshot, QString contentText, qint64 revision);

    // Makes the stored manual and featured rows of the canvas match its pairs:
    // missing edges inserted (a failed insert is dropped), matching untagged rows
    // adopted, the canvas's own rows it no longer holds deleted; the first failed
    // adopt or delete ends the run with its error. Rows of other canvases and
    // evidence that is no object are never rewritten.
    QCoro::Task<void> syncCanvasConnections(QList<CanvasConnectionPair> manualPairs,
                                            QList<CanvasConnectionPair> featuredPairs, QUuid canvasID);
    QCoro::Task<QList<CanvasConnection>> loadCanvasConnections();

    // The digest service: each call throws its error to the caller and touches
    // no state of the store.
    QCoro::Task<QList<DigestChannel>> digestChannels();
    QCoro::Task<std::optional<DigestSubscription>> digestGetSubscription();
    // Absent `channels`: in-app delivery only.
    QCoro::Task<std::optional<DigestSubscription>> digestPutSubscription(QStringList channelKeys,
                                                                        std::optional<QStringList> channels,
                                                                        std::optional<qint64> deliveryHour);
    QCoro::Task<QList<DigestListEntry>> digestList();
    QCoro::Task<std::optional<DigestPayload>> digestGet(std::optional<QString> date, std::optional<QString> lang);
    QCoro::Task<DigestFeedResponse> digestFeed(qint64 limit, std::optional<QString> cursor,
                                               std::optional<QString> channel, std::optional<QString> lang);

    // ---- Sign-out ----
    void signOut();

    // ---- Offline snapshots and reminders ----
    // The snapshot is written after the change, on a worker: the changes of one turn
    // of the event loop, and all those made while a write runs, go into one write.
    void persistLibraryCache();
    void persistDeferredCache();
    QCoro::Task<void> syncLocalNotifications();

    // Cancellations (a cancelled token, a cancelled network reply) are never
    // recorded or shown.
    static bool isCancellation(const std::exception_ptr &error);

signals:
    void selectedTabChanged();
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void hasLoadedInitialDataChanged();
    void isRefreshingChanged();
    void showsStartupSnapshotChanged();
    void isOfflineChanged();
    void deferredItemsLoadStateChanged();
    void libraryLoadStateChanged();
    void trashLoadStateChanged();
    void errorMessageChanged();
    void authErrorMessageChanged();
    void authSuccessMessageChanged();
    void isPasswordRecoveryPendingChanged();
    void authenticatingProviderChanged();
    void emailChanged();
    void passwordChanged();
    void librarySearchQueryChanged();
    void requestedGlobalSearchQueryChanged();
    void librarySearchResultsChanged();
    void librarySearchCompletedQueryChanged();
    void isLibrarySearchLoadingChanged();
    void librarySearchFailedChanged();
    void librarySearchWithoutAiChanged();
    void thirdPartyAiConsentChanged();
    void thirdPartyAiConsentRequested();
    void itemsChanged();
    void foldersChanged();
    void libraryItemsChanged();
    void folderItemsChanged();
    void trashEntriesChanged();
    void profileChanged();
    void isProfileSavingChanged();
    void authIdentitiesChanged();
    void authIdentitiesLoadedChanged();
    void authIdentitiesLoadFailedChanged();
    void isSettingsRefreshingChanged();
    void aiCreditUsageChanged();
    void aiCreditUsageUnavailableChanged();
    void agentCreditUsageChanged();
    void agentCreditUsageUnavailableChanged();
    void storageUsageChanged();
    void storageUsageUnavailableChanged();
    void isIdentityActionInProgressChanged();
    void isDeletingAccountChanged();
    void identitySuccessMessageChanged();
    void pendingAccountSwitchEmailChanged();

private:
    friend class NativeAppStateTestAccess; // tests set published state through tests/support/StoreTestAccess.h

    // Published fields other than the view's own (the sign-in form, the tab, the search
    // query) change only through the operations, which keep the lists, the folder
    // decoration and the offline snapshots in step. Each setter emits only on a change.
    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setHasLoadedInitialData(bool value);
    void setIsRefreshing(bool value);
    void setShowsStartupSnapshot(bool value);
    void setIsOffline(bool value);
    void setDeferredItemsLoadState(NativeDataLoadState value);
    void setLibraryLoadState(NativeDataLoadState value);
    void setTrashLoadState(NativeDataLoadState value);
    void setErrorMessage(const std::optional<QString> &value);
    void setAuthErrorMessage(const std::optional<QString> &value);
    void setAuthSuccessMessage(const std::optional<QString> &value);
    void setIsPasswordRecoveryPending(bool value);
    void setAuthenticatingProvider(const std::optional<NativeIdentityProvider> &value);
    void setLibrarySearchResults(const std::optional<QList<NativeLibraryItem>> &value);
    void setLibrarySearchCompletedQuery(const QString &value);
    void setIsLibrarySearchLoading(bool value);
    void setLibrarySearchFailed(bool value);
    void setLibrarySearchWithoutAi(bool value);
    void setThirdPartyAiConsent(std::optional<bool> value);
    void setItems(const QList<DeferredItem> &value);
    void setFolders(const QList<FavoriteFolder> &value);
    // `known`: the rows the caller changed, when it made `value` from the store's own list
    // by changing those alone; the rest of the list is then not compared.
    void setLibraryItems(const QList<NativeLibraryItem> &value, std::optional<ListChangeSpan> known = std::nullopt);
    // The folders' counts and previews made again from the store's lists.
    void redecorateFolders();
    // The same after one item entered the library (replacing `replaced`, when it was there):
    // the folders stay as they are when the change cannot touch them.
    void redecorateFoldersFor(const NativeLibraryItem &item, const std::optional<NativeLibraryItem> &replaced,
                              const ListVersions &before);
    void setFolderItems(const QList<NativeFolderItem> &value);
    void setTrashEntries(const QList<NativeTrashEntry> &value);
    void setProfile(const std::optional<UserProfile> &value);
    void setIsProfileSaving(bool value);
    void setAuthIdentities(const QList<NativeAuthIdentity> &value);
    void setAuthIdentitiesLoaded(bool value);
    void setAuthIdentitiesLoadFailed(bool value);
    void setIsSettingsRefreshing(bool value);
    void setAiCreditUsage(const std::optional<AICreditUsage> &value);
    void setAiCreditUsageUnavailable(bool value);
    void setAgentCreditUsage(const std::optional<AgentCreditUsage> &value);
    void setAgentCreditUsageUnavailable(bool value);
    void setStorageUsage(const std::optional<StorageUsage> &value);
    void setStorageUsageUnavailable(bool value);
    void setIsIdentityActionInProgress(bool value);
    void setIsDeletingAccount(bool value);
    void setIdentitySuccessMessage(const std::optional<QString> &value);
    void setPendingAccountSwitchEmail(const std::optional<QString> &value);
    template <class T>
    static bool assign(T &field, const T &value)
    {
        if (field == value)
            return false;
        field = value;
        return true;
    }

    struct LoadRun;
    struct LoadChannel;
    struct UserDataLoadPayload;

    void restoreStoredSession();
    QCoro::Task<bool> refreshWithRetry(bool allowUnauthenticated);
    QCoro::Task<UserDataLoadResult> performLoadUserData(bool allowUnauthenticated,
                                                        std::shared_ptr<CancellationToken> token);
    static QCoro::Task<void> runLoadPart(QPointer<NativeAppState> self, std::shared_ptr<LoadChannel> channel,
                                         std::shared_ptr<CancellationToken> token, UserDataLoadPart part);
    QCoro::Task<void> applyPayload(UserDataLoadPayload payload, LoadRun &run);
    void updateLoadStates(LoadRun &run);
    // Each list a load changes is published once: the folders with their counts once all
    // three library parts have reported, the trash once both of its parts have.
    void publishLoadedFolders(LoadRun &run);
    void publishLoadedTrash(LoadRun &run);
    // Read-later and to-do items: the creation shared by both kinds, after its checks.
    QCoro::Task<bool> createDeferredAsync(DeferredItemType type, QString title, std::optional<QUrl> url,
                                          std::optional<QString> notes, TaskPriority priority,
                                          std::optional<QDateTime> remindAt);
    // The create or edit call of one of them: the stored row, or nothing when the
    // call failed (its error shown) or the sign-in ended meanwhile.
    using DeferredCall = std::function<QCoro::Task<DeferredItem>(NativeSupabaseClient &)>;
    QCoro::Task<std::optional<DeferredItem>> sendDeferredCall(DeferredCall call);
    QCoro::Task<void> runRecovery(QUrl url);
    QCoro::Task<void> runAccountDeletion();
    // Whether a reply that was asked for `userID` in sign-in `epoch` may still be applied.
    bool isSameSignIn(const std::optional<QUuid> &userID, quint64 epoch) const;
    // Folders and their order: the reorder queue.
    void enqueueLibraryReorder(const LibraryReorderRequest &request);
    static QCoro::Task<void> flushLibraryReorders(QPointer<NativeAppState> self, std::shared_ptr<CancellationToken> cancel);

    // Settings changes of the profile: sent, then the stored profile taken from the reply.
    using ProfileCall = std::function<QCoro::Task<UserProfile>(NativeSupabaseClient &)>;
    QCoro::Task<bool> sendProfileUpdate(ProfileCall update);
    // Documents, canvases and tables: the shared steps of their create and rename operations.
    using LibraryRowCall = std::function<QCoro::Task<NativeLibraryItem>(NativeSupabaseClient &)>;
    QCoro::Task<std::optional<NativeLibraryItem>> createLibraryRow(LibraryRowCall call, std::optional<QUuid> folderID);
    QCoro::Task<bool> renameLibraryRow(LibraryRowCall call);

    // Library links, favourites, uploads, notes and item editing
    QCoro::Task<std::optional<NativeLibraryItem>> saveFavorite(std::optional<QUrl> url, std::optional<QString> title,
                                                               std::optional<QString> source,
                                                               std::optional<QUrl> imageURL, QSet<QUuid> folderIDs,
                                                               std::optional<QStringList> userTags);
    QCoro::Task<std::optional<NativeLibraryItem>> finishCreatedItem(NativeLibraryItem item, QSet<QUuid> folderIDs,
                                                                    std::optional<QStringList> userTags,
                                                                    std::optional<QUuid> userID, quint64 epoch);
    // Images and documents: the upload's call, then the tags and the lists.
    QCoro::Task<bool> addLibraryUpload(LibraryRowCall call, QSet<QUuid> folderIDs, QStringList userTags);
    void reportItemFailure(const std::exception_ptr &error, quint64 epoch);
    // The call that saves or edits one item: the row it returns, or nothing when it
    // failed (the error shown for this sign-in) or the sign-in ended meanwhile. The
    // error is sorted here, once, into what sending again may change and what it cannot.
    struct ItemReply {
        std::optional<NativeLibraryItem> item;
        ItemWrite outcome = ItemWrite::failed;
    };
    QCoro::Task<ItemReply> sendItemCall(LibraryRowCall call);
    // Shows the error text of a failed call; a cancellation shows nothing.
    void reportFailure(const std::exception_ptr &error);

    // withSessionRetry with the error of the last attempt caught into the result.
    template <class T>
    QCoro::Task<CallOutcome<T>> attemptWithSessionRetry(std::function<QCoro::Task<T>(NativeSupabaseClient &)> call);

    std::shared_ptr<NativeSupabaseClient> m_supabase;
    std::shared_ptr<CachedSnapshotRead> m_cachedSnapshotRead;
    std::shared_ptr<SnapshotWrites> m_snapshotWrites; // made at the first write
    NativeNotificationManager *m_notifications;
    std::unique_ptr<SingleFlight<void>> m_sessionRefresh;
    std::unique_ptr<SingleFlight<UserDataLoadResult>> m_userDataLoad;
    int m_userDataLoadID = 0;
    std::unique_ptr<SingleFlight<void>> m_libraryProcessing;
    std::unique_ptr<SingleFlight<void>> m_libraryReorder;
    QMap<QString, LibraryReorderRequest> m_pendingLibraryReorders;
    // Folders and their order: cancelled by sign-out, which stops the running flush.
    std::shared_ptr<CancellationToken> m_libraryReorderCancel;
    // The token of the newest user-data load; sign-out cancels it.
    std::shared_ptr<CancellationToken> m_loadToken;

    AppTab m_selectedTab = AppTab::deferred;
    bool m_isAuthenticated = false;
    bool m_isLoading = true;
    bool m_hasLoadedInitialData = false;
    bool m_isRefreshing = false;
    bool m_showsStartupSnapshot = false;
    bool m_startupSnapshotApplied = false; // published by publishStartupSnapshot
    bool m_isOffline = false;
    NativeDataLoadState m_deferredItemsLoadState = NativeDataLoadState::idle;
    NativeDataLoadState m_libraryLoadState = NativeDataLoadState::idle;
    NativeDataLoadState m_trashLoadState = NativeDataLoadState::idle;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_authErrorMessage;
    std::optional<QString> m_authSuccessMessage;
    bool m_isPasswordRecoveryPending = false;
    std::optional<NativeIdentityProvider> m_authenticatingProvider;
    QString m_email;
    QString m_password;
    QString m_librarySearchQuery;
    QString m_requestedGlobalSearchQuery;
    std::optional<QList<NativeLibraryItem>> m_librarySearchResults;
    QString m_librarySearchCompletedQuery;
    bool m_isLibrarySearchLoading = false;
    bool m_librarySearchFailed = false;
    bool m_librarySearchWithoutAi = false;
    std::optional<bool> m_thirdPartyAiConsent;
    bool m_thirdPartyAiConsentReading = false;
    QList<DeferredItem> m_items;
    QList<FavoriteFolder> m_folders;
    QList<NativeLibraryItem> m_libraryItems;
    LibraryItemsChange m_lastLibraryItemsChange;
    // Which version of the folders, links and library the folders were last decorated
    // from: each setter counts its changes.
    ListVersions m_listVersions;
    std::optional<ListVersions> m_decoratedFrom;
    QList<NativeFolderItem> m_folderItems;
    QList<NativeTrashEntry> m_trashEntries;
    std::optional<UserProfile> m_profile;
    bool m_isProfileSaving = false;
    QList<NativeAuthIdentity> m_authIdentities;
    bool m_authIdentitiesLoaded = false;
    bool m_authIdentitiesLoadFailed = false;
    bool m_isSettingsRefreshing = false;
    std::optional<AICreditUsage> m_aiCreditUsage;
    bool m_aiCreditUsageUnavailable = false;
    std::optional<AgentCreditUsage> m_agentCreditUsage;
    bool m_agentCreditUsageUnavailable = false;
    std::optional<StorageUsage> m_storageUsage;
    bool m_storageUsageUnavailable = false;
    bool m_isIdentityActionInProgress = false;
    bool m_isDeletingAccount = false;
    std::optional<QString> m_identitySuccessMessage;
    std::optional<QString> m_pendingAccountSwitchEmail;

    Generation m_refreshGeneration; // the newest user-data load; sign-out moves it on
    QSet<QUuid> m_pendingDeletions;
    Generation m_librarySearchGeneration; // the newest search keystroke

    // Search and deletion: the running search's token (a newer call cancels it),
    // the tasks behind the operations, and the release that ends every deletion.
    std::shared_ptr<CancellationToken> m_librarySearchToken;
    static QCoro::Task<void> runLibrarySearch(QPointer<NativeAppState> self, QString query, quint64 generation,
                                              std::shared_ptr<CancellationToken> token,
                                              std::optional<QUuid> userID, quint64 epoch);
    static QCoro::Task<OperationOutcome> alreadyPending();
    static QCoro::Task<OperationOutcome> runFavoriteDeletion(QPointer<NativeAppState> self, NativeLibraryItem item,
                                                 std::optional<qsizetype> index, std::optional<QUuid> userID,
                                                 quint64 epoch);
    static QCoro::Task<OperationOutcome> runDeferredDeletion(QPointer<NativeAppState> self, DeferredItem item, qsizetype index,
                                                 std::optional<QUuid> userID, quint64 epoch);
    static QCoro::Task<OperationOutcome> runPurge(QPointer<NativeAppState> self, NativeTrashEntry entry,
                                      std::optional<QUuid> userID, quint64 epoch);
    static QCoro::Task<OperationOutcome> runRestore(QPointer<NativeAppState> self, NativeTrashEntry entry,
                                        std::optional<QUuid> userID, quint64 epoch);
    // A deletion's call; nothing when the store went away or the sign-in ended
    // meanwhile, and the id is released then.
    using DeletionCall = std::function<QCoro::Task<void>(NativeSupabaseClient &)>;
    static QCoro::Task<std::optional<CallOutcome<void>>> sendDeletion(QPointer<NativeAppState> self, DeletionCall call,
                                                                      QUuid id, std::optional<QUuid> userID,
                                                                      quint64 epoch);
    QCoro::Task<void> finishDeletion(QUuid id);
    // Returns once no user-data load is running (or the sign-in ended).
    QCoro::Task<void> waitForRunningLoads();
    static void releaseAbandonedDeletion(QPointer<NativeAppState> self, const QUuid &id, quint64 epoch);

    // Raised by every sign-out: replies asked for before it belong to a session
    // that is gone, even when the same user signs in again.
    quint64 m_signInEpoch = 0;
    // Raised by every profile a save published: a settings refresh that read the profile
    // before then holds an older copy and leaves the published one alone.
    quint64 m_profileWrites = 0;
    std::optional<NativePasswordRecovery> m_pendingRecovery;
};

template <class T>
QCoro::Task<T> NativeAppState::withSessionRetry(std::function<QCoro::Task<T>(NativeSupabaseClient &)> call)
{
    // The client outlives the store's own fields for the length of the call, and
    // the store is looked at again only through `self`: a store that went away
    // while the call waited is not touched.
    QPointer<NativeAppState> self(this);
    std::shared_ptr<NativeSupabaseClient> client = m_supabase;
    std::exception_ptr first;
    try {
        co_await refreshSessionIfNeeded();
        if constexpr (std::is_void_v<T>) {
            co_await call(*client);
            co_return;
        } else {
            T value = co_await call(*client);
            co_return value;
        }
    } catch (...) {
        first = std::current_exception();
    }
    if (!self || !NativeSupabaseClient::isAuthenticationFailure(first))
        std::rethrow_exception(first);
    std::exception_ptr second;
    try {
        co_await self->refreshSession(true);
        if constexpr (std::is_void_v<T>) {
            co_await call(*client);
            co_return;
        } else {
            T value = co_await call(*client);
            co_return value;
        }
    } catch (...) {
        second = std::current_exception();
    }
    if (self && NativeSupabaseClient::isAuthenticationFailure(second))
        self->expireSession();
    std::rethrow_exception(second);
}

template <class T>
QCoro::Task<CallOutcome<T>> NativeAppState::attemptWithSessionRetry(std::function<QCoro::Task<T>(NativeSupabaseClient &)> call)
{
    // Nothing of the store is touched after the wait: the store may be gone by then.
    CallOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await withSessionRetry<void>(std::move(call));
        else
            outcome.value = co_await withSessionRetry<T>(std::move(call));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}
