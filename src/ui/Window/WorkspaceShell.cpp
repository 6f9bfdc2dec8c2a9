#include "WorkspaceShell.h"

#include "Detail/DetailPanelView.h"
#include "Detail/DetailRailTabs.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Library/Sheets/FolderEditorSheet.h"
#include "Library/Sheets/FolderPickerSheet.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "Detail/Record/ImageSheets.h"
#include "Library/Sheets/LibrarySheetPresenter.h"
#include "MainColumn.h"
#include "AppServices/AppUpdater.h"
#include "MainMenuButton.h"
#include "AppServices/NotificationCenter.h"
#include "QuorrelWindow.h"
#include "WindowButtons.h"
#include "Platform/Appearance.h"
#include "Sidebar/DeferredPanel.h"
#include "Sidebar/SidebarFooter.h"
#include "Sidebar/SidebarLists.h"
#include "Sidebar/SidebarView.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Window/Parts/SearchDock.h"
#include "Window/Parts/ToastOverlay.h"
#include "Window/Parts/WorkspaceToolbar.h"
#include "ShellControls.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "WorkspaceContent.h"
#include "WorkspaceFrontSurface.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QVariantAnimation>
#include <utility>

namespace {

// The first control under `root` that Tab stops at, in the window's focus chain.
QWidget *firstTabStop(QWidget *root)
{
    QWidget *top = root->window();
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain())
        if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()
            && w->isVisibleTo(top) && w->isEnabled())
            return w;
    return nullptr;
}

// The sidebar entry that opens the Later or To-do panel of `kind`.
SidebarDeferredEntry *deferredEntry(SidebarView *sidebar, WorkspaceSection kind)
{
    for (SidebarDeferredEntry *entry : sidebar->findChildren<SidebarDeferredEntry *>())
        if (entry->kind() == kind)
            return entry;
    return nullptr;
}

constexpr int collapsedSidebarWidth = 72;
constexpr int panelInset = 12;
constexpr int panelBottom = 16;
// The Later/To-do panel's way in and out.
constexpr int deferredPanelSlide = 32;
constexpr int deferredPanelEnterMs = 300;
constexpr int deferredPanelLeaveMs = 150;
// How much of the panel is in place, 0 to 1, while it moves.
constexpr const char *shownProperty = "quorrelShownShare";

// The sidebar's column: the glass behind it and its edge line on the trailing side.
class SidebarColumn : public QWidget {
public:
    explicit SidebarColumn(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebarColumn"));
        m_glass = new GlassPanelBackground(0, GlassPanelBackground::Material::Sidebar, true, this);
    }
    void setContent(QWidget *content) { m_content = content; }
    // The content is laid out at `contentWidth`; a narrower frame cuts it at the trailing side.
    void place(const QRect &frame, int contentWidth)
    {
        setGeometry(frame);
        m_glass->setGeometry(0, 0, contentWidth, frame.height());
        if (m_content)
            m_content->setGeometry(0, 0, contentWidth, frame.height());
        m_edge = contentWidth - 1;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(m_edge, 0, 1, height()), DS::line().current());
    }

private:
    GlassPanelBackground *m_glass;
    QPointer<QWidget> m_content;
    int m_edge = 0;
};

} // namespace

void WorkspaceShell::loadFirstFrameFaces()
{
    QFontMetricsF(QApplication::font()).height();
    using namespace GeneratedFontWeights;
    for (const auto &[size, weight] : {std::pair{12, regular}, {12, semibold}, {14, semibold}, {24, regular},
                                       {30, semibold}, {14, regular}, {13, regular}, {10, semibold}, {16, semibold},
                                       {13, semibold}, {11, semibold}})
        QFontMetricsF(DS::font(size, weight)).height();
}

WorkspaceShell::WorkspaceShell(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("workspaceShell"));
    m_state = new WorkspaceShellState(vm, this);
    // The search's texts are made once the first frame is out (see eventFilter).
    vm.holdSearchPreparationUntilPainted();
    // The font database is read (a tenth of the main thread's start-up) before the sidebar's
    // folders ask for the library: at start the library is still being decoded on workers then,
    // and this is done meanwhile instead of after it. So are the faces the window's first frame
    // draws (the sidebar, the toolbar, the search field and the cards): each is matched and its
    // rendering looked up once, another tenth, which would otherwise wait for the library.
    QFontMetricsF(font()).height();
    loadFirstFrameFaces();

    auto *sidebarColumn = new SidebarColumn(this);
    m_sidebarColumn = sidebarColumn;
    m_sidebar = new SidebarView(vm, false, false, 0, sidebarColumn);
    sidebarColumn->setContent(m_sidebar);
    // The footer's update button follows the application's updater (none in tools and tests).
    m_sidebar->setUpdater(AppUpdater::current());
    connect(m_sidebar, &SidebarView::foldRequested, m_state, &WorkspaceShellState::toggleSidebar);
    m_sidebarHandle = ShellControls::createSidebarResizeHandle(*m_state, this);

    m_main = new MainColumn(vm, *m_state, this);
    connect(m_main->content(), &WorkspaceContent::thirdPartyAiConsentRequested, this,
            &WorkspaceShell::thirdPartyAiConsentRequested);

    auto *detail = new DetailPanelView(vm, *m_state, nullptr);
    connect(detail, &DetailPanelView::keyboardLeft, m_main->content(), &WorkspaceContent::takeKeyboard);
    m_detail = detail;
    m_detailFrame = new FrozenWidthContainer(m_detail, this);
    m_detailHandle = ShellControls::createDetailResizeHandle(*m_state, this, [this] { return qreal(width()); });

    m_rail = new FoldedRailCard(false, this);
    Kit::followLanguage(m_rail, [rail = m_rail] {
        rail->setExpandText(WorkspaceCopy::t(L::panelExpand, NativeLocalization::currentLanguage()));
    });
    m_rail->setRailTabs(new DetailRailTabs(vm, *m_state));
    connect(m_rail, &FoldedRailCard::restoreRequested, m_state, [this] { m_state->setRightWindowCollapsed(false); });
    connect(m_rail, &FoldedRailCard::hoverChanged, m_state, &WorkspaceShellState::setRailHovering);
    connect(m_state, &WorkspaceShellState::railHoveringChanged, this, [this] {
        m_rail->setExpanded(m_state->railHovering());
        scheduleLayout();
    });

    m_deferredObserver = new DeferredPanelObserver(vm, this);
    connect(m_deferredObserver, &DeferredPanelObserver::activeKindChanged, this, &WorkspaceShell::updateDeferredPanel);
    connect(&vm, &WorkspaceVM::chatModeChanged, this, [this] { updateDeferredPanel(m_deferredObserver->activeKind()); });

    m_toggle = new SidebarToggleButton(*m_state, this);

    if (auto *frame = qobject_cast<QuorrelWindow *>(parent ? parent->window() : nullptr); frame && frame->isFrameless()) {
        m_windowButtonsLeft = new WindowButtons(WindowButtons::Side::left, this);
        m_windowButtonsRight = new WindowButtons(WindowButtons::Side::right, this);
        for (WindowButtons *group : {m_windowButtonsLeft, m_windowButtonsRight})
            connect(group, &WindowButtons::triggered, this,
                    [this](WindowButtons::Action action) { performWindowAction(window(), action); });
        // Where the desktop puts them, now and whenever it moves them.
        const auto follow = [this] {
            const WindowButtonLayout layout = WindowButtonLayout::parse(Appearance::shared().windowButtonLayout());
            m_windowButtonsLeft->applyButtonLayout(layout);
            m_windowButtonsRight->applyButtonLayout(layout);
            scheduleLayout();
        };
        follow();
        connect(&Appearance::shared(), &Appearance::changed, this, follow);
    }

    connect(m_state, &WorkspaceShellState::layoutChanged, this, &WorkspaceShell::scheduleLayout);
    connect(m_state, &WorkspaceShellState::mainFrozenWidthChanged, this,
            [this] { m_main->setFrozenWidth(m_state->mainFrozenWidth()); });
    connect(m_state, &WorkspaceShellState::detailFrozenWidthChanged, this,
            [this] { m_detailFrame->freeze(m_state->detailFrozenWidth(), FrozenPin::Trailing); });
    connect(m_state, &WorkspaceShellState::isFullscreenChanged, this, [this] {
        m_main->setWindowFullscreen(m_state->isFullscreen());
        m_sidebar->setFoldable(m_state->isFullscreen());
        scheduleLayout();
    });
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &WorkspaceShell::updateDetail);
    connect(&vm, &WorkspaceVM::rightWindowCollapsedChanged, this, &WorkspaceShell::updateDetail);
    connect(&vm, &WorkspaceVM::detailFullscreenChanged, this, &WorkspaceShell::updateDetail);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString &name) {
        if (name == NotificationCenter::appDidBecomeActive)
            activated();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WorkspaceShell::applicationStateChanged);
    // A click in the main column or the detail panel closes an open Later/Todo panel
    // and still reaches its target.
    qApp->installEventFilter(this);
    updateDetail();
}

WorkspaceShell::~WorkspaceShell()
{
    qApp->removeEventFilter(this);
    for (const QPointer<QObject> &o : std::as_const(m_onWindow))
        delete o.data();
}

ShellShortcuts *WorkspaceShell::shortcuts() const
{
    return m_shortcuts.data();
}

LibrarySheetPresenter *WorkspaceShell::sheets() const
{
    return m_sheets.data();
}

bool WorkspaceShell::isFullscreen() const
{
    return m_state->isFullscreen();
}

qreal WorkspaceShell::shellWidth() const
{
    return m_state->shellWidth();
}

void WorkspaceShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::bg().current());
    if (m_metrics.hairlineWidth > 0 && m_vm.selectedTab()) {
        const int x = int(m_metrics.sidebarFrameWidth + m_main->width());
        p.fillRect(QRectF(x, 0, m_metrics.hairlineWidth, height()), DS::lineStrong().current());
    }
}

void WorkspaceShell::showEvent(QShowEvent *)
{
    QWidget *w = window();
    if (w == m_watchedWindow)
        return;
    m_watchedWindow = w;
    // Full screen follows this window only, never the lightbox or another top-level.
    ShellControls::followFullscreen(w, *m_state);
    m_vm.setFrontSurfaceTest(windowFrontSurfaceTest(w));
    // Shortcuts, sheets and the chat alert belong to the window but go with the shell.
    for (const QPointer<QObject> &o : std::as_const(m_onWindow))
        delete o.data();
    m_shortcuts = new ShellShortcuts(w, *m_state);
    connect(m_shortcuts->nextGroup(), &QAction::triggered, this, [this] { leaveGroup(true); });
    connect(m_shortcuts->previousGroup(), &QAction::triggered, this, [this] { leaveGroup(false); });
    m_sheets = new LibrarySheetPresenter(m_vm, w);
    m_images = new ImageSurfacesPresenter(m_vm, w, this);
    connect(m_images, &ImageSurfacesPresenter::lightboxShown, this, &WorkspaceShell::restack);
    m_onWindow = {m_shortcuts.data(), m_sheets.data(), new ChatDeleteAlert(m_vm, w), m_images.data()};
    WorkspaceContent *content = m_main->content();
    connect(content, &WorkspaceContent::imageDownloadRequested, m_sheets, &LibrarySheetPresenter::downloadImage);
    connect(content, &WorkspaceContent::imageCopyRequested, m_sheets, &LibrarySheetPresenter::copyImage);
    connect(content, &WorkspaceContent::moveToFolderRequested, m_sheets, &LibrarySheetPresenter::openFolderPicker);
    if (!m_toast)
        m_toast = new ToastOverlay(m_vm, this);
    if (!m_menuButton) {
        if (QMenuBar *bar = MainMenuButton::hiddenBarOf(w)) {
            m_menuButton = new MainMenuButton(bar, this);
            m_menuButton->show();
        }
    }
    layoutRow();
}

bool WorkspaceShell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_paintNoticeQueued && m_vm.searchPreparationHeld()
        && watched->isWidgetType() && (watched == this || isAncestorOf(static_cast<QWidget *>(watched)))) {
        // Queued, once per frame: the view model hears of the frame once all of it is painted.
        m_paintNoticeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_paintNoticeQueued = false;
                m_vm.framePainted();
            },
            Qt::QueuedConnection);
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && m_vm.activeDeferredPanel()) {
        auto *widget = static_cast<QWidget *>(watched);
        const bool inMain = widget == m_main || m_main->isAncestorOf(widget);
        const bool inDetail = widget == m_detailFrame || m_detailFrame->isAncestorOf(widget);
        if (inMain || inDetail)
            m_vm.dismissDeferredPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceShell::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_vm.deferredPanelHoverModel().cancelClose();
        return;
    }
    if (m_inactiveSinceMs < 0)
        m_inactiveSinceMs = Clock::shared().monotonicMs();
    if (m_vm.activeDeferredPanel())
        m_vm.scheduleDeferredPanelClose();
}

void WorkspaceShell::activated()
{
    // A quick return (a dialog or the file portal closing) reloads nothing.
    const qint64 now = Clock::shared().monotonicMs();
    const bool away = m_inactiveSinceMs >= 0 && now - m_inactiveSinceMs >= activationAwayMs;
    m_inactiveSinceMs = -1;
    if (!away)
        return;
    const quint64 generation = ++m_activationGeneration;
    [](QPointer<WorkspaceShell> self, quint64 generation) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(std::chrono::milliseconds(activationDebounceMs));
        // A later activation takes over; a shell that went away reloads nothing.
        if (!self || generation != self->m_activationGeneration)
            co_return;
        NativeAppState &store = self->m_vm.appState();
        if (store.isAuthenticated())
            co_await store.loadUserData(false);
    }(QPointer<WorkspaceShell>(this), generation);
}

void WorkspaceShell::updateDeferredPanel(std::optional<WorkspaceSection> kind)
{
    const bool show = kind && !m_vm.chatMode();
    // Quicker when the panel simply closes than when another takes its place or the chat comes.
    const int leaveMs = show || m_vm.chatMode() ? deferredPanelEnterMs : deferredPanelLeaveMs;
    if (m_deferredPanel && (!show || m_deferredPanel->kind() != *kind)) {
        DeferredPanelView *leaving = m_deferredPanel;
        m_deferredPanel = nullptr;
        moveDeferredPanel(leaving, false, leaveMs);
    }
    if (show && !m_deferredPanel) {
        m_deferredPanel = new DeferredPanelView(m_vm, *kind, height() - panelInset - panelBottom, this);
        m_deferredPanel->show();
        layoutRow();
        moveDeferredPanel(m_deferredPanel, true, deferredPanelEnterMs);
        // Opened from the keyboard (its entry has the keyboard and the pointer is elsewhere),
        // the panel takes the keyboard, as anything a command opens does; a hover leaves it be.
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus == deferredEntry(m_sidebar, *kind) && !focus->underMouse())
            if (QWidget *first = firstTabStop(m_deferredPanel))
                first->setFocus(Qt::TabFocusReason);
    }
    layoutRow();
}

void WorkspaceShell::moveDeferredPanel(DeferredPanelView *panel, bool entering, int ms)
{
    if (!entering) {
        // Gone for the pointer and the keys at once, whatever is left to see of it.
        panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The keyboard goes back to the entry that opens the panel, not to nothing.
        if (panel->isAncestorOf(QApplication::focusWidget())) {
            QWidget *entry = deferredEntry(m_sidebar, panel->kind());
            if (entry && entry->isVisible() && entry->isEnabled())
                entry->setFocus(Qt::OtherFocusReason);
            else
                QApplication::focusWidget()->clearFocus();
        }
    }
    const auto finish = [panel = QPointer<DeferredPanelView>(panel), entering] {
        if (!panel)
            return;
        if (entering) {
            panel->setProperty(shownProperty, 1.0);
            panel->setGraphicsEffect(nullptr);
        } else {
            panel->hide();
            panel->deleteLater();
        }
    };
    // A panel that leaves while it is still coming in turns round from where it is.
    qreal from = entering ? 0.0 : 1.0;
    if (auto *running = panel->findChild<QVariantAnimation *>(QStringLiteral("deferredPanelMotion"))) {
        from = running->currentValue().toReal();
        running->setObjectName(QString());
        running->disconnect(panel);
        running->stop();
    }
    if (Theme::shared().reduceMotion() || !isVisible()) {
        finish();
        return;
    }
    auto *fade = new QGraphicsOpacityEffect(panel);
    panel->setGraphicsEffect(fade);
    auto *motion = new QVariantAnimation(panel);
    motion->setObjectName(QStringLiteral("deferredPanelMotion"));
    motion->setStartValue(from);
    motion->setEndValue(entering ? 1.0 : 0.0);
    motion->setDuration(ms);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    motion->setEasingCurve(easeOut);
    connect(motion, &QVariantAnimation::valueChanged, panel,
            [this, panel, fade = QPointer<QGraphicsOpacityEffect>(fade)](const QVariant &value) {
                panel->setProperty(shownProperty, value.toReal());
                if (fade)
                    fade->setOpacity(value.toReal());
                placeDeferredPanel(panel);
            });
    connect(motion, &QAbstractAnimation::finished, panel, finish);
    panel->setProperty(shownProperty, from);
    fade->setOpacity(from);
    placeDeferredPanel(panel);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void WorkspaceShell::placeDeferredPanel(DeferredPanelView *panel)
{
    const QVariant shown = panel->property(shownProperty);
    const qreal share = shown.isValid() ? shown.toReal() : 1.0;
    panel->move(m_deferredPanelX - qRound(deferredPanelSlide * (1 - share)), panelInset);
}

ImageSurfacesPresenter *WorkspaceShell::imageSurfaces() const
{
    return m_images;
}

// One stacking order for everything on the shell, set again on every layout: the row,
// the detail panel, the Later/Todo panel, the controls, the lightbox over all of them,
// and the toast, which reports what the lightbox's buttons did.
void WorkspaceShell::restack()
{
    m_detailFrame->raise();
    m_detailHandle->raise();
    m_rail->raise();
    m_sidebarHandle->raise();
    if (m_deferredPanel)
        m_deferredPanel->raise();
    m_toggle->raise();
    for (WindowButtons *group : {m_windowButtonsLeft, m_windowButtonsRight})
        if (group)
            group->raise();
    if (m_menuButton)
        m_menuButton->raise();
    if (m_images && m_images->lightbox())
        m_images->lightbox()->raise();
    if (m_toast)
        m_toast->raise();
}

void WorkspaceShell::updateDetail()
{
    scheduleLayout();
}

void WorkspaceShell::resizeEvent(QResizeEvent *)
{
    m_state->setWindowWidth(width());
    layoutRow();
}

void WorkspaceShell::scheduleLayout()
{
    // One change can come as several signals: lay the row out once, after them.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, [this] { layoutRow(); }, Qt::QueuedConnection);
}

void WorkspaceShell::layoutRow()
{
    m_layoutPending = false;
    const int W = width();
    const int H = height();
    const WorkspaceChromeMetrics m = m_state->layout(W);
    m_metrics = m;
    const bool tabOpen = m_vm.selectedTab().has_value();
    const bool folded = m_vm.rightWindowCollapsed();
    const bool detailFull = m_vm.detailFullscreen();

    // Sidebar column.
    const int sidebarFrame = qRound(m.sidebarFrameWidth);
    const int sidebarContent = m.sidebarIsCollapsed ? collapsedSidebarWidth : qRound(m.shownSidebarWidth);
    auto *column = static_cast<SidebarColumn *>(m_sidebarColumn);
    column->place(QRect(0, 0, sidebarFrame, H), sidebarContent);
    column->setVisible(sidebarFrame > 0);
    m_sidebar->setCollapsed(m.sidebarIsCollapsed);
    m_sidebar->setViewportHeight(H);
    const bool sidebarHandle = sidebarFrame > 0 && !m.sidebarIsCollapsed;
    m_sidebarHandle->setVisible(sidebarHandle);
    if (sidebarHandle)
        m_sidebarHandle->setGeometry(sidebarFrame - m_sidebarHandle->width() / 2, 0, m_sidebarHandle->width(), H);

    // Main column: everything the row leaves between the sidebar and the detail.
    const int trailing = tabOpen ? qRound(m.hairlineWidth + m.detailFlowWidth + m.railWidth) : 0;
    const int mainWidth = std::max(0, W - sidebarFrame - trailing);
    m_main->setGeometry(sidebarFrame, 0, mainWidth, H);
    m_main->setAppWidth(W);
    m_main->setNarrowContent(m.narrowContent);
    m_main->setSidebarCollapsed(m.sidebarIsCollapsed);

    // Detail panel, over the row's trailing edge.
    m_detailFrame->setVisible(tabOpen && !folded);
    if (tabOpen) {
        const int visible = qRound(m.detailVisibleWidth);
        m_detailFrame->setGeometry(W - visible, 0, visible, H);
    }
    const bool detailHandle = tabOpen && !folded && !detailFull;
    m_detailHandle->setVisible(detailHandle);
    if (detailHandle)
        m_detailHandle->setGeometry(W - qRound(m.detailWidth) - m_detailHandle->width() / 2, 0, m_detailHandle->width(), H);

    // The folded rail's card at the trailing edge.
    m_rail->setVisible(tabOpen && folded);
    if (tabOpen && folded) {
        const int cardWidth = FoldedRailCard::widthFor(m_rail->expanded());
        // Below the window buttons the desktop puts at the right, which stand over the rail's top.
        const bool underButtons = m_windowButtonsRight && !m_windowButtonsRight->isEmpty() && !m_state->isFullscreen();
        const int top = underButtons ? m_windowButtonsRight->sizeHint().height() : 0;
        m_rail->setGeometry(W - cardWidth, top, cardWidth, H - top);
    }

    // The Later/Todo panel floats 12 right of the sidebar and 12 below the top.
    m_deferredPanelX = sidebarFrame + panelInset;
    if (m_deferredPanel) {
        m_deferredPanel->setMaxHeight(H - panelInset - panelBottom);
        m_deferredPanel->setGeometry(m_deferredPanelX, panelInset, DeferredPanelView::panelWidth,
                                     m_deferredPanel->targetHeight());
        placeDeferredPanel(m_deferredPanel);
    }

    // Window controls over the top corners: the desktop's window buttons at the side it puts them,
    // the sidebar toggle and the menu button after those of the left.
    const QSize toggle = m_toggle->sizeHint().expandedTo(m_toggle->minimumSize());
    const int toggleCentre = ShellControls::toggleTop + toggle.height() / 2;
    int leading = ShellControls::toggleLeading;
    const bool buttonsShown = !m_state->isFullscreen();
    if (m_windowButtonsLeft) {
        m_windowButtonsLeft->setVisible(buttonsShown && !m_windowButtonsLeft->isEmpty());
        const QSize size = m_windowButtonsLeft->sizeHint();
        m_windowButtonsLeft->setGeometry(0, std::max(0, toggleCentre - size.height() / 2), size.width(), size.height());
        if (m_windowButtonsLeft->isVisible())
            leading = std::max(leading, size.width() + 6);
    }
    if (m_windowButtonsRight) {
        m_windowButtonsRight->setVisible(buttonsShown && !m_windowButtonsRight->isEmpty());
        const QSize size = m_windowButtonsRight->sizeHint();
        m_windowButtonsRight->setGeometry(W - size.width(), std::max(0, toggleCentre - size.height() / 2),
                                          size.width(), size.height());
    }
    m_toggle->setGeometry(leading, ShellControls::toggleTop, toggle.width(), toggle.height());
    if (m_menuButton) {
        const QSize size = m_menuButton->sizeHint().expandedTo(m_menuButton->minimumSize());
        m_menuButton->setGeometry(leading + toggle.width() + 4, toggleCentre - size.height() / 2, size.width(), size.height());
    }

    // The controls float over the top corners: a panel that reaches under them (the panel in full
    // screen at the left, the panel at the right under the window buttons the desktop puts there)
    // keeps its tabs and buttons clear of them, so each takes its own clicks.
    int controlsRight = 0;
    const QWidget *controls[] = {m_toggle, m_windowButtonsLeft, m_menuButton};
    for (const QWidget *control : controls)
        if (control && !control->isHidden())
            controlsRight = std::max(controlsRight, control->geometry().right() + 1);
    const int detailLeft = m_detailFrame->x();
    const int detailRight = detailLeft + m_detailFrame->width();
    int controlsLeft = W;
    if (m_windowButtonsRight && !m_windowButtonsRight->isHidden())
        controlsLeft = m_windowButtonsRight->x() - 8;
    auto *detail = static_cast<DetailPanelView *>(m_detail);
    detail->setLeadingClearance(tabOpen && controlsRight > detailLeft ? controlsRight - detailLeft + 8 : 0);
    detail->setTrailingClearance(tabOpen && controlsLeft < detailRight ? detailRight - controlsLeft : 0);

    restack();
    update();
}

QList<QWidget *> WorkspaceShell::tabRegions() const
{
    return {m_windowButtonsLeft, m_toggle, m_menuButton, m_sidebar, m_sidebar->footer(), m_deferredPanel.data(),
            m_main->toolbar(), m_main, m_main->searchDock(), m_detailFrame, m_rail, m_windowButtonsRight};
}

QList<QWidget *> WorkspaceShell::tabStops() const
{
    const QList<QWidget *> regions = tabRegions();
    // The nearest region that holds a widget decides (the footer lies inside the sidebar).
    const auto rank = [&](QWidget *w) {
        for (QWidget *p = w; p && p != this; p = p->parentWidget())
            if (const qsizetype i = regions.indexOf(p); i >= 0)
                return i;
        return regions.size();
    };
    // The Tab stops Qt itself would visit, in the window's focus chain; grouped by region,
    // each region keeping the chain's order.
    QList<QWidget *> stops;
    QWidget *top = window();
    for (QWidget *w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()
            && w->isVisibleTo(top) && w->isEnabled())
            stops.append(w);
    std::stable_sort(stops.begin(), stops.end(), [&](QWidget *a, QWidget *b) { return rank(a) < rank(b); });
    return stops;
}

bool WorkspaceShell::focusNextPrevChild(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget *> stops = tabStops();
    const qsizetype at = stops.indexOf(focus);
    if (at < 0 || stops.size() < 2)
        return QWidget::focusNextPrevChild(next);
    QWidget *target = stops[(at + (next ? 1 : stops.size() - 1)) % stops.size()];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void WorkspaceShell::leaveGroup(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return;
    // The group: the nearest scroller around the focus (a document's page, the sidebar's column).
    QWidget *group = nullptr;
    for (QWidget *p = focus->parentWidget(); p && p != this && !group; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea *>(p))
            group = p;
    const QList<QWidget *> stops = tabStops();
    const qsizetype at = stops.indexOf(focus);
    if (at < 0) {
        focusNextPrevChild(next);
        return;
    }
    for (qsizetype step = 1; step < stops.size(); ++step) {
        QWidget *w = stops[(at + (next ? step : stops.size() - step)) % stops.size()];
        if (!group || !group->isAncestorOf(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}
