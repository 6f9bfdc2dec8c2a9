/*
 * Drives the shell's views in tests without a backend. A test writes the public fields or calls
 * set(), and views follow when changed() is emitted. Actions log themselves in calls before doing
 * anything else, so one that then throws is still on record.
 */
#pragma once

#include "Shell/ShellStore.h"

#include <QStringList>
#include <stdexcept>

// A scripted store: flags set by the test, consent answers chosen per case,
// every call the shell makes written down.
class FakeShellStore : public ShellStore {
public:
    bool authenticated = false;
    bool loading = false;
    bool loaded = false;
    // Writing this field emits nothing; a test that sets it has to emit changed() itself.
    std::optional<QString> switchEmail;
    // nullopt: never decided; the outer optional empty: reading throws.
    std::optional<std::optional<bool>> thirdPartyDecision = std::optional<bool>{};
    std::optional<bool> tuningDecision;
    bool recordFails = false;
    QStringList calls;

    // All three flags are in place before the one changed(), so a listener cannot see a
    // half-updated mix.
    void set(bool auth, bool isLoading, bool hasLoaded)
    {
        authenticated = auth;
        loading = isLoading;
        loaded = hasLoaded;
        emit changed();
    }

    bool isAuthenticated() const override { return authenticated; }
    bool isLoading() const override { return loading; }
    bool hasLoadedInitialData() const override { return loaded; }
    QString displayName() const override { return QStringLiteral("demo"); }
    int libraryItemCount() const override { return 3; }
    std::optional<QString> pendingAccountSwitchEmail() const override { return switchEmail; }
    void handleAuthCallback(const QUrl &url) override { calls << QStringLiteral("callback ") + url.toString(); }
    void completeWebSignIn() override
    {
        calls << QStringLiteral("completeWebSignIn");
        set(true, false, true);
    }
    void signOut() override { calls << QStringLiteral("signOut"); }
    void reloadUserData() override { calls << QStringLiteral("reload"); }
    void confirmPendingAccountSwitch() override
    {
        calls << QStringLiteral("confirmSwitch");
        switchEmail.reset();
        emit changed();
    }
    void cancelPendingAccountSwitch() override
    {
        calls << QStringLiteral("cancelSwitch");
        switchEmail.reset();
        emit changed();
    }
    QCoro::Task<std::optional<bool>> thirdPartyAiConsentDecision() override
    {
        calls << QStringLiteral("thirdPartyDecision");
        // The exception is kept in the task and comes out where the caller awaits it.
        if (!thirdPartyDecision)
            throw std::runtime_error("unreadable");
        co_return *thirdPartyDecision;
    }
    QCoro::Task<std::optional<bool>> chatTuningConsentDecision() override
    {
        calls << QStringLiteral("tuningDecision");
        co_return tuningDecision;
    }
    QCoro::Task<void> recordThirdPartyAiConsent(bool granted) override
    {
        // The bool is written as a number, so tests look for "recordThirdParty 1" or
        // "recordThirdParty 0".
        calls << QStringLiteral("recordThirdParty %1").arg(granted);
        // Throws before the answer is stored, so a failed recording leaves the earlier decision as
        // it was.
        if (recordFails)
            throw std::runtime_error("offline");
        thirdPartyDecision = std::optional<bool>(granted);
        co_return;
    }
    QCoro::Task<void> recordChatTuningConsent(bool granted) override
    {
        calls << QStringLiteral("recordTuning %1").arg(granted);
        if (recordFails)
            throw std::runtime_error("offline");
        tuningDecision = granted;
        co_return;
    }
};
