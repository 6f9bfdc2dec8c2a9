// The store's processing requests, library search, deletions, trash, restore and
// purge, against the local backend with recorded requests and injected failures.

#include "LocalBackendStore.h"
#include "StoreTestAccess.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "Support/Clock.h"
#include "Support/IsoDate.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Projects a list to its ids in list order, keeping duplicates, so that one comparison against a
// list of ids checks membership, order and count together. T needs a public member id.
template <class T>
QList<QUuid> idsOf(const QList<T> &list)
{
    QList<QUuid> ids;
    for (const T &e : list)
        ids.append(e.id);
    return ids;
}

// The lists at the first emission of one of the store's signals: errorMessage
// is written last before a deletion's reload starts, isRefreshing first when
// that reload starts (which rewrites errorMessage and prunes the image cache).
struct StoreView {
    // Stays false until the watched signal has fired. Tests check it before the other fields,
    // because a view that was never filled would otherwise pass checks such as trash.isEmpty().
    bool taken = false;
    QList<NativeLibraryItem> libraryItems;
    QList<NativeFolderItem> folderItems;
    QList<FavoriteFolder> folders;
    QList<NativeTrashEntry> trash;
    QList<DeferredItem> items;
    std::optional<QString> errorMessage;
};

// A one-shot latch: the first emission fills the view and later ones return early, so the reload
// that follows cannot overwrite what was seen before it. The connected lambda holds this object's
// address, so the object must not be copied or moved while connected.
class StoreWatch {
public:
    StoreWatch(NativeAppState &store, void (NativeAppState::*signal)(), std::function<void()> also = {})
    {
        // No receiver is given, so the lambda runs directly inside the emission and reads the
        // store exactly as it is at that moment. It also means that nothing but the destructor or
        // the end of the store cuts the connection.
        m_connection = QObject::connect(&store, signal, [this, &store, also] {
            if (view.taken)
                return;
            // Set before the lists are read and before the extra callback runs, so an emission
            // nested inside either of them cannot start a second capture.
            view.taken = true;
            view.libraryItems = store.libraryItems();
            view.folderItems = store.folderItems();
            view.folders = store.folders();
            view.trash = store.trashEntries();
            view.items = store.items();
            view.errorMessage = store.errorMessage();
            // Runs in the same emission, after the view is filled. purge() uses it to look at a
            // file on disk at the instant the reload begins.
            if (also)
                also();
        });
    }
    // The lambda refers to this object and, through the callback, possibly to locals of the test,
    // while the store outlives both. Without the disconnect a later emission would write into a
    // dead stack frame.
    ~StoreWatch() { QObject::disconnect(m_connection); }
    StoreView view;

private:
    QMetaObject::Connection m_connection;
};

// What the backend answers to a refused call, and the sentence the user sees for it.
QByteArray refusalBody()
{
    // holdFailing() sends these bytes and refusalText() translates the same bytes, so the expected
    // sentence and the injected answer cannot drift apart.
    return QJsonDocument(QJsonObject{{"code", "XX000"}, {"message", "refused"}, {"details", QJsonValue()},
                                     {"hint", QJsonValue()}})
        .toJson(QJsonDocument::Compact);
}

// Asks the client's own translation instead of spelling the sentence out. The tests therefore
// check that the store publishes that sentence, and do not depend on its wording.
std::optional<QString> refusalText()
{
    return NativeSupabaseClient::userFacingServerMessage(refusalBody());
}

// Counts the replies the store's client has read for one path. The manager
// announces a reply just before the waiting coroutine resumes in the same
// signal, so once the count is reached the reader has run on to its next wait.
class ReplyCounter {
public:
    // Counting starts at construction, so replies read earlier do not count. Create the counter
    // before releasing the held request it is meant to observe.
    ReplyCounter(QNetworkAccessManager &network, const QString &path)
    {
        m_connection = QObject::connect(&network, &QNetworkAccessManager::finished, [this, path](QNetworkReply *reply) {
            // Compares the path without its query and ignores the method: a GET and a PATCH of one
            // path both raise the count.
            if (reply->url().path() == path)
                ++count;
        });
    }
    ~ReplyCounter() { QObject::disconnect(m_connection); }
    int count = 0;

private:
    QMetaObject::Connection m_connection;
};

// Lowercases the id from the request body, because the tests compare it with UuidCase::Lower text.
// A missing key gives an empty string, which then fails the comparison instead of stopping the
// test.
QString itemIDText(const DevHttpRequest &request, const char *key)
{
    return LocalBackendStore::bodyObject(request).value(QLatin1String(key)).toString().toLower();
}

} // namespace

// The tests share one backend environment and one manual clock. Their usual course is to arrange
// rows through client(), bring them into the store with loadStore(), start recording, act on
// store(), and wait for a flag or for reloaded(). Recording has to start after the arranging load,
// because reloaded() judges by the recorded requests.
class TestStoreTrash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Processing requests
    void processingBatch_data();
    void processingBatch();
    void processingFailuresStayQuiet();
    void singleItemRequestsAreNeverCoalesced();

    // Search
    void searchSkipsKeystrokesTypedDuringThePause();
    void searchAppliesOnlyTheNewestReply();
    void supersededSearchStopsItsFallbacks();
    void searchRoutes_data();
    void searchRoutes();
    void blankQueryVoidsTheSearchInFlight();
    void hiddenSearchItemIDs();

    // Deletion, trash, restore and purge
    void deleteFavoriteMovesItToTheTrash();
    void deleteFavoriteFailurePutsItBack_data();
    void deleteFavoriteFailurePutsItBack();
    void pendingDeletionIgnoresRepeatsAndLoads();
    void deletionAnsweredAfterSignOutChangesNothing();
    void deleteDeferred_data();
    void deleteDeferred();
    void deleteDeferredFailurePutsItBack_data();
    void deleteDeferredFailurePutsItBack();
    void purge_data();
    void purge();
    void purgeFailureAppendsTheEntry();
    void restore_data();
    void restore();

private:
    NativeAppState &store() { return m_env.store(); }
    // This is the store's own client, but calling it directly bypasses the store's lists. Rows
    // made or deleted this way show up in the store after the next loadStore().
    NativeSupabaseClient &client() { return m_env.store().supabase(); }
    QString accessToken() const;
    QUuid addFolder(const QString &name);
    NativeLibraryItem addLink(const QString &title, std::optional<QUuid> folder = std::nullopt);
    void linkToFolder(const QUuid &item, const QUuid &folder);
    DeferredItem addDeferred(DeferredItemType type, const QString &title,
                             std::optional<QDateTime> expiresAt = std::nullopt);
    void queueJobs(const QList<QUuid> &itemIDs);
    void holdFailing(const QByteArray &method, const QString &path);
    // A round trip through the store's client, after which requests that were
    // sent before it have reached the backend.
    void settle();
    // The reload that ends every deletion and purge has run to its end.
    bool reloaded();
    // Blocks until the load has ended and drops its result; a failed load shows up in the list
    // checks that follow it.
    void loadStore() { run(store().loadUserData(false)); }

    LocalBackendStore m_env;
    // Starts at the real time and is moved by advance() in the tests. That lets a search pause end
    // on an exact millisecond, and lets deletedAt be compared with now() for equality.
    ManualClock m_clock{QDateTime::currentDateTimeUtc()};
    QUuid m_folder;
    // Counts on through the whole run and is not reset in init(). The order between the rows of
    // one test is what matters, not the absolute values.
    int m_sortOrder = 0;
};

void TestStoreTrash::initTestCase()
{
    // Redirects the standard cache and data locations to test directories, so the files these
    // tests write and remove are not the user's own. It has to come before anything asks for such
    // a path.
    QStandardPaths::setTestModeEnabled(true);
    // Installed before the environment starts, so that code running from there on already finds
    // the manual clock.
    Clock::setShared(&m_clock);
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

void TestStoreTrash::cleanupTestCase()
{
    // The environment stops first, while the clock it may still ask is in place. The shared
    // pointer is then cleared because the clock is a member of this object and dies with it.
    m_env.stop();
    Clock::setShared(nullptr);
}

void TestStoreTrash::init()
{
    // Runs before every data row, not just once per test function. Signing in comes first because
    // creating the folder needs the session.
    m_env.signIn();
    m_folder = addFolder(QStringLiteral("Inbox"));
}

void TestStoreTrash::cleanup()
{
    // A test that stopped half-way leaves no blocked request or unused failure to the next.
    m_env.backend().releaseHeld();
    if (QTest::currentTestFailed())
        m_env.backend().resetData();
}

QString TestStoreTrash::accessToken() const
{
    // Needs a signed-in session, since the result of read() is dereferenced unchecked; init()
    // provides it. The cast is there because this method is const while sessions() is reached
    // through a non-const environment.
    return const_cast<LocalBackendStore &>(m_env).sessions().read()->accessToken;
}

QUuid TestStoreTrash::addFolder(const QString &name)
{
    const auto out = run(client().createFolder(name, 30, std::nullopt, std::nullopt));
    if (!out.ok())
        QTest::qFail("a folder could not be created", __FILE__, __LINE__);
    // qFail records the failure but does not leave the function, so a value must still be
    // returned. The null id stands for a folder that was not made.
    return out.ok() ? out.value->id : QUuid();
}

NativeLibraryItem TestStoreTrash::addLink(const QString &title, std::optional<QUuid> folder)
{
    const QString url = u"https://example.com/" + title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    // Without an explicit folder the link goes into the Inbox made by init(). The folder counts
    // expected in the deletion test rely on this.
    const auto out = run(client().addLibraryLink(title, url, std::nullopt, folder.value_or(m_folder)));
    if (!out.ok())
        QTest::qFail("a link could not be saved", __FILE__, __LINE__);
    return out.ok() ? *out.value : NativeLibraryItem();
}

void TestStoreTrash::linkToFolder(const QUuid &item, const QUuid &folder)
{
    // addLink() files an item in one folder; a second membership is written here as a row of its
    // own. The body is a list even for a single row.
    const QList<QJsonObject> rows{QJsonObject{{"user_id", uuidText(m_env.userID)},
                                              {"folder_id", uuidText(folder)},
                                              {"item_id", uuidText(item)},
                                              {"sort_order", 0}}};
    const NativeRequestBody body = rows;
    const auto out = run(client().request<EmptyResponse>(QStringLiteral("/rest/v1/library_folder_items"), "POST", body,
                                                         accessToken(), {}, 15));
    if (!out.ok())
        QTest::qFail("a folder link could not be made", __FILE__, __LINE__);
}

DeferredItem TestStoreTrash::addDeferred(DeferredItemType type, const QString &title, std::optional<QDateTime> expiresAt)
{
    // Writes the row directly instead of going through the client's create call, which lets a test
    // choose the expiry and gives rows a rising sort_order in the order they are made.
    QJsonObject row{{"user_id", uuidText(m_env.userID)},
                    {"title", title},
                    {"item_type", type == DeferredItemType::task ? "task" : "read_later"},
                    {"status", "pending"},
                    {"priority", "normal"},
                    {"sort_order", m_sortOrder++}};
    if (type == DeferredItemType::readLater)
        row.insert("url", QString(u"https://example.com/later/" + title));
    // The key is left out altogether when no expiry is given, rather than being sent as null.
    if (expiresAt)
        row.insert("expires_at", IsoDate::format(*expiresAt));
    const NativeRequestBody body = QList<QJsonObject>{row};
    // The Prefer header asks for the created row in the reply. The returned item thus carries the
    // id and other values the backend assigned, which the tests later compare with.
    const auto out = run(client().request<QList<DeferredItem>>(
        QStringLiteral("/rest/v1/deferred_items"), "POST", body, accessToken(),
        {{QStringLiteral("Prefer"), QStringLiteral("return=representation")}}, 15));
    // The order of the two checks matters: the value is touched only when the call succeeded. An
    // empty reply counts as a failure too, since first() below needs an element.
    if (!out.ok() || out.value->isEmpty()) {
        QTest::qFail("a read-later or to-do item could not be created", __FILE__, __LINE__);
        return {};
    }
    return out.value->first();
}

void TestStoreTrash::queueJobs(const QList<QUuid> &itemIDs)
{
    // Fills the job table directly in the backend's database, because the tests need exact control
    // over which jobs wait and how old they are.
    DevDb &db = m_env.backend().db();
    const QString uid = uuidText(m_env.userID, UuidCase::Lower);
    // Clears this user's jobs of any status first, so the queue holds exactly the jobs inserted
    // below. Called with an empty list, the function leaves an empty queue.
    db.run(QStringLiteral("DELETE FROM ai_jobs WHERE user_id = ?"), {uid});
    // One second apart, so "oldest first" has one answer.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (qsizetype i = 0; i < itemIDs.size(); ++i) {
        // The base lies an hour back and job i gets i seconds more, so 15 jobs span 3600 to 3586
        // seconds ago. The stamps have the same width and zone, which makes text order equal to
        // time order.
        const QString at = base.addSecs(i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000+00:00"));
        db.run(QStringLiteral("INSERT INTO ai_jobs (id, user_id, item_id, job_type, status, created_at, updated_at) "
                              "VALUES (?, ?, ?, 'process', 'queued', ?, ?)"),
               {QUuid::createUuid().toString(QUuid::WithoutBraces), uid, uuidText(itemIDs[i], UuidCase::Lower), at, at});
    }
}

void TestStoreTrash::holdFailing(const QByteArray &method, const QString &path)
{
    // Unlike failNext(), which is used where the refusal may come at once, this parks the request
    // until releaseHeld() and answers it with the 500 afterwards. The test can change the store's
    // lists in between.
    DevInjection injection;
    injection.method = method;
    injection.path = path;
    injection.status = 500;
    injection.hold = true;
    injection.body = refusalBody();
    m_env.backend().inject(injection);
}

void TestStoreTrash::settle()
{
    QVERIFY(run(client().loadFolderItems()).ok());
}

bool TestStoreTrash::reloaded()
{
    // The flag alone is not enough, since it is also false before the reload has started; the
    // recorded GET shows that a load got going. A GET left over from an earlier load would satisfy
    // this too early, so record() must be called after that load.
    return !m_env.requests("GET", QStringLiteral("/rest/v1/deferred_items")).isEmpty() && !store().isUserDataLoadRunning();
}

// ---- Processing requests ----

void TestStoreTrash::processingBatch_data()
{
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<QList<int>>("jobs");        // item index per queued job, oldest first
    QTest::addColumn<QList<int>>("firstBatch");  // item indexes asked for, in order
    QTest::addColumn<QList<int>>("secondBatch");

    QList<int> fifteen, firstTen, lastFive;
    // Indexes 0 to 9 go to the first batch and 10 to 14 to the second, matching the limit of ten
    // jobs per read.
    for (int i = 0; i < 15; ++i)
        (fifteen << i, i < 10 ? firstTen << i : lastFive << i);
    QTest::newRow("15 jobs: the 10 oldest, then the rest") << 15 << fifteen << firstTen << lastFive;
    // Item 0 has two jobs but is asked for once, at the place of its older job. The empty second
    // batch says that its duplicate job must not bring the item back on the next run.
    QTest::newRow("two jobs of one item: one request") << 3 << QList<int>{0, 1, 0, 2} << QList<int>{0, 1, 2} << QList<int>{};
}

void TestStoreTrash::processingBatch()
{
    QFETCH(int, itemCount);
    QFETCH(QList<int>, jobs);
    QFETCH(QList<int>, firstBatch);
    QFETCH(QList<int>, secondBatch);

    QList<QUuid> items;
    for (int i = 0; i < itemCount; ++i)
        items << addLink(QStringLiteral("Queued %1").arg(i)).id;
    QList<QUuid> queued;
    // Turns the indexes of the data row into ids. An index that occurs twice gives two jobs for
    // the same item.
    for (int index : jobs)
        queued << items[index];
    queueJobs(queued);

    // Both passes run the same steps on the queue as the previous pass left it. Recording restarts
    // in each, so the counts below belong to one batch.
    for (const QList<int> &expected : {firstBatch, secondBatch}) {
        m_env.record();
        store().enqueuePendingLibraryProcessing();
        // Checked without waiting: the call must raise the flag before it returns, or the second
        // call below could not tell that a batch is under way.
        QVERIFY(store().isLibraryProcessingRunning());
        store().enqueuePendingLibraryProcessing(); // joins nothing and starts nothing
        QVERIFY(waitUntil([&] { return !store().isLibraryProcessingRunning(); }));

        // A single read of the queue, although the store was asked twice, shows that the second
        // call started no batch of its own.
        const auto reads = m_env.requests("GET", QStringLiteral("/rest/v1/ai_jobs"));
        QCOMPARE(reads.size(), 1);
        QVERIFY(reads.first().query.contains("limit=10"));
        QStringList asked;
        for (const DevHttpRequest &r : m_env.requests("POST", QStringLiteral("/functions/v1/process-library-item")))
            asked << itemIDText(r, "item_id");
        QStringList wanted;
        for (int index : expected)
            wanted << uuidText(items[index], UuidCase::Lower);
        // Compared unsorted on purpose: the requests must go out oldest job first, not just for
        // the right items.
        QCOMPARE(asked, wanted);
    }
}

void TestStoreTrash::processingFailuresStayQuiet()
{
    const QList<QUuid> items{addLink(QStringLiteral("First")).id, addLink(QStringLiteral("Second")).id,
                             addLink(QStringLiteral("Third")).id};
    queueJobs(items);
    // A marker text. Finding it unchanged later shows that a background failure neither replaced
    // the message nor cleared it.
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));

    // The first item's request fails; the others are still asked for.
    m_env.record();
    // Fails a single request. Three recorded requests then mean that the batch went on to the
    // second and third items after the refusal.
    m_env.failNext("POST", QStringLiteral("/functions/v1/process-library-item"), 500);
    store().enqueuePendingLibraryProcessing();
    QVERIFY(waitUntil([&] { return !store().isLibraryProcessingRunning(); }));
    QCOMPARE(m_env.requests("POST", QStringLiteral("/functions/v1/process-library-item")).size(), 3);
    QCOMPARE(store().errorMessage(), std::optional<QString>(QStringLiteral("earlier")));

    // A batch that cannot read the queue still frees the field for the next one.
    m_env.record();
    m_env.failNext("GET", QStringLiteral("/rest/v1/ai_jobs"), 500);
    store().enqueuePendingLibraryProcessing();
    QVERIFY(waitUntil([&] { return !store().isLibraryProcessingRunning(); }));
    QCOMPARE(store().errorMessage(), std::optional<QString>(QStringLiteral("earlier")));
    store().enqueuePendingLibraryProcessing();
    QVERIFY(waitUntil([&] { return !store().isLibraryProcessingRunning(); }));
    // Two reads: the one that was refused and the one of the batch started after it. The second
    // would be missing if the failed batch had left the running flag set.
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/ai_jobs")).size(), 2);
    // Of the three jobs, the two answered normally are no longer queued. The one whose request got
    // the 500 is still waiting, so this batch asks for one item.
    QCOMPARE(m_env.requests("POST", QStringLiteral("/functions/v1/process-library-item")).size(), 1);
    QCOMPARE(store().errorMessage(), std::optional<QString>(QStringLiteral("earlier")));
}

void TestStoreTrash::singleItemRequestsAreNeverCoalesced()
{
    const NativeLibraryItem a = addLink(QStringLiteral("Side A"));
    const NativeLibraryItem b = addLink(QStringLiteral("Side B"));
    // With an empty queue the batch has nothing to ask for, so the processing requests counted
    // below come from the single-item calls alone.
    queueJobs({});
    m_env.record();
    m_env.holdNext("GET", QStringLiteral("/rest/v1/ai_jobs"));
    store().enqueuePendingLibraryProcessing();
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));

    // The first request for a blocks; the second item and a repeat of the first
    // go out anyway, beside the batch that is still reading its queue.
    m_env.holdNext("POST", QStringLiteral("/functions/v1/process-library-item"));
    store().enqueueLibraryProcessing(a.id);
    store().enqueueLibraryProcessing(b.id);
    store().enqueueLibraryProcessing(a.id);
    // The first request is still held at this point. If the calls waited for one another or merged
    // repeats, the count would stop below 3 and the wait would time out.
    QVERIFY(waitUntil(
        [&] { return m_env.requests("POST", QStringLiteral("/functions/v1/process-library-item")).size() == 3; }));
    QStringList asked;
    for (const DevHttpRequest &r : m_env.requests("POST", QStringLiteral("/functions/v1/process-library-item")))
        asked << itemIDText(r, "item_id");
    // The requests are independent of each other, so their order of arrival is not fixed. Both
    // lists are sorted and the comparison covers ids and repeats; item a must appear twice.
    asked.sort();
    QStringList wanted{uuidText(a.id, UuidCase::Lower), uuidText(a.id, UuidCase::Lower), uuidText(b.id, UuidCase::Lower)};
    wanted.sort();
    QCOMPARE(asked, wanted);
    QVERIFY(store().isLibraryProcessingRunning());
    // The two held requests are the batch's read of the queue and the first request for item a.
    QCOMPARE(m_env.backend().releaseHeld(), 2);
    QVERIFY(waitUntil([&] { return !store().isLibraryProcessingRunning(); }));
}

// ---- Search ----

void TestStoreTrash::searchSkipsKeystrokesTypedDuringThePause()
{
    const NativeLibraryItem alpha = addLink(QStringLiteral("Alpha notes"));
    addLink(QStringLiteral("Beta guide"));
    m_env.record();

    store().searchLibrary(QStringLiteral("a"));
    QVERIFY(store().isLibrarySearchLoading());
    QVERIFY(!store().librarySearchResults());
    // The keystrokes fall at 0, 100 and 200 ms, and the pause is 250 ms from the latest one. The
    // first two pauses would have ended at 250 and 350 ms; the last ends at 450 ms. Advancing by
    // 249 reaches 449 with one sleeper left, and the final millisecond lets it go.
    m_clock.advance(100ms);
    store().searchLibrary(QStringLiteral("al"));
    m_clock.advance(100ms);
    store().searchLibrary(QStringLiteral("  alpha\n"));
    m_clock.advance(249ms);
    QCOMPARE(m_clock.pendingSleepers(), 1);
    m_clock.advance(1ms);
    // The manual clock governs the pause, but the request itself travels in real time, so the test
    // has to wait for it.
    QVERIFY(waitUntil([&] { return !store().isLibrarySearchLoading(); }));

    // Only the last keystroke was sent, trimmed, and only it completed.
    const auto sent = m_env.requests("POST", QStringLiteral("/functions/v1/search-library-items"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(LocalBackendStore::bodyObject(sent.first()).value("query").toString(), QStringLiteral("alpha"));
    QCOMPARE(store().librarySearchCompletedQuery(), QStringLiteral("alpha"));
    QVERIFY(store().librarySearchResults());
    QCOMPARE(idsOf(*store().librarySearchResults()), QList<QUuid>{alpha.id});
    QVERIFY(!store().librarySearchFailed());
}

void TestStoreTrash::searchAppliesOnlyTheNewestReply()
{
    addLink(QStringLiteral("Alpha notes"));
    const NativeLibraryItem beta = addLink(QStringLiteral("Beta guide"));

    // The older search has its rows and waits on their tags when the newer starts.
    ReplyCounter tagReplies(m_env.network(), QStringLiteral("/rest/v1/library_item_user_tags"));
    // Holds one request, the older search's. The newer search reads its tags unhindered and can
    // finish first.
    m_env.holdNext("GET", QStringLiteral("/rest/v1/library_item_user_tags"));
    store().searchLibrary(QStringLiteral("alpha"));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    store().searchLibrary(QStringLiteral("beta"));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return !store().isLibrarySearchLoading(); }));
    QCOMPARE(idsOf(*store().librarySearchResults()), QList<QUuid>{beta.id});

    // Its reply, arriving last, changes nothing.
    QSignalSpy results(&store(), &NativeAppState::librarySearchResultsChanged);
    QSignalSpy completed(&store(), &NativeAppState::librarySearchCompletedQueryChanged);
    QCOMPARE(m_env.backend().releaseHeld(), 1);
    // Both searches read tags, so a count of 2 means that the held request has ended as well.
    // Checking earlier could pass merely because the old reply had not arrived yet.
    QVERIFY(waitUntil([&] { return tagReplies.count == 2; }));
    QCOMPARE(results.size(), 0);
    QCOMPARE(completed.size(), 0);
    QCOMPARE(idsOf(*store().librarySearchResults()), QList<QUuid>{beta.id});
    QCOMPARE(store().librarySearchCompletedQuery(), QStringLiteral("beta"));
}

void TestStoreTrash::supersededSearchStopsItsFallbacks()
{
    addLink(QStringLiteral("Alpha notes"));
    const NativeLibraryItem beta = addLink(QStringLiteral("Beta guide"));
    m_env.record();
    m_env.holdNext("POST", QStringLiteral("/functions/v1/search-library-items"));
    store().searchLibrary(QStringLiteral("alpha"));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));

    // The newer call gives up the older request; the older must not take its
    // failure for a reason to ask the slower routes.
    store().searchLibrary(QStringLiteral("beta"));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return !store().isLibrarySearchLoading(); }));
    // The backend still holds the older request even though the client has stopped waiting for it,
    // hence the count of 1.
    QCOMPARE(m_env.backend().releaseHeld(), 1);
    // Proving that something was not sent needs a fixed point: a fallback request sent before this
    // round trip would have been recorded by the time it returns.
    settle();
    // One request for each of the two queries. A third would mean that one of them was asked
    // again.
    QCOMPARE(m_env.requests("POST", QStringLiteral("/functions/v1/search-library-items")).size(), 2);
    QCOMPARE(m_env.requests("POST", QStringLiteral("/rest/v1/rpc/search_library_items")).size(), 0);
    QCOMPARE(idsOf(*store().librarySearchResults()), QList<QUuid>{beta.id});
    QVERIFY(!store().librarySearchFailed());
}

void TestStoreTrash::searchRoutes_data()
{
    QTest::addColumn<QStringList>("failing"); // routes that answer 500
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("requests");

    const QString function = QStringLiteral("/functions/v1/search-library-items");
    const QString confidence = QStringLiteral("/rest/v1/rpc/search_library_items_with_confidence");
    const QString plain = QStringLiteral("/rest/v1/rpc/search_library_items");
    // The routes are tried in the order function, ranked procedure, plain procedure, and the
    // search stops at the first that answers. The expected request count is therefore the number
    // of failing routes plus one, except in the last row, where no route is left and it stays 3.
    QTest::newRow("function answers") << QStringList{} << false << 1;
    QTest::newRow("function fails: ranked procedure") << QStringList{function} << false << 2;
    QTest::newRow("two fail: plain procedure") << QStringList{function, confidence} << false << 3;
    QTest::newRow("every route fails") << QStringList{function, confidence, plain} << true << 3;
}

void TestStoreTrash::searchRoutes()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, failed);
    QFETCH(int, requests);

    const NativeLibraryItem alpha = addLink(QStringLiteral("Alpha notes"));
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();
    for (const QString &path : failing)
        m_env.failNext("POST", path, 500);
    store().searchLibrary(QStringLiteral(" alpha "));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return !store().isLibrarySearchLoading(); }));

    // Adds up the requests under both prefixes, so an unexpected extra attempt on any of these
    // routes would show in the sum.
    QCOMPARE(m_env.requests("POST", QStringLiteral("/functions/v1/")).size()
                 + m_env.requests("POST", QStringLiteral("/rest/v1/rpc/")).size(),
             requests);
    QCOMPARE(store().librarySearchFailed(), failed);
    // The completed query is set even when every route has failed. It says which text the current
    // state belongs to, not that the search succeeded.
    QCOMPARE(store().librarySearchCompletedQuery(), QStringLiteral("alpha"));
    QVERIFY(store().librarySearchResults()); // present, also when empty
    QCOMPARE(idsOf(*store().librarySearchResults()), failed ? QList<QUuid>{} : QList<QUuid>{alpha.id});
    // A failed search is reported through librarySearchFailed(); the general error text keeps what
    // it had.
    QCOMPARE(store().errorMessage(), std::optional<QString>(QStringLiteral("earlier")));

    // The next search starts clean at once.
    store().searchLibrary(QStringLiteral("alpha"));
    // These checks come before the clock moves: starting a search must clear the old outcome at
    // the call, not when the pause ends.
    QVERIFY(!store().librarySearchFailed());
    QVERIFY(store().isLibrarySearchLoading());
    QVERIFY(!store().librarySearchResults());
    QCOMPARE(store().librarySearchCompletedQuery(), QString());
    // Lets the second search finish, so that no sleeper or request of it reaches into the next
    // test.
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return !store().isLibrarySearchLoading(); }));
}

void TestStoreTrash::blankQueryVoidsTheSearchInFlight()
{
    addLink(QStringLiteral("Alpha notes"));
    m_env.record();
    ReplyCounter tagReplies(m_env.network(), QStringLiteral("/rest/v1/library_item_user_tags"));
    m_env.holdNext("GET", QStringLiteral("/rest/v1/library_item_user_tags"));
    store().searchLibrary(QStringLiteral("alpha"));
    m_clock.advance(250ms);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));

    // Spaces, a newline and a tab count as blank once trimmed. Such a call resets the search at
    // once and must also make the reply still under way worthless.
    store().searchLibrary(QStringLiteral(" \n\t "));
    QVERIFY(!store().isLibrarySearchLoading());
    QVERIFY(!store().librarySearchResults());
    QCOMPARE(store().librarySearchCompletedQuery(), QString());
    QVERIFY(!store().librarySearchFailed());
    // A blank query starts no pause, so nothing is left waiting on the clock.
    QCOMPARE(m_clock.pendingSleepers(), 0);

    QCOMPARE(m_env.backend().releaseHeld(), 1);
    // Waits until the abandoned search has read its tags reply. The checks after it repeat the
    // earlier ones, to show that the late reply brought nothing back.
    QVERIFY(waitUntil([&] { return tagReplies.count == 1; }));
    QVERIFY(!store().isLibrarySearchLoading());
    QVERIFY(!store().librarySearchResults());
    QCOMPARE(store().librarySearchCompletedQuery(), QString());
    QCOMPARE(m_env.requests("POST", QStringLiteral("/functions/v1/search-library-items")).size(), 1);
}

void TestStoreTrash::hiddenSearchItemIDs()
{
    const NativeLibraryItem item = addLink(QStringLiteral("Pending"));
    loadStore();
    QList<NativeTrashEntry> trash;
    // One entry of each kind is made because hiding applies to read-later and to-do entries as
    // well as to library items.
    for (NativeTrashKind kind : {NativeTrashKind::readLater, NativeTrashKind::task, NativeTrashKind::favorite}) {
        NativeTrashEntry entry;
        entry.id = QUuid::createUuid();
        entry.kind = kind;
        trash << entry;
    }
    testAccess(store()).setTrashEntries(trash);
    QCOMPARE(store().hiddenSearchItemIDs(), (QSet<QUuid>{trash[0].id, trash[1].id, trash[2].id}));

    // Hidden from the moment the deletion starts, before any trash entry exists.
    m_env.record();
    m_env.holdNext("PATCH", QStringLiteral("/rest/v1/library_items"));
    // The returned task is ignored, but the coroutine has already run up to its first wait.
    // Whatever the store changes before asking the backend can therefore be checked on the next
    // line.
    store().deleteFavorite(item);
    QVERIFY(store().hiddenSearchItemIDs().contains(item.id));
    QVERIFY(!idsOf(store().trashEntries()).contains(item.id));
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return reloaded(); }));
    QVERIFY(store().hiddenSearchItemIDs().contains(item.id)); // now through its trash entry
}

// ---- Deletion, trash, restore and purge ----

void TestStoreTrash::deleteFavoriteMovesItToTheTrash()
{
    const QUuid second = addFolder(QStringLiteral("Second"));
    const NativeLibraryItem other = addLink(QStringLiteral("Stays"));
    NativeLibraryItem item = addLink(QStringLiteral("Goes"));
    linkToFolder(item.id, second);
    loadStore();
    // Returns -1 for a folder that is not in the list, so a missing folder cannot be mistaken for
    // an empty one, whose count is 0.
    const auto countOf = [](const QList<FavoriteFolder> &folders, const QUuid &id) {
        for (const FavoriteFolder &f : folders)
            if (f.id == id)
                return f.itemCount;
        return qint64(-1);
    };
    // The first folder holds both links. The second holds only the item about to be deleted, so
    // after the deletion the counts should be 1 and 0.
    QCOMPARE(countOf(store().folders(), m_folder), 2);
    QCOMPARE(countOf(store().folders(), second), 1);

    // An earlier library entry of the id is replaced; an entry of another kind stays.
    NativeTrashEntry old;
    old.id = item.id;
    old.kind = NativeTrashKind::favorite;
    old.title = QStringLiteral("old");
    NativeTrashEntry sameIDOtherKind = old;
    sameIDOtherKind.kind = NativeTrashKind::readLater;
    testAccess(store()).setTrashEntries({old, sameIDOtherKind});
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));

    // A present but empty document type is carried over as it is.
    item.metadata.insert(QStringLiteral("document_type"), QString());
    // Connected after the marker text was set, so that change is not the one captured. The first
    // emission seen is the deletion clearing the message.
    StoreWatch watch(store(), &NativeAppState::errorMessageChanged);
    m_env.record();
    store().deleteFavorite(item);
    QVERIFY(!idsOf(store().libraryItems()).contains(item.id));
    QCOMPARE(store().folderItems().size(), 3); // memberships wait for the backend's answer
    QVERIFY(waitUntil([&] { return reloaded(); }));

    const StoreView &at = watch.view;
    QVERIFY(at.taken);
    QCOMPARE(at.errorMessage, std::nullopt);
    QCOMPARE(idsOf(at.libraryItems), QList<QUuid>{other.id});
    for (const NativeFolderItem &link : at.folderItems)
        QVERIFY(link.favoriteID != item.id);
    QCOMPARE(countOf(at.folders, m_folder), 1);
    QCOMPARE(countOf(at.folders, second), 0);
    QCOMPARE(at.trash.size(), 2);
    // The entry of the other kind keeps its place and the new one is appended. The old library
    // entry with the same id is gone, which is why the size is 2 and not 3.
    QCOMPARE(at.trash[0], sameIDOtherKind);
    const NativeTrashEntry &made = at.trash[1];
    QCOMPARE(made.id, item.id);
    QCOMPARE(made.kind, NativeTrashKind::favorite);
    QCOMPARE(made.title, item.title);
    QCOMPARE(made.url, std::optional<QUrl>(item.url));
    // Exact equality holds because the manual clock has not been moved since the deletion.
    QCOMPARE(made.deletedAt, m_clock.now());
    QCOMPARE(made.libraryKind, std::optional<QString>(QStringLiteral("link")));
    // The inner QString() is present but empty, which differs from nullopt. Treating empty text as
    // absent would lose that difference.
    QCOMPARE(made.documentType, std::optional<QString>(QString()));
    QCOMPARE(made.expiresAt, std::nullopt);

    // The stored snapshot must leave the item out as well, or a start from the cache would show a
    // deleted link again.
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(idsOf(cached->favorites), QList<QUuid>{other.id});

    // The reload brings the backend's own entry in place of the one made here.
    QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items")).size(), 1);
    QVERIFY(!idsOf(store().libraryItems()).contains(item.id));
    qsizetype entries = 0;
    // Each comparison adds 1 or 0. A result of 2 would mean that the reload had added the
    // backend's entry beside the local one.
    for (const NativeTrashEntry &e : store().trashEntries())
        entries += e.id == item.id && e.kind == NativeTrashKind::favorite;
    QCOMPARE(entries, 1);
}

void TestStoreTrash::deleteFavoriteFailurePutsItBack_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("removedMeanwhile"); // from the front, while the request waits
    QTest::addColumn<int>("expectedIndex");    // -1: not in the list

    // The target stands at index 3 of five items, and its removal leaves four. With none removed
    // meanwhile it returns to 3. With two removed, two are left and index 3 no longer exists, so
    // it goes to the end, index 2. A target that was not listed before the deletion stays out, and
    // indexOf gives -1.
    QTest::newRow("back at its place") << true << 0 << 3;
    QTest::newRow("list shrank meanwhile: at its end") << true << 2 << 2;
    QTest::newRow("not listed: nothing put back") << false << 0 << -1;
}

void TestStoreTrash::deleteFavoriteFailurePutsItBack()
{
    QFETCH(bool, listed);
    QFETCH(int, removedMeanwhile);
    QFETCH(int, expectedIndex);

    QList<NativeLibraryItem> made;
    for (const char *title : {"E", "D", "C", "B", "A"})
        made.prepend(addLink(QString::fromLatin1(title)));
    loadStore();
    QCOMPARE(store().libraryItems().size(), 5);
    const NativeLibraryItem target = store().libraryItems().at(3);
    if (!listed) {
        QList<NativeLibraryItem> without = store().libraryItems();
        without.removeAt(3);
        // Takes the target out behind the store's back. The deletion then finds nothing to remove
        // from the list and has no place to remember.
        testAccess(store()).setLibraryItems(without);
    }
    const QList<FavoriteFolder> foldersBefore = store().folders();
    const QList<NativeFolderItem> linksBefore = store().folderItems();

    StoreWatch watch(store(), &NativeAppState::errorMessageChanged);
    m_env.record();
    holdFailing("PATCH", QStringLiteral("/rest/v1/library_items"));
    store().deleteFavorite(target);
    // Four in either case: the deletion removed the listed target, or the test had already removed
    // it.
    QCOMPARE(store().libraryItems().size(), 4);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // Changes the list while the request is still held, as a load arriving in that time might. The
    // index remembered at the start of the deletion no longer fits the list.
    QList<NativeLibraryItem> shrunk = store().libraryItems();
    shrunk.remove(0, removedMeanwhile);
    testAccess(store()).setLibraryItems(shrunk);
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return reloaded(); }));

    const StoreView &at = watch.view;
    QVERIFY(at.taken);
    QCOMPARE(at.errorMessage, refusalText());
    QCOMPARE(at.libraryItems.indexOf(target), qsizetype(expectedIndex));
    QCOMPARE(at.libraryItems.size(), shrunk.size() + (listed ? 1 : 0));
    // Memberships and folder counts must equal their earlier values exactly, since they are not to
    // change until the backend has agreed.
    QCOMPARE(at.folderItems, linksBefore);
    QCOMPARE(at.folders, foldersBefore);
    QVERIFY(at.trash.isEmpty());

    // Released and reloaded: the backend still has it.
    QVERIFY(idsOf(store().libraryItems()).contains(target.id));
    // The id must be released after the refusal. If it stayed marked as pending, search would go
    // on hiding an item that still exists.
    QVERIFY(!store().hiddenSearchItemIDs().contains(target.id));
}

void TestStoreTrash::pendingDeletionIgnoresRepeatsAndLoads()
{
    const NativeLibraryItem item = addLink(QStringLiteral("Pending"));
    loadStore();
    m_env.record();
    m_env.holdNext("PATCH", QStringLiteral("/rest/v1/library_items"));
    store().deleteFavorite(item);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));

    // A second call, and a purge of the same id, do nothing while it waits.
    store().deleteFavorite(item);
    NativeTrashEntry entry;
    entry.id = item.id;
    entry.kind = NativeTrashKind::favorite;
    const QList<NativeTrashEntry> trashBefore{entry};
    // Puts an entry with the pending id into the trash, so the purge would have something to
    // remove. The unchanged list shows that the pending deletion blocked it before that step.
    testAccess(store()).setTrashEntries(trashBefore);
    store().purge(entry);
    QCOMPARE(store().trashEntries(), trashBefore);

    // A load that reads the row before the backend changed it leaves it out.
    loadStore();
    QVERIFY(!idsOf(store().libraryItems()).contains(item.id));
    QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items")).size(), 1);
    QCOMPARE(m_env.requests("POST", QStringLiteral("/rest/v1/rpc/purge_trashed_library_item")).size(), 0);

    // Restarts the recording because the load above has already sent the GET that reloaded() looks
    // for. Without this the wait could end before the deletion's own reload had begun.
    m_env.record();
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return reloaded(); }));
    QVERIFY(!idsOf(store().libraryItems()).contains(item.id));
}

void TestStoreTrash::deletionAnsweredAfterSignOutChangesNothing()
{
    const NativeLibraryItem item = addLink(QStringLiteral("Pending"));
    loadStore();
    m_env.record();
    holdFailing("PATCH", QStringLiteral("/rest/v1/library_items"));
    store().deleteFavorite(item);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    store().signOut();

    // The spies and the counter are created after signing out. The changes made by the sign-out
    // itself are not counted, and what remains can only come from the late refusal.
    QSignalSpy errors(&store(), &NativeAppState::errorMessageChanged);
    QSignalSpy library(&store(), &NativeAppState::libraryItemsChanged);
    ReplyCounter refused(m_env.network(), QStringLiteral("/rest/v1/library_items"));
    m_env.backend().releaseHeld();
    // Shows that the refusal really was read. Without this wait the counts of 0 would prove
    // nothing.
    QVERIFY(waitUntil([&] { return refused.count == 1; }));
    QCOMPARE(errors.size(), 0);
    QCOMPARE(library.size(), 0);
    QVERIFY(store().libraryItems().isEmpty());
    // The pending id must be gone too, so that nothing of the earlier session goes on hiding
    // items.
    QVERIFY(store().hiddenSearchItemIDs().isEmpty());
}

void TestStoreTrash::deleteDeferred_data()
{
    QTest::addColumn<DeferredItemType>("type");
    QTest::newRow("to-do") << DeferredItemType::task;
    QTest::newRow("read later") << DeferredItemType::readLater;
}

void TestStoreTrash::deleteDeferred()
{
    QFETCH(DeferredItemType, type);
    // A week ahead, 7 * 86400 = 604800 seconds, taken in whole seconds so the value has no
    // fraction that could be lost when it is written as text.
    const QDateTime expires = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 7 * 86400, Qt::UTC);
    const DeferredItem keep = addDeferred(type, QStringLiteral("keep"));
    const DeferredItem item = addDeferred(type, QStringLiteral("goes"), expires);
    loadStore();
    QCOMPARE(store().items().size(), 2);

    const NativeTrashKind kind = type == DeferredItemType::task ? NativeTrashKind::task : NativeTrashKind::readLater;
    // Three entries share the id and differ in kind. The deletion may replace just the one of its
    // own kind, so id and kind together identify an entry.
    NativeTrashEntry sameKind;
    sameKind.id = item.id;
    sameKind.kind = kind;
    NativeTrashEntry otherKind = sameKind;
    otherKind.kind = kind == NativeTrashKind::task ? NativeTrashKind::readLater : NativeTrashKind::task;
    NativeTrashEntry library = sameKind;
    library.kind = NativeTrashKind::favorite;
    testAccess(store()).setTrashEntries({sameKind, otherKind, library});
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));

    StoreWatch watch(store(), &NativeAppState::errorMessageChanged);
    m_env.record();
    store().deleteDeferred(item);
    QCOMPARE(idsOf(store().items()), QList<QUuid>{keep.id});
    QVERIFY(waitUntil([&] { return reloaded(); }));

    const StoreView &at = watch.view;
    QVERIFY(at.taken);
    QCOMPARE(at.errorMessage, std::nullopt);
    // Three entries before, one replaced: the two others move up in their old order and the new
    // one stands last.
    QCOMPARE(at.trash.size(), 3);
    QCOMPARE(at.trash[0], otherKind);
    QCOMPARE(at.trash[1], library);
    const NativeTrashEntry &made = at.trash[2];
    QCOMPARE(made.id, item.id);
    QCOMPARE(made.kind, kind);
    QCOMPARE(made.title, item.title);
    QCOMPARE(made.url, item.url);
    QCOMPARE(made.deletedAt, m_clock.now());
    QCOMPARE(made.expiresAt, item.expiresAt);
    // Comparing two absent values would pass as well, so this makes sure that an expiry was
    // actually carried over.
    QVERIFY(made.expiresAt);
    QCOMPARE(made.libraryKind, std::nullopt);

    const auto cached = NativeDeferredCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(idsOf(cached->items), QList<QUuid>{keep.id});
    const auto sent = m_env.requests("PATCH", QStringLiteral("/rest/v1/deferred_items"));
    QCOMPARE(sent.size(), 1);
    // A deletion is an update that sets deleted_at, not a DELETE. The row stays in the backend,
    // which is what makes a later restore possible.
    QVERIFY(LocalBackendStore::bodyObject(sent.first()).contains("deleted_at"));
    QCOMPARE(idsOf(store().items()), QList<QUuid>{keep.id});
}

void TestStoreTrash::deleteDeferredFailurePutsItBack_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("removedMeanwhile");
    QTest::addColumn<int>("expectedIndex");

    // The target stands at index 2 of four items, leaving three. Unchanged, it returns to 2. After
    // two removals one item is left and it goes to index 1. In the last row it was not listed, one
    // of three is removed, and it is appended at index 2. This differs from library items, where
    // an unlisted target is not put back.
    QTest::newRow("back at its place") << true << 0 << 2;
    QTest::newRow("list shrank meanwhile") << true << 2 << 1;
    QTest::newRow("not listed: appended") << false << 1 << 2;
}

void TestStoreTrash::deleteDeferredFailurePutsItBack()
{
    QFETCH(bool, listed);
    QFETCH(int, removedMeanwhile);
    QFETCH(int, expectedIndex);

    for (int i = 0; i < 4; ++i)
        addDeferred(DeferredItemType::task, QStringLiteral("task %1").arg(i));
    loadStore();
    QCOMPARE(store().items().size(), 4);
    const DeferredItem target = store().items().at(2);
    if (!listed) {
        QList<DeferredItem> without = store().items();
        without.removeAt(2);
        testAccess(store()).setItems(without);
    }

    StoreWatch watch(store(), &NativeAppState::errorMessageChanged);
    m_env.record();
    holdFailing("PATCH", QStringLiteral("/rest/v1/deferred_items"));
    store().deleteDeferred(target);
    QCOMPARE(store().items().size(), 3);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    QList<DeferredItem> shrunk = store().items();
    shrunk.remove(0, removedMeanwhile);
    testAccess(store()).setItems(shrunk);
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return reloaded(); }));

    const StoreView &at = watch.view;
    QVERIFY(at.taken);
    QCOMPARE(at.errorMessage, refusalText());
    QCOMPARE(at.items.indexOf(target), qsizetype(expectedIndex));
    // One more in all three rows, because here the refused item is put back even if it was not
    // listed.
    QCOMPARE(at.items.size(), shrunk.size() + 1);
    QVERIFY(at.trash.isEmpty());
    QVERIFY(idsOf(store().items()).contains(target.id));
}

void TestStoreTrash::purge_data()
{
    QTest::addColumn<NativeTrashKind>("kind");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<bool>("imageDropped");
    QTest::addColumn<QString>("procedure");

    const QString library = QStringLiteral("/rest/v1/rpc/purge_trashed_library_item");
    const QString deferred = QStringLiteral("/rest/v1/rpc/purge_trashed_deferred_item");
    // The cached preview is dropped in one case out of four: a library item whose entry names an
    // image. The read-later row has an image too, and its file must survive.
    QTest::newRow("library item with a preview") << NativeTrashKind::favorite << true << true << library;
    QTest::newRow("library item without a preview") << NativeTrashKind::favorite << false << false << library;
    QTest::newRow("read later keeps previews") << NativeTrashKind::readLater << true << false << deferred;
    QTest::newRow("to-do") << NativeTrashKind::task << false << false << deferred;
}

void TestStoreTrash::purge()
{
    QFETCH(NativeTrashKind, kind);
    QFETCH(bool, withImage);
    QFETCH(bool, imageDropped);
    QFETCH(QString, procedure);

    QUuid id;
    if (kind == NativeTrashKind::favorite) {
        const NativeLibraryItem item = addLink(QStringLiteral("Purged"));
        // Deletes through the client, so the entry comes from the backend's trash by way of the
        // load below and not from the store's own deletion path.
        QVERIFY(run(client().deleteFavorite(item)).ok());
        id = item.id;
    } else {
        const DeferredItem item = addDeferred(
            kind == NativeTrashKind::task ? DeferredItemType::task : DeferredItemType::readLater, QStringLiteral("purged"));
        QVERIFY(run(client().deleteDeferred(item)).ok());
        id = item.id;
    }
    loadStore();
    QCOMPARE(idsOf(store().trashEntries()), QList<QUuid>{id});
    NativeTrashEntry entry = store().trashEntries().first();

    // A preview image in the disk cache, as the loader leaves it.
    const QUrl image(QStringLiteral("https://cdn.example.com/previews/%1.png").arg(uuidText(id, UuidCase::Lower)));
    if (withImage)
        entry.imageURL = image;
    // The file is written in every row, even when the entry names no image. That way the rows that
    // expect it to stay have something that could be lost.
    const QString cached = NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(image));
    QDir().mkpath(QFileInfo(cached).path());
    {
        // The inner scope closes the file, so its content is on disk before the purge looks for
        // it.
        QFile file(cached);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
    }

    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    bool imageKept = false;
    // Looks for the file at the moment the reload starts. The reload prunes the image cache
    // itself, so a later look could not tell whether the purge or the pruning removed it.
    StoreWatch atReload(store(), &NativeAppState::isRefreshingChanged, [&] { imageKept = QFile::exists(cached); });
    m_env.record();
    store().purge(entry);
    QVERIFY(store().trashEntries().isEmpty());
    // The entry has left the trash list, yet the id must stay hidden while the backend has not
    // answered. It is released once the reload is done, as checked at the end.
    QVERIFY(store().hiddenSearchItemIDs().contains(id));
    QVERIFY(waitUntil([&] { return reloaded(); }));

    QCOMPARE(m_env.requests("POST", procedure).size(), 1);
    QVERIFY(atReload.view.taken);
    QCOMPARE(imageKept, !imageDropped);
    // A purge that succeeds leaves the message alone, unlike a deletion, which clears it.
    QCOMPARE(atReload.view.errorMessage, std::optional<QString>(QStringLiteral("earlier")));
    QVERIFY(atReload.view.trash.isEmpty());
    QVERIFY(store().trashEntries().isEmpty());
    QVERIFY(!store().hiddenSearchItemIDs().contains(id));
    // Clears away the file in the rows where it was kept. Where it is already gone the call merely
    // returns false.
    QFile::remove(cached);
}

void TestStoreTrash::purgeFailureAppendsTheEntry()
{
    const DeferredItem first = addDeferred(DeferredItemType::readLater, QStringLiteral("first"));
    const DeferredItem second = addDeferred(DeferredItemType::readLater, QStringLiteral("second"));
    QVERIFY(run(client().deleteDeferred(first)).ok());
    QVERIFY(run(client().deleteDeferred(second)).ok());
    loadStore();
    QCOMPARE(store().trashEntries().size(), 2);
    // The first entry is chosen because its position reveals the rule: [target, other] becomes
    // [other] and after the refusal [other, target]. With the last entry, appending and putting
    // back in place would look the same.
    const NativeTrashEntry target = store().trashEntries().first();
    const NativeTrashEntry other = store().trashEntries().last();

    StoreWatch watch(store(), &NativeAppState::errorMessageChanged);
    m_env.record();
    holdFailing("POST", QStringLiteral("/rest/v1/rpc/purge_trashed_deferred_item"));
    store().purge(target);
    QCOMPARE(store().trashEntries(), QList<NativeTrashEntry>{other});
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return reloaded(); }));

    QVERIFY(watch.view.taken);
    QCOMPARE(watch.view.errorMessage, refusalText());
    QCOMPARE(watch.view.trash, (QList<NativeTrashEntry>{other, target}));
    QCOMPARE(store().trashEntries().size(), 2);
}

void TestStoreTrash::restore_data()
{
    QTest::addColumn<NativeTrashKind>("kind");
    QTest::addColumn<bool>("fails");
    QTest::newRow("library item") << NativeTrashKind::favorite << false;
    QTest::newRow("read later") << NativeTrashKind::readLater << false;
    QTest::newRow("to-do") << NativeTrashKind::task << false;
    QTest::newRow("refused library item") << NativeTrashKind::favorite << true;
    QTest::newRow("refused to-do") << NativeTrashKind::task << true;
}

void TestStoreTrash::restore()
{
    QFETCH(NativeTrashKind, kind);
    QFETCH(bool, fails);

    QUuid id;
    QString table;
    if (kind == NativeTrashKind::favorite) {
        const NativeLibraryItem item = addLink(QStringLiteral("Restored"));
        QVERIFY(run(client().deleteFavorite(item)).ok());
        id = item.id;
        table = QStringLiteral("/rest/v1/library_items");
    } else {
        const DeferredItem item = addDeferred(
            kind == NativeTrashKind::task ? DeferredItemType::task : DeferredItemType::readLater, QStringLiteral("restored"));
        QVERIFY(run(client().deleteDeferred(item)).ok());
        id = item.id;
        table = QStringLiteral("/rest/v1/deferred_items");
    }
    loadStore();
    QCOMPARE(idsOf(store().trashEntries()), QList<QUuid>{id});
    const NativeTrashEntry entry = store().trashEntries().first();
    // Chooses the list by kind, since a restored item returns either to the library or to the
    // deferred items. It reads the store anew at each call.
    const auto listed = [&] {
        return kind == NativeTrashKind::favorite ? idsOf(store().libraryItems()).contains(id)
                                                 : idsOf(store().items()).contains(id);
    };

    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    StoreWatch atReload(store(), &NativeAppState::isRefreshingChanged);
    m_env.record();
    if (fails)
        m_env.failNext("PATCH", table, 500, QStringLiteral("refused"));
    store().restore(entry);
    // Nothing changes before the backend has answered.
    QCOMPARE(store().trashEntries(), QList<NativeTrashEntry>{entry});
    QVERIFY(!listed());

    if (fails) {
        // The message goes from the marker text to the refusal, so waiting for the new sentence
        // also waits for the answer to have been handled.
        QVERIFY(waitUntil([&] { return store().errorMessage() == refusalText(); }));
        QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/deferred_items")).size(), 0); // no reload
        QCOMPARE(store().trashEntries(), QList<NativeTrashEntry>{entry});
        QVERIFY(!listed());
    } else {
        QVERIFY(waitUntil([&] { return reloaded(); }));
        QVERIFY(atReload.view.taken);
        // Captured as the reload starts: a successful restore does not clear an earlier message by
        // itself.
        QCOMPARE(atReload.view.errorMessage, std::optional<QString>(QStringLiteral("earlier")));
        QVERIFY(store().trashEntries().isEmpty());
        QVERIFY(listed());
    }
    const auto patches = m_env.requests("PATCH", table);
    QCOMPARE(patches.size(), 1);
    const QJsonObject body = LocalBackendStore::bodyObject(patches.first());
    QVERIFY(body.contains("deleted_at"));
    // The key must be present with an explicit null, because leaving it out would not change the
    // column. A missing key reads as undefined, which isNull() does not accept either.
    QVERIFY(body.value("deleted_at").isNull());
}

// Runs the tests under a QCoreApplication, which supplies the event loop that network replies and
// coroutines need without requiring a display.
QTEST_GUILESS_MAIN(TestStoreTrash)
#include "tst_store_trash.moc"
