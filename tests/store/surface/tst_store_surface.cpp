// What a screen sees of the store: which change signals an operation emits and how
// often, the outcome it returns beside what it publishes, and a store that goes away
// while its work is in flight.

#include "LocalBackendStore.h"

#include "Support/Clock.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The change signals of the lists and the error text, counted from one moment on.
class SignalCounts {
public:
    explicit SignalCounts(NativeAppState &store)
        : m_spies{{"libraryItems", new QSignalSpy(&store, &NativeAppState::libraryItemsChanged)},
                  {"folderItems", new QSignalSpy(&store, &NativeAppState::folderItemsChanged)},
                  {"folders", new QSignalSpy(&store, &NativeAppState::foldersChanged)},
                  {"items", new QSignalSpy(&store, &NativeAppState::itemsChanged)},
                  {"trashEntries", new QSignalSpy(&store, &NativeAppState::trashEntriesChanged)},
                  {"errorMessage", new QSignalSpy(&store, &NativeAppState::errorMessageChanged)}}
    {
    }
    ~SignalCounts() { qDeleteAll(m_spies); }
    QMap<QString, int> counts() const
    {
        QMap<QString, int> out;
        for (auto it = m_spies.cbegin(); it != m_spies.cend(); ++it)
            out.insert(it.key(), int(it.value()->count()));
        return out;
    }

private:
    QMap<QString, QSignalSpy *> m_spies;
};

using Counts = QMap<QString, int>;

Counts expect(std::initializer_list<std::pair<const char *, int>> nonZero)
{
    Counts out{{"libraryItems", 0}, {"folderItems", 0}, {"folders", 0}, {"items", 0}, {"trashEntries", 0}, {"errorMessage", 0}};
    for (const auto &[name, count] : nonZero)
        out.insert(QString::fromLatin1(name), count);
    return out;
}

template <class T>
std::optional<T> byID(const QList<T> &list, const QUuid &id)
{
    for (const T &e : list)
        if (e.id == id)
            return e;
    return std::nullopt;
}

} // namespace

class TestStoreSurface : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        m_env.signIn();
        const auto folder = run(client().createFolder(QStringLiteral("Inbox"), 30, std::nullopt, std::nullopt));
        QVERIFY(folder.ok());
        m_folder = folder.value->id;
        m_filed = addLink(QStringLiteral("filed"));
        m_other = addLink(QStringLiteral("other"));
        const auto task = run(client().createDeferred(DeferredItemType::task, QStringLiteral("todo"), std::nullopt,
                                                      std::nullopt, TaskPriority::normal, std::nullopt));
        QVERIFY(task.ok());
        m_task = *task.value;
        QVERIFY(run(store().loadUserData(false)).ok());
    }
    void cleanup()
    {
        m_env.backend().releaseHeld();
        if (QTest::currentTestFailed())
            m_env.backend().resetData();
    }

    void signalsPerOperation_data();
    void signalsPerOperation();
    void droppedStoreCrashesNothingAndSendsNothingMore();
    void restoreDuringAnOlderReloadShowsTheItem();

private:
    NativeAppState &store() { return m_env.store(); }
    NativeSupabaseClient &client() { return m_env.store().supabase(); }
    NativeLibraryItem addLink(const QString &title)
    {
        const auto out = run(client().addLibraryLink(title, u"https://example.com/" + title, std::nullopt, m_folder));
        if (!out.ok())
            QTest::qFail("a link could not be saved", __FILE__, __LINE__);
        return out.ok() ? *out.value : NativeLibraryItem();
    }
    // The reload that follows a deletion (started before its outcome returned) has ended.
    bool settled() { return waitUntil([this] { return !store().isUserDataLoadRunning(); }); }
    NativeTrashEntry trashOf(const QUuid &id)
    {
        const auto entry = byID(store().trashEntries(), id);
        if (!entry)
            QTest::qFail("no trash entry", __FILE__, __LINE__);
        return entry.value_or(NativeTrashEntry());
    }

    LocalBackendStore m_env;
    QUuid m_folder;
    NativeLibraryItem m_filed;
    NativeLibraryItem m_other;
    DeferredItem m_task;
};

void TestStoreSurface::signalsPerOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<Counts>("counts");
    // Until the outcome: a deletion publishes the backend's yes once per list (the reload
    // behind it runs on after the outcome); restore's outcome comes after its reload.
    QTest::newRow("delete a filed link") << "deleteFavorite" << true
                                         << expect({{"libraryItems", 1}, {"folderItems", 1}, {"folders", 1}, {"trashEntries", 1}});
    QTest::newRow("refused link deletion") << "deleteFavorite refused" << false
                                           << expect({{"libraryItems", 2}, {"errorMessage", 1}});
    QTest::newRow("delete a to-do") << "deleteDeferred" << true << expect({{"items", 1}, {"trashEntries", 1}});
    QTest::newRow("purge a trashed link") << "purge" << true << expect({{"trashEntries", 1}});
    // The backend keeps a trashed item's folder links, so the reload after the deletion
    // brought its link back already.
    QTest::newRow("restore a trashed link") << "restore" << true
                                            << expect({{"libraryItems", 1}, {"folders", 1}, {"trashEntries", 1}});
    QTest::newRow("refused restore") << "restore refused" << false << expect({{"errorMessage", 1}});
    QTest::newRow("move to another folder") << "move" << true << expect({{"folderItems", 1}, {"folders", 1}});
    QTest::newRow("refused move publishes nothing") << "move refused" << false << expect({});
    QTest::newRow("reload with nothing changed") << "load" << true << expect({});
    QTest::newRow("reload after a link was added elsewhere")
        << "load after add" << true << expect({{"libraryItems", 1}, {"folderItems", 1}, {"folders", 1}});
}

void TestStoreSurface::signalsPerOperation()
{
    QFETCH(QString, operation);
    QFETCH(bool, succeeds);
    QFETCH(Counts, counts);

    // Arrangements that are not counted.
    std::optional<NativeTrashEntry> trashed;
    if (operation.startsWith(u"purge") || operation.startsWith(u"restore")) {
        QVERIFY(run(store().deleteFavorite(m_filed)).value->succeeded());
        QVERIFY(settled());
        trashed = trashOf(m_filed.id);
    }
    QUuid otherFolder;
    if (operation.startsWith(u"move")) {
        const auto folder = run(client().createFolder(QStringLiteral("Elsewhere"), 90, std::nullopt, std::nullopt));
        QVERIFY(folder.ok());
        otherFolder = folder.value->id;
        QVERIFY(run(store().loadUserData(false)).ok());
    }
    if (operation == u"load after add")
        addLink(QStringLiteral("added elsewhere"));
    if (operation.endsWith(u"refused")) {
        const QString path = operation.startsWith(u"deleteFavorite") ? QStringLiteral("/rest/v1/library_items")
                             : operation.startsWith(u"restore")      ? QStringLiteral("/rest/v1/library_items")
                                                                     : QStringLiteral("/rest/v1/rpc/move_library_items_to_folder");
        m_env.failNext(operation.startsWith(u"move") ? "POST" : "PATCH", path, 500, QStringLiteral("refused"));
    }

    SignalCounts emitted(store());
    std::optional<OperationOutcome> outcome;
    if (operation.startsWith(u"deleteFavorite"))
        outcome = *run(store().deleteFavorite(m_filed)).value;
    else if (operation == u"deleteDeferred")
        outcome = *run(store().deleteDeferred(m_task)).value;
    else if (operation == u"purge")
        outcome = *run(store().purge(*trashed)).value;
    else if (operation.startsWith(u"restore"))
        outcome = *run(store().restore(*trashed)).value;
    else if (operation.startsWith(u"move"))
        outcome = *run(store().moveLibraryItemToFolder(m_filed.id, otherFolder)).value;
    else
        outcome = run(store().loadUserData(false)).ok() ? OperationOutcome::success()
                                                        : OperationOutcome::cancelled();
    QCOMPARE(emitted.counts(), counts);
    QCOMPARE(outcome->succeeded(), succeeds);
    // The outcome says what the store published: the same sentence, or none. A move's
    // failure is returned only.
    if (!succeeds && !operation.startsWith(u"move"))
        QCOMPARE(store().errorMessage(), std::optional<QString>(outcome->message()));
    if (succeeds)
        QVERIFY(outcome->message().isEmpty());
    QVERIFY(settled());
}

void TestStoreSurface::droppedStoreCrashesNothingAndSendsNothingMore()
{
    // A deletion and a load both wait on the backend when the store goes away.
    m_env.record();
    m_env.holdNext("PATCH", QStringLiteral("/rest/v1/library_items"));
    m_env.holdNext("GET", QStringLiteral("/rest/v1/favorite_folders"));
    QCoro::Task<OperationOutcome> deletion = store().deleteFavorite(m_filed);
    QCoro::Task<NativeAppState::UserDataLoadResult> load = store().loadUserData(false);
    QVERIFY(waitUntil([this] { return m_env.backend().heldCount() == 2; }));
    m_env.dropStore();
    // What was already on the wire when the store went away arrives meanwhile.
    QTest::qWait(300);
    const qsizetype sentBefore = m_env.backend().recordedRequests().size();

    m_env.backend().releaseHeld();
    const Outcome<OperationOutcome> deleted = run(std::move(deletion));
    run(std::move(load));
    // The deletion reached the backend; the store that asked is gone, so it reports a
    // cancellation and starts no reload.
    QVERIFY(deleted.ok());
    QVERIFY(deleted.value->error && deleted.value->error->isCancellation());
    QTest::qWait(200);
    QCOMPARE(m_env.backend().recordedRequests().size(), sentBefore);
}

void TestStoreSurface::restoreDuringAnOlderReloadShowsTheItem()
{
    // The deletion's reload reads the library without the item, then waits (on the tags
    // step) while the item is restored: the restore must not settle for that reload.
    // Replies to the item's PATCHes read by the store: the deletion's, then the restore's.
    int patchesRead = 0;
    const QMetaObject::Connection counting =
        connect(&m_env.network(), &QNetworkAccessManager::finished, this, [&patchesRead](QNetworkReply *reply) {
            if (reply->operation() == QNetworkAccessManager::CustomOperation
                && reply->url().path() == QLatin1String("/rest/v1/library_items"))
                ++patchesRead;
        });
    m_env.holdNext("GET", QStringLiteral("/rest/v1/library_item_user_tags"));
    QVERIFY(run(store().deleteFavorite(m_filed)).value->succeeded());
    QVERIFY(waitUntil([this] { return m_env.backend().heldCount() == 1; }));
    QCoro::Task<OperationOutcome> restoring = store().restore(trashOf(m_filed.id));
    QVERIFY(waitUntil([&patchesRead] { return patchesRead == 2; }));
    disconnect(counting);
    m_env.backend().releaseHeld();
    const Outcome<OperationOutcome> restored = run(std::move(restoring));
    QVERIFY(restored.value->succeeded());
    QVERIFY(byID(store().libraryItems(), m_filed.id));
    QVERIFY(!byID(store().trashEntries(), m_filed.id));
}

QTEST_GUILESS_MAIN(TestStoreSurface)
#include "tst_store_surface.moc"
