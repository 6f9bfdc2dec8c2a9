/*
 * Adapts the workspace view model to the small interface the shell layout reads. Getters and
 * setters pass straight through, and the plain flags' signals are forwarded as they come. The
 * selected tab, deferred panel and sheet are derived from several sources, so each has a cached
 * value and a refresh slot that signals only a real change. The view model is held by reference
 * and must outlive this object.
 */
#include "ShellLayoutModel.h"

#include "Workspace/WorkspaceVM.h"

WorkspaceVMShellModel::WorkspaceVMShellModel(WorkspaceVM &vm, QObject *parent) : ShellLayoutModel(parent), m_vm(vm)
{
    connect(&vm, &WorkspaceVM::detailExpandedChanged, this, &ShellLayoutModel::detailExpandedChanged);
    connect(&vm, &WorkspaceVM::rightWindowCollapsedChanged, this, &ShellLayoutModel::rightWindowCollapsedChanged);
    connect(&vm, &WorkspaceVM::detailFullscreenChanged, this, &ShellLayoutModel::detailFullscreenChanged);
    connect(&vm, &WorkspaceVM::sectionChanged, this, &ShellLayoutModel::sectionChanged);
    // The selected tab is derived from two lists; observers hear of it once, when it changed.
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, &WorkspaceVMShellModel::refreshSelectedTab);
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &WorkspaceVMShellModel::refreshSelectedTab);
    connect(&vm, &WorkspaceVM::deferredPanelChanged, this, &WorkspaceVMShellModel::refreshDeferredPanel);
    connect(&vm.deferredPanelHoverModel(), &DeferredPanelHoverModel::kindChanged, this,
            &WorkspaceVMShellModel::refreshDeferredPanel);
    // The four signals must share one parameter list, or their pointers could not form one list to
    // loop over.
    for (auto changed : {&WorkspaceVM::composerChanged, &WorkspaceVM::folderEditorChanged,
                         &WorkspaceVM::deleteTargetChanged, &WorkspaceVM::imageInfoEditorRecordChanged})
        connect(&vm, changed, this, &WorkspaceVMShellModel::refreshSheet);
    // Fills the caches without signalling, so the first refresh compares with the state at
    // construction and not with the empty defaults.
    m_selectedTabId = selectedTabId();
    m_deferredPanelShown = deferredPanelShown();
    m_sheetShown = sheetShown();
}

bool WorkspaceVMShellModel::detailExpanded() const { return m_vm.detailExpanded(); }
void WorkspaceVMShellModel::setDetailExpanded(bool value) { m_vm.setDetailExpanded(value); }
bool WorkspaceVMShellModel::rightWindowCollapsed() const { return m_vm.rightWindowCollapsed(); }
void WorkspaceVMShellModel::setRightWindowCollapsed(bool value) { m_vm.setRightWindowCollapsed(value); }
bool WorkspaceVMShellModel::detailFullscreen() const { return m_vm.detailFullscreen(); }
void WorkspaceVMShellModel::setDetailFullscreen(bool value) { m_vm.setDetailFullscreen(value); }
bool WorkspaceVMShellModel::inLibrary() const { return m_vm.section() == WorkspaceSection::library; }

std::optional<QUuid> WorkspaceVMShellModel::selectedTabId() const
{
    const auto tab = m_vm.selectedTab();
    return tab ? std::optional<QUuid>(tab->id) : std::nullopt;
}

bool WorkspaceVMShellModel::deferredPanelShown() const { return m_vm.activeDeferredPanel().has_value(); }

bool WorkspaceVMShellModel::sheetShown() const
{
    return m_vm.composer() || m_vm.folderEditor() || m_vm.deleteTarget() || m_vm.imageInfoEditorRecord();
}

void WorkspaceVMShellModel::openAddMenu() { m_vm.openAddMenu(); }

void WorkspaceVMShellModel::openSettingsRoot()
{
    m_vm.navigate(WorkspaceSection::settings);
    m_vm.setPendingSettingsNav(SettingsNavRequest::root);
}

void WorkspaceVMShellModel::dismissDeferredPanel()
{
    // Lets a caller dismiss at any time; with no active panel the view model is not asked to.
    if (m_vm.activeDeferredPanel())
        m_vm.dismissDeferredPanel();
}

void WorkspaceVMShellModel::refreshSelectedTab()
{
    const auto id = selectedTabId();
    if (id == m_selectedTabId)
        return;
    // Stored before the signal, so a handler that triggers another refresh finds the new id and
    // does not signal again.
    m_selectedTabId = id;
    emit selectedTabChanged();
}

void WorkspaceVMShellModel::refreshDeferredPanel()
{
    const bool shown = deferredPanelShown();
    if (shown == m_deferredPanelShown)
        return;
    m_deferredPanelShown = shown;
    emit deferredPanelShownChanged();
}

void WorkspaceVMShellModel::refreshSheet()
{
    // Opening a second sheet while one is up leaves the flag true, so no signal is sent.
    const bool shown = sheetShown();
    if (shown == m_sheetShown)
        return;
    m_sheetShown = shown;
    emit sheetShownChanged();
}
