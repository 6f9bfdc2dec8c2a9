/*
 * Loads a user's data as eight requests that run side by side and are applied one at a time. Each
 * request ends by pushing its value or its error into a shared channel, and a single consumer
 * takes the payloads in completion order and writes them to the store. Whatever depends on several
 * parts, such as folders with their links, the two halves of the trash or the final error text, is
 * gathered in the run's state until enough parts have reported. The refresh generation and the
 * cancellation token decide whether a payload may still touch the store, and the store pointer is
 * checked again after a wait because the store can be gone by then.
 */
#include "NativeAppState.h"

#include "Backend/NativeSessionStore.h"
#include "Backend/OperationOutcome.h"
#include "Platform/NativeThumbnailImageLoader.h"

#include <QCoroSignal>
#include <QList>
#include <QScopeGuard>
#include <utility>

// The outcome of one part: its value or the error that ended it.
struct NativeAppState::UserDataLoadPayload {
    UserDataLoadPart part = UserDataLoadPart::items;
    // Null on success. The consumer decides by this field alone and does not read the value fields
    // of a failed part.
    std::exception_ptr error;
    QList<DeferredItem> deferred;       // items, trashItems
    QList<FavoriteFolder> folders;      // folders
    QList<NativeLibraryItem> library;   // libraryItems, trashFavorites
    QList<NativeFolderItem> links;      // folderItems
    // Empty without an error is a real answer: the request worked and found no profile.
    std::optional<UserProfile> profile; // profile
    QList<NativeAuthIdentity> identities;
};

// Where the eight parts drop their payloads for the one consumer. Each wait
// gets its own signal object that fires at most once: a signal awaiter resumes
// through a queued call, and a second emission queued for the same awaiter
// would reach it after it is gone.
struct NativeAppState::LoadChannel {
    QList<UserDataLoadPayload> queue;
    // Set only from the start of a wait until the next wake. Null means nobody is to be woken; a
    // pushed payload then simply stays in the queue for the consumer's next look.
    SingleFlightSignal *waiter = nullptr;
    void push(UserDataLoadPayload payload)
    {
        // Appended before the wake, so that the resumed consumer finds the payload in place.
        queue.append(std::move(payload));
        wake();
    }
    void wake()
    {
        // The pointer is cleared before the signal fires. If two parts finish before the consumer
        // resumes, the first push emits and the second finds null: two payloads queued, one
        // emission.
        if (SingleFlightSignal *w = std::exchange(waiter, nullptr))
            emit w->finished();
    }
    // Call this only with an empty queue. A payload that is already there has used up its wake, so
    // the wait would last until some later push or a cancel.
    QCoro::Task<void> wait()
    {
        auto *w = new SingleFlightSignal;
        waiter = w;
        co_await qCoro(w, &SingleFlightSignal::finished);
        // Deleted through the event loop, not here, because this code was resumed by the object's
        // own signal.
        w->deleteLater();
    }
};

// The working state of one load; read and written only by its consumer.
struct NativeAppState::LoadRun {
    quint64 generation = 0;
    // In the order the errors were applied; the first one supplies the error text when the items
    // did not arrive.
    QList<std::exception_ptr> failures;
    bool itemsLoaded = false;
    // With an earlier list in the store, a failed reload keeps that list and is not reported as an
    // error.
    bool deferredLoadedBefore = false;
    bool libraryLoadedBefore = false;
    // Empty optional and empty list differ: the first means the folders were not read and leaves
    // the store's folders alone, the second replaces them with none.
    std::optional<QList<FavoriteFolder>> freshFolders;
    // Links and library start as the store's earlier rows and are replaced when fresh ones arrive,
    // so folders can still be decorated if one of these parts fails.
    QList<NativeFolderItem> currentLinks;
    QList<NativeLibraryItem> currentLibrary;
    // Counts folders, libraryItems and folderItems, failed or not; at 3 the folders can be
    // published.
    int libraryPartsReported = 0;
    bool libraryFailed = false;
    std::optional<QList<DeferredItem>> trashedItems;
    std::optional<QList<NativeLibraryItem>> trashedFavorites;
    int trashPartsReported = 0;
    bool foldersPublished = false;
    bool trashPublished = false;
    bool libraryStateSettled = false;
    bool trashFailed = false;
    // Set when a list of images still in use may be incomplete. Thumbnails are then not reconciled
    // in this load.
    bool pruningBlocked = false;
    // Whether the backend answered any part (a row or an error of its own), and whether a
    // part failed for want of a connection or an answer.
    bool answered = false;
    bool unanswered = false;

    // Cancellations are left out, so a part that was merely called off does not lead to an error
    // text.
    void record(const std::exception_ptr &error)
    {
        if (!NativeAppState::isCancellation(error))
            failures.append(error);
    }
};

namespace {

// A reply can still contain rows whose deletion is pending here. Without this filter a reload
// would bring them back on screen.
template <class T>
QList<T> withoutPendingDeletions(QList<T> list, const QSet<QUuid> &pending)
{
    if (!pending.isEmpty())
        list.removeIf([&](const T &row) { return pending.contains(row.id); });
    return list;
}

} // namespace

// Runs without being awaited, so the arguments are taken by value to live in the coroutine, and
// errors are caught and put in the payload. Each call has to push one payload, whatever happens,
// because the consumer counts them.
QCoro::Task<void> NativeAppState::runLoadPart(QPointer<NativeAppState> self, std::shared_ptr<LoadChannel> channel,
                                             std::shared_ptr<CancellationToken> token, UserDataLoadPart part)
{
    UserDataLoadPayload payload;
    payload.part = part;
    try {
        // Thrown into the handler below, so that a part that never sent its request still reports.
        if (!self || token->isCancelled())
            throw CancelledError{};
        NativeAppState *store = self.data(); // only to start the call; the retry pattern guards its own resumptions
        switch (part) {
        case UserDataLoadPart::items:
            payload.deferred = co_await store->withSessionRetry<QList<DeferredItem>>(
                [](NativeSupabaseClient &c) { return c.loadDeferredItems(); });
            break;
        case UserDataLoadPart::folders:
            payload.folders = co_await store->withSessionRetry<QList<FavoriteFolder>>(
                [](NativeSupabaseClient &c) { return c.loadFavoriteFolders(); });
            break;
        case UserDataLoadPart::libraryItems:
            payload.library = co_await store->withSessionRetry<QList<NativeLibraryItem>>(
                [](NativeSupabaseClient &c) { return c.loadFavorites(std::nullopt); });
            break;
        case UserDataLoadPart::folderItems:
            payload.links = co_await store->withSessionRetry<QList<NativeFolderItem>>(
                [](NativeSupabaseClient &c) { return c.loadFolderItems(); });
            break;
        case UserDataLoadPart::trashItems:
            payload.deferred = co_await store->withSessionRetry<QList<DeferredItem>>(
                [](NativeSupabaseClient &c) { return c.loadTrashedDeferredItems(); });
            break;
        case UserDataLoadPart::trashFavorites:
            payload.library = co_await store->withSessionRetry<QList<NativeLibraryItem>>(
                [](NativeSupabaseClient &c) { return c.loadTrashedFavorites(); });
            break;
        case UserDataLoadPart::profile:
            payload.profile = co_await store->withSessionRetry<std::optional<UserProfile>>(
                [](NativeSupabaseClient &c) { return c.loadProfile(); });
            break;
        case UserDataLoadPart::authIdentities:
            payload.identities = co_await store->withSessionRetry<QList<NativeAuthIdentity>>(
                [](NativeSupabaseClient &c) { return c.loadAuthIdentities(); });
            break;
        }
    } catch (...) {
        payload.error = std::current_exception();
    }
    // The shared pointer keeps the channel alive for a part that finishes after the consumer has
    // left.
    channel->push(std::move(payload));
}

// Gives back a default result when the load is refused, cancelled or overtaken by a newer one.
// Otherwise the result tells whether the items arrived and whether any error was recorded.
QCoro::Task<NativeAppState::UserDataLoadResult> NativeAppState::performLoadUserData(
    bool allowUnauthenticated, std::shared_ptr<CancellationToken> token)
{
    if ((!m_isAuthenticated && !allowUnauthenticated) || token->isCancelled())
        co_return UserDataLoadResult{};

    LoadRun run;
    // Taking the next number makes an older load stale: it goes on taking its payloads but no
    // longer applies them.
    run.generation = m_refreshGeneration.next();
    setIsRefreshing(true);

    auto channel = std::make_shared<LoadChannel>();
    // A sign-out wakes the consumer at once instead of after the slowest reply.
    const QMetaObject::Connection wakeOnCancel = QObject::connect(
        token.get(), &CancellationToken::cancelled, token.get(), [weak = std::weak_ptr<LoadChannel>(channel)] {
            // Held weakly, so the connection does not keep the channel alive. The wake comes with
            // no payload; the loop then sees the cancelled token and ends.
            if (auto c = weak.lock())
                c->wake();
        });
    const auto disconnectWake = qScopeGuard([wakeOnCancel] { QObject::disconnect(wakeOnCancel); });
    QPointer<NativeAppState> self(this);
    // The loop casts 0 to 7 to the enum, so its values must run from 0 without gaps and this count
    // must grow with them.
    constexpr int partCount = 8;
    for (int i = 0; i < partCount; ++i)
        runLoadPart(self, channel, token, UserDataLoadPart(i));
    // The requests go out at once; what the store held before them is read once the
    // offline snapshots read ahead at start-up are in place.
    co_await cachedSnapshotsSettled();
    if (!self)
        co_return UserDataLoadResult{};
    // Replies that came in during the wait above have only been queued, so these values describe
    // the store before this load applied anything.
    run.deferredLoadedBefore = m_deferredItemsLoadState == NativeDataLoadState::loaded;
    run.libraryLoadedBefore = m_libraryLoadState == NativeDataLoadState::loaded;
    run.currentLinks = m_folderItems;
    run.currentLibrary = m_libraryItems;

    // One consumer takes the payloads in completion order and applies each one
    // completely before it takes the next.
    int taken = 0;
    while (taken < partCount && !token->isCancelled()) {
        // Tested anew after each wake, since a cancel wakes the consumer with nothing queued.
        if (channel->queue.isEmpty()) {
            co_await channel->wait();
            continue;
        }
        UserDataLoadPayload payload = channel->queue.takeFirst();
        // Counted before the stale check. If dropped payloads did not count, an overtaken load
        // would wait for a ninth one that never comes.
        ++taken;
        if (!self)
            co_return UserDataLoadResult{};
        // A newer load or a sign-out has begun: this payload is stale.
        if (!m_refreshGeneration.isCurrent(run.generation))
            continue;
        co_await applyPayload(std::move(payload), run);
        if (!self)
            co_return UserDataLoadResult{};
    }
    if (!self)
        co_return UserDataLoadResult{};

    if (token->isCancelled() || (!m_isAuthenticated && !allowUnauthenticated)
        || !m_refreshGeneration.isCurrent(run.generation)) {
        // Only the current load may clear the flag. If load 5 starts while load 4 runs, load 4
        // leaves the flag set and load 5 clears it at its own end.
        if (m_refreshGeneration.isCurrent(run.generation))
            setIsRefreshing(false);
        co_return UserDataLoadResult{};
    }

    // One answer is enough to count as online: with seven network failures and one reply the store
    // is not marked offline. With no answer and at least one network failure it is.
    setIsOffline(run.unanswered && !run.answered);
    if (run.failures.isEmpty()) {
        setErrorMessage(std::nullopt);
    } else {
        // Looked at only after a failure: a session missing from the store counts as an
        // authentication failure, whatever the recorded errors say.
        bool authFailure = !m_supabase->sessionStore().read();
        for (const auto &error : run.failures)
            authFailure = authFailure || NativeSupabaseClient::isAuthenticationFailure(error);
        // A lost session comes before the other texts. After that, items that did arrive make it a
        // partial load, and only without them is the first error shown.
        if (authFailure)
            expireSession();
        else if (run.itemsLoaded)
            setErrorMessage(partialLoadText());
        else
            setErrorMessage(NativeSupabaseClient::userFacingMessage(run.failures.first()));
    }

    if (run.itemsLoaded) {
        co_await syncLocalNotifications();
        if (!self)
            co_return UserDataLoadResult{};
    }

    // The list handed over has to cover the images of the items, the library and the trash. A
    // failed libraryItems part does not block this if the library was loaded before, because
    // currentLibrary then still holds the earlier rows.
    if (!run.pruningBlocked) {
        QList<QUrl> valid;
        for (const auto &item : std::as_const(m_items))
            if (item.imageURL)
                valid.append(*item.imageURL);
        for (const auto &item : std::as_const(run.currentLibrary))
            if (item.imageURL)
                valid.append(*item.imageURL);
        // Not blocked: both trash parts were read.
        for (const auto &item : run.trashedItems.value_or(QList<DeferredItem>()))
            if (item.imageURL)
                valid.append(*item.imageURL);
        for (const auto &item : run.trashedFavorites.value_or(QList<NativeLibraryItem>()))
            if (item.imageURL)
                valid.append(*item.imageURL);
        NativeThumbnailImageLoader::reconcile(valid);
    }

    // Checked again because a newer load may have begun during the notification sync.
    if (m_refreshGeneration.isCurrent(run.generation))
        setIsRefreshing(false);
    co_return UserDataLoadResult{run.itemsLoaded, !run.failures.isEmpty()};
}

// Stores one payload, then lets the three functions at the end see whether their group of parts is
// complete. The caller awaits this, so the reference to its run stays valid across the wait for a
// new profile.
QCoro::Task<void> NativeAppState::applyPayload(UserDataLoadPayload payload, LoadRun &run)
{
    const bool ok = !payload.error;
    if (ok)
        run.answered = true;
    else if (const OperationError failure = OperationError::from(payload.error); failure.kind == OperationError::Kind::network)
        run.unanswered = true;
    else if (failure.backend && failure.backend->isServer())
        run.answered = true;
    switch (payload.part) {
    case UserDataLoadPart::items:
        if (ok) {
            setItems(withoutPendingDeletions(std::move(payload.deferred), m_pendingDeletions));
            setDeferredItemsLoadState(NativeDataLoadState::loaded);
            persistDeferredCache();
            run.itemsLoaded = true;
        } else {
            // A list that was already loaded stays marked as loaded and goes on showing its
            // earlier rows.
            if (m_deferredItemsLoadState == NativeDataLoadState::loading)
                setDeferredItemsLoadState(NativeDataLoadState::failed);
            run.pruningBlocked = true;
            if (!run.deferredLoadedBefore)
                run.record(payload.error);
        }
        break;
    case UserDataLoadPart::folders:
        ++run.libraryPartsReported;
        if (ok) {
            // Held back, not shown: the folders are decorated from the links and the library,
            // which may still be under way.
            run.freshFolders = std::move(payload.folders);
        } else {
            run.libraryFailed = true;
            if (!run.libraryLoadedBefore)
                run.record(payload.error);
        }
        break;
    case UserDataLoadPart::libraryItems:
        ++run.libraryPartsReported;
        if (ok) {
            run.currentLibrary = withoutPendingDeletions(std::move(payload.library), m_pendingDeletions);
            setLibraryItems(run.currentLibrary);
        } else {
            run.libraryFailed = true;
            if (!run.libraryLoadedBefore) {
                run.pruningBlocked = true;
                run.record(payload.error);
            }
        }
        break;
    case UserDataLoadPart::folderItems:
        ++run.libraryPartsReported;
        if (ok) {
            run.currentLinks = std::move(payload.links);
            setFolderItems(run.currentLinks);
        } else {
            run.libraryFailed = true;
            if (!run.libraryLoadedBefore)
                run.record(payload.error);
        }
        break;
    case UserDataLoadPart::trashItems:
    case UserDataLoadPart::trashFavorites: {
        const bool favorites = payload.part == UserDataLoadPart::trashFavorites;
        ++run.trashPartsReported;
        if (ok) {
            if (favorites)
                run.trashedFavorites = std::move(payload.library);
            else
                run.trashedItems = std::move(payload.deferred);
        } else {
            run.trashFailed = true;
            run.pruningBlocked = true;
            // Recorded even if trash entries from an earlier load are present, unlike failures of
            // the items and the library.
            run.record(payload.error);
        }
        break;
    }
    case UserDataLoadPart::profile:
        if (!ok) {
            run.record(payload.error);
        } else if (payload.profile) {
            setProfile(payload.profile);
        } else {
            // The account has no profile row yet: create it before taking the
            // next payload. Its failure is not recorded.
            QPointer<NativeAppState> self(this);
            std::optional<UserProfile> created;
            try {
                created = co_await withSessionRetry<UserProfile>(
                    [](NativeSupabaseClient &c) { return c.ensureProfile(); });
            } catch (...) {
            }
            if (!self)
                co_return;
            // A sign-out while the profile was made: the next user's store is not ours.
            if (!m_refreshGeneration.isCurrent(run.generation))
                co_return;
            // Empty if the creation failed; the store is then set to no profile.
            setProfile(created);
        }
        break;
    case UserDataLoadPart::authIdentities:
        if (ok) {
            setAuthIdentities(payload.identities);
            setAuthIdentitiesLoaded(true);
            setAuthIdentitiesLoadFailed(false);
        } else {
            // The loaded flag is left as it was, so identities from an earlier load still count as
            // loaded.
            setAuthIdentitiesLoadFailed(true);
            run.record(payload.error);
        }
        break;
    }
    // The order matters: the folders must be set before updateLoadStates writes the library cache,
    // and the trash entries before it marks the trash as loaded.
    publishLoadedFolders(run);
    publishLoadedTrash(run);
    updateLoadStates(run);
}

// Waits for three reports, not three successes. If folders arrive, the links fail and the library
// arrives last, the third report publishes the fresh folders with the earlier links and the new
// library. The flag keeps later payloads from publishing again.
void NativeAppState::publishLoadedFolders(LoadRun &run)
{
    if (run.foldersPublished || run.libraryPartsReported < 3)
        return;
    run.foldersPublished = true;
    if (run.freshFolders)
        setFolders(decorateFolders(*run.freshFolders, run.currentLinks, run.currentLibrary));
}

void NativeAppState::publishLoadedTrash(LoadRun &run)
{
    if (run.trashPublished || run.trashPartsReported < 2)
        return;
    run.trashPublished = true;
    // Starts from the present entries and merges only the halves that were read. The last argument
    // tells the halves apart: true for favorites, false for items.
    QList<NativeTrashEntry> next = m_trashEntries;
    if (run.trashedFavorites)
        next = withTrashSnapshot(next, makeTrashEntries({}, *run.trashedFavorites), true);
    if (run.trashedItems)
        next = withTrashSnapshot(next, makeTrashEntries(*run.trashedItems, {}), false);
    setTrashEntries(next);
}

void NativeAppState::updateLoadStates(LoadRun &run)
{
    // The library's cache is written once per load, when its parts are in.
    if (run.libraryPartsReported >= 3 && !run.libraryStateSettled) {
        run.libraryStateSettled = true;
        // A failure does not take back an earlier loaded state; only a library that was never
        // loaded becomes failed.
        const bool loaded = !run.libraryFailed || m_libraryLoadState == NativeDataLoadState::loaded;
        setLibraryLoadState(loaded ? NativeDataLoadState::loaded : NativeDataLoadState::failed);
        // Written only if all three parts succeeded, so a mix of fresh and earlier rows does not
        // reach the cache from here.
        if (!run.libraryFailed && run.freshFolders)
            persistLibraryCache();
    }
    // Loaded when its entries are published, both parts in.
    if (run.trashPartsReported >= 2) {
        // Needs no settled flag: trashFailed no longer changes once both parts are in, so
        // repeating this for later payloads gives the same state.
        const bool loaded = !run.trashFailed || m_trashLoadState == NativeDataLoadState::loaded;
        setTrashLoadState(loaded ? NativeDataLoadState::loaded : NativeDataLoadState::failed);
    }
}
