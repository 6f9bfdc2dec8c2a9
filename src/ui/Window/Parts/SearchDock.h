#pragma once

// The workspace's search field. The main column creates one SearchDock with the
// view model, floats it over the bottom of the column (not in the digest or the
// settings), switches it to the round button with setCollapsed() and answers
// expandRequested (leave the expanded detail, then focus the field). The dock
// keeps no state: the text is vm.searchQuery, the focus vm.searchFieldFocused,
// and Return, Escape, the agent hand-off and the chat switch are view-model calls.

#include "AgentChat/ChatModeTrack.h"
#include "DesignSystem/KitButton.h"

#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class PartText;
class QLineEdit;
class QGraphicsOpacityEffect;
class KitIconButton;
class ShadowUnderlay;

// The round stand-in for the pill when the column is narrow.
class SearchDockButton : public KitButton {
    Q_OBJECT
public:
    explicit SearchDockButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

class SearchDock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPillMaxWidth = 560;
    static constexpr int kPillHeight = 52;

    explicit SearchDock(WorkspaceVM &vm, QWidget *parent = nullptr);

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    // Puts the keyboard focus into the field (what the shell's Ctrl+F does).
    void focusField();

    // ---- What tests and the tour look at ----
    QLineEdit *lineEdit() const { return m_edit; }
    SearchDockButton *expandButton() const { return m_button; }
    QWidget *pill() const { return m_pill; }
    KitIconButton *askAgentButton() const { return m_ask; }
    KitIconButton *clearButton() const { return m_clear; }
    PartText *shortcutHint() const { return m_hint; }
    ChatModeTrack *modeToggle() const { return m_toggle; }
    // The pill takes clicks (it does not while the chat is on).
    bool pillInteractive() const;
    // How far the pill stands on its way into chat mode: 0 off, 1 on.
    qreal chatProgress() const { return m_chatProgress; }
    // How far the row moves left and the switch moves right in chat mode.
    static constexpr int kRowShift = 63;
    int switchShift() const;

    QSize sizeHint() const override;

signals:
    // The round button was clicked.
    void expandRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void applyTexts();
    void refreshChatMode(bool animated);
    void applyChatProgress(qreal progress);
    void layoutPieces();

    WorkspaceVM &m_vm;
    bool m_collapsed = false;
    SearchDockButton *m_button = nullptr;
    ShadowUnderlay *m_buttonShadow = nullptr;
    QWidget *m_pill = nullptr;
    QWidget *m_searchIcon = nullptr;
    QLineEdit *m_edit = nullptr;
    KitIconButton *m_ask = nullptr;
    KitIconButton *m_clear = nullptr;
    PartText *m_hint = nullptr;
    ChatModeTrack *m_toggle = nullptr;
    QGraphicsOpacityEffect *m_pillOpacity = nullptr;
    class QHBoxLayout *m_row = nullptr;
    class MotionTween *m_chatMotion = nullptr;
    qreal m_chatProgress = 0;
};
