/*
 * Edits one folder's name, emoji and colour and writes them to the store through WorkspaceVM. The
 * constructor fills the fields from the target, then connects them to two watchers: refresh, which
 * enables or disables Save, and m_unsaved, which is told of each edit and compares through its
 * hooks. save() starts a coroutine whose answer closes the sheet or fills the error line. m_saving
 * ties these together: it blocks a second save, holds the button disabled and stops a changed
 * target from closing the sheet halfway.
 */
#include "FolderEditorSheet.h"

#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "FolderAppearancePicker.h"
#include "SheetUnsaved.h"
#include "Store/UnsavedWork.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using SheetParts::text;

FolderEditorSheet::FolderEditorSheet(WorkspaceVM &vm, FolderEditorTarget target, QWidget *parent)
    : LibrarySheet(sheetWidth, parent), m_vm(&vm), m_target(std::move(target))
{
    setAccessibleName(text(L::renameFolder));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto *header = new QHBoxLayout;
    header->addWidget(new SheetChip(AppIcon::Folder, text(L::folder), this));
    header->addStretch(1);
    auto *close = new SheetCloseButton(text(L::close), this);
    header->addWidget(close);
    layout->addLayout(header);

    QLabel *heading = SheetParts::label(text(L::renameFolder), 20, GeneratedFontWeights::semibold, DS::ink(), this);
    QFont headingFont = heading->font();
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(8);
    nameGroup->addWidget(SheetParts::caption(text(L::folder), this));
    SheetTextField::Style style;
    style.fill = DS::surface();
    style.radius = 8;
    style.padding = 12;
    style.height = 36;
    style.focusBorder = true;
    m_name = new SheetTextField(text(L::folder), style, this);
    // Read out by its caption, as the add sheet's fields are.
    m_name->setAccessibleName(text(L::folder));
    nameGroup->addWidget(m_name);
    layout->addLayout(nameGroup);

    auto *appearanceGroup = new QVBoxLayout;
    appearanceGroup->setSpacing(8);
    appearanceGroup->addWidget(SheetParts::caption(text(L::folderColor), this));
    m_appearance = new FolderAppearancePicker(this);
    appearanceGroup->addWidget(m_appearance);
    layout->addLayout(appearanceGroup);

    m_error = SheetParts::errorLine(this);
    layout->addWidget(m_error);

    auto *save = new CompactButton(CompactButton::Kind::Primary, text(L::save), AppIcon::Check, this);
    m_cancel = addFooter(layout, save);
    m_save = save;

    // What the user sees first is always the folder as it is now.
    m_name->setText(m_target.initialName);
    m_appearance->setEmoji(m_target.initialEmoji);
    m_appearance->setHue(m_target.initialHue);
    m_name->setFocus();

    // Connected after the starting values are in, so filling the fields runs no slot; the
    // refresh() at the end sets the button's first state.
    connect(m_name, &QLineEdit::textChanged, this, &FolderEditorSheet::refresh);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save, &QAbstractButton::clicked, this, &FolderEditorSheet::save);
    // Clears the target only while it is still this sheet's: another folder put there meanwhile
    // stays.
    connect(this, &QDialog::finished, this, [this] {
        if (m_vm && m_vm->folderEditor() == m_target)
            m_vm->setFolderEditor(std::nullopt);
    });
    // A target changed from outside closes the sheet. When the sheet closes itself, QDialog hides
    // it before emitting finished, so isVisible() keeps the clearing above from rejecting a second
    // time. During a save, the answer decides instead.
    connect(&vm, &WorkspaceVM::folderEditorChanged, this, [this] {
        if (m_vm && m_vm->folderEditor() != m_target && isVisible() && !m_saving)
            reject();
    });

    // A changed name or look waits like any editor's change until saved or cancelled.
    SheetUnsaved::Hooks hooks;
    // Compares the raw text: "Work " counts as a change from "Work", though save() trims it.
    hooks.edited = [this] {
        return m_name->text() != m_target.initialName || m_appearance->emoji() != m_target.initialEmoji
               || m_appearance->hue() != m_target.initialHue;
    };
    hooks.title = [this] {
        const QString typed = m_name->text().trimmed();
        return typed.isEmpty() ? m_target.initialName : typed;
    };
    // Answers whether a save is waiting for the store after the call: false for a blank name, true
    // also when one was already running.
    hooks.save = [this] {
        // this-> is needed: the local button called save hides the method.
        this->save();
        return m_saving;
    };
    m_unsaved = new SheetUnsaved(UnsavedWork::of(vm.appState()), m_target.folder.id, std::move(hooks), this);
    connect(m_name, &QLineEdit::textChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(m_appearance, &FolderAppearancePicker::emojiChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(m_appearance, &FolderAppearancePicker::hueChanged, m_unsaved, &SheetUnsaved::refresh);
    connect(this, &QDialog::finished, m_unsaved, &SheetUnsaved::finished);
    refresh();
}

bool FolderEditorSheet::canSave() const
{
    return !m_name->text().trimmed().isEmpty();
}

QString FolderEditorSheet::errorText() const
{
    return m_error->text();
}

void FolderEditorSheet::refresh()
{
    m_save->setEnabled(canSave() && !m_saving);
}

void FolderEditorSheet::save()
{
    // The disabled button does not cover every caller: hooks.save comes here directly.
    if (!canSave() || m_saving || !m_vm)
        return;
    m_saving = true;
    m_unsaved->saveStarted();
    SheetParts::showError(m_error, QString());
    refresh();
    // Captures nothing and takes its data as parameters: those are copied into the coroutine's
    // frame, while captures would go with the lambda when save() returns. The QPointers turn null
    // if the sheet or the workspace dies during the wait.
    auto run = [](QPointer<FolderEditorSheet> self, QPointer<WorkspaceVM> vm, FolderEditorTarget target, QString name,
                  std::optional<QString> emoji, double hue) -> QCoro::Task<void> {
        const bool ok = co_await vm->saveFolder(target, name, emoji, hue);
        // Closed meanwhile, with or without its window.
        if (!self)
            co_return;
        // The flag falls first, so the refresh() after a refusal can enable Save again; m_unsaved
        // hears the result before accept() brings it finished.
        self->m_saving = false;
        self->m_unsaved->saveEnded(ok);
        if (ok) {
            self->accept();
            co_return;
        }
        // saveFolder toasts the store's sentence; it stays here as well, with the typed name.
        SheetParts::showError(self->m_error, vm && !vm->toast().isEmpty() ? vm->toast() : text(L::dataError));
        self->refresh();
    };
    run(QPointer<FolderEditorSheet>(this), m_vm, m_target, m_name->text().trimmed(), m_appearance->emoji(),
        m_appearance->hue());
}
