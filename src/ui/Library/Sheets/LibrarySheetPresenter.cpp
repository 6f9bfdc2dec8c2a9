/*
 * Opens dialogs in answer to changes of the view model's properties. Each sync method reads one
 * property, leaves a visible sheet alone if it already shows that value, and otherwise calls
 * present to replace it. A cleared property opens nothing and closes nothing here, because the
 * sheets watch for that themselves. The picker and the image actions run on direct calls and only
 * need the view model to be alive.
 */
#include "LibrarySheetPresenter.h"

#include "DeleteConfirmSheet.h"
#include "FolderEditorSheet.h"
#include "FolderPickerSheet.h"
#include "LibraryImageActions.h"
#include "QuickAddSheet.h"
#include "Workspace/WorkspaceVM.h"

LibrarySheetPresenter::LibrarySheetPresenter(WorkspaceVM &vm, QWidget *window)
    : QObject(window), m_vm(&vm), m_window(window)
{
    connect(&vm, &WorkspaceVM::composerChanged, this, &LibrarySheetPresenter::syncQuickAdd);
    connect(&vm, &WorkspaceVM::folderEditorChanged, this, &LibrarySheetPresenter::syncFolderEditor);
    connect(&vm, &WorkspaceVM::deleteTargetChanged, this, &LibrarySheetPresenter::syncDeleteConfirm);
    connect(&vm, &WorkspaceVM::deferredEditorRecordChanged, this, &LibrarySheetPresenter::syncDeferredEditor);
    // The signals report only later changes, so a value set before construction is picked up by
    // these calls.
    syncQuickAdd();
    syncFolderEditor();
    syncDeleteConfirm();
    syncDeferredEditor();
}

// Each sheet closes itself when its property moves on; a new value opens a fresh sheet.
template <class Sheet, class... Args>
static Sheet *present(QPointer<Sheet> &slot, QWidget *window, Args &&...args)
{
    // The property already holds the new value when the old sheet closes. A QuickAddSheet clears
    // it on closing only if it still matches its own, so the new request survives.
    if (slot)
        slot->close();
    auto *sheet = new Sheet(std::forward<Args>(args)..., window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    slot = sheet;
    sheet->open();
    return sheet;
}

void LibrarySheetPresenter::syncQuickAdd()
{
    const auto kind = m_vm ? m_vm->composer() : std::nullopt;
    // Visibility is tested as well because a closed sheet stays in the slot until its deferred
    // deletion runs.
    if (!kind || (m_quickAdd && m_quickAdd->isVisible() && m_quickAdd->type() == *kind))
        return;
    present(m_quickAdd, m_window.data(), *m_vm, *kind);
}

void LibrarySheetPresenter::syncFolderEditor()
{
    const auto target = m_vm ? m_vm->folderEditor() : std::nullopt;
    if (!target || (m_folderEditor && m_folderEditor->isVisible() && m_folderEditor->target() == *target))
        return;
    present(m_folderEditor, m_window.data(), *m_vm, *target);
}

void LibrarySheetPresenter::syncDeleteConfirm()
{
    const auto record = m_vm ? m_vm->deleteTarget() : std::nullopt;
    if (!record || (m_deleteConfirm && m_deleteConfirm->isVisible() && m_deleteConfirm->record().id() == record->id()))
        return;
    present(m_deleteConfirm, m_window.data(), *m_vm, *record);
}

void LibrarySheetPresenter::syncDeferredEditor()
{
    const auto record = m_vm ? m_vm->deferredEditorRecord() : std::nullopt;
    // A record without a deferred payload has nothing for this editor to fill its fields from.
    if (!record || !record->deferred
        || (m_deferredEditor && m_deferredEditor->isVisible() && m_deferredEditor->editedRecord()
            && m_deferredEditor->editedRecord()->id() == record->id()))
        return;
    present(m_deferredEditor, m_window.data(), *m_vm, *record);
}

void LibrarySheetPresenter::openFolderPicker(const WorkspaceRecord &record)
{
    if (m_vm)
        present(m_folderPicker, m_window.data(), *m_vm, record);
}

void LibrarySheetPresenter::downloadImage(const WorkspaceRecord &record)
{
    if (m_vm)
        LibraryImageActions::download(record, *m_vm, m_window);
}

void LibrarySheetPresenter::copyImage(const WorkspaceRecord &record)
{
    // The returned task is dropped on purpose: copy reports its outcome by toast.
    if (m_vm)
        LibraryImageActions::copy(record, m_vm);
}
