/*
 * Each canvas has one Entry, and the coroutines here coordinate through it. A save counts itself
 * busy, waits for its turn, calls the store, records the outcome, then signals turnEnded, and idle
 * once the count is zero. A hand-over adds the connection sync and the unsaved-work marks on top
 * of save(). After each wait a QPointer is checked, because the store may have taken the registry
 * with it, and the entry is looked up afresh, because references into a QHash do not survive an
 * insertion.
 */
#include "CanvasSaveRegistry.h"

#include "Backend/NativeSupabaseError.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"

#include <QPointer>

CanvasSaveRegistry::CanvasSaveRegistry(NativeAppState &store) : QObject(&store), m_store(store)
{
    setObjectName(QStringLiteral("CanvasSaveRegistry"));
    // Leaving sends a sync that failed once more; it waits for it like for a save.
    connect(&UnsavedWork::of(store), &UnsavedWork::flushRequested, this, [this] {
        // The loop walks a copy of the keys, since requestSync reaches into the same hash. The
        // pairs go by value, so they are copied out of the entry before being assigned back into
        // it.
        const QList<QUuid> ids = m_entries.keys();
        for (const QUuid &id : ids) {
            const Entry &e = m_entries[id];
            if (e.syncFailed && !e.syncRunning) requestSync(id, e.manualPairs, e.featuredPairs);
        }
    });
}

CanvasSaveRegistry &CanvasSaveRegistry::of(NativeAppState &store)
{
    // Found by type and object name, so the name must match the one the constructor sets;
    // otherwise each call would make another registry and saves would no longer wait for each
    // other.
    if (auto *found = store.findChild<CanvasSaveRegistry *>(QStringLiteral("CanvasSaveRegistry"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new CanvasSaveRegistry(store);
}

bool CanvasSaveRegistry::isBusy(QUuid canvasID) const
{
    const auto found = m_entries.constFind(canvasID);
    return found != m_entries.cend() && found->busy > 0;
}

bool CanvasSaveRegistry::isSyncRunning(QUuid canvasID) const
{
    const auto found = m_entries.constFind(canvasID);
    return found != m_entries.cend() && found->syncRunning;
}

QCoro::Task<void> CanvasSaveRegistry::waitIdle(QUuid canvasID)
{
    QPointer<CanvasSaveRegistry> self(this);
    // The signal fires for other canvases too, so its id is ignored and the count is checked again
    // after each wake-up.
    while (self && self->isBusy(canvasID)) {
        const QUuid done = co_await qCoro(self.data(), &CanvasSaveRegistry::idle);
        Q_UNUSED(done);
    }
}

void CanvasSaveRegistry::release(QUuid canvasID)
{
    // Every increment of busy needs one release: a missing one leaves waitIdle waiting for good,
    // an extra one lets a load start during a save.
    Entry &e = entry(canvasID);
    if (--e.busy == 0) emit idle(canvasID);
}

QCoro::Task<CanvasSaveRegistry::Outcome> CanvasSaveRegistry::save(QUuid canvasID, QByteArray snapshot,
                                                                  QString contentText, qint64 revision)
{
    QPointer<CanvasSaveRegistry> self(this);
    // Counted before waiting, so that a load that starts meanwhile waits for this save as well.
    ++entry(canvasID).busy;
    // Several saves may wake on one turnEnded. Nothing suspends between this check and setting
    // running, so the first to resume takes the turn and the others wait again.
    while (self && self->entry(canvasID).running) {
        const QUuid ended = co_await qCoro(self.data(), &CanvasSaveRegistry::turnEnded);
        Q_UNUSED(ended);
    }
    if (!self) co_return Outcome{};
    entry(canvasID).running = true;
    Outcome outcome;
    NativeAppState *store = &m_store;
    try {
        outcome.revision = co_await store->saveCanvasSnapshot(canvasID, QString::fromLatin1(snapshot.toBase64()),
                                                             contentText, revision);
        outcome.kind = Outcome::Kind::saved;
    } catch (const NativeSupabaseError &error) {
        // HTTP status 409 (Conflict) is kept apart from other failures, because a hand-over
        // waiting behind a conflict is dropped instead of sent.
        outcome.kind = error.isServer() && error.statusCode() == 409 ? Outcome::Kind::conflict : Outcome::Kind::failed;
    } catch (...) {
        outcome.kind = Outcome::Kind::failed;
    }
    // The store owns the registry: gone together, and nobody is left to tell.
    if (!self) co_return outcome;
    Entry &e = entry(canvasID);
    // Both fields are set before turnEnded goes out: a waiting hand-over needs running to be false
    // to leave its loop, and then reads last.
    e.running = false;
    e.last = outcome;
    emit turnEnded(canvasID);
    release(canvasID);
    co_return outcome;
}

void CanvasSaveRegistry::handOver(QUuid canvasID, QByteArray snapshot, QString contentText, qint64 revision,
                                  bool afterRunning, QList<CanvasConnectionPair> manualPairs,
                                  QList<CanvasConnectionPair> featuredPairs)
{
    // A QCoro task starts at the call and runs on when its handle is discarded, so this returns at
    // the first suspension.
    runHandOver(canvasID, std::move(snapshot), std::move(contentText), revision, afterRunning, std::move(manualPairs),
                std::move(featuredPairs));
}

QCoro::Task<void> CanvasSaveRegistry::runHandOver(QUuid canvasID, QByteArray snapshot, QString contentText,
                                                  qint64 revision, bool afterRunning,
                                                  QList<CanvasConnectionPair> manualPairs,
                                                  QList<CanvasConnectionPair> featuredPairs)
{
    QPointer<CanvasSaveRegistry> self(this);
    if (afterRunning) {
        // Hold the canvas busy while the running save ends, so that a load waits for us too.
        ++entry(canvasID).busy;
        while (self && self->entry(canvasID).running) {
            const QUuid ended = co_await qCoro(self.data(), &CanvasSaveRegistry::turnEnded);
            Q_UNUSED(ended);
        }
        if (!self) co_return;
        const std::optional<Outcome> last = entry(canvasID).last;
        // If this change was based on revision 4 and the running save stored 5, it is sent with 5.
        // After a plain failure the revision passed in stays.
        if (last && last->kind == Outcome::Kind::saved) revision = last->revision;
        const bool conflict = last && last->kind == Outcome::Kind::conflict;
        if (conflict) {
            // The stored canvas changed elsewhere; this change can never be stored over it.
            // It stays unsaved, so quitting keeps it in a recovery file.
            UnsavedWork::of(m_store).markFailed(UnsavedWork::canvas, canvasID);
            release(canvasID);
            co_return;
        }
        // save() counts itself; drop our hold once it has.
        auto saving = save(canvasID, std::move(snapshot), std::move(contentText), revision);
        release(canvasID);
        const Outcome outcome = co_await std::move(saving);
        if (self) self->handedOverSaveEnded(canvasID, outcome, manualPairs, featuredPairs);
        co_return;
    }
    const Outcome outcome = co_await save(canvasID, std::move(snapshot), std::move(contentText), revision);
    if (self) self->handedOverSaveEnded(canvasID, outcome, manualPairs, featuredPairs);
}

void CanvasSaveRegistry::handedOverSaveEnded(QUuid canvasID, const Outcome &outcome,
                                             const QList<CanvasConnectionPair> &manualPairs,
                                             const QList<CanvasConnectionPair> &featuredPairs)
{
    UnsavedWork &unsaved = UnsavedWork::of(m_store);
    if (outcome.kind != Outcome::Kind::saved) {
        unsaved.markFailed(UnsavedWork::canvas, canvasID);
        return;
    }
    // The sync waits in the registry before the canvas leaves it, so nothing between looks done.
    requestSync(canvasID, manualPairs, featuredPairs);
    unsaved.markClean(UnsavedWork::canvas, canvasID);
}

void CanvasSaveRegistry::handOverTitle(QUuid canvasID, QString title)
{
    // The lambda captures nothing and takes its values as parameters, which live in the coroutine
    // frame; captures would die with the lambda when this method returns.
    auto rename = [](QPointer<NativeAppState> store, QUuid id, QString title) -> QCoro::Task<void> {
        if (!store) co_return;
        const bool ok = co_await store->renameCanvas(id, title);
        if (!store) co_return;
        if (ok)
            UnsavedWork::of(*store).markClean(UnsavedWork::title, id);
        else
            UnsavedWork::of(*store).markFailed(UnsavedWork::title, id);
    };
    rename(QPointer<NativeAppState>(&m_store), canvasID, std::move(title));
}

void CanvasSaveRegistry::requestSync(QUuid canvasID, QList<CanvasConnectionPair> manualPairs,
                                     QList<CanvasConnectionPair> featuredPairs)
{
    Entry &e = entry(canvasID);
    e.manualPairs = std::move(manualPairs);
    e.featuredPairs = std::move(featuredPairs);
    e.syncFailed = false;
    UnsavedWork::of(m_store).markDirty(UnsavedWork::connections, canvasID, canvasTitle(canvasID), {});
    if (e.syncRunning) {
        // A flag is enough however many requests come in: with A running, then B and C asked for,
        // A is sent and then only C.
        e.syncQueued = true;
        return;
    }
    runSync(canvasID);
}

QCoro::Task<void> CanvasSaveRegistry::runSync(QUuid canvasID)
{
    QPointer<CanvasSaveRegistry> self(this);
    entry(canvasID).syncRunning = true;
    bool failed = false;
    do {
        Entry &e = self->entry(canvasID);
        // Cleared before the call, so a request arriving during it brings another round. The pairs
        // are copied, not moved, because the entry keeps them for a resend.
        e.syncQueued = false;
        QList<CanvasConnectionPair> manual = e.manualPairs;
        QList<CanvasConnectionPair> featured = e.featuredPairs;
        NativeAppState *store = &self->m_store;
        // Only the final round counts: a failure followed by a queued round that lands ends clean.
        failed = false;
        try {
            co_await store->syncCanvasConnections(std::move(manual), std::move(featured), canvasID);
        } catch (...) {
            // Kept with its pairs: the next clean save asks for another, and leaving sends it again.
            failed = true;
        }
    } while (self && self->entry(canvasID).syncQueued);
    if (!self) co_return;
    Entry &e = self->entry(canvasID);
    e.syncRunning = false;
    e.syncFailed = failed;
    UnsavedWork &unsaved = UnsavedWork::of(self->m_store);
    if (failed)
        unsaved.markFailed(UnsavedWork::connections, canvasID);
    else
        unsaved.markClean(UnsavedWork::connections, canvasID);
}

QString CanvasSaveRegistry::canvasTitle(QUuid canvasID) const
{
    for (const NativeLibraryItem &item : m_store.libraryItems())
        if (item.id == canvasID) return item.displayTitle();
    return {};
}
