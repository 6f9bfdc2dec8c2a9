#include "MainColumn.h"

#include "AgentChat/AgentChatView.h"
#include "AgentChat/AgentComposerView.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Digest/DigestView.h"
#include "Window/Parts/SearchDock.h"
#include "Window/Parts/WorkspaceToolbar.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "WorkspaceContent.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QVariantAnimation>

namespace {
constexpr qreal chatSpringResponse = 0.38;
constexpr int contentSink = 16; // how far the content sinks as the chat comes in
constexpr int chatLift = 18;    // how far above its place the hidden chat waits
constexpr int dockBottom = 20;
} // namespace

bool MainColumn::hasSearchDock(WorkspaceSection section)
{
    return section != WorkspaceSection::digest && section != WorkspaceSection::settings;
}

bool MainColumn::searchDockCollapsed(bool narrowContent, bool detailExpanded, bool rightWindowCollapsed)
{
    return narrowContent || (detailExpanded && !rightWindowCollapsed);
}

MainColumn::MainColumn(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_state(state)
{
    setObjectName(QStringLiteral("mainColumn"));
    m_content = new WorkspaceContent(vm);
    m_contentFrame = new FrozenWidthContainer(m_content, this);
    m_contentOpacity = new QGraphicsOpacityEffect(m_contentFrame);
    m_contentOpacity->setOpacity(1);
    m_contentOpacity->setEnabled(false);
    m_contentFrame->setGraphicsEffect(m_contentOpacity);

    m_toolbar = new WorkspaceToolbar(vm, this);
    m_toolbar->setDigestTabs(new DigestHeaderTabs(vm));
    connect(m_content, &WorkspaceContent::graphEmptyShownChanged, m_toolbar,
            [this] { m_toolbar->setGraphEmpty(m_content->graphEmptyShown()); });
    m_dock = new SearchDock(vm, this);
    m_dockOpacity = new QGraphicsOpacityEffect(m_dock);
    m_dockOpacity->setEnabled(false);
    m_dock->setGraphicsEffect(m_dockOpacity);
    connect(m_dock, &SearchDock::expandRequested, this, [this] {
        m_state.setDetailExpanded(false);
        m_state.requestSearchFocus();
    });
    connect(&state, &WorkspaceShellState::searchFocusRequested, m_dock, [this] {
        if (!m_dock->isVisible())
            return;
        // A narrow column keeps only the round button; asking for the search (the
        // button, Ctrl+F) opens the field there until it is left with nothing typed.
        if (m_dock->isCollapsed()) {
            m_dockOpenedForSearch = true;
            updateDock();
        }
        m_dock->focusField();
    });
    connect(&vm, &WorkspaceVM::searchFieldFocusedChanged, this, [this] {
        m_state.setSearchFocused(m_vm.searchFieldFocused());
        if (m_dockOpenedForSearch && !m_vm.searchFieldFocused() && m_vm.searchQuery().isEmpty()) {
            m_dockOpenedForSearch = false;
            updateDock();
        }
    });

    // The toolbar's height is the content's top inset and the chat's top padding.
    new HeightReporter(m_toolbar, [this](int h) {
        if (h == m_toolbarHeight)
            return;
        m_toolbarHeight = h;
        m_content->setTopInset(h);
        m_state.setToolbarHeight(h);
        layoutLayers();
        emit toolbarHeightChanged(h);
    });

    connect(&vm, &WorkspaceVM::sectionChanged, this, &MainColumn::updateDock);
    connect(&vm, &WorkspaceVM::detailExpandedChanged, this, &MainColumn::updateDock);
    connect(&vm, &WorkspaceVM::rightWindowCollapsedChanged, this, &MainColumn::updateDock);
    connect(&vm, &WorkspaceVM::chatModeChanged, this, &MainColumn::chatModeChanged);
    updateDock();
    if (vm.chatMode())
        chatModeChanged();
}

MainColumn::~MainColumn() = default;

void MainColumn::setAppWidth(int width)
{
    if (m_appWidth == width)
        return;
    m_appWidth = width;
    m_content->setWindowWidth(width);
    m_toolbar->setWindowWidth(width);
}

void MainColumn::setNarrowContent(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    m_content->setNarrowContent(narrow);
    m_toolbar->setNarrow(narrow);
    updateDock();
}

void MainColumn::setSidebarCollapsed(bool collapsed)
{
    if (m_sidebarCollapsed == collapsed)
        return;
    m_sidebarCollapsed = collapsed;
    m_toolbar->setSidebarCollapsed(collapsed);
}

void MainColumn::setWindowFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    m_content->setWindowFullscreen(fullscreen);
    m_toolbar->setWindowFullscreen(fullscreen);
    if (auto *chat = qobject_cast<AgentChatView *>(m_chat))
        chat->setWindowFullscreen(fullscreen);
}

void MainColumn::setFrozenWidth(std::optional<qreal> width)
{
    m_contentFrame->freeze(width, FrozenPin::Leading);
    if (m_chatFrame)
        m_chatFrame->freeze(width, FrozenPin::Leading);
}

void MainColumn::updateDock()
{
    m_dock->setVisible(hasSearchDock(m_vm.section()));
    m_dock->setCollapsed(!m_dockOpenedForSearch &&
                         searchDockCollapsed(m_narrow, m_vm.detailExpanded(), m_vm.rightWindowCollapsed()));
    layoutLayers();
}

void MainColumn::chatModeChanged()
{
    const bool on = m_vm.chatMode();
    if (on && !m_chat) {
        // Built the first time chat mode comes on, then kept so the chat keeps its state.
        auto *chat = new AgentChatView(m_vm, m_fullscreen);
        chat->setObjectName(QStringLiteral("chatLayer"));
        m_chat = chat;
        m_chatFrame = new FrozenWidthContainer(chat, this);
        m_chatOpacity = new QGraphicsOpacityEffect(m_chatFrame);
        m_chatFrame->setGraphicsEffect(m_chatOpacity);
        m_chatFrame->show();
        m_state.markChatLayerMounted();
    }
    if (m_chatAnimation)
        m_chatAnimation->stop();
    const qreal target = on ? 1 : 0;
    if (Theme::shared().reduceMotion())
        applyChatProgress(target);
    else
        m_chatAnimation = Motion::animateSpring(this, m_chatProgress, target, chatSpringResponse,
                                                [this](const QVariant &v) { applyChatProgress(v.toReal()); });
    // Whoever opens the chat means to ask something: the next keys go to the composer, not to the page
    // or field that had the keyboard before.
    if (on) {
        if (auto *chat = qobject_cast<AgentChatView *>(m_chat))
            chat->composer()->editor()->setFocus(Qt::OtherFocusReason);
    } else if (m_chat && m_chat->isAncestorOf(QApplication::focusWidget())) {
        // The chat fades out and is then hidden, which would pass its keyboard down the window's tab
        // chain to the sidebar: the page shown again takes it now.
        m_contentFrame->setVisible(true);
        m_content->takeKeyboard();
    }
}

void MainColumn::applyChatProgress(qreal progress)
{
    m_chatProgress = progress;
    const bool chatShown = m_vm.chatMode();
    m_contentOpacity->setEnabled(progress > 0);
    m_contentOpacity->setOpacity(1 - progress);
    m_dockOpacity->setEnabled(progress > 0);
    m_dockOpacity->setOpacity(1 - progress);
    m_dock->setAttribute(Qt::WA_TransparentForMouseEvents, chatShown);
    if (m_chatFrame) {
        m_chatOpacity->setOpacity(progress);
        m_chatFrame->setAttribute(Qt::WA_TransparentForMouseEvents, !chatShown);
        // Hidden chat takes no focus and no clicks.
        m_chatFrame->setVisible(progress > 0 || chatShown);
    }
    m_contentFrame->setVisible(progress < 1 || !chatShown);
    layoutLayers();
}

void MainColumn::resizeEvent(QResizeEvent *)
{
    layoutLayers();
}

bool MainColumn::event(QEvent *event)
{
    // The layers are placed by hand, so a child asking for another size (the toolbar taking its digest
    // tabs once the interests are chosen) is heard here and placed again at once.
    if (event->type() == QEvent::LayoutRequest)
        layoutLayers();
    return QWidget::event(event);
}

void MainColumn::layoutLayers()
{
    const int w = width();
    const int h = height();
    m_contentFrame->setGeometry(0, qRound(contentSink * m_chatProgress), w, h);
    const int th = m_toolbar->hasHeightForWidth() ? m_toolbar->heightForWidth(w) : m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, 0, w, th);
    if (m_dock->isVisibleTo(this)) {
        const QSize hint = m_dock->sizeHint();
        const int dw = std::min(w, hint.width());
        m_dock->setGeometry((w - dw) / 2, h - dockBottom - hint.height(), dw, hint.height());
    }
    if (m_chatFrame)
        m_chatFrame->setGeometry(0, m_toolbarHeight - qRound(chatLift * (1 - m_chatProgress)), w,
                                 std::max(0, h - m_toolbarHeight));
    // Stacking: content, toolbar, dock, chat.
    m_toolbar->raise();
    m_dock->raise();
    if (m_chatFrame)
        m_chatFrame->raise();
}
