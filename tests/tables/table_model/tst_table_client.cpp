/*
 * Runs the table calls through a LocalBackendClient, which owns the backend, the sessions and the
 * client that the tests borrow. It is started once for all tests, and init signs in before each of
 * them. Tests pass a call to run, then unwrap it with ok or examine its error. What they pin down
 * is the revision rule of a save, the clean-up after a failed link and the error given without a
 * session.
 */
#include "LocalBackendClient.h"
#include "Tables/QuorTableClient.h"
#include "Tables/QuorTableDoc.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// The table calls against the local backend: create, load, save against a revision.

class TestTableClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_local.start(&error), qPrintable(error));
        // Borrowed from m_local and taken after a successful start; it must not be used once
        // cleanupTestCase has stopped the backend.
        m_client = &m_local.client();
    }

    void cleanupTestCase() { m_local.stop(); }

    void init() { signIn(QStringLiteral("ada")); }


    // Follows one table through its life: a save at the loaded revision succeeds and yields a new
    // revision, a second save at the old one fails.
    void createLoadSaveAndConflict()
    {
        const FavoriteFolder folder = ok(run(m_client->createFolder("Tables", 200, std::nullopt, std::nullopt)));
        const NativeLibraryItem item = ok(run(m_client->createLibraryTable(folder.id, QStringLiteral("Name"))));
        QCOMPARE(item.kind, QStringLiteral("table"));
        const auto links = ok(run(m_client->loadFolderItems()));
        QVERIFY(std::any_of(links.begin(), links.end(), [&](const NativeFolderItem &f) {
            // Creating the table also links it as the first entry of the new folder.
            return f.folderID == folder.id && f.favoriteID == item.id && f.sortOrder == 0;
        }));

        const QuorLoadedTable loaded = ok(run(m_client->loadLibraryTable(item.id)));
        QVERIFY(!loaded.revision.isEmpty());
        const QJsonArray fields = loaded.document.value("fields").toArray();
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().toObject().value("name").toString(), QStringLiteral("Name"));

        const QString title = QString(130, u'x');
        const QString revision = ok(run(m_client->saveLibraryTable(item.id, title, loaded.document, loaded.revision)));
        QVERIFY(!revision.isEmpty());
        QVERIFY(revision != loaded.revision);
        const QuorLoadedTable again = ok(run(m_client->loadLibraryTable(item.id)));
        // 130 characters were saved and 120 are kept.
        QCOMPARE(again.title, QString(120, u'x'));
        QCOMPARE(again.revision, revision);

        // The revision it was loaded at is stale now.
        const auto stale = run(m_client->saveLibraryTable(item.id, "t", loaded.document, loaded.revision));
        QVERIFY(!stale.ok());
        QVERIFY_THROWS_EXCEPTION(QuorTableSaveError, std::rethrow_exception(stale.error));

        // Another user's table is out of reach.
        signIn(QStringLiteral("bob"));
        const auto foreign = run(m_client->loadLibraryTable(item.id));
        QVERIFY(!foreign.ok());
        // Bob is signed in, so being refused a table must not be reported as an authentication
        // failure.
        QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(foreign.error));
    }

    // The row is created before the link fails, so it has to end up in the trash: no favorites,
    // one trashed row. Both numbers count on the user being new.
    void failedLinkPutsTheNewRowInTheTrash()
    {
        const auto out = run(m_client->createLibraryTable(QUuid::createUuid(), QStringLiteral("Name"))); // no such folder
        QVERIFY(!out.ok());
        QVERIFY(statusOf(out.error) >= 400);
        QVERIFY(ok(run(m_client->loadFavorites())).isEmpty());
        QCOMPARE(ok(run(m_client->loadTrashedFavorites())).size(), 1);
    }

    void callsWithoutSessionSendNothing()
    {
        // Undoes the sign-in that init made for this test.
        m_local.sessions().clear();
        const auto out = run(m_client->loadLibraryTable(QUuid::createUuid()));
        QVERIFY(!out.ok());
        try {
            // The kind can be read only from the concrete exception type, hence the rethrow;
            // another type fails the test.
            std::rethrow_exception(out.error);
        } catch (const NativeSupabaseError &e) {
            QCOMPARE(e.kind(), NativeSupabaseError::Kind::notAuthenticated);
        } catch (...) {
            QFAIL("wrong error");
        }
        QVERIFY(!run(m_client->importTableCSV(QStringLiteral("https://example.org/a.csv"), std::nullopt)).ok());
    }

private:
    void signIn(const QString &name) { m_local.signIn(name); }

    LocalBackendClient m_local;
    NativeSupabaseClient *m_client = nullptr;
};

QTEST_GUILESS_MAIN(TestTableClient)
#include "tst_table_client.moc"
