#pragma once

#include "Library/Sheets/SheetParts.h"

#include <QPointer>
#include <QUuid>
#include <optional>

class FolderChoiceSection;
class FolderInlineCreateSection;
class QLabel;
class SettingsSelect;
class WorkspaceVM;

// Saves a digest card's link into one library folder, picked from the list or
// made in place. A failed save keeps the sheet open with the reason; a save
// still under way when the sheet closes finishes and toasts on its own.
class DigestFavoriteSheet : public LibrarySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;

    DigestFavoriteSheet(WorkspaceVM &vm, QString title, QString urlString, QWidget *parent = nullptr);

    const std::optional<QUuid> &folderId() const;
    void setFolderId(const std::optional<QUuid> &id);
    bool isSaving() const { return m_saving; }
    QString saveErrorMessage() const;
    void save();

    SettingsSelect *folderSelect() const;
    FolderInlineCreateSection *inlineCreate() const;
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QPointer<WorkspaceVM> m_vm;
    QString m_title;
    QString m_urlString;
    bool m_saving = false;
    FolderChoiceSection *m_choice;
    QLabel *m_error;
    QAbstractButton *m_save;
    QAbstractButton *m_cancel;
};
