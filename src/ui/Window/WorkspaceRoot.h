#pragma once

#include <QWidget>
#include <memory>

class NativeAppState;
class WorkspaceVM;
class WorkspaceShell;

// The signed-in window's page: the one workspace view model over the store, kept
// for as long as the page lives, and the shell that shows it.
class WorkspaceRoot : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceRoot(NativeAppState &appState, QWidget *parent = nullptr);
    ~WorkspaceRoot() override;

    WorkspaceVM &vm() const { return *m_vm; }
    WorkspaceShell *shell() const { return m_shell; }

signals:
    // The outside-AI data-sharing sheet, asked for from the settings.
    void thirdPartyAiConsentRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<WorkspaceVM> m_vm;
    WorkspaceShell *m_shell;
};
