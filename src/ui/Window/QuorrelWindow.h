#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

// The one window: frameless with the content up to the top edge where the
// desktop lets the app move and resize it itself, native decorations otherwise.
class QuorrelWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QuorrelWindow(QWidget *parent = nullptr);
    // Whether the desktop lets the app move and resize a frameless window itself.
    static bool platformSupportsFrameless();
    bool isFrameless() const { return m_frameless; }
    // Builds the standard menus, each item named by its standard action.
    void buildMainMenu();

    static constexpr int resizeMargin = 6;
    // Asked before the window closes; false keeps it open (saves still wait).
    void setCloseGate(std::function<bool()> gate) { m_closeGate = std::move(gate); }
    // The Quit entry and its shortcut.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Qt::Edges edgesAt(const QPoint &windowPos) const;
    bool ownsDialog(const QWidget *dialog) const;
    bool m_frameless = false;
    std::function<bool()> m_closeGate;
    std::function<void()> m_quitHandler;
    QPointer<QAction> m_quitAction;
    // The native window goes while it has the keyboard, and a new one takes its place.
    bool m_activateWhenRecreated = false;
};
