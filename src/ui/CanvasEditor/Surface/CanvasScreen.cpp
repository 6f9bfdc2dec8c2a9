/*
 * Hosts the editor of one canvas as a stack of loading, error and editor pages, switched by the
 * view model's load state. Loading starts when the widget is first shown, and the surface, title
 * bar and toolbar are made when the model first becomes ready, so code that can run earlier checks
 * for them. Model signals lead to slots that read the current state back from the model, while
 * typing and button clicks go to the model as calls. The title bar and toolbar float over the
 * surface and are placed by hand, so whatever changes their size has to end in a new layout pass.
 */
#include "CanvasScreen.h"

#include "CanvasSurface.h"
#include "CanvasToolbar.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Support/TextUtil.h"
#include "Workspace/AgentCanvasRelay.h"
#include "Workspace/WorkspaceRecord.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Looks up the language at the moment of the call; a text already set does not follow a language
// switch by itself.
QString copyText(L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); }

constexpr int kTitleTop = 40;
constexpr int kTitleLeading = 48;
constexpr int kToolbarBottom = 16;

} // namespace

CanvasScreen::CanvasScreen(WorkspaceVM &workspace, const WorkspaceRecord &record, QWidget *parent)
    : CanvasScreen(std::make_unique<CanvasEditorVM>(record.id(), workspace.appState()), parent)
{
    // Taken over directly, because the connection below reports later changes only. There is no
    // surface yet, so nothing needs laying out.
    m_fullscreen = workspace.detailFullscreen();
    // Turns null when the workspace is destroyed, so the handler cannot reach a dead object.
    QPointer<WorkspaceVM> guard(&workspace);
    connect(&workspace, &WorkspaceVM::detailFullscreenChanged, this, [this, guard] {
        if (guard)
            setFullscreen(guard->detailFullscreen());
    });
}

CanvasScreen::CanvasScreen(std::unique_ptr<CanvasEditorVM> vm, QWidget *parent) : QWidget(parent), m_vm(std::move(vm))
{
    setAutoFillBackground(true);
    Kit::followThemeColor(this, QPalette::Window, DS::surface());
    // The pages must exist before the load state is followed, since that switches between them.
    build();
    connect(m_vm.get(), &CanvasEditorVM::loadStateChanged, this, &CanvasScreen::followLoadState);
    connect(m_vm.get(), &CanvasEditorVM::saveStateChanged, this, &CanvasScreen::refreshStatus);
    connect(m_vm.get(), &CanvasEditorVM::titleSaveStateChanged, this, &CanvasScreen::refreshStatus);
    connect(m_vm.get(), &CanvasEditorVM::canvasTitleChanged, this, &CanvasScreen::refreshTitle);
    connect(&AgentCanvasRelay::shared(), &AgentCanvasRelay::canvasUpdated, this, &CanvasScreen::agentEdited);
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        if (m_surface)
            m_surface->setDark(Theme::shared().isDark());
        // The status colour is a resolved value that does not follow the theme, so it has to be
        // set again.
        refreshStatus();
    });
    // The model may already have a state from before the connections were made, so each handler is
    // run once by hand. The status and title calls return at once while the editor page is still
    // empty.
    followLoadState();
    refreshStatus();
    refreshTitle();
}

CanvasScreen::~CanvasScreen()
{
    // Text still open in place belongs to the canvas: a closed tab stores it like a click elsewhere would.
    if (m_surface)
        m_surface->commitEditing();
    // The surface holds the view model weakly and clears its hooks on the way out; it goes first.
    delete m_surface;
    // This object's connections still stand while the flush runs, and the slots they lead to test
    // this pointer before touching the surface.
    m_surface = nullptr;
    // Flushing comes after the open text was committed, so that the last words typed are part of
    // what is stored.
    if (m_vm)
        m_vm->flush();
}

void CanvasScreen::build()
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_loading = new QWidget(this);
    auto *loadingBox = new QVBoxLayout(m_loading);
    auto *dots = new LoadingDots(15, DS::action(), m_loading);
    dots->setAccessibleName(copyText(L::dataLoading));
    loadingBox->addWidget(dots, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_error = new QWidget(this);
    auto *errorBox = new QVBoxLayout(m_error);
    errorBox->setSpacing(10);
    errorBox->addStretch();
    auto *icon = new AppIconView(AppIcon::Warning, 16, m_error);
    icon->setColor(DS::danger());
    icon->setFixedSize(16, 16);
    errorBox->addWidget(icon, 0, Qt::AlignHCenter);
    auto *message = new QLabel(copyText(L::canvasLoadError), m_error);
    // This label and the retry button are kept as members so that a language change can reach
    // them.
    m_errorMessage = message;
    message->setTextFormat(Qt::PlainText);
    message->setFont(DS::font(13));
    Kit::followThemeColor(message, QPalette::WindowText, DS::danger());
    errorBox->addWidget(message, 0, Qt::AlignHCenter);
    auto *retry = new CompactButton(CompactButton::Kind::Secondary, copyText(L::retry), std::nullopt, m_error);
    m_errorRetry = retry;
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // The outcome arrives through loadStateChanged, not through the returned task, which is
        // why the task is dropped.
        auto task = m_vm->load();
        Q_UNUSED(task);
    });
    errorBox->addWidget(retry, 0, Qt::AlignHCenter);
    errorBox->addStretch();
    m_stack->addWidget(m_error);

    // Left empty here; followLoadState fills it when the canvas is first ready.
    m_editor = new QWidget(this);
    m_stack->addWidget(m_editor);
}

void CanvasScreen::followLoadState()
{
    switch (m_vm->loadState()) {
    // With a surface in place nothing is switched, so the page on screen stays until the load ends
    // in ready or failed.
    case CanvasEditorVM::LoadState::loading:
        // A reload after an agent edit keeps the surface on screen.
        if (!m_surface)
            m_stack->setCurrentWidget(m_loading);
        break;
    case CanvasEditorVM::LoadState::failed:
        m_stack->setCurrentWidget(m_error);
        break;
    case CanvasEditorVM::LoadState::ready:
        // The editor's widgets are built once. Each later ready state only brings the page back
        // and lays it out again, so the surface survives reloads.
        if (!m_surface) {
            m_surface = new CanvasSurface(m_vm.get(), m_editor);
            m_surface->setDark(Theme::shared().isDark());
            // The keyboard handed to the canvas goes to the surface, also when it was handed
            // while the canvas was still loading.
            setFocusProxy(m_surface);
            m_surface->setGeometry(m_editor->rect());

            m_titleBar = new QWidget(m_editor);
            auto *column = new QVBoxLayout(m_titleBar);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            m_title = new QLineEdit(m_titleBar);
            m_title->setFrame(false);
            m_title->setPlaceholderText(copyText(L::docUntitled));
            // Named as a document's title is: what is typed is its value, not its name.
            m_title->setAccessibleName(copyText(L::docUntitled));
            QFont titleFont = DS::pageTitle();
            titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
            m_title->setFont(titleFont);
            m_title->setAttribute(Qt::WA_MacShowFocusRect, false);
            m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
            Kit::followThemeColor(m_title, QPalette::Text, DS::ink());
            // QLineEdit sends textEdited for the user's typing only, not for setText, so a title
            // coming from the model is not sent back to it as an edit.
            connect(m_title, &QLineEdit::textEdited, this, &CanvasScreen::titleEdited);
            column->addWidget(m_title);
            auto *statusRow = new QHBoxLayout;
            statusRow->setSpacing(8);
            m_status = new QLabel(m_titleBar);
            m_status->setTextFormat(Qt::PlainText);
            QFont statusFont = DS::font(11);
            statusFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
            m_status->setFont(statusFont);
            statusRow->addWidget(m_status);
            m_retry = new CompactButton(CompactButton::Kind::Secondary, copyText(L::retry), std::nullopt, m_titleBar);
            connect(m_retry, &QAbstractButton::clicked, this, &CanvasScreen::retrySave);
            statusRow->addWidget(m_retry);
            m_reload = new CompactButton(CompactButton::Kind::Secondary, copyText(L::editorReload), std::nullopt, m_titleBar);
            m_reload->setObjectName(QStringLiteral("canvasReload"));
            connect(m_reload, &QAbstractButton::clicked, this, &CanvasScreen::offerReload);
            statusRow->addWidget(m_reload);
            statusRow->addStretch();
            column->addLayout(statusRow);
            buildRecoveryBar(column);

            // Once m_surface is set, layoutOverlays runs in full and uses both the title bar and
            // the toolbar. Both must therefore exist before refreshStatus below, which ends in a
            // layout pass.
            m_toolbar = new CanvasToolbar(*m_vm, m_editor);
            // The three are siblings on the editor page: the surface goes to the bottom so that
            // the title and toolbar stay visible and clickable over it.
            m_surface->lower();
            m_titleBar->raise();
            m_toolbar->raise();
            // The calls made in the constructor found no widgets to fill, so status and title are
            // brought up to date here.
            refreshStatus();
            refreshTitle();
            layoutOverlays();
        }
        m_stack->setCurrentWidget(m_editor);
        layoutOverlays();
        break;
    }
}

// Needs the title bar and its column to exist. The bar is built whether or not there is anything
// to recover, and is then shown or hidden as the model reports.
void CanvasScreen::buildRecoveryBar(QVBoxLayout *column)
{
    m_recoveryBar = new QWidget(m_titleBar);
    m_recoveryBar->setObjectName(QStringLiteral("canvasRecoveryBar"));
    // It floats over the canvas: a panel of its own keeps its words readable over what lies
    // under them.
    new BackgroundFill(m_recoveryBar, [](QPainter &p, const QRectF &r, bool dark) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(DS::surface().resolve(dark));
        p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
        // The inset of half a pixel puts the centre of the 1 wide pen on pixel centres and keeps
        // the whole border inside the widget.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    });
    auto *row = new QHBoxLayout(m_recoveryBar);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(8);
    auto *label = new QLabel(copyText(L::unsavedRecovered), m_recoveryBar);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DS::font(11));
    Kit::followThemeColor(label, QPalette::WindowText, DS::secondary());
    row->addWidget(label);
    auto *restore = new CompactButton(CompactButton::Kind::Secondary, copyText(L::unsavedRestore), std::nullopt,
                                      m_recoveryBar);
    restore->setObjectName(QStringLiteral("canvasRecoveryRestore"));
    connect(restore, &QAbstractButton::clicked, this, [this] { m_vm->restoreRecovery(); });
    row->addWidget(restore);
    auto *discard = new CompactButton(CompactButton::Kind::Secondary, copyText(L::unsavedDiscard), std::nullopt,
                                      m_recoveryBar);
    discard->setObjectName(QStringLiteral("canvasRecoveryDiscard"));
    connect(discard, &QAbstractButton::clicked, this, [this] { m_vm->discardRecovery(); });
    row->addWidget(discard);
    column->addWidget(m_recoveryBar, 0, Qt::AlignLeft);
    // Showing or hiding the bar changes the height the title bar asks for, so the overlays are
    // laid out again.
    const auto follow = [this] {
        m_recoveryBar->setVisible(m_vm->hasRecovery());
        layoutOverlays();
    };
    // With the bar as the context object, the connection ends when the bar is destroyed.
    connect(m_vm.get(), &CanvasEditorVM::recoveryChanged, m_recoveryBar, follow);
    // Sets the visibility directly instead of calling the lambda: the surface already exists at
    // this point but the toolbar does not, and a layout pass would use it.
    m_recoveryBar->setVisible(m_vm->hasRecovery());
}

QWidget *CanvasScreen::recoveryBar() const { return m_recoveryBar; }

void CanvasScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come each time the widget is shown again, for instance on returning to it; the
    // flag keeps that from loading the canvas anew.
    if (!m_loadStarted) {
        m_loadStarted = true;
        auto task = m_vm->load();
        Q_UNUSED(task);
    }
}

void CanvasScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void CanvasScreen::setFullscreen(bool on)
{
    if (m_fullscreen == on)
        return;
    m_fullscreen = on;
    layoutOverlays();
}

// Places the surface over the whole widget and the title bar and toolbar on top of it. Called on
// resize, on full-screen changes and after anything that alters the height of the title bar; does
// nothing until the editor is built.
void CanvasScreen::layoutOverlays()
{
    if (!m_surface)
        return;
    // The stack gives the editor page the whole screen; it may not have been sized yet.
    const QRect area = rect();
    m_surface->setGeometry(area);
    const int trailing = m_fullscreen ? 24 : 16;
    // At 1000 wide the title gets 936, or 928 in full screen. A widget narrower than the margins
    // would give a negative width, hence the floor at 0.
    const int titleWidth = std::max(0, area.width() - kTitleLeading - trailing);
    m_titleBar->setGeometry(kTitleLeading, kTitleTop, titleWidth, m_titleBar->sizeHint().height());
    const QSize bar = m_toolbar->sizeHint();
    // The toolbar's own margin carries its shadow; its body sits kToolbarBottom above the edge.
    const int shadow = (bar.height() - 42) / 2;
    m_toolbar->setGeometry((area.width() - bar.width()) / 2, area.height() - kToolbarBottom - bar.height() + shadow,
                           bar.width(), bar.height());
}

// Picks one message for two independent saves, the most serious first: conflict, error, saving,
// saved. If the canvas is still saving while the title has failed, the error is shown.
L CanvasScreen::statusKey(CanvasEditorVM::SaveState save, CanvasEditorVM::SaveState title, bool typing)
{
    using S = CanvasEditorVM::SaveState;
    if (save == S::conflict)
        return L::canvasSaveConflict;
    if (save == S::error || title == S::error)
        return L::docSaveError;
    // Text still being typed in place is on its way to being saved, not saved yet.
    if (save == S::saving || title == S::saving || typing)
        return L::docSaving;
    return L::docSaved;
}

void CanvasScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The language can change while the canvas is still loading, before these widgets exist.
        // The error page is made in the constructor, so its label and button below need no check.
        if (m_title) {
            m_title->setPlaceholderText(copyText(L::docUntitled));
            m_title->setAccessibleName(copyText(L::docUntitled));
        }
        if (m_reload)
            m_reload->setTitle(copyText(L::editorReload));
        m_errorMessage->setText(copyText(L::canvasLoadError));
        m_errorRetry->setTitle(copyText(L::retry));
        refreshStatus();
    }
    QWidget::changeEvent(event);
}

QString CanvasScreen::statusText() const { return m_status ? m_status->text() : QString(); }
// Asks isHidden, not isVisible, so the answer reflects the button's own state even when the whole
// screen is not on display.
bool CanvasScreen::retryShown() const { return m_retry && !m_retry->isHidden(); }

// Derives text, colour and both buttons from the model's current state, so it can be called at any
// time and repeatedly.
void CanvasScreen::refreshStatus()
{
    if (!m_status)
        return;
    const L key = statusKey(m_vm->saveState(), m_vm->titleSaveState(), m_vm->isTypingInPlace());
    m_status->setText(copyText(key));
    const ThemedColor &color = key == L::canvasSaveConflict || key == L::docSaveError ? DS::danger()
                             : key == L::docSaving                                   ? DS::secondary()
                                                                                     : DS::tertiary();
    // Set here, not bound: the colour follows the state, and a theme change calls this again.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, color.current());
    m_status->setPalette(palette);
    using S = CanvasEditorVM::SaveState;
    // Either failed save brings up the button, so it can stand next to a conflict message when the
    // title could not be saved.
    m_retry->setVisible(m_vm->saveState() == S::error || m_vm->titleSaveState() == S::error);
    m_reload->setVisible(m_vm->isConflicted());
    // A button makes the status row taller than its text: the bar grows with it rather than
    // squeezing the title above.
    layoutOverlays();
}

void CanvasScreen::offerReload()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures live in the lambda object, which may be gone when the coroutine resumes.
    const auto reload = [](QPointer<CanvasScreen> self) -> QCoro::Task<void> {
        if (self)
            co_await self->m_vm->reloadDiscardingLocalChanges();
    };
    // With nothing to lose, the reload starts without a question.
    if (!m_vm->hasUnsentChanges()) {
        reload(this);
        return;
    }
    // Reloading throws the unsent changes away: Cancel is first and takes Return.
    auto *sheet = new DangerConfirmSheet(copyText(L::canvasReloadTitle), m_vm->canvasTitle(),
                                         copyText(L::canvasReloadText), copyText(L::editorReload), this,
                                         AppIcon::Warning);
    // open() returns at once and the sheet outlives this method, so it has to delete itself when
    // closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CanvasScreen> self(this);
    connect(sheet, &DangerConfirmSheet::confirmed, this, [self, reload] {
        if (self)
            reload(self);
    });
    sheet->open();
}

void CanvasScreen::refreshTitle()
{
    // Setting the same text again would still move the caret to the end, so an equal title is left
    // alone.
    if (!m_title || m_title->text() == m_vm->canvasTitle())
        return;
    // Typing leads: the view model's echo of what was typed does not move the caret.
    if (m_title->hasFocus() && TextUtil::graphemeLeft(m_title->text(), kTitleLimit) == m_vm->canvasTitle())
        return;
    m_title->setText(m_vm->canvasTitle());
}

void CanvasScreen::titleEdited(const QString &text)
{
    // Must cut exactly as refreshTitle does, or its comparison would fail and overwrite the field
    // during typing.
    m_vm->titleChanged(TextUtil::graphemeLeft(text, kTitleLimit));
}

// Canvas and title are saved separately and can fail separately, so each is retried only if it is
// in error. The title is retried by handing the model its own current title. A conflict is not
// retried here; the reload button deals with that.
void CanvasScreen::retrySave()
{
    using S = CanvasEditorVM::SaveState;
    if (m_vm->saveState() == S::error)
        m_vm->scheduleSave();
    if (m_vm->titleSaveState() == S::error)
        m_vm->titleChanged(m_vm->canvasTitle());
}

void CanvasScreen::agentEdited(const QUuid &canvasID)
{
    // The relay is shared and can announce other canvases too, so only a notice carrying this
    // canvas's id leads to a refresh. A null id is turned away first, so it cannot match a model
    // whose own id is null.
    if (canvasID.isNull() || canvasID != m_vm->canvasID())
        return;
    auto task = m_vm->refreshAfterAgentEdit();
    Q_UNUSED(task);
}
