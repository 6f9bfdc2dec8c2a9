// The table screen's save road over a scripted store: the debounce, the chain of
// writes and the revision each carries, the conflict re-check, the read-only
// state, the flush when the screen goes and a screen opened while writes of
// the last one are still running.

#include "TableEditor/TableEditorController.h"
#include "TableEditor/TableEditorStore.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableWriteChain.h"

#include <QStandardPaths>
#include <QtTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Differs in type from the guard's QuorTableSaveError, so a test can tell a lost connection from a
// moved revision. The text matches what userFacingMessage() returns.
struct NetworkError : std::exception {
    const char *what() const noexcept override { return "offline"; }
};

// The stored row, answering after `latency` of manual time; a save whose
// revision is not the row's fails as the backend's guard does.
class FakeTableStore final : public TableEditorStore {
public:
    // One call of saveTable() as it arrived. It is recorded before the outcome is known, so
    // refused and failed attempts count too.
    struct Save {
        QString title;
        QJsonObject document;
        QString revision;
    };

    QString title = QStringLiteral("Plan");
    QJsonObject document = QuorTableDoc::empty(QStringLiteral("Name"));
    // Goes up by one with each accepted save. A test raises it by hand to act as a writer
    // elsewhere, after which the revision a screen holds no longer matches.
    int revision = 1;
    // Read when a call starts waiting, so a change in the middle of a test applies to later calls
    // and leaves those already running alone.
    std::chrono::milliseconds latency = 100ms;
    QList<Save> saves;
    int loads = 0;
    // How many of the coming saves fail. Each failure uses one up and leaves title, document and
    // revision as they were, so a resend with the same revision still passes the guard.
    int failSaves = 0;
    int failLoads = 0;
    QStringList titlesSet;
    // One chain whatever the table id, so two screens over the same store queue behind each
    // other's writes.
    QuorTableWriteChain chain;

    static QString revisionText(int r) { return QStringLiteral("rev-%1").arg(r); }

    // The request is counted before the wait and the row is read after it: `loads` tells what was
    // started, and the answer is the row as it stands when the latency has passed.
    QCoro::Task<QuorLoadedTable> loadTable(QUuid) override
    {
        ++loads;
        co_await Clock::shared().sleep(latency);
        if (failLoads > 0) {
            --failLoads;
            throw NetworkError();
        }
        co_return QuorLoadedTable{title, document, revisionText(revision)};
    }

    // The arguments are taken by value because the coroutine uses them again after its wait, when
    // the caller's own objects may be gone.
    QCoro::Task<QString> saveTable(QUuid, QString t, QJsonObject d, QString r) override
    {
        saves.append({t, d, r});
        co_await Clock::shared().sleep(latency);
        if (failSaves > 0) {
            --failSaves;
            throw NetworkError();
        }
        // The guard runs when the write lands, not when it is sent. Of two writes both carrying
        // rev-1, the first makes the row rev-2 and the second is refused.
        if (r != revisionText(revision))
            throw QuorTableSaveError();
        title = t;
        document = d;
        ++revision;
        co_return revisionText(revision);
    }

    QCoro::Task<QString> importTable(std::optional<QString>, std::optional<QByteArray>) override { co_return QString(); }
    QuorTableWriteChain &writeChain(QUuid) override { return chain; }
    void setTableTitle(QUuid, const QString &t) override { titlesSet.append(t); }
    QString userFacingMessage(const std::exception_ptr &) const override { return QStringLiteral("offline"); }
    // Empty unless a test sets `user`; the recovery test uses it to open the table as the writer's
    // account or as another.
    std::optional<QUuid> recoveryUser() const override { return user; }
    std::optional<QUuid> user;
};

// One open screen: its session and controller over the shared store.
struct Screen {
    // Declared before the controller, so it is built first and destroyed last. The controller
    // still has a live session when its own end flushes the pending edit.
    QuorTableSession session;
    std::unique_ptr<TableEditorController> controller;

    // The default id is new for each screen. A test that opens one table twice has to pass the
    // same id to both.
    Screen(std::shared_ptr<FakeTableStore> store, std::optional<QUuid> id = QUuid::createUuid())
        : controller(std::make_unique<TableEditorController>(store, session, id))
    {
        controller->load(); // as the screen does when shown
    }

    // Writes into the first field of the first record, then schedules a save. It needs at least
    // one of each: first() on an empty list is not allowed, and init() adds the record.
    void type(const QString &text)
    {
        session.mutate(QStringLiteral("cell"), [&](QJsonObject &d) {
            const QString record = QuorTableDoc::records(d).first().value(u"id").toString();
            const QString field = QuorTableDoc::fields(d).first().value(u"id").toString();
            QuorTableDoc::setCell(d, record, field, text);
        });
        // The debounced road: the write leaves 800 ms after the last such call.
        controller->scheduleSave(false);
    }
};

// A document without records gives an empty text, since value(0) falls back to an empty object,
// and so does a cell that is absent. At least one field must exist.
QString firstCell(const QJsonObject &doc)
{
    const QJsonObject record = QuorTableDoc::records(doc).value(0);
    const QString field = QuorTableDoc::fields(doc).first().value(u"id").toString();
    return record.value(u"cells").toObject().value(field).toString();
}

} // namespace

// No test waits for real time: the manual clock moves when a test moves it, so exact moments such
// as 799 ms against 800 ms can be checked.
class TstTablegridSave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editsWithinTheDebounceCoalesce();
    void anEditUndoneWithinTheDebounceWritesNothing();
    void writesChainWithTheRevisionEachReturned();
    void movedRevision_data();
    void movedRevision();
    void failedWriteIsSentAgainAtTheNextSchedule();
    void failedFirstLoadLeavesTheTableReadOnly();
    void titleChangeSetsTheListTitleOnce();
    void closingFlushesAtOnce();
    void reopeningWaitsForTheLastScreensWrites();
    void reloadNeverOverwritesUnsavedEdits();
    void recordWithoutItemNeitherLoadsNorWrites();
    void recoveryIsOfferedBackToItsAccount_data();
    void recoveryIsOfferedBackToItsAccount();

private:
    // Time passes in small steps, the event loop running between them: a
    // coroutine woken by a signal resumes on the loop, not inside advance().
    void settle(std::chrono::milliseconds by = 2000ms)
    {
        // The default 2000 ms makes 40 rounds. The min() keeps a remainder exact: 120 ms would run
        // as 50, 50 and 20.
        for (auto left = by; left > 0ms; left -= 50ms) {
            m_clock->advance(std::min(left, std::chrono::milliseconds(50ms)));
            QCoreApplication::processEvents();
        }
    }
    std::shared_ptr<FakeTableStore> m_store;
    ManualClock *m_clock = nullptr;
};

// Runs before each test and each data row, so revision, counters and scripted failures start anew.
// The clock is in place before any screen exists to ask for the time.
void TstTablegridSave::init()
{
    m_clock = new ManualClock();
    Clock::setShared(m_clock);
    m_store = std::make_shared<FakeTableStore>();
    QuorTableDoc::addRecord(m_store->document);
}

void TstTablegridSave::cleanup()
{
    m_store.reset();
    // Taken out of the shared slot before it is deleted, so Clock::shared() does not keep a
    // pointer to freed memory.
    Clock::setShared(nullptr);
    delete m_clock;
}

void TstTablegridSave::editsWithinTheDebounceCoalesce()
{
    Screen screen(m_store);
    settle();
    QVERIFY(screen.session.ready());
    screen.type(QStringLiteral("a"));
    // The second edit comes at 500 ms and restarts the wait. Nothing may leave up to 1299 ms, and
    // the write goes at 1300 ms; counted from the first edit it would have gone at 800 ms.
    m_clock->advance(500ms);
    screen.type(QStringLiteral("ab"));
    m_clock->advance(799ms);
    QCOMPARE(m_store->saves.size(), 0);
    m_clock->advance(1ms);
    settle();
    QCOMPARE(m_store->saves.size(), 1);
    QCOMPARE(firstCell(m_store->saves[0].document), QStringLiteral("ab"));
    QCOMPARE(screen.session.status(), QStringLiteral("Saved"));
}

void TstTablegridSave::anEditUndoneWithinTheDebounceWritesNothing()
{
    Screen screen(m_store);
    settle();
    screen.type(QStringLiteral("a"));
    m_clock->advance(300ms);
    screen.session.undo();
    // By this call the content is back to what was loaded, so the save ends as "Saved" with
    // nothing sent.
    screen.controller->scheduleSave(false);
    settle();
    QCOMPARE(m_store->saves.size(), 0);
    QCOMPARE(screen.session.status(), QStringLiteral("Saved"));
}

void TstTablegridSave::writesChainWithTheRevisionEachReturned()
{
    m_store->latency = 1500ms; // the first write is still out when the second leaves the debounce
    Screen screen(m_store);
    settle();
    // Counted from here, the first write leaves at 800 ms and lands at 2300 ms. The second edit
    // leaves the debounce at 1600 ms and has to wait those 700 ms for its revision.
    screen.type(QStringLiteral("a"));
    m_clock->advance(800ms);
    QCOMPARE(m_store->saves.size(), 1);
    screen.type(QStringLiteral("ab"));
    m_clock->advance(800ms);
    QCOMPARE(m_store->saves.size(), 1); // waits for the first
    settle(5000ms);
    QCOMPARE(m_store->saves.size(), 2);
    QCOMPARE(m_store->saves[0].revision, FakeTableStore::revisionText(1));
    // Had the second write taken its revision when it was typed, it would carry rev-1 and the
    // guard would refuse it.
    QCOMPARE(m_store->saves[1].revision, FakeTableStore::revisionText(2));
    QCOMPARE(firstCell(m_store->document), QStringLiteral("ab"));
    QVERIFY(!screen.controller->isReadOnly());
}

void TstTablegridSave::movedRevision_data()
{
    QTest::addColumn<bool>("contentChangedElsewhere");
    QTest::addColumn<int>("saves");
    QTest::addColumn<bool>("conflict");
    // The first save carries rev-1 against a stored rev-2 and is refused. The re-check finds the
    // same content, and the second save goes out with the newer revision.
    QTest::newRow("only the revision moved: written again") << false << 2 << false;
    QTest::newRow("the content changed: conflict") << true << 1 << true;
}

void TstTablegridSave::movedRevision()
{
    QFETCH(bool, contentChangedElsewhere);
    QFETCH(int, saves);
    QFETCH(bool, conflict);
    Screen screen(m_store);
    settle();
    ++m_store->revision; // touched elsewhere
    if (contentChangedElsewhere)
        m_store->title = QStringLiteral("Renamed elsewhere");
    screen.type(QStringLiteral("mine"));
    settle();
    QCOMPARE(m_store->saves.size(), saves);
    QVERIFY(!screen.controller->isReadOnly());
    // Neither flag is set even in a conflict: the reason below says why saving stopped, while the
    // session stays open to edits.
    QVERIFY(!screen.session.isReadOnly());
    if (!conflict) {
        QCOMPARE(firstCell(m_store->document), QStringLiteral("mine"));
        QCOMPARE(screen.session.error(), QString());
        return;
    }
    QCOMPARE(screen.controller->readOnlyReason(), TableEditorController::ReadOnlyReason::conflict);
    QVERIFY(!screen.session.error().isEmpty());
    // Editing goes on locally and nothing more is written; reloading takes the stored table.
    QVERIFY(screen.session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::addRecord(d); }));
    screen.controller->scheduleSave(true);
    settle();
    QCOMPARE(m_store->saves.size(), 1);
    QVERIFY(screen.controller->hasUnsavedEdits());
    screen.controller->reloadDiscardingEdits();
    settle();
    QCOMPARE(screen.controller->readOnlyReason(), TableEditorController::ReadOnlyReason::none);
    QCOMPARE(screen.session.title(), QStringLiteral("Renamed elsewhere"));
}

void TstTablegridSave::failedWriteIsSentAgainAtTheNextSchedule()
{
    Screen screen(m_store);
    settle();
    m_store->failSaves = 1;
    screen.type(QStringLiteral("a"));
    settle();
    QCOMPARE(m_store->saves.size(), 1);
    QCOMPARE(screen.session.status(), QStringLiteral("Save failed"));
    settle(10000ms);
    QCOMPARE(m_store->saves.size(), 1); // no retry by itself
    // No new edit is made here. Scheduling alone has to find that the content still differs from
    // what was stored and send it again.
    screen.controller->scheduleSave(false);
    settle();
    QCOMPARE(m_store->saves.size(), 2);
    QCOMPARE(firstCell(m_store->document), QStringLiteral("a"));
    QCOMPARE(screen.session.status(), QStringLiteral("Saved"));
}

void TstTablegridSave::failedFirstLoadLeavesTheTableReadOnly()
{
    m_store->failLoads = 1;
    Screen screen(m_store);
    settle();
    QCOMPARE(screen.controller->readOnlyReason(), TableEditorController::ReadOnlyReason::loadFailed);
    QCOMPARE(screen.session.error(), QStringLiteral("offline"));
    // The session itself refuses the change and returns false, so no edit can gather on a table
    // that was never loaded.
    QVERIFY(!screen.session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::addRecord(d); }));
    screen.controller->scheduleSave(true);
    settle();
    QCOMPARE(m_store->saves.size(), 0);
    // The offered reload recovers.
    screen.controller->reloadDiscardingEdits();
    settle();
    QVERIFY(!screen.controller->isReadOnly());
    QVERIFY(screen.session.ready());
}

void TstTablegridSave::titleChangeSetsTheListTitleOnce()
{
    Screen screen(m_store);
    settle();
    // The titles come 200 ms apart, inside the 800 ms debounce, so the three schedules end in one
    // write with the last title.
    for (const QString &t : {QStringLiteral("P"), QStringLiteral("Pl"), QStringLiteral("Plans")}) {
        screen.session.setTitle(t);
        screen.controller->scheduleSave(false);
        m_clock->advance(200ms);
    }
    settle();
    QCOMPARE(m_store->saves.size(), 1);
    QCOMPARE(m_store->titlesSet, QStringList{QStringLiteral("Plans")});
    screen.type(QStringLiteral("a")); // the title is unchanged: the list is left alone
    settle();
    QCOMPARE(m_store->saves.size(), 2);
    QCOMPARE(m_store->titlesSet.size(), 1);
}

void TstTablegridSave::closingFlushesAtOnce()
{
    auto screen = std::make_unique<Screen>(m_store);
    settle();
    screen->type(QStringLiteral("a"));
    m_clock->advance(300ms);
    screen.reset(); // the screen goes away 0.3 s after the edit
    // Checked before any clock step or event loop turn: the write has to start while the screen is
    // being destroyed, and then finish without it.
    QCOMPARE(m_store->saves.size(), 1);
    settle();
    QCOMPARE(firstCell(m_store->document), QStringLiteral("a"));
}

void TstTablegridSave::reopeningWaitsForTheLastScreensWrites()
{
    const QUuid id = QUuid::createUuid();
    auto first = std::make_unique<Screen>(m_store, id);
    settle();
    m_store->latency = 1000ms;
    first->type(QStringLiteral("from the first screen"));
    // The flush starts a write that takes 1000 ms. The second load may start after that and needs
    // another 1000 ms, so settling for 3000 ms covers both.
    first.reset(); // its write is in flight
    Screen second(m_store, id);
    m_clock->advance(50ms);
    QCOMPARE(m_store->loads, 1); // the second screen's load waits for the write
    settle(3000ms);
    QCOMPARE(m_store->loads, 2);
    QCOMPARE(firstCell(second.session.document()), QStringLiteral("from the first screen"));
    second.type(QStringLiteral("from the second"));
    settle(3000ms);
    QCOMPARE(m_store->saves.size(), 2);
    QVERIFY(!second.controller->isReadOnly());
    QCOMPARE(firstCell(m_store->document), QStringLiteral("from the second"));
}

void TstTablegridSave::reloadNeverOverwritesUnsavedEdits()
{
    Screen screen(m_store);
    settle();
    // The session holds the edit though no save knows of it yet. The reload has to ask the
    // session, and it stops before loading: `loads` stays at 1.
    screen.session.mutate(std::nullopt, [](QJsonObject &d) { QuorTableDoc::addRecord(d); }); // not yet scheduled
    m_store->title = QStringLiteral("Changed by the agent");
    ++m_store->revision;
    screen.controller->reloadFromRemote();
    settle();
    QCOMPARE(screen.session.title(), QStringLiteral("Plan"));
    QCOMPARE(m_store->loads, 1);

    Screen clean(m_store);
    settle();
    // The revision is left as it was, so the reload has to take the stored content even when the
    // revision reads the same.
    m_store->title = QStringLiteral("Changed again");
    clean.controller->reloadFromRemote();
    settle();
    QCOMPARE(clean.session.title(), QStringLiteral("Changed again"));
}

void TstTablegridSave::recordWithoutItemNeitherLoadsNorWrites()
{
    Screen screen(m_store, std::nullopt);
    settle();
    screen.controller->scheduleSave(true);
    settle();
    QCOMPARE(m_store->loads, 0);
    QCOMPARE(m_store->saves.size(), 0);
    QVERIFY(screen.controller->isReadOnly());
}

// What a forced end kept of a table comes back when the table opens for the same
// account: restoring writes it at once and is one undo step, discarding writes
// nothing; either way the copy is gone and the next opening offers nothing.
void TstTablegridSave::recoveryIsOfferedBackToItsAccount_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("sameAccount");
    QTest::newRow("restored") << true << true;
    QTest::newRow("discarded") << false << true;
    // `restore` has no effect in this row: the test returns before it is read.
    QTest::newRow("another account") << false << false;
}

void TstTablegridSave::recoveryIsOfferedBackToItsAccount()
{
    QFETCH(bool, restore);
    QFETCH(bool, sameAccount);
    // Points QStandardPaths at its test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    const QUuid writer = QUuid::createUuid();
    const QUuid id = QUuid::createUuid();
    // A copy that keeps the stored record and field ids, so the restored cell fits the table. The
    // store's own document keeps its empty cell.
    QJsonObject kept = m_store->document;
    const QString record = QuorTableDoc::records(kept).first().value(u"id").toString();
    const QString field = QuorTableDoc::fields(kept).first().value(u"id").toString();
    QuorTableDoc::setCell(kept, record, field, QStringLiteral("typed before the end"));
    UnsavedWork written;
    written.markDirty(UnsavedWork::table, id, QStringLiteral("Plan kept"), [kept] {
        return QJsonObject{{QStringLiteral("title"), QStringLiteral("Plan kept")}, {QStringLiteral("document"), kept}};
    });
    QCOMPARE(written.writeRecovery(writer), 1);
    m_store->user = sameAccount ? writer : QUuid::createUuid();

    {
        Screen screen(m_store, id);
        settle();
        QCOMPARE(screen.controller->hasRecovery(), sameAccount);
        if (!sameAccount) {
            // Another account is offered nothing, yet the copy has to stay for its writer. The
            // test then removes it so that nothing is left on disk.
            QVERIFY(UnsavedWork::readRecovery(writer, UnsavedWork::table, id));
            UnsavedWork::discardRecovery(writer, UnsavedWork::table, id);
            return;
        }
        QSignalSpy changed(screen.controller.get(), &TableEditorController::recoveryChanged);
        if (restore)
            screen.controller->restoreRecovery();
        else
            screen.controller->discardRecovery();
        // Read before the clock moves: the signal, the cleared offer and the deleted copy do not
        // wait for the write to land.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!screen.controller->hasRecovery());
        QVERIFY(!UnsavedWork::readRecovery(writer, UnsavedWork::table, id));
        settle();
        if (restore) {
            QCOMPARE(m_store->saves.size(), 1);
            QCOMPARE(m_store->title, QStringLiteral("Plan kept"));
            QCOMPARE(firstCell(m_store->document), QStringLiteral("typed before the end"));
            QCOMPARE(screen.session.past().size(), 1);
        } else {
            QVERIFY(m_store->saves.isEmpty());
            QCOMPARE(firstCell(m_store->document), QString());
        }
    }
    Screen reopened(m_store, id);
    settle();
    QVERIFY(!reopened.controller->hasRecovery());
}

QTEST_GUILESS_MAIN(TstTablegridSave)
#include "tst_tablegrid_save.moc"
