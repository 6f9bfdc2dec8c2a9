#include "QuorrelWindow.h"

#include "AppServices/AppInfo.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/EditCommands.h"
#include "DesignSystem/LinkGate.h"
#include "Library/Sheets/SheetParts.h"
#include "MainMenuLocalizer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <utility>

namespace {

// What the application menu's "About" shows: the name and the version, and a button that
// closes it (so do Escape and Return).
class AboutSheet : public LibrarySheet {
public:
    explicit AboutSheet(QWidget *parent) : LibrarySheet(320, parent)
    {
        const QString name = SheetParts::text(L::brand);
        setAccessibleName(name);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(6);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(SheetParts::label(name, 16, GeneratedFontWeights::semibold, DS::ink(), this), 0,
                          Qt::AlignHCenter);
        layout->addWidget(SheetParts::label(QStringLiteral("%1 %2").arg(name, AppInfo::shortVersion()), 12,
                                            GeneratedFontWeights::regular, DS::secondary(), this),
                          0, Qt::AlignHCenter);
        layout->addSpacing(8);
        auto *close = new CompactButton(CompactButton::Kind::Primary, SheetParts::text(L::close), std::nullopt, this);
        connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
        layout->addWidget(close, 0, Qt::AlignHCenter);
        setPrimaryButton(close);
        close->setFocus();
    }
};

} // namespace

bool QuorrelWindow::platformSupportsFrameless()
{
    // Both let the app start the desktop's own move and resize; elsewhere the frame stays.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

QuorrelWindow::QuorrelWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorrel"));
    m_frameless = platformSupportsFrameless();
    if (m_frameless)
        setWindowFlag(Qt::FramelessWindowHint);
    resize(1320, 840);
    setMinimumSize(1080, 660);
    qApp->installEventFilter(this);
}

Qt::Edges QuorrelWindow::edgesAt(const QPoint &p) const
{
    Qt::Edges edges;
    if (isMaximized() || isFullScreen())
        return edges;
    if (p.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (p.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (p.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (p.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

static Qt::CursorShape cursorFor(Qt::Edges e)
{
    if (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (e & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// A sheet or dialog of this window, however deep: its parent's window is this one or another such.
bool QuorrelWindow::ownsDialog(const QWidget *dialog) const
{
    for (const QWidget *w = dialog->parentWidget(); w; w = w->window()->parentWidget())
        if (w->window() == this)
            return true;
    return false;
}

bool QuorrelWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The first web page shown in the window makes Qt replace the window's native window with
    // one that composes through the GPU. The old one goes while it holds the keyboard, and
    // without a window manager to hand the keyboard on, the new one never gets it: every key
    // and shortcut would go nowhere until the user clicks. The new window asks for it itself.
    if (watched == this && event->type() == QEvent::PlatformSurface) {
        const auto type = static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType();
        if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            m_activateWhenRecreated = isVisible() && windowHandle() && QGuiApplication::focusWindow() == windowHandle();
        else if (type == QPlatformSurfaceEvent::SurfaceCreated && std::exchange(m_activateWhenRecreated, false))
            QMetaObject::invokeMethod(this, [this] {
                if (isVisible() && !isActiveWindow())
                    activateWindow();
            }, Qt::QueuedConnection);
    }
    // A sheet is a window of its own and blocks this one, so the window's shortcuts do not reach
    // it: Quit goes with every sheet and dialog the window shows, and leaving closes them itself.
    if (event->type() == QEvent::Show && m_quitAction && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != this && widget->isWindow() && qobject_cast<QDialog *>(widget) && ownsDialog(widget)
            && !widget->actions().contains(m_quitAction.data()))
            widget->addAction(m_quitAction);
    }
    if (!m_frameless || !watched->isWidgetType())
        return false;
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != this)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const Qt::Edges edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges) {
            if (!QApplication::overrideCursor())
                QApplication::setOverrideCursor(cursorFor(edges));
            else
                QApplication::changeOverrideCursor(cursorFor(edges));
        } else if (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

void QuorrelWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeGate && !m_closeGate()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

static QAction *item(QMenu *menu, const QString &title, const QString &selector, const QKeySequence &keys = {})
{
    QAction *action = menu->addAction(buttonLabel(title));
    MainMenuLocalizer::setSelectorName(action, selector);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    return action;
}

// The window's Edit commands go to the editor that has the focus (see EditCommands.h).
static void sendToFocus(EditCommand command)
{
    QWidget *focus = QApplication::focusWidget();
    if (EditCommands::canPerform(focus, command))
        EditCommands::perform(focus, command);
}

void QuorrelWindow::buildMainMenu()
{
    QMenuBar *bar = menuBar();
    bar->clear();

    QMenu *app = bar->addMenu(QStringLiteral("Quorrel"));
    connect(item(app, QStringLiteral("About Quorrel"), QStringLiteral("orderFrontStandardAboutPanel:")), &QAction::triggered, this, [this] {
        // Opened, not run: the window's loop keeps serving it; Escape and its button close it.
        auto *sheet = new AboutSheet(this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    app->addSeparator();
    m_quitAction = item(app, QStringLiteral("Quit Quorrel"), QStringLiteral("terminate:"), QKeySequence::Quit);
    connect(m_quitAction, &QAction::triggered, this,
            [this] {
                if (m_quitHandler)
                    m_quitHandler();
                else
                    QApplication::quit();
            });

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    connect(item(file, QStringLiteral("Close Window"), QStringLiteral("performClose:"), QKeySequence::Close), &QAction::triggered, this,
            &QWidget::close);

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    QList<QPair<QAction *, EditCommand>> commands;
    const auto command = [&](const QString &title, const QString &selector, const QKeySequence &keys, EditCommand which) {
        QAction *action = item(edit, title, selector, keys);
        connect(action, &QAction::triggered, this, [which] { sendToFocus(which); });
        commands.append({action, which});
        return action;
    };
    command(QStringLiteral("Undo"), QStringLiteral("undo:"), QKeySequence::Undo, EditCommand::undo);
    QAction *redo = command(QStringLiteral("Redo"), QStringLiteral("redo:"), QKeySequence::Redo, EditCommand::redo);
    // Ctrl+Y is the other common redo key; editors claim both.
    redo->setShortcuts(QKeySequence::keyBindings(QKeySequence::Redo) << QKeySequence(Qt::CTRL | Qt::Key_Y));
    edit->addSeparator();
    command(QStringLiteral("Cut"), QStringLiteral("cut:"), QKeySequence::Cut, EditCommand::cut);
    command(QStringLiteral("Copy"), QStringLiteral("copy:"), QKeySequence::Copy, EditCommand::copy);
    command(QStringLiteral("Paste"), QStringLiteral("paste:"), QKeySequence::Paste, EditCommand::paste);
    command(QStringLiteral("Paste and Match Style"), QStringLiteral("pasteAsPlainText:"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+V")),
            EditCommand::pasteAsPlainText);
    command(QStringLiteral("Delete"), QStringLiteral("delete:"), {}, EditCommand::deleteSelection);
    command(QStringLiteral("Select All"), QStringLiteral("selectAll:"), QKeySequence::SelectAll, EditCommand::selectAll);
    // While the menu is open its entries are enabled as the focused editor says. Closed, they stay
    // enabled, so that a key no editor claimed still reaches the editor, which decides itself.
    connect(edit, &QMenu::aboutToShow, this, [commands] {
        QWidget *focus = QApplication::focusWidget();
        for (const auto &[action, which] : commands)
            action->setEnabled(EditCommands::canPerform(focus, which));
    });
    connect(edit, &QMenu::aboutToHide, this, [commands] {
        for (const auto &[action, which] : commands)
            action->setEnabled(true);
    });

    QMenu *view = bar->addMenu(QStringLiteral("View"));
    connect(item(view, QStringLiteral("Enter Full Screen"), QStringLiteral("toggleFullScreen:"), QKeySequence::FullScreen), &QAction::triggered,
            this, [this] { isFullScreen() ? showNormal() : showFullScreen(); });

    QMenu *window = bar->addMenu(QStringLiteral("Window"));
    connect(item(window, QStringLiteral("Minimize"), QStringLiteral("performMiniaturize:"), QKeySequence(QStringLiteral("Ctrl+M"))),
            &QAction::triggered, this, &QWidget::showMinimized);
    connect(item(window, QStringLiteral("Zoom"), QStringLiteral("performZoom:")), &QAction::triggered, this,
            [this] { isMaximized() ? showNormal() : showMaximized(); });
    window->addSeparator();
    connect(item(window, QStringLiteral("Bring All to Front"), QStringLiteral("arrangeInFront:")), &QAction::triggered, this, [this] {
        raise();
        activateWindow();
    });

    QMenu *help = bar->addMenu(QStringLiteral("Help"));
    QAction *helpItem = help->addAction(QStringLiteral("Quorrel Help"));
    helpItem->setEnabled(AppInfo::webSiteURL().has_value());
    connect(helpItem, &QAction::triggered, this, [] {
        if (const auto site = AppInfo::webSiteURL())
            LinkGate::openInBrowser(*site);
    });

    // A desktop with a global menu shows the bar there. Elsewhere no bar row is drawn:
    // the shell offers the entries in a menu button, and the window itself carries
    // every action so that each shortcut keeps working while the bar is hidden.
    if (!bar->isNativeMenuBar()) {
        bar->hide();
        for (QAction *menuAction : bar->actions())
            if (QMenu *menu = menuAction->menu())
                addActions(menu->actions());
    }
}
