// The store fixture itself: recording, injected failures and held requests
// behave as the library operations' tests rely on.

#include "LocalBackendStore.h"

#include <QtTest>

class TestStoreFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode moves the standard paths to separate test locations, so it has to be on before
        // start() and signIn() run and anything looks a path up.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        m_env.signIn();
    }
    void cleanupTestCase() { m_env.stop(); }
    void recordsFailsAndHolds();

private:
    LocalBackendStore m_env;
};

void TestStoreFixture::recordsFailsAndHolds()
{
    QVERIFY(m_env.store().isAuthenticated());
    m_env.record();
    m_env.failNext("GET", QStringLiteral("/rest/v1/library_items"), 500);
    std::function<QCoro::Task<QList<NativeLibraryItem>>(NativeSupabaseClient &)> load = [](NativeSupabaseClient &c) {
        return c.loadFavorites();
    };
    const auto failed = run(m_env.store().withSessionRetry<QList<NativeLibraryItem>>(load));
    QVERIFY(!failed.ok());
    // One request also shows that the 500 was not retried: withSessionRetry() gave up after a
    // single GET.
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/library_items")).size(), 1);

    m_env.holdNext("GET", QStringLiteral("/rest/v1/library_items"));
    bool done = false;
    auto held = [&]() -> QCoro::Task<void> {
        co_await m_env.store().withSessionRetry<QList<NativeLibraryItem>>(load);
        done = true;
    };
    // The coroutine runs to its first real wait and carries on although its task is discarded. Its
    // captures live in the named lambda, which therefore has to outlast it.
    held();
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    QVERIFY(!done);
    QCOMPARE(m_env.backend().releaseHeld(), 1);
    QVERIFY(waitUntil([&] { return done; }));
}

QTEST_GUILESS_MAIN(TestStoreFixture)
#include "tst_store_fixture.moc"
