// The store against the local backend, end to end: a user signs in, the data
// loads, the backend goes away, the application starts again from its offline
// snapshots, and sign-out leaves nothing of the session behind.

#include "StoreTestAccess.h"
#include "TestRun.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "LocalBackend.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "Support/TlsTrust.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Runs one test that takes two NativeAppState objects through a whole session over the same
// services and in-memory stores. The first store loads from the local backend, gains a folder with
// a link and writes its snapshots, then is destroyed at the end of its block. The second is built
// once the backend is gone, so the library it shows has to come from what the first one left
// behind. The blocks depend on that order, and sign-out is checked on the second store while the
// backend is still unreachable.
class TestAppStoreBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void signInLoadOfflineRestartSignOut();
};

void TestAppStoreBackend::signInLoadOfflineRestartSignOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    auto backend = startLocalBackend(dir.path(), &error);
    QVERIFY2(backend, qPrintable(error));

    // The stores and services are declared outside both blocks, so they outlive each
    // NativeAppState and carry the state from the first start to the second.
    MemorySecureStore secure;
    NativeSessionStore sessions(&secure);
    QVERIFY(run(sessions.load()).ok());
    MemorySnapshotStore snapshots;
    SnapshotStore::setShared(&snapshots);
    MemoryUserSettings settings;
    UserSettings::setShared(&settings);
    QNetworkAccessManager network;
    // A connection name that was never opened gives a disconnected QDBusConnection, so the test
    // needs no running message bus.
    NativeNotificationManager notifications{QDBusConnection(QStringLiteral("none"))};
    const NativeAppState::Services services{&sessions, &network, &notifications};

    // Signing in stores the session the sign-in service hands out.
    const DevSession issued = backend->createUser(QStringLiteral("ada@quorrel.local"), QStringLiteral("Ada"));
    const NativeAuthSession session = sessionFrom(issued, issued.email);
    const QUuid userID = session.user.id;

    {
        NativeAppState store(services);
        QVERIFY(!store.isAuthenticated());
        sessions.save(session);
        // The store was built without a session, so the test does the sign-in steps by hand: save
        // the session, set the flag, then start the load.
        testAccess(store).setIsAuthenticated(true);
        store.startInitialDataLoad();
        QVERIFY(waitUntil([&] { return store.hasLoadedInitialData() && !store.isLibraryProcessingRunning(); }));
        QVERIFY2(!store.errorMessage(), qPrintable(store.errorMessage().value_or(QString())));
        QVERIFY(!store.isOffline());
        QVERIFY(!store.showsStartupSnapshot()); // nothing was cached before the first load
        QCOMPARE(store.libraryLoadState(), NativeDataLoadState::loaded);
        QCOMPARE(store.trashLoadState(), NativeDataLoadState::loaded);
        QVERIFY(store.profile()); // made on the first load

        // Something to keep: a folder with one saved link, then a reload.
        auto folderTask = store.withSessionRetry<FavoriteFolder>([](NativeSupabaseClient &c) {
            return c.createFolder(QStringLiteral("Reading"), 38, std::nullopt, std::nullopt);
        });
        const auto folder = run(std::move(folderTask));
        QVERIFY(folder.ok());
        const QUuid folderID = folder.value->id;
        auto linkTask = store.withSessionRetry<NativeLibraryItem>([folderID](NativeSupabaseClient &c) {
            return c.addLibraryLink(QStringLiteral("A page"), QStringLiteral("https://example.com/page"), std::nullopt, folderID);
        });
        QVERIFY(run(std::move(linkTask)).ok());
        // The folder and the link were made by client calls, so the lists are checked only after
        // this reload.
        const auto reload = run(store.loadUserData(false));
        QCOMPARE(*reload.value, (NativeAppState::UserDataLoadResult{true, false}));
        QCOMPARE(store.libraryItems().size(), 1);
        // The count is read from the store's own folder, because the row createFolder returned is
        // older than the link.
        const auto decorated = std::find_if(store.folders().begin(), store.folders().end(),
                                            [&](const FavoriteFolder &f) { return f.id == folderID; });
        QVERIFY(decorated != store.folders().end());
        QCOMPARE(decorated->itemCount, 1);
        // Pending writes are finished first; the second start below relies on these snapshots
        // being there.
        testAccess(store).finishSnapshotWrites();
        QVERIFY(snapshots.read(NativeLibraryCache::key(userID)));
        QVERIFY(snapshots.read(NativeDeferredCache::key(userID)));
    }

    // The backend goes away; the application starts again.
    backend.reset();
    {
        // Nothing here sets the signed-in flag or starts a load: the new store has to take both up
        // from the saved session by itself.
        NativeAppState store(services);
        QVERIFY(store.isAuthenticated());
        // The library is on screen before any request answers.
        QCOMPARE(store.libraryLoadState(), NativeDataLoadState::loaded);
        QCOMPARE(store.libraryItems().size(), 1);
        QVERIFY(waitUntil([&] { return store.hasLoadedInitialData() && !store.isLibraryProcessingRunning(); }));
        // Unreachable is not signed out: the session and the cached lists stay.
        QVERIFY(store.isAuthenticated());
        QVERIFY(!store.authErrorMessage());
        QVERIFY(store.errorMessage());
        QCOMPARE(store.libraryItems().size(), 1);
        QCOMPARE(store.libraryLoadState(), NativeDataLoadState::loaded);
        QVERIFY(store.showsStartupSnapshot());
        QVERIFY(store.isOffline());

        store.signOut();
        QVERIFY(!sessions.read());
        // The session is gone from memory at once, but the secure store is looked at only after
        // the flush has completed.
        QVERIFY(run(sessions.flush()).ok());
        // The outer value is the result of the read and the inner one the stored text, so this
        // checks for a read that found no entry.
        QVERIFY(!run(secure.read(NativeSessionStore::sessionKey)).value->has_value());
        QVERIFY(store.libraryItems().isEmpty());
        QVERIFY(store.items().isEmpty());
        QVERIFY(store.folders().isEmpty());
        QVERIFY(!store.profile());
        QVERIFY(notifications.pendingRequests().isEmpty());
        QVERIFY(!store.isAuthenticated());
        QVERIFY(!store.isOffline());
        QVERIFY(!store.showsStartupSnapshot());
    }
    // Both shared pointers refer to locals of this function and are cleared before those locals
    // are destroyed.
    SnapshotStore::setShared(nullptr);
    UserSettings::setShared(nullptr);
    NativeConfig::setInformationDictionary(std::nullopt);
}

QTEST_MAIN(TestAppStoreBackend)
#include "tst_app_store_backend.moc"
