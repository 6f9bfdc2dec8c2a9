/*
 * Puts the table editor on screen: title, status, error, read-only and recovery bars, a slot for a
 * command bar, and the grid. Edits made in the title, in the grid or reported through
 * notifyChanged reach the controller by way of scheduleSave, and the controller decides when they
 * are written. Changes in the session or the controller come back as signals, and the refresh
 * methods then read the current state afresh. Order matters: the session exists before the
 * controller, both before build(), and loading starts last; the destructor takes grid and
 * controller down before the session.
 */
#include "TableEditorScreen.h"

#include "TableEditorController.h"
#include "TableEditorStore.h"
#include "TableGridView.h"
#include "Parts/TableChoiceStyle.h"
#include "Parts/TableEditorParts.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Tables/QuorTableSession.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Looks at the first URL only: a web link followed by a local file gives nothing. Drag enter and
// drop both ask here, so what was accepted on entry is judged by the same rule on release.
std::optional<QUrl> firstFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first();
}

} // namespace

TableEditorScreen::TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : TableEditorScreen(vm, record, std::make_unique<NativeTableEditorStore>(vm.appState()), parent)
{
}

// The store arrives with a single owner and becomes shared, because a write still running after
// the screen is gone needs it too.
TableEditorScreen::TableEditorScreen(WorkspaceVM &vm, const WorkspaceRecord &record,
                                     std::unique_ptr<TableEditorStore> store, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_record(record), m_store(std::move(store))
{
    setAcceptDrops(true);
    m_session = new QuorTableSession(this);
    // A record without a library entry leaves the id empty, and the controller then neither loads
    // nor writes.
    std::optional<QUuid> itemId;
    if (m_record.library)
        itemId = m_record.library->id;
    // The controller keeps a reference to the session, not a copy, so the session has to be
    // created first and destroyed later.
    m_controller = new TableEditorController(m_store, *m_session, itemId, this);
    build();
    // Must follow build(): it is handed the whole screen, whose accessors dereference the grid and
    // controller without a null test.
    new TableEditorParts(*this);

    // Typing sets the session's title, so this signal can bring back the text the field already
    // shows. Setting it again would throw the caret to the end in the middle of a word, hence the
    // comparison.
    connect(m_session, &QuorTableSession::titleChanged, this, [this] {
        if (m_title->text() != m_session->title())
            m_title->setText(m_session->title());
    });
    connect(m_session, &QuorTableSession::statusChanged, this, &TableEditorScreen::refreshStatus);
    connect(m_session, &QuorTableSession::errorChanged, this, &TableEditorScreen::refreshStatus);
    connect(m_controller, &TableEditorController::readOnlyChanged, this, &TableEditorScreen::refreshReadOnly);
    connect(m_controller, &TableEditorController::loadingChanged, this, &TableEditorScreen::refreshReadOnly);
    connect(&Theme::shared(), &Theme::changed, this, &TableEditorScreen::applyTheme);
    connect(&m_vm, &WorkspaceVM::detailFullscreenChanged, this, &TableEditorScreen::applyTheme);

    // The token at opening is the baseline, 0 when the record has none yet, so that only later
    // changes cause a reload.
    m_lastReloadToken = m_vm.tableReloadTokens().value(m_record.id(), 0);
    connect(&m_vm, &WorkspaceVM::tableReloadTokensChanged, this, [this] {
        const int token = m_vm.tableReloadTokens().value(m_record.id(), 0);
        // The signal covers the tokens of all tables. With 3 remembered, a change to another table
        // still reads 3 here and stops; a 4 is remembered and reloads this one.
        if (token == m_lastReloadToken)
            return;
        m_lastReloadToken = token;
        m_controller->reloadFromRemote();
    });

    applyTheme();
    refreshStatus();
    // The controller begins in the loading state, which counts as read-only, so this first call
    // locks title and grid until the table has loaded.
    refreshReadOnly();
    // Comes after the connections and first refreshes: the coroutine runs at once up to its first
    // suspension, and a signal sent in that stretch must already find its receivers.
    m_controller->load();
}

TableEditorScreen::~TableEditorScreen()
{
    // The grid and the controller read the session; they go first. The
    // controller's end writes what is pending.
    delete m_grid;
    // The focus handler and the edit commands test this pointer, so it must not keep pointing at
    // the deleted grid.
    m_grid = nullptr;
    delete m_controller;
    m_controller = nullptr;
}

// Creates the widgets that applyTheme, refreshStatus and refreshReadOnly use without a null test,
// so it runs before them. It also needs the session and the controller, which it connects to and
// passes on.
void TableEditorScreen::build()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    // Everything above the grid sits one gutter further in: the grid's chrome
    // (grips, insertion buttons) takes the gutter left of and above the grid.
    m_top = new QVBoxLayout;
    m_top->setSpacing(12);
    m_top->setContentsMargins(TableGridView::kGutterLeft, 0, TableGridView::kGutterRight, 0);
    m_layout->addLayout(m_top);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    m_title = new QLineEdit(this);
    m_title->setFrame(false);
    m_title->setPlaceholderText(copy(L::docUntitled));
    QFont titleFont = DS::pageTitle();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    m_title->setFont(titleFont);
    m_title->setAccessibleName(copy(L::docUntitled));
    // textEdited comes from the user's typing only, not from setText, so a title arriving from the
    // session does not schedule a save.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_session->isReadOnly()) {
            m_title->setText(m_session->title()); // nothing edited here could be written
            return;
        }
        // The session takes the text before the save is scheduled, so the new title is already
        // there when the content is compared or written.
        m_session->setTitle(text);
        scheduleSave(false);
    });
    header->addWidget(m_title);
    m_status = new QLabel(this);
    // A label otherwise guesses whether its text is rich text; this way angle brackets in a
    // message appear as they are.
    m_status->setTextFormat(Qt::PlainText);
    QFont statusFont = DS::font(11);
    statusFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    m_status->setFont(statusFont);
    header->addWidget(m_status);
    m_top->addLayout(header);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(DS::cardMeta());
    m_top->addWidget(m_error);

    m_readOnlyBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_readOnlyBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    m_readOnlyText = new QLabel(m_readOnlyBar);
    m_readOnlyText->setTextFormat(Qt::PlainText);
    m_readOnlyText->setWordWrap(true);
    m_readOnlyText->setFont(DS::cardMeta());
    bar->addWidget(m_readOnlyText, 1);
    auto *reload = new CompactButton(CompactButton::Kind::Secondary, copy(L::editorReload), std::nullopt,
                                     m_readOnlyBar);
    reload->setObjectName(QStringLiteral("tableReload"));
    connect(reload, &QAbstractButton::clicked, this, &TableEditorScreen::offerReload);
    bar->addWidget(reload);
    m_top->addWidget(m_readOnlyBar);

    m_recoveryBar = new QWidget(this);
    m_recoveryBar->setObjectName(QStringLiteral("tableRecoveryBar"));
    auto *recovery = new QHBoxLayout(m_recoveryBar);
    recovery->setContentsMargins(0, 0, 0, 0);
    recovery->setSpacing(8);
    m_recoveryText = new QLabel(copy(L::unsavedRecovered), m_recoveryBar);
    m_recoveryText->setTextFormat(Qt::PlainText);
    m_recoveryText->setFont(DS::cardMeta());
    recovery->addWidget(m_recoveryText);
    auto *restore = new CompactButton(CompactButton::Kind::Secondary, copy(L::unsavedRestore), std::nullopt,
                                      m_recoveryBar);
    restore->setObjectName(QStringLiteral("tableRecoveryRestore"));
    connect(restore, &QAbstractButton::clicked, this, [this] { m_controller->restoreRecovery(); });
    recovery->addWidget(restore);
    auto *discard = new CompactButton(CompactButton::Kind::Secondary, copy(L::unsavedDiscard), std::nullopt,
                                      m_recoveryBar);
    discard->setObjectName(QStringLiteral("tableRecoveryDiscard"));
    connect(discard, &QAbstractButton::clicked, this, [this] { m_controller->discardRecovery(); });
    recovery->addWidget(discard);
    recovery->addStretch(1);
    m_recoveryBar->hide();
    // Visibility is read from hasRecovery() on every signal, so the same connection shows the bar
    // and hides it. The bar is the context object, which ends the connection when the bar is
    // destroyed.
    connect(m_controller, &TableEditorController::recoveryChanged, m_recoveryBar,
            [this] { m_recoveryBar->setVisible(m_controller->hasRecovery()); });
    m_top->addWidget(m_recoveryBar);

    m_commandBarSlot = new QWidget(this);
    auto *slot = new QVBoxLayout(m_commandBarSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in the layout, so an empty slot does not add another 12 of
    // spacing. setCommandBar shows it once there is a bar.
    m_commandBarSlot->hide();
    m_top->addWidget(m_commandBarSlot);

    m_grid = new TableGridView(&m_vm, *m_session, this);
    // The keyboard handed to the table (its tab shown again) goes to the cells, not the title.
    setFocusProxy(m_grid);
    // Cell edits take the debounced road, as the title does; only hiding the screen asks for an
    // immediate write.
    m_grid->onChange = [this] { scheduleSave(false); };
    m_grid->onImportFile = [this](const QUrl &file) { importFile(file); };
    // Choices as tinted chips in their own colours.
    m_grid->choiceChipPainter = [](QPainter &painter, const QRectF &rect, const QuorTableChoice &choice,
                                   TableGridTextCache &texts) {
        // The theme is asked on each paint, so a switch between light and dark needs no new
        // painter.
        TableChoiceChip::paint(painter, rect, choice.name, tableChoiceAccent(choice.color), Theme::shared().isDark(),
                               &texts);
    };
    m_grid->onImportImage = [this](const QString &recordId, const QString &fieldId) {
        emit imageImportRequested(recordId, fieldId);
        if (m_imageImporter)
            m_imageImporter(recordId, fieldId);
    };
    // The caret taken to a text field of the screen (the title, the row filter) ends the cell's
    // selection, as a click outside the grid does: its frame would say the keys still go there.
    // Popups of the grid (menus, calendars, choices) live outside the screen and keep it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // When the focus leaves the application, the new widget is null, all three casts give null
        // and the selection stays.
        const bool textField = qobject_cast<QLineEdit *>(now) || qobject_cast<QTextEdit *>(now) ||
                               qobject_cast<QPlainTextEdit *>(now);
        // A text field inside the grid, such as an editor within a cell, must not clear the
        // selection it belongs to, so the grid's own descendants are left out.
        if (textField && m_grid && m_grid->selectedCell() && isAncestorOf(now) && !m_grid->isAncestorOf(now))
            m_grid->clearSelection();
    });
    // 12 below the bar and 12 more above the grid: the grid's top gutter.
    m_layout->addWidget(m_grid, 1, Qt::AlignTop);
    m_layout->addStretch(0);
}

void TableEditorScreen::applyTheme()
{
    // Used for the right and the bottom margin alike; this is why the method also runs when
    // fullscreen changes.
    const int trailing = m_vm.detailFullscreen() ? 24 : 16;
    // The grid's right gutter is part of the trailing margin.
    m_layout->setContentsMargins(48 - TableGridView::kGutterLeft, 40, trailing - TableGridView::kGutterRight, trailing);
    Kit::followThemeColor(m_title, QPalette::Text, DS::ink());
    Kit::followThemeColor(m_error, QPalette::WindowText, DS::danger());
    Kit::followThemeColor(m_readOnlyText, QPalette::WindowText, DS::secondary());
    Kit::followThemeColor(m_recoveryText, QPalette::WindowText, DS::secondary());
    // Starts from the field's present palette so that the other roles are kept. The transparent
    // base lets the surface painted by paintEvent show through the title.
    QPalette p = m_title->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::PlaceholderText, DS::tertiary().current());
    m_title->setPalette(p);
    // The status colour is stored as a plain value of the current theme, so it has to be worked
    // out again here.
    refreshStatus();
    update();
}

// The colour follows from the text itself: empty or "saved" is tertiary, "saving" is secondary,
// anything else counts as a failure and gets the danger colour. The comparison uses the current
// language, so a status still worded in another one would match neither and show as danger.
void TableEditorScreen::refreshStatus()
{
    const QString status = m_session->status();
    const ThemedColor *color = &DS::tertiary();
    if (status == copy(L::docSaving))
        color = &DS::secondary();
    else if (!status.isEmpty() && status != copy(L::docSaved))
        color = &DS::danger();
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, color->current());
    m_status->setPalette(p);
    m_status->setText(status);
    m_error->setText(m_session->error());
    m_error->setVisible(!m_session->error().isEmpty());
}

void TableEditorScreen::refreshReadOnly()
{
    using Reason = TableEditorController::ReadOnlyReason;
    const Reason reason = m_controller->readOnlyReason();
    const bool offer = reason == Reason::loadFailed || reason == Reason::conflict;
    if (reason == Reason::conflict)
        m_readOnlyText->setText(WorkspaceCopy::t(L::unsavedReloadDiscards, NativeLocalization::currentLanguage()));
    else if (reason == Reason::loadFailed)
        m_readOnlyText->setText(copy(L::tableLoadFailedBar));
    // While a reload runs the bar is hidden, so its button cannot start a second one.
    m_readOnlyBar->setVisible(offer && !m_controller->isLoading());
    // The bar and the lock are separate matters. A failed load shows the bar and locks title and
    // grid; a conflict shows the bar but leaves both editable; the first load locks them without a
    // bar.
    m_title->setReadOnly(m_controller->isReadOnly());
    m_grid->setReadOnly(m_controller->isReadOnly());
    // Sent on every refresh, also when only the loading flag changed, so receivers may get the
    // same value twice in a row.
    emit readOnlyChanged(m_controller->isReadOnly());
}

QuorTableSession &TableEditorScreen::session() const { return *m_session; }
TableEditorController &TableEditorScreen::controller() const { return *m_controller; }
TableEditorStore &TableEditorScreen::store() const { return *m_store; }
TableGridView &TableEditorScreen::grid() const { return *m_grid; }
bool TableEditorScreen::isReadOnly() const { return m_controller->isReadOnly(); }
void TableEditorScreen::notifyChanged() { scheduleSave(false); }
void TableEditorScreen::scheduleSave(bool immediate) { m_controller->scheduleSave(immediate); }

// Asks only when there is something to lose; without unsaved edits the stored table is loaded
// straight away.
void TableEditorScreen::offerReload()
{
    if (!m_controller->hasUnsavedEdits()) {
        m_controller->reloadDiscardingEdits();
        return;
    }
    // Reloading throws the unsaved edits away: Cancel is first and takes Return.
    auto *sheet = new DangerConfirmSheet(copy(L::tableReloadTitle), QString(), copy(L::tableReloadText),
                                         copy(L::editorReload), this, AppIcon::Warning);
    // Nothing here keeps a pointer to the sheet, so it has to free itself on closing.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TableEditorScreen> self(this);
    connect(sheet, &DangerConfirmSheet::confirmed, this, [self] {
        if (self)
            self->m_controller->reloadDiscardingEdits();
    });
    sheet->open();
}

void TableEditorScreen::setCommandBar(QWidget *bar)
{
    // Without this test, setting the same bar again would delete it and then put the dead pointer
    // into the slot.
    if (m_commandBar == bar)
        return;
    // The screen owns the bar it was given: the former one is destroyed here, and passing null
    // removes it and hides the slot.
    delete m_commandBar;
    m_commandBar = bar;
    if (bar) {
        bar->setParent(m_commandBarSlot);
        m_commandBarSlot->layout()->addWidget(bar);
    }
    m_commandBarSlot->setVisible(bar != nullptr);
}

QRect TableEditorScreen::cellRect(const QString &recordId, const QString &fieldId) const
{
    const QRect r = m_grid->cellRect(recordId, fieldId);
    if (r.isEmpty())
        return {};
    // The grid answers in viewport coordinates. With the viewport's corner at (48, 120) in the
    // screen, a cell at (10, 20) becomes (58, 140); the size is unchanged. The empty case returns
    // earlier, since mapping it would give a position that means nothing.
    return QRect(m_grid->viewport()->mapTo(this, r.topLeft()), r.size());
}

QRect TableEditorScreen::headerRect(const QString &fieldId) const
{
    const QRect r = m_grid->headerRect(fieldId);
    if (r.isEmpty())
        return {};
    return QRect(m_grid->viewport()->mapTo(this, r.topLeft()), r.size());
}

DropdownPanel *TableEditorScreen::openCellPopup(const QString &recordId, const QString &fieldId, QWidget *content,
                                                DropdownPanel::Options options)
{
    return m_grid->openPopup(recordId, fieldId, content, std::move(options));
}

void TableEditorScreen::setChoiceCellEditor(ChoiceCellEditor editor)
{
    // The editor moves into the grid and the screen keeps no copy; a later call replaces the
    // earlier one.
    m_grid->onEditChoices = std::move(editor);
}

void TableEditorScreen::setColumnSectionFactory(ColumnSectionFactory factory)
{
    m_grid->columnSectionFactory = std::move(factory);
}

void TableEditorScreen::openColumnMenu(const QString &fieldId, TableColumnSection section)
{
    m_grid->openColumnMenu(fieldId, section);
}

void TableEditorScreen::setFileImporter(FileImporter importer) { m_fileImporter = std::move(importer); }
void TableEditorScreen::setImageImporter(ImageImporter importer) { m_imageImporter = std::move(importer); }

// Files dropped on the screen and files handed over by the grid both end here. The signal goes out
// first, then the importer if one is set, so a receiver of each kind would both handle the same
// file.
void TableEditorScreen::importFile(const QUrl &file)
{
    emit fileImportRequested(file);
    if (m_fileImporter)
        m_fileImporter(file);
}

void TableEditorScreen::hideEvent(QHideEvent *event)
{
    // A hidden screen should not leave an edit waiting for the debounce, so the write is asked for
    // at once.
    scheduleSave(true);
    QWidget::hideEvent(event);
}

void TableEditorScreen::dragEnterEvent(QDragEnterEvent *event)
{
    // Leaving without accepting refuses the drag: no frame is drawn and no drop follows.
    if (!firstFile(event->mimeData()))
        return;
    event->acceptProposedAction();
    m_droppingFile = true;
    update();
}

void TableEditorScreen::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_droppingFile = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void TableEditorScreen::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the frame is cleared here, before the early
    // return can skip it.
    m_droppingFile = false;
    update();
    const std::optional<QUrl> file = firstFile(event->mimeData());
    if (!file)
        return;
    event->acceptProposedAction();
    importFile(*file);
}

void TableEditorScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), DS::surface().current());
    if (!m_droppingFile)
        return;
    QPainterPath path;
    // Inset by 1 because the pen is 2 wide and centred on the path: at a width of 200 the right
    // side runs at 199 and covers 198 to 200, so nothing is cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    p.setPen(QPen(DS::action().current(), 2));
    p.drawPath(path);
}

void TableEditorScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_title->setPlaceholderText(copy(L::docUntitled));
        m_title->setAccessibleName(copy(L::docUntitled));
        // Texts held by the session were worded earlier and do not change by themselves. The
        // pointer is tested because the destructor sets it to null.
        if (m_controller)
            m_controller->followLanguage();
    }
    QWidget::changeEvent(event);
}

bool TableEditorScreen::canPerformEditCommand(EditCommand command) const
{
    // Answers no to everything but undo and redo without asking the grid; performEditCommand
    // filters the same way, so the two agree.
    if (!m_grid || (command != EditCommand::undo && command != EditCommand::redo))
        return false;
    return m_grid->canPerformEditCommand(command);
}

bool TableEditorScreen::performEditCommand(EditCommand command)
{
    if (command != EditCommand::undo && command != EditCommand::redo)
        return false;
    return m_grid && m_grid->performEditCommand(command);
}
