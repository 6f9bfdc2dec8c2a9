#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>

class WorkspaceVM;

// Asks before an entry of the Trash is deleted for good. Open it with open()
// while WorkspaceVM::deleteTarget holds the record; closing it clears the target.
class DeleteConfirmSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    DeleteConfirmSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent = nullptr);

    const WorkspaceRecord &record() const { return m_record; }
    void confirmDelete();

    QAbstractButton *deleteButton() const { return m_delete; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    QAbstractButton *m_delete;
    QAbstractButton *m_cancel;
};
