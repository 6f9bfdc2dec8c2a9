/*
 * Asks for a folder and saves one link with its title there as a library item. The folder section
 * holds the choice, and refresh allows saving only with a folder chosen and no save running. A
 * save runs as a coroutine that may outlive the sheet: success shows a toast and closes the sheet,
 * while failure shows the reason in it and lets the user try again.
 */
#include "DigestFavoriteSheet.h"

#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/SettingsSelect.h"
#include "Library/Sheets/FolderPickerSheet.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QLabel>
#include <QSet>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

using SheetParts::text;

DigestFavoriteSheet::DigestFavoriteSheet(WorkspaceVM &vm, QString title, QString urlString, QWidget *parent)
    : LibrarySheet(sheetWidth, parent), m_vm(&vm), m_title(std::move(title)), m_urlString(std::move(urlString))
{
    setAccessibleName(text(L::chooseFolder));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    m_choice = new FolderChoiceSection(vm, this);
    layout->addWidget(m_choice);
    m_error = SheetParts::label(QString(), 11, GeneratedFontWeights::regular, DS::danger(), this);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    m_save = new CompactButton(CompactButton::Kind::Primary, text(L::saveToLibrary), AppIcon::Folder, this);
    m_cancel = addFooter(layout, m_save);

    connect(m_choice, &FolderChoiceSection::folderChanged, this, &DigestFavoriteSheet::refresh);
    connect(m_save, &QAbstractButton::clicked, this, &DigestFavoriteSheet::save);
    refresh();
}

const std::optional<QUuid> &DigestFavoriteSheet::folderId() const
{
    return m_choice->folderId();
}

void DigestFavoriteSheet::setFolderId(const std::optional<QUuid> &id)
{
    m_choice->setFolderId(id);
}

SettingsSelect *DigestFavoriteSheet::folderSelect() const
{
    return m_choice->folderSelect();
}

FolderInlineCreateSection *DigestFavoriteSheet::inlineCreate() const
{
    return m_choice->inlineCreate();
}

QString DigestFavoriteSheet::saveErrorMessage() const
{
    // isHidden tells whether the label itself was hidden, so a message is still returned when the
    // sheet around it is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void DigestFavoriteSheet::showEvent(QShowEvent *event)
{
    // Every appearance starts on the first folder, not the one chosen last time.
    std::optional<QUuid> first;
    // With no folders, first stays empty and the earlier choice is cleared.
    if (m_vm && !m_vm->appState().folders().isEmpty())
        first = m_vm->appState().folders().first().id;
    setFolderId(first);
    LibrarySheet::showEvent(event);
}

void DigestFavoriteSheet::refresh()
{
    m_save->setEnabled(folderId().has_value() && !m_saving);
}

void DigestFavoriteSheet::save()
{
    const std::optional<QUuid> folder = folderId();
    // Checked here as well as on the button, so a second call during a save does nothing.
    if (!folder || m_saving || !m_vm)
        return;
    m_saving = true;
    m_error->clear();
    m_error->hide();
    refresh();
    auto run = [](QPointer<DigestFavoriteSheet> self, QPointer<WorkspaceVM> vm, QString urlString, QString title,
                  QUuid folder) -> QCoro::Task<void> {
        // vm was checked by save just before and nothing has waited yet. The store gets its own
        // QPointer because it is read again after the wait.
        QPointer<NativeAppState> store(&vm->appState());
        auto task = store->saveFavorite(urlString, title, QSet<QUuid>{folder});
        const std::optional<NativeLibraryItem> saved = co_await std::move(task);
        if (saved) {
            // The toast belongs to the workspace: it shows even when the sheet was closed meanwhile.
            if (vm)
                vm->showToast(text(L::sync));
            // m_saving stays true on success, so the closing sheet cannot start another save.
            if (self)
                self->accept();
            co_return;
        }
        if (!self)
            co_return;
        const std::optional<QString> message = store ? store->errorMessage() : std::nullopt;
        // The general text stands in when the store is gone or has no message.
        SheetParts::showError(self->m_error, message && !message->isEmpty() ? *message : text(L::dataError));
        // Cleared before refresh, which reads it to enable the button again.
        self->m_saving = false;
        self->refresh();
    };
    run(QPointer<DigestFavoriteSheet>(this), m_vm, m_urlString, m_title, *folder);
}
