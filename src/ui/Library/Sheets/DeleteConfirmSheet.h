#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>

class WorkspaceVM;

// Asks before something is deleted or thrown away: the danger tile, a title, the name of
// what goes (left out when empty), why it matters, and Cancel beside the destructive button.
// Nothing undoes it: Return and the first focus belong to Cancel, going ahead takes a
// deliberate click. `confirmed` is emitted after the sheet has closed.
class DangerConfirmSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    // `icon`: on the tile and the destructive button.
    DangerConfirmSheet(const QString &title, const QString &subject, const QString &explanation,
                       const QString &actionTitle, QWidget *parent = nullptr, AppIcon icon = AppIcon::Trash);

    QAbstractButton *deleteButton() const { return m_delete; }
    QAbstractButton *cancelButton() const { return m_cancel; }

signals:
    void confirmed();

private:
    QAbstractButton *m_delete;
    QAbstractButton *m_cancel;
};

// Asks before a step that loses nothing for good (signing out to change accounts): a title,
// what will happen, and Cancel beside the button that goes ahead. `returnConfirms` gives
// Return (and the first focus) to that button; otherwise they stay with Cancel.
// `confirmed` is emitted after the sheet has closed.
class ConfirmSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    ConfirmSheet(const QString &title, const QString &explanation, const QString &actionTitle, bool returnConfirms,
                 QWidget *parent = nullptr);

    QAbstractButton *confirmButton() const { return m_confirm; }
    QAbstractButton *cancelButton() const { return m_cancel; }

signals:
    void confirmed();

private:
    QAbstractButton *m_confirm;
    QAbstractButton *m_cancel;
};

// Tells something that leaves nothing to choose (a step that cannot be taken now, the answer
// of a check the user asked for): a title when there is one, the text, and one button that
// closes the sheet, which has the first focus and Return.
class NoticeSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    NoticeSheet(const QString &title, const QString &text, QWidget *parent = nullptr);

    QAbstractButton *closeButton() const { return m_close; }

private:
    QAbstractButton *m_close;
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
