#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class WorkspaceVM;
class MainColumn;
class WindowButtons;
class QDialog;

// The signed-in window: sidebar | main column | hairline, detail panel and folded
// rail, with the Later/Todo panel floating over the row, the toast, the sheets,
// the window's shortcuts and its reactions to activation and full screen.
class WorkspaceShell : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceShell(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~WorkspaceShell() override;

    WorkspaceVM &vm() const { return m_vm; }
    MainColumn *mainColumn() const { return m_main; }
    bool isFullscreen() const { return m_isFullscreen; }
    qreal shellWidth() const { return m_shellWidth; }

    // How long activations are gathered into one reload, and how long the app must
    // have been away for its return to count (dialogs and the file portal flicker it).
    static constexpr int activationDebounceMs = 500;
    static constexpr int activationAwayMs = 1000;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutRow();
    void setFullscreen(bool fullscreen);
    void applicationStateChanged(Qt::ApplicationState state);
    void activated();
    void openSheets();

    WorkspaceVM &m_vm;
    QWidget *m_sidebarColumn;
    MainColumn *m_main;
    WindowButtons *m_windowButtons = nullptr;
    QPointer<QWidget> m_watchedWindow;
    bool m_isFullscreen = false;
    qreal m_shellWidth = 0;
    qint64 m_inactiveSinceMs = -1;
    quint64 m_activationGeneration = 0;
};
