// Read-later and to-do items and the digest calls of the store, against the
// local backend: what is sent, what the lists, the offline snapshot and the
// reminders become, and what a failure leaves behind.

#include "Texts/AppCopy.h"
#include "LocalBackendStore.h"
#include "StoreTestAccess.h"

#include "Backend/NativeDeferredCache.h"
#include "Support/Clock.h"

#include "PrivateSessionBus.h"
#include <QtTest>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // The language is read on each call, so an expected message follows the language set at that
    // moment and no test has to spell out a translated sentence.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


namespace {

// An exact path as the fixture matches it, without host or query. Row filters of an edit sit in
// the query, which a test reads separately.
const QString kDeferredPath = QStringLiteral("/rest/v1/deferred_items");
const QString kDigestPath = QStringLiteral("/functions/v1/digest-api");
const QString kEarlierError = QStringLiteral("an earlier error");
// These three are functions, not constants like the paths above, so the lookup happens when a data
// row or check asks for it and not during static initialisation, before main has run.
QString kTaskTitleRequired() { return tableSentence(L::errTaskTitleRequired); }
QString kTaskURLInvalid() { return tableSentence(L::errWebURL); }
QString kReadLaterURLRequired() { return tableSentence(L::errReadLaterURLNeeded); }

// Drops the fraction of a second, so 10:00:00.750 becomes 10:00:00. Times go over the wire in the
// form iso() writes, which has no fraction; a reminder with milliseconds would come back different
// and fail the equality checks on remindAt and fireDate.
QDateTime wholeSeconds(const QDateTime &t)
{
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
}

// The T and Z are quoted literals in the pattern, so the Z is plain text and not worked out from
// the time. The conversion to UTC has to come first, or a local time would be labelled as UTC.
QString iso(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Separates null from empty, which QString comparison does not: QString() becomes nullopt, while
// "" stays a present, empty text. The data tables rely on this to pass "no value" and "blank
// value" through the same QString column.
std::optional<QString> optionalText(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Fills in just the id and the kind and lets the notification manager build the identifier, so the
// test does not copy its format. Anything that is not a task counts as read-later here.
QString reminderID(const DeferredItem &item)
{
    NativeReminderItem reminder;
    reminder.id = item.id;
    reminder.kind = item.itemType == DeferredItemType::task ? NativeReminderKind::task : NativeReminderKind::readLater;
    return NativeNotificationManager::notificationIdentifier(reminder);
}

// Names the digest calls so that one data-driven test can run them in turn. A new value needs a
// case in runDigest and a row in digestFailuresGoToCaller_data.
enum class DigestOp { channels, getSubscription, putSubscription, list, get, feed };

} // namespace

// Lets the enum be stored in a QVariant, which addColumn and QFETCH need. The macro specialises a
// Qt template and therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DigestOp)

namespace QTest {
// QCOMPARE calls this to print both sides when a comparison fails, so an absent text shows up as
// "(none)" and not as an empty string. The test library frees the result with delete[], hence
// qstrdup and not a plain literal.
template <>
char *toString(const std::optional<QString> &text)
{
    return text ? QTest::toString(*text) : qstrdup("(none)");
}
} // namespace QTest

class TestStoreDeferred : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these four by name: the first two once around the whole run, init and cleanup
    // around each test function and each data row. A row therefore starts with a fresh sign-in and
    // cannot count on what the row before it did.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending; the
    // two names have to be changed together.
    void creationBodies_data();
    void creationBodies();
    void sortOrderIsSharedAndNewItemsComeFirst();
    void refusedCreation_data();
    void refusedCreation();
    void failedCreation_data();
    void failedCreation();
    void creationRepeatsWholeAfterAuthFailure();
    void secondAuthFailureExpiresSession();
    void creationWithoutSession();
    void creationOutlivedBySignOut();
    void fireAndForgetForms();
    void remindersFollowTheList();

    void editBodies_data();
    void editBodies();
    void readLaterEditWithoutTitleTakesHost();
    void statusEdits_data();
    void statusEdits();
    void refusedEdit_data();
    void refusedEdit();
    void editOfItemRemovedMeanwhile();
    void failedEdit();

    void digestRequests();
    void digestFeedBodies_data();
    void digestFeedBodies();
    void digestFailuresGoToCaller_data();
    void digestFailuresGoToCaller();
    void digestAuthFailureRetriedOnce();

private:
    // Valid only once initTestCase has built m_env; the pointer is not checked.
    NativeAppState &store() { return m_env->store(); }
    // Reads each request body as one object, which suits edits and digest calls. An insert sends
    // an array of rows, so creationBodies uses this for the count and parses the array itself.
    QList<QJsonObject> bodies(const QByteArray &method, const QString &path) const
    {
        QList<QJsonObject> out;
        for (const DevHttpRequest &r : m_env->requests(method, path))
            out.append(LocalBackendStore::bodyObject(r));
        return out;
    }
    // Reads the offline snapshot of the test user from storage, not from the store's memory. A
    // missing snapshot gives an empty list, so a match with a filled list proves that something
    // was written, while a match with an empty one does not.
    QList<DeferredItem> cachedItems()
    {
        const auto snapshot = NativeDeferredCache::read(m_env->userID, m_env->snapshots());
        return snapshot ? snapshot->items : QList<DeferredItem>();
    }
    // A to-do item stored through the store, as the list holds it.
    DeferredItem makeTask(const QString &url, const QString &notes, const std::optional<QDateTime> &remindAt)
    {
        // A successful creation clears the store's error text. Tests that want to see an error
        // survive or be replaced set kEarlierError again after calling this.
        const auto ok = run(store().createTaskAsync(QStringLiteral("Errand"), url, optionalText(notes),
                                                    TaskPriority::normal, remindAt));
        // A failure yields a default item, which callers recognise by its null id. There are two
        // levels to test: whether the call produced a value, and whether that value is true.
        if (!ok.value || !*ok.value || store().items().isEmpty())
            return {};
        // The new item is the first one because the store puts new items at the front, as
        // sortOrderIsSharedAndNewItemsComeFirst checks.
        return store().items().first();
    }
    // Runs one digest call to its end and returns just its exception, null on success. Dropping
    // the value lets calls with different result types share one test.
    std::exception_ptr runDigest(DigestOp op);

    // Members are destroyed in reverse order, so should cleanupTestCase not have run, the store
    // still goes before the bus it talks to.
    PrivateSessionBus m_bus;
    std::unique_ptr<LocalBackendStore> m_env;
    // Owns the clock for as long as Clock holds a plain pointer to it. Only statusEdits sets it;
    // elsewhere the real time applies.
    std::unique_ptr<ManualClock> m_clock;
};

void TestStoreDeferred::initTestCase()
{
    // Redirects the standard locations to test directories. It has to come before the store is
    // built, so that no path of the real user is picked up.
    QStandardPaths::setTestModeEnabled(true);
    // A private bus: the notification manager keeps reminders only while connected.
    const QString address = m_bus.start();
    // A failed check returns from this function at once, and Qt Test then skips the test
    // functions, so none of them meets a null m_env.
    QVERIFY2(!address.isEmpty(), "dbus-daemon is needed (package dbus)");
    // The name identifies the connection in Qt's registry. cleanupTestCase closes it by the same
    // name, so the two strings have to stay equal.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("store-deferred"));
    QVERIFY(bus.isConnected());
    m_env = std::make_unique<LocalBackendStore>(bus);
    QString error;
    QVERIFY2(m_env->start(&error), qPrintable(error));
}

void TestStoreDeferred::cleanupTestCase()
{
    // The store goes first, while the connection it was given is still open; closing the bus
    // before that would leave the store's destructor with a dead connection.
    m_env.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("store-deferred"));
}

void TestStoreDeferred::init()
{
    // Tests may leave the store signed out, as secondAuthFailureExpiresSession does, so the
    // sign-in is repeated for each one. The tests also count on an empty list after it.
    m_env->signIn();
    // Planting an old error makes both outcomes visible: successful creations and edits have to
    // clear it, digest calls have to leave it alone. With an empty text at the start, neither
    // could be told from doing nothing.
    testAccess(store()).setErrorMessage(kEarlierError);
}

void TestStoreDeferred::cleanup()
{
    // The shared pointer is cleared before the clock is destroyed; the other way round, Clock
    // would point to freed memory for a moment. This also runs after a failed check has ended the
    // test early.
    Clock::setShared(nullptr);
    m_clock.reset();
}

// ---- Creation ----

void TestStoreDeferred::creationBodies_data()
{
    QTest::addColumn<bool>("task");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("high");
    QTest::addColumn<bool>("remind");
    QTest::addColumn<QJsonObject>("expected"); // without user_id, status and sort_order

    // The notes here are a null QString and reach the store as nullopt; the next row passes ""
    // instead. Neither may produce a notes key in the body.
    QTest::newRow("to-do without link") << true << "  Buy milk \n" << "" << QString() << false << false
                                        << QJsonObject{{"title", "Buy milk"}, {"item_type", "task"}, {"priority", "normal"}};
    // Spaces, line breaks and tabs around the link are cut off, while the query string inside it
    // has to arrive unchanged.
    QTest::newRow("to-do link trimmed") << true << "Read" << " \n https://example.com/a?b=1 \t" << "" << false << false
                                        << QJsonObject{{"title", "Read"}, {"item_type", "task"}, {"priority", "normal"},
                                                       {"url", "https://example.com/a?b=1"}};
    // Notes made of white space count as none: the key is left out of an insert, neither null nor
    // an empty string. An edit differs, see editBodies_data.
    QTest::newRow("to-do blank notes left out") << true << "Call" << "" << " \n\t " << true << false
                                                << QJsonObject{{"title", "Call"}, {"item_type", "task"}, {"priority", "high"}};
    // "$remind" is a placeholder. The real time depends on when the test runs, so creationBodies
    // puts it in before comparing.
    QTest::newRow("to-do notes and reminder") << true << "Call" << "" << "  ask about the invoice \n" << false << true
                                              << QJsonObject{{"title", "Call"}, {"item_type", "task"}, {"priority", "normal"},
                                                             {"notes", "ask about the invoice"}, {"remind_at", "$remind"}};
    QTest::newRow("read-later titled") << false << "  Long read " << "https://news.example.org/story" << QString()
                                       << false << false
                                       << QJsonObject{{"title", "Long read"}, {"item_type", "read_later"}, {"priority", "normal"},
                                                      {"url", "https://news.example.org/story"}};
    QTest::newRow("read-later blank title takes host") << false << " \n " << "https://news.example.org/story" << "note"
                                                       << true << false
                                                       << QJsonObject{{"title", "news.example.org"}, {"item_type", "read_later"},
                                                                      {"priority", "high"}, {"url", "https://news.example.org/story"},
                                                                      {"notes", "note"}};
}

void TestStoreDeferred::creationBodies()
{
    QFETCH(bool, task);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, notes);
    QFETCH(bool, high);
    QFETCH(bool, remind);
    QFETCH(QJsonObject, expected);
    const QDateTime remindAt = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(3));
    const auto priority = high ? TaskPriority::high : TaskPriority::normal;
    const std::optional<QDateTime> reminder = remind ? std::optional<QDateTime>(remindAt) : std::nullopt;

    // Requests are counted from this point on, so traffic of the sign-in does not enter the checks
    // below.
    m_env->record();
    const auto result = task ? run(store().createTaskAsync(title, url, optionalText(notes), priority, reminder))
                             : run(store().createReadLaterAsync(title, url, optionalText(notes), priority, reminder));
    // Two separate checks: ok() says the call ended without an exception, the value says whether
    // the item was stored. A refused creation passes the first and fails the second.
    QVERIFY(result.ok());
    QVERIFY(*result.value);

    const auto posts = bodies("POST", kDeferredPath);
    QCOMPARE(posts.size(), 1);
    QJsonObject want = expected;
    if (want.value("remind_at") == QJsonValue("$remind"))
        want.insert("remind_at", iso(remindAt));
    want.insert("user_id", uuidText(m_env->userID));
    want.insert("status", "pending");
    // The list is empty after the sign-in, so the first item gets 0. The following numbers are
    // covered by sortOrderIsSharedAndNewItemsComeFirst.
    want.insert("sort_order", 0);
    // The insert goes out as an array holding a single row, so it is unpacked here before the
    // comparison.
    const QJsonArray sent = QJsonDocument::fromJson(m_env->requests("POST", kDeferredPath).first().body).array();
    QCOMPARE(sent.size(), 1);
    // Compares the whole object, so a key too many, such as notes with a null value, fails just
    // like a missing one.
    QCOMPARE(sent.first().toObject(), want);
    // This header asks the backend to answer with the stored row. The store needs that row for its
    // list; failedCreation covers an answer without one.
    QCOMPARE(m_env->requests("POST", kDeferredPath).first().header("prefer"), QByteArray("return=representation"));

    // The stored row stands first, the snapshot holds it and the error is gone.
    QCOMPARE(store().items().size(), 1);
    const DeferredItem &item = store().items().first();
    QCOMPARE(item.title, std::optional<QString>(want.value("title").toString()));
    QCOMPARE(item.url.has_value(), want.contains("url"));
    QCOMPARE(item.notes.has_value(), want.contains("notes"));
    // Equality holds because remindAt was cut to whole seconds before it was sent and read back.
    QCOMPARE(item.remindAt, reminder);
    QCOMPARE(cachedItems(), store().items());
    QVERIFY(!store().errorMessage());
}

void TestStoreDeferred::sortOrderIsSharedAndNewItemsComeFirst()
{
    m_env->record();
    QVERIFY(*run(store().createTaskAsync("first", "", std::nullopt, TaskPriority::normal, std::nullopt)).value);
    // The read-later item sits between two to-do items on purpose: with a separate numbering per
    // kind it would get 0 and the third item 1, and the check on 0, 1, 2 would fail.
    QVERIFY(*run(store().createReadLaterAsync("", "https://a.example", std::nullopt, TaskPriority::normal, std::nullopt)).value);
    QVERIFY(*run(store().createTaskAsync("third", "", std::nullopt, TaskPriority::normal, std::nullopt)).value);

    QList<qint64> sent;
    for (const DevHttpRequest &post : m_env->requests("POST", kDeferredPath))
        sent.append(QJsonDocument::fromJson(post.body).array().first().toObject().value("sort_order").toInteger());
    // Requests are listed oldest first, whereas the list below shows the newest first: "third" was
    // sent with 2 and stands at position 0.
    QCOMPARE(sent, (QList<qint64>{0, 1, 2}));

    QCOMPARE(store().items().size(), 3);
    QCOMPARE(store().items().at(0).title, std::optional<QString>("third"));
    QCOMPARE(store().items().at(1).title, std::optional<QString>("a.example"));
    QCOMPARE(store().items().at(2).title, std::optional<QString>("first"));
    QCOMPARE(cachedItems(), store().items());
}

void TestStoreDeferred::refusedCreation_data()
{
    QTest::addColumn<bool>("task");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");

    QTest::newRow("to-do empty title") << true << "" << "" << kTaskTitleRequired();
    // The link is valid in this row, so the blank title alone has to cause the refusal.
    QTest::newRow("to-do blank title") << true << " \n\t " << "https://example.com" << kTaskTitleRequired();
    // A link needs both a web scheme and a host. This row lacks the scheme, the next one has a
    // scheme that is not accepted, and the one after it has a scheme without a host.
    QTest::newRow("to-do bare host") << true << "Go" << "example.com" << kTaskURLInvalid();
    QTest::newRow("to-do other scheme") << true << "Go" << "ftp://example.com/file" << kTaskURLInvalid();
    QTest::newRow("to-do no host") << true << "Go" << "https://" << kTaskURLInvalid();
    // A read-later item cannot exist without a link, so a missing and an unusable link share one
    // message. For a to-do the link is optional, and only a bad one is refused.
    QTest::newRow("read-later no link") << false << "Title" << "" << kReadLaterURLRequired();
    QTest::newRow("read-later blank link") << false << "Title" << "  \n" << kReadLaterURLRequired();
    QTest::newRow("read-later bare host") << false << "Title" << "example.com" << kReadLaterURLRequired();
    QTest::newRow("read-later other scheme") << false << "Title" << "mailto:someone@example.com" << kReadLaterURLRequired();
}

void TestStoreDeferred::refusedCreation()
{
    QFETCH(bool, task);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, message);

    m_env->record();
    const auto result = task ? run(store().createTaskAsync(title, url, std::nullopt, TaskPriority::normal, std::nullopt))
                             : run(store().createReadLaterAsync(title, url, std::nullopt, TaskPriority::normal, std::nullopt));
    // A refusal is a normal result of false, not an exception; the reason is found in the error
    // text.
    QCOMPARE(result.value, std::optional<bool>(false));
    QCOMPARE(store().errorMessage(), std::optional<QString>(message));
    // An empty method matches any method, and the path works as a prefix. So not even the read of
    // the sort order may have gone out: the input is checked before the first request.
    QVERIFY(m_env->requests("", QStringLiteral("/rest/v1/")).isEmpty());
    QVERIFY(store().items().isEmpty());
}

void TestStoreDeferred::failedCreation_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // A creation is two requests, a GET for the sort order and then the POST. Failing the first
    // one shows that the insert does not go ahead with a guessed number.
    QTest::newRow("sort order read fails") << QByteArray("GET") << 404
                                           << QByteArray(R"({"code":"42P01","message":"relation \"deferred_items\" does not exist"})")
                                           << tableSentence(L::errTodoTableMissing);
    // The message is picked by the code in the reply, not by the HTTP status alone; the row after
    // this one has no code and falls back to the general server text.
    QTest::newRow("insert fails") << QByteArray("POST") << 400
                                  << QByteArray(R"({"code":"23502","message":"null value in column \"url\""})")
                                  << tableSentence(L::errTodoURLUnsupported);
    QTest::newRow("insert fails, no known code") << QByteArray("POST") << 503 << QByteArray(R"({"message":"unavailable"})")
                                                 << tableSentence(L::errServerFailed);
    // The status reports success, but the array holds no row that could enter the list, so the
    // creation counts as failed.
    QTest::newRow("empty reply") << QByteArray("POST") << 201 << QByteArray("[]") << tableSentence(L::errInvalidResponse);
}

void TestStoreDeferred::failedCreation()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    // One item with a reminder gives the list, the snapshot and the planned reminders something to
    // lose. Checking them against empty starting values would prove little.
    const DeferredItem existing = makeTask("", "", wholeSeconds(QDateTime::currentDateTimeUtc().addDays(1)));
    QVERIFY(!existing.id.isNull());
    // makeTask has cleared the text set in init. It is set again so that the expected message has
    // to replace an older one.
    testAccess(store()).setErrorMessage(kEarlierError);
    const QList<DeferredItem> before = store().items();
    const auto remindersBefore = m_env->notifications().pendingRequests().size();

    DevInjection failure;
    failure.method = method;
    failure.path = kDeferredPath;
    failure.status = status;
    failure.body = body;
    m_env->backend().inject(failure);
    // This item asks for a reminder of its own. If the store planned it before the insert had
    // succeeded, the count would rise from 1 to 2.
    const auto result = run(store().createTaskAsync("Another", "", std::nullopt, TaskPriority::normal,
                                                    QDateTime::currentDateTimeUtc().addDays(2)));
    QCOMPARE(result.value, std::optional<bool>(false));
    QCOMPARE(store().errorMessage(), std::optional<QString>(message));
    QCOMPARE(store().items(), before);
    QCOMPARE(cachedItems(), before);
    QCOMPARE(m_env->notifications().pendingRequests().size(), remindersBefore);
}

void TestStoreDeferred::creationRepeatsWholeAfterAuthFailure()
{
    m_env->record();
    // Fails one request only. The sort order read before it succeeds, so the renewal starts in the
    // middle of the creation.
    m_env->failNext("POST", kDeferredPath, 401, "JWT expired");
    const auto result = run(store().createTaskAsync("Once", "", std::nullopt, TaskPriority::normal, std::nullopt));
    QCOMPARE(result.value, std::optional<bool>(true));
    // After the refresh the sort order is read again, then the insert goes once more.
    QStringList sequence;
    for (const DevHttpRequest &r : m_env->requests("", QStringLiteral("/")))
        sequence.append(QString::fromLatin1(r.method + ' ' + r.path));
    // The whole operation is repeated, not just the refused insert: read, refused insert, token
    // refresh, read, insert. The list may have changed in between, so the number read first is not
    // reused.
    QCOMPARE(sequence, (QStringList{"GET /rest/v1/deferred_items", "POST /rest/v1/deferred_items", "POST /auth/v1/token",
                                    "GET /rest/v1/deferred_items", "POST /rest/v1/deferred_items"}));
    QCOMPARE(store().items().size(), 1);
    QVERIFY(!store().errorMessage());
}

void TestStoreDeferred::secondAuthFailureExpiresSession()
{
    // The count of 2 covers the insert and its repeat after the refresh. The second refusal ends
    // the session; there is no third attempt.
    m_env->failNext("POST", kDeferredPath, 401, "JWT expired", 2);
    const auto result = run(store().createTaskAsync("Twice", "", std::nullopt, TaskPriority::normal, std::nullopt));
    QCOMPARE(result.value, std::optional<bool>(false));
    QVERIFY(!store().isAuthenticated());
    // The expiry is reported in the sign-in error and not in the general error text, and the
    // user's items leave the list with the session.
    QCOMPARE(store().authErrorMessage(), std::optional<QString>(NativeAppState::sessionExpiredText()));
    QVERIFY(store().items().isEmpty());
}

void TestStoreDeferred::creationWithoutSession()
{
    // Both the flag and the stored session are removed, so the store can neither pass as signed in
    // nor find a token to send. The sign-in in init restores them for the next test.
    testAccess(store()).setIsAuthenticated(false);
    m_env->sessions().clear();
    m_env->record();
    const auto result = run(store().createReadLaterAsync("", "https://example.com", std::nullopt, TaskPriority::normal,
                                                         std::nullopt));
    QCOMPARE(result.value, std::optional<bool>(false));
    QCOMPARE(store().errorMessage(), std::optional<QString>(tableSentence(L::errNotAuthenticated)));
    QVERIFY(m_env->requests("", QStringLiteral("/rest/v1/")).isEmpty());
}

void TestStoreDeferred::creationOutlivedBySignOut()
{
    // The backend keeps the insert unanswered until releaseHeld, which makes it certain that the
    // sign-out happens while the creation is waiting.
    m_env->holdNext("POST", kDeferredPath);
    bool finished = false;
    std::optional<bool> result;
    // The closure has a name because the coroutine reaches its captures through it after each
    // suspension; a temporary would be destroyed while the creation is still waiting. The two
    // captured variables have to live until finished is set for the same reason.
    auto create = [&]() -> QCoro::Task<void> {
        result = co_await store().createTaskAsync("Late", "", std::nullopt, TaskPriority::normal,
                                                  QDateTime::currentDateTimeUtc().addDays(1));
        finished = true;
    };
    create();
    // Waiting for the held request matters: signing out before it has arrived would test a
    // creation that was never sent.
    QVERIFY(waitUntil([&] { return m_env->backend().heldCount() == 1; }));
    store().signOut();
    // The return value is the number of answers let go. It has to be 1, or the wait below would
    // have nothing to wait for.
    QCOMPARE(m_env->backend().releaseHeld(), 1);
    QVERIFY(waitUntil([&] { return finished; }));

    // The row belongs to a sign-in that is over: nothing of it shows.
    QCOMPARE(result, std::optional<bool>(false));
    QVERIFY(store().items().isEmpty());
    QVERIFY(!store().errorMessage());
    QVERIFY(m_env->notifications().pendingRequests().isEmpty());
}

void TestStoreDeferred::fireAndForgetForms()
{
    m_env->record();
    // These forms return no result, so the test can follow them only through the list and the
    // error text. Until the event loop runs in waitUntil, no request can arrive.
    store().createTask("Quick", "", std::nullopt, TaskPriority::normal, std::nullopt);
    store().createReadLater("", "https://later.example/x", std::nullopt, TaskPriority::high, std::nullopt);
    // Nothing has reached the backend yet: both forms returned at once.
    QVERIFY(m_env->requests("", QStringLiteral("/")).isEmpty());
    // Just the number of items is checked, as both creations are under way at once and their order
    // is not part of what is tested.
    QVERIFY(waitUntil([&] { return store().items().size() == 2; }));
    QVERIFY(!store().errorMessage());

    // A refusal shows only in the error text.
    store().createReadLater("Title", "later.example", std::nullopt, TaskPriority::normal, std::nullopt);
    // The earlier successes left no error text, so this message can only stem from the refused
    // link. The two checks below show that it added neither an item nor an insert.
    QVERIFY(waitUntil([&] { return store().errorMessage() == std::optional<QString>(kReadLaterURLRequired()); }));
    QCOMPARE(store().items().size(), 2);
    QCOMPARE(m_env->requests("POST", kDeferredPath).size(), 2);
}

void TestStoreDeferred::remindersFollowTheList()
{
    // Both times are cut to whole seconds, because fireDate and remindAt are compared for exact
    // equality further down.
    const QDateTime future = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(2));
    const QDateTime past = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(-2));

    const DeferredItem later = makeTask("", "", future);
    auto pending = m_env->notifications().pendingRequests();
    QCOMPARE(pending.size(), 1);
    // The identifier is worked out from the stored item, so the planned reminder can later be
    // found and removed through the item alone.
    QCOMPARE(pending.first().identifier, reminderID(later));
    QCOMPARE(pending.first().fireDate, future);

    // A past reminder is stored as given and plans nothing.
    m_env->record();
    // The request log starts over just before this, so the first POST read below belongs to the
    // overdue item and not to the earlier one.
    const DeferredItem overdue = makeTask("", "", past);
    QCOMPARE(overdue.remindAt, std::optional<QDateTime>(past));
    QCOMPARE(QJsonDocument::fromJson(m_env->requests("POST", kDeferredPath).first().body).array().first()
                 .toObject().value("remind_at").toString(),
             iso(past));
    QCOMPARE(m_env->notifications().pendingRequests().size(), 1);

    // Completing the first item takes its reminder away.
    QVERIFY(*run(store().updateDeferredAsync(later, "Errand", "", std::nullopt, TaskPriority::normal, future,
                                             DeferredStatus::completed)).value);
    // The edit passed the same future time again, so the completed status alone made the reminder
    // disappear. The overdue item had none, which leaves the list empty.
    QVERIFY(m_env->notifications().pendingRequests().isEmpty());
}

// ---- Editing ----

void TestStoreDeferred::editBodies_data()
{
    QTest::addColumn<QString>("oldURL");
    QTest::addColumn<QString>("oldNotes");
    QTest::addColumn<bool>("oldRemind");
    QTest::addColumn<QString>("newURL");
    QTest::addColumn<QString>("newNotes");
    QTest::addColumn<QString>("newRemind"); // "", "old" or "other"
    QTest::addColumn<QJsonObject>("fields"); // url, notes and remind_at as sent; a missing key was left out

    const QString a = QStringLiteral("https://old.example/a");
    const QString b = QStringLiteral("https://new.example/b");
    // The rows follow one rule for link, notes and reminder: a new value is sent after trimming,
    // an emptied one is sent as null, and a field that was empty before and still is gets left
    // out. Leaving out a cleared field would keep the old value in the backend row.
    QTest::newRow("link set") << "" << "" << false << " " + b + " \n" << "" << "" << QJsonObject{{"url", b}};
    QTest::newRow("link cleared") << a << "" << false << " " << "" << "" << QJsonObject{{"url", QJsonValue::Null}};
    QTest::newRow("link untouched") << "" << "" << false << "" << "" << "" << QJsonObject{};
    // An unchanged value is sent again; the store does not reduce an edit to the fields that
    // differ.
    QTest::newRow("link kept") << a << "" << false << a << "" << "" << QJsonObject{{"url", a}};
    QTest::newRow("link replaced") << a << "" << false << b << "" << "" << QJsonObject{{"url", b}};
    QTest::newRow("notes set") << "" << "" << false << "" << " call back \n" << "" << QJsonObject{{"notes", "call back"}};
    QTest::newRow("notes cleared") << "" << "call back" << false << "" << " \n " << "" << QJsonObject{{"notes", QJsonValue::Null}};
    // Absent notes mean "no notes", not "leave them as they are". A caller that wants to keep them
    // has to pass the old text, as the row "notes kept" does.
    QTest::newRow("notes cleared as absent") << "" << "call back" << false << "" << QString() << ""
                                             << QJsonObject{{"notes", QJsonValue::Null}};
    QTest::newRow("notes untouched") << "" << "" << false << "" << "" << "" << QJsonObject{};
    QTest::newRow("notes kept") << "" << "call back" << false << "" << "call back" << "" << QJsonObject{{"notes", "call back"}};
    QTest::newRow("reminder set") << "" << "" << false << "" << "" << "other" << QJsonObject{{"remind_at", "$other"}};
    QTest::newRow("reminder cleared") << "" << "" << true << "" << "" << "" << QJsonObject{{"remind_at", QJsonValue::Null}};
    QTest::newRow("reminder untouched") << "" << "" << false << "" << "" << "" << QJsonObject{};
    QTest::newRow("reminder kept") << "" << "" << true << "" << "" << "old" << QJsonObject{{"remind_at", "$old"}};
    QTest::newRow("reminder moved") << "" << "" << true << "" << "" << "other" << QJsonObject{{"remind_at", "$other"}};
    QTest::newRow("everything cleared") << a << "call back" << true << "" << "" << ""
                                        << QJsonObject{{"url", QJsonValue::Null}, {"notes", QJsonValue::Null},
                                                       {"remind_at", QJsonValue::Null}};
}

void TestStoreDeferred::editBodies()
{
    QFETCH(QString, oldURL);
    QFETCH(QString, oldNotes);
    QFETCH(bool, oldRemind);
    QFETCH(QString, newURL);
    QFETCH(QString, newNotes);
    QFETCH(QString, newRemind);
    QFETCH(QJsonObject, fields);
    // Both times lie in the future, since a past reminder would not be planned and the count at
    // the end would be wrong.
    const QDateTime oldAt = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(1));
    const QDateTime otherAt = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(5));

    const DeferredItem item = makeTask(oldURL, oldNotes, oldRemind ? std::optional<QDateTime>(oldAt) : std::nullopt);
    QVERIFY(!item.id.isNull());
    // A second, newer item pushes the edited one to position 1. The edit then has to replace it
    // there; an edited item moved to the front would be noticed.
    QVERIFY(!makeTask("", "", std::nullopt).id.isNull());
    QCOMPARE(store().items().indexOf(item), 1);
    testAccess(store()).setErrorMessage(kEarlierError);

    const std::optional<QDateTime> remindAt = newRemind == "old"     ? std::optional<QDateTime>(oldAt)
                                              : newRemind == "other" ? std::optional<QDateTime>(otherAt)
                                                                     : std::nullopt;
    m_env->record();
    // The title carries spaces to be trimmed, the priority differs from the normal one makeTask
    // used, and no status is given, so the present one has to be kept.
    const auto result = run(store().updateDeferredAsync(item, " Errand ", newURL, optionalText(newNotes),
                                                        TaskPriority::high, remindAt, std::nullopt));
    QCOMPARE(result.value, std::optional<bool>(true));

    const auto patches = m_env->requests("PATCH", kDeferredPath);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.first().header("prefer"), QByteArray("return=representation"));
    // Title, priority and status are part of the body in each row of the table. There is no
    // completed_at, because the item was pending and stays so.
    QJsonObject want{{"title", "Errand"}, {"priority", "high"}, {"status", "pending"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        QJsonValue value = it.value();
        // Puts the real times in for the placeholders, as the table is built before the times are
        // chosen.
        if (value == QJsonValue("$old"))
            value = iso(oldAt);
        else if (value == QJsonValue("$other"))
            value = iso(otherAt);
        want.insert(it.key(), value);
    }
    QCOMPARE(LocalBackendStore::bodyObject(patches.first()), want);

    // The backend row took the nulls: the replaced entry has the fields emptied.
    QCOMPARE(store().items().size(), 2);
    const DeferredItem &stored = store().items().at(1);
    QCOMPARE(stored.id, item.id);
    QCOMPARE(stored.priority, TaskPriority::high);
    const QString trimmedURL = newURL.trimmed();
    // An empty link has to come back as no link at all, not as a present but empty QUrl.
    QCOMPARE(stored.url, trimmedURL.isEmpty() ? std::optional<QUrl>() : std::optional<QUrl>(QUrl(trimmedURL)));
    QCOMPARE(stored.notes.has_value(), !newNotes.trimmed().isEmpty());
    QCOMPARE(stored.remindAt, remindAt);
    QCOMPARE(cachedItems(), store().items());
    QVERIFY(!store().errorMessage());

    const auto reminders = m_env->notifications().pendingRequests();
    // The second item has no reminder, so the count speaks for the edited one alone. For "reminder
    // moved", a count of 1 with the new date shows that the old reminder was replaced and not
    // joined by another.
    QCOMPARE(reminders.size(), remindAt ? 1 : 0);
    if (remindAt)
        QCOMPARE(reminders.first().fireDate, *remindAt);
}

void TestStoreDeferred::readLaterEditWithoutTitleTakesHost()
{
    QVERIFY(*run(store().createReadLaterAsync("Named", "https://first.example/a", "n", TaskPriority::normal,
                                              std::nullopt)).value);
    const DeferredItem item = store().items().first();
    m_env->record();
    // The blank title falls back to the host of the new link. The old title "Named" is not kept,
    // and neither is the old host used.
    QVERIFY(*run(store().updateDeferredAsync(item, "  \n", "https://second.example/b", std::nullopt,
                                             TaskPriority::normal, std::nullopt, std::nullopt)).value);
    const QJsonObject sent = LocalBackendStore::bodyObject(m_env->requests("PATCH", kDeferredPath).first());
    QCOMPARE(sent.value("title").toString(), QStringLiteral("second.example"));
    // The edit is limited by kind in its query, so a row that is not a read-later item would not
    // be matched.
    QVERIFY(m_env->requests("PATCH", kDeferredPath).first().query.contains("item_type=eq.read_later"));
    QCOMPARE(store().items().first().title, std::optional<QString>("second.example"));
}

void TestStoreDeferred::statusEdits_data()
{
    QTest::addColumn<bool>("completedBefore");
    QTest::addColumn<int>("newStatus"); // -1 none, else DeferredStatus
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("completedAt"); // "absent", "null", "now", "earlier"

    // The completion time changes only when the status does: completing sets it to now, and
    // reopening clears it with an explicit null. An item that stays completed repeats its earlier
    // time, and one that stays pending leaves the key out.
    QTest::newRow("complete") << false << int(DeferredStatus::completed) << "completed" << "now";
    QTest::newRow("reopen") << true << int(DeferredStatus::pending) << "pending" << "null";
    QTest::newRow("complete again keeps time") << true << int(DeferredStatus::completed) << "completed" << "earlier";
    QTest::newRow("no status keeps completed") << true << -1 << "completed" << "earlier";
    QTest::newRow("no status keeps pending") << false << -1 << "pending" << "absent";
}

void TestStoreDeferred::statusEdits()
{
    QFETCH(bool, completedBefore);
    QFETCH(int, newStatus);
    QFETCH(QString, status);
    QFETCH(QString, completedAt);

    // A clock that stands still makes "now" exact. It starts on a whole second, as the time is
    // compared in the form iso() writes.
    m_clock = std::make_unique<ManualClock>(wholeSeconds(QDateTime::currentDateTimeUtc()));
    Clock::setShared(m_clock.get());
    DeferredItem item = makeTask("", "", std::nullopt);
    QVERIFY(!item.id.isNull());
    // Reaches the completed state through the store itself, so that the item carries the
    // completion time of a real edit. The list is read again afterwards because the copy in item
    // is still the pending one.
    if (completedBefore) {
        QVERIFY(*run(store().updateDeferredAsync(item, "Errand", "", std::nullopt, TaskPriority::normal, std::nullopt,
                                                 DeferredStatus::completed)).value);
        item = store().items().first();
        QVERIFY(item.completedAt);
    }
    // Invalid for a pending item; only the rows expecting "earlier" use it, and those start out
    // completed.
    const QDateTime earlier = item.completedAt.value_or(QDateTime());
    // Separates the two possible times: an item completed at 12:00:00 is edited at 12:05:00, so a
    // time wrongly renewed shows as 12:05:00 where 12:00:00 is expected.
    m_clock->advance(std::chrono::minutes(5));

    m_env->record();
    const std::optional<DeferredStatus> given =
        newStatus < 0 ? std::nullopt : std::optional<DeferredStatus>(DeferredStatus(newStatus));
    QVERIFY(*run(store().updateDeferredAsync(item, "Errand", "", std::nullopt, TaskPriority::normal, std::nullopt,
                                             given)).value);
    const QJsonObject sent = LocalBackendStore::bodyObject(m_env->requests("PATCH", kDeferredPath).first());
    QCOMPARE(sent.value("status").toString(), status);
    // Absent and null are different here: a missing key leaves the column untouched, a null
    // empties it. isNull() is false for a missing key, so the second branch does prove that a null
    // was sent.
    if (completedAt == "absent")
        QVERIFY(!sent.contains("completed_at"));
    else if (completedAt == "null")
        QVERIFY(sent.value("completed_at").isNull());
    else
        QCOMPARE(sent.value("completed_at").toString(), iso(completedAt == "now" ? m_clock->now() : earlier));

    const DeferredItem &stored = store().items().first();
    QCOMPARE(stored.status == DeferredStatus::completed, status == "completed");
    QCOMPARE(stored.completedAt.has_value(), completedAt == "now" || completedAt == "earlier");
}

void TestStoreDeferred::refusedEdit_data()
{
    QTest::addColumn<bool>("task");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");

    QTest::newRow("to-do blank title") << true << " \n" << "" << kTaskTitleRequired();
    QTest::newRow("to-do bare host") << true << "Errand" << "example.com" << kTaskURLInvalid();
    // Clearing the link is allowed for a to-do but refused here, because a read-later item has to
    // keep one.
    QTest::newRow("read-later link removed") << false << "Title" << " " << kReadLaterURLRequired();
    QTest::newRow("read-later bare host") << false << "Title" << "example.com" << kReadLaterURLRequired();
}

void TestStoreDeferred::refusedEdit()
{
    QFETCH(bool, task);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, message);

    // The item starts with a valid link and title, so a refusal below can only come from the new
    // values.
    const auto created = task ? run(store().createTaskAsync("Errand", "https://example.com", std::nullopt,
                                                            TaskPriority::normal, std::nullopt))
                              : run(store().createReadLaterAsync("Title", "https://example.com", std::nullopt,
                                                                 TaskPriority::normal, std::nullopt));
    QVERIFY(*created.value);
    const QList<DeferredItem> before = store().items();
    // Recording starts after the creation, whose own requests would otherwise break the check that
    // nothing was sent.
    m_env->record();
    // The changed priority is there to be noticed: if the refused edit were applied even in part,
    // the list would differ from before.
    const auto result = run(store().updateDeferredAsync(before.first(), title, url, std::nullopt, TaskPriority::high,
                                                        std::nullopt, std::nullopt));
    QCOMPARE(result.value, std::optional<bool>(false));
    QCOMPARE(store().errorMessage(), std::optional<QString>(message));
    QVERIFY(m_env->requests("", QStringLiteral("/rest/v1/")).isEmpty());
    QCOMPARE(store().items(), before);
}

void TestStoreDeferred::editOfItemRemovedMeanwhile()
{
    const DeferredItem item = makeTask("", "", std::nullopt);
    const DeferredItem other = makeTask("", "", std::nullopt);
    testAccess(store()).setErrorMessage(kEarlierError);
    // Holds the edit open so that the item can vanish from the list between sending and answer, as
    // a reload could make it do.
    m_env->holdNext("PATCH", kDeferredPath);
    bool finished = false;
    std::optional<bool> result;
    auto edit = [&]() -> QCoro::Task<void> {
        result = co_await store().updateDeferredAsync(item, "Renamed", "", std::nullopt, TaskPriority::normal,
                                                      std::nullopt, std::nullopt);
        finished = true;
    };
    edit();
    QVERIFY(waitUntil([&] { return m_env->backend().heldCount() == 1; }));
    // Swaps the list behind the edit's back. The snapshot is read after this and before the answer
    // is released, so a difference at the end can only come from the late answer.
    testAccess(store()).setItems({other});
    const QList<DeferredItem> cached = cachedItems();
    QCOMPARE(m_env->backend().releaseHeld(), 1);
    QVERIFY(waitUntil([&] { return finished; }));

    // The backend did accept the edit, yet the result is false: the entry to replace is no longer
    // there, and the answer must not bring it back into the list or the snapshot.
    QCOMPARE(result, std::optional<bool>(false));
    QCOMPARE(store().errorMessage(), std::optional<QString>(tableSentence(L::errItemGone)));
    QCOMPARE(store().items(), (QList<DeferredItem>{other}));
    QCOMPARE(cachedItems(), cached);
}

void TestStoreDeferred::failedEdit()
{
    const DeferredItem item = makeTask("https://example.com", "keep", std::nullopt);
    const QList<DeferredItem> before = store().items();
    DevInjection failure;
    failure.method = "PATCH";
    failure.path = kDeferredPath;
    failure.status = 400;
    failure.body = R"({"code":"PGRST204","message":"Could not find the 'remind_at' column"})";
    m_env->backend().inject(failure);
    // This edit would also clear link and notes. The unchanged list and snapshot show that the
    // store waits for the answer and does not apply an edit in advance.
    const auto failed = run(store().updateDeferredAsync(item, "Renamed", "", std::nullopt, TaskPriority::normal,
                                                        std::nullopt, std::nullopt));
    QCOMPARE(failed.value, std::optional<bool>(false));
    // The code in the reply selects this text, although the HTTP status is the same 400 that gives
    // another message in failedCreation.
    QCOMPARE(store().errorMessage(), std::optional<QString>(tableSentence(L::errTodoSchemaOutdated)));
    QCOMPARE(store().items(), before);
    QCOMPARE(cachedItems(), before);

    // One authentication failure: refreshed, sent again, stored.
    m_env->record();
    // The failed edit left the item as it was, so the same copy can be edited again.
    m_env->failNext("PATCH", kDeferredPath, 401, "JWT expired");
    const auto retried = run(store().updateDeferredAsync(item, "Renamed", "", std::nullopt, TaskPriority::normal,
                                                         std::nullopt, std::nullopt));
    QCOMPARE(retried.value, std::optional<bool>(true));
    // One refused edit and one repeat; the PATCH of the first half is not in the log, which was
    // started over above.
    QCOMPARE(m_env->requests("PATCH", kDeferredPath).size(), 2);
    QCOMPARE(store().items().first().title, std::optional<QString>("Renamed"));
    QVERIFY(!store().errorMessage());
}

// ---- Digest ----

std::exception_ptr TestStoreDeferred::runDigest(DigestOp op)
{
    // There is no default label, so a compiler that warns about unhandled enum values points out a
    // new one that lacks a case.
    switch (op) {
    case DigestOp::channels: return run(store().digestChannels()).error;
    case DigestOp::getSubscription: return run(store().digestGetSubscription()).error;
    case DigestOp::putSubscription:
        return run(store().digestPutSubscription({"science"}, std::nullopt, std::nullopt)).error;
    case DigestOp::list: return run(store().digestList()).error;
    case DigestOp::get: return run(store().digestGet(std::nullopt, std::nullopt)).error;
    case DigestOp::feed: return run(store().digestFeed(5, std::nullopt, std::nullopt, std::nullopt)).error;
    }
    // Reached only by a value outside the enum's names. The null it returns means "no error" and
    // fails the QVERIFY of the callers, which expect one.
    return {};
}

void TestStoreDeferred::digestRequests()
{
    m_env->record();
    const auto none = run(store().digestGetSubscription());
    QVERIFY(none.ok());
    // Two layers of optional: the outer value says the call finished, the inner one is empty
    // because there is no subscription yet. Having none is an answer and not an error.
    QVERIFY(!none.value->has_value());

    // Without delivery channels the request carries the default "in_app". The next call passes an
    // empty list, which has to stay empty: choosing no channel is not the same as not choosing.
    const auto put = run(store().digestPutSubscription({"science", "sports"}, std::nullopt, std::nullopt));
    QVERIFY(put.ok());
    QVERIFY(*put.value);
    QCOMPARE(put.value->value().channels, std::optional<QStringList>(QStringList{"in_app"}));
    const auto emptyDelivery = run(store().digestPutSubscription({"science"}, QStringList(), 7));
    QVERIFY(emptyDelivery.ok());
    QCOMPARE(emptyDelivery.value->value().deliveryHour, std::optional<qint64>(7));

    const auto channels = run(store().digestChannels());
    QVERIFY(channels.ok());
    QVERIFY(!channels.value->isEmpty());
    const auto list = run(store().digestList());
    QVERIFY(list.ok());
    QVERIFY(!list.value->isEmpty());
    const auto today = run(store().digestGet(std::nullopt, QStringLiteral("en")));
    QVERIFY(today.ok());
    QVERIFY(*today.value);
    // A date without a digest gives an empty inner value, as a missing subscription does, and
    // raises no error.
    const auto missing = run(store().digestGet(QStringLiteral("2001-01-01"), std::nullopt));
    QVERIFY(missing.ok());
    QVERIFY(!missing.value->has_value());

    const auto sent = bodies("POST", kDigestPath);
    // One read of the subscription, two writes, the channels, the list and two digests make seven.
    // The positions below follow the order of the calls above and shift if a call is added between
    // them.
    QCOMPARE(sent.size(), 7);
    QCOMPARE(sent.at(0), (QJsonObject{{"action", "subscription.get"}}));
    QCOMPARE(sent.at(1), (QJsonObject{{"action", "subscription.put"}, {"channelKeys", QJsonArray{"science", "sports"}},
                                      {"channels", QJsonArray{"in_app"}}}));
    QCOMPARE(sent.at(2), (QJsonObject{{"action", "subscription.put"}, {"channelKeys", QJsonArray{"science"}},
                                      {"channels", QJsonArray{}}, {"deliveryHour", 7}}));
    QCOMPARE(sent.at(3).value("action").toString(), QStringLiteral("channels"));
    QCOMPARE(sent.at(4), (QJsonObject{{"action", "digest.list"}}));
    // An argument not given leaves its key out of the body, with no null in its place: this call
    // has no date, the next one has no language.
    QCOMPARE(sent.at(5), (QJsonObject{{"action", "digest.get"}, {"lang", "en"}}));
    QCOMPARE(sent.at(6), (QJsonObject{{"action", "digest.get"}, {"date", "2001-01-01"}}));
    // Digest calls do not touch the general error text, not even on success, unlike the creations
    // and edits, which clear it.
    QCOMPARE(store().errorMessage(), std::optional<QString>(kEarlierError));
}

void TestStoreDeferred::digestFeedBodies_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QJsonObject>("expected");

    // The null strings turn into nullopt through optionalText, so the three optional keys have to
    // be missing from the body. Passing "" instead would test something else.
    QTest::newRow("first page") << qint64(4) << QString() << QString() << QString()
                                << QJsonObject{{"action", "feed"}, {"limit", 4}};
    QTest::newRow("every key") << qint64(3) << "3" << "science" << "zh"
                               << QJsonObject{{"action", "feed"}, {"limit", 3}, {"cursor", "3"}, {"channel", "science"},
                                              {"lang", "zh"}};
}

void TestStoreDeferred::digestFeedBodies()
{
    QFETCH(qint64, limit);
    QFETCH(QString, cursor);
    QFETCH(QString, channel);
    QFETCH(QString, lang);
    QFETCH(QJsonObject, expected);

    m_env->record();
    const auto page = run(store().digestFeed(limit, optionalText(cursor), optionalText(channel), optionalText(lang)));
    QVERIFY(page.ok());
    // The items are optional within the page, so their presence is checked before the list is
    // opened.
    QVERIFY(page.value->items && !page.value->items->isEmpty());
    QVERIFY(page.value->items->size() <= limit);
    const auto requests = m_env->requests("POST", kDigestPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(LocalBackendStore::bodyObject(requests.first()), expected);
    // The token is read from the stored session, so the check holds whatever token the sign-in
    // handed out.
    QCOMPARE(requests.first().header("authorization"),
             "Bearer " + m_env->sessions().read()->accessToken.toUtf8());
}

void TestStoreDeferred::digestFailuresGoToCaller_data()
{
    QTest::addColumn<DigestOp>("op");
    QTest::newRow("channels") << DigestOp::channels;
    QTest::newRow("subscription get") << DigestOp::getSubscription;
    QTest::newRow("subscription put") << DigestOp::putSubscription;
    QTest::newRow("list") << DigestOp::list;
    QTest::newRow("get") << DigestOp::get;
    QTest::newRow("feed") << DigestOp::feed;
}

void TestStoreDeferred::digestFailuresGoToCaller()
{
    QFETCH(DigestOp, op);
    // An item in the list makes the later comparison meaningful; two empty lists would match
    // whatever happened.
    const DeferredItem item = makeTask("", "", std::nullopt);
    testAccess(store()).setErrorMessage(kEarlierError);
    const QList<DeferredItem> items = store().items();

    m_env->failNext("POST", kDigestPath, 502, "digest down");
    const std::exception_ptr error = runDigest(op);
    QVERIFY(error);
    // An exception_ptr cannot be looked into directly, so the error is thrown again to check its
    // type. Callers depend on getting the client's own error with its status, not a general one.
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        QVERIFY(e.isServer());
        QCOMPARE(e.statusCode(), 502);
    } catch (...) {
        QFAIL("not the client's error");
    }
    // The failure reaches the caller alone: no error text is set, the list stays, and a server
    // error does not end the session as repeated authentication failures do.
    QCOMPARE(store().errorMessage(), std::optional<QString>(kEarlierError));
    QCOMPARE(store().items(), items);
    QVERIFY(store().isAuthenticated());
}

void TestStoreDeferred::digestAuthFailureRetriedOnce()
{
    m_env->record();
    m_env->failNext("POST", kDigestPath, 401, "JWT expired");
    const auto page = run(store().digestFeed(2, std::nullopt, QStringLiteral("sports"), std::nullopt));
    QVERIFY(page.ok());
    QVERIFY(page.value->items && !page.value->items->isEmpty());
    // The refused request and its repeat, with a single token refresh between them; the caller
    // sees just the successful page.
    QCOMPARE(m_env->requests("POST", kDigestPath).size(), 2);
    QCOMPARE(m_env->requests("POST", QStringLiteral("/auth/v1/token")).size(), 1);

    // With two refusals the repeat fails as well. The caller then gets an error, and in contrast
    // to a plain server failure the session ends and the sign-in error is set.
    m_env->failNext("POST", kDigestPath, 401, "JWT expired", 2);
    QVERIFY(runDigest(DigestOp::list));
    QVERIFY(!store().isAuthenticated());
    QCOMPARE(store().authErrorMessage(), std::optional<QString>(NativeAppState::sessionExpiredText()));
}

// Creates a QCoreApplication, so the tests have an event loop for network, bus and coroutines but
// need no display. The moc file has to be included after it, because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreDeferred)
#include "tst_store_deferred.moc"

