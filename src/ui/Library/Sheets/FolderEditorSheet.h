#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceTypes.h"

#include <QPointer>

class FolderAppearancePicker;
class QLabel;
class SheetUnsaved;
class WorkspaceVM;

// Renames a folder and changes its emoji and colour. Save waits for the store:
// it is disabled while the save runs, the sheet closes once the folder is saved,
// and a refusal keeps it open with the reason. Open it with open() while
// WorkspaceVM::folderEditor holds a target; closing it clears that target.
class FolderEditorSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    FolderEditorSheet(WorkspaceVM &vm, FolderEditorTarget target, QWidget *parent = nullptr);

    const FolderEditorTarget &target() const { return m_target; }
    bool canSave() const;
    bool isSaving() const { return m_saving; }
    QString errorText() const;
    void save();

    QLineEdit *nameField() const { return m_name; }
    FolderAppearancePicker *appearancePicker() const { return m_appearance; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    void refresh();

    QPointer<WorkspaceVM> m_vm;
    FolderEditorTarget m_target;
    bool m_saving = false;
    QLineEdit *m_name;
    FolderAppearancePicker *m_appearance;
    QLabel *m_error;
    QAbstractButton *m_save;
    QAbstractButton *m_cancel;
    SheetUnsaved *m_unsaved = nullptr;
};
