#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class NativeAppState;

// What the application shell reads and calls of the central store, in one place.
// The shell talks to the store only through this, so the pages can be driven by
// a scripted store in tests; `ShellStore::create()` wraps the real one.
class ShellStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAuthenticated() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool hasLoadedInitialData() const = 0;
    // The start-up load runs behind a library read from the offline snapshot.
    virtual bool showsStartupSnapshot() const { return false; }
    virtual QString displayName() const = 0;
    virtual int libraryItemCount() const = 0;
    // The notice the sign-in page shows, as after the account was deleted; none when there is none.
    virtual std::optional<QString> authSuccessMessage() const { return std::nullopt; }
    // The e-mail of the account a recovery link would switch to; none when no switch waits.
    virtual std::optional<QString> pendingAccountSwitchEmail() const = 0;

    virtual void handleAuthCallback(const QUrl &url) = 0;
    virtual void completeWebSignIn() = 0;
    virtual void signOut() = 0;
    virtual void reloadUserData() = 0;
    virtual void confirmPendingAccountSwitch() = 0;
    virtual void cancelPendingAccountSwitch() = 0;

    // Throws when the decision cannot be read.
    virtual QCoro::Task<std::optional<bool>> thirdPartyAiConsentDecision() = 0;
    // None when never decided or when reading it fails.
    virtual QCoro::Task<std::optional<bool>> chatTuningConsentDecision() = 0;
    virtual QCoro::Task<void> recordThirdPartyAiConsent(bool granted) = 0;
    virtual QCoro::Task<void> recordChatTuningConsent(bool granted) = 0;

    // The central store the signed-in workspace is built over; none for the
    // session-only and scripted stores, which show a plain signed-in page instead.
    virtual NativeAppState *appState() const { return nullptr; }

    // The application's store, built once for the process.
    static std::unique_ptr<ShellStore> create();
    // Signed in while the session store holds a session; loads nothing.
    static std::unique_ptr<ShellStore> createSessionOnly();

signals:
    // Any of the published values above changed.
    void changed();
};
