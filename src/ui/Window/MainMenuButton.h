#pragma once

#include "DesignSystem/KitIconButton.h"

#include <QPointer>

class QMenuBar;
class QuorrelContextMenu;
struct QuorrelMenuItem;

// The application menu where no bar row is drawn: one button that lists the
// window's menus. The edit commands stay out: they act on the focused text field,
// which opening a menu would leave; their shortcuts work as everywhere.
class MainMenuButton : public KitIconButton {
    Q_OBJECT
public:
    explicit MainMenuButton(QMenuBar *bar, QWidget *parent = nullptr);

    // The entries in the order of the bar, separators between menus.
    static QList<QuorrelMenuItem> itemsFor(const QMenuBar *bar);
    QuorrelContextMenu *menu() const { return m_menu; }

    // The window's bar when it lists its entries through this button, else none.
    static QMenuBar *hiddenBarOf(QWidget *window);

private:
    QPointer<QMenuBar> m_bar;
    QuorrelContextMenu *m_menu;
};
