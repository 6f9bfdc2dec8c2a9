#include "WorkspaceRoot.h"

#include "WorkspaceShell.h"
#include "WorkspaceVM.h"

WorkspaceRoot::WorkspaceRoot(NativeAppState &appState, QWidget *parent)
    : QWidget(parent), m_vm(std::make_unique<WorkspaceVM>(appState))
{
    setObjectName(QStringLiteral("workspaceRoot"));
    m_shell = new WorkspaceShell(*m_vm, this);
    connect(m_shell, &WorkspaceShell::thirdPartyAiConsentRequested, this, &WorkspaceRoot::thirdPartyAiConsentRequested);
}

// The shell's widgets go first: they hold references to the view model.
WorkspaceRoot::~WorkspaceRoot()
{
    delete m_shell;
}

void WorkspaceRoot::resizeEvent(QResizeEvent *)
{
    m_shell->setGeometry(rect());
}
