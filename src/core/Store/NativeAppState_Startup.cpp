#include "NativeAppState.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeConfig.h"
#include "Platform/Appearance.h"
#include "Support/JsonThreadCaches.h"
#include "Support/Clock.h"
#include "Texts/NativeLocalization.h"

#include <QSslSocket>
#include <QThreadPool>
#include <chrono>
#include <mutex>

namespace {

// Work the first frame waits for that does not need the main thread, started on a
// worker before the snapshot is decoded so it is done by the time it is needed:
// - the first https request loads the TLS plugin and initialises the crypto
//   library (mostly dynamic linking);
// - the first label decodes the interface's text catalogs (every language);
// - the window's theme asks the desktop portal for light or dark (connecting to
//   the session bus and two round trips), on a worker of its own since it mostly
//   waits.
// Each loads under its own lock, so a main-thread caller that comes early waits
// for the worker's result rather than loading a second time.
void warmStartupResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PortalAppearance::readAhead();
        // The snapshot decode that follows sets up the JSON caches of this thread,
        // which takes the dynamic loader's lock; the worker's TLS load holds that
        // lock throughout, so they are set up before it starts.
        Json::prepareThreadCaches();
        bool tls = false;
#if QT_CONFIG(ssl)
        const auto url = NativeConfig::supabaseURL();
        tls = url && url->scheme() == QLatin1String("https");
#endif
        QThreadPool::globalInstance()->start([tls] {
#if QT_CONFIG(ssl)
            if (tls)
                QSslSocket::supportsSsl();
#endif
            const NativeAppLanguage english = NativeAppLanguage::english;
            NativeLocalization::translation(QString(), english);
            NativeLocalization::workspaceTranslation(QString(), english);
        });
    });
}

} // namespace

void NativeAppState::startInitialDataLoad()
{
    setHasLoadedInitialData(false);
    setIsLoading(true);
    setDeferredItemsLoadState(NativeDataLoadState::loading);
    setLibraryLoadState(NativeDataLoadState::loading);
    setTrashLoadState(NativeDataLoadState::loading);
    warmStartupResources();
    loadCachedDeferredSnapshot();
    loadCachedLibrarySnapshot();

    [](QPointer<NativeAppState> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::exception_ptr refreshError;
        try {
            co_await self->refreshSessionIfNeeded();
        } catch (...) {
            refreshError = std::current_exception();
        }
        if (!self)
            co_return; // the store went away while the refresh waited
        if (refreshError && NativeSupabaseClient::isAuthenticationFailure(refreshError)) {
            self->expireSession();
            self->setHasLoadedInitialData(true);
            self->setIsLoading(false);
            co_return;
        }
        co_await self->refreshWithRetry(false);
        if (!self)
            co_return;
        self->enqueuePendingLibraryProcessing();
        self->setHasLoadedInitialData(true);
        self->setIsLoading(false);
    }(this);
}

void NativeAppState::loadCachedDeferredSnapshot()
{
    const auto session = m_supabase->sessionStore().read();
    if (!session)
        return;
    auto snapshot = NativeDeferredCache::read(session->user.id);
    if (!snapshot)
        return;
    setItems(snapshot->items);
    setDeferredItemsLoadState(NativeDataLoadState::loaded);
}

void NativeAppState::loadCachedLibrarySnapshot()
{
    const auto session = m_supabase->sessionStore().read();
    if (!session)
        return;
    auto snapshot = NativeLibraryCache::read(session->user.id);
    if (!snapshot)
        return;
    setLibraryItems(snapshot->favorites);
    setFolderItems(snapshot->folderItems);
    // Decorated anew: counts and previews stored in the snapshot may be stale.
    setFolders(decorateFolders(snapshot->folders, snapshot->folderItems, snapshot->favorites));
    setLibraryLoadState(NativeDataLoadState::loaded);
}

QCoro::Task<bool> NativeAppState::refreshWithRetry(bool allowUnauthenticated)
{
    QPointer<NativeAppState> self(this);
    const UserDataLoadResult first = co_await loadUserData(allowUnauthenticated);
    if (first.coreDataLoaded && !first.hasFailures)
        co_return true;
    if (!self)
        co_return false;
    // The token of the load just run (or of a newer one): a sign-out cancels it
    // and ends the wait early.
    std::shared_ptr<CancellationToken> token = m_loadToken;
    if (token->isCancelled())
        co_return false;
    co_await Clock::shared().sleep(std::chrono::milliseconds(350), token.get());
    if (!self || token->isCancelled())
        co_return false;
    const UserDataLoadResult second = co_await loadUserData(allowUnauthenticated);
    co_return second.coreDataLoaded;
}

QCoro::Task<NativeAppState::UserDataLoadResult> NativeAppState::loadUserData(bool allowUnauthenticated)
{
    if (!m_isAuthenticated && !allowUnauthenticated)
        co_return UserDataLoadResult{};
    // Joiners of a load in flight share it; only the first caller's argument counts.
    if (!m_userDataLoad->isRunning()) {
        ++m_userDataLoadID;
        m_loadToken = std::make_shared<CancellationToken>();
    }
    QPointer<NativeAppState> self(this);
    std::shared_ptr<CancellationToken> token = m_loadToken;
    // Built outside the co_await (see refreshSession).
    QCoro::Task<UserDataLoadResult> load =
        m_userDataLoad->run([self, token, allowUnauthenticated]() -> QCoro::Task<UserDataLoadResult> {
            if (!self)
                co_return UserDataLoadResult{};
            const UserDataLoadResult loaded = co_await self->performLoadUserData(allowUnauthenticated, token);
            co_return loaded;
        });
    const UserDataLoadResult result = co_await std::move(load);
    co_return result;
}

void NativeAppState::enqueuePendingLibraryProcessing()
{
    if (m_libraryProcessing->isRunning())
        return;
    QPointer<NativeAppState> self(this);
    // Not kept by anyone: the run itself is the field's value while it lasts.
    [](QPointer<NativeAppState> self, SingleFlight<void> *flight) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> processing = flight->run([self]() -> QCoro::Task<void> {
                if (!self)
                    co_return;
                // At most ten queued jobs per run; the rest wait for the next one.
                std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &client) {
                    return client.processPendingLibraryItems(10);
                };
                co_await self->withSessionRetry<void>(std::move(call));
            });
            co_await std::move(processing);
        } catch (...) {
            // Background work nobody waits for: a failure is dropped.
        }
    }(self, m_libraryProcessing.get());
}
