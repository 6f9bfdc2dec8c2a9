/*
 * Flattens the menus of a window's menu bar into one list that opens under a button. A click walks
 * the bar in order and turns visible plain actions into entries with a title, an icon and an
 * enabled state. An entry triggers the original action instead of copying its behaviour, so the
 * bar stays the source of the commands. A separate check finds the bar of a window that neither
 * draws it nor hands it to the system.
 */
#include "MainMenuButton.h"

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "MainMenuLocalizer.h"
#include "Texts/AppCopy.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// An action with no selector name, or one outside the table, gets the Info icon.
AppIcon iconFor(const QString &selector)
{
    static const QHash<QString, AppIcon> icons{
        {QStringLiteral("orderFrontStandardAboutPanel:"), AppIcon::Info},
        {QStringLiteral("terminate:"), AppIcon::SignOut},
        {QStringLiteral("performClose:"), AppIcon::Close},
        {QStringLiteral("toggleFullScreen:"), AppIcon::Expand},
        {QStringLiteral("performMiniaturize:"), AppIcon::Minus},
        {QStringLiteral("performZoom:"), AppIcon::FrameCorners},
        {QStringLiteral("arrangeInFront:"), AppIcon::Square},
    };
    return icons.value(selector, AppIcon::Info);
}

// The menu is known by the copy action it holds, not by its title, which changes with the
// language.
bool isEditMenu(const QMenu *menu)
{
    for (const QAction *a : menu->actions())
        if (MainMenuLocalizer::selectorName(a) == QLatin1String("copy:"))
            return true;
    return false;
}

} // namespace

MainMenuButton::MainMenuButton(QMenuBar *bar, QWidget *parent)
    : KitIconButton(AppIcon::More, 16, QSize(28, 28), DS::secondary(), parent), m_bar(bar)
{
    setObjectName(QStringLiteral("mainMenuButton"));
    Kit::followLanguage(this, [this] {
        setAccessibleName(WorkspaceCopy::t(L::mainMenu, NativeLocalization::currentLanguage()));
        setToolTip(accessibleName());
    });
    m_menu = new QuorrelContextMenu(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Built at each opening: the entries follow the language and their enabled state.
        m_menu->setItems(itemsFor(m_bar));
        m_menu->openAt(QPoint(0, height() + 4));
    });
}

QList<QuorrelMenuItem> MainMenuButton::itemsFor(const QMenuBar *bar)
{
    QList<QuorrelMenuItem> items;
    // m_bar turns null when the bar is deleted; the list is then empty.
    if (!bar)
        return items;
    for (QAction *menuAction : bar->actions()) {
        QMenu *menu = menuAction->menu();
        if (!menu || isEditMenu(menu))
            continue;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() || action->menu() || !action->isVisible())
                continue;
            QuorrelMenuItem item;
            item.title = action->text();
            item.icon = iconFor(MainMenuLocalizer::selectorName(action));
            item.disabled = !action->isEnabled();
            // The entry may outlive its action; the guarded pointer then makes the click do
            // nothing.
            QPointer<QAction> target(action);
            item.action = [target] {
                if (target)
                    target->trigger();
            };
            items.append(item);
        }
    }
    return items;
}

QMenuBar *MainMenuButton::hiddenBarOf(QWidget *window)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    // QMainWindow::menuBar() creates a bar when there is none, so menuWidget() is asked first.
    if (!main || !main->menuWidget())
        return nullptr;
    QMenuBar *bar = main->menuBar();
    return bar->isNativeMenuBar() || !bar->isHidden() ? nullptr : bar;
}
