#include "WorkspaceVM.h"

#include "AgentCanvasRelay.h"
#include "AppServices/NotificationCenter.h"
#include "DesignSystem/DateText.h"
#include "DesignSystem/LinkGate.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"

#include <algorithm>

#include <QDebug>
#include <QHash>
#include <QThreadPool>
#include <QVarLengthArray>
#include <algorithm>
#include <tuple>

// ---- Hover model of the Later/Todo panel ----

DeferredPanelHoverModel::~DeferredPanelHoverModel()
{
    if (m_closeToken)
        m_closeToken->cancel();
}

void DeferredPanelHoverModel::setKind(const std::optional<WorkspaceSection> &kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

void DeferredPanelHoverModel::open(WorkspaceSection kind)
{
    cancelClose();
    setKind(kind);
}

void DeferredPanelHoverModel::cancelClose()
{
    if (m_closeToken)
        m_closeToken->cancel();
    m_closeToken.reset();
}

void DeferredPanelHoverModel::clear()
{
    cancelClose();
    setKind(std::nullopt);
}

void DeferredPanelHoverModel::scheduleClose(std::function<void()> onClose)
{
    cancelClose();
    m_closeToken = std::make_shared<CancellationToken>();
    auto wait = [](QPointer<DeferredPanelHoverModel> self, std::shared_ptr<CancellationToken> token,
                   std::function<void()> onClose) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(closeDelay, token.get());
        if (token->isCancelled())
            co_return;
        if (self && self->m_closeToken == token)
            self->m_closeToken.reset();
        onClose();
    };
    wait(QPointer<DeferredPanelHoverModel>(this), m_closeToken, std::move(onClose));
}

// ---- The view model ----

WorkspaceVM::WorkspaceVM(NativeAppState &appState, QObject *parent)
    : QObject(parent), m_appState(appState), m_chatRoom(std::make_unique<NativeChatRoom>()),
      m_derived(std::make_unique<Derived>())
{
    // The sidebar loads the chat history before the chat screen was ever shown.
    m_chatRoom->useSessionOf(&m_appState);
    // The composer's message waits until it is sent or emptied (a new chat empties it): leaving asks first.
    auto *draft = new TypedUnsaved(UnsavedWork::of(m_appState), this);
    connect(m_chatRoom.get(), &NativeChatRoom::draftChanged, draft,
            [draft, room = m_chatRoom.get()] { draft->setText(room->draft()); });
    // A search answered by the basic routes alone is asked again, as typed, once the user agrees to sharing.
    connect(&m_appState, &NativeAppState::thirdPartyAiConsentChanged, this, [this] {
        if (m_appState.outsideAiAllowed() && searchShowing()) {
            m_searchCache.clear();
            setSearchQuery(m_searchQuery);
        }
    });
    QPointer<WorkspaceVM> self(this);
    m_chatRoom->folderContext = [self]() -> std::optional<ChatFolderContext> {
        if (!self)
            return std::nullopt;
        const auto folder = self->activeFolder();
        if (!folder)
            return std::nullopt;
        return ChatFolderContext{folder->id.toString(QUuid::WithoutBraces).toUpper(), folder->displayName()};
    };
    wireChatWorkspaceContext();
    AgentCanvasRelay::shared().listenTo(*m_chatRoom);
    // The root view asks about improving the chat when it hears this, whichever screen is showing.
    connect(m_chatRoom.get(), &NativeChatRoom::chatTuningConsentPromptDue, this,
            [] { NotificationCenter::defaultCenter().post(NotificationCenter::chatTuningConsentPromptDue); });

    connect(&m_appState, &NativeAppState::itemsChanged, this, &WorkspaceVM::deferredItemsChanged);
    connect(&m_appState, &NativeAppState::trashEntriesChanged, this, &WorkspaceVM::trashChanged);
    connect(&m_appState, &NativeAppState::foldersChanged, this, &WorkspaceVM::storeFoldersChanged);
    connect(&m_appState, &NativeAppState::libraryItemsChanged, this, &WorkspaceVM::storeLibraryChanged);
    connect(&m_appState, &NativeAppState::folderItemsChanged, this, &WorkspaceVM::storeLibraryChanged);
    connect(this, &WorkspaceVM::recordsChanged, this, &WorkspaceVM::scheduleTabTitles);
    for (auto changed : {&NativeAppState::librarySearchResultsChanged,
                         &NativeAppState::librarySearchCompletedQueryChanged})
        connect(&m_appState, changed, this, &WorkspaceVM::invalidateSearch);
    scheduleSearchPreparation();
}

WorkspaceVM::~WorkspaceVM()
{
    if (m_searchToken)
        m_searchToken->cancel();
    if (m_toastToken)
        m_toastToken->cancel();
}

// ---- Setters ----

void WorkspaceVM::setDetailExpanded(bool v) { assign(m_detailExpanded, v, &WorkspaceVM::detailExpandedChanged); }
void WorkspaceVM::setPendingSettingsNav(const std::optional<SettingsNavRequest> &v)
{
    assign(m_pendingSettingsNav, v, &WorkspaceVM::pendingSettingsNavChanged);
}
void WorkspaceVM::setDigestChannels(const QList<DigestChannel> &v)
{
    assign(m_digestChannels, v, &WorkspaceVM::digestChannelsChanged);
}
void WorkspaceVM::setDigestTab(const QString &v) { assign(m_digestTab, v, &WorkspaceVM::digestTabChanged); }
void WorkspaceVM::setDigestSubscribed(bool v) { assign(m_digestSubscribed, v, &WorkspaceVM::digestSubscribedChanged); }
void WorkspaceVM::setDigestManaging(bool v) { assign(m_digestManaging, v, &WorkspaceVM::digestManagingChanged); }
void WorkspaceVM::setGraphFiltersOpen(bool v) { assign(m_graphFiltersOpen, v, &WorkspaceVM::graphFiltersOpenChanged); }
void WorkspaceVM::setRightWindowCollapsed(bool v)
{
    assign(m_rightWindowCollapsed, v, &WorkspaceVM::rightWindowCollapsedChanged);
}
void WorkspaceVM::setDetailFullscreen(bool v) { assign(m_detailFullscreen, v, &WorkspaceVM::detailFullscreenChanged); }
void WorkspaceVM::setComposer(const std::optional<AddItemType> &v) { assign(m_composer, v, &WorkspaceVM::composerChanged); }
void WorkspaceVM::setFolderEditor(const std::optional<FolderEditorTarget> &v)
{
    assign(m_folderEditor, v, &WorkspaceVM::folderEditorChanged);
}
void WorkspaceVM::setImageInfoEditorRecord(const std::optional<WorkspaceRecord> &v)
{
    assign(m_imageInfoEditorRecord, v, &WorkspaceVM::imageInfoEditorRecordChanged);
}
void WorkspaceVM::setDeferredEditorRecord(const std::optional<WorkspaceRecord> &v)
{
    assign(m_deferredEditorRecord, v, &WorkspaceVM::deferredEditorRecordChanged);
}
void WorkspaceVM::setDeleteTarget(const std::optional<WorkspaceRecord> &v)
{
    assign(m_deleteTarget, v, &WorkspaceVM::deleteTargetChanged);
}
void WorkspaceVM::setSearchFieldFocused(bool v)
{
    assign(m_searchFieldFocused, v, &WorkspaceVM::searchFieldFocusedChanged);
}
void WorkspaceVM::setChatDeleteTarget(const std::optional<QJsonObject> &v)
{
    assign(m_chatDeleteTarget, v, &WorkspaceVM::chatDeleteTargetChanged);
}
void WorkspaceVM::setImageLightboxRecord(const std::optional<WorkspaceRecord> &v)
{
    assign(m_imageLightboxRecord, v, &WorkspaceVM::imageLightboxRecordChanged);
}
void WorkspaceVM::setSection(WorkspaceSection v) { assign(m_section, v, &WorkspaceVM::sectionChanged); }
void WorkspaceVM::setDeferredPanel(const std::optional<WorkspaceSection> &v)
{
    assign(m_deferredPanel, v, &WorkspaceVM::deferredPanelChanged);
}
void WorkspaceVM::setActiveFolderId(const std::optional<QUuid> &v)
{
    assign(m_activeFolderId, v, &WorkspaceVM::activeFolderIdChanged);
}
void WorkspaceVM::setSearchQueryText(const QString &v)
{
    if (m_searchQuery == v)
        return;
    m_searchQuery = v;
    invalidateSearch();
    emit searchQueryChanged();
}
void WorkspaceVM::setSearchState(SearchState v) { assign(m_searchState, v, &WorkspaceVM::searchStateChanged); }
void WorkspaceVM::setSelectedId(const std::optional<QUuid> &v) { assign(m_selectedId, v, &WorkspaceVM::selectedIdChanged); }
void WorkspaceVM::setDetailTabs(const QList<DetailTab> &v) { assign(m_detailTabs, v, &WorkspaceVM::detailTabsChanged); }
void WorkspaceVM::setMovingItemId(const std::optional<QUuid> &v)
{
    assign(m_movingItemId, v, &WorkspaceVM::movingItemIdChanged);
}
void WorkspaceVM::setChatMode(bool v) { assign(m_chatMode, v, &WorkspaceVM::chatModeChanged); }
void WorkspaceVM::setChatSeed(const QString &v) { assign(m_chatSeed, v, &WorkspaceVM::chatSeedChanged); }
void WorkspaceVM::setToastFields(const QString &text, const std::optional<WorkspaceRecord> &undo)
{
    assign(m_toast, text, &WorkspaceVM::toastChanged);
    // Compared by presence first: a record without a payload never equals itself.
    const bool same = m_toastUndoRecord.has_value() == undo.has_value()
        && (!undo || (m_toastUndoRecord->id() == undo->id() && *m_toastUndoRecord == *undo));
    if (!same) {
        m_toastUndoRecord = undo;
        emit toastUndoRecordChanged();
    }
}

QString WorkspaceVM::text(L key) const
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QString WorkspaceVM::storeErrorText() const
{
    const auto &message = m_appState.errorMessage();
    return message && !message->isEmpty() ? *message : text(L::dataError);
}

// ---- Navigation and the Later/Todo panel ----

void WorkspaceVM::navigate(WorkspaceSection section, std::optional<QUuid> folderId)
{
    m_hover.clear();
    setSearchQueryText(QString());
    setSearchState(SearchState::idle);
    setChatMode(false);
    setChatSeed(QString());
    setGraphFiltersOpen(false);
    if (section == WorkspaceSection::later || section == WorkspaceSection::todo) {
        setDeferredPanel(section);
        setSection(WorkspaceSection::library);
        setActiveFolderId(std::nullopt);
    } else {
        setDeferredPanel(std::nullopt);
        setSection(section);
        setActiveFolderId(folderId);
    }
}

void WorkspaceVM::toggleDeferredPanel(WorkspaceSection section)
{
    m_hover.clear();
    if (m_deferredPanel == section) {
        setDeferredPanel(std::nullopt);
        if (m_section != WorkspaceSection::library)
            navigate(WorkspaceSection::library);
        return;
    }
    navigate(section);
}

void WorkspaceVM::dismissDeferredPanel()
{
    if (!activeDeferredPanel())
        return;
    m_hover.clear();
    if (!m_deferredPanel)
        return;
    setDeferredPanel(std::nullopt);
    if (m_section != WorkspaceSection::library)
        navigate(WorkspaceSection::library);
}

std::optional<WorkspaceSection> WorkspaceVM::activeDeferredPanel() const
{
    return m_hover.kind() ? m_hover.kind() : m_deferredPanel;
}

void WorkspaceVM::scheduleDeferredPanelClose()
{
    if (!activeDeferredPanel())
        return;
    QPointer<WorkspaceVM> self(this);
    m_hover.scheduleClose([self] {
        if (self)
            self->closeDeferredPanelWhenClear();
    });
}

void WorkspaceVM::closeDeferredPanelWhenClear()
{
    // A drop-down opened from the panel, or a sheet, keeps it: look again later.
    if (m_frontSurfaceTest && m_frontSurfaceTest()) {
        if (activeDeferredPanel())
            scheduleDeferredPanelClose();
        return;
    }
    dismissDeferredPanel();
}

bool WorkspaceVM::appSyncIndicatorIsHealthy() const
{
    // A backend that did not answer the last load leaves the lists as they were shown, loaded,
    // but nothing was synced: the dot says so until a load is answered again.
    return !m_appState.isRefreshing() && !m_appState.isOffline()
        && m_appState.trashLoadState() != NativeDataLoadState::failed
        && m_appState.libraryLoadState() != NativeDataLoadState::failed;
}

QString WorkspaceVM::syncLabel() const
{
    if (m_appState.isRefreshing())
        return text(L::syncing);
    // Nothing failed that a retry with the network back would not mend.
    if (m_appState.isOffline())
        return text(L::offline);
    return text(appSyncIndicatorIsHealthy() ? L::sync : L::syncError);
}

QCoro::Task<bool> WorkspaceVM::saveAsset(WorkspaceRecord record, QString title, QString note)
{
    if (!record.library)
        co_return false;
    QPointer<WorkspaceVM> self(this);
    const bool ok = co_await m_appState.updateLibraryItem(*record.library, title, std::nullopt, std::nullopt,
                                                          std::nullopt, note);
    if (self)
        self->showToast(ok ? self->text(L::save) : self->storeErrorText());
    co_return ok;
}

// ---- Detail tabs and selection ----

void WorkspaceVM::select(const WorkspaceRecord &record)
{
    const QUuid id = record.id();
    setSelectedId(id);
    std::optional<WorkspaceRecord> remoteTable;
    if (record.libraryKind() == QLatin1String("table")) {
        const auto &library = libraryRecords();
        const bool loaded = std::any_of(library.cbegin(), library.cend(),
                                        [&](const WorkspaceRecord &r) { return r.id() == id; });
        if (!loaded)
            remoteTable = record;
    }
    const QString title = recordTabTitle(record);
    DetailTab tab{id, title, std::nullopt, std::nullopt, false, QString(), remoteTable};
    QList<DetailTab> tabs = m_detailTabs;
    auto existing = std::find_if(tabs.begin(), tabs.end(), [&](const DetailTab &t) { return t.id == id; });
    if (existing == tabs.end()) {
        tabs.append(tab);
    } else if (existing->title != title || existing->remoteTable != remoteTable) {
        *existing = tab;
    }
    setDetailTabs(tabs);
}

QString WorkspaceVM::recordTabTitle(const WorkspaceRecord &record)
{
    if (const std::optional<QString> title = record.title())
        return *title;
    // A record without a title is named as its kind's untitled items are, in the interface language:
    // the kind's stored name ("doc", "todo") is no word of any.
    switch (record.kind) {
    case WorkspaceRecord::Kind::later: return copy(L::untitledPage);
    case WorkspaceRecord::Kind::todo: return copy(L::untitledTodo);
    case WorkspaceRecord::Kind::trash: return copy(L::docUntitled);
    case WorkspaceRecord::Kind::library: break;
    }
    static const QHash<QString, L> untitled{
        {QStringLiteral("sticker"), L::untitledSticker}, {QStringLiteral("image"), L::untitledImage},
        {QStringLiteral("document"), L::untitledDocument}, {QStringLiteral("table"), L::untitledTable},
        {QStringLiteral("canvas"), L::untitledCanvas},
    };
    return copy(untitled.value(record.libraryKind(), L::docUntitled));
}

void WorkspaceVM::refreshTabTitles()
{
    m_tabTitlesPending = false;
    QList<DetailTab> tabs = m_detailTabs;
    bool changed = false;
    for (DetailTab &tab : tabs) {
        if (tab.isBlank) {
            const QString blank = text(L::newTab);
            changed |= std::exchange(tab.title, blank) != blank;
            continue;
        }
        if (tab.browserURL)
            continue;
        for (const auto *list : {&laterRecords(), &todoRecords(), &libraryRecords(), &trashRecords()})
            for (const WorkspaceRecord &r : *list) {
                if (r.id() != tab.id)
                    continue;
                // A doc's tab is named by its editor while its title is typed, ahead of the store; only
                // the untitled name, in whichever language it was given, is the tables' to change.
                if (r.libraryKind() == QLatin1String("doc")) {
                    const auto &languages = NativeAppLanguage::allCases();
                    const bool untitled = std::any_of(languages.begin(), languages.end(), [&](NativeAppLanguage language) {
                        return tab.title == WorkspaceCopy::t(L::docUntitled, language);
                    });
                    if (!untitled)
                        continue;
                }
                const QString title = r.libraryKind() == QLatin1String("doc") ? text(L::docUntitled) : recordTabTitle(r);
                changed |= std::exchange(tab.title, title) != title;
            }
    }
    if (changed)
        setDetailTabs(tabs);
}

void WorkspaceVM::scheduleTabTitles()
{
    // A record tab follows its record's renames; one look after a burst of changes.
    if (m_tabTitlesPending || m_detailTabs.isEmpty())
        return;
    m_tabTitlesPending = true;
    QMetaObject::invokeMethod(this, &WorkspaceVM::refreshTabTitles, Qt::QueuedConnection);
}

void WorkspaceVM::open(const WorkspaceRecord &record, bool external)
{
    const QString kind = record.libraryKind();
    const bool webPage = record.kind == WorkspaceRecord::Kind::later
        || (record.kind == WorkspaceRecord::Kind::library && kind == QLatin1String("link"));
    if (record.kind == WorkspaceRecord::Kind::library && kind == QLatin1String("image")) {
        setImageLightboxRecord(record);
        return;
    }
    if (webPage && !external) {
        // Stored addresses come from imports, the agent and other clients: only a
        // web address opens as a page; anything else shows the record itself.
        const QUrl url = LinkGate::webAddress(record.url().value_or(QString()));
        if (url.isValid()) {
            openBrowserTab(url, WorkspaceRules::sourceLabel(record.source(), record.domain()), record);
            return;
        }
    }
    select(record);
    emit recordOpened(record.id());
}

void WorkspaceVM::openBrowserTab(const QUrl &url, const QString &title, const std::optional<WorkspaceRecord> &record)
{
    if (!LinkGate::isWebAddress(url)) {
        if (record)
            select(*record);
        return;
    }
    for (const DetailTab &tab : m_detailTabs)
        if (tab.browserURL && tab.browserURL->toString() == url.toString()) {
            selectTab(tab.id);
            return;
        }
    QString tabTitle = title;
    if (tabTitle.isEmpty())
        tabTitle = url.host().isEmpty() ? url.toString() : url.host();
    QList<DetailTab> tabs = m_detailTabs;
    const QUuid id = QUuid::createUuid();
    tabs.append(DetailTab{id, tabTitle, url, record ? std::optional<QUuid>(record->id()) : std::nullopt, false,
                          QString(), std::nullopt});
    setDetailTabs(tabs);
    setSelectedId(id);
}

void WorkspaceVM::selectTab(const QUuid &id)
{
    setSelectedId(id);
}

void WorkspaceVM::closeTab(const QUuid &id)
{
    qInfo().noquote() << "[Tabs] closeTab" << id.toString(QUuid::WithoutBraces).toUpper()
                      << QStringLiteral("count=%1").arg(m_detailTabs.size());
    const auto at = std::find_if(m_detailTabs.cbegin(), m_detailTabs.cend(), [&](const DetailTab &t) { return t.id == id; });
    if (at == m_detailTabs.cend())
        return;
    const qsizetype index = at - m_detailTabs.cbegin();
    // Whoever keeps something per tab (the browser's pages) lets go of it before
    // the tab leaves the list, whichever control closed it.
    const DetailTab closing = *at;
    emit detailTabClosed(closing);
    QList<DetailTab> tabs = m_detailTabs;
    tabs.removeAt(index);
    setDetailTabs(tabs);
    if (m_selectedId != id)
        return;
    if (tabs.isEmpty()) {
        setSelectedId(std::nullopt);
        setDetailExpanded(false);
        return;
    }
    setSelectedId(tabs[std::min(index, tabs.size() - 1)].id);
}

void WorkspaceVM::renameTab(const QUuid &id, const QString &title)
{
    if (title.isEmpty())
        return;
    QList<DetailTab> tabs = m_detailTabs;
    for (DetailTab &tab : tabs)
        if (tab.id == id) {
            tab.title = title;
            setDetailTabs(tabs);
            return;
        }
}

std::optional<DetailTab> WorkspaceVM::selectedTab() const
{
    if (!m_selectedId)
        return std::nullopt;
    for (const DetailTab &tab : m_detailTabs)
        if (tab.id == *m_selectedId)
            return tab;
    return std::nullopt;
}

std::optional<WorkspaceRecord> WorkspaceVM::selectedRecord() const
{
    if (!m_selectedId)
        return std::nullopt;
    for (const auto *list : {&laterRecords(), &todoRecords(), &libraryRecords(), &trashRecords()})
        for (const WorkspaceRecord &r : *list)
            if (r.id() == *m_selectedId)
                return r;
    if (const auto tab = selectedTab())
        return tab->remoteTable;
    return std::nullopt;
}

// ---- Blank tab ----

void WorkspaceVM::openBlankTab()
{
    QList<DetailTab> tabs = m_detailTabs;
    const QUuid id = QUuid::createUuid();
    tabs.append(DetailTab{id, text(L::newTab), std::nullopt, std::nullopt, true, QString(), std::nullopt});
    setDetailTabs(tabs);
    setSelectedId(id);
    setRightWindowCollapsed(false);
}

void WorkspaceVM::setBlankQuery(const QUuid &id, const QString &query)
{
    QList<DetailTab> tabs = m_detailTabs;
    for (DetailTab &tab : tabs) {
        if (tab.id != id || !tab.isBlank)
            continue;
        const QString cut = TextUtil::graphemeLeft(query, blankQueryLimit);
        if (tab.blankQuery == cut)
            return;
        tab.blankQuery = cut;
        setDetailTabs(tabs);
        return;
    }
}

void WorkspaceVM::openBlankRecord(const QUuid &blankID, const WorkspaceRecord &record)
{
    open(record, false);
    if (std::any_of(m_detailTabs.cbegin(), m_detailTabs.cend(), [&](const DetailTab &t) { return t.id == blankID; }))
        closeTab(blankID);
}

// ---- Records, filters and sorts ----

const QList<DeferredItem> &WorkspaceVM::storeItems() const { return m_appState.items(); }
const QList<NativeLibraryItem> &WorkspaceVM::storeLibraryItems() const { return m_appState.libraryItems(); }
const QList<FavoriteFolder> &WorkspaceVM::storeFolders() const { return m_appState.folders(); }
const QList<NativeFolderItem> &WorkspaceVM::storeFolderItems() const { return m_appState.folderItems(); }
const QList<NativeTrashEntry> &WorkspaceVM::storeTrashEntries() const { return m_appState.trashEntries(); }

WorkspaceVM::Derived &WorkspaceVM::derived() const
{
    return *m_derived;
}

void WorkspaceVM::keepEarlier(std::optional<QList<WorkspaceRecord>> &records,
                              std::optional<SmartSearch::SearchTexts> &texts, std::optional<Derived::Earlier> &earlier)
{
    // Texts made for the records are kept with them for the next texts (a list whose
    // texts were not made since its last change keeps its earlier pair).
    if (records && texts)
        earlier = Derived::Earlier{*std::move(records), *std::move(texts)};
    records.reset();
    texts.reset();
}

void WorkspaceVM::deferredItemsChanged()
{
    Derived &d = derived();
    keepEarlier(d.later, d.laterTexts, d.earlierLater);
    keepEarlier(d.todo, d.todoTexts, d.earlierTodo);
    recordsDidChange();
}

void WorkspaceVM::trashChanged()
{
    derived().trash.reset();
    recordsDidChange();
}

void WorkspaceVM::storeFoldersChanged()
{
    Derived &d = derived();
    // The counts walk the tree and the shown library may be a folder's subtree; the
    // records themselves hold folder ids from the links alone.
    d.sidebarFolders.reset();
    d.libraryShown.reset();
    recordsDidChange();
}

void WorkspaceVM::storeLibraryChanged()
{
    if (!followLibraryChange()) {
        Derived &d = derived();
        keepEarlier(d.library, d.libraryTexts, d.earlierLibrary);
        d.librarySource.reset();
        d.folderItemsSource.clear();
        d.libraryShown.reset();
        d.folderIdsByItem.reset();
        d.sidebarFolders.reset();
    }
    recordsDidChange();
}

void WorkspaceVM::recordsDidChange()
{
    ++m_recordsGeneration;
    scheduleSearchPreparation();
    derived().searchResults.reset();
    emit recordsChanged();
    emit searchResultsChanged();
}

namespace {

// Above this many rows changed at once (a load, a sync), the lists are made afresh.
constexpr qsizetype kLocalChangeLimit = 16;

} // namespace

bool WorkspaceVM::followLibraryChange()
{
    Derived &d = derived();
    if (!d.library || !d.folderIdsByItem || !d.librarySource)
        return false;
    const QList<NativeLibraryItem> &before = *d.librarySource;
    const QList<NativeLibraryItem> &after = storeLibraryItems();
    const QList<NativeFolderItem> &linksAfter = storeFolderItems();
    QList<WorkspaceRecord> &records = *d.library; // one record per item, in the store's order
    if (records.size() != before.size())
        return false;
    // The store's setter found the rows it changed; a list put in place another way is compared here.
    ListChangeSpan items;
    if (const auto known = m_appState.lastLibraryItemsChange().between(before, after))
        items = *known;
    else
        items = changedLibrarySpan(before, after);
    const ListChangeSpan links = changedSpan(d.folderItemsSource, linksAfter);
    if (items.size() > kLocalChangeLimit || links.size() > kLocalChangeLimit)
        return false;

    // The items whose record may read differently: changed themselves, or their folders.
    QList<QUuid> touched;
    const auto touch = [&](const QUuid &id) {
        if (!touched.contains(id))
            touched.append(id);
    };
    for (qsizetype i = items.head; i < items.beforeEnd; ++i)
        touch(before.at(i).id);
    for (qsizetype i = items.head; i < items.afterEnd; ++i)
        touch(after.at(i).id);
    for (qsizetype i = links.head; i < links.beforeEnd; ++i)
        touch(d.folderItemsSource.at(i).favoriteID);
    for (qsizetype i = links.head; i < links.afterEnd; ++i)
        touch(linksAfter.at(i).favoriteID);
    // Asked of every row and link below: the ids' first words turn almost every other
    // id away before the few ids themselves are compared.
    QVarLengthArray<uint, 64> touchedWords;
    for (const QUuid &id : std::as_const(touched))
        touchedWords.append(id.data1);
    const auto isTouched = [&](const QUuid &id) {
        return std::find(touchedWords.cbegin(), touchedWords.cend(), id.data1) != touchedWords.cend()
            && touched.contains(id);
    };

    // Where each of them stands in the store's list before and after the change, each
    // met once (a repeated id is left to a rebuild). The rows outside the span are the
    // same items in both lists, so they are read once, from the new list.
    QHash<QUuid, qsizetype> oldAt, newAt;
    const auto place = [](QHash<QUuid, qsizetype> &at, const QUuid &id, qsizetype i) {
        if (at.contains(id))
            return false;
        at.insert(id, i);
        return true;
    };
    for (qsizetype i = items.head; i < items.beforeEnd; ++i)
        if (!place(oldAt, before.at(i).id, i))
            return false;
    for (qsizetype i = items.head; i < items.afterEnd; ++i)
        if (!place(newAt, after.at(i).id, i))
            return false;
    const qsizetype shift = items.beforeEnd - items.afterEnd;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (i == items.head)
            i = items.afterEnd;
        if (i >= after.size())
            break;
        const QUuid &id = after.at(i).id;
        if (!isTouched(id))
            continue;
        if (!place(newAt, id, i) || !place(oldAt, id, i < items.head ? i : i + shift))
            return false;
    }

    // Their folders now, from every link (a link outside the change may hold one too).
    QHash<QUuid, QSet<QUuid>> folderSets;
    for (const NativeFolderItem &link : linksAfter)
        if (isTouched(link.favoriteID))
            folderSets[link.favoriteID].insert(link.folderID);

    // Their records before the change, and after it: the changed span made anew, the
    // records of items whose folders alone changed given their new folders.
    QHash<QUuid, WorkspaceRecord> oldByID, newByID;
    for (auto it = oldAt.cbegin(); it != oldAt.cend(); ++it)
        oldByID.insert(it.key(), records.at(it.value()));
    QList<WorkspaceRecord> made;
    made.reserve(items.afterEnd - items.head);
    for (qsizetype i = items.head; i < items.afterEnd; ++i)
        made.append(WorkspaceRecord::ofLibrary(after.at(i), folderSets.value(after.at(i).id)));
    for (auto it = newAt.cbegin(); it != newAt.cend(); ++it) {
        const qsizetype at = it.value();
        if (at >= items.head && at < items.afterEnd) {
            newByID.insert(it.key(), made.at(at - items.head));
            continue;
        }
        // A row outside the span: the same row of the earlier list, in its new folders.
        WorkspaceRecord record = records.at(at < items.head ? at : at - items.afterEnd + items.beforeEnd);
        const QSet<QUuid> folders = folderSets.value(it.key());
        if (record.folderIds != folders)
            record.folderIds = folders;
        newByID.insert(it.key(), std::move(record));
    }

    // The shown library: the touched records leave it and come back at their sorted
    // place. Changed in place: should a place not be found, the caller drops it.
    std::optional<Derived::Shown> &shown = d.libraryShown;
    if (shown) {
        // Told by their items' storage, which every copy of a record shares: reading each
        // shown record's id would visit the items of the whole library in sorted order.
        QVarLengthArray<const NativeLibraryItem *, 32> leaving;
        for (const WorkspaceRecord &record : std::as_const(oldByID))
            if (record.library)
                leaving.append(&*record.library);
        shown->records.removeIf([&](const WorkspaceRecord &r) {
            return r.library && std::find(leaving.cbegin(), leaving.cend(), &*r.library) != leaving.cend();
        });
        for (const QUuid &id : std::as_const(touched)) {
            const auto record = newByID.constFind(id);
            if (record == newByID.cend() || (shown->scope && !record->folderIds.intersects(*shown->scope)))
                continue;
            const std::optional<qsizetype> place = WorkspaceRules::librarySortedPlace(shown->sort, shown->records, *record);
            if (!place)
                return false;
            shown->records.insert(*place, *record);
        }
    }

    // The folder counts, adjusted by what each touched item took away and adds.
    std::optional<QList<FavoriteFolder>> folders = d.sidebarFolders;
    if (folders) {
        const WorkspaceRules::FolderParents parents = WorkspaceRules::folderParents(storeFolders());
        QHash<QUuid, qint64> delta;
        QSet<QUuid> reached;
        const auto count = [&](const QHash<QUuid, WorkspaceRecord> &byID, const QUuid &id, int sign) {
            const auto record = byID.constFind(id);
            if (record == byID.cend() || record->folderIds.isEmpty())
                return;
            reached.clear();
            WorkspaceRules::addCountedFolders(record->folderIds, parents, reached);
            for (const QUuid &folder : std::as_const(reached))
                delta[folder] += sign;
        };
        for (const QUuid &id : std::as_const(touched)) {
            count(oldByID, id, -1);
            count(newByID, id, +1);
        }
        for (FavoriteFolder &folder : *folders)
            if (const qint64 by = delta.value(folder.id))
                folder.itemCount += by;
    }

    // Nothing can fail from here on: the records and their texts change in place, the
    // span replaced and the moved folders given, so a change costs what it touched.
    // A row replaced by as many is assigned where it stands, without moving the rows after it.
    const qsizetype removed = items.beforeEnd - items.head;
    const qsizetype common = std::min(removed, made.size());
    const auto replaceSpan = [&](auto &list, const auto &madeOne) {
        for (qsizetype k = 0; k < common; ++k)
            list[items.head + k] = madeOne(k);
        list.remove(items.head + common, removed - common);
        for (qsizetype k = common; k < made.size(); ++k)
            list.insert(items.head + k, madeOne(k));
    };
    replaceSpan(records, [&](qsizetype k) { return made.at(k); });
    for (auto it = newAt.cbegin(); it != newAt.cend(); ++it)
        if (it.value() < items.head || it.value() >= items.afterEnd)
            records[it.value()].folderIds = newByID.value(it.key()).folderIds;
    // The texts follow from the item alone: only the span's are made anew, with the
    // indexes of the chunks holding them. Texts not made since an earlier change stay
    // with that change's records until needed.
    if (d.libraryTexts) {
        QList<SmartSearch::Texts> madeTexts;
        madeTexts.reserve(made.size());
        for (const WorkspaceRecord &record : std::as_const(made))
            madeTexts.append(SmartSearch::normalized(SmartSearch::textsOf(record)));
        d.libraryTexts->replace(items.head, removed, madeTexts);
    }

    WorkspaceRules::FolderIdsByItem &ids = *d.folderIdsByItem;
    for (const QUuid &id : std::as_const(touched)) {
        const auto set = folderSets.constFind(id);
        // Written only where it differs: a write detaches the whole map should a search hold it.
        const auto held = std::as_const(ids).constFind(id);
        if (set == folderSets.cend()) {
            if (held != ids.cend())
                ids.remove(id);
        } else if (held == ids.cend() || *held != *set) {
            ids.insert(id, *set);
        }
    }
    // The store's earlier list is often held by nothing else any more: a whole library
    // to free, which the pool does instead of the frame.
    if (before.constData() != after.constData())
        QThreadPool::globalInstance()->start([gone = std::exchange(*d.librarySource, after)] {});
    d.folderItemsSource = linksAfter;
    d.sidebarFolders = std::move(folders);
    return true;
}

void WorkspaceVM::invalidateSearch()
{
    if (!derived().searchResults)
        return;
    derived().searchResults.reset();
    emit searchResultsChanged();
}

const WorkspaceRules::FolderIdsByItem &WorkspaceVM::folderIdsByItem() const
{
    Derived &d = derived();
    if (!d.folderIdsByItem)
        d.folderIdsByItem = WorkspaceRules::folderIdsByItem(storeFolderItems());
    return *d.folderIdsByItem;
}

const QList<WorkspaceRecord> &WorkspaceVM::libraryRecords() const
{
    Derived &d = derived();
    if (!d.library) {
        const auto &ids = folderIdsByItem();
        // The records point into one shallow copy of the store's list instead of
        // copying every item: a large library is rebuilt on every store change.
        const auto items = std::make_shared<const QList<NativeLibraryItem>>(storeLibraryItems());
        QList<WorkspaceRecord> out;
        out.reserve(items->size());
        for (const NativeLibraryItem &item : *items)
            out.append(WorkspaceRecord::ofLibrary(std::shared_ptr<const NativeLibraryItem>(items, &item), ids.value(item.id)));
        d.library = std::move(out);
        d.librarySource = *items;
        d.folderItemsSource = storeFolderItems();
    }
    return *d.library;
}

namespace {
QList<WorkspaceRecord> deferredRecords(const QList<DeferredItem> &items, DeferredItemType type)
{
    QList<WorkspaceRecord> out;
    for (const DeferredItem &item : items)
        if (item.itemType == type && !item.deletedAt)
            out.append(WorkspaceRecord::ofDeferred(item));
    return out;
}
} // namespace

const QList<WorkspaceRecord> &WorkspaceVM::laterRecords() const
{
    Derived &d = derived();
    if (!d.later)
        d.later = deferredRecords(storeItems(), DeferredItemType::readLater);
    return *d.later;
}

const QList<WorkspaceRecord> &WorkspaceVM::todoRecords() const
{
    Derived &d = derived();
    if (!d.todo)
        d.todo = deferredRecords(storeItems(), DeferredItemType::task);
    return *d.todo;
}

const QList<WorkspaceRecord> &WorkspaceVM::trashRecords() const
{
    Derived &d = derived();
    if (!d.trash) {
        QList<WorkspaceRecord> out;
        for (const NativeTrashEntry &entry : storeTrashEntries())
            out.append(WorkspaceRecord::ofTrash(entry));
        d.trash = std::move(out);
    }
    return *d.trash;
}

std::optional<FavoriteFolder> WorkspaceVM::activeFolder() const
{
    if (m_section != WorkspaceSection::library || !m_activeFolderId)
        return std::nullopt;
    for (const FavoriteFolder &f : storeFolders())
        if (f.id == *m_activeFolderId)
            return f;
    return std::nullopt;
}

QString WorkspaceVM::filter(WorkspaceSection section) const
{
    return m_filterBySection.value(section, WorkspaceRules::defaultFilter(section));
}

QString WorkspaceVM::sort(WorkspaceSection section) const
{
    return m_sortBySection.value(section, WorkspaceRules::defaultSort(section));
}

void WorkspaceVM::setFilter(WorkspaceSection section, const QString &value)
{
    if (m_filterBySection.contains(section) && m_filterBySection.value(section) == value)
        return;
    m_filterBySection.insert(section, value);
    emit filterBySectionChanged();
}

void WorkspaceVM::setSort(WorkspaceSection section, const QString &value)
{
    if (m_sortBySection.contains(section) && m_sortBySection.value(section) == value)
        return;
    m_sortBySection.insert(section, value);
    emit sortBySectionChanged();
}

QList<WorkspaceRecord> WorkspaceVM::filteredRecords(WorkspaceSection section) const
{
    const QDateTime now = Clock::shared().now();
    switch (section) {
    case WorkspaceSection::later:
        return WorkspaceRules::sectionRecords(section, filter(section), sort(section), laterRecords(), std::nullopt, now);
    case WorkspaceSection::todo:
        return WorkspaceRules::sectionRecords(section, filter(section), sort(section), todoRecords(), std::nullopt, now);
    case WorkspaceSection::library: {
        // Kept while the library, the folders and the choices stay: the grid, the toolbar
        // and the counts read it after every change, and a change of a few items
        // updates it in place (followLibraryChange).
        std::optional<QUuid> folderID;
        if (const auto folder = activeFolder())
            folderID = folder->id;
        const QString filterValue = filter(section), sortValue = sort(section);
        const QList<WorkspaceRecord> &records = libraryRecords();
        Derived &d = derived();
        if (!d.libraryShown || d.libraryShown->filter != filterValue || d.libraryShown->sort != sortValue
            || d.libraryShown->folder != folderID) {
            std::optional<QSet<QUuid>> scope;
            if (folderID)
                scope = WorkspaceRules::folderSubtreeIds(storeFolders(), *folderID);
            QList<WorkspaceRecord> shown = WorkspaceRules::sectionRecords(section, filterValue, sortValue, records, scope, now);
            d.libraryShown = Derived::Shown{filterValue, sortValue, folderID, std::move(scope), std::move(shown)};
        }
        return d.libraryShown->records;
    }
    case WorkspaceSection::trash:
        return WorkspaceRules::sectionRecords(section, filter(section), sort(section), trashRecords(), std::nullopt, now);
    default: return {};
    }
}

WorkspaceRules::EmptyCopy WorkspaceVM::emptyCopy(WorkspaceSection section, const QString &filter) const
{
    const bool hasRecords = section == WorkspaceSection::later ? !laterRecords().isEmpty()
        : section == WorkspaceSection::todo                    ? !todoRecords().isEmpty()
                                                               : true;
    return WorkspaceRules::emptyCopy(section, filter, hasRecords, NativeLocalization::currentLanguage());
}

// ---- Folder tree and counts ----

const QList<FavoriteFolder> &WorkspaceVM::sidebarFolders() const
{
    Derived &d = derived();
    if (!d.sidebarFolders)
        d.sidebarFolders = WorkspaceRules::foldersWithDescendantCounts(storeFolders(), storeLibraryItems(),
                                                                       storeFolderItems());
    return *d.sidebarFolders;
}

namespace {
int openCount(const QList<WorkspaceRecord> &records)
{
    return int(std::count_if(records.cbegin(), records.cend(), [](const WorkspaceRecord &r) {
        return !r.deferred || r.deferred->status != DeferredStatus::completed;
    }));
}
} // namespace

int WorkspaceVM::laterUnreadCount() const
{
    return openCount(laterRecords());
}

int WorkspaceVM::todoOpenCount() const
{
    return openCount(todoRecords());
}

QString WorkspaceVM::relativeTime(const QDateTime &date) const
{
    return DateText::relative(date, Clock::shared().now(), NativeLocalization::currentLanguage().locale());
}

// ---- Chat wiring ----

void WorkspaceVM::wireChatWorkspaceContext()
{
    QPointer<WorkspaceVM> self(this);
    m_chatRoom->panelContext = [self]() -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        const auto id = self->panelItemID();
        return id ? std::optional<QString>(id->toString(QUuid::WithoutBraces).toUpper()) : std::nullopt;
    };
    m_chatRoom->onLibraryChange = [self] {
        if (self)
            self->refresh();
    };
    m_chatRoom->onTableUpdated = [self](const QString &tableID) {
        const QUuid id(tableID);
        if (!self || id.isNull())
            return;
        self->m_tableReloadTokens[id] += 1;
        emit self->tableReloadTokensChanged();
    };
}

void WorkspaceVM::openChat(const QString &seed)
{
    setChatSeed(TextUtil::trimmed(seed));
    ++m_chatSeedToken;
    emit chatSeedTokenChanged();
    setChatMode(true);
}

void WorkspaceVM::closeChat()
{
    setChatMode(false);
    setChatSeed(QString());
    navigate(WorkspaceSection::library);
}

std::optional<QUuid> WorkspaceVM::panelItemID() const
{
    if (m_rightWindowCollapsed)
        return std::nullopt;
    const auto tab = selectedTab();
    if (!tab)
        return std::nullopt;
    QUuid candidate;
    if (tab->recordID)
        candidate = *tab->recordID;
    else if (tab->browserURL)
        return std::nullopt;
    else
        candidate = tab->id;
    for (const auto *list : {&laterRecords(), &todoRecords(), &libraryRecords()})
        for (const WorkspaceRecord &r : *list)
            if (r.id() == candidate && r.kind == WorkspaceRecord::Kind::library)
                return candidate;
    return std::nullopt;
}

void WorkspaceVM::openChatLibraryItem(const QUuid &id)
{
    for (const WorkspaceRecord &r : libraryRecords())
        if (r.id() == id) {
            setRightWindowCollapsed(false);
            select(r);
            return;
        }
    auto load = [](QPointer<WorkspaceVM> self, QUuid id, std::optional<QUuid> noted) -> QCoro::Task<void> {
        std::optional<NativeLibraryItem> item;
        bool failed = false;
        try {
            std::function<QCoro::Task<QList<NativeLibraryItem>>(NativeSupabaseClient &)> call =
                [id](NativeSupabaseClient &client) { return client.loadFavorites(id); };
            const QList<NativeLibraryItem> rows = co_await self->m_appState.withSessionRetry(std::move(call));
            if (!rows.isEmpty())
                item = rows.first();
        } catch (...) {
            failed = true;
        }
        // The user chose something else while the item loaded: neither it nor an error applies.
        if (!self || self->m_selectedId != noted)
            co_return;
        if (failed || !item) {
            self->showToast(self->text(L::dataError));
            co_return;
        }
        const auto &items = self->m_appState.libraryItems();
        if (std::none_of(items.cbegin(), items.cend(), [&](const NativeLibraryItem &i) { return i.id == id; }))
            self->m_appState.insertLibraryItem(*item, std::nullopt);
        self->setRightWindowCollapsed(false);
        for (const WorkspaceRecord &r : self->libraryRecords())
            if (r.id() == id) {
                self->select(r);
                break;
            }
    };
    load(QPointer<WorkspaceVM>(this), id, m_selectedId);
}
