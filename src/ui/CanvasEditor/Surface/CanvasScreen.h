#pragma once

#include "CanvasEditor/CanvasEditorVM.h"
#include "Texts/AppCopy.h"

#include <QUuid>
#include <QWidget>
#include <memory>

class CanvasSurface;
class CanvasToolbar;
class CompactButton;
class LoadingDots;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class WorkspaceVM;
struct WorkspaceRecord;

// What the detail panel shows for a canvas record: a loading indicator, a load error with a retry,
// or the drawing surface with the title bar floating at the top left and the toolbar at the bottom.
// It owns the canvas's view model for as long as it shows that record; another record gets a new
// screen.
class CanvasScreen : public QWidget {
    Q_OBJECT
public:
    CanvasScreen(WorkspaceVM &workspace, const WorkspaceRecord &record, QWidget *parent = nullptr);
    // For tests: a view model made by the caller, owned by the screen from then on.
    CanvasScreen(std::unique_ptr<CanvasEditorVM> vm, QWidget *parent = nullptr);
    ~CanvasScreen() override;

    static constexpr int kTitleLimit = 120;

    CanvasEditorVM &vm() const { return *m_vm; }
    CanvasSurface *surface() const { return m_surface; }
    bool fullscreen() const { return m_fullscreen; }
    void setFullscreen(bool on);

    // The status line's text for the two save states, and whether it reads as a danger.
    static L statusKey(CanvasEditorVM::SaveState save, CanvasEditorVM::SaveState title, bool typing = false);
    QString statusText() const;
    bool retryShown() const;
    QLineEdit *titleField() const { return m_title; }
    CanvasToolbar *toolbar() const { return m_toolbar; }
    // "Restore unsaved changes" / "Discard", while a forced end's copy of this canvas waits.
    QWidget *recoveryBar() const;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void buildRecoveryBar(QVBoxLayout *column);
    void followLoadState();
    void refreshStatus();
    void refreshTitle();
    void layoutOverlays();
    void titleEdited(const QString &text);
    void retrySave();
    // Out of the conflict state: the stored canvas replaces this one, after a
    // warning when local changes would be lost.
    void offerReload();
    void agentEdited(const QUuid &canvasID);

    std::unique_ptr<CanvasEditorVM> m_vm;
    bool m_fullscreen = false;
    bool m_loadStarted = false;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorMessage = nullptr;
    CompactButton *m_errorRetry = nullptr;
    QWidget *m_editor = nullptr;
    CanvasSurface *m_surface = nullptr;
    QWidget *m_titleBar = nullptr;
    QLineEdit *m_title = nullptr;
    QLabel *m_status = nullptr;
    CompactButton *m_retry = nullptr;
    CompactButton *m_reload = nullptr;
    QWidget *m_recoveryBar = nullptr;
    CanvasToolbar *m_toolbar = nullptr;
};
