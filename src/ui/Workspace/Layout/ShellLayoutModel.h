#pragma once

#include <QObject>
#include <QUuid>
#include <optional>

class WorkspaceVM;

// What the shell's state needs of the workspace view model: the detail panel's
// three mode flags, whether the library is shown, the selected tab, and what the
// window's shortcuts call. Tests give the state a fake instead of a view model
// over a signed-in store.
class ShellLayoutModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool detailExpanded() const = 0;
    virtual void setDetailExpanded(bool value) = 0;
    virtual bool rightWindowCollapsed() const = 0;
    virtual void setRightWindowCollapsed(bool value) = 0;
    virtual bool detailFullscreen() const = 0;
    virtual void setDetailFullscreen(bool value) = 0;
    virtual bool inLibrary() const = 0;
    // The id of the selected detail tab; nullopt when no tab is open.
    virtual std::optional<QUuid> selectedTabId() const = 0;

    // A Later/Todo panel is shown (pinned or previewed).
    virtual bool deferredPanelShown() const = 0;
    // Quick-add, folder editor, delete confirmation or image info is up.
    virtual bool sheetShown() const = 0;
    virtual void openAddMenu() = 0;
    // The settings section at its root page, also from a subpage.
    virtual void openSettingsRoot() = 0;
    virtual void dismissDeferredPanel() = 0;

signals:
    void detailExpandedChanged();
    void rightWindowCollapsedChanged();
    void detailFullscreenChanged();
    void sectionChanged();
    // Emitted only when selectedTabId() changed.
    void selectedTabChanged();
    void deferredPanelShownChanged();
    void sheetShownChanged();
};

// The shell model over the window's one view model.
class WorkspaceVMShellModel final : public ShellLayoutModel {
    Q_OBJECT
public:
    explicit WorkspaceVMShellModel(WorkspaceVM &vm, QObject *parent = nullptr);

    bool detailExpanded() const override;
    void setDetailExpanded(bool value) override;
    bool rightWindowCollapsed() const override;
    void setRightWindowCollapsed(bool value) override;
    bool detailFullscreen() const override;
    void setDetailFullscreen(bool value) override;
    bool inLibrary() const override;
    std::optional<QUuid> selectedTabId() const override;
    bool deferredPanelShown() const override;
    bool sheetShown() const override;
    void openAddMenu() override;
    void openSettingsRoot() override;
    void dismissDeferredPanel() override;

private:
    void refreshSelectedTab();
    void refreshDeferredPanel();
    void refreshSheet();

    WorkspaceVM &m_vm;
    std::optional<QUuid> m_selectedTabId;
    bool m_deferredPanelShown = false;
    bool m_sheetShown = false;
};
