/*
 * Exercises NativeAppState from start-up to account deletion against a scripted HTTPS backend,
 * in-memory stores, a private D-Bus bus and a clock the test moves by hand. The usual path is:
 * init builds fresh services and installs them as shared instances, a test saves a session,
 * makeStore or readyStore builds a state object on those services, and the checks compare its
 * properties, the stored snapshots and the requests the server saw. FakeBackend gives answers and
 * route names, so request counts and scripted failures use the same words. The state objects hold
 * plain pointers to the fixture's services, so services must outlive them and any work they leave
 * running.
 */
#include "PrivateSessionBus.h"
#include "StoreTestAccess.h"
#include "TestRun.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNetwork.h"
#include "Platform/NativeNotifications.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"

#include <QDBusConnection>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <thread>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

using Part = NativeAppState::UserDataLoadPart;

namespace {

// The ids are fixed because some checks depend on how they compare as text: in decorateFolders
// kLib2 ("5555...") must come before kLib3 ("6666...") when order and date are equal.
const QUuid kUserA = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid kUserB = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
const QUuid kItem1 = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kItem2 = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid kFolder = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid kLib1 = QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));
const QUuid kLib2 = QUuid::fromString(QStringLiteral("55555555-5555-4555-8555-555555555555"));
const QUuid kLib3 = QUuid::fromString(QStringLiteral("66666666-6666-4666-8666-666666666666"));

QString lower(const QUuid &id) { return uuidText(id, UuidCase::Lower); }

// Extra fields are pasted in right behind the last value, so a non-empty extra must begin with a
// comma. The empty default leaves a valid object.
QByteArray deferredRow(const QUuid &id, const QString &extra = {})
{
    // Both texts go through one arg call, so a percent sign inside extra is not taken for another
    // placeholder, as it could be with two chained calls.
    return QStringLiteral("{\"id\":\"%1\",\"title\":\"Read me\",\"item_type\":\"read_later\",\"status\":\"pending\","
                          "\"priority\":\"normal\",\"sort_order\":0,\"created_at\":\"2025-01-01T10:00:00Z\","
                          "\"updated_at\":\"2025-01-01T10:00:00Z\"%2}")
        .arg(lower(id), extra)
        .toUtf8();
}

// The id fills two places, the row's id and the end of its url, so rows with different ids also
// have different addresses. Neither image nor extra is escaped, so they must already be valid JSON
// text.
QByteArray libraryRow(const QUuid &id, const QString &image, const QString &extra = {})
{
    return QStringLiteral("{\"id\":\"%1\",\"url\":\"https://example.com/%1\",\"kind\":\"link\",\"title\":\"Page\","
                          "\"image_url\":\"%2\",\"created_at\":\"2025-01-01T09:00:00Z\"%3}")
        .arg(lower(id), image, extra)
        .toUtf8();
}

// The sentence the client makes of the backend's failure body.
QString failureSentence(int status)
{
    // The expected sentence is computed by running the client's own translation over a body of the
    // same form as FakeBackend::answer sends. If the two bodies drift apart, the error comparisons
    // fail although the store is unchanged.
    return NativeSupabaseClient::userFacingServerMessage("{\"message\":\"failure " + QByteArray::number(status) + "\"}");
}

// settingsRefreshKeepsAProfileSavedMeanwhile edits this text by replacing exact substrings. If the
// spelling or spacing of display_name or ai_processing_enabled changes here, those replacements
// find nothing and the row stays as it was.
QByteArray profileRow(const QUuid &id)
{
    return QStringLiteral("{\"id\":\"%1\",\"display_name\":\"Ann\",\"provider\":\"email\",\"read_later_expiration_days\":7,"
                          "\"read_later_reminder_enabled\":true,\"read_later_reminder_days\":2,"
                          "\"ai_processing_enabled\":true}")
        .arg(lower(id))
        .toUtf8();
}

// A scripted backend: every route answers with rows of one user, and failures
// and delays can be queued per route.
struct FakeBackend {
    // Named in the token and user replies. Changing it in the middle of a test makes the next
    // callback appear to belong to another account.
    QUuid user = kUserA;
    QString email = QStringLiteral("ann@example.com");
    QHash<QString, QList<int>> failures; // statuses answered first, one per request
    // Milliseconds to hold back a reply, by route name. A route without an entry gets 0, and the
    // delay applies to scripted failures as well.
    QHash<QString, int> delays;
    QByteArray deferred = "[" + deferredRow(kItem1) + "]";
    QByteArray folders = "[{\"id\":\"" + lower(kFolder).toUtf8() + "\",\"name\":\"Reading\",\"emoji\":\" 📚📗 \"}]";
    QByteArray library = "[" + libraryRow(kLib1, QStringLiteral("https://img.example.com/1.png")) + "]";
    // Puts kLib1 into kFolder, so the default rows form one consistent library: one folder, one
    // item, one link.
    QByteArray links = "[{\"folder_id\":\"" + lower(kFolder).toUtf8() + "\",\"item_id\":\"" + lower(kLib1).toUtf8()
        + "\",\"sort_order\":0}]";
    QByteArray trashDeferred = "[]";
    QByteArray trashLibrary = "[]";
    // Empty means the account has no profile row: the read answers with an empty array and the
    // client is expected to create one. Creating it does not fill this field, so a later read
    // finds none again.
    std::optional<QByteArray> profile = profileRow(kUserA);
    QByteArray identities = "[{\"identity_id\":\"i1\",\"provider\":\"email\"}]";
    // Number of token replies given out successfully. The first refresh therefore yields
    // "access-1", which differs from the "access-0" of a session made by sessionFor.
    int tokens = 0;

    // Maps a request to the name under which failures, delays and count() know it. The target
    // includes the query string, which is what separates live rows from trashed ones on the same
    // path. None of the prefixes begins another, so the order of the tests does not matter.
    static QString route(const TestHttpsServer::Request &r)
    {
        const QString t = QString::fromUtf8(r.target);
        const bool trashed = t.contains(u"deleted_at=not.is.null");
        if (t.startsWith(u"/auth/v1/token")) return QStringLiteral("token");
        if (t.startsWith(u"/auth/v1/user")) return QStringLiteral("user");
        if (t.startsWith(u"/rest/v1/deferred_items")) return trashed ? QStringLiteral("trashDeferred") : QStringLiteral("deferred");
        if (t.startsWith(u"/rest/v1/library_items")) return trashed ? QStringLiteral("trashLibrary") : QStringLiteral("library");
        if (t.startsWith(u"/rest/v1/favorite_folders")) return QStringLiteral("folders");
        if (t.startsWith(u"/rest/v1/library_folder_items")) return QStringLiteral("links");
        // POST alone is taken for creation. Any other method, such as an update, shares the
        // "profile" route and gets the stored row back.
        if (t.startsWith(u"/rest/v1/profiles")) return r.method == "POST" ? QStringLiteral("profileCreate") : QStringLiteral("profile");
        if (t.startsWith(u"/rest/v1/user_consents")) return QStringLiteral("consents");
        if (t.startsWith(u"/rest/v1/rpc/record_user_consent")) return QStringLiteral("record");
        if (t.startsWith(u"/functions/v1/marketing-sync")) return QStringLiteral("marketing");
        if (t.startsWith(u"/functions/v1/delete-account")) return QStringLiteral("delete");
        if (t.startsWith(u"/rest/v1/ai_usage_monthly")) return QStringLiteral("aiUsage");
        if (t.startsWith(u"/rest/v1/rpc/get_my_agent_usage")) return QStringLiteral("agentUsage");
        if (t.startsWith(u"/rest/v1/rpc/get_my_storage_usage")) return QStringLiteral("storageUsage");
        if (t.startsWith(u"/rest/v1/ai_jobs")) return QStringLiteral("jobs");
        if (t.startsWith(u"/rest/v1/rpc/update_library_ai_settings")) return QStringLiteral("aiSettings");
        return QStringLiteral("other");
    }

    // Picks the reply in a fixed order: a queued failure first, then the normal rows. Fields are
    // read when the request arrives, so a test may change them between two calls and the later one
    // sees the new content.
    TestHttpsServer::Response answer(const TestHttpsServer::Request &r)
    {
        const QString name = route(r);
        // Both failures and rows leave through this helper, so a delay set for a route holds for
        // either kind of reply.
        auto respond = [&](int status, const QByteArray &body) {
            auto response = TestHttpsServer::Response::json(status, body);
            response.delayMs = delays.value(name);
            return response;
        };
        // Takes one status off the queue per request. With {401, 401} the first two requests fail
        // and the third gets the normal rows; with {500} a retry already succeeds. A failed token
        // request returns here and so does not raise the token counter.
        if (auto it = failures.find(name); it != failures.end() && !it->isEmpty()) {
            const int status = it->takeFirst();
            return respond(status, "{\"message\":\"failure " + QByteArray::number(status) + "\"}");
        }
        // Built after the failure check from the current user, e-mail and identities, so the token
        // and user routes describe the same account.
        const QByteArray userJson = "{\"id\":\"" + lower(user).toUtf8() + "\",\"email\":\"" + email.toUtf8()
            + "\",\"identities\":" + identities + "}";
        if (name == u"token") {
            // Raised before use, so the numbering of fresh tokens starts at 1.
            ++tokens;
            const QByteArray n = QByteArray::number(tokens);
            return respond(200, "{\"access_token\":\"access-" + n + "\",\"refresh_token\":\"refresh-" + n
                                    + "\",\"expires_in\":3600,\"user\":" + userJson + "}");
        }
        if (name == u"user") return respond(200, userJson);
        if (name == u"deferred") return respond(200, deferred);
        if (name == u"trashDeferred") return respond(200, trashDeferred);
        if (name == u"library") return respond(200, library);
        if (name == u"trashLibrary") return respond(200, trashLibrary);
        if (name == u"folders") return respond(200, folders);
        if (name == u"links") return respond(200, links);
        // No profile is a successful empty list, not an error status; this is what leads the
        // client to the creating POST.
        if (name == u"profile") return respond(200, profile ? "[" + *profile + "]" : QByteArray("[]"));
        // The new row is returned but not kept in the profile field. A test that wants later reads
        // to find it has to set the field itself.
        if (name == u"profileCreate") return respond(201, "[" + profileRow(user) + "]");
        // One row answers whichever consent is asked for. Its version is accepted for the outside
        // AI consent, while the chat tuning check in consentsWhileSignedOut expects it to count as
        // outdated.
        if (name == u"consents") return respond(200, "[{\"consent_version\":\"2026-11-30\",\"granted\":true}]");
        if (name == u"delete") return respond(200, "{\"deleted\":true}");
        // The switch's call answers with the profile as stored after it.
        if (name == u"aiSettings") return respond(200, profile ? *profile : profileRow(user));
        // The 5 is what settingsRefresh expects in creditsUsed.
        if (name == u"aiUsage") return respond(200, "[{\"credits_used\":5}]");
        // An empty list here means no figures are known, which the store must keep apart from a
        // failed request; settingsRefresh checks both cases.
        if (name == u"agentUsage" || name == u"storageUsage") return respond(200, "[]");
        // Reached by the routes without rows of their own, such as "record", "marketing", "jobs"
        // and "other". A request nobody planned for thus succeeds quietly and shows up only in the
        // request counts.
        return respond(200, "[]");
    }
};

// The tokens end in 0 to tell this stored session from one brought by a refresh, whose tokens
// start at 1. Without an expiry time the store treats the session as due for a refresh.
NativeAuthSession sessionFor(const QUuid &id, std::optional<QDateTime> expiresAt)
{
    NativeAuthSession s;
    s.accessToken = QStringLiteral("access-0");
    s.refreshToken = QStringLiteral("refresh-0");
    // Stays 3600 whatever expiresAt says. The rows of refreshBeforeCallByExpiry differ in
    // expiresAt alone, and that decides whether a refresh happens.
    s.expiresIn = 3600;
    s.expiresAt = expiresAt;
    s.user.id = id;
    s.user.email = QStringLiteral("ann@example.com");
    s.provider = QStringLiteral("email");
    return s;
}


// One pass may run a handler that posts further events, so several passes are made. It does not
// wait for replies still on their way; where a test depends on one, it uses waitUntil instead.
void drainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so one row's queued
// failures, requests and settings do not reach the next. The server, the bus and the graveyard
// live for the whole run. State objects are locals of the tests and are gone before cleanup takes
// the services away.
class TestAppStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsSignedOutWithoutSession();
    // A slot whose name ends in _data fills a table, and Qt Test then runs the slot of the same
    // name without the ending once per row.
    void refreshBeforeCallByExpiry_data();
    void refreshBeforeCallByExpiry();
    void concurrentCallsShareOneRefresh();
    void authenticationRetry_data();
    void authenticationRetry();
    void networkFailureDuringRefreshKeepsSession();
    void signOutDuringRefreshStaysSignedOut();
    void startupLoad_data();
    void startupLoad();
    void threeCallersShareOneLoad();
    void partArrivingWhileProfileIsCreated();
    void signOutDuringLoadDropsResults();
    void signOutResetsToFreshStore();
    void snapshotReadAhead_data();
    void snapshotReadAhead();
    void oversizedSnapshotKeepsOlderOne();
    void snapshotWritesCoalesce();
    void storeGoesWhileItsWriteEnds_data();
    void storeGoesWhileItsWriteEnds();
    void decorateFolders();
    void trashEntriesAndSnapshots();
    void deleteAccount_data();
    void deleteAccount();
    void authCallbacks_data();
    void authCallbacks();
    void recoveryForAnotherUserAsksFirst();
    void settingsRefresh();
    void settingsRefreshAfterSignOutIsDropped();
    void settingsRefreshKeepsAProfileSavedMeanwhile_data();
    void settingsRefreshKeepsAProfileSavedMeanwhile();
    void readingSettingsReloads();
    void consentsWhileSignedOut();
    void marketingOptInOnSignIn();
    void derivedAccountValues();

private:
    // The returned store uses this fixture's current services, so it must not be kept beyond the
    // test that made it.
    std::unique_ptr<NativeAppState> makeStore();
    // Saves the session without telling a store that already exists. Called before makeStore it
    // leads to a signed-in start with a load; called after, it merely supplies the tokens, and the
    // test sets the signed-in flag itself if it needs it.
    void signIn(const NativeAuthSession &session) { m_sessionStore->save(session); }
    // Covers the requests since the last clearRequests, which init and many tests call.
    int count(const QString &route) const;
    // A store after a complete start-up with every part answered.
    std::unique_ptr<NativeAppState> readyStore();

    // A bus of the test's own, so the notifications do not reach the desktop session.
    PrivateSessionBus m_bus;
    QString m_busAddress;
    std::unique_ptr<TestHttpsServer> m_server;
    // The server's handler reads this member through the fixture pointer. init assigns a new value
    // to the same object, so the handler set once in initTestCase stays valid.
    FakeBackend m_backend;
    // This and the following services are handed out as raw pointers, to the state object or as
    // shared instances. They are replaced in init and moved to the graveyard rather than deleted.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<NativeSessionStore> m_sessionStore;
    std::unique_ptr<MemorySnapshotStore> m_snapshots;
    std::unique_ptr<MemoryUserSettings> m_settings;
    std::unique_ptr<NativeNotificationManager> m_notifications;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Counts the times a store made by makeStore stopped refreshing. It tells startupLoad that an
    // attempt ended even when that attempt failed and hasLoadedInitialData stays false.
    int m_loadsFinished = 0;
    // Work a test leaves behind (a processing request, a slow reply) may still
    // resume after the test; what it may touch lives until the end of the run.
    std::vector<std::shared_ptr<void>> m_graveyard;
    // Moves the object into the graveyard and leaves the pointer empty. The shared_ptr is made
    // with the real type before it turns into shared_ptr<void>, so the right destructor still runs
    // at the end. An empty pointer is skipped, which is the case for the services in the first
    // init.
    template <class T>
    void bury(std::unique_ptr<T> &p)
    {
        if (p)
            m_graveyard.push_back(std::shared_ptr<T>(p.release()));
    }
};

// Sets up what is costly and can be shared by the tests. If the bus does not start, the check
// fails here and Qt Test runs none of the test functions.
void TestAppStore::initTestCase()
{
    // Sends Qt's standard paths to test locations, away from the user's own data and caches.
    QStandardPaths::setTestModeEnabled(true);
    m_busAddress = m_bus.start();
    QVERIFY2(!m_busAddress.isEmpty(), "dbus-daemon is needed (package dbus)");
    m_server = std::make_unique<TestHttpsServer>();
    m_server->setHandler([this](const TestHttpsServer::Request &r) { return m_backend.answer(r); });
}

// The buried notification managers were given the "app-store" connection, so they are destroyed
// before it is closed.
void TestAppStore::cleanupTestCase()
{
    m_graveyard.clear();
    QDBusConnection::disconnectFromBus(QStringLiteral("app-store"));
}

// Builds the services from the bottom up: the secure store before the session store that points to
// it, and everything before a test can make a state object. Settings and shared instances must be
// in place by then, because a store may start loading as soon as it is made.
void TestAppStore::init()
{
    // These five are still held from the previous test. They are buried here, right before being
    // replaced, because late work of that test may yet touch them.
    bury(m_clock);
    bury(m_secure);
    bury(m_sessionStore);
    bury(m_snapshots);
    bury(m_settings);
    // Drops queued failures, delays, changed rows and the token count in one step, so a failure
    // the last test did not use up cannot hit this one.
    m_backend = FakeBackend{};
    m_server->clearRequests();
    // Points the client at the local server, whose address is known only at run time.
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", m_server->baseUrl().toString()},
                                                       {"SUPABASE_ANON_KEY", QStringLiteral("anon-key")}});
    // Time stands still until a test advances it, so expiry limits and the 350 ms retry can be
    // checked to the exact second or millisecond.
    m_clock = std::make_unique<ManualClock>();
    Clock::setShared(m_clock.get());
    m_secure = std::make_unique<MemorySecureStore>();
    m_sessionStore = std::make_unique<NativeSessionStore>(m_secure.get());
    // Loads from the still empty secure store, so the session store starts in a known state:
    // loaded, without a session.
    QVERIFY(run(m_sessionStore->load()).ok());
    m_snapshots = std::make_unique<MemorySnapshotStore>();
    SnapshotStore::setShared(m_snapshots.get());
    m_settings = std::make_unique<MemoryUserSettings>();
    // Several tests compare whole English sentences, so the language must not depend on the
    // machine.
    m_settings->setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
    UserSettings::setShared(m_settings.get());
    // The connection name is the same in each test and is the one cleanupTestCase disconnects.
    m_notifications = std::make_unique<NativeNotificationManager>(
        QDBusConnection::connectToBus(m_busAddress, QStringLiteral("app-store")));
    m_network = std::make_unique<QNetworkAccessManager>();
    m_loadsFinished = 0;
}

// Lets queued work run while the shared clock, settings and snapshots are still set, and clears
// them afterwards. With the order turned round, that work would meet the null instances.
void TestAppStore::cleanup()
{
    drainEvents();
    // Buried rather than deleted, since a delayed reply or a processing request may still come
    // back to these objects.
    bury(m_notifications);
    bury(m_network);
    UserSettings::setShared(nullptr);
    SnapshotStore::setShared(nullptr);
    Clock::setShared(nullptr);
    // Takes the test configuration away again; init sets a new one before the next test.
    NativeConfig::setInformationDictionary(std::nullopt);
}

// Whether the store starts signed in depends on the session store at this moment. With a session
// it begins loading at once; without one it sends nothing.
std::unique_ptr<NativeAppState> TestAppStore::makeStore()
{
    NativeAppState::Services services;
    services.sessionStore = m_sessionStore.get();
    services.urlSession = m_network.get();
    services.notifications = m_notifications.get();
    auto store = std::make_unique<NativeAppState>(services);
    // The store is both sender and context, so the connection ends with it. The lambda keeps the
    // plain pointer because the unique_ptr leaves this function. Being connected after
    // construction, it does not see a change signalled inside the constructor.
    QObject::connect(store.get(), &NativeAppState::isRefreshingChanged, store.get(), [this, s = store.get()] {
        if (!s->isRefreshing())
            ++m_loadsFinished;
    });
    return store;
}

// Uses the same mapping as the backend. A name that route() does not return gives 0, so a misspelt
// name would let a check for 0 pass.
int TestAppStore::count(const QString &route) const
{
    int n = 0;
    // The comparison yields true or false, which adds 1 or 0.
    for (const auto &r : m_server->requests())
        n += FakeBackend::route(r) == route;
    return n;
}

// Gives tests a settled starting point: signed in as kUserA, lists loaded, library processing
// finished and both snapshots stored.
std::unique_ptr<NativeAppState> TestAppStore::readyStore()
{
    // An hour is well beyond the limit at which a call refreshes first, so starting up needs no
    // token request.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    auto store = makeStore();
    // Also waits for library processing, whose requests could otherwise slip into the counts of
    // the calling test. On a timeout it just warns and still returns the store, and the caller's
    // own checks then have to fail.
    if (!waitUntil([&] { return store->hasLoadedInitialData() && !store->isLibraryProcessingRunning(); }))
        qWarning("start-up did not finish");
    // Snapshots are written on a worker. Without this wait a caller that checks for them, such as
    // deleteAccount, could look too early.
    testAccess(*store).finishSnapshotWrites();
    return store;
}

// Covers both ways to start. Signed out, even an explicit load returns the default result and
// sends nothing; signed in, loading begins in the constructor.
void TestAppStore::startsSignedOutWithoutSession()
{
    // With a pending opt-in stored, a store that took its initial state for a sign-in would send a
    // "record" request, and the counts below would show it.
    m_settings->setValue(NativeAppState::marketingEmailPendingKey, true);
    auto store = makeStore();
    QVERIFY(!store->isAuthenticated());
    QVERIFY(!store->isLoading());
    QVERIFY(!store->hasLoadedInitialData());
    const auto result = run(store->loadUserData(false));
    QCOMPARE(*result.value, NativeAppState::UserDataLoadResult{});
    QVERIFY(!store->isRefreshing());
    drainEvents();
    QCOMPARE(m_server->requests().size(), 0);

    // A stored session is an initial value: no opt-in is sent for it.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    auto signedIn = makeStore();
    QVERIFY(signedIn->isAuthenticated());
    QVERIFY(signedIn->isLoading());
    QVERIFY(waitUntil([&] { return signedIn->hasLoadedInitialData(); }));
    QCOMPARE(count(QStringLiteral("record")), 0);
    // Assigning true again starts nothing either.
    testAccess(signedIn).setIsAuthenticated(true);
    drainEvents();
    QCOMPARE(count(QStringLiteral("record")), 0);
}

// 300 s still refreshes and 400 s does not, so the limit itself belongs to the refreshing side. A
// session without an expiry time counts as due.
void TestAppStore::refreshBeforeCallByExpiry_data()
{
    QTest::addColumn<std::optional<int>>("expiresIn");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("299 s") << std::optional<int>(299) << 1;
    QTest::newRow("300 s") << std::optional<int>(300) << 1;
    QTest::newRow("400 s") << std::optional<int>(400) << 0;
    QTest::newRow("no expiry") << std::optional<int>() << 1;
}

// Makes one call that needs a token and looks at what was sent before it. With 299 s left, the
// trace is one token request, then one consent request carrying "access-1"; with 400 s, the
// consent request alone with "access-0".
void TestAppStore::refreshBeforeCallByExpiry()
{
    QFETCH(std::optional<int>, expiresIn);
    QFETCH(int, refreshes);
    auto store = makeStore(); // signed out: nothing starts
    signIn(sessionFor(kUserA, expiresIn ? std::optional(m_clock->now().addSecs(*expiresIn)) : std::nullopt));
    const auto decision = run(store->thirdPartyAiConsentDecision());
    QVERIFY(decision.ok());
    QCOMPARE(*decision.value, std::optional<bool>(true));
    QCOMPARE(count(QStringLiteral("token")), refreshes);
    QCOMPARE(count(QStringLiteral("consents")), 1);
    // The call carries the token the refresh brought.
    const QByteArray expected = refreshes ? "Bearer access-1" : "Bearer access-0";
    QCOMPARE(m_server->requests().last().header("Authorization"), expected);
}

// Two calls that both find the token about to expire must wait for the same refresh. A second
// token request would mean that each call started its own.
void TestAppStore::concurrentCallsShareOneRefresh()
{
    auto store = makeStore();
    signIn(sessionFor(kUserA, m_clock->now().addSecs(100)));
    // Keeps the refresh open long enough for the second call to arrive while it runs.
    m_backend.delays[QStringLiteral("token")] = 100;
    bool firstDone = false, secondDone = false;
    // The lambdas are named locals because a coroutine reaches its captures through the lambda
    // object; a temporary would be gone after the first suspension.
    auto first = [&]() -> QCoro::Task<void> { co_await store->thirdPartyAiConsentDecision(); firstDone = true; };
    auto second = [&]() -> QCoro::Task<void> { co_await store->thirdPartyAiConsentDecision(); secondDone = true; };
    // A QCoro task starts running when called, so both calls are under way before the test waits.
    first();
    second();
    QVERIFY(waitUntil([&] { return firstDone && secondDone; }));
    QCOMPARE(count(QStringLiteral("token")), 1);
    QCOMPARE(count(QStringLiteral("consents")), 2);
}

// The call is tried again after a 401, once and with a refreshed token. A second 401 ends the
// session, and any other failure, here 500, is passed on at once without touching it.
void TestAppStore::authenticationRetry_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<bool>("expired");
    QTest::newRow("401 once") << QList<int>{401} << true << 2 << 1 << false;
    QTest::newRow("401 twice") << QList<int>{401, 401} << false << 2 << 1 << true;
    QTest::newRow("500") << QList<int>{500} << false << 1 << 0 << false;
}

// Uses account deletion as the call, since its outcome shows in the messages, the session and the
// snapshots. For {401, 401} the trace is delete, token, delete, and then the session is expired.
void TestAppStore::authenticationRetry()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, succeeds);
    QFETCH(int, calls);
    QFETCH(int, refreshes);
    QFETCH(bool, expired);
    auto store = readyStore();
    m_server->clearRequests();
    m_backend.failures[QStringLiteral("delete")] = statuses;
    store->deleteAccount();
    QVERIFY(waitUntil([&] { return !store->isDeletingAccount(); }));
    QCOMPARE(count(QStringLiteral("delete")), calls);
    QCOMPARE(count(QStringLiteral("token")), refreshes);
    QCOMPARE(store->authSuccessMessage().has_value(), succeeds);
    // Signed in afterwards in the 500 case alone: success deletes the account, and the second 401
    // expires the session.
    QCOMPARE(store->isAuthenticated(), !succeeds && !expired);
    if (expired) {
        QCOMPARE(store->authErrorMessage(), std::optional<QString>(NativeAppState::sessionExpiredText()));
        QVERIFY(store->errorMessage().has_value()); // the sentence of the second failure
        QVERIFY(!m_sessionStore->read());
        // Expiry keeps the offline snapshots; only a completed deletion removes them.
        QVERIFY(m_snapshots->read(NativeDeferredCache::key(kUserA)).has_value());
    } else if (!succeeds) {
        // An ordinary server failure is not an authentication problem, so it sets no sign-in error
        // and leaves the session stored.
        QVERIFY(!store->authErrorMessage());
        QVERIFY(m_sessionStore->read().has_value());
    } else {
        QVERIFY(!store->errorMessage());
    }
}

// Tells "the server cannot be reached" from "the server refused the token". Just the latter may
// sign the user out; here both calls fail with a network error and the session must survive.
void TestAppStore::networkFailureDuringRefreshKeepsSession()
{
    // Listening on a free port and closing it again yields an address where the connection is
    // refused at once, without waiting for a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", QStringLiteral("https://127.0.0.1:%1").arg(port)},
                                                       {"SUPABASE_ANON_KEY", QStringLiteral("anon-key")}});
    auto store = makeStore();
    // With 100 s left the call has to refresh first, so it is the refresh that fails.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(100)));
    testAccess(store).setIsAuthenticated(true);
    const auto viaRetry = run(store->thirdPartyAiConsentDecision());
    QVERIFY(viaRetry.errorAs<NativeNetworkError>());
    // A second entry point that needs a token as well, to show that the rule does not hang on the
    // consent call.
    const auto chat = run(store->chatSession());
    QVERIFY(chat.errorAs<NativeNetworkError>());
    QVERIFY(store->isAuthenticated());
    QVERIFY(!store->authErrorMessage());
    // The old refresh token must still be there, so that a later attempt can use it when the
    // network is back.
    QCOMPARE(m_sessionStore->read()->refreshToken, QStringLiteral("refresh-0"));
}

// A refresh reply that comes after the sign-out must not store a session again, and the call that
// waited for it has to end with an error instead of being sent.
void TestAppStore::signOutDuringRefreshStaysSignedOut()
{
    auto store = readyStore();
    // The stored session now needs a refresh; its reply is slow.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(10)));
    // Leaves time to sign out between the arrival of the token request and its answer.
    m_backend.delays[QStringLiteral("token")] = 300;
    m_server->clearRequests();
    bool done = false;
    std::exception_ptr error;
    // The call is expected to throw. The coroutine catches the error itself, so the test can act
    // while the call is still waiting and look at the error later.
    auto start = [&]() -> QCoro::Task<void> {
        try {
            co_await store->recordChatTuningConsent(true);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    start();
    // Signing out earlier would test a different case: the refresh has to be under way on the
    // server first.
    QVERIFY(waitUntil([&] { return count(QStringLiteral("token")) == 1; }));
    store->signOut();
    QVERIFY(waitUntil([&] { return done; }));
    drainEvents();
    QVERIFY(error);
    QVERIFY(!m_sessionStore->read());
    QVERIFY(!store->isAuthenticated());
    QCOMPARE(count(QStringLiteral("record")), 0);
}

// The columns after the error are: tried again, read-later snapshot written, library snapshot
// written, thumbnails pruned, reminder scheduled. A part that failed writes no snapshot, so the
// older one stays.
void TestAppStore::startupLoad_data()
{
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<NativeDataLoadState>("deferredState");
    QTest::addColumn<NativeDataLoadState>("libraryState");
    QTest::addColumn<NativeDataLoadState>("trashState");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<bool>("deferredWritten");
    QTest::addColumn<bool>("libraryWritten");
    QTest::addColumn<bool>("pruned");
    QTest::addColumn<bool>("reminded");

    using S = NativeDataLoadState;
    const QString failure = failureSentence(500);
    QTest::newRow("all parts") << QStringList{} << false << S::loaded << S::loaded << S::loaded << QString() << false
                               << true << true << true << true;
    // Without the read-later list nothing is pruned and no reminder is set, as neither could be
    // decided from a missing list. With no cached list to show, the server's sentence appears.
    QTest::newRow("items fail, first start") << QStringList{"deferred"} << false << S::failed << S::loaded << S::loaded
                                             << failure << true << false << true << false << false;
    // The cached list stays on screen, so there is no error to show, but the load is still tried
    // again and still neither prunes nor sets reminders.
    QTest::newRow("items fail, cached list") << QStringList{"deferred"} << true << S::loaded << S::loaded << S::loaded
                                             << QString() << true << false << true << false << false;
    // Identities hold no items: both snapshots, pruning and reminders go ahead, and the missing
    // part costs a partial-load message and a retry.
    QTest::newRow("identities fail") << QStringList{"user"} << false << S::loaded << S::loaded << S::loaded
                                     << NativeAppState::partialLoadText() << true << true << true << true << true;
    // A cached library stands in for the failed one: no message, no retry, and pruning goes ahead
    // with it.
    QTest::newRow("library fails, cached library") << QStringList{"library"} << true << S::loaded << S::loaded
                                                   << S::loaded << QString() << false << true << false << true << true;
    // With no library at all, pruning would not know which images are still in use, so it is left
    // out. Reminders depend on the read-later list and are still set.
    QTest::newRow("library fails, first start") << QStringList{"library"} << false << S::loaded << S::failed
                                                << S::loaded << NativeAppState::partialLoadText() << true << true
                                                << false << false << true;
    // Trashed items have no snapshot to fall back on, so their failure shows as failed and also
    // holds back the pruning.
    QTest::newRow("trash fails") << QStringList{"trashDeferred", "trashLibrary"} << false << S::loaded << S::loaded
                                 << S::failed << NativeAppState::partialLoadText() << true << true << true << false
                                 << true;
}

// Runs a start with some routes failing once, checks the first attempt in full, then moves the
// clock to the retry. The row made below has its default item_type cut out, because the extra text
// brings its own and the key would otherwise appear twice.
void TestAppStore::startupLoad()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, cached);
    QFETCH(NativeDataLoadState, deferredState);
    QFETCH(NativeDataLoadState, libraryState);
    QFETCH(NativeDataLoadState, trashState);
    QFETCH(QString, error);
    QFETCH(bool, retried);
    QFETCH(bool, deferredWritten);
    QFETCH(bool, libraryWritten);
    QFETCH(bool, pruned);
    QFETCH(bool, reminded);

    // A reminder due in a day, and a profile that allows it.
    m_backend.deferred = "[" + deferredRow(kItem1, QStringLiteral(",\"item_type\":\"task\",\"remind_at\":\"2025-01-02T12:00:00Z\"")).replace("\"item_type\":\"read_later\",", "") + "]";
    // One status per route: the first attempt meets the failure, and the retry gets the normal
    // rows.
    for (const QString &route : failing)
        m_backend.failures[route] = {500};

    // The cached rows use ids the backend does not send, so what is on screen shows whether it
    // came from the snapshot or from a reply.
    QList<DeferredItem> cachedItems;
    if (cached) {
        DeferredItem old;
        old.id = kItem2;
        old.title = QStringLiteral("Cached");
        old.createdAt = old.updatedAt = QDateTime(QDate(2024, 12, 1), QTime(8, 0), Qt::UTC);
        cachedItems = {old};
        NativeDeferredCache::write(kUserA, cachedItems);
        NativeLibraryItem lib;
        lib.id = kLib2;
        lib.url = QUrl(QStringLiteral("https://example.com/cached"));
        lib.imageURL = QUrl(QStringLiteral("https://img.example.com/cached.png"));
        lib.createdAt = QDateTime(QDate(2024, 12, 1), QTime(8, 0), Qt::UTC);
        NativeLibraryCache::write(kUserA, {}, {lib}, {});
    }
    // "Written" is judged by comparing the bytes before and after. Without a cache the earlier
    // value is empty, so any write counts as a difference.
    const auto deferredBefore = m_snapshots->read(NativeDeferredCache::key(kUserA));
    const auto libraryBefore = m_snapshots->read(NativeLibraryCache::key(kUserA));
    // A stale file in the thumbnail disk cache; pruning removes it.
    QDir cacheDir = NativeThumbnailImageLoader::diskCacheDirectory();
    QVERIFY(cacheDir.mkpath(QStringLiteral(".")));
    const QString stale = cacheDir.filePath(QStringLiteral("stale.img"));
    {
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    auto store = makeStore();
    // The snapshots are on screen before any reply.
    QCOMPARE(store->deferredItemsLoadState(), cached ? NativeDataLoadState::loaded : NativeDataLoadState::loading);
    // Still loading even with cached lists, since the snapshots do not cover the trash.
    QCOMPARE(store->trashLoadState(), NativeDataLoadState::loading);
    QVERIFY(store->isLoading());
    QCOMPARE(store->libraryLoadState(), cached ? NativeDataLoadState::loaded : NativeDataLoadState::loading);
    if (cached)
        QCOMPARE(store->items(), cachedItems);

    // Waits for the end of the first attempt, failed or not. hasLoadedInitialData would not do,
    // because it stays false in the rows that are retried.
    QVERIFY(waitUntil([&] { return m_loadsFinished >= 1; }));
    drainEvents();
    // The snapshots are compared below, so their writes on the worker have to be finished.
    testAccess(*store).finishSnapshotWrites();
    QCOMPARE(store->deferredItemsLoadState(), deferredState);
    QCOMPARE(store->libraryLoadState(), libraryState);
    QCOMPARE(store->trashLoadState(), trashState);
    QCOMPARE(store->errorMessage().value_or(QString()), error);
    // The backend answered, if only with errors: not offline; the window showed the cached library.
    QVERIFY(!store->isOffline());
    // Stays true after the replies have arrived: it says that the window started from a snapshot,
    // not that one is still shown.
    QCOMPARE(store->showsStartupSnapshot(), cached);
    QCOMPARE(store->authIdentitiesLoadFailed(), failing.contains(u"user"));
    QCOMPARE(m_snapshots->read(NativeDeferredCache::key(kUserA)) != deferredBefore, deferredWritten);
    QCOMPARE(m_snapshots->read(NativeLibraryCache::key(kUserA)) != libraryBefore, libraryWritten);
    QCOMPARE(!QFile::exists(stale), pruned);
    QCOMPARE(!m_notifications->pendingRequests().isEmpty(), reminded);
    QCOMPARE(store->hasLoadedInitialData(), !retried);
    // The retry waits on the clock, which has not moved, so a single request has been sent so far.
    QCOMPARE(count(QStringLiteral("deferred")), 1);

    // At 349 ms nothing may be sent; one more millisecond reaches 350 and the second attempt
    // starts. The queued failures are used up by then, so it completes.
    if (retried) {
        // The second and last attempt comes 350 ms later, when the parts answer.
        m_clock->advance(std::chrono::milliseconds(349));
        drainEvents();
        QCOMPARE(count(QStringLiteral("deferred")), 1);
        m_clock->advance(std::chrono::milliseconds(1));
        QVERIFY(waitUntil([&] { return store->hasLoadedInitialData(); }));
        QCOMPARE(count(QStringLiteral("deferred")), 2);
        QCOMPARE(store->deferredItemsLoadState(), NativeDataLoadState::loaded);
    }
    QVERIFY(!store->isLoading());
    QVERIFY(!store->isRefreshing());
    // In the rows without pruning the file may still be there, so it is removed before the next
    // row.
    QFile::remove(stale);
}

// Loads asked for while one is running join it. Each of the eight routes is asked once, yet all
// three callers get the same result.
void TestAppStore::threeCallersShareOneLoad()
{
    auto store = readyStore();
    m_server->clearRequests();
    QList<NativeAppState::UserDataLoadResult> results;
    auto caller = [&]() -> QCoro::Task<void> { results.append(co_await store->loadUserData(false)); };
    // The three calls are made in one turn of the event loop, so no reply can end the first load
    // before the last caller arrives.
    caller();
    caller();
    caller();
    QVERIFY(waitUntil([&] { return results.size() == 3; }));
    for (const QString &route : {"deferred", "folders", "library", "links", "trashDeferred", "trashLibrary", "profile", "user"})
        QCOMPARE(count(route), 1);
    for (const auto &r : results)
        QCOMPARE(r, (NativeAppState::UserDataLoadResult{true, false}));
}

// Parts of a load are applied in order even if a later one is answered first. The profile takes a
// read and then a creation of 400 ms, while the identities are ready after about 150 ms and have
// to wait.
void TestAppStore::partArrivingWhileProfileIsCreated()
{
    m_backend.profile.reset();
    m_backend.delays[QStringLiteral("profileCreate")] = 400;
    m_backend.delays[QStringLiteral("user")] = 150;
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    QStringList order;
    // The signals are connected after the store is made. Replies arrive through the event loop,
    // which has not run yet, so no change is missed.
    auto store = makeStore();
    connect(store.get(), &NativeAppState::profileChanged, this, [&] { order << QStringLiteral("profile"); });
    connect(store.get(), &NativeAppState::authIdentitiesChanged, this, [&] { order << QStringLiteral("identities"); });
    QVERIFY(waitUntil([&] { return store->hasLoadedInitialData(); }));
    QCOMPARE(count(QStringLiteral("profileCreate")), 1);
    QVERIFY(store->profile().has_value());
    QCOMPARE(store->authIdentities().size(), 1);
    // The identities arrived while the profile was being made, and waited.
    QCOMPARE(order, (QStringList{"profile", "identities"}));
    QVERIFY(!store->errorMessage());
}

// A load cut short by a sign-out gives its caller the default result, and a reply that arrives
// later must not fill the emptied lists.
void TestAppStore::signOutDuringLoadDropsResults()
{
    auto store = readyStore();
    m_backend.delays[QStringLiteral("deferred")] = 300;
    // A different item than the one already loaded, so it would be noticed if the late reply were
    // applied.
    m_backend.deferred = "[" + deferredRow(kItem2) + "]";
    std::optional<NativeAppState::UserDataLoadResult> result;
    auto start = [&]() -> QCoro::Task<void> { result = co_await store->loadUserData(false); };
    start();
    QVERIFY(store->isRefreshing());
    // Called while the read-later request is being held back for 300 ms.
    store->signOut();
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    QCOMPARE(*result, NativeAppState::UserDataLoadResult{});
    // The slow reply still arrives; nothing of it lands.
    QVERIFY(waitUntil([&] { return count(QStringLiteral("deferred")) == 2; }));
    QTest::qWait(400); // lets the delayed reply reach the client; nothing asserts on time
    drainEvents();
    QVERIFY(store->items().isEmpty());
    QVERIFY(!store->isRefreshing());
    QVERIFY(!store->errorMessage());
}

// Signing out must leave the store like a newly made one, apart from a short list of exceptions.
// The test fills many properties first, since comparing values that were never changed would prove
// little.
void TestAppStore::signOutResetsToFreshStore()
{
    auto store = readyStore();
    QVERIFY(run(store->refreshSettings()).ok());
    QVERIFY(!store->items().isEmpty());
    // Set by hand to values a fresh store does not have: the provider and the search query must be
    // reset, while the error text and the password are among the exceptions.
    testAccess(store).setAuthenticatingProvider(NativeIdentityProvider::google);
    store->setRequestedGlobalSearchQuery(QStringLiteral("query"));
    testAccess(store).setAuthErrorMessage(QStringLiteral("kept"));
    store->setPassword(QStringLiteral("secret"));
    store->signOut();

    auto fresh = makeStore(); // no session stored any more
    // Properties that sign-out is allowed to leave alone. A new property on the store must either
    // be reset by signOut or be listed here, or the loop below fails and names it.
    const QSet<QByteArray> kept{"isLoading", "authErrorMessage", "authSuccessMessage", "isPasswordRecoveryPending",
                                "password", "isProfileSaving", "isDeletingAccount"};
    const QMetaObject *meta = store->metaObject();
    // Starting at propertyOffset leaves out what is inherited, such as objectName, and takes in
    // the store's own properties without listing them.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (kept.contains(p.name()))
            continue;
        QVERIFY2(p.read(store.get()) == p.read(fresh.get()), p.name());
    }
    QCOMPARE(store->authErrorMessage(), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(store->password(), QStringLiteral("secret"));
    QVERIFY(!m_sessionStore->read());
    QVERIFY(m_notifications->pendingRequests().isEmpty());
    // The snapshots stay for the next sign-in of the same user.
    QVERIFY(m_snapshots->read(NativeDeferredCache::key(kUserA)).has_value());
    QVERIFY(m_snapshots->read(NativeLibraryCache::key(kUserA)).has_value());
}

namespace {
// A snapshot store whose reads wait until the test opens it: the store's start-up
// read is still running at whatever moment the test chooses.
class GatedSnapshotStore final : public SnapshotStore {
public:
    // Keeps a reference, so the inner store has to outlive this one.
    explicit GatedSnapshotStore(SnapshotStore &inner) : m_inner(inner) {}
    // Blocks the reading thread until the gate opens. The permit is given back at once, so a
    // single opening lets later reads through as well.
    std::optional<QByteArray> read(const QString &key) const override
    {
        m_gate.acquire();
        m_gate.release();
        return m_inner.read(key);
    }
    // Writes and removals are not held back; just the start-up read is under test.
    bool write(const QString &key, const QByteArray &bytes) override { return m_inner.write(key, bytes); }
    void remove(const QString &key) override { m_inner.remove(key); }
    // Opened from another thread a moment later, so that the caller is already waiting.
    void openSoon()
    {
        // To be called at most once per object: assigning to a thread that has not been joined
        // would end the program.
        m_opener = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m_gate.release();
        });
    }
    // A std::thread destroyed while joinable ends the program, so it is joined first; the thread
    // also uses m_gate, which must still exist.
    ~GatedSnapshotStore() override
    {
        if (m_opener.joinable())
            m_opener.join();
    }

private:
    SnapshotStore &m_inner;
    // Starts without a permit, which means shut. It is mutable because read() is const but has to
    // take and return a permit.
    mutable QSemaphore m_gate;
    std::thread m_opener;
};
} // namespace

// The snapshots are read on a worker at start: whatever touches the lists while that
// read runs finds the snapshot already in place, as if it had been read at once.
void TestAppStore::snapshotReadAhead_data()
{
    QTest::addColumn<QString>("touch");
    QTest::newRow("read the items") << "read";
    QTest::newRow("change the items") << "change";
    QTest::newRow("sign out") << "sign out";
    QTest::newRow("close the store") << "close";
}

// makeStore returns while the read is still held, which shows that start-up does not wait for it.
// Each branch then touches the store in one way and checks that the snapshot was in place first.
void TestAppStore::snapshotReadAhead()
{
    QFETCH(QString, touch);
    NativeLibraryItem cached;
    cached.id = kLib2;
    cached.url = QUrl(QStringLiteral("https://example.com/cached"));
    cached.createdAt = QDateTime(QDate(2024, 12, 1), QTime(8, 0), Qt::UTC);
    // Written before the gated store becomes the shared one, directly into the real one.
    NativeLibraryCache::write(kUserA, {}, {cached}, {});
    GatedSnapshotStore gated(*m_snapshots);
    SnapshotStore::setShared(&gated);
    // Locals go in reverse order: the store first, then this guard puts the old shared instance
    // back, then the gated store is destroyed. The shared pointer thus does not point at a dead
    // object.
    const auto restore = qScopeGuard([this] { SnapshotStore::setShared(m_snapshots.get()); });

    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    auto store = makeStore();
    QSignalSpy changed(store.get(), &NativeAppState::libraryItemsChanged);
    // The next access blocks this thread, so the gate has to be opened from another one.
    gated.openSoon();
    if (touch == u"read") {
        QCOMPARE(store->libraryItems(), QList<NativeLibraryItem>{cached});
        QCOMPARE(store->libraryLoadState(), NativeDataLoadState::loaded);
        QCOMPARE(changed.count(), 0); // there from the start, not a change
    } else if (touch == u"change") {
        NativeLibraryItem fresh = cached;
        fresh.title = QStringLiteral("Fresh");
        NativeAppStateTestAccess(*store).setLibraryItems({fresh});
        QCOMPARE(store->libraryItems(), QList<NativeLibraryItem>{fresh}); // not overwritten by the snapshot
        // One signal for the change itself; the snapshot that went in before it must not be
        // announced as a second change.
        QCOMPARE(changed.count(), 1);
    } else if (touch == u"sign out") {
        store->signOut();
        QVERIFY(store->libraryItems().isEmpty());
        // The snapshot must not reappear after the sign-out, even though its read ended during it.
        QCOMPARE(store->libraryLoadState(), NativeDataLoadState::idle);
    } else {
        store.reset(); // waits for the read, which uses the snapshot store going away next
    }
}

namespace {
// Counts the writes of each key and notes the threads they come from; while shut,
// a write waits inside until the store is opened again.
class CountingSnapshotStore final : public SnapshotStore {
public:
    explicit CountingSnapshotStore(SnapshotStore &inner) : m_inner(inner) {}
    std::optional<QByteArray> read(const QString &key) const override { return m_inner.read(key); }
    // The count goes up before the gate, so writes(key) == n means that the nth write has begun,
    // not that it has ended. The tests use this to catch a write while it is held inside.
    bool write(const QString &key, const QByteArray &bytes) override
    {
        {
            // The lock ends with this block. Held across the gate, it would block writes() on the
            // test's thread, which then could not go on to open the gate.
            QMutexLocker lock(&m_mutex);
            ++m_writes[key];
            // Stays set once a write came from the main thread.
            m_onMainThread = m_onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        }
        m_gate.acquire();
        m_gate.release();
        return m_inner.write(key, bytes);
    }
    void remove(const QString &key) override { m_inner.remove(key); }
    int writes(const QString &key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_writes.value(key);
    }
    bool anyOnMainThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_onMainThread;
    }
    // Takes the single permit, so later writes wait. It must be paired with open(), and a second
    // shut() without one would block the caller.
    void shut() { m_gate.acquire(); }
    void open() { m_gate.release(); }

private:
    SnapshotStore &m_inner;
    mutable QMutex m_mutex;
    QHash<QString, int> m_writes;
    bool m_onMainThread = false;
    // One permit from the start means open.
    QSemaphore m_gate{1};
};
} // namespace

// The offline snapshot of a large library takes long to encode: a burst of changes
// makes one write, off the interface thread, with the last of them; changes made
// while a write runs make one more; a sign-out right after a change still keeps it.
void TestAppStore::snapshotWritesCoalesce()
{
    // Made before the counting store is installed, so the writes of the start-up are not counted.
    // It also outlives that store, which is why the test waits for its last write before it
    // returns.
    auto store = readyStore();
    CountingSnapshotStore counting(*m_snapshots);
    SnapshotStore::setShared(&counting);
    const auto restore = qScopeGuard([this] { SnapshotStore::setShared(m_snapshots.get()); });
    const QString key = NativeLibraryCache::key(kUserA);
    // Reads from the inner store to show what really landed. A missing snapshot gives a marker
    // text, so it cannot be mistaken for an empty list.
    const auto storedTitles = [&] {
        QStringList titles;
        const auto snapshot = NativeLibraryCache::read(kUserA, *m_snapshots);
        if (!snapshot)
            return QStringList{QStringLiteral("(no snapshot)")};
        for (const NativeLibraryItem &item : snapshot->favorites)
            titles.append(item.title.value_or(QString()));
        return titles;
    };
    // Sets the list and then asks for the write, as two separate steps; setting alone is not
    // relied on to store anything.
    const auto change = [&](const QString &title) {
        NativeLibraryItem item;
        item.id = kLib1;
        item.title = title;
        item.createdAt = m_clock->now();
        testAccess(store).setLibraryItems({item});
        store->persistLibraryCache();
    };

    // A burst in one turn of the event loop.
    for (int i = 1; i <= 5; ++i)
        change(QStringLiteral("burst %1").arg(i));
    QCOMPARE(counting.writes(key), 0); // not while the change is made
    // The write begins after control returns to the event loop, by which time the five changes
    // have become one.
    QVERIFY(waitUntil([&] { return counting.writes(key) == 1; }));
    // Waiting for the end before counting again shows that no second write was queued behind the
    // first.
    testAccess(store).finishSnapshotWrites();
    QCOMPARE(counting.writes(key), 1);
    QCOMPARE(storedTitles(), QStringList{QStringLiteral("burst 5")});
    QCOMPARE(counting.writes(NativeDeferredCache::key(kUserA)), 0); // only the list that changed

    // Changes while a write runs: one more write, once it has ended.
    counting.shut();
    change(QStringLiteral("first"));
    QVERIFY(waitUntil([&] { return counting.writes(key) == 2; })); // running, held inside
    // The events are run after each change to give the store a chance to start another write,
    // which it must not do while one is running.
    for (int i = 1; i <= 5; ++i) {
        change(QStringLiteral("meanwhile %1").arg(i));
        drainEvents();
    }
    QCOMPARE(counting.writes(key), 2);
    counting.open();
    // The five changes made meanwhile lead to one more write, bringing the count from 2 to 3, and
    // it carries the last of them.
    QVERIFY(waitUntil([&] { return counting.writes(key) == 3; }));
    testAccess(store).finishSnapshotWrites();
    drainEvents();
    QCOMPARE(counting.writes(key), 3);
    QCOMPARE(storedTitles(), QStringList{QStringLiteral("meanwhile 5")});
    QVERIFY(!counting.anyOnMainThread());

    // Signed out in the same turn as the change: the change is kept all the same.
    change(QStringLiteral("last"));
    store->signOut();
    testAccess(store).finishSnapshotWrites();
    // One write for the last change. It must use the list as it was before signOut emptied it.
    QCOMPARE(counting.writes(key), 4);
    QCOMPARE(storedTitles(), QStringList{QStringLiteral("last")});
}

// Signing out and in anew, or quitting, replaces the store while its snapshot write may be
// ending on a worker: the store waits for the write, and nothing of the write's end may
// reach the store once it is gone (it would post to freed memory; under the address
// sanitizer that fails here, otherwise it corrupts the heap of whatever runs next). The
// write is let go from another thread while the store's destructor waits for it, so its
// end and the store's teardown run side by side, in many rounds.
void TestAppStore::storeGoesWhileItsWriteEnds_data()
{
    QTest::addColumn<bool>("signOutFirst");
    QTest::newRow("replaced during the write") << false;
    QTest::newRow("signed out during the write, then replaced") << true; // a second write follows the first
}

// Each round holds a write inside the counting store, lets it go from a second thread and destroys
// the state object at about the same time. The last change must be stored whichever side finishes
// first.
void TestAppStore::storeGoesWhileItsWriteEnds()
{
    QFETCH(bool, signOutFirst);
    // Declared outside the loop, so it outlives the store of each round and the writes that store
    // waits for.
    CountingSnapshotStore counting(*m_snapshots);
    SnapshotStore::setShared(&counting);
    const auto restore = qScopeGuard([this] { SnapshotStore::setShared(m_snapshots.get()); });
    const QString key = NativeLibraryCache::key(kUserA);
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Signed in after the store is made: it loads nothing that would change its lists.
        m_sessionStore->clear();
        // Signed out at this point, so no load is started that could replace the list set below.
        auto store = makeStore();
        signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
        NativeLibraryItem item;
        item.id = kLib1;
        item.title = QStringLiteral("round %1").arg(round);
        item.createdAt = m_clock->now();
        // The counter runs on over the rounds, so the new write is recognised by the difference.
        const int writesBefore = counting.writes(key);
        counting.shut();
        testAccess(store).setLibraryItems({item});
        store->persistLibraryCache();
        QVERIFY(waitUntil([&] { return counting.writes(key) == writesBefore + 1; })); // held inside the write
        if (signOutFirst) {
            item.title = QStringLiteral("round %1 signed out").arg(round);
            // Made while the first write is held, so it has to wait its turn; item now holds the
            // title expected at the end of the round.
            testAccess(store).setLibraryItems({item});
            store->persistLibraryCache();
            store->signOut(); // queues the change behind the running write
        }
        // Let go a little later or at once, so that over the rounds the write ends before,
        // while and after the destructor starts waiting.
        std::thread opener([&counting, round] {
            // Gives delays of 0, 500, 1000 and 1500 microseconds in turn, ten rounds each over the
            // 40.
            std::this_thread::sleep_for(std::chrono::microseconds(round % 4 * 500));
            counting.open();
        });
        // Blocks until the write has ended, which needs the opener running beside it; opening from
        // this thread afterwards would come too late.
        store.reset();
        opener.join();
        // An event posted towards the destroyed store would be delivered here, inside the same
        // round.
        drainEvents();
        const auto stored = NativeLibraryCache::read(kUserA, *m_snapshots);
        QVERIFY(stored);
        QCOMPARE(stored->favorites.size(), 1);
        QCOMPARE(stored->favorites.first().title, item.title); // the last change, written before the store went
    }
}

// Three cases in a row: without a session nothing is written, a snapshot over the size bound
// leaves the older bytes untouched, and a small one replaces them.
void TestAppStore::oversizedSnapshotKeepsOlderOne()
{
    auto store = makeStore();
    NativeLibraryItem big;
    big.id = kLib1;
    // One character more than the bound in bytes; each "a" takes one byte, so the text alone
    // already exceeds it.
    big.bodyText = QString(SnapshotStore::maxSnapshotBytes + 1, QLatin1Char('a')); // past the bound whatever else it holds
    testAccess(store).setLibraryItems({big});
    store->persistLibraryCache(); // no session: nothing written
    store->persistDeferredCache();
    testAccess(store).finishSnapshotWrites();
    QVERIFY(!m_snapshots->read(NativeLibraryCache::key(kUserA)));
    QVERIFY(!m_snapshots->read(NativeDeferredCache::key(kUserA)));

    // The session decides whether and under which user's key a snapshot is stored, so the same
    // oversized list now gets as far as the size check.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    NativeLibraryCache::write(kUserA, {}, {}, {});
    const auto older = m_snapshots->read(NativeLibraryCache::key(kUserA));
    QVERIFY(older);
    store->persistLibraryCache();
    testAccess(store).finishSnapshotWrites();
    QCOMPARE(m_snapshots->read(NativeLibraryCache::key(kUserA)), older);
    testAccess(store).setLibraryItems({});
    // The older snapshot was written with empty lists. Without this folder the new bytes could
    // equal the old ones, and the last check would say nothing.
    testAccess(store).setFolders({FavoriteFolder{kFolder, QStringLiteral("F")}});
    store->persistLibraryCache();
    testAccess(store).finishSnapshotWrites();
    QVERIFY(m_snapshots->read(NativeLibraryCache::key(kUserA)) != older);
}

// Checks counts, preview images and emoji of folders. Sorted by link order, then date, then id,
// the items are lib5 (order 0), missing, kLib2, kLib3, kLib1 (order 1) and lib4 (order 2). The
// first three give the previews: image 5, an empty slot, image 2.
void TestAppStore::decorateFolders()
{
    // The minute sets the creation time after 09:00, which is what breaks ties between links of
    // equal order. A null image leaves the address unset.
    auto lib = [](const QUuid &id, const char *image, int minute) {
        NativeLibraryItem item;
        item.id = id;
        if (image)
            item.imageURL = QUrl(QString::fromLatin1(image));
        item.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, minute), Qt::UTC);
        return item;
    };
    auto link = [](const QUuid &item, qint64 order) { return NativeFolderItem{kFolder, item, order, std::nullopt}; };
    const QUuid missing = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const QUuid lib4 = QUuid::fromString(QStringLiteral("77777777-7777-4777-8777-777777777777"));
    const QUuid lib5 = QUuid::fromString(QStringLiteral("88888888-8888-4888-8888-888888888888"));
    const QList<NativeLibraryItem> library{lib(kLib1, "https://i/1", 5), lib(kLib2, "https://i/2", 1),
                                           lib(kLib3, nullptr, 1), lib(lib4, "https://i/4", 0), lib(lib5, "https://i/5", 0)};
    FavoriteFolder folder{kFolder, QStringLiteral("F"), QStringLiteral("  📚📗 ")};
    FavoriteFolder empty{kLib3, QStringLiteral("Empty"), QStringLiteral("   ")};
    // An outdated count that must be recomputed to 0, as no link points to this folder.
    empty.itemCount = 9;
    // Equal order: the earlier item first; equal dates: the smaller id text first.
    // The missing item sorts first (no date) and takes an empty slot.
    const QList<NativeFolderItem> links{link(kLib1, 1), link(kLib2, 1), link(kLib3, 1), link(missing, 1),
                                        link(lib4, 2), link(lib5, 0)};
    const auto out = NativeAppState::decorateFolders({folder, empty}, links, library);
    QCOMPARE(out.size(), 2);
    // Six links but five items: the one whose item is not in the library takes a preview slot and
    // is not counted.
    QCOMPARE(out[0].itemCount, 5);
    QCOMPARE(out[0].previewImageURLs,
             (QList<std::optional<QUrl>>{QUrl(QStringLiteral("https://i/5")), std::nullopt, QUrl(QStringLiteral("https://i/2"))}));
    // Spaces are trimmed and the first of the two emoji is kept. The other folder's spaces give no
    // emoji at all.
    QCOMPARE(out[0].emoji, std::optional<QString>(QStringLiteral("📚")));
    QCOMPARE(out[1].itemCount, 0);
    QVERIFY(out[1].previewImageURLs.isEmpty());
    QVERIFY(!out[1].emoji);

    // A repeated library id neither fails nor drops a folder, and its first row is the one read.
    QList<NativeLibraryItem> later = library;
    later[1].imageURL = QUrl(QStringLiteral("https://i/later"));
    // The second half repeats the ids, with another image for kLib2. The count stays 5 and the
    // previews stay the same, so the first row of an id is the one used.
    const auto repeated = NativeAppState::decorateFolders({folder}, links, library + later);
    QCOMPARE(repeated.size(), 1);
    QCOMPARE(repeated[0].itemCount, 5);
    QCOMPARE(repeated[0].previewImageURLs, out[0].previewImageURLs);
    // A folder listed twice is decorated twice alike.
    const auto twice = NativeAppState::decorateFolders({folder, empty, folder}, links, library);
    QCOMPARE(twice.size(), 3);
    QCOMPARE(twice[2].itemCount, 5);
    QCOMPARE(twice[2].previewImageURLs, out[0].previewImageURLs);
    QCOMPARE(twice[1].itemCount, 0);
}

// First the making of entries from rows, then the replacing of one half of the trash at a time.
void TestAppStore::trashEntriesAndSnapshots()
{
    DeferredItem kept;
    kept.id = kItem1;
    kept.itemType = DeferredItemType::task;
    kept.deletedAt = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    // Has no deletion time and is therefore left out, which makes three entries out of four rows.
    // A library row without one is kept and dated with the current time instead.
    DeferredItem live;
    live.id = kItem2;
    NativeLibraryItem doc;
    doc.id = kLib1;
    doc.kind = QStringLiteral("document");
    doc.metadata.insert(QStringLiteral("document_type"), QString());
    NativeLibraryItem pdf;
    pdf.id = kLib2;
    pdf.metadata.insert(QStringLiteral("document_type"), QStringLiteral("pdf"));
    pdf.deletedAt = QDateTime(QDate(2025, 1, 1), QTime(7, 0), Qt::UTC);
    const auto entries = NativeAppState::makeTrashEntries({kept, live}, {doc, pdf});
    QCOMPARE(entries.size(), 3);
    // The entries follow the inputs, read-later items before library items, so the indexes below
    // are kept, doc and pdf.
    QCOMPARE(entries[0].kind, NativeTrashKind::task);
    QCOMPARE(entries[1].deletedAt, m_clock->now()); // no deletion time: now
    QVERIFY(!entries[1].documentType);
    QCOMPARE(entries[1].libraryKind, std::optional<QString>(QStringLiteral("document")));
    QCOMPARE(entries[2].documentType, std::optional<QString>(QStringLiteral("pdf")));

    auto store = makeStore();
    // The flag names the side being replaced: false for read-later entries, true for library
    // entries. After these two calls both sides hold one entry.
    store->applyTrashSnapshot(NativeAppState::makeTrashEntries({kept}, {}), false);
    store->applyTrashSnapshot(NativeAppState::makeTrashEntries({}, {pdf}), true);
    QCOMPARE(store->trashEntries().size(), 2);
    // A fresh library side without the items leaves the read-later side alone.
    store->applyTrashSnapshot({}, true);
    QCOMPARE(store->trashEntries().size(), 1);
    QCOMPARE(store->trashEntries()[0].id, kItem1);
}

// 404 and 503 have sentences of their own, while 400 shows what the client makes of the server's
// message. An empty error stands for success.
void TestAppStore::deleteAccount_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("deleted") << 200 << QString();
    QTest::newRow("404") << 404 << QStringLiteral("Account deletion is temporarily unavailable. Contact support.");
    QTest::newRow("503") << 503
                         << QStringLiteral("Your account could not be fully deleted. Try again; contact support if the problem continues.");
    QTest::newRow("400") << 400 << failureSentence(400);
}

// Anything but a completed deletion has to leave the user signed in and the snapshots in place;
// with status 200 both are gone.
void TestAppStore::deleteAccount()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    auto store = readyStore();
    if (status != 200)
        m_backend.failures[QStringLiteral("delete")] = {status};
    m_server->clearRequests();
    store->deleteAccount();
    // The first call has already marked the deletion as running, so this one returns without a
    // request and the count stays 1.
    store->deleteAccount(); // a second request while one runs does nothing
    QVERIFY(waitUntil([&] { return !store->isDeletingAccount(); }));
    QCOMPARE(count(QStringLiteral("delete")), 1);
    QCOMPARE(store->errorMessage().value_or(QString()), error);
    QCOMPARE(store->isAuthenticated(), status != 200);
    QCOMPARE(m_snapshots->read(NativeDeferredCache::key(kUserA)).has_value(), status != 200);
    QCOMPARE(m_snapshots->read(NativeLibraryCache::key(kUserA)).has_value(), status != 200);
    if (status == 200)
        QCOMPARE(store->authSuccessMessage(),
                 std::optional<QString>(QStringLiteral("Your account was permanently deleted. Cloud content and linked sign-in methods were removed.")));

    // Signed out, a deletion does nothing.
    if (status == 200) {
        m_server->clearRequests();
        // Cleared to begin the signed-out attempt without the message of the finished deletion.
        testAccess(store).setAuthSuccessMessage(std::nullopt);
        store->deleteAccount();
        drainEvents();
        QCOMPARE(count(QStringLiteral("delete")), 0);
        QVERIFY(!store->errorMessage());
    }
}

// A link is handled here if its fragment marks a password recovery, in whatever letter case. A
// return marked web_login=1 is left alone even with that marker, and so is an ordinary one
// carrying a code.
void TestAppStore::authCallbacks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("handled");
    const QString tokens = QStringLiteral("access_token=a1&refresh_token=r1&expires_in=3600");
    QTest::newRow("recovery in fragment") << QStringLiteral("com.quorrel.quorrel://login-callback#%1&type=recovery").arg(tokens) << true;
    QTest::newRow("marker in capitals") << QStringLiteral("com.quorrel.quorrel://login-callback#%1&TYPE=RECOVERY").arg(tokens) << true;
    QTest::newRow("web sign-in return") << QStringLiteral("com.quorrel.quorrel://login-callback?web_login=1#%1&type=recovery").arg(tokens) << false;
    QTest::newRow("ordinary return") << QStringLiteral("com.quorrel.quorrel://login-callback?code=abc") << false;
}

// For a handled link the tokens are exchanged for the user's data and stored, and a new password
// is then awaited. For the others the store has to stay exactly as signed out as before.
void TestAppStore::authCallbacks()
{
    QFETCH(QString, url);
    QFETCH(bool, handled);
    auto store = makeStore();
    store->handleAuthCallback(QUrl(url));
    drainEvents();
    // Handling goes on after handleAuthCallback returns, so the test waits for either outcome, a
    // session or an error text.
    if (handled)
        QVERIFY(waitUntil([&] { return store->isAuthenticated() || store->authErrorMessage().has_value(); }));
    // Looking up the user is the first visible step of handling a recovery link; no such request
    // means the link was ignored.
    if (!handled)
        QCOMPARE(count(QStringLiteral("user")), 0);
    if (handled && store->isAuthenticated()) {
        QVERIFY(store->isPasswordRecoveryPending());
        QCOMPARE(m_sessionStore->read()->accessToken, QStringLiteral("a1"));
    } else if (!handled) {
        QVERIFY(!store->isAuthenticated());
        QVERIFY(!store->authErrorMessage());
    }
}

// A recovery link for a different account must not replace the signed-in one without consent. The
// new session is held back until confirmPendingAccountSwitch, and until then session, lists and
// recovery flag stay as they were.
void TestAppStore::recoveryForAnotherUserAsksFirst()
{
    auto store = readyStore();
    QVERIFY(!store->items().isEmpty());
    // From here on the user route describes the second account, so the tokens in the link resolve
    // to kUserB.
    m_backend.user = kUserB;
    m_backend.email = QStringLiteral("bob@example.com");
    store->handleAuthCallback(QUrl(QStringLiteral(
        "com.quorrel.quorrel://login-callback#access_token=b1&refresh_token=rb1&expires_in=3600&type=recovery")));
    QVERIFY(waitUntil([&] { return store->pendingAccountSwitchEmail().has_value(); }));
    QCOMPARE(*store->pendingAccountSwitchEmail(), QStringLiteral("bob@example.com"));
    // Nothing switched yet: the first user is still signed in.
    QCOMPARE(m_sessionStore->read()->user.id, kUserA);
    QVERIFY(!store->isPasswordRecoveryPending());

    // Set before confirming, because the confirmation starts the new user's load.
    m_backend.deferred = "[" + deferredRow(kItem2) + "]";
    store->confirmPendingAccountSwitch();
    // Checked without waiting: the session has changed by the time the confirmation returns.
    QCOMPARE(m_sessionStore->read()->user.id, kUserB);
    QVERIFY(!store->pendingAccountSwitchEmail());
    QVERIFY(store->isPasswordRecoveryPending());
    QVERIFY(store->isAuthenticated());
    // The first user's lists are gone at once, and the new user's load follows.
    QVERIFY(store->items().isEmpty() || store->items().first().id != kItem1);
    // The flag was already true for the first user, so this wait depends on the switch having
    // cleared it.
    QVERIFY(waitUntil([&] { return store->hasLoadedInitialData(); }));
    QCOMPARE(store->items().size(), 1);
    QCOMPARE(store->items().first().id, kItem2);
}

// Goes through three refreshes: one that succeeds although a usage figure fails, one that fails
// because of the identities, and one while signed out.
void TestAppStore::settingsRefresh()
{
    auto store = readyStore();
    // A successful refresh has to clear this older text.
    testAccess(store).setErrorMessage(QStringLiteral("earlier failure"));
    m_backend.profile.reset();
    // A usage figure that cannot be read marks itself as unavailable but does not make the whole
    // refresh fail.
    m_backend.failures[QStringLiteral("agentUsage")] = {500};
    m_server->clearRequests();
    const auto result = run(store->refreshSettings());
    QCOMPARE(*result.value, true);
    QCOMPARE(count(QStringLiteral("profileCreate")), 1);
    QVERIFY(store->profile());
    QVERIFY(!store->errorMessage());
    QCOMPARE(store->aiCreditUsage()->creditsUsed, 5);
    QVERIFY(store->agentCreditUsageUnavailable());
    // An empty answer leaves no value and is not "unavailable"; that state is kept for requests
    // that failed.
    QVERIFY(!store->storageUsage());
    QVERIFY(!store->storageUsageUnavailable());

    // Identities fail: the result is false and the error names them.
    m_backend.failures[QStringLiteral("user")] = {500};
    const auto second = run(store->refreshSettings());
    QCOMPARE(*second.value, false);
    QVERIFY(store->authIdentitiesLoadFailed());
    QCOMPARE(store->errorMessage(), std::optional<QString>(failureSentence(500)));
    // The identities loaded earlier are kept when the new read fails.
    QCOMPARE(store->authIdentities().size(), 1);

    // Signed out: false, nothing sent.
    store->signOut();
    m_server->clearRequests();
    QCOMPARE(*run(store->refreshSettings()).value, false);
    QCOMPARE(m_server->requests().size(), 0);
}

// Two operations are overtaken by a sign-out, a settings refresh and a change of the AI setting.
// Both must report false and put nothing back into the store.
void TestAppStore::settingsRefreshAfterSignOutIsDropped()
{
    auto store = readyStore();
    m_backend.delays[QStringLiteral("user")] = 300;
    // This failure arrives while the user route is still held back. Its message must not be shown
    // to somebody who has signed out meanwhile.
    m_backend.failures[QStringLiteral("profile")] = {500};
    m_server->clearRequests();
    std::optional<bool> result;
    auto start = [&]() -> QCoro::Task<void> { result = co_await store->refreshSettings(); };
    start();
    QVERIFY(waitUntil([&] { return count(QStringLiteral("user")) == 1; }));
    store->signOut();
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    QCOMPARE(*result, false);
    QVERIFY(!store->errorMessage());
    QVERIFY(!store->profile());
    QVERIFY(store->authIdentities().isEmpty());
    QVERIFY(!store->isSettingsRefreshing());

    // The same for a read-later change whose reply comes after the sign-out.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    // The store already exists, so saving a session does not sign it in; the flag has to be set as
    // well.
    testAccess(store).setIsAuthenticated(true);
    m_backend.delays[QStringLiteral("profile")] = 300;
    std::optional<bool> saved;
    auto startSave = [&]() -> QCoro::Task<void> { saved = co_await store->updateLibraryAISettingsAsync(false); };
    startSave();
    // The first of the two profile requests came from the refresh above; the second is the read
    // that follows the change, so the change itself has been answered by now.
    QVERIFY(waitUntil([&] { return count(QStringLiteral("profile")) == 2; }));
    store->signOut(); // the profile re-read after the change is still on its way
    QVERIFY(waitUntil([&] { return saved.has_value(); }));
    QCOMPARE(*saved, false);
    QVERIFY(!store->profile());
}

// A refresh reads the profile first and publishes it only after the usage figures: a profile
// saved in between (the name typed on the profile page, the AI switch) is the newer one and
// stays, instead of the refresh's older copy being published over it.
void TestAppStore::settingsRefreshKeepsAProfileSavedMeanwhile_data()
{
    QTest::addColumn<QString>("save");
    QTest::newRow("profile page") << "name";
    QTest::newRow("AI switch") << "ai";
}

// Holds a refresh between its profile read and its publishing, saves a newer profile in that gap,
// and checks that the newer one remains.
void TestAppStore::settingsRefreshKeepsAProfileSavedMeanwhile()
{
    QFETCH(QString, save);
    auto store = readyStore();
    m_server->clearRequests();
    // The agent usage is asked for after the profile has been read, so holding it back opens the
    // gap.
    m_backend.delays[QStringLiteral("agentUsage")] = 300;
    std::optional<bool> refreshed;
    auto start = [&]() -> QCoro::Task<void> { refreshed = co_await store->refreshSettings(); };
    start();
    // The refresh holds the old profile and waits on the usage figures.
    QVERIFY(waitUntil([&] { return count(QStringLiteral("agentUsage")) == 1; }));
    QByteArray newer = profileRow(kUserA);
    newer.replace("\"display_name\":\"Ann\"", "\"display_name\":\"Bea\"");
    newer.replace("\"ai_processing_enabled\":true", "\"ai_processing_enabled\":false");
    // Set after the refresh has read the old row, so that the save is answered with the new one
    // and just the refresh still carries "Ann".
    m_backend.profile = newer;
    if (save == u"name") {
        const auto outcome = run(store->saveProfileSettings(QStringLiteral("Bea"), ProfileAvatarChange::unchanged(), kUserA));
        QVERIFY(outcome.value && outcome.value->succeeded());
    } else {
        QVERIFY(*run(store->updateLibraryAISettingsAsync(false)).value);
    }
    // The refresh ends after the save; if it published its copy regardless, the old name or
    // setting would be back here.
    QVERIFY(waitUntil([&] { return refreshed.has_value(); }));
    drainEvents();
    QVERIFY(store->profile());
    if (save == u"name")
        QCOMPARE(store->displayName(), QStringLiteral("Bea"));
    else
        QCOMPARE(store->profile()->aiProcessingEnabled, false);
}

// Changing the read-later settings reloads the lists, because the rows depend on them. A load
// already running was begun under the old settings, so joining it is not enough and another one
// follows.
void TestAppStore::readingSettingsReloads()
{
    auto store = readyStore();
    m_server->clearRequests();
    // Without a load running: one reload.
    QCOMPARE(*run(store->updateReadLaterSettingsAsync(7, true, 2)).value, true);
    QCOMPARE(count(QStringLiteral("deferred")), 1);
    QVERIFY(store->profile());

    // With a load running: it is joined, then one more follows.
    m_server->clearRequests();
    // Keeps the first load running while the settings are changed, which gives two read-later
    // requests in total.
    m_backend.delays[QStringLiteral("deferred")] = 200;
    std::optional<NativeAppState::UserDataLoadResult> running;
    auto start = [&]() -> QCoro::Task<void> { running = co_await store->loadUserData(false); };
    start();
    QCOMPARE(*run(store->updateReadLaterSettingsAsync(7, true, 2)).value, true);
    QCOMPARE(count(QStringLiteral("deferred")), 2);

    // A failure sets the sentence, keeps the profile and reloads nothing.
    m_server->clearRequests();
    // Kept to show that a refused change leaves the profile as it was, with no early switch to the
    // new value.
    const auto before = store->profile();
    m_backend.failures[QStringLiteral("aiSettings")] = {500};
    QCOMPARE(*run(store->updateLibraryAISettingsAsync(false)).value, false);
    QCOMPARE(store->errorMessage(), std::optional<QString>(failureSentence(500)));
    QCOMPARE(store->profile(), before);
    QCOMPARE(count(QStringLiteral("deferred")), 0);
}

// The three consents differ when signed out: chat tuning answers true and marketing answers none,
// both without a request, while the outside AI consent ends in an error.
void TestAppStore::consentsWhileSignedOut()
{
    auto store = makeStore();
    QCOMPARE(*run(store->chatTuningConsentDecision()).value, std::optional<bool>(true));
    QCOMPARE(*run(store->marketingEmailConsentDecision()).value, std::optional<bool>());
    QCOMPARE(m_server->requests().size(), 0);
    const auto outsideAI = run(store->thirdPartyAiConsentDecision());
    QVERIFY(outsideAI.errorAs<NativeSupabaseError>());
    QVERIFY(!store->authErrorMessage()); // already signed out: expiry changes nothing

    // Signed in: an older version reads as none; a failure of the read gives none.
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    testAccess(store).setIsAuthenticated(true);
    QCOMPARE(*run(store->chatTuningConsentDecision()).value, std::optional<bool>());
    // A failed read counts as no decision instead of an error the caller would have to handle.
    m_backend.failures[QStringLiteral("consents")] = {500};
    QCOMPARE(*run(store->marketingEmailConsentDecision()).value, std::optional<bool>());
    m_backend.failures[QStringLiteral("record")] = {500};
    // Recording, unlike reading, passes its failure on, so the caller knows that the answer was
    // not stored. The queued 500 is then used up and the second attempt succeeds.
    QVERIFY(!run(store->recordChatTuningConsent(true)).ok());
    QVERIFY(run(store->recordChatTuningConsent(true)).ok());
    QCOMPARE(count(QStringLiteral("record")), 2);
    // Repeating the same answer sends the same body as the failed attempt.
    QCOMPARE(m_server->requests().last().body, m_server->requests()[m_server->requests().size() - 2].body);
}

// The pending opt-in is sent when the store goes from signed out to signed in, and the stored flag
// is removed after success alone. Here the first attempt fails and the next sign-in sends it
// again.
void TestAppStore::marketingOptInOnSignIn()
{
    // Made before the session is saved, so the later change to signed in is a real transition and
    // not the initial value.
    auto store = makeStore();
    m_settings->setValue(NativeAppState::marketingEmailPendingKey, true);
    signIn(sessionFor(kUserA, m_clock->now().addSecs(3600)));
    m_backend.failures[QStringLiteral("record")] = {500};
    testAccess(store).setIsAuthenticated(true);
    QVERIFY(waitUntil([&] { return count(QStringLiteral("record")) == 1; }));
    drainEvents();
    QVERIFY(m_settings->contains(NativeAppState::marketingEmailPendingKey)); // failed: kept for next time
    // Setting true over true would do nothing, as startsSignedOutWithoutSession shows, so the flag
    // goes through false first.
    testAccess(store).setIsAuthenticated(false);
    testAccess(store).setIsAuthenticated(true);
    QVERIFY(waitUntil([&] { return !m_settings->contains(NativeAppState::marketingEmailPendingKey); }));
    // One marketing call for two attempts: it follows a successful record and is not made after
    // the failed one.
    QCOMPARE(count(QStringLiteral("marketing")), 1);
}

// Follows the display name through its fallbacks: the profile's name, then the part of the e-mail
// before the at sign, then a word in the interface language.
void TestAppStore::derivedAccountValues()
{
    auto store = makeStore();
    // Nothing known of the user: the name says so in the interface language.
    QCOMPARE(store->displayName(), WorkspaceCopy::t(L::defaultUserName, NativeLocalization::currentLanguage()));
    // The same store gives the new word straight away, so the language is looked up at the time of
    // the call and not kept from construction.
    m_settings->setValue(NativeLocalization::languageSettingKey, QStringLiteral("de"));
    QCOMPARE(store->displayName(), QStringLiteral("Nutzer"));
    m_settings->setValue(NativeLocalization::languageSettingKey, QStringLiteral("zh-CN"));
    QCOMPARE(store->displayName(), QStringLiteral("用户"));
    m_settings->setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
    QVERIFY(!store->profileUserID());
    NativeAuthSession s = sessionFor(kUserA, std::nullopt);
    // The leading at signs would leave an empty first part; the name expected is the first part
    // with text in it, "ann".
    s.user.email = QStringLiteral("@@ann@example.com");
    s.user.avatarURL = QStringLiteral("   ");
    signIn(s);
    UserProfile profile;
    // A name of spaces counts as none, so the e-mail is used; the blank avatar address is treated
    // the same way.
    profile.displayName = QStringLiteral("   ");
    testAccess(store).setProfile(profile);
    QCOMPARE(store->displayName(), QStringLiteral("ann"));
    QVERIFY(!store->accountAvatarURL());
    QCOMPARE(store->profileUserID(), std::optional<QUuid>(kUserA));
    // The surrounding spaces are trimmed for display, and the profile's name now wins over the
    // e-mail.
    profile.displayName = QStringLiteral(" Ann Lee ");
    profile.avatarURL = QUrl(QStringLiteral("https://a.example.com/p.png"));
    testAccess(store).setProfile(profile);
    QCOMPARE(store->displayName(), QStringLiteral("Ann Lee"));
    QCOMPARE(store->accountAvatarURL(), profile.avatarURL);
}

// The test class is declared in this source and uses Q_OBJECT, so its generated moc code has to be
// included here, below the class, for the slots to be found and the link to succeed.
QTEST_MAIN(TestAppStore)
#include "tst_app_store.moc"
