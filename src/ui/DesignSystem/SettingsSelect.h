#pragma once

#include "KitButton.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

class DropdownPanel;
class QScrollArea;

struct SettingsSelectOption {
    QVariant value;
    QString label;
};

class SettingsSelect;

// The open list of a select: one row per option, keyboard and pointer driven.
class SettingsSelectMenu : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSelectMenu(SettingsSelect *select);

    // min(32 × count + 8, 256): taller rows (wrapped labels) scroll inside it.
    static int frameHeight(int count);
    QRect rowRect(int index) const; // in the rows' own coordinates
    QScrollArea *scrollArea() const { return m_scroll; }
    void scrollToRow(int index);
    void relayoutRows();
    void announceHighlight();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SettingsSelectRows;
    class ScrollThumb *m_thumb = nullptr;
    SettingsSelect *m_select;
    QScrollArea *m_scroll;
    class SettingsSelectRows *m_rows;
};

// The pop-up choice control: a trigger with the chosen option's label that
// opens the list of options 8 below it.
class SettingsSelect : public KitButton {
    Q_OBJECT
public:
    static constexpr qreal kDefaultWidth = 190;

    SettingsSelect(QList<SettingsSelectOption> options, const QVariant &selection, bool disabled = false,
                   std::optional<QString> accessibilityTitle = std::nullopt, QWidget *parent = nullptr);

    const QList<SettingsSelectOption> &options() const { return m_options; }
    void setOptions(QList<SettingsSelectOption> options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    // The width of the trigger and the list: what the surrounding row hands down, 190 elsewhere.
    void setSelectorWidth(qreal width);
    qreal selectorWidth() const { return m_width; }

    // The first option equal to the selection, else 0.
    int selectedIndex() const;
    // That option's label, else the first option's, else empty.
    QString label() const;
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int index);
    bool isOpen() const;
    void setOpen(bool open);
    // Home and End on the trigger; false when the key is not handled.
    bool openAtBoundary(int index);
    // Picks the option at index and closes; an index outside the options does nothing.
    void choose(int index);
    void closeAndFocus();

    SettingsSelectMenu *menu() const { return m_menu; }
    DropdownPanel *panel() const { return m_panel; }

    QSize sizeHint() const override;

signals:
    void selectionChanged(const QVariant &selection);
    void highlightedChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    QList<SettingsSelectOption> m_options;
    QVariant m_selection;
    bool m_disabled = false;
    std::optional<QString> m_accessibilityTitle;
    qreal m_width = kDefaultWidth;
    int m_highlighted = 0;
    SettingsSelectMenu *m_menu = nullptr;
    DropdownPanel *m_panel = nullptr;
};
