#include "NativeAppState.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeConfig.h"
#include "Platform/NativeNetwork.h"
#include "Platform/SnapshotStore.h"
#include "Platform/Appearance.h"
#include "Support/JsonThreadCaches.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QThreadPool>
#include <QTimer>
#include <QCoreApplication>
#include <chrono>
#include <mutex>

namespace {

bool startupUsesTls()
{
#if QT_CONFIG(ssl)
    const auto url = NativeConfig::supabaseURL();
    return url && url->scheme() == QLatin1String("https");
#else
    return false;
#endif
}

// Work that does not need the main thread, started on workers beside the offline
// snapshots' read so it is done by the time it is needed:
// - the first label decodes the interface's text catalogs (of the language shown), and
//   the folder list reads the default folder's name in every other language;
// - the first https request needs the TLS plugin and the crypto library loaded and
//   set up (mostly dynamic linking): the start-up load's requests wait for it
//   (NativeNetwork::tlsLoad) rather than load it on the main thread while the first
//   frame is being built. Nothing before that frame needs it, and the frame waits
//   for the snapshots, so with a snapshot to read it is loaded after the read, not
//   beside it on the same cores;
// - the window's theme asks the desktop portal for light or dark (connecting to
//   the session bus and two round trips), on a worker of its own since it mostly
//   waits.
// Each loads under its own lock, so a main-thread caller that comes early waits
// for the worker's result rather than loading a second time.
//
// Setting up a thread's JSON caches takes the dynamic loader's lock, which the TLS
// load holds throughout. So the TLS load starts only once the main thread's caches
// are set up, and when the snapshots are being read, once the reader's are too: the
// reader starts it. When the reader found a library to show, the window's first frame
// comes from it and needs no network: the TLS load (a sixth of the process's memory at
// that frame, and a core's worth of work beside the frame's) waits until that frame is
// painted, or, when no window paints one, a moment (kTlsWaitForFrame).
void warmTexts(NativeAppLanguage language)
{
    static std::once_flag once;
    std::call_once(once, [language] {
        QThreadPool::globalInstance()->start([language] {
            NativeLocalization::translation(QString(), language);
            NativeLocalization::workspaceTranslation(QString(), language);
            // The folder list asks each language whether the default folder's stored name is its
            // name for it (one catalog parse each), while the first frame is painted.
            WorkspaceCopy::readAheadInOtherLanguages(L::defaultFolderName, language);
        });
    });
}

void warmTls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (startupUsesTls())
            QThreadPool::globalInstance()->start([] { NativeNetwork::loadTls(); });
    });
}

constexpr auto kTlsWaitForFrame = std::chrono::milliseconds(300);

// From the reader, once the library it read is about to be shown. The wait is the
// application's, not a store's: a store gone meanwhile leaves later ones a TLS load.
void warmTlsAfterFirstFrame()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QTimer::singleShot(kTlsWaitForFrame, QCoreApplication::instance(), warmTls); },
        Qt::QueuedConnection);
}

// What the main thread sets going before anything else: the theme's portal read and
// its own JSON caches (before any TLS load can hold the loader's lock), and the word
// that a TLS load is coming, before the first request is made.
void warmStartupResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (startupUsesTls())
            NativeNetwork::expectTlsLoad();
        PortalAppearance::readAhead();
        Json::prepareThreadCaches();
    });
}

} // namespace

void NativeAppState::startupFramePainted()
{
    warmTls();
}

void NativeAppState::startInitialDataLoad()
{
    setHasLoadedInitialData(false);
    setIsLoading(true);
    setDeferredItemsLoadState(NativeDataLoadState::loading);
    setLibraryLoadState(NativeDataLoadState::loading);
    setTrashLoadState(NativeDataLoadState::loading);
    m_startupSnapshotApplied = false;
    setShowsStartupSnapshot(false);
    warmStartupResources();
    if (!readCachedSnapshotsAhead()) {
        warmTexts(NativeLocalization::currentLanguage());
        warmTls();
    }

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

struct NativeAppState::CachedSnapshotRead {
    struct Snapshots {
        std::optional<NativeDeferredCache::Snapshot> deferred;
        std::optional<NativeLibraryCache::Snapshot> library;
    };
    QFuture<Snapshots> snapshots;
};

bool NativeAppState::readCachedSnapshotsAhead()
{
    discardCachedSnapshots();
    const auto session = m_supabase->sessionStore().read();
    if (!session)
        return false;
    SnapshotStore *store = &SnapshotStore::shared();
    const QUuid user = session->user.id;
    auto read = std::make_shared<CachedSnapshotRead>();
    // Read here: the settings belong to the main thread.
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    read->snapshots = QtConcurrent::run([store, user, language] {
        // Before the TLS load takes the dynamic loader's lock (see warmStartupResources).
        Json::prepareThreadCaches();
        warmTexts(language);
        // However the read ends: the start-up load's requests wait for the TLS load.
        struct TlsAfterwards {
            bool afterFirstFrame = false;
            ~TlsAfterwards() { afterFirstFrame ? warmTlsAfterFirstFrame() : warmTls(); }
        } tlsAfterwards;
        CachedSnapshotRead::Snapshots snapshots{NativeDeferredCache::read(user, *store),
                                                NativeLibraryCache::read(user, *store)};
        tlsAfterwards.afterFirstFrame = snapshots.library.has_value();
        // Decorated anew: counts and previews stored in the snapshot may be stale.
        if (auto &library = snapshots.library)
            library->folders = decorateFolders(library->folders, library->folderItems, library->favorites);
        return snapshots;
    });
    // Whoever reads first puts them in place; otherwise they are put in place as soon as the
    // reader is done, so no operation of the store ever works on the lists without them.
    // Told through a watcher the store owns, not a continuation with the store as context:
    // that one runs on the worker once the future is finished, when the store's destructor
    // may have stopped waiting for the read, and posts to the store being freed.
    auto *ended = new QFutureWatcher<CachedSnapshotRead::Snapshots>(this);
    connect(ended, &QFutureWatcherBase::finished, this, [this, ended, weak = std::weak_ptr<CachedSnapshotRead>(read)] {
        ended->deleteLater();
        if (const auto done = weak.lock(); done && m_cachedSnapshotRead == done)
            settleCachedSnapshots();
        publishStartupSnapshot();
    });
    ended->setFuture(read->snapshots);
    m_cachedSnapshotRead = std::move(read);
    return true;
}

void NativeAppState::discardCachedSnapshots()
{
    // Waited for even when dropped: the worker reads the snapshot store, which its
    // owner may destroy once this returns.
    if (const auto read = std::exchange(m_cachedSnapshotRead, nullptr))
        read->snapshots.waitForFinished();
}

void NativeAppState::settleCachedSnapshots()
{
    const auto read = std::exchange(m_cachedSnapshotRead, nullptr);
    if (!read)
        return;
    CachedSnapshotRead::Snapshots snapshots = read->snapshots.result();
    // In place without change signals: every reader of these fields settles first, so
    // none has seen them without the snapshot; to all of them it was there from the start.
    if (snapshots.deferred) {
        m_items = std::move(snapshots.deferred->items);
        m_deferredItemsLoadState = NativeDataLoadState::loaded;
    }
    if (snapshots.library) {
        NativeLibraryCache::Snapshot &library = *snapshots.library;
        m_folders = std::move(library.folders);
        m_libraryItems = std::move(library.favorites);
        m_folderItems = std::move(library.folderItems);
        m_libraryLoadState = NativeDataLoadState::loaded;
        m_startupSnapshotApplied = true;
    }
}

void NativeAppState::publishStartupSnapshot()
{
    // Only while the start-up load it stands in for runs.
    setShowsStartupSnapshot(m_startupSnapshotApplied && m_isLoading && !m_hasLoadedInitialData);
}

QCoro::Task<void> NativeAppState::cachedSnapshotsSettled()
{
    while (const auto read = m_cachedSnapshotRead) {
        QPointer<NativeAppState> self(this);
        // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
        QFuture<CachedSnapshotRead::Snapshots> snapshots = read->snapshots;
        co_await snapshots;
        if (!self)
            co_return;
        // Another read may have replaced this one while it was awaited (a sign-in anew).
        if (m_cachedSnapshotRead == read)
            settleCachedSnapshots();
        publishStartupSnapshot();
    }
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
