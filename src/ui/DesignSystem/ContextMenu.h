#pragma once

#include "KitButton.h"
#include "Texts/AppIcon.h"

#include <QList>
#include <QPointer>
#include <functional>

#include "DropdownPanel.h"
class DropdownRow;

// One entry of the kit's right-click menus.
struct QuorrelMenuItem {
    QString title;
    AppIcon icon = AppIcon::Check;
    bool destructive = false;
    bool disabled = false;
    std::function<void()> action;
    // Starts a new group: the menu draws a hairline above the entry (not above the first one).
    bool dividerAbove = false;

    // Title, icon case name and destructive flag; disabled and action do not count.
    QString id() const;
    // The item as a row of a ProductDropdown (menus built from the same item lists).
    DropdownRow *button() const;
};

// A row of the context menu: icon and title, danger colours when destructive.
class QuorrelContextMenuItemRow : public KitButton {
    Q_OBJECT
public:
    QuorrelContextMenuItemRow(const QuorrelMenuItem &item, std::function<void()> onPick, QWidget *parent = nullptr);

    const QuorrelMenuItem &item() const { return m_item; }
    struct Look {
        QColor foreground;
        QColor background;
        qreal opacity = 1;
    };
    static Look look(bool destructive, bool hovering, bool disabled, bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QuorrelMenuItem m_item;
};

// The right-click menu of one widget: a right press on it opens the items in a
// dropdown at the pointer; with no items nothing opens (and no system menu either).
class QuorrelContextMenu : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 228;
    static constexpr qreal kShadowMargin = 20;

    explicit QuorrelContextMenu(QWidget *target, QList<QuorrelMenuItem> items = {});

    void setItems(QList<QuorrelMenuItem> items);
    const QList<QuorrelMenuItem> &items() const { return m_items; }
    bool isOpen() const;
    DropdownPanel *panel() const { return m_panel; }
    // Opens at a point in the target's coordinates (what a right press does).
    void openAt(QPoint targetPoint);
    // Opens over `entry` (a rectangle in the target's coordinates), inset as a pointer on its
    // title would stand: where the menu key opens the menu of the entry the keyboard is on.
    void openOver(const QRect &entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildPanel();

    QPointer<QWidget> m_target;
    QList<QuorrelMenuItem> m_items;
    QPointer<DropdownPanel> m_panel;
};
