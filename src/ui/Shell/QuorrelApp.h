#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppDelegate;
class AppUpdater;
class LeavingGuard;
#include "NativeRootView.h"
class QMenuBar;
#include "ShellStore.h"

// The one window: frameless with the content up to the top edge where the
// desktop lets the app move and resize it itself, native decorations otherwise.
class QuorrelWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QuorrelWindow(QWidget *parent = nullptr);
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
    bool m_frameless = false;
    std::function<bool()> m_closeGate;
    std::function<void()> m_quitHandler;
};

// The application: owns the store and the updater for the life of the process,
// shows the window, hands incoming URLs to the store and keeps the menu in the
// interface language.
class QuorrelApp : public QObject {
    Q_OBJECT
public:
    // `store` null: the application's own store.
    explicit QuorrelApp(std::unique_ptr<ShellStore> store = nullptr, QObject *parent = nullptr);
    ~QuorrelApp() override;

    ShellStore *appState() const { return m_appState.get(); }
    AppUpdater *appUpdater() const { return m_appUpdater; }
    AppDelegate *appDelegate() const { return m_appDelegate; }
    LeavingGuard *leavingGuard() const { return m_leavingGuard; }
    // Ends the event loop; tests replace it to see that the application would end.
    void quit();
    void setQuitAction(std::function<void()> action) { m_quitAction = std::move(action); }
    QuorrelWindow *window() const { return m_window; }
    NativeRootView *rootView() const { return m_rootView; }

    // Shows the window (again) and does what showing the content does.
    void show();
    // Brings the window to the front (another launch, the browser handing back).
    void activate();
    // Every URL the application is asked to open.
    void openURL(const QUrl &url);
    // The stored language changed: relabel the menu at once.
    void languageDidChange();

    static bool platformSupportsFrameless();

private:
    std::unique_ptr<ShellStore> m_appState;
    AppUpdater *m_appUpdater;
    AppDelegate *m_appDelegate;
    LeavingGuard *m_leavingGuard = nullptr;
    std::function<void()> m_quitAction;
    QPointer<QuorrelWindow> m_window;
    QPointer<NativeRootView> m_rootView;
};
