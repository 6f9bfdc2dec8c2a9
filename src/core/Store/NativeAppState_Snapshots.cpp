#include "NativeAppState.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SnapshotStore.h"
#include "Support/Clock.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

// A snapshot of a large library takes long to encode (tens of megabytes at 50,000
// items), so it is never written on the interface thread nor once per change: a
// change marks its snapshot pending, and the pending snapshots are written together
// at the next turn of the event loop, on a worker, from copies of the lists (shared,
// not copied item by item). Changes made while a write runs are written once it ends.
// One write runs at a time, so an older state never lands after a newer one.
struct NativeAppState::SnapshotWrites {
    explicit SnapshotWrites(NativeAppState *owner)
    {
        // What changed meanwhile is written once the running write ends. Told through a
        // watcher the store owns rather than a continuation with the store as context: such
        // a continuation runs on the worker after the future is finished, when the store's
        // destructor may already have stopped waiting for it, and posts to the store being
        // freed. The watcher hears of the end while the worker holds the future's lock, and
        // going away it leaves that lock with nothing more to come.
        QObject::connect(&ended, &QFutureWatcherBase::finished, owner, [owner, this] {
            if (libraryPending || deferredPending)
                owner->scheduleSnapshotWrites();
        });
    }

    bool libraryPending = false;
    bool deferredPending = false;
    bool scheduled = false;
    QFuture<void> running;
    QFutureWatcher<void> ended;

    bool isRunning() const { return running.isValid() && !running.isFinished(); }
};

void NativeAppState::persistLibraryCache()
{
    // Never over the snapshot still being read with the lists it has not filled yet.
    settleCachedSnapshots();
    if (!m_snapshotWrites)
        m_snapshotWrites = std::make_shared<SnapshotWrites>(this);
    m_snapshotWrites->libraryPending = true;
    scheduleSnapshotWrites();
}

void NativeAppState::persistDeferredCache()
{
    settleCachedSnapshots();
    if (!m_snapshotWrites)
        m_snapshotWrites = std::make_shared<SnapshotWrites>(this);
    m_snapshotWrites->deferredPending = true;
    scheduleSnapshotWrites();
}

void NativeAppState::scheduleSnapshotWrites()
{
    SnapshotWrites &w = *m_snapshotWrites;
    if (w.scheduled || w.isRunning())
        return; // the scheduled start, or the running write's end, takes the change along
    w.scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_snapshotWrites->scheduled = false;
            startSnapshotWrites(false);
        },
        Qt::QueuedConnection);
}

void NativeAppState::startSnapshotWrites(bool queued)
{
    if (!m_snapshotWrites)
        return;
    SnapshotWrites &w = *m_snapshotWrites;
    if (!w.libraryPending && !w.deferredPending)
        return;
    if (w.isRunning() && !queued)
        return;
    const auto session = m_supabase->sessionStore().read();
    const bool library = std::exchange(w.libraryPending, false);
    const bool deferred = std::exchange(w.deferredPending, false);
    if (!session)
        return; // signed out: nothing is kept for nobody
    settleCachedSnapshots();
    // Copies of the lists as they are now (each shares its items with the store's).
    std::optional<NativeLibraryCache::Snapshot> librarySnapshot;
    std::optional<NativeDeferredCache::Snapshot> deferredSnapshot;
    const QDateTime now = Clock::shared().now();
    if (library)
        librarySnapshot = NativeLibraryCache::Snapshot{now, m_folders, m_libraryItems, m_folderItems};
    if (deferred)
        deferredSnapshot = NativeDeferredCache::Snapshot{now, m_items};
    auto write = [store = &SnapshotStore::shared(), user = session->user.id, librarySnapshot = std::move(librarySnapshot),
                  deferredSnapshot = std::move(deferredSnapshot)] {
        if (librarySnapshot)
            NativeLibraryCache::write(user, *librarySnapshot, *store);
        if (deferredSnapshot)
            NativeDeferredCache::write(user, *deferredSnapshot, *store);
    };
    if (w.isRunning())
        w.running = w.running.then(QtFuture::Launch::Async, std::move(write));
    else
        w.running = QtConcurrent::run(std::move(write));
    w.ended.setFuture(w.running);
}

void NativeAppState::finishSnapshotWrites()
{
    if (!m_snapshotWrites)
        return;
    SnapshotWrites &w = *m_snapshotWrites;
    w.running.waitForFinished();
    const auto session = m_supabase->sessionStore().read();
    const bool library = std::exchange(w.libraryPending, false);
    const bool deferred = std::exchange(w.deferredPending, false);
    if (!session)
        return;
    if (library)
        NativeLibraryCache::write(session->user.id, m_folders, m_libraryItems, m_folderItems);
    if (deferred)
        NativeDeferredCache::write(session->user.id, m_items);
}

void NativeAppState::dropSnapshotWrites()
{
    if (!m_snapshotWrites)
        return;
    m_snapshotWrites->libraryPending = m_snapshotWrites->deferredPending = false;
    m_snapshotWrites->running.waitForFinished();
}

QCoro::Task<void> NativeAppState::syncLocalNotifications()
{
    QList<NativeReminderItem> reminders;
    reminders.reserve(m_items.size());
    for (const DeferredItem &i : std::as_const(m_items))
        reminders.append(NativeReminderItem{
            i.id, i.itemType == DeferredItemType::task ? NativeReminderKind::task : NativeReminderKind::readLater,
            i.status == DeferredStatus::pending, i.deletedAt, i.remindAt, i.expiresAt, i.displayTitle()});
    std::optional<NativeReminderSettings> settings;
    if (m_profile)
        settings = NativeReminderSettings{m_profile->readLaterReminderEnabled, m_profile->readLaterReminderDays};
    m_notifications->sync(reminders, settings);
    co_return;
}
