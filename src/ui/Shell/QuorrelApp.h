#pragma once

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
#include "Window/QuorrelWindow.h"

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

private:
    std::unique_ptr<ShellStore> m_appState;
    AppUpdater *m_appUpdater;
    AppDelegate *m_appDelegate;
    LeavingGuard *m_leavingGuard = nullptr;
    std::function<void()> m_quitAction;
    QPointer<QuorrelWindow> m_window;
    QPointer<NativeRootView> m_rootView;
};
