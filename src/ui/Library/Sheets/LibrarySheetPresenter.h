#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QObject>
#include <QPointer>

class DeleteConfirmSheet;
class FolderEditorSheet;
class FolderPickerSheet;
class QuickAddSheet;
class WorkspaceVM;

// Shows the library sheets over a window as the view model asks for them: the
// add sheet while `composer` holds a kind, the folder editor while `folderEditor`
// is set, the delete confirmation while `deleteTarget` is set, the edit sheet of a
// read-later or to-do item while `deferredEditorRecord` is set. The folder picker
// and the image actions are requests from views, connected to the slots.
class LibrarySheetPresenter : public QObject {
    Q_OBJECT
public:
    LibrarySheetPresenter(WorkspaceVM &vm, QWidget *window);

    QuickAddSheet *quickAddSheet() const { return m_quickAdd; }
    QuickAddSheet *deferredEditorSheet() const { return m_deferredEditor; }
    FolderEditorSheet *folderEditorSheet() const { return m_folderEditor; }
    DeleteConfirmSheet *deleteConfirmSheet() const { return m_deleteConfirm; }
    FolderPickerSheet *folderPickerSheet() const { return m_folderPicker; }

public slots:
    void openFolderPicker(const WorkspaceRecord &record);
    void downloadImage(const WorkspaceRecord &record);
    void copyImage(const WorkspaceRecord &record);

private:
    void syncQuickAdd();
    void syncFolderEditor();
    void syncDeleteConfirm();
    void syncDeferredEditor();

    QPointer<WorkspaceVM> m_vm;
    QPointer<QWidget> m_window;
    QPointer<QuickAddSheet> m_quickAdd;
    QPointer<QuickAddSheet> m_deferredEditor;
    QPointer<FolderEditorSheet> m_folderEditor;
    QPointer<DeleteConfirmSheet> m_deleteConfirm;
    QPointer<FolderPickerSheet> m_folderPicker;
};
