#pragma once

#include "KitButton.h"
#include "Texts/AppIcon.h"

#include <QPointer>
#include <functional>
#include <optional>

class DropdownPanel;
class QVBoxLayout;

// One row of a dropdown's list: hover, keyboard focus, selected and
// destructive colours. Choosing it runs its action and then closes the
// dropdown it sits in.
class DropdownRow : public KitButton {
    Q_OBJECT
public:
    explicit DropdownRow(const QString &title, std::function<void()> action = {}, QWidget *parent = nullptr);

    // The label of a choice: a check mark and the action colour while selected.
    void setChoice(bool selected);
    bool isSelected() const { return m_selected; }
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }
    void setIcon(std::optional<AppIcon> icon);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    void setTitle(const QString &title);

    struct Look {
        QColor text;
        QColor background; // transparent for none
        qreal opacity = 1;
    };
    static Look look(bool destructive, bool selected, bool hoverOrFocus, bool enabled, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    qreal padding() const { return m_compact ? 12 : 8; }
    qreal textWidth(qreal rowWidth) const;

    std::function<void()> m_action;
    bool m_selected = false;
    bool m_destructive = false;
    bool m_compact = false;
    std::optional<AppIcon> m_icon;
};

// The hairline between two sections of a menu: DS.line, inset 8 at each side, in the middle
// of 9 px of the menu's own background, so rows highlighted beside it do not swallow it.
class DropdownDivider : public QWidget {
    Q_OBJECT
public:
    explicit DropdownDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The list inside a dropdown: rows stacked without spacing on the surface,
// rounded by 12, bordered unless compact. Up and Down move focus between rows.
class DropdownMenuContent : public QWidget {
    Q_OBJECT
public:
    explicit DropdownMenuContent(bool compact, QWidget *parent = nullptr);

    void addRow(DropdownRow *row);
    void addWidget(QWidget *widget);
    // Starts a new section of rows: a hairline with room above and below it.
    void addDivider();
    QList<DropdownRow *> rows() const;
    // Moves keyboard focus from `from` by one row; true when a row took it.
    bool moveFocus(DropdownRow *from, int delta);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_compact;
    QVBoxLayout *m_layout;
};

// The kit's menu button: a trigger (the caller's label widget) that opens a
// list of rows in a dropdown panel, 256 high at most.
class ProductDropdown : public KitButton {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresented WRITE setPresented NOTIFY presentedChanged)
public:
    // centeredAbove: a popover look (centred, preferring the room above, with the
    // surface shadow and compact rows); otherwise a bordered list under the trigger.
    ProductDropdown(qreal width, qreal panelGap, bool centeredAbove, QWidget *parent = nullptr);

    // The trigger's face; it receives presentedChanged to follow the open state.
    void setLabel(QWidget *label);
    DropdownRow *addRow(const QString &title, std::function<void()> action);
    DropdownRow *addChoice(const QString &title, bool selected, std::function<void()> action);
    void addRow(DropdownRow *row);
    DropdownMenuContent *menu() const { return m_menu; }
    DropdownPanel *panel() const { return m_panel; }

    bool isPresented() const;
    void setPresented(bool presented);

    QSize sizeHint() const override;

signals:
    void presentedChanged(bool presented);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_centeredAbove;
    QPointer<QWidget> m_label;
    DropdownMenuContent *m_menu = nullptr;
    DropdownPanel *m_panel = nullptr;
};
