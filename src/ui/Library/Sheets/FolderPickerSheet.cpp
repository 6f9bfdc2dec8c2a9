/*
 * Lets the user pick or create a library folder and files a record into it. The choice lives in
 * one place, FolderChoiceSection::m_folderId: the select, a newly created folder and the sheet's
 * own starting value all go through setFolderId, which emits folderChanged, and the sheet answers
 * by enabling or disabling its confirm button. Creation runs as a coroutine against the store and
 * reports the new id with folderCreated. confirm() then reads the choice and hands the record to
 * the workspace.
 */
#include "FolderPickerSheet.h"

#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/SettingsSelect.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

using SheetParts::text;

// ---- Inline folder creation ----

FolderInlineCreateSection::FolderInlineCreateSection(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(&vm)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    const ThemedColor clear{Qt::transparent, Qt::transparent};
    m_newButton = new SheetFilledButton(AppIcon::Plus, text(L::newFolder), clear, clear, DS::tertiary(), this);
    layout->addWidget(m_newButton, 0, Qt::AlignLeft);

    // The form is a widget of its own so that refresh() can show or hide the whole row at once and
    // createFolder() can ask whether the keyboard is inside it.
    m_form = new QWidget(this);
    auto *row = new QHBoxLayout(m_form);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_name = new QLineEdit(m_form);
    m_name->setPlaceholderText(text(L::newFolder));
    m_name->setFont(DS::font(12));
    // Return in the field creates the folder; it never confirms the sheet around it.
    m_name->setProperty(LibrarySheet::ownsReturnProperty, true);
    row->addWidget(m_name, 1);
    m_create = new CompactButton(CompactButton::Kind::Primary, text(L::createFolder), AppIcon::Check, m_form);
    row->addWidget(m_create);
    m_close = new SheetCloseButton(text(L::cancel), m_form);
    row->addWidget(m_close);
    layout->addWidget(m_form);

    m_error = SheetParts::label(QString(), 11, GeneratedFontWeights::regular, DS::danger(), this);
    m_error->setWordWrap(true);
    layout->addWidget(m_error);

    connect(m_newButton, &QAbstractButton::clicked, this, &FolderInlineCreateSection::openForm);
    connect(m_close, &QAbstractButton::clicked, this, &FolderInlineCreateSection::closeForm);
    connect(m_create, &QAbstractButton::clicked, this, &FolderInlineCreateSection::createFolder);
    connect(m_name, &QLineEdit::returnPressed, this, &FolderInlineCreateSection::createFolder);
    connect(m_name, &QLineEdit::textChanged, this, &FolderInlineCreateSection::refresh);
    refresh();
}

QString FolderInlineCreateSection::errorText() const
{
    return m_error->text();
}

void FolderInlineCreateSection::openForm()
{
    m_open = true;
    m_name->clear();
    SheetParts::showError(m_error, QString());
    // Needed although clear() can reach refresh() through textChanged: clearing an empty field
    // emits nothing, and the form would stay hidden. It also comes before setFocus(), since a
    // hidden field cannot take the keyboard.
    refresh();
    m_name->setFocus();
}

// Leaves m_busy alone: closing the form does not stop a create that is already running.
void FolderInlineCreateSection::closeForm()
{
    m_open = false;
    m_name->clear();
    SheetParts::showError(m_error, QString());
    refresh();
}

void FolderInlineCreateSection::refresh()
{
    m_newButton->setVisible(!m_open);
    m_form->setVisible(m_open);
    m_create->setEnabled(!m_name->text().trimmed().isEmpty() && !m_busy);
}

void FolderInlineCreateSection::createFolder()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_busy || !m_vm)
        return;
    // Set before refresh(), which reads it to disable Create; Return in the field still gets here
    // and is stopped by the check above.
    m_busy = true;
    refresh();
    auto run = [](QPointer<FolderInlineCreateSection> self, QPointer<NativeAppState> store,
                  QString name) -> QCoro::Task<void> {
        // The ids known before the request, to compare with the list afterwards. With A and B
        // before and A, C, B after, C is the created one.
        QSet<QUuid> before;
        for (const FavoriteFolder &f : store->folders())
            before.insert(f.id);
        const std::optional<QString> noEmoji;
        const std::optional<QUuid> topLevel;
        const bool ok = co_await store->createFolderAsync(name, newFolderHue, noEmoji, topLevel);
        // The sheet went away with its answer still on the way.
        if (!self || !store)
            co_return;
        // Cleared on both outcomes, before either path reaches refresh(), so Create can be enabled
        // again. A refusal skips closeForm(), which is what keeps the typed name.
        self->m_busy = false;
        if (!ok) {
            const auto &message = store->errorMessage();
            SheetParts::showError(self->m_error, message && !message->isEmpty() ? *message : text(L::dataError));
            self->refresh();
            co_return;
        }
        // By what is new, not by name: two folders may share one.
        std::optional<QUuid> created;
        for (const FavoriteFolder &f : store->folders())
            if (!before.contains(f.id)) {
                created = f.id;
                break;
            }
        // Asked before closeForm(): hiding the form moves the focus away, and the answer would be
        // lost.
        const QWidget *focus = QApplication::focusWidget();
        const bool keyboardInForm = focus && self->m_form->isAncestorOf(focus);
        self->closeForm();
        // Emitted before the focus is placed below: in the picker sheet the new id becomes the
        // choice and folderChanged enables the confirm button, which must be enabled by then to
        // receive the keyboard. If no id is new, nothing is emitted and the choice stays.
        if (created)
            emit self->folderCreated(*created);
        // The form the keyboard was in is gone, and with it the keyboard would fall to the next
        // button, Cancel: the sheet's own answer comes next, so Return files into the new folder.
        if (!self || !keyboardInForm)
            co_return;
        // Outside a LibrarySheet the cast gives null, and the focus goes to the New folder button,
        // which closeForm() has just made visible again.
        auto *sheet = qobject_cast<LibrarySheet *>(self->window());
        QAbstractButton *answer = sheet ? sheet->primaryButton() : nullptr;
        if (answer && answer->isEnabled() && answer->isVisible())
            answer->setFocus(Qt::OtherFocusReason);
        else
            self->m_newButton->setFocus(Qt::OtherFocusReason);
    };
    // The lambda captures nothing; pointers and name travel as parameters, which the coroutine
    // keeps in its own frame after this method returns.
    run(QPointer<FolderInlineCreateSection>(this), QPointer<NativeAppState>(&m_vm->appState()), name);
}

// ---- Folder picker ----

FolderPickerSheet::FolderPickerSheet(WorkspaceVM &vm, WorkspaceRecord record, QWidget *parent)
    : LibrarySheet(sheetWidth, parent), m_vm(&vm), m_record(std::move(record))
{
    setAccessibleName(text(L::chooseFolder));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    m_choice = new FolderChoiceSection(vm, this);
    layout->addWidget(m_choice);

    // The label follows the same test on kind that confirm() uses to choose between moving and
    // saving; change both together.
    auto *confirm = new CompactButton(CompactButton::Kind::Primary,
                                      text(m_record.kind == WorkspaceRecord::Kind::library ? L::move : L::saveToLibrary),
                                      AppIcon::Folder, this);
    m_cancel = addFooter(layout, confirm);
    m_confirm = confirm;

    // Start on a folder the item is in, else on the first folder of the list.
    const QList<FavoriteFolder> &folders = vm.appState().folders();
    if (!m_record.folderIds.isEmpty())
        m_choice->setFolderId(*m_record.folderIds.cbegin());
    else if (!folders.isEmpty())
        m_choice->setFolderId(folders.first().id);
    // The choice above was set before folderChanged was connected, so the button's first state is
    // worked out by hand. With no folders at all it starts disabled.
    refresh();

    connect(m_choice, &FolderChoiceSection::folderChanged, this, &FolderPickerSheet::refresh);
    connect(confirm, &QAbstractButton::clicked, this, &FolderPickerSheet::confirm);
}

void FolderPickerSheet::refresh()
{
    m_confirm->setEnabled(folderId().has_value());
}

void FolderPickerSheet::confirm()
{
    const std::optional<QUuid> folder = folderId();
    // Checked again because confirm() is public and can be called without the button.
    if (!folder || !m_vm)
        return;
    if (m_record.kind == WorkspaceRecord::Kind::library)
        m_vm->moveToFolder(m_record, *folder);
    else
        m_vm->saveToLibrary(m_record, *folder);
    // Closes right after the request, without looking at a result.
    accept();
}

FolderChoiceSection::FolderChoiceSection(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(&vm)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(SheetParts::label(text(L::chooseFolder), 16, GeneratedFontWeights::semibold, DS::ink(), this));
    m_select = new SettingsSelect({}, QVariant(), false, std::nullopt, this);
    m_select->setSelectorWidth(340);
    layout->addWidget(m_select);
    m_inline = new FolderInlineCreateSection(vm, this);
    layout->addWidget(m_inline);
    reloadOptions();

    connect(&vm.appState(), &NativeAppState::foldersChanged, this, &FolderChoiceSection::reloadOptions);
    // A value that holds no id turns into a null QUuid here, which setFolderId() treats as no
    // choice.
    connect(m_select, &SettingsSelect::selectionChanged, this,
            [this](const QVariant &value) { setFolderId(value.toUuid()); });
    connect(m_inline, &FolderInlineCreateSection::folderCreated, this, [this](const QUuid &id) { setFolderId(id); });
}

// Rebuilds the whole list from the store, then sets the selection again from m_folderId, so the
// choice outlasts the new options. folderChanged is emitted even though the id is the same; with
// the workspace gone the list is empty.
void FolderChoiceSection::reloadOptions()
{
    QList<SettingsSelectOption> options;
    if (m_vm)
        for (const FavoriteFolder &f : m_vm->appState().folders())
            options.append({QVariant::fromValue(f.id), f.displayName()});
    m_select->setOptions(options);
    m_select->setSelection(m_folderId ? QVariant::fromValue(*m_folderId) : QVariant());
    emit folderChanged();
}

void FolderChoiceSection::setFolderId(const std::optional<QUuid> &id)
{
    // A null id is stored as nullopt, so has_value() alone tells whether a folder is chosen:
    // setFolderId(QUuid()) leaves the confirm button disabled.
    m_folderId = id && !id->isNull() ? id : std::nullopt;
    m_select->setSelection(m_folderId ? QVariant::fromValue(*m_folderId) : QVariant());
    emit folderChanged();
}
