#include "WorkspaceRoot.h"

#include "WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include "CanvasEditor/Surface/CanvasScreen.h"
#include "Detail/Record/DetailEditorHosts.h"
#include "TableEditor/TableEditorScreen.h"

namespace {

// The record pane finds the table and canvas editors through factories, so the
// detail panel does not depend on the editors' folders.
void registerEditors()
{
    static const bool registered = [] {
        DetailEditorHosts::setTableEditorFactory([](WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent) -> QWidget * {
            return new TableEditorScreen(vm, record, parent);
        });
        DetailEditorHosts::setCanvasEditorFactory([](WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent) -> QWidget * {
            return new CanvasScreen(vm, record, parent);
        });
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

WorkspaceRoot::WorkspaceRoot(NativeAppState &appState, QWidget *parent)
    : QWidget(parent), m_vm(std::make_unique<WorkspaceVM>(appState))
{
    setObjectName(QStringLiteral("workspaceRoot"));
    registerEditors();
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
