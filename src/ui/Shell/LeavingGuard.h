#pragma once

#include "Store/UnsavedWork.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QSessionManager;
class QSocketNotifier;
class QuorrelApp;
class QWidget;

// Nothing typed is lost by leaving: quitting (the Quit entry, its shortcut, the
// window closing), the desktop session ending, a termination signal, signing out
// and switching account all come here first. Every waiting save is sent at once
// and the window shows "Saving…", taking no other input, until the backend has
// answered for all of them or the bound ran out. When something is still
// unsaved the window stays and says what; the user keeps editing or leaves
// anyway, and what is unsaved then goes to the recovery files. A leaving that
// cannot be refused (a signal, the session's end) writes them without asking.
class LeavingGuard : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, saving, unsaved };
    Q_ENUM(Phase)

    explicit LeavingGuard(QuorrelApp &app);
    ~LeavingGuard() override;

    // The Quit entry, its shortcut and the last window closing.
    void requestQuit();
    // A termination signal or the session ending: saves what it can, then quits.
    void terminate();
    // The window may close now (a quit that was let through).
    bool closeApproved() const { return m_approved; }
    Phase phase() const { return m_phase; }
    QWidget *overlay() const { return m_overlay; }
    // What is unsaved, with "Keep editing" and leaving anyway; shown in the unsaved phase.
    QWidget *message() const { return m_message; }

    // SIGTERM and SIGINT reach the event loop through a self-pipe; the handler
    // only writes one byte. Installed once per process by main().
    void installSignalHandlers();

signals:
    void phaseChanged();

private:
    UnsavedWork *unsaved() const;
    void leave(UnsavedWork::Leaving leaving, bool refusable, std::function<void()> proceed);
    QCoro::Task<void> run(UnsavedWork::Leaving leaving, bool refusable, std::function<void()> proceed);
    void writeRecovery();
    void quitNow();
    // Closes every sheet and dialog that is open, before the window goes or changes account.
    void closeSheets();
    void setPhase(Phase phase);
    void showOverlay();
    void showUnsaved(UnsavedWork::Leaving leaving, std::function<void()> proceed);
    void hideOverlay();
    void commitData(QSessionManager &manager);

    QuorrelApp &m_app;
    Phase m_phase = Phase::idle;
    bool m_approved = false;
    bool m_running = false;
    bool m_terminating = false;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_disabled;
    // What had the keyboard in the window before the overlay disabled it: Keep editing gives it back.
    QPointer<QWidget> m_typing;
    QPointer<QWidget> m_message;
    QSocketNotifier *m_signalNotifier = nullptr;
};
