#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QUuid>
#include <optional>

class QLabel;
class SettingsSelect;
class WorkspaceVM;

// Makes a new top-level folder without leaving the sheet it sits in, and hands
// the new folder to that sheet. A refusal keeps the form open with the name.
class FolderInlineCreateSection : public QWidget {
    Q_OBJECT
public:
    static constexpr double newFolderHue = 38;

    explicit FolderInlineCreateSection(WorkspaceVM &vm, QWidget *parent = nullptr);

    bool isFormOpen() const { return m_open; }
    bool isBusy() const { return m_busy; }
    QString errorText() const;
    void openForm();
    void closeForm();
    // Creates the folder named in the field; a second call while one runs does nothing.
    void createFolder();

    QLineEdit *nameField() const { return m_name; }
    QAbstractButton *newFolderButton() const { return m_newButton; }
    QAbstractButton *createButton() const { return m_create; }
    QAbstractButton *closeButton() const { return m_close; }

signals:
    // The folder the last create added, found by what is new in the store's list.
    void folderCreated(const QUuid &id);

private:
    void refresh();

    QPointer<WorkspaceVM> m_vm;
    bool m_open = false;
    bool m_busy = false;
    QAbstractButton *m_newButton;
    QWidget *m_form;
    QLineEdit *m_name;
    QAbstractButton *m_create;
    QAbstractButton *m_close;
    QLabel *m_error;
};

// A sheet's folder choice: the "Choose folder" heading, the select listing the
// store's folders (kept current as they change) and the in-place creation, whose
// new folder becomes the choice. A null id chooses nothing.
class FolderChoiceSection : public QWidget {
    Q_OBJECT
public:
    explicit FolderChoiceSection(WorkspaceVM &vm, QWidget *parent = nullptr);

    const std::optional<QUuid> &folderId() const { return m_folderId; }
    void setFolderId(const std::optional<QUuid> &id);

    SettingsSelect *folderSelect() const { return m_select; }
    FolderInlineCreateSection *inlineCreate() const { return m_inline; }

signals:
    void folderChanged();

private:
    void reloadOptions();

    QPointer<WorkspaceVM> m_vm;
    std::optional<QUuid> m_folderId;
    SettingsSelect *m_select;
    FolderInlineCreateSection *m_inline;
};

// Files one record into a library folder: moves a library item, or saves a
// read-later or to-do item's link into the library. Closes on Confirm; the
// outcome is the workspace's toast.
class FolderPickerSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;

    FolderPickerSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent = nullptr);

    const std::optional<QUuid> &folderId() const { return m_choice->folderId(); }
    void setFolderId(const std::optional<QUuid> &id) { m_choice->setFolderId(id); }
    void confirm();

    SettingsSelect *folderSelect() const { return m_choice->folderSelect(); }
    FolderInlineCreateSection *inlineCreate() const { return m_choice->inlineCreate(); }
    QAbstractButton *confirmButton() const { return m_confirm; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    void refresh();

    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    FolderChoiceSection *m_choice;
    QAbstractButton *m_confirm;
    QAbstractButton *m_cancel;
};
