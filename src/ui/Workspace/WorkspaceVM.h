#pragma once

#include "AgentChat/NativeChatRoom.h"
#include "Backend/OperationOutcome.h"
#include "Digest/DigestModels.h"
#include "Support/Cancellation.h"
#include "Support/SingleFlight.h"
#include "SmartSearch.h"
#include "WorkspaceRules.h"
#include "WorkspaceTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class NativeAppState;

// The hover state of the Later/Todo panel and its delayed close.
class DeferredPanelHoverModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<WorkspaceSection> kind READ kind NOTIFY kindChanged)

public:
    using QObject::QObject;
    ~DeferredPanelHoverModel() override;

    static constexpr std::chrono::milliseconds closeDelay{400};

    const std::optional<WorkspaceSection> &kind() const { return m_kind; }
    bool isClosePending() const { return bool(m_closeToken); }
    void open(WorkspaceSection kind);
    void cancelClose();
    // Runs `onClose` after the delay unless cancelled or replaced meanwhile.
    void scheduleClose(std::function<void()> onClose);
    // No preview and no pending close.
    void clear();

signals:
    void kindChanged();

private:
    void setKind(const std::optional<WorkspaceSection> &kind);

    std::optional<WorkspaceSection> m_kind;
    std::shared_ptr<CancellationToken> m_closeToken;
};

// The one view model of the signed-in window: the section, the Later/Todo panel,
// detail tabs, filters and sorts, search, sheets, toasts and the agent chat.
// User data stays in the store; the record lists are derived from its lists and
// cached until one of them changes. Main thread only; holds no widget.
class WorkspaceVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(WorkspaceSection section READ section NOTIFY sectionChanged)
    Q_PROPERTY(std::optional<WorkspaceSection> deferredPanel READ deferredPanel NOTIFY deferredPanelChanged)
    Q_PROPERTY(bool detailExpanded READ detailExpanded WRITE setDetailExpanded NOTIFY detailExpandedChanged)
    Q_PROPERTY(std::optional<SettingsNavRequest> pendingSettingsNav READ pendingSettingsNav WRITE setPendingSettingsNav NOTIFY pendingSettingsNavChanged)
    Q_PROPERTY(QList<DigestChannel> digestChannels READ digestChannels WRITE setDigestChannels NOTIFY digestChannelsChanged)
    Q_PROPERTY(QString digestTab READ digestTab WRITE setDigestTab NOTIFY digestTabChanged)
    Q_PROPERTY(bool digestSubscribed READ digestSubscribed WRITE setDigestSubscribed NOTIFY digestSubscribedChanged)
    Q_PROPERTY(bool digestManaging READ digestManaging WRITE setDigestManaging NOTIFY digestManagingChanged)
    Q_PROPERTY(std::optional<QUuid> activeFolderId READ activeFolderId NOTIFY activeFolderIdChanged)
    Q_PROPERTY(QHash<WorkspaceSection, QString> filterBySection READ filterBySection NOTIFY filterBySectionChanged)
    Q_PROPERTY(QHash<WorkspaceSection, QString> sortBySection READ sortBySection NOTIFY sortBySectionChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int graphJumpToken READ graphJumpToken NOTIFY graphJumpTokenChanged)
    Q_PROPERTY(bool graphFiltersOpen READ graphFiltersOpen WRITE setGraphFiltersOpen NOTIFY graphFiltersOpenChanged)
    Q_PROPERTY(SearchState searchState READ searchState NOTIFY searchStateChanged)
    Q_PROPERTY(std::optional<QUuid> selectedId READ selectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(QList<DetailTab> detailTabs READ detailTabs NOTIFY detailTabsChanged)
    Q_PROPERTY(bool rightWindowCollapsed READ rightWindowCollapsed WRITE setRightWindowCollapsed NOTIFY rightWindowCollapsedChanged)
    Q_PROPERTY(QHash<QUuid, int> tableReloadTokens READ tableReloadTokens NOTIFY tableReloadTokensChanged)
    Q_PROPERTY(bool detailFullscreen READ detailFullscreen WRITE setDetailFullscreen NOTIFY detailFullscreenChanged)
    Q_PROPERTY(std::optional<AddItemType> composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(std::optional<FolderEditorTarget> folderEditor READ folderEditor WRITE setFolderEditor NOTIFY folderEditorChanged)
    Q_PROPERTY(std::optional<WorkspaceRecord> imageInfoEditorRecord READ imageInfoEditorRecord WRITE setImageInfoEditorRecord NOTIFY imageInfoEditorRecordChanged)
    Q_PROPERTY(std::optional<WorkspaceRecord> deferredEditorRecord READ deferredEditorRecord WRITE setDeferredEditorRecord NOTIFY deferredEditorRecordChanged)
    Q_PROPERTY(std::optional<WorkspaceRecord> deleteTarget READ deleteTarget WRITE setDeleteTarget NOTIFY deleteTargetChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(std::optional<WorkspaceRecord> toastUndoRecord READ toastUndoRecord NOTIFY toastUndoRecordChanged)
    Q_PROPERTY(std::optional<QUuid> movingItemId READ movingItemId NOTIFY movingItemIdChanged)
    Q_PROPERTY(bool searchFieldFocused READ searchFieldFocused WRITE setSearchFieldFocused NOTIFY searchFieldFocusedChanged)
    Q_PROPERTY(bool chatMode READ chatMode NOTIFY chatModeChanged)
    Q_PROPERTY(QString chatSeed READ chatSeed NOTIFY chatSeedChanged)
    Q_PROPERTY(int chatSeedToken READ chatSeedToken NOTIFY chatSeedTokenChanged)
    Q_PROPERTY(std::optional<QJsonObject> chatDeleteTarget READ chatDeleteTarget WRITE setChatDeleteTarget NOTIFY chatDeleteTargetChanged)
    Q_PROPERTY(std::optional<WorkspaceRecord> imageLightboxRecord READ imageLightboxRecord WRITE setImageLightboxRecord NOTIFY imageLightboxRecordChanged)

public:
    static constexpr std::chrono::milliseconds toastTime{2600};
    static constexpr std::chrono::milliseconds undoToastTime{6000};
    static constexpr std::chrono::milliseconds searchDebounce{250};
    static constexpr std::chrono::milliseconds searchPoll{100};
    static constexpr int searchPolls = 40;
    static constexpr int blankQueryLimit = 200; // user-perceived characters

    // Whether a child panel (an open drop-down of the overlay) or a window-modal
    // sheet is in front: the shell answers, headless tests inject an answer.
    using FrontSurfaceTest = std::function<bool()>;

    explicit WorkspaceVM(NativeAppState &appState, QObject *parent = nullptr);
    ~WorkspaceVM() override;

    NativeAppState &appState() const { return m_appState; }
    DeferredPanelHoverModel &deferredPanelHoverModel() { return m_hover; }
    NativeChatRoom &chatRoom() { return *m_chatRoom; }
    void setFrontSurfaceTest(FrontSurfaceTest test) { m_frontSurfaceTest = std::move(test); }

    // ---- Published state ----
    WorkspaceSection section() const { return m_section; }
    const std::optional<WorkspaceSection> &deferredPanel() const { return m_deferredPanel; }
    bool detailExpanded() const { return m_detailExpanded; }
    void setDetailExpanded(bool value);
    const std::optional<SettingsNavRequest> &pendingSettingsNav() const { return m_pendingSettingsNav; }
    void setPendingSettingsNav(const std::optional<SettingsNavRequest> &value);
    const QList<DigestChannel> &digestChannels() const { return m_digestChannels; }
    void setDigestChannels(const QList<DigestChannel> &value);
    const QString &digestTab() const { return m_digestTab; }
    void setDigestTab(const QString &value);
    bool digestSubscribed() const { return m_digestSubscribed; }
    void setDigestSubscribed(bool value);
    bool digestManaging() const { return m_digestManaging; }
    void setDigestManaging(bool value);
    const std::optional<QUuid> &activeFolderId() const { return m_activeFolderId; }
    const QHash<WorkspaceSection, QString> &filterBySection() const { return m_filterBySection; }
    const QHash<WorkspaceSection, QString> &sortBySection() const { return m_sortBySection; }
    const QString &searchQuery() const { return m_searchQuery; }
    int graphJumpToken() const { return m_graphJumpToken; }
    bool graphFiltersOpen() const { return m_graphFiltersOpen; }
    void setGraphFiltersOpen(bool value);
    SearchState searchState() const { return m_searchState; }
    const std::optional<QUuid> &selectedId() const { return m_selectedId; }
    const QList<DetailTab> &detailTabs() const { return m_detailTabs; }
    bool rightWindowCollapsed() const { return m_rightWindowCollapsed; }
    void setRightWindowCollapsed(bool value);
    const QHash<QUuid, int> &tableReloadTokens() const { return m_tableReloadTokens; }
    bool detailFullscreen() const { return m_detailFullscreen; }
    void setDetailFullscreen(bool value);
    const std::optional<AddItemType> &composer() const { return m_composer; }
    void setComposer(const std::optional<AddItemType> &value);
    const std::optional<FolderEditorTarget> &folderEditor() const { return m_folderEditor; }
    void setFolderEditor(const std::optional<FolderEditorTarget> &value);
    const std::optional<WorkspaceRecord> &imageInfoEditorRecord() const { return m_imageInfoEditorRecord; }
    void setImageInfoEditorRecord(const std::optional<WorkspaceRecord> &value);
    // The read-later or to-do item whose edit sheet is open.
    const std::optional<WorkspaceRecord> &deferredEditorRecord() const { return m_deferredEditorRecord; }
    void setDeferredEditorRecord(const std::optional<WorkspaceRecord> &value);
    const std::optional<WorkspaceRecord> &deleteTarget() const { return m_deleteTarget; }
    void setDeleteTarget(const std::optional<WorkspaceRecord> &value);
    const QString &toast() const { return m_toast; }
    const std::optional<WorkspaceRecord> &toastUndoRecord() const { return m_toastUndoRecord; }
    const std::optional<QUuid> &movingItemId() const { return m_movingItemId; }
    bool searchFieldFocused() const { return m_searchFieldFocused; }
    void setSearchFieldFocused(bool value);
    bool chatMode() const { return m_chatMode; }
    const QString &chatSeed() const { return m_chatSeed; }
    int chatSeedToken() const { return m_chatSeedToken; }
    const std::optional<QJsonObject> &chatDeleteTarget() const { return m_chatDeleteTarget; }
    void setChatDeleteTarget(const std::optional<QJsonObject> &value);
    const std::optional<WorkspaceRecord> &imageLightboxRecord() const { return m_imageLightboxRecord; }
    void setImageLightboxRecord(const std::optional<WorkspaceRecord> &value);

    // ---- Navigation, the Later/Todo panel, the sync indicator ----
    void navigate(WorkspaceSection section, std::optional<QUuid> folderId = std::nullopt);
    void toggleDeferredPanel(WorkspaceSection section);
    void dismissDeferredPanel();
    std::optional<WorkspaceSection> activeDeferredPanel() const;
    void scheduleDeferredPanelClose();
    bool appSyncIndicatorIsHealthy() const;
    QString syncLabel() const;
    QCoro::Task<bool> saveAsset(WorkspaceRecord record, QString title, QString note);

    // ---- Detail tabs and selection ----
    void select(const WorkspaceRecord &record);
    void open(const WorkspaceRecord &record, bool external = false);
    void openBrowserTab(const QUrl &url, const QString &title, const std::optional<WorkspaceRecord> &record);
    void selectTab(const QUuid &id);
    void closeTab(const QUuid &id);
    void renameTab(const QUuid &id, const QString &title);
    // Record and blank tabs take their titles anew: after a rename, or in a new language.
    void refreshTabTitles();
    // The title a record's tab shows.
    static QString recordTabTitle(const WorkspaceRecord &record);
    std::optional<DetailTab> selectedTab() const;
    std::optional<WorkspaceRecord> selectedRecord() const;

    // ---- Blank tab ----
    void openBlankTab();
    void setBlankQuery(const QUuid &id, const QString &query);
    QCoro::Task<bool> createBlankTabItem(AddItemType type, QUuid blankID);
    void openBlankRecord(const QUuid &blankID, const WorkspaceRecord &record);

    // ---- Records, filters and sorts ----
    const WorkspaceRules::FolderIdsByItem &folderIdsByItem() const;
    const QList<WorkspaceRecord> &libraryRecords() const;
    const QList<WorkspaceRecord> &laterRecords() const;
    const QList<WorkspaceRecord> &todoRecords() const;
    const QList<WorkspaceRecord> &trashRecords() const;
    std::optional<FavoriteFolder> activeFolder() const;
    QString filter(WorkspaceSection section) const;
    QString sort(WorkspaceSection section) const;
    QString currentFilter() const { return filter(m_section); }
    QString currentSort() const { return sort(m_section); }
    void setFilter(WorkspaceSection section, const QString &value);
    void setSort(WorkspaceSection section, const QString &value);
    QList<WorkspaceRecord> filteredRecords(WorkspaceSection section) const;
    WorkspaceRules::EmptyCopy emptyCopy(WorkspaceSection section, const QString &filter) const;

    // ---- Folder tree and counts ----
    const QList<FavoriteFolder> &sidebarFolders() const;
    int laterUnreadCount() const;
    int todoOpenCount() const;
    QString relativeTime(const QDateTime &date) const;

    // ---- Search ----
    bool searchShowing() const;
    void setSearchQuery(const QString &text);
    const QList<SmartSearchResult> &searchResults() const;
    // Whether the search texts and letter indexes of a change are still being made
    // on a worker (a keystroke meanwhile makes what it needs itself).
    bool isPreparingSearch() const { return m_preparingSearch || m_searchPreparationQueued; }
    // A window that shows this workspace holds the preparation back until it has painted a
    // frame with the library in it (its cards, its empty state or its error page: not the
    // skeleton), so that start-up's first frame does not share the cores with it; a keystroke
    // before then makes what it needs itself. Without a window it runs as soon as the records
    // change.
    void holdSearchPreparationUntilPainted();
    void framePainted();
    bool searchPreparationHeld() const { return m_searchPreparationHeld; }
    void openSearchResult(const SmartSearchResult &result);
    // The dock: Return in the field (the graph's jump outside of which the text
    // goes to the agent), the hand-off itself, and the texts of the result list.
    void submitSearchField();
    void submitSearchToAgent();
    static QString searchScopeLabel(const QString &scope, NativeAppLanguage language);
    // The result list's two parts: library hits for the card grid, each carrying its
    // best-match mark, and read-later and to-do hits for the rows; both in ranked order.
    QList<WorkspaceRecord> searchLibraryHits() const;
    QList<SmartSearchResult> searchRowHits() const;
    // The line under "No matching items": the trimmed query in curly quotes.
    static QString searchEmptyDetail(const QString &query);

    // ---- Item commands, toasts and undo ----
    void showToast(const QString &text, const std::optional<WorkspaceRecord> &undo = std::nullopt);
    void dismissToast();
    void trash(const WorkspaceRecord &record);
    void undoDelete();
    void restore(const WorkspaceRecord &record);
    void permanentlyDelete(const WorkspaceRecord &record);
    void saveToLibrary(const WorkspaceRecord &record, const QUuid &folderId);
    void moveToFolder(const WorkspaceRecord &record, const QUuid &folderId);
    void dropLibraryItem(const QUuid &itemId, const QUuid &folderId);
    void toggleRead(const WorkspaceRecord &record);
    void toggleComplete(const WorkspaceRecord &record);
    void refresh();
    void edit(const WorkspaceRecord &record);
    // True when the folder was saved; the toast tells either way.
    QCoro::Task<bool> saveFolder(const FolderEditorTarget &target, const QString &name,
                                 const std::optional<QString> &emoji, double hue);
    void deleteFolder(const FavoriteFolder &folder);

    // ---- Item creation ----
    struct CreateRequest {
        QString title;
        QString url;
        QString notes;
        TaskPriority priority = TaskPriority::normal;
        std::optional<QDateTime> remindAt;
        std::optional<QString> filePath;
        std::optional<QString> emoji;
        double hue = 38;
    };
    void openAddMenu();
    // True when the item was created; the sheet stays open otherwise.
    QCoro::Task<bool> create(AddItemType type, CreateRequest request);
    // Writes the edited title, address, notes, priority and reminder of a read-later or to-do
    // record; true once the backend has them. The status is left as it is.
    QCoro::Task<bool> saveDeferred(const WorkspaceRecord &record, CreateRequest request);
    void createDocQuick();
    void createTableQuick();
    void createStickerQuick();
    void createCanvasQuick();
    // Which fields the add sheet offers for a kind: only what its creation sends.
    struct SheetFields {
        bool title = false;
        bool url = false;
        bool notes = false;
        bool file = false;
        bool priority = false;
        bool reminder = false;
        bool emojiAndHue = false;
    };
    static SheetFields sheetFields(AddItemType type);

    // ---- Chat wiring ----
    void openChat(const QString &seed);
    void closeChat();
    std::optional<QUuid> panelItemID() const;
    void openChatLibraryItem(const QUuid &id);

signals:
    void sectionChanged();
    void deferredPanelChanged();
    void detailExpandedChanged();
    void pendingSettingsNavChanged();
    void digestChannelsChanged();
    void digestTabChanged();
    void digestSubscribedChanged();
    void digestManagingChanged();
    void activeFolderIdChanged();
    void filterBySectionChanged();
    void sortBySectionChanged();
    void searchQueryChanged();
    void graphJumpTokenChanged();
    void graphFiltersOpenChanged();
    void searchStateChanged();
    void selectedIdChanged();
    // The user asked to open this record (also when it was shown already): its view takes the keyboard.
    void recordOpened(const QUuid &id);
    void detailTabsChanged();
    // A tab is about to leave `detailTabs` through closeTab().
    void detailTabClosed(const DetailTab &tab);
    void rightWindowCollapsedChanged();
    void tableReloadTokensChanged();
    void detailFullscreenChanged();
    void composerChanged();
    void folderEditorChanged();
    void imageInfoEditorRecordChanged();
    void deferredEditorRecordChanged();
    void deleteTargetChanged();
    void toastChanged();
    void toastUndoRecordChanged();
    void movingItemIdChanged();
    void searchFieldFocusedChanged();
    void chatModeChanged();
    void chatSeedChanged();
    void chatSeedTokenChanged();
    void chatDeleteTargetChanged();
    void imageLightboxRecordChanged();
    // The derived lists (records, sidebar folders, search results) may read differently.
    void recordsChanged();
    void searchResultsChanged();

private:
    friend class WorkspaceVMTestAccess;
    void scheduleTabTitles();

    // What the view model reads of the store's lists; the row-level list models
    // take their place once they exist.
    const QList<DeferredItem> &storeItems() const;
    const QList<NativeLibraryItem> &storeLibraryItems() const;
    const QList<FavoriteFolder> &storeFolders() const;
    const QList<NativeFolderItem> &storeFolderItems() const;
    const QList<NativeTrashEntry> &storeTrashEntries() const;

    template <class T, class Signal>
    void assign(T &field, const T &value, Signal changed)
    {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }
    void setSection(WorkspaceSection value);
    void setDeferredPanel(const std::optional<WorkspaceSection> &value);
    void setActiveFolderId(const std::optional<QUuid> &value);
    void setSearchQueryText(const QString &value);
    void setSearchState(SearchState value);
    void setSelectedId(const std::optional<QUuid> &value);
    void setDetailTabs(const QList<DetailTab> &value);
    void setToastFields(const QString &text, const std::optional<WorkspaceRecord> &undo);
    void setMovingItemId(const std::optional<QUuid> &value);
    void setChatMode(bool value);
    void setChatSeed(const QString &value);

    // Caches of the derived lists, dropped when a list they are made from changes.
    struct Derived {
        std::optional<WorkspaceRules::FolderIdsByItem> folderIdsByItem;
        std::optional<QList<WorkspaceRecord>> library;
        std::optional<QList<WorkspaceRecord>> later;
        std::optional<QList<WorkspaceRecord>> todo;
        std::optional<QList<WorkspaceRecord>> trash;
        std::optional<QList<FavoriteFolder>> sidebarFolders;
        std::optional<QList<SmartSearchResult>> searchResults;
        // The store's library and folder links the library records were made from (shallow
        // copies), to tell which items a change touched.
        std::optional<QList<NativeLibraryItem>> librarySource;
        QList<NativeFolderItem> folderItemsSource;
        // The library as its section shows it, for the filter, sort and folder it was made for.
        struct Shown {
            QString filter;
            QString sort;
            std::optional<QUuid> folder;
            std::optional<QSet<QUuid>> scope;
            QList<WorkspaceRecord> records;
        };
        std::optional<Shown> libraryShown;
        // The search texts of the later, to-do and library records with their indexes,
        // normalized once per list; a change of a few library items edits them in place.
        std::optional<SmartSearch::SearchTexts> laterTexts;
        std::optional<SmartSearch::SearchTexts> todoTexts;
        std::optional<SmartSearch::SearchTexts> libraryTexts;
        // A list's records and texts from before a change, until its texts are next
        // needed: then only the records that changed are normalized anew.
        struct Earlier {
            QList<WorkspaceRecord> records;
            SmartSearch::SearchTexts texts;
        };
        std::optional<Earlier> earlierLater, earlierTodo, earlierLibrary;
    };
    const SmartSearch::SearchTexts &searchTexts(WorkspaceRecord::Kind kind) const;
    // The texts and indexes of `records`, from the earlier ones where kept.
    static SmartSearch::SearchTexts makeSearchTexts(const QList<WorkspaceRecord> &records,
                                                    const std::optional<Derived::Earlier> &earlier);
    // What each of the store's lists changes of the derived lists; every change ends in recordsChanged.
    void deferredItemsChanged();
    void trashChanged();
    void storeFoldersChanged();
    void storeLibraryChanged();
    void recordsDidChange();
    // Moves a list's records and texts aside for the next texts, then drops them.
    static void keepEarlier(std::optional<QList<WorkspaceRecord>> &records,
                            std::optional<SmartSearch::SearchTexts> &texts, std::optional<Derived::Earlier> &earlier);
    // Brings the library records, the shown library and the folder counts in step with a
    // change of a few items or folder links, one record at a time; false (nothing changed)
    // when the change is wider or cannot be placed locally, and everything is made afresh.
    bool followLibraryChange();
    void invalidateSearch();
    // After each change the lists' search texts and indexes are made on a
    // worker, from shallow copies of the records, ahead of the next keystroke; a
    // result made for records that changed meanwhile is dropped, and a list whose
    // texts a keystroke made first keeps those.
    void scheduleSearchPreparation();
    static QCoro::Task<void> runSearchPreparation(QPointer<WorkspaceVM> self);
    Derived &derived() const;

    QString text(L key) const;
    QString storeErrorText() const;
    std::optional<QUuid> targetFolderForCreation(bool preferDefault) const;
    WorkspaceRecord newLibraryRecord(const NativeLibraryItem &item, const std::optional<QUuid> &folderId) const;
    QList<SmartSearchResult> remoteResults(const QString &query) const;
    static QCoro::Task<void> runSearch(QPointer<WorkspaceVM> self, QString query, quint64 generation,
                                       std::shared_ptr<CancellationToken> token);
    void createInFolderQuick(AddItemType type);
    // Said when an item that lives in a folder is asked for and there is none.
    void showNoFolderToast();
    static QCoro::Task<void> runCreateQuick(QPointer<WorkspaceVM> self, AddItemType type, std::optional<QUuid> folder,
                                            bool navigates);
    static QCoro::Task<void> runUndo(QPointer<WorkspaceVM> self, WorkspaceRecord record);
    void wireChatWorkspaceContext();
    void closeDeferredPanelWhenClear();

    // A move to trash the toast can undo: its outcome, kept for the undo, which
    // may come while the backend is still answering.
    struct Deletion {
        std::optional<OperationOutcome> outcome;
        bool undoWaiting = false;
        SingleFlightSignal finished;
    };
    QHash<QUuid, std::shared_ptr<Deletion>> m_deletions;

    NativeAppState &m_appState;
    WorkspaceSection m_section = WorkspaceSection::library;
    std::optional<WorkspaceSection> m_deferredPanel;
    bool m_detailExpanded = false;
    std::optional<SettingsNavRequest> m_pendingSettingsNav;
    QList<DigestChannel> m_digestChannels;
    QString m_digestTab = QStringLiteral("daily");
    bool m_digestSubscribed = false;
    bool m_digestManaging = false;
    DeferredPanelHoverModel m_hover;
    std::optional<QUuid> m_activeFolderId;
    QHash<WorkspaceSection, QString> m_filterBySection;
    QHash<WorkspaceSection, QString> m_sortBySection;
    QString m_searchQuery;
    int m_graphJumpToken = 0;
    bool m_graphFiltersOpen = false;
    SearchState m_searchState = SearchState::idle;
    std::optional<QUuid> m_selectedId;
    QList<DetailTab> m_detailTabs;
    bool m_rightWindowCollapsed = false;
    QHash<QUuid, int> m_tableReloadTokens;
    bool m_detailFullscreen = false;
    std::optional<AddItemType> m_composer;
    std::optional<FolderEditorTarget> m_folderEditor;
    std::optional<WorkspaceRecord> m_imageInfoEditorRecord;
    std::optional<WorkspaceRecord> m_deferredEditorRecord;
    std::optional<WorkspaceRecord> m_deleteTarget;
    QString m_toast;
    std::optional<WorkspaceRecord> m_toastUndoRecord;
    std::optional<QUuid> m_movingItemId;
    bool m_searchFieldFocused = false;
    bool m_chatMode = false;
    bool m_tabTitlesPending = false;
    QString m_chatSeed;
    int m_chatSeedToken = 0;
    std::optional<QJsonObject> m_chatDeleteTarget;
    std::unique_ptr<NativeChatRoom> m_chatRoom;
    std::shared_ptr<CancellationToken> m_searchToken; // the pending debounced search
    Generation m_searchGeneration;
    std::shared_ptr<CancellationToken> m_toastToken; // the pending toast dismissal
    QHash<QString, QList<SmartSearchResult>> m_searchCache;
    std::optional<WorkspaceRecord> m_imageLightboxRecord;

    FrontSurfaceTest m_frontSurfaceTest;
    std::unique_ptr<Derived> m_derived;
    quint64 m_recordsGeneration = 0; // every change of the records counts one
    bool m_preparingSearch = false;
    bool m_searchPreparationQueued = false;
    bool m_searchPreparationHeld = false;
};
