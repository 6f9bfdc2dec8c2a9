/*
 * Exercises the table calls of a NativeSupabaseClient against a DevBackend that the test program
 * starts for itself. initTestCase builds backend, configuration, session store and client once,
 * and init signs in a newly created user before a test function runs, so the lists one test counts
 * hold no rows from another. A test hands a call to run and then either unwraps the outcome with
 * ok or looks into the exception it carries. The session store links both sides: signIn saves a
 * backend user's tokens there, and the client is constructed on that same store.
 */
#include "DevBackend.h"
#include "Library/QuorTableClient.h"
#include "Library/QuorTableDoc.h"
#include "NativeConfig.h"
#include "NativeSessionStore.h"
#include "NativeSupabaseClient.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Support/TlsTrust.h"
#include "TestRun.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// The table calls against the local backend: create, load, save against a revision.
namespace {
// Unwraps an outcome or ends the whole test program, since qFatal does not return. A test that
// uses it can therefore work with the value directly. Outcomes that are expected to fail must not
// go through it.
template <class T>
T ok(Outcome<T> out)
{
    if (!out.ok()) {
        QString what = QStringLiteral("unknown error");
        try {
            // An exception_ptr can't be read in place, so it is thrown again and the handlers pick
            // out the text.
            std::rethrow_exception(out.error);
        } catch (const NativeSupabaseError &e) {
            what = QStringLiteral("status %1: %2 / %3").arg(e.statusCode()).arg(e.errorDescription(), e.serverDetail().text);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        }
        qFatal("call failed: %s", qPrintable(what));
    }
    // A void outcome has no value to dereference; if constexpr drops the return for that case.
    if constexpr (!std::is_void_v<T>)
        return *out.value;
}

int statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        return e.isServer() ? e.statusCode() : -1;
    } catch (...) {
        return -2;
    }
}
} // namespace

class TestTableClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DevBackendOptions options;
        options.dataDir = m_dir.path();
        options.memory = true;
        options.seed = false;
        m_backend = std::make_unique<DevBackend>(options);
        QString error;
        QVERIFY2(m_backend->start(&error), qPrintable(error));
        // The CA path, base URL and key are read after start() has succeeded. A failed QVERIFY2
        // returns from this function before it gets here.
        QVERIFY(TlsTrust::trustAdditionalCa(m_backend->caPath()));
        NativeConfig::setInformationDictionary(
            QJsonObject{{"SUPABASE_URL", m_backend->baseUrl()}, {"SUPABASE_ANON_KEY", m_backend->anonKey()}});
        // The shared pointer refers to a member of this object, so cleanupTestCase has to take it
        // back before the object goes away.
        UserSettings::setShared(&m_settings);
        m_sessions = std::make_unique<NativeSessionStore>(&m_secure);
        // The client is built on the store by reference, so the store has to exist first and be
        // released last.
        m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
    }

    void cleanupTestCase()
    {
        // Flushing needs the store, so it comes before the resets. The client then goes before the
        // store it was built on, and the process-wide settings and configuration are cleared at
        // the end.
        run(m_sessions->flush());
        m_client.reset();
        m_sessions.reset();
        UserSettings::setShared(nullptr);
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    // Runs before each test function. signIn numbers its users, so this "ada" is a different
    // account every time.
    void init() { signIn(QStringLiteral("ada")); }


    void createLoadSaveAndConflict()
    {
        const FavoriteFolder folder = ok(run(m_client->createFolder("Tables", 200, std::nullopt, std::nullopt)));
        const NativeLibraryItem item = ok(run(m_client->createLibraryTable(folder.id, QStringLiteral("Name"))));
        QCOMPARE(item.kind, QStringLiteral("table"));
        const auto links = ok(run(m_client->loadFolderItems()));
        // The create call must also have linked the item into the folder, at position 0 because
        // the folder was empty.
        QVERIFY(std::any_of(links.begin(), links.end(), [&](const NativeFolderItem &f) {
            return f.folderID == folder.id && f.favoriteID == item.id && f.sortOrder == 0;
        }));

        const QuorLoadedTable loaded = ok(run(m_client->loadLibraryTable(item.id)));
        QVERIFY(!loaded.revision.isEmpty());
        const QJsonArray fields = loaded.document.value("fields").toArray();
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().toObject().value("name").toString(), QStringLiteral("Name"));

        // The title is 130 characters long and comes back as 120: an overlong title is cut, not
        // refused.
        const QString title = QString(130, u'x');
        const QString revision = ok(run(m_client->saveLibraryTable(item.id, title, loaded.document, loaded.revision)));
        QVERIFY(!revision.isEmpty());
        QVERIFY(revision != loaded.revision);
        const QuorLoadedTable again = ok(run(m_client->loadLibraryTable(item.id)));
        QCOMPARE(again.title, QString(120, u'x'));
        // The revision a save returns is the one the next load reports, so a caller can save again
        // without loading in between.
        QCOMPARE(again.revision, revision);

        // The revision it was loaded at is stale now.
        const auto stale = run(m_client->saveLibraryTable(item.id, "t", loaded.document, loaded.revision));
        QVERIFY(!stale.ok());
        QVERIFY_THROWS_EXCEPTION(QuorTableSaveError, std::rethrow_exception(stale.error));

        // Another user's table is out of reach.
        signIn(QStringLiteral("bob"));
        const auto foreign = run(m_client->loadLibraryTable(item.id));
        QVERIFY(!foreign.ok());
        // Bob's session is valid, so the refusal must not look like a sign-in problem.
        QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(foreign.error));
    }

    // The random folder id lets the row be made but not linked. The client must then leave no row
    // among the favorites and exactly one in the trash; both counts rely on init's new user.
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
        // init has already signed in for this test too, so the session has to be removed here.
        m_sessions->clear();
        const auto out = run(m_client->loadLibraryTable(QUuid::createUuid()));
        QVERIFY(!out.ok());
        try {
            std::rethrow_exception(out.error);
        } catch (const NativeSupabaseError &e) {
            QCOMPARE(e.kind(), NativeSupabaseError::Kind::notAuthenticated);
        } catch (...) {
            QFAIL("wrong error");
        }
        QVERIFY(!run(m_client->importTableCSV(QStringLiteral("https://example.org/a.csv"), std::nullopt)).ok());
    }

private:
    // Creates a backend user and saves its tokens as the current session, replacing the one
    // before. The first test gets ada1 from init and bob2 from its own call, and the next init
    // makes ada3.
    void signIn(const QString &name)
    {
        const QString email = QStringLiteral("%1%2@example.com").arg(name).arg(++m_users);
        m_email = email;
        const DevSession dev = m_backend->createUser(email, {});
        NativeAuthSession session;
        session.accessToken = dev.accessToken;
        session.refreshToken = dev.refreshToken;
        session.expiresIn = dev.expiresIn;
        // The backend gives the expiry as seconds since the epoch.
        session.expiresAt = QDateTime::fromSecsSinceEpoch(dev.expiresAt, Qt::UTC);
        session.user.id = QUuid::fromString(dev.userId);
        session.user.email = email;
        m_userID = session.user.id;
        m_sessions->save(session);
    }

    // Declared first and so destroyed last, after the backend that was given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
    QUuid m_userID;
    QString m_email;
    int m_users = 0;
};

QTEST_GUILESS_MAIN(TestTableClient)
#include "tst_table_client.moc"
