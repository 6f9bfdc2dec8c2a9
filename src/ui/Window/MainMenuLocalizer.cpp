/*
 * Relabels menu items for a language, going down through their submenus. For each item it
 * remembers the title first seen, then picks an English key from the submenu's actions, the title
 * itself or the item's selector, in that order. The translation of that key goes onto the action
 * and its submenu alike. Because the remembered title is reused on later runs, apply() can be
 * called again at each language change.
 */
#include "MainMenuLocalizer.h"
#include "DesignSystem/ButtonLabel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

MainMenuLocalizer::MainMenuLocalizer(QObject *parent) : QObject(parent) {}

// A null action and an action without the property both give an empty string, which callers read
// as "no role".
QString MainMenuLocalizer::selectorName(const QAction *action)
{
    return action ? action->property(selectorProperty).toString() : QString();
}

void MainMenuLocalizer::setSelectorName(QAction *action, const QString &name)
{
    action->setProperty(selectorProperty, name);
}

const QList<QPair<QString, QString>> &MainMenuLocalizer::actions()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("orderFrontStandardAboutPanel:"), QStringLiteral("About Quorrel")},
        {QStringLiteral("hide:"), QStringLiteral("Hide Quorrel")},
        {QStringLiteral("hideOtherApplications:"), QStringLiteral("Hide Others")},
        {QStringLiteral("unhideAllApplications:"), QStringLiteral("Show All")},
        {QStringLiteral("terminate:"), QStringLiteral("Quit Quorrel")},
        {QStringLiteral("performClose:"), QStringLiteral("Close Window")},
        {QStringLiteral("undo:"), QStringLiteral("Undo")},
        {QStringLiteral("redo:"), QStringLiteral("Redo")},
        {QStringLiteral("cut:"), QStringLiteral("Cut")},
        {QStringLiteral("copy:"), QStringLiteral("Copy")},
        {QStringLiteral("paste:"), QStringLiteral("Paste")},
        {QStringLiteral("pasteAsPlainText:"), QStringLiteral("Paste and Match Style")},
        {QStringLiteral("delete:"), QStringLiteral("Delete")},
        {QStringLiteral("selectAll:"), QStringLiteral("Select All")},
        {QStringLiteral("performMiniaturize:"), QStringLiteral("Minimize")},
        {QStringLiteral("performZoom:"), QStringLiteral("Zoom")},
        {QStringLiteral("arrangeInFront:"), QStringLiteral("Bring All to Front")},
    };
    return table;
}

// toggleFullScreen: marks the View menu but has no row in actions(), so such an item is translated
// only when its own title is in standardTitles().
const QList<QPair<QString, QString>> &MainMenuLocalizer::menuMarkers()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("File"), QStringLiteral("performClose:")},
        {QStringLiteral("Edit"), QStringLiteral("cut:")},
        {QStringLiteral("View"), QStringLiteral("toggleFullScreen:")},
        {QStringLiteral("Window"), QStringLiteral("performMiniaturize:")},
    };
    return table;
}

// Matching is exact: "Settings…" is listed with the single ellipsis character, and the same word
// with three dots would not be found.
const QSet<QString> &MainMenuLocalizer::standardTitles()
{
    static const QSet<QString> titles = {
        QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("Window"),
        QStringLiteral("Help"), QStringLiteral("Services"), QStringLiteral("Settings…"), QStringLiteral("Preferences…"),
        QStringLiteral("Find"), QStringLiteral("Spelling and Grammar"), QStringLiteral("Substitutions"),
        QStringLiteral("Transformations"), QStringLiteral("Speech"), QStringLiteral("Start Dictation…"),
        QStringLiteral("Emoji & Symbols"), QStringLiteral("New Window"), QStringLiteral("Close"), QStringLiteral("Quorrel Help"),
        QStringLiteral("Enter Full Screen"),
    };
    return titles;
}

void MainMenuLocalizer::apply(QMenuBar *menuBar, NativeAppLanguage language)
{
    if (menuBar)
        applyToItems(menuBar->actions(), language);
}

void MainMenuLocalizer::apply(QMenu *menu, NativeAppLanguage language)
{
    if (menu)
        applyToItems(menu->actions(), language);
}

// Has to run before the first setText() on an item, since what it stores then is taken as the
// original for as long as the item lives.
QString MainMenuLocalizer::firstSeenTitle(QAction *item)
{
    const auto found = m_originals.constFind(item);
    if (found != m_originals.constEnd())
        return *found;
    const QString title = shownButtonText(item->text());
    m_originals.insert(item, title);
    // Without this, a new action allocated at the same address would inherit the title of the
    // deleted one.
    connect(item, &QObject::destroyed, this, [this, item] { m_originals.remove(item); });
    return title;
}

void MainMenuLocalizer::applyToItems(const QList<QAction *> &items, NativeAppLanguage language)
{
    for (QAction *item : items) {
        if (item->isSeparator())
            continue;
        const QString original = firstSeenTitle(item);
        const QString selector = selectorName(item);
        QMenu *submenu = item->menu();
        QStringList submenuSelectors;
        if (submenu) {
            for (const QAction *child : submenu->actions()) {
                const QString name = selectorName(child);
                if (!name.isEmpty())
                    submenuSelectors.append(name);
            }
        }

        std::optional<QString> key;
        // The first marker in table order wins. A submenu titled "Datei" that holds performClose:
        // gets the key "File", as its own title is not a standard one; titled "Window", it would
        // keep "Window" as its key.
        for (const auto &[menuTitle, marker] : menuMarkers()) {
            if (submenuSelectors.contains(marker)) {
                key = standardTitles().contains(original) ? original : menuTitle;
                break;
            }
        }
        if (!key && standardTitles().contains(original))
            key = original;
        // Last resort, by role: an item with the selector "terminate:" and an unlisted title looks
        // up "Quit Quorrel".
        if (!key && !selector.isEmpty()) {
            for (const auto &[name, english] : actions()) {
                if (name == selector) {
                    key = english;
                    break;
                }
            }
        }
        if (key) {
            // A key without a translation falls back to the first-seen title, which also takes
            // back the label of an earlier language.
            const QString title = NativeLocalization::translation(*key, language).value_or(original);
            item->setText(buttonLabel(title));
            if (submenu)
                submenu->setTitle(buttonLabel(title));
        }
        // Runs even when the item itself found no key, so known entries under an unknown menu are
        // still translated.
        if (submenu)
            applyToItems(submenu->actions(), language);
    }
}
