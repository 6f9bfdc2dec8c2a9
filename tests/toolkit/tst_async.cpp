/*
 * Checks coroutine helpers for shared runs, cancellation, clocks and stale results. In the usual
 * path a lambda coroutine runs at once up to its first suspension, the test then advances a manual
 * clock or cancels a token, and a QTRY macro spins the event loop until the result shows in a
 * captured local. The order matters: a sleep must be registered before the clock is advanced, or
 * it would count from the later time and stay pending.
 */
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/NetworkAwait.h"
#include "Support/SingleFlight.h"
#include "TestHttpsServer.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// A zero timer fires from the event loop, so awaiting it lets the loop make a pass before the
// caller goes on.
QCoro::Task<void> yieldToLoop()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(0);
    co_await t;
}

// An owner whose async operation outlives it when it is deleted mid-flight.
class Owner : public QObject {
    Q_OBJECT
public:
    int applied = 0;
    QCoro::Task<void> loadLater(Clock &clock)
    {
        // ~QObject clears a QPointer, and this one lives in the coroutine frame, so it can still
        // be tested after the sleep. Until that test no member may be touched, since `this` may
        // dangle.
        QPointer<Owner> self(this);
        co_await clock.sleep(50ms);
        if (!self) // the owner went away while we slept: the result has nowhere to go
            co_return;
        ++applied;
    }
};

// Memory that outlives the object built in it, so that a write into the object
// after its destructor ran is seen (with `delete`, it would go unnoticed into
// freed memory).
template <class T>
class Husk {
public:
    static constexpr unsigned char poison = 0xA5;
    Husk() { std::memset(m_bytes, poison, sizeof m_bytes); }
    T *build() { return new (m_bytes) T; }
    // Keeps the storage and poisons it again after the destructor, so the destructor's own writes
    // don't count. A later ++applied would turn a 0xA5 byte into 0xA6 and be seen; a write of 0xA5
    // itself, or a mere read, would not.
    void destroy(T *object)
    {
        object->~T();
        std::memset(m_bytes, poison, sizeof m_bytes);
    }
    bool untouched() const
    {
        return std::all_of(std::begin(m_bytes), std::end(m_bytes), [](unsigned char b) { return b == poison; });
    }

private:
    alignas(T) unsigned char m_bytes[sizeof(T)];
};
} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void singleFlightRunsOnceForThreeCallers()
    {
        SingleFlight<int> flight;
        int runs = 0;
        ManualClock clock;
        auto work = [&]() -> QCoro::Task<int> {
            ++runs;
            co_await clock.sleep(100ms);
            co_return 42;
        };
        QList<int> results;
        // A named local, because a coroutine reaches its captures through the closure object,
        // which must still exist when it resumes.
        auto caller = [&]() -> QCoro::Task<void> { results.append(co_await flight.run(work)); };
        auto a = caller();
        auto b = caller();
        auto c = caller();
        QVERIFY(flight.isRunning());
        // All three callers are waiting by now, so this one advance ends the single sleep and
        // hands 42 to each of them.
        clock.advance(100ms);
        QTRY_COMPARE(results.size(), 3);
        QCOMPARE(runs, 1);
        QCOMPARE(results, QList<int>({42, 42, 42}));
        QVERIFY(!flight.isRunning());

        // The next call after completion starts a new run.
        auto d = caller();
        clock.advance(100ms);
        QTRY_COMPARE(results.size(), 4);
        QCOMPARE(runs, 2);
    }

    void singleFlightPassesTheErrorToEveryCaller()
    {
        SingleFlight<void> flight;
        ManualClock clock;
        auto work = [&]() -> QCoro::Task<void> {
            co_await clock.sleep(10ms);
            throw std::runtime_error("refresh failed");
        };
        // The work throws once, yet both callers must catch the exception, hence 2.
        int failures = 0;
        auto caller = [&]() -> QCoro::Task<void> {
            try {
                co_await flight.run(work);
            } catch (const std::runtime_error &) {
                ++failures;
            }
        };
        auto a = caller();
        auto b = caller();
        clock.advance(10ms);
        QTRY_COMPARE(failures, 2);
    }

    void singleFlightOutlivesItsOwner()
    {
        ManualClock clock;
        bool finished = false;
        auto flight = std::make_unique<SingleFlight<int>>();
        auto task = flight->run([&]() -> QCoro::Task<int> {
            co_await clock.sleep(10ms);
            co_return 1;
        });
        auto watcherBody = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            finished = true;
        };
        auto watcher = watcherBody();
        // The run is still asleep here, so the task has to complete without the SingleFlight
        // object that started it.
        flight.reset();
        clock.advance(10ms);
        QTRY_VERIFY(finished);
    }

    void cancelAbortsAReply()
    {
        TestHttpsServer server;
        server.setHandler([](const TestHttpsServer::Request &) {
            auto r = TestHttpsServer::Response::json(200, "{}");
            // Longer than the waits below, so a normal answer cannot be what sets done.
            r.delayMs = 30000;
            return r;
        });
        QNetworkAccessManager nam;
        CancellationToken token;
        QNetworkReply *reply = nam.get(QNetworkRequest(server.baseUrl().resolved(QUrl("/slow"))));
        bool done = false;
        auto taskBody = [&]() -> QCoro::Task<void> {
            co_await awaitReply(reply, &token);
            done = true;
        };
        auto task = taskBody();
        QSignalSpy received(&server, &TestHttpsServer::requestReceived);
        // Waiting for the server to see the request makes the abort hit a reply in flight.
        QVERIFY(received.wait(10000));
        token.cancel();
        QTRY_VERIFY(done);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(wasCancelledByToken(reply));
        reply->deleteLater();
    }

    void transferTimeoutIsNotACancel()
    {
        TestHttpsServer server;
        server.setHandler([](const TestHttpsServer::Request &) {
            auto r = TestHttpsServer::Response::json(200, "{}");
            r.delayMs = 30000;
            return r;
        });
        QNetworkAccessManager nam;
        QNetworkRequest request(server.baseUrl().resolved(QUrl("/slow")));
        // The server holds its answer for 30000 ms, so the 300 ms limit strikes first. The 20000
        // ms wait below also ends before the answer could come.
        request.setTransferTimeout(300);
        QNetworkReply *reply = nam.get(request);
        CancellationToken token;
        bool done = false;
        auto taskBody = [&]() -> QCoro::Task<void> {
            co_await awaitReply(reply, &token);
            done = true;
        };
        auto task = taskBody();
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // Any error will do here; what counts is that the untouched token is not given as the
        // cause.
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!wasCancelledByToken(reply));
        reply->deleteLater();
    }

    void cancelEndsASleep_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("system clock") << false;
        QTest::newRow("manual clock") << true;
    }
    void cancelEndsASleep()
    {
        QFETCH(bool, manual);
        ManualClock manualClock;
        SystemClock systemClock;
        Clock &clock = manual ? static_cast<Clock &>(manualClock) : systemClock;
        CancellationToken token;
        std::optional<bool> result;
        // The manual clock is never advanced and an hour is far beyond the test's wait, so only
        // the token can end this sleep. It then yields false, where a sleep that ran its full time
        // yields true.
        auto taskBody = [&]() -> QCoro::Task<void> { result = co_await clock.sleep(3600s, &token); };
        auto task = taskBody();
        QTimer::singleShot(10, &token, &CancellationToken::cancel);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, false);

        // Already cancelled: returns at once.
        std::optional<bool> again;
        auto task2Body = [&]() -> QCoro::Task<void> { again = co_await clock.sleep(3600s, &token); };
        auto task2 = task2Body();
        QTRY_VERIFY(again.has_value());
        QCOMPARE(*again, false);
    }

    void manualClockWakesInDeadlineOrder()
    {
        ManualClock clock;
        QStringList order;
        // The name is taken by value so that the coroutine frame owns it; a reference could dangle
        // after the sleep.
        auto sleeper = [&](QString name, std::chrono::milliseconds d) -> QCoro::Task<void> {
            if (co_await clock.sleep(d))
                order.append(name);
        };
        auto a = sleeper("late", 300ms);
        auto b = sleeper("early", 100ms);
        auto c = sleeper("never", 1000ms);
        const QDateTime start = clock.now();
        // One jump passes the deadlines at 100 and 300 ms but not the one at 1000 ms. The sleepers
        // must wake by deadline, not in the order they were started, and one stays pending.
        clock.advance(500ms);
        QTRY_COMPARE(order, QStringList({"early", "late"}));
        QCOMPARE(clock.pendingSleepers(), 1);
        QCOMPARE(start.msecsTo(clock.now()), 500);
        QCOMPARE(clock.monotonicMs(), 500);
    }

    void lateResultAfterOwnerIsGoneIsDropped()
    {
        ManualClock clock;
        Husk<Owner> husk;
        Owner *owner = husk.build();
        auto task = owner->loadLater(clock);
        husk.destroy(owner);
        clock.advance(50ms);
        // A QTRY macro on untouched() would pass at once, as the bytes are still poisoned before
        // the coroutine resumes. The loop therefore gets its turn first.
        QCoro::waitFor(yieldToLoop());
        QCOMPARE(clock.pendingSleepers(), 0); // the coroutine ran to its end...
        QVERIFY(husk.untouched());            // ...without writing into the gone owner

        // The counterpart with a living owner shows that loadLater does write its result when it
        // may.
        Owner kept;
        auto task2 = kept.loadLater(clock);
        clock.advance(50ms);
        QTRY_COMPARE(kept.applied, 1);
    }

    void generationDropsStaleResults()
    {
        Generation g;
        const auto first = g.next();
        const auto second = g.next();
        QVERIFY(!g.isCurrent(first));
        QVERIFY(g.isCurrent(second));
        // Makes the latest stamp stale without handing out a new one.
        g.invalidate();
        QVERIFY(!g.isCurrent(second));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
