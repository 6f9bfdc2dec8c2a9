/*
 * Lets the user change the display name and the avatar of the profile, holding both edits back
 * until they are saved. Editing the name fills m_name and picking a file fills m_avatar;
 * startSave() passes them to the store in a coroutine that can outlive the page. refresh() redraws
 * the controls from the store and the page's own flags, so state is changed first and refresh()
 * called afterwards. reportWaiting() mirrors pending edits into the UnsavedWork registry, which
 * can in turn ask the page to save.
 */
#include "Settings/ProfileSettingsPage.h"

#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "Backend/ProfileAvatarReader.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Library/Sheets/SheetParts.h"
#include "Sidebar/SidebarFooter.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <utility>
#include <QVBoxLayout>

namespace {

// Counted in UTF-16 units, as QString::size() does, so an emoji can use up two or more of them.
constexpr int kNameLimit = 80;

// Plain text keeps a display name that looks like markup from being rendered as rich text.
void paint(QLabel *label, int pixelSize, const ThemedColor &color)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    Kit::followThemeColor(label, QPalette::WindowText, color);
    label->setTextFormat(Qt::PlainText);
}

// The avatar's choose button: a surface disc with a hairline edge under the pencil, so it reads on any
// picture, dark ones included.
class AvatarChooseButton : public KitIconButton {
public:
    explicit AvatarChooseButton(QWidget *parent)
        : KitIconButton(AppIcon::Edit, 16, QSize(24, 24), DS::secondary(), parent)
    {
    }

protected:
    // The inner block ends its painter before the base class paints: Qt allows only one active
    // QPainter on a widget at a time.
    void paintEvent(QPaintEvent *event) override
    {
        {
            const bool dark = Theme::shared().isDark();
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(DS::line().resolve(dark), 1));
            p.setBrush(DS::surface().resolve(dark));
            // With the 24 px button the circle runs from 0.5 to 23.5, so the 1 px edge lies fully
            // inside the widget.
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        KitIconButton::paintEvent(event);
    }
};

} // namespace

// Builds the controls, connects the store's signals to refresh() and starts the first load last,
// because load() redraws at once and needs every control to exist.
ProfileSettingsPage::ProfileSettingsPage(WorkspaceVM &vm, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_store(&vm.appState())
{
    auto *card = new SettingsCard(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(20);
    auto *avatarBox = new QWidget(body);
    // Children are clipped to their parent, so the box has to be larger than the 40 px avatar: the
    // button on its corner ends at 20 + 24 = 44.
    avatarBox->setFixedSize(48, 48);
    m_avatarView = new AccountAvatarView(m_store->accountAvatarURL(), 40, 12, avatarBox);
    m_avatarView->setObjectName(QStringLiteral("profileAvatar"));
    m_avatarView->setGeometry(0, 0, 40, 40);
    auto *choose = new AvatarChooseButton(avatarBox);
    choose->setObjectName(QStringLiteral("profileChooseAvatar"));
    // At the avatar's bottom-trailing corner, 4 px further out each way.
    choose->setGeometry(20, 20, 24, 24);
    m_chooseButton = choose;
    connect(choose, &QAbstractButton::clicked, this, &ProfileSettingsPage::chooseAvatar);
    top->addWidget(avatarBox);

    auto *identity = new QVBoxLayout;
    identity->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_nameLabel = new QLabel(body);
    paint(m_nameLabel, 15, DS::ink());
    // The kit's field with the folder editor's border and focus ring: 38 high and at most 320 wide,
    // with the ring's 3 outside that on every side.
    auto *nameField = new SheetTextField(copy(L::displayName), {DS::surface(), 8, 12, 38, true}, body);
    nameField->setFont(DS::caption());
    nameField->setMaximumWidth(320 + 6);
    m_nameField = nameField;
    m_nameField->setObjectName(QStringLiteral("profileNameField"));
    // textEdited reports the user's typing only, not setText(), so writing the shortened text back
    // does not run this handler again, and neither does the fill in editName().
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString limited = limitName(text);
        if (limited != text)
            m_nameField->setText(limited);
        m_name = limited;
        reportWaiting();
    });
    connect(m_nameField, &QLineEdit::returnPressed, this, &ProfileSettingsPage::save);
    // Routes the field's key events through eventFilter(), which handles Escape.
    m_nameField->installEventFilter(this);
    auto *edit = new KitIconButton(AppIcon::Edit, 12, QSize(24, 24), DS::secondary(), body);
    m_editButton = edit;
    connect(edit, &QAbstractButton::clicked, this, &ProfileSettingsPage::editName);
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_nameField);
    nameRow->addWidget(edit);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    m_email = new QLabel(body);
    paint(m_email, 12, DS::secondary());
    identity->addWidget(m_email);
    top->addLayout(identity, 1);
    column->addLayout(top);

    m_errorLine = new QLabel(body);
    paint(m_errorLine, 12, DS::danger());
    m_errorLine->setObjectName(QStringLiteral("profileError"));
    column->addWidget(m_errorLine);

    auto *saveButton = new CompactButton(CompactButton::Kind::Primary, copy(L::profileSave), std::nullopt, body);
    saveButton->setObjectName(QStringLiteral("profileSave"));
    m_saveButton = saveButton;
    connect(saveButton, &QAbstractButton::clicked, this, &ProfileSettingsPage::save);
    column->addWidget(saveButton, 0, Qt::AlignLeft);
    card->addRow(body);

    // A language change retitles the page where it stands: a name being typed stays.
    Kit::followLanguage(this, [this, choose, edit] {
        choose->setToolTip(copy(L::profileChooseAvatar));
        choose->setAccessibleName(copy(L::profileChooseAvatar));
        m_nameField->setPlaceholderText(copy(L::displayName));
        edit->setToolTip(copy(L::profileEditName));
        edit->setAccessibleName(copy(L::profileEditName));
        // m_error holds a text key rather than a finished text, so this also words a standing
        // error in the new language.
        refresh();
    });

    connect(m_store, &NativeAppState::profileChanged, this, &ProfileSettingsPage::refresh);
    connect(m_store, &NativeAppState::isProfileSavingChanged, this, &ProfileSettingsPage::refresh);
    // Quitting or signing out asks every owner to send what waits; the page presses its own Save.
    m_unsaved = &UnsavedWork::of(*m_store);
    connect(m_unsaved, &UnsavedWork::flushRequested, this, [this] {
        // The page answers only when its own entry is dirty. Once a save has started, its
        // coroutine reports the result; a save that cannot start, say because the name is blank,
        // is marked as failed here.
        if (!m_unsaved || !m_unsaved->isDirty(UnsavedWork::sheet, m_unsavedID))
            return;
        if (m_store && m_store->isProfileSaving())
            return; // the save on its way reports how it ended
        if (!startSave())
            m_unsaved->markFailed(UnsavedWork::sheet, m_unsavedID);
    });
    load();
}

ProfileSettingsPage::~ProfileSettingsPage()
{
    // Going back to the menu, another section or a closing window takes the page away; what was
    // typed or picked is not given up with it. The store's save does not need the page.
    if (!busy() && waits() && startSave())
        return;
    // Reached when nothing waits, when a load or save is running, or when the save could not
    // start, as with a blank name. A running save reports on the entry itself, so the entry is
    // left alone then.
    if (m_unsaved && !(m_store && m_store->isProfileSaving()))
        m_unsaved->markClean(UnsavedWork::sheet, m_unsavedID);
}

// An open name field alone does not count: the text must differ from the stored name, so typing
// the old name back ends the wait. A picked picture counts until it is saved or a load resets it.
bool ProfileSettingsPage::waits() const
{
    if (!m_store)
        return false;
    return (m_editingName && m_name != m_store->displayName()) || m_avatar.upload.has_value();
}

// Call this after each change to what waits() reads, or the registry falls out of step with the
// page.
void ProfileSettingsPage::reportWaiting()
{
    if (!m_unsaved || !m_store)
        return;
    if (waits()) {
        if (const auto userID = m_store->profileUserID()) {
            // The id is remembered so that the entry is later cleared under the same id it was
            // marked with, whatever user the store reports by then.
            m_unsavedID = *userID;
            m_unsaved->markDirty(UnsavedWork::sheet, m_unsavedID, copy(L::profileTitle), {});
        }
    } else if (!m_unsavedID.isNull()) {
        m_unsaved->markClean(UnsavedWork::sheet, m_unsavedID);
    }
}

// Handles Escape in two steps. Accepting the ShortcutOverride makes Qt deliver the key as a normal
// key press instead of triggering a shortcut, and that key press then closes the field. Escape
// with a modifier is passed on.
bool ProfileSettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the casts: && stops at the first false part, so only key events
    // are read as QKeyEvent.
    const bool escape = watched == m_nameField &&
                        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
                        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier;
    if (!escape || !m_editingName)
        return QWidget::eventFilter(watched, event);
    // Escape belongs to the name field while it is open, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    leaveNameEditing();
    return true;
}

// Discards the typed name but keeps a picked picture waiting. Does nothing while a load or save is
// running.
void ProfileSettingsPage::leaveNameEditing()
{
    if (busy() || !m_editingName)
        return;
    // Nothing is saved; the row shows the stored name again.
    const bool hadFocus = m_nameField->hasFocus();
    // Cleared before the two calls below, since both read it. Whether the field had focus is read
    // earlier still, because hiding it in refresh() takes the focus away.
    m_editingName = false;
    reportWaiting();
    refresh();
    if (hadFocus)
        m_editButton->setFocus(Qt::OtherFocusReason);
}

// Cuts at the last whole grapheme that fits, so that no surrogate pair or combined character is
// split. With 79 letters and a two-unit emoji the size is 81; the boundaries are at 79 and 81, and
// 79 units are kept.
QString ProfileSettingsPage::limitName(const QString &name)
{
    if (name.size() <= kNameLimit)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype kept = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > kNameLimit)
            break;
        kept = next;
    }
    return name.left(kept);
}

// While this is true, refresh() disables the controls, and editing, choosing and saving return
// without doing anything.
bool ProfileSettingsPage::busy() const
{
    return m_loading || (m_store && m_store->isProfileSaving());
}

// Loads the profile into the store and then resets the page's edits. The loading flag is set
// before refresh(), so the controls are disabled for the whole wait.
void ProfileSettingsPage::load()
{
    m_loading = true;
    m_error.reset();
    refresh();
    // Page and store are passed as weak pointers in the coroutine's own frame, because either may
    // be gone when it resumes.
    [](QPointer<ProfileSettingsPage> self, QPointer<NativeAppState> store) -> QCoro::Task<void> {
        bool failed = false;
        try {
            if (store)
                co_await store->loadProfileSettings();
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed)
            self->m_error = L::profileLoadError;
        // Runs after a failed load too: the page returns to the stored name and picture, with the
        // error shown beside them.
        self->m_editingName = false;
        self->m_avatar = ProfileAvatarChange::unchanged();
        self->m_preview = QImage();
        self->m_avatarView->setImage(QImage());
        // Must be cleared before refresh(), which reads it through busy() and would leave the
        // controls disabled.
        self->m_loading = false;
        self->reportWaiting();
        self->refresh();
    }(this, m_store);
}

// Starts from the stored name each time, so text from an abandoned edit does not come back.
void ProfileSettingsPage::editName()
{
    if (busy())
        return;
    m_name = m_store->displayName();
    m_nameField->setText(m_name);
    m_editingName = true;
    reportWaiting();
    refresh();
    // Focus is given after refresh(), which is what makes the field visible.
    m_nameField->setFocus();
}

// open() returns at once and the answer arrives later through fileSelected. Cancelling emits no
// such signal, so an earlier pick stays.
void ProfileSettingsPage::chooseAvatar()
{
    if (busy())
        return;
    auto *dialog = new QFileDialog(window(), copy(L::profileChooseAvatar));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The type's name in the interface language, as the add sheet's chooser words it.
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(copy(L::addImage), ProfileAvatarReader::nameFilters().join(u' ')));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &ProfileSettingsPage::takeAvatarFile);
    m_chooser = dialog;
    dialog->open();
}

// The pending picture changes only after every check has passed; a refused file leaves the
// previous pick and its preview in place and only sets the error.
void ProfileSettingsPage::takeAvatarFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto result = ProfileAvatarReader::read(path);
    if (const auto *refused = std::get_if<ProfileAvatarReader::ValidationError>(&result)) {
        m_error = *refused == ProfileAvatarReader::ValidationError::size ? L::profileAvatarSizeError
                                                                          : L::profileAvatarTypeError;
        refresh();
        return;
    }
    const auto *file = std::get_if<ProfileAvatarFile>(&result);
    QImage image;
    // Decoding serves as a second check as well as the preview: a file the reader accepted but
    // QImage cannot decode gets the same message as a wrong type.
    if (!file || !image.loadFromData(file->data)) {
        m_error = L::profileAvatarTypeError;
        refresh();
        return;
    }
    m_avatar = ProfileAvatarChange::uploading(*file);
    m_preview = image;
    m_avatarView->setImage(image);
    m_error.reset();
    reportWaiting();
    refresh();
}

// Slot for Return in the name field and for the Save button, neither of which uses the result of
// startSave().
void ProfileSettingsPage::save()
{
    startSave();
}

// Returns true once a save is under way, not when it has succeeded. False means nothing was sent:
// the page is busy, the store or user id is missing, or the name is blank.
bool ProfileSettingsPage::startSave()
{
    if (busy() || !m_store)
        return false;
    const auto userID = m_store->profileUserID();
    if (!userID)
        return false;
    // The name goes out only when the user edited it: a new picture alone must not
    // store the name shown in its place (the e-mail's local part, say).
    std::optional<QString> name;
    if (m_editingName) {
        // Trimmed before it is limited, so outer spaces do not use up the limit. "  Ann  " is sent
        // as "Ann", while a name of spaces only becomes empty and is refused.
        name = limitName(m_name.trimmed());
        if (name->isEmpty()) {
            m_error = L::profileNameRequired;
            refresh();
            return false;
        }
    }
    m_error.reset();
    // The registry hears how the save ended even when the page is gone by then.
    const bool registered = m_unsaved && m_unsaved->isDirty(UnsavedWork::sheet, m_unsavedID);
    // Without a dirty entry, as when the name was opened but not changed, a null id goes to the
    // coroutine and it leaves the registry alone.
    if (registered)
        m_unsaved->markSaving(UnsavedWork::sheet, m_unsavedID);
    // Everything the save needs is passed by value or as a weak pointer, because the destructor
    // may start it and the page is then gone before it ends.
    [](QPointer<ProfileSettingsPage> self, QPointer<NativeAppState> store, QPointer<WorkspaceVM> vm,
       QPointer<UnsavedWork> unsaved, QUuid waiting, std::optional<QString> name, ProfileAvatarChange avatar,
       QUuid userID) -> QCoro::Task<void> {
        OperationOutcome outcome = OperationOutcome::cancelled();
        bool failed = false;
        try {
            outcome = co_await store->saveProfileSettings(name, avatar, userID);
        } catch (...) {
            failed = true;
        }
        // A cancelled save raises neither an error nor a toast, and the edits stay on the page.
        if (!failed && outcome.error && outcome.error->isCancellation())
            co_return;
        const bool saved = !failed && outcome.succeeded();
        if (unsaved && !waiting.isNull()) {
            if (saved)
                unsaved->markClean(UnsavedWork::sheet, waiting);
            else
                unsaved->markFailed(UnsavedWork::sheet, waiting);
        }
        if (!saved) {
            if (self) {
                // The open name and the picked picture are kept, so pressing Save sends them
                // again.
                self->m_error = L::profileSaveError;
                self->refresh();
            }
            co_return;
        }
        if (self) {
            // The edits are dropped only after success; from here on the page shows what the store
            // holds.
            self->m_editingName = false;
            self->m_avatar = ProfileAvatarChange::unchanged();
            self->m_preview = QImage();
            self->m_avatarView->setImage(QImage());
            self->refresh();
        }
        if (vm)
            vm->showToast(copy(L::profileSaved));
    }(this, m_store, &m_vm, m_unsaved, registered ? m_unsavedID : QUuid(), name, m_avatar, *userID);
    refresh();
    return true;
}

// Redraws every control from the current state. It can be called at any time and any number of
// times, and does nothing once the store is gone.
void ProfileSettingsPage::refresh()
{
    if (!m_store)
        return;
    const bool isBusy = busy();
    m_avatarView->setUrl(m_store->accountAvatarURL());
    m_nameLabel->setText(m_store->displayName());
    m_nameLabel->setVisible(!m_editingName);
    m_editButton->setVisible(!m_editingName);
    m_nameField->setVisible(m_editingName);
    // A field disabled while the save runs loses the keyboard; it gets it back when the name is still
    // being edited afterwards (a refused save), so Return tries again.
    if (isBusy && m_nameField->hasFocus())
        m_nameFocusToRestore = true;
    m_nameField->setEnabled(!isBusy);
    // While busy the test stops at its first part and the flag survives. The first idle refresh
    // clears it in any case, even when the name is no longer edited, so a later refresh cannot
    // pull the focus back unexpectedly.
    if (!isBusy && std::exchange(m_nameFocusToRestore, false) && m_editingName)
        m_nameField->setFocus(Qt::OtherFocusReason);
    m_chooseButton->setEnabled(!isBusy);
    m_editButton->setEnabled(!isBusy);
    // Stays empty when there is no session or the session has no e-mail, which also clears an
    // address shown earlier.
    QString email;
    if (const auto session = m_store->supabase().sessionStore().read())
        email = session->user.email.value_or(QString());
    m_email->setText(email);
    m_errorLine->setVisible(m_error.has_value());
    if (m_error)
        m_errorLine->setText(copy(*m_error));
    // Wider than waits(): Save also shows when the name field is open and still unchanged.
    m_saveButton->setVisible(m_editingName || m_avatar.upload.has_value());
    m_saveButton->setEnabled(!isBusy);
    // The cast holds because the constructor stores a CompactButton in m_saveButton; another
    // button type there would need a change here.
    static_cast<CompactButton *>(m_saveButton)
        ->setTitle(copy(m_store->isProfileSaving() ? L::profileSaving : L::profileSave));
}
