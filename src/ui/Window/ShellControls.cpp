/*
 * Connects the shell's resize handles, sidebar button, shortcuts and full-screen flag to one
 * WorkspaceShellState. A handle's drag signals go to the state, and each layoutChanged from the
 * state sets the handle's current width again. Shortcut actions on the window call the state or
 * its ShellLayoutModel, whose signals decide when Escape is enabled. These connections end with
 * either side, while the full-screen follower, driven by window events, checks that the state
 * still exists.
 */
#include "ShellControls.h"

#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KeyMap.h"
#include "Texts/AppCopy.h"
#include "Workspace/Layout/ShellLayoutModel.h"
#include "Workspace/Layout/WorkspaceShellState.h"

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace ShellControls {

namespace {
// A child of the window it filters, so it needs no other owner and can outlive the state; the
// QPointer turns null then.
class FullscreenFollower : public QObject {
public:
    FullscreenFollower(QWidget *window, WorkspaceShellState &state) : QObject(window), m_window(window), m_state(&state)
    {
        window->installEventFilter(this);
        // A window already in full screen sends no change event now, so its flag is read once
        // here.
        state.setFullscreen(window->isFullScreen());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && m_state
            && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
            m_state->setFullscreen(m_window->isFullScreen());
        return false;
    }

private:
    QWidget *m_window;
    QPointer<WorkspaceShellState> m_state;
};
} // namespace

PanelResizeHandle *createSidebarResizeHandle(WorkspaceShellState &state, QWidget *parent)
{
    auto *handle = new PanelResizeHandle(PanelResizeEdge::Trailing, parent);
    handle->setFixedWidth(int(ShellLayout::resizeHitWidth));
    Kit::followLanguage(handle, [handle] { handle->setLabel(copy(L::resizeSidebar)); });
    // During a drag the live width wins over the stored one: live 260 and stored 240 give 260, and
    // no live value gives 240.
    const auto sync = [handle, s = &state] { handle->setCurrentWidth(s->liveSidebarWidth().value_or(s->sidebarWidthRaw())); };
    sync();
    QObject::connect(&state, &WorkspaceShellState::layoutChanged, handle, sync);
    QObject::connect(handle, &PanelResizeHandle::widthChanged, &state, &WorkspaceShellState::sidebarDragChanged);
    QObject::connect(handle, &PanelResizeHandle::finished, &state, &WorkspaceShellState::sidebarDragFinished);
    QObject::connect(handle, &PanelResizeHandle::resetRequested, &state, &WorkspaceShellState::sidebarDragReset);
    return handle;
}

PanelResizeHandle *createDetailResizeHandle(WorkspaceShellState &state, QWidget *parent, std::function<qreal()> appWidth)
{
    // Calling an empty function would throw, so the state's own width takes its place.
    if (!appWidth)
        appWidth = [s = &state] { return s->appWidth(); };
    auto *handle = new PanelResizeHandle(PanelResizeEdge::Leading, parent);
    handle->setFixedWidth(int(ShellLayout::resizeHitWidth));
    Kit::followLanguage(handle, [handle] { handle->setLabel(copy(L::resizePanel)); });
    // appWidth is copied into the lambda and called at each sync, so whatever it captures must
    // live as long as the handle and the state.
    const auto sync = [handle, s = &state, appWidth] { handle->setCurrentWidth(s->targetLayout(appWidth()).detailWidth); };
    sync();
    QObject::connect(&state, &WorkspaceShellState::layoutChanged, handle, sync);
    // The state is the context object, so the lambda is disconnected when the state goes and s is
    // not used after that.
    QObject::connect(handle, &PanelResizeHandle::widthChanged, &state,
                     [s = &state, appWidth](qreal w) { s->detailDragChanged(w, appWidth()); });
    QObject::connect(handle, &PanelResizeHandle::finished, &state, &WorkspaceShellState::detailDragFinished);
    QObject::connect(handle, &PanelResizeHandle::resetRequested, &state, &WorkspaceShellState::detailDragReset);
    return handle;
}

void followFullscreen(QWidget *window, WorkspaceShellState &state)
{
    new FullscreenFollower(window, state);
}

} // namespace ShellControls

SidebarToggleButton::SidebarToggleButton(WorkspaceShellState &state, QWidget *parent)
    : KitIconButton(AppIcon::SidebarSimple, 18, QSize(30, 28), DS::ink(), parent)
{
    // A click must not take the keyboard from the search field or an editor.
    setFocusPolicy(Qt::TabFocus);
    Kit::followLanguage(this, [this] {
        setToolTip(WorkspaceCopy::t(L::toggleSidebar, NativeLocalization::currentLanguage()));
        setAccessibleName(toolTip());
    });
    setVisible(!state.isFullscreen());
    connect(this, &QAbstractButton::clicked, &state, &WorkspaceShellState::toggleSidebar);
    connect(&state, &WorkspaceShellState::isFullscreenChanged, this,
            [this, s = &state] { setVisible(!s->isFullscreen()); });
}

ShellShortcuts::ShellShortcuts(QWidget *window, WorkspaceShellState &state) : QObject(window), m_state(state)
{
    const auto make = [window](const QKeySequence &keys, const QString &name) {
        auto *action = new QAction(name, window);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Being a child of the window is not enough: the shortcut works only once the action is
        // added to a widget.
        window->addAction(action);
        return action;
    };
    m_find = make(KeyMap::sequence(KeyMap::Command, Qt::Key_F), QStringLiteral("Find"));
    m_add = make(KeyMap::sequence(KeyMap::Command, Qt::Key_N), QStringLiteral("New"));
    m_settings = make(KeyMap::sequence(KeyMap::Command, Qt::Key_Comma), QStringLiteral("Settings"));
    m_escape = make(QKeySequence(Qt::Key_Escape), QStringLiteral("Close panel"));
    // Nothing is connected to the two group actions here; they are reached through nextGroup() and
    // previousGroup().
    m_nextGroup = make(QKeySequence(Qt::CTRL | Qt::Key_Tab), QStringLiteral("Next group"));
    m_previousGroup = make(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QStringLiteral("Previous group"));
    // Shift+Tab arrives as Backtab from the window system, as Tab with Shift from some input.
    m_previousGroup->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});

    ShellLayoutModel &model = state.model();
    connect(m_find, &QAction::triggered, &state, &WorkspaceShellState::requestSearchFocus);
    connect(m_add, &QAction::triggered, &model, &ShellLayoutModel::openAddMenu);
    connect(m_settings, &QAction::triggered, &model, &ShellLayoutModel::openSettingsRoot);
    connect(m_escape, &QAction::triggered, &model, [m = &model] {
        if (m->deferredPanelShown())
            m->dismissDeferredPanel();
    });
    connect(&model, &ShellLayoutModel::deferredPanelShownChanged, this, &ShellShortcuts::updateEscape);
    connect(&model, &ShellLayoutModel::sheetShownChanged, this, &ShellShortcuts::updateEscape);
    // A new action starts enabled, so without this call Escape would be taken before either signal
    // has come.
    updateEscape();
}

ShellShortcuts::~ShellShortcuts()
{
    // The window is the actions' parent, so they would outlive this object; a second set with the
    // same keys would then make each shortcut ambiguous and neither action would trigger.
    delete m_find;
    delete m_add;
    delete m_settings;
    delete m_escape;
    delete m_nextGroup;
    delete m_previousGroup;
}

void ShellShortcuts::updateEscape()
{
    const ShellLayoutModel &model = m_state.model();
    // A disabled action leaves its key alone. With a panel shown, opening a sheet makes this
    // false, and closing the sheet makes it true again.
    m_escape->setEnabled(model.deferredPanelShown() && !model.sheetShown());
}
