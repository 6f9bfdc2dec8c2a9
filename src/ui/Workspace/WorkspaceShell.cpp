#include "WorkspaceShell.h"

#include "DesignSystem/DS.h"
#include "MainColumn.h"
#include "Shell/NotificationCenter.h"
#include "Shell/WindowButtons.h"
#include "Store/NativeAppState.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "WorkspaceContent.h"
#include "WorkspaceFrontSurface.h"
#include "WorkspaceVM.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

WorkspaceShell::WorkspaceShell(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("workspaceShell"));
    m_sidebarColumn = new QWidget(this);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    m_main = new MainColumn(vm, {}, this);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString &name) {
        if (name == NotificationCenter::appDidBecomeActive)
            activated();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WorkspaceShell::applicationStateChanged);
}

WorkspaceShell::~WorkspaceShell() = default;

void WorkspaceShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::bg().current());
}

void WorkspaceShell::showEvent(QShowEvent *)
{
    QWidget *w = window();
    // The shell may be shown under another top-level than before, so the filter and the
    // front-surface test move to the new one; showing it again in the same window installs nothing
    // twice.
    if (w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
        m_vm.setFrontSurfaceTest(windowFrontSurfaceTest(w));
    }
    // Full screen follows this window only, never the lightbox or another top-level.
    setFullscreen(w->isFullScreen());
    if (m_shellWidth == 0)
        m_shellWidth = width();
}

bool WorkspaceShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        setFullscreen(m_watchedWindow->isFullScreen());
    return QWidget::eventFilter(watched, event);
}

void WorkspaceShell::setFullscreen(bool fullscreen)
{
    if (m_isFullscreen == fullscreen)
        return;
    m_isFullscreen = fullscreen;
    m_main->setWindowFullscreen(fullscreen);
    layoutRow();
}

void WorkspaceShell::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_vm.deferredPanelHoverModel().cancelClose();
        return;
    }
    // Only the first step away starts the clock, so going from inactive to hidden keeps the
    // earlier time. The active branch leaves it running because activated() still has to read it.
    if (m_inactiveSinceMs < 0)
        m_inactiveSinceMs = Clock::shared().monotonicMs();
    if (m_vm.activeDeferredPanel())
        m_vm.scheduleDeferredPanelClose();
}

void WorkspaceShell::activated()
{
    // A quick return (a dialog or the file portal closing) reloads nothing.
    const qint64 now = Clock::shared().monotonicMs();
    // Inactive at 10000 ms and back at 10600 is 600 ms, under activationAwayMs, so nothing
    // reloads; back at 11000 counts. The -1 mark means no absence was noted.
    const bool away = m_inactiveSinceMs >= 0 && now - m_inactiveSinceMs >= activationAwayMs;
    m_inactiveSinceMs = -1;
    if (!away)
        return;
    const quint64 generation = ++m_activationGeneration;
    QPointer<WorkspaceShell> self(this);
    // The lambda captures nothing: its arguments are copied into the coroutine's frame, while
    // captures would die with this temporary at the first suspension.
    [](QPointer<WorkspaceShell> self, quint64 generation) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(std::chrono::milliseconds(activationDebounceMs));
        // A later activation takes over; a shell that went away reloads nothing.
        if (!self || generation != self->m_activationGeneration)
            co_return;
        NativeAppState &store = self->m_vm.appState();
        if (store.isAuthenticated())
            co_await store.loadUserData(false);
    }(self, generation);
}

void WorkspaceShell::resizeEvent(QResizeEvent *)
{
    if (std::abs(width() - m_shellWidth) >= 1)
        m_shellWidth = width();
    layoutRow();
}

void WorkspaceShell::layoutRow()
{
    const int sidebar = 232;
    m_sidebarColumn->setGeometry(0, 0, sidebar, height());
    m_main->setGeometry(sidebar, 0, width() - sidebar, height());
    // The main column is told the whole width, not its own: at 1200 it is 968 wide but receives
    // 1200.
    m_main->setAppWidth(width());
}

void WorkspaceShell::openSheets() {}
