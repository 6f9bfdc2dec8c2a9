#pragma once

#include "SheetParts.h"
#include "Workspace/WorkspaceTypes.h"
#include "Workspace/WorkspaceVM.h"

#include <QPointer>
#include <optional>

class CompactButton;
class FolderAppearancePicker;
class ProductDateField;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class SettingsSelect;
class SheetUnsaved;

// What the add sheet decides without a window.
namespace QuickAddRules {

// Create is offered once the kind's minimum is there: an address for read-later
// items and links (any text but blanks), a file for images and documents.
bool canCreate(AddItemType type, const QString &url, bool hasFile);
// The title sent when the field is left empty: the file's name once one is chosen,
// else the fixed name of a read-later item, a to-do or a folder, else nothing.
QString defaultTitle(AddItemType type, const std::optional<QString> &filePath);
L headingKey(AddItemType type);
AppIcon icon(AddItemType type);
// The file hint under the file row's name.
L fileHintKey(AddItemType type, bool hasFile);
// The types the open dialog offers: the four image kinds the hint names, or the four document formats.
QStringList fileMimeTypes(AddItemType type);
// The open dialog's filters: all the accepted types under `allLabel` first, then each type alone.
QStringList fileNameFilters(AddItemType type, const QString &allLabel);
// Where the open dialog starts: the folder of the last file chosen in any add sheet while it
// still exists, else the user's pictures (images) or documents folder, else the home folder.
QString startFolder(AddItemType type, const QString &lastFolder);

} // namespace QuickAddRules

// The sheet that creates one new thing of a kind. It waits for the creation:
// Create is disabled while it runs, the sheet closes when the item exists, and a
// refusal keeps it open with what was typed and the reason under the fields.
// Open it with open() while WorkspaceVM::composer holds a kind; closing it clears
// the composer, and the sheet closes itself when the composer moves on.
// Given a read-later or to-do record instead, the same fields start with the
// item's values and Save writes the changes to it (WorkspaceVM::deferredEditorRecord
// is its reason to be shown, as the composer is for a creation).
class QuickAddSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;
    static constexpr double initialHue = 38;

    QuickAddSheet(WorkspaceVM &vm, AddItemType type, QWidget *parent = nullptr);
    QuickAddSheet(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    // The record being edited; none while creating.
    const std::optional<WorkspaceRecord> &editedRecord() const { return m_record; }

    AddItemType type() const { return m_type; }
    bool canCreate() const;
    QString defaultTitle() const;
    bool isCreating() const { return m_creating; }
    QString errorText() const;
    const std::optional<QString> &filePath() const { return m_filePath; }

    // What the open dialog's answer does: keeps the file, and fills an empty title with its name.
    void chooseFile(const QString &path);
    // Opens the file dialog (window-modal, answered through a signal).
    void browse();
    // Create: hands every value to the view model once and waits for its answer.
    void submit();

    QLineEdit *titleField() const { return m_title; }
    QLineEdit *urlField() const { return m_url; }
    QPlainTextEdit *notesEdit() const { return m_notes; }
    ProductDateField *reminderField() const { return m_reminder; }
    SettingsSelect *prioritySelect() const { return m_priority; }
    FolderAppearancePicker *appearancePicker() const { return m_appearance; }
    QAbstractButton *fileRow() const { return m_fileRow; }
    QAbstractButton *createButton() const { return m_create; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    QFileDialog *fileDialog() const;

private:
    QuickAddSheet(WorkspaceVM &vm, AddItemType type, std::optional<WorkspaceRecord> record, QWidget *parent);
    // The edited item's values, in the fields.
    void fillFromRecord();
    WorkspaceVM::CreateRequest request() const;
    void refresh();
    // Something typed, set or chosen that Create would send.
    bool edited() const;

    QPointer<WorkspaceVM> m_vm;
    AddItemType m_type;
    std::optional<WorkspaceRecord> m_record;
    WorkspaceVM::CreateRequest m_started; // what the fields held when the sheet opened
    std::optional<QString> m_filePath;
    std::optional<QString> m_filledTitle; // the title a chosen file's name filled in
    bool m_creating = false;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_url = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    ProductDateField *m_reminder = nullptr;
    SettingsSelect *m_priority = nullptr;
    FolderAppearancePicker *m_appearance = nullptr;
    QAbstractButton *m_fileRow = nullptr;
    QLabel *m_fileName = nullptr;
    QLabel *m_fileHint = nullptr;
    QLabel *m_error = nullptr;
    QAbstractButton *m_create = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QPointer<QFileDialog> m_dialog;
    SheetUnsaved *m_unsaved = nullptr;
};
