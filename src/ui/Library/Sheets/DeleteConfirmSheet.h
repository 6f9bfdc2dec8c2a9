#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>

class WorkspaceVM;

// Asks before something is deleted: the danger tile, a title, the name of what goes,
// why it matters, and Cancel beside the destructive button. Nothing undoes a deletion:
// Return and the first focus belong to Cancel, deleting takes a deliberate click.
// `confirmed` is emitted after the sheet has closed.
class DangerConfirmSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    DangerConfirmSheet(const QString &title, const QString &subject, const QString &explanation,
                       const QString &actionTitle, QWidget *parent = nullptr);

    QAbstractButton *deleteButton() const { return m_delete; }
    QAbstractButton *cancelButton() const { return m_cancel; }

signals:
    void confirmed();

private:
    QAbstractButton *m_delete;
    QAbstractButton *m_cancel;
};

// Asks before an entry of the Trash is deleted for good. Open it with open()
// while WorkspaceVM::deleteTarget holds the record; closing it clears the target.
class DeleteConfirmSheet : public DangerConfirmSheet {
    Q_OBJECT
public:
    DeleteConfirmSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent = nullptr);

    const WorkspaceRecord &record() const { return m_record; }

private:
    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
};
