/*
 * Turns the text of the search field into results, joining a search over the local records with
 * the backend's answer. A new query cancels the one before, waits out a debounce, then asks the
 * store and polls until its answer matches. Full answers are cached under the lower-cased query,
 * and searchResults() builds its list on demand from that cache, the store and the normalized
 * texts kept in derived(). Those texts are prepared on a worker ahead of need, after the first
 * useful frame if a hold is set, or made on the spot when a search comes first.
 */
#include "WorkspaceVM.h"

#include "DesignSystem/LinkGate.h"
#include "SmartSearch.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"

#include <QtConcurrent>
#include <QCoroFuture>

namespace {

// A backend row that stands for a read-later or to-do item: the id of that item.
std::optional<QUuid> deferredTargetOf(const NativeLibraryItem &row)
{
    // The flag has to be exactly "true"; any other value, or none, makes this an ordinary library
    // row.
    if (row.metadata.value(QStringLiteral("deferred_search_only")) != QLatin1String("true"))
        return std::nullopt;
    // QUuid turns missing or malformed text into the null id, which counts as no target.
    const QUuid id(row.metadata.value(QStringLiteral("deferred_item_id")));
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

bool WorkspaceVM::searchShowing() const
{
    // Trims as setSearchQuery() does, so a field holding only spaces is no search in either place.
    return !TextUtil::trimmed(m_searchQuery).isEmpty();
}

// Keeps the text as typed for the field but searches for the trimmed form. Whatever search was
// running is cancelled first, even when the new text is empty.
void WorkspaceVM::setSearchQuery(const QString &text)
{
    if (m_searchToken)
        m_searchToken->cancel();
    m_searchToken.reset();
    // Advanced before the test for empty text, so clearing the field also outdates a search still
    // in flight.
    const quint64 generation = m_searchGeneration.next();
    const QString query = TextUtil::trimmed(text);
    if (query.isEmpty()) {
        setSearchQueryText(text);
        setSearchState(SearchState::idle);
        return;
    }
    // Searching before the text arrives: what shows the search goes straight to its
    // status instead of reading results for a query whose search has not run.
    setSearchState(SearchState::loading);
    setSearchQueryText(text);
    // Shared, because the coroutine hands the raw pointer to the clock: its own reference keeps
    // the token alive when the next keystroke resets this member.
    m_searchToken = std::make_shared<CancellationToken>();
    runSearch(QPointer<WorkspaceVM>(this), query, generation, m_searchToken);
}

// One search from debounce to final state. Typing "ca" and then "cat" within the debounce cancels
// the first during its sleep, so only "cat" reaches the store. The parameters are values and
// therefore outlive the caller.
QCoro::Task<void> WorkspaceVM::runSearch(QPointer<WorkspaceVM> self, QString query, quint64 generation,
                                         std::shared_ptr<CancellationToken> token)
{
    co_await Clock::shared().sleep(searchDebounce, token.get());
    // A later keystroke cancelled this search, or the window went away.
    if (token->isCancelled() || !self)
        co_return;
    // Lower-cased on both sides of each comparison, so "Cat" and "cat" share one cached answer.
    const QString key = query.toLower();
    if (self->m_searchCache.contains(key)) {
        self->setSearchState(SearchState::ready);
        co_return;
    }
    // Nothing is awaited here: the answer turns up in the store, and the loop below looks for it.
    self->m_appState.searchLibrary(query);
    for (int poll = 0;; ++poll) {
        co_await Clock::shared().sleep(searchPoll, token.get());
        if (token->isCancelled() || !self)
            co_return;
        const NativeAppState &store = self->m_appState;
        // The store may still hold the answer to an earlier query, so the completed text is
        // compared, not just tested for presence. Counting from 0, the last test allows
        // searchPolls rounds at most.
        if (store.librarySearchCompletedQuery().toLower() == key || store.librarySearchFailed()
            || poll == searchPolls - 1)
            break;
    }
    // Nothing suspends after this test, so a search that passes it is still the newest one when it
    // sets its state.
    if (token->isCancelled() || !self || !self->m_searchGeneration.isCurrent(generation))
        co_return;
    const NativeAppState &store = self->m_appState;
    // False when the rounds ran out with another query's answer in the store; the search then ends
    // in the error state.
    const bool completed = store.librarySearchCompletedQuery().toLower() == key;
    // A failed backend search is not an empty answer: it is not cached, so the
    // same words typed again ask the backend again, and the notice shows.
    if (completed && !store.librarySearchFailed() && store.librarySearchResults()) {
        // Basic-only results stand until the user agrees (then the search is asked again), never longer.
        if (!store.librarySearchWithoutAi())
            self->m_searchCache.insert(key, self->remoteResults(query));
        else
            self->m_searchCache.remove(key);
        // searchResults() keeps its list once built, so the old one has to go before the ready
        // state brings readers back.
        self->invalidateSearch();
        self->setSearchState(SearchState::ready);
        co_return;
    }
    self->setSearchState(SearchState::error);
}

// Builds hits from the rows the store holds now, and only if they answer this query: a missing,
// failed or foreign answer gives an empty list.
QList<SmartSearchResult> WorkspaceVM::remoteResults(const QString &query) const
{
    const QString lq = query.toLower();
    const auto &rows = m_appState.librarySearchResults();
    if (!rows || m_appState.librarySearchCompletedQuery().toLower() != lq || m_appState.librarySearchFailed())
        return {};
    // Finds the local record by the id of its deferred item. The first one met is kept, so a
    // read-later record wins over a to-do with the same id. The pointers lead into the view
    // model's lists and are used within this call only.
    QHash<QUuid, const WorkspaceRecord *> deferred;
    for (const auto *list : {&laterRecords(), &todoRecords()})
        for (const WorkspaceRecord &r : *list)
            if (r.deferred && !deferred.contains(r.deferred->id))
                deferred.insert(r.deferred->id, &r);
    QList<SmartSearchResult> out;
    for (const NativeLibraryItem &row : *rows) {
        SmartSearchResult hit;
        const auto target = deferredTargetOf(row);
        // An id with no local record gives nullptr, and the row is then shown as a library hit.
        const WorkspaceRecord *local = target ? deferred.value(*target) : nullptr;
        if (local) {
            // The workspace's own record replaces the backend row, and the scope follows that
            // record's kind.
            hit.record = *local;
            hit.scope = local->kind == WorkspaceRecord::Kind::todo ? QStringLiteral("todo") : QStringLiteral("later");
        } else {
            hit.record = WorkspaceRecord::ofLibrary(row, folderIdsByItem().value(row.id));
            hit.scope = QStringLiteral("library");
        }
        hit.serverConfidence = row.confidence.value_or(0);
        hit.serverBestMatch = row.isBestMatch;
        out.append(std::move(hit));
    }
    return out;
}

// Uses no member, so it can run on the worker as well as on demand. With an earlier version, its
// records and texts are handed over together with the new records; without one, each record is
// normalized from scratch, one entry per record in the same order.
SmartSearch::SearchTexts WorkspaceVM::makeSearchTexts(const QList<WorkspaceRecord> &records,
                                                       const std::optional<Derived::Earlier> &earlier)
{
    if (earlier)
        return SmartSearch::SearchTexts(SmartSearch::updatedTexts(records, earlier->records, earlier->texts));
    QList<SmartSearch::Texts> texts;
    texts.reserve(records.size());
    for (const WorkspaceRecord &r : records)
        texts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
    return SmartSearch::SearchTexts(texts);
}

// Makes the texts of one list at first need and keeps them. This is the way taken when a search
// comes before the worker has delivered; the worker then finds the slot filled and leaves it
// alone.
const SmartSearch::SearchTexts &WorkspaceVM::searchTexts(WorkspaceRecord::Kind kind) const
{
    Derived &d = derived();
    auto &slot = kind == WorkspaceRecord::Kind::later ? d.laterTexts
        : kind == WorkspaceRecord::Kind::todo         ? d.todoTexts
                                                      : d.libraryTexts;
    if (!slot) {
        const QList<WorkspaceRecord> &records = kind == WorkspaceRecord::Kind::later ? laterRecords()
            : kind == WorkspaceRecord::Kind::todo                                   ? todoRecords()
                                                                                    : libraryRecords();
        auto &earlier = kind == WorkspaceRecord::Kind::later ? d.earlierLater
            : kind == WorkspaceRecord::Kind::todo            ? d.earlierTodo
                                                             : d.earlierLibrary;
        slot = makeSearchTexts(records, earlier);
        // A filled slot has no further use for the earlier version.
        earlier.reset();
    }
    return *slot;
}

// Folds requests into one flag: five changes in a row lead to one run. The flag stays up until a
// run begins or the painted frame passes it on.
void WorkspaceVM::scheduleSearchPreparation()
{
    if (m_searchPreparationQueued)
        return;
    m_searchPreparationQueued = true;
    if (m_preparingSearch || m_searchPreparationHeld)
        return; // the running one starts the next as it ends, the first frame the held one
    // Queued, so the run starts from the event loop once the present change is finished. With this
    // as context object, Qt drops the call if the view model is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A hold that came after this was queued leaves the request queued for the frame.
            if (m_searchPreparationQueued && !m_preparingSearch && !m_searchPreparationHeld)
                runSearchPreparation(QPointer<WorkspaceVM>(this));
        },
        Qt::QueuedConnection);
}

void WorkspaceVM::holdSearchPreparationUntilPainted()
{
    // Keeps new runs from starting but does not stop one already on the worker.
    m_searchPreparationHeld = true;
}

// Ends the hold at the first frame that shows an outcome for the library; without a hold it does
// nothing.
void WorkspaceVM::framePainted()
{
    if (!m_searchPreparationHeld)
        return;
    // A frame with only the skeleton (the library still on its way) is not the one start-up waits
    // for; the library, its empty state or its error page is, though loads may go on behind it.
    if (libraryRecords().isEmpty()) {
        const NativeDataLoadState state = m_appState.libraryLoadState();
        if (state == NativeDataLoadState::idle || state == NativeDataLoadState::loading)
            return;
    }
    // Has to be lowered before the call below, which would otherwise only note the request and
    // return.
    m_searchPreparationHeld = false;
    NativeAppState::startupFramePainted();
    if (m_searchPreparationQueued && !m_preparingSearch) {
        // scheduleSearchPreparation() returns at once while this flag is up, so it is lowered here
        // and raised again there.
        m_searchPreparationQueued = false;
        scheduleSearchPreparation();
    }
}

// Collects the lists that lack texts, builds the texts on the thread pool and stores them if the
// records are still the same. Only one run is active at a time. self must be alive at the call and
// is tested again after the await.
QCoro::Task<void> WorkspaceVM::runSearchPreparation(QPointer<WorkspaceVM> self)
{
    // Lowered at the start, so a change during the run can raise it again and get a run of its
    // own.
    self->m_searchPreparationQueued = false;
    self->m_preparingSearch = true;
    // Carries one list to the worker and its texts back. It holds values, not references, because
    // the view model's lists can change while the worker reads.
    struct Job {
        WorkspaceRecord::Kind kind;
        QList<WorkspaceRecord> records;
        std::optional<Derived::Earlier> earlier;
        SmartSearch::SearchTexts texts;
    };
    QList<Job> jobs;
    Derived &d = self->derived();
    for (const auto kind : {WorkspaceRecord::Kind::later, WorkspaceRecord::Kind::todo, WorkspaceRecord::Kind::library}) {
        const auto &madeTexts = kind == WorkspaceRecord::Kind::later ? d.laterTexts
            : kind == WorkspaceRecord::Kind::todo                    ? d.todoTexts
                                                                     : d.libraryTexts;
        if (madeTexts) // made, or kept through a change (edited in place with their indexes)
            continue;
        const QList<WorkspaceRecord> &records = kind == WorkspaceRecord::Kind::later ? self->laterRecords()
            : kind == WorkspaceRecord::Kind::todo                                   ? self->todoRecords()
                                                                                    : self->libraryRecords();
        const auto &earlier = kind == WorkspaceRecord::Kind::later ? d.earlierLater
            : kind == WorkspaceRecord::Kind::todo                  ? d.earlierTodo
                                                                   : d.earlierLibrary;
        jobs.append(Job{kind, records, earlier, {}});
    }
    // Taken with no suspension since the lists were copied, so the number belongs to exactly these
    // records.
    const quint64 generation = self->m_recordsGeneration;
    if (!jobs.isEmpty()) {
        // The records share their payloads, which nothing changes: the worker reads them as they are.
        // The future is a variable of its own: a temporary in the awaited expression
        // does not outlive the suspension with every compiler.
        QFuture<QList<Job>> work = QtConcurrent::run([jobs]() mutable {
            for (Job &job : jobs) {
                job.texts = makeSearchTexts(job.records, job.earlier);
                // The inputs are let go on the worker; only the kind and the texts travel back.
                job.earlier.reset();
                job.records.clear();
            }
            return jobs;
        });
        // The worker has its own copy. This one would otherwise hold on to the inputs until the
        // coroutine ends.
        jobs.clear();
        const QList<Job> done = co_await work;
        if (!self)
            co_return;
        // Records changed meanwhile: these texts are not theirs (the change queued another run).
        if (self->m_recordsGeneration == generation) {
            // Asked for anew, as the reference d dates from before the suspension.
            Derived &now = self->derived();
            for (Job job : done) {
                auto &texts = job.kind == WorkspaceRecord::Kind::later ? now.laterTexts
                    : job.kind == WorkspaceRecord::Kind::todo         ? now.todoTexts
                                                                      : now.libraryTexts;
                if (texts)
                    continue; // a keystroke made them first
                auto &earlier = job.kind == WorkspaceRecord::Kind::later ? now.earlierLater
                    : job.kind == WorkspaceRecord::Kind::todo            ? now.earlierTodo
                                                                         : now.earlierLibrary;
                texts = std::move(job.texts);
                // The earlier records and texts are a whole library's worth of strings: they
                // are let go on the pool, not between two frames.
                if (earlier)
                    QThreadPool::globalInstance()->start([gone = *std::exchange(earlier, std::nullopt)] {});
            }
        }
    }
    // Both flags must be down before the call, since either one makes scheduleSearchPreparation()
    // return without starting anything. However many changes came during the run, one more run
    // follows.
    self->m_preparingSearch = false;
    if (self->m_searchPreparationQueued) {
        self->m_searchPreparationQueued = false;
        self->scheduleSearchPreparation();
    }
}

// Builds the list once and keeps it in derived(), so repeated calls are cheap and the reference
// holds only until that list is replaced.
const QList<SmartSearchResult> &WorkspaceVM::searchResults() const
{
    Derived &d = derived();
    if (d.searchResults)
        return *d.searchResults;
    const QString t = TextUtil::trimmed(m_searchQuery);
    if (t.isEmpty()) {
        d.searchResults = QList<SmartSearchResult>();
        return *d.searchResults;
    }
    const QString lq = t.toLower();
    QList<SmartSearch::LocalList> lists;
    for (const auto &[kind, scope] : {std::pair{WorkspaceRecord::Kind::later, "later"},
                                      std::pair{WorkspaceRecord::Kind::todo, "todo"},
                                      std::pair{WorkspaceRecord::Kind::library, "library"}}) {
        const QList<WorkspaceRecord> &records = kind == WorkspaceRecord::Kind::later ? laterRecords()
            : kind == WorkspaceRecord::Kind::todo                                   ? todoRecords()
                                                                                    : libraryRecords();
        // Holds addresses of the records and texts, not copies, so the entries are good for this
        // call only.
        lists.append({QString::fromLatin1(scope), &records, nullptr, nullptr, &searchTexts(kind)});
    }
    const auto cached = m_searchCache.constFind(lq);
    // The cache comes first. Results made without AI are never cached, so they reach the list
    // through remoteResults(), as long as the store's answer still fits the query.
    const QList<SmartSearchResult> remote = cached != m_searchCache.cend() ? *cached : remoteResults(t);
    // Runs parallel to remote: entry i holds the texts of hit i.
    QList<SmartSearch::Texts> remoteTexts;
    for (const SmartSearchResult &hit : remote)
        remoteTexts.append(SmartSearch::normalized(SmartSearch::textsOf(hit.record)));
    const QSet<QUuid> hidden = m_appState.hiddenSearchItemIDs();
    // A record is hidden by its own id or, if it is a backend row standing for a deferred item, by
    // the id of that item.
    const auto isHidden = [&hidden](const WorkspaceRecord &record) {
        if (hidden.isEmpty())
            return false;
        if (hidden.contains(record.id()))
            return true;
        const auto target = record.library ? deferredTargetOf(*record.library) : std::nullopt;
        return target && hidden.contains(*target);
    };
    d.searchResults = SmartSearch::search(lists, remote, remoteTexts, isHidden, t);
    return *d.searchResults;
}

// Ends the search, then looks for the hit's id among the local records. A match is selected in
// place; anything else can only open as a browser tab.
void WorkspaceVM::openSearchResult(const SmartSearchResult &result)
{
    setSearchQueryText(QString());
    setSearchState(SearchState::idle);
    const QUuid id = result.record.id();
    for (const auto *list : {&laterRecords(), &todoRecords(), &libraryRecords()})
        for (const WorkspaceRecord &r : *list)
            if (r.id() == id) {
                // The scope of the hit picks the panel, not the list in which the id was found; a
                // library hit leaves the panel alone.
                if (result.scope == QLatin1String("later"))
                    setDeferredPanel(WorkspaceSection::later);
                else if (result.scope == QLatin1String("todo"))
                    setDeferredPanel(WorkspaceSection::todo);
                select(result.record);
                return;
            }
    // A hit the workspace does not hold opens as a page, and only a web address does.
    const QUrl url = LinkGate::webAddress(result.record.url().value_or(QString()));
    // A hit without a valid web address opens nothing.
    if (url.isValid())
        openBrowserTab(url, WorkspaceRules::sourceLabel(result.record.source(), result.record.domain()), result.record);
}

// In the graph the query stays and a counter grows, so submitting the same words twice still
// signals twice. In other sections the text goes to the chat.
void WorkspaceVM::submitSearchField()
{
    if (m_section == WorkspaceSection::graph) {
        ++m_graphJumpToken;
        emit graphJumpTokenChanged();
        return;
    }
    submitSearchToAgent();
}

void WorkspaceVM::submitSearchToAgent()
{
    // Comes first because the next line empties the query it reads.
    openChat(m_searchQuery);
    setSearchQueryText(QString());
    setSearchState(SearchState::idle);
    setSearchFieldFocused(false);
}

QString WorkspaceVM::searchScopeLabel(const QString &scope, NativeAppLanguage language)
{
    if (scope == QLatin1String("later"))
        return WorkspaceCopy::t(L::later, language);
    if (scope == QLatin1String("todo"))
        return WorkspaceCopy::t(L::todo, language);
    // Any scope other than the two above is labelled as library.
    return WorkspaceCopy::t(L::library, language);
}

// Takes the library records out of the results in their order; searchRowHits() takes the rest, so
// no hit is in both.
QList<WorkspaceRecord> WorkspaceVM::searchLibraryHits() const
{
    QList<WorkspaceRecord> out;
    for (const SmartSearchResult &hit : searchResults())
        if (hit.record.kind == WorkspaceRecord::Kind::library) {
            // A copy, so the best-match mark can be set without changing the kept results.
            WorkspaceRecord record = hit.record;
            record.searchBestMatch = hit.isBestMatch;
            out.append(std::move(record));
        }
    return out;
}

// Goes by the record's kind, so a backend row matched to a local to-do lands here and not among
// the library hits.
QList<SmartSearchResult> WorkspaceVM::searchRowHits() const
{
    QList<SmartSearchResult> out;
    for (const SmartSearchResult &hit : searchResults())
        if (hit.record.kind != WorkspaceRecord::Kind::library)
            out.append(hit);
    return out;
}

QString WorkspaceVM::searchEmptyDetail(const QString &query)
{
    // Quotes the trimmed words: a query of "  tea " is shown as tea between curly quotes.
    return QStringLiteral("\u201C") + TextUtil::trimmed(query) + QStringLiteral("\u201D");
}
