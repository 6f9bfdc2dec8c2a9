#include "ShellStore.h"

#include "Backend/NativeSessionStore.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"

#include <stdexcept>

namespace {

// Signed in is whatever session the session store holds, and nothing is loaded:
// the shell's stand-in where the central store is not part of the build.
class SessionShellStore final : public ShellStore {
public:
    using ShellStore::ShellStore;

    bool isAuthenticated() const override { return m_authenticated; }
    bool isLoading() const override { return false; }
    bool hasLoadedInitialData() const override { return m_authenticated; }
    QString displayName() const override
    {
        const auto session = NativeSessionStore::shared().read();
        if (session && session->user.email) {
            const QString first = session->user.email->section(QLatin1Char('@'), 0, 0, QString::SectionSkipEmpty);
            if (!first.isEmpty())
                return first;
        }
        return WorkspaceCopy::t(L::defaultUserName, NativeLocalization::currentLanguage());
    }
    int libraryItemCount() const override { return 0; }
    std::optional<QString> pendingAccountSwitchEmail() const override { return std::nullopt; }

    void handleAuthCallback(const QUrl &) override {}
    void completeWebSignIn() override
    {
        if (!NativeSessionStore::shared().read())
            return;
        setAuthenticated(true);
    }
    void signOut() override
    {
        NativeSessionStore::shared().clear();
        setAuthenticated(false);
    }
    void reloadUserData() override {}
    void confirmPendingAccountSwitch() override {}
    void cancelPendingAccountSwitch() override {}

    QCoro::Task<std::optional<bool>> thirdPartyAiConsentDecision() override
    {
        throw std::runtime_error("no store");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<bool>> chatTuningConsentDecision() override { co_return std::nullopt; }
    QCoro::Task<void> recordThirdPartyAiConsent(bool) override
    {
        throw std::runtime_error("no store");
        co_return;
    }
    QCoro::Task<void> recordChatTuningConsent(bool) override
    {
        throw std::runtime_error("no store");
        co_return;
    }

    void load() { m_authenticated = NativeSessionStore::shared().read().has_value(); }

private:
    void setAuthenticated(bool value)
    {
        if (m_authenticated == value)
            return;
        m_authenticated = value;
        emit changed();
    }
    bool m_authenticated = false;
};

} // namespace

std::unique_ptr<ShellStore> ShellStore::createSessionOnly()
{
    auto store = std::make_unique<SessionShellStore>(nullptr);
    store->load();
    return store;
}

namespace {

// The shell's view of the central store.
class AppStateShellStore final : public ShellStore {
public:
    explicit AppStateShellStore(QObject *parent) : ShellStore(parent), m_state(new NativeAppState(this))
    {
        // A password-reset link signs the user in and loads nothing: the workspace would wait
        // on empty lists. Its first load starts as a sign-in's does, once the store has ended
        // the step that signed in (a web sign-in starts its own load in that step); the router
        // hears of the sign-in together with the load, so no empty workspace shows before it.
        connect(m_state, &NativeAppState::isAuthenticatedChanged, this, [this] {
            if (!needsFirstLoad() || m_firstLoadQueued)
                return;
            m_firstLoadQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_firstLoadQueued = false;
                if (needsFirstLoad()) {
                    m_batching = true;
                    m_state->startInitialDataLoad();
                    m_batching = false;
                }
                emit changed();
            }, Qt::QueuedConnection);
        });
        for (auto signal : {&NativeAppState::isAuthenticatedChanged, &NativeAppState::isLoadingChanged,
                            &NativeAppState::hasLoadedInitialDataChanged, &NativeAppState::showsStartupSnapshotChanged,
                            &NativeAppState::libraryItemsChanged,
                            &NativeAppState::profileChanged, &NativeAppState::pendingAccountSwitchEmailChanged,
                            &NativeAppState::authSuccessMessageChanged})
            connect(m_state, signal, this, [this] {
                if (!m_batching && !m_firstLoadQueued)
                    emit changed();
            });
    }

    bool isAuthenticated() const override { return m_state->isAuthenticated(); }
    bool isLoading() const override { return m_state->isLoading(); }
    bool hasLoadedInitialData() const override { return m_state->hasLoadedInitialData(); }
    bool showsStartupSnapshot() const override { return m_state->showsStartupSnapshot(); }
    QString displayName() const override { return m_state->displayName(); }
    int libraryItemCount() const override { return int(m_state->libraryItems().size()); }
    std::optional<QString> pendingAccountSwitchEmail() const override { return m_state->pendingAccountSwitchEmail(); }
    std::optional<QString> authSuccessMessage() const override { return m_state->authSuccessMessage(); }

    void handleAuthCallback(const QUrl &url) override { m_state->handleAuthCallback(url); }

    void completeWebSignIn() override
    {
        // One change for the router: signed in and loading, without a glimpse of the
        // workspace between clearing the loading flag and the load setting it again.
        m_batching = true;
        m_state->completeWebSignIn();
        m_batching = false;
        emit changed();
    }

    void signOut() override { m_state->signOut(); }
    void reloadUserData() override
    {
        if (m_state->isAuthenticated())
            m_state->loadUserData(false);
    }
    void confirmPendingAccountSwitch() override { m_state->confirmPendingAccountSwitch(); }
    void cancelPendingAccountSwitch() override { m_state->cancelPendingAccountSwitch(); }

    QCoro::Task<std::optional<bool>> thirdPartyAiConsentDecision() override { return m_state->thirdPartyAiConsentDecision(); }
    QCoro::Task<std::optional<bool>> chatTuningConsentDecision() override { return m_state->chatTuningConsentDecision(); }
    QCoro::Task<void> recordThirdPartyAiConsent(bool granted) override { return m_state->recordThirdPartyAiConsent(granted); }
    QCoro::Task<void> recordChatTuningConsent(bool granted) override { return m_state->recordChatTuningConsent(granted); }

    NativeAppState *appState() const override { return m_state; }

private:
    bool needsFirstLoad() const
    {
        return m_state->isAuthenticated() && !m_state->isLoading() && !m_state->hasLoadedInitialData();
    }

    NativeAppState *m_state;
    bool m_batching = false;
    bool m_firstLoadQueued = false;
};

} // namespace

std::unique_ptr<ShellStore> ShellStore::create()
{
    return std::make_unique<AppStateShellStore>(nullptr);
}

