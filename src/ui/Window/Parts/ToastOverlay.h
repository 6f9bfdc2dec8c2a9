#pragma once

// The workspace's toast. The shell creates one with the view model and the
// widget that spans the window (the overlay layer's host); the toast makes
// itself a child of it, keeps to its lower trailing corner as it resizes, and
// stays above the columns. What it says, and for how long, is the view model's
// (its own Clock-driven timer): the toast only shows vm.toast and
// vm.toastUndoRecord, and its Undo calls vm.undoDelete().

#include "DesignSystem/KitButton.h"

#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class PartText;
class ShadowUnderlay;

// The small Undo at the end of a toast: action colours, inverted under the pointer.
class ToastUndoButton : public KitButton {
    Q_OBJECT
public:
    explicit ToastUndoButton(const QString &title, QWidget *parent = nullptr);

    struct Look {
        QColor text;
        QColor background;
    };
    static Look look(bool hovering, bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrailingMargin = 28;
    static constexpr int kBottomMargin = 24;
    static constexpr int kGap = 12; // above a floating bar it keeps clear of

    ToastOverlay(WorkspaceVM &vm, QWidget *host);

    QString text() const;
    ToastUndoButton *undoButton() const { return m_undo; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place(bool keepClearOfBars = true);

    WorkspaceVM &m_vm;
    QPointer<QWidget> m_host;
    PartText *m_text = nullptr;
    ToastUndoButton *m_undo = nullptr;
    ShadowUnderlay *m_shadow = nullptr;
};
