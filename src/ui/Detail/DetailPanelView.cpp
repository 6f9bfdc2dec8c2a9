/*
 * Builds the side panel's header, tab strip and window buttons, and keeps the pane beneath them in
 * step with the selected tab. Buttons and strip send requests to the view model or to the two
 * callbacks; the view model's signals come back into refreshButtons and refreshPane, which read
 * its current state afresh. refreshPane chooses between a blank page, a record pane and a browser
 * pane, and setPane swaps it in, retires the old one and passes the keyboard on. Tab opening and
 * closing started here runs inside DetailMotion::withoutAnimation, so code that checks
 * animationsDisabled during the step can stay still.
 */
#include "DetailPanelView.h"

#include "BlankTabPage.h"
#include "BrowserModule.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ViewUtilities.h"
#include "DetailPanes.h"
#include "DetailTabStrip.h"
#include "InnerBrowserPagePool.h"
#include "Office/OfficeCopies.h"
#include "Store/NativeAppState.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "Workspace/WorkspaceVM.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <utility>

namespace DetailMotion {

namespace {
// A count rather than a flag, so that a nested withoutAnimation does not switch animations back on
// while the outer one is still running: 0, 1, 2, back to 1, and 0 only when the outermost returns.
int depth = 0;
}

void withoutAnimation(const std::function<void()> &action)
{
    ++depth;
    // The destructor lowers the count on every way out of the function, an exception from the
    // action included; otherwise animations would stay off for the rest of the run.
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    action();
}

bool animationsDisabled()
{
    return depth > 0;
}

} // namespace DetailMotion

namespace {

// Used twice: as the header's fixed height in build, and as the y position of the line in
// paintEvent. The two must agree for the line to fall on the divider's row.
constexpr int headerHeight = 52;

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

// The header's window buttons: an icon in a 36 px square, DS.ink under the
// pointer and DS.secondary otherwise; tooltip and accessible name alike.
class PanelWindowButton : public KitButton {
public:
    PanelWindowButton(AppIcon icon, qreal size, QWidget *parent) : KitButton(parent), m_icon(icon), m_size(size)
    {
        setFixedSize(36, 36);
        connect(this, &KitButton::hoveringChanged, this, [this] { update(); });
    }
    void setIcon(AppIcon icon)
    {
        m_icon = icon;
        update();
    }
    AppIcon icon() const { return m_icon; }
    // Does not repaint, unlike setIcon: it is meant to be called while the button is being set up,
    // before it is first painted.
    void setMirrored(bool mirrored) { m_mirrored = mirrored; }
    void setLabel(const QString &text)
    {
        setToolTip(text);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the right edge and then flipping x draws a point at x where width -
        // x would be: in the 36 px button, 10 lands on 26.
        if (m_mirrored) {
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        IconRenderer::paint(p, QRectF(rect()), m_icon, m_size, (isHovering() ? DS::ink() : DS::secondary()).current());
        // The focus ring is drawn in the widget's own coordinates, whether or not the icon was
        // mirrored.
        p.resetTransform();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintFocusRing(p, shape);
    }

private:
    AppIcon m_icon;
    qreal m_size;
    bool m_mirrored = false;
};

// Dragging the header's empty parts moves the window: presses the buttons and
// chips leave unhandled come up to it.
constexpr int headerPadding = 12;

class PanelHeader : public WindowDragController {
public:
    explicit PanelHeader(QWidget *parent) : WindowDragController(parent) {}
};

} // namespace

// The shell state is held through QPointer, so a click after it is gone does nothing. The view
// model is captured by reference and must outlive the panel.
DetailPanelView::DetailPanelView(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent)
    : DetailPanelView(
          vm, [st = QPointer<WorkspaceShellState>(&state)] { if (st) st->setRightWindowCollapsed(true); },
          [st = QPointer<WorkspaceShellState>(&state), &vm] { if (st) st->setDetailExpanded(!vm.detailExpanded()); },
          defaultCompactThreshold, parent)
{
}

DetailPanelView::DetailPanelView(WorkspaceVM &vm, std::function<void()> onCollapse,
                                 std::function<void()> onToggleExpanded, int compactThreshold, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_onCollapse(std::move(onCollapse)), m_onToggleExpanded(std::move(onToggleExpanded)),
      m_compactThreshold(compactThreshold)
{
    setObjectName(QStringLiteral("detailPanel"));
    InnerBrowserPagePool::shared().follow(vm);
    // Copies handed to other applications outlive their tabs (the application may
    // still read them) but not the run that made them, nor the user's sign-in.
    static bool clearedThisRun = false;
    // The exchange returns the old value, so only the first panel built in the process clears the
    // copies; a panel built later leaves those of the current run alone.
    if (!std::exchange(clearedThisRun, true))
        OfficeCopies::clear();
    // The signal covers both directions, so the state is read when it arrives and only signing out
    // clears.
    connect(&vm.appState(), &NativeAppState::isAuthenticatedChanged, this, [&vm] {
        if (!vm.appState().isAuthenticated())
            OfficeCopies::clear();
    });
    // Must come before the refresh calls below, which use the header, the buttons and the pane
    // layout made here.
    build();
    connect(&vm, &WorkspaceVM::detailExpandedChanged, this, &DetailPanelView::refreshButtons);
    connect(&vm, &WorkspaceVM::detailFullscreenChanged, this, &DetailPanelView::refreshButtons);
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, &DetailPanelView::refreshPane);
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &DetailPanelView::refreshPane);
    connect(&vm, &WorkspaceVM::recordsChanged, this, &DetailPanelView::refreshPane);
    refreshButtons();
    refreshPane();
}

void DetailPanelView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new PanelHeader(this);
    m_header->setObjectName(QStringLiteral("detailPanelHeader"));
    m_header->setFixedHeight(headerHeight);
    // The expand button depends on the header's own width, so the header's resize is watched;
    // eventFilter answers it.
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    m_headerRow = row;
    row->setContentsMargins(headerPadding, 8, headerPadding, 8);
    row->setSpacing(8);

    auto *expand = new PanelWindowButton(AppIcon::CaretLineLeft, 14, m_header);
    m_expandToggle = expand;
    connect(expand, &QAbstractButton::clicked, this, [this] {
        if (m_onToggleExpanded)
            m_onToggleExpanded();
        else
            m_vm.setDetailExpanded(!m_vm.detailExpanded());
    });
    row->addWidget(expand);

    auto *tabArea = new QHBoxLayout;
    tabArea->setSpacing(4);
    m_strip = new DetailTabStrip(m_vm, [this](const QUuid &id) { closeTabFromStrip(id); }, m_header);
    tabArea->addWidget(m_strip);
    auto *newTab = new PanelWindowButton(AppIcon::Plus, 16, m_header);
    newTab->setObjectName(QStringLiteral("detailNewTab"));
    newTab->setLabel(WorkspaceCopy::t(L::newTab, language()));
    m_newTab = newTab;
    connect(newTab, &QAbstractButton::clicked, this,
            [this] { DetailMotion::withoutAnimation([this] { m_vm.openBlankTab(); }); });
    tabArea->addWidget(newTab);
    tabArea->addStretch(1);
    row->addLayout(tabArea, 1);

    auto *fullscreen = new PanelWindowButton(AppIcon::Expand, 18, m_header);
    m_fullscreen = fullscreen;
    connect(fullscreen, &QAbstractButton::clicked, this, [this] { m_vm.setDetailFullscreen(!m_vm.detailFullscreen()); });
    row->addWidget(fullscreen);

    auto *collapse = new PanelWindowButton(AppIcon::SidebarSimple, 18, m_header);
    collapse->setMirrored(true);
    collapse->setLabel(WorkspaceCopy::t(L::panelCollapse, language()));
    m_collapse = collapse;
    connect(collapse, &QAbstractButton::clicked, this, [this] {
        if (m_onCollapse)
            m_onCollapse();
    });
    row->addWidget(collapse);
    column->addWidget(m_header);

    // Only reserves the one-pixel row in the layout. The line itself is painted by the panel in
    // paintEvent.
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("detailPanelDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_paneLayout = new QVBoxLayout;
    m_paneLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_paneLayout, 1);
}

void DetailPanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
    p.fillRect(QRect(0, headerHeight, width(), 1), DS::line().current());
}

bool DetailPanelView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize)
        refreshButtons();
    return QWidget::eventFilter(watched, event);
}

void DetailPanelView::changeEvent(QEvent *event)
{
    // The event can arrive before build has made the buttons, hence the null check. The expand and
    // fullscreen labels depend on state as well as language, so refreshButtons sets those.
    if (event->type() == QEvent::LanguageChange && m_collapse) {
        static_cast<PanelWindowButton *>(m_newTab)->setLabel(WorkspaceCopy::t(L::newTab, language()));
        static_cast<PanelWindowButton *>(m_collapse)->setLabel(WorkspaceCopy::t(L::panelCollapse, language()));
        refreshButtons();
        // Tab names that come from the text tables (a new tab, an untitled item) follow too.
        m_vm.refreshTabTitles();
    }
    QWidget::changeEvent(event);
}

void DetailPanelView::refreshButtons()
{
    // The collapse button is the last one build makes, so once it exists the others do too.
    if (!m_collapse)
        return;
    const bool fullscreen = m_vm.detailFullscreen();
    const bool expanded = m_vm.detailExpanded();
    // The width inside the header's side padding.
    const QMargins margins = m_headerRow->contentsMargins();
    // With the default threshold of 520 and 12 px of padding on each side, a 560 px header
    // measures 536 and shows the expand button, while a 540 px header measures 516 and hides it.
    const int measured = m_header->width() - margins.left() - margins.right();
    m_expandToggle->setVisible(!fullscreen && measured >= m_compactThreshold);
    auto *expand = static_cast<PanelWindowButton *>(m_expandToggle);
    expand->setIcon(expanded ? AppIcon::CaretLineRight : AppIcon::CaretLineLeft);
    expand->setLabel(WorkspaceCopy::t(expanded ? L::panelCollapse : L::panelExpand, language()));
    auto *full = static_cast<PanelWindowButton *>(m_fullscreen);
    full->setIcon(fullscreen ? AppIcon::Fit : AppIcon::Expand);
    full->setLabel(WorkspaceCopy::t(fullscreen ? L::panelExitFullscreen : L::panelFullscreen, language()));
    m_collapse->setVisible(!fullscreen);
}

void DetailPanelView::setTrailingClearance(int clearance)
{
    const int right = std::max(headerPadding, clearance);
    QMargins margins = m_headerRow->contentsMargins();
    if (margins.right() == right)
        return;
    margins.setRight(right);
    m_headerRow->setContentsMargins(margins);
    // New margins change the measured width without resizing the header, so the event filter would
    // not notice.
    refreshButtons();
}

void DetailPanelView::setLeadingClearance(int clearance)
{
    // The clearance replaces the padding rather than adding to it: 0 gives 12, 80 gives 80.
    const int left = std::max(headerPadding, clearance);
    QMargins margins = m_headerRow->contentsMargins();
    if (margins.left() == left)
        return;
    margins.setLeft(left);
    m_headerRow->setContentsMargins(margins);
    refreshButtons();
}

void DetailPanelView::closeTabFromStrip(const QUuid &id)
{
    const auto &tabs = m_vm.detailTabs();
    const auto at = std::find_if(tabs.cbegin(), tabs.cend(), [&](const DetailTab &t) { return t.id == id; });
    // An id no longer in the list, such as from a second close request, is ignored.
    if (at == tabs.cend())
        return;
    // Done while the tab is still listed, since its URL is what tells that it has a page in the
    // pool.
    if (at->browserURL)
        InnerBrowserPagePool::shared().discard(id);
    qInfo().noquote() << QStringLiteral("[Tabs] closing ") + id.toString(QUuid::WithoutBraces).toUpper();
    // The id is captured by value, so it stays valid even if the caller's reference points into
    // the tab being removed.
    DetailMotion::withoutAnimation([this, id] { m_vm.closeTab(id); });
}

void DetailPanelView::setPane(QWidget *pane, const QUuid &identity, bool browser)
{
    // Asked before the old pane is hidden, because hiding it moves the focus elsewhere and the
    // answer would be lost.
    const bool handKeyboard = m_pane != pane && DetailKeyboard::isIn(m_pane);
    // Later: the old pane may be the one whose click or key press asked for the change.
    if (m_pane && m_pane != pane) {
        m_paneLayout->removeWidget(m_pane);
        m_pane->hide();
        m_pane->deleteLater();
    }
    m_pane = pane;
    m_paneIdentity = identity;
    m_paneIsRecord = qobject_cast<DetailRecordPane *>(pane) != nullptr;
    m_paneIsBrowser = pane && browser;
    // A pane already in the layout is not added a second time.
    if (pane && m_paneLayout->indexOf(pane) < 0)
        m_paneLayout->addWidget(pane);
    if (pane && handKeyboard)
        DetailKeyboard::handTo(pane);
    else if (!pane && handKeyboard)
        // Queued: the panel gets out of the way before whatever is beside it takes the keys.
        QMetaObject::invokeMethod(this, &DetailPanelView::keyboardLeft, Qt::QueuedConnection);
}

// Runs on selection, tab list and record changes alike, so each kind of tab first checks whether
// the present pane can stay; rebuilding it every time would lose what the user was doing there.
void DetailPanelView::refreshPane()
{
    const std::optional<DetailTab> tab = m_vm.selectedTab();
    if (!tab) {
        // Opening a tab selects it before it joins the list: keep the pane until it does.
        if (!m_vm.selectedId())
            setPane(nullptr, {});
        return;
    }
    if (tab->isBlank) {
        // A blank page is kept only for its own tab: going from one blank tab to another makes a
        // new page.
        if (!(m_pane && qobject_cast<BlankTabPage *>(m_pane) && m_paneIdentity == tab->id))
            setPane(new BlankTabPage(m_vm, tab->id, this), tab->id);
        return;
    }
    if (!tab->browserURL) {
        const std::optional<WorkspaceRecord> record = m_vm.selectedRecord();
        if (!record) {
            setPane(nullptr, {});
            return;
        }
        // One record pane for every record tab: it is handed the new record.
        if (m_pane && m_paneIsRecord) {
            auto *pane = static_cast<DetailRecordPane *>(m_pane.data());
            // An unchanged record is not handed over again, which spares the pane a rebuild when
            // some other record changed.
            if (!(pane->record() == *record))
                pane->setRecord(*record);
            m_paneIdentity = tab->id;
            return;
        }
        auto *pane = new DetailRecordPane(m_vm, *record, this);
        connect(pane, &DetailRecordPane::exportMarkdownRequested, this, &DetailPanelView::exportMarkdownRequested);
        connect(pane, &DetailRecordPane::printRequested, this, &DetailPanelView::printRequested);
        setPane(pane, tab->id);
        return;
    }
    // Compares the tab and not its URL, so a changed address does not replace the pane. The pane
    // shown when the browser is unavailable counts as a browser pane too, and stays through later
    // refreshes of the same tab.
    if (m_paneIsBrowser && m_paneIdentity == tab->id)
        return;
    // The first web tab loads the browser; without it the tab says why.
    BrowserPaneFactory *browser = BrowserModule::factory();
    setPane(browser ? browser->createPane(m_vm, tab->id, *tab->browserURL, this)
                    : BrowserModule::createUnavailablePane(this),
            tab->id, true);
}
