// The table calls against a scripted server: the exact requests sent and what
// each reply shape turns into.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "Platform/SecureStore.h"
#include "Support/Clock.h"
#include "Tables/QuorTableClient.h"
#include "TestHttpsServer.h"
#include "TestRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using Kind = NativeSupabaseError::Kind;
using Request = TestHttpsServer::Request;
using Response = TestHttpsServer::Response;

namespace {

// Ids are held as QUuid here, while the requests are compared with the upper-case spellings below,
// so the tests also pin how the client writes an id into URLs and bodies.
const QUuid kUser = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid kItem = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
const QUuid kFolder = QUuid::fromString(QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da"));
const QByteArray kItemUpper = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
const QByteArray kUserUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The id comes back in lower case on purpose. The link and undo checks expect kItemUpper, so a
// client that copied the reply's text straight into its next request would fail them.
QByteArray itemRow()
{
    return "[{\"id\":\"" + kItemUpper.toLower() + "\",\"kind\":\"table\",\"title\":\"Untitled\"}]";
}

// The error a call ended with: "server <status>", "invalidResponse", "decoding" or "other".
QString errorText(const std::exception_ptr &error)
{
    // An exception_ptr can't be looked into, so its type is found by throwing it again and
    // catching it. The pointer must hold an exception: rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        // Asked before the kind, because a server error has to carry its status: a 403 becomes
        // "server 403", which the data rows compare as text.
        if (e.isServer())
            return QStringLiteral("server %1").arg(e.statusCode());
        return e.kind() == Kind::invalidResponse ? QStringLiteral("invalidResponse") : QStringLiteral("other");
    } catch (const JsonDecodeError &) {
        return QStringLiteral("decoding");
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace

// One server, clock, session and client serve every test in the class. Only the recorded requests
// are cleared between tests, so a test must script its own replies before it calls the client.
class TestTableWire : public QObject {
    Q_OBJECT

private slots:
    // The order matters. The server must exist before its base URL can go into the configuration,
    // the manual clock must be in place before the session's expiry is worked out from it, and the
    // client is built last on the saved session.
    void initTestCase()
    {
        m_server = std::make_unique<TestHttpsServer>();
        NativeConfig::setInformationDictionary(
            QJsonObject{{"SUPABASE_URL", m_server->baseUrl().toString()}, {"SUPABASE_ANON_KEY", "anon-key"}});
        Clock::setShared(&m_clock);
        m_sessions = std::make_unique<NativeSessionStore>(&m_secure);
        NativeAuthSession session;
        session.accessToken = QStringLiteral("access-1");
        session.refreshToken = QStringLiteral("refresh-1");
        session.expiresIn = 3600;
        // One hour after the fixed clock, that is 09:15:30.250. No test moves the clock, so the
        // session stays unexpired and "access-1" remains the token expected in the undo request.
        session.expiresAt = m_clock.now().addSecs(3600);
        session.user.id = kUser;
        m_sessions->save(session);
        m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
    }
    // Takes things down in reverse: the session store is flushed while it still exists, the client
    // goes before the store it refers to, and the shared clock is unset because it points at a
    // member of this object.
    void cleanupTestCase()
    {
        run(m_sessions->flush());
        m_client.reset();
        m_sessions.reset();
        Clock::setShared(nullptr);
        NativeConfig::setInformationDictionary(std::nullopt);
    }
    // The server's list of requests would otherwise grow from row to row, and the exact counts
    // checked below (3 for a create, 1 for a load or save) would fail.
    void init() { m_server->clearRequests(); }

    void createWhoseLinkFailsIsUndoneOnce_data();
    void createWhoseLinkFailsIsUndoneOnce();
    void createWithEmptyInsertReply();
    void loadReplies_data();
    void loadReplies();
    void saveRevisionFilterAndReplies_data();
    void saveRevisionFilterAndReplies();

private:
    // The 250 milliseconds are there to be lost: the undo request must carry 08:15:30Z, without a
    // fraction.
    ManualClock m_clock{QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30, 250), Qt::UTC)};
    // Declared before the session store that keeps its address, so it is destroyed after it. In
    // the same way the client, declared last, is destroyed first.
    MemorySecureStore m_secure;
    std::unique_ptr<TestHttpsServer> m_server;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
};

void TestTableWire::createWhoseLinkFailsIsUndoneOnce_data()
{
    QTest::addColumn<int>("linkStatus");
    QTest::addColumn<QByteArray>("linkBody");
    QTest::addColumn<int>("undoStatus");
    QTest::addColumn<QString>("expected"); // the error thrown: the link's

    QTest::newRow("403, undo succeeds") << 403 << QByteArray(R"({"message":"denied"})") << 200 << "server 403";
    // The undo's own 500 must not replace the link's 403: the caller is told why the create
    // failed, not how the tidying up went.
    QTest::newRow("403, undo fails too") << 403 << QByteArray(R"({"message":"denied"})") << 500 << "server 403";
    // A 201 whose body is an object where a list is expected. The status alone does not count as
    // success, so the item is undone here too.
    QTest::newRow("link reply does not decode") << 201 << QByteArray(R"({"not":"a list"})") << 200 << "decoding";
}

void TestTableWire::createWhoseLinkFailsIsUndoneOnce()
{
    QFETCH(int, linkStatus);
    QFETCH(QByteArray, linkBody);
    QFETCH(int, undoStatus);
    QFETCH(QString, expected);
    // Holds the fetched locals by reference, so it is good only until this function returns.
    // Whatever is neither of the two POSTs is answered as the undo.
    m_server->setHandler([&](const Request &r) {
        if (r.method == "POST" && r.target == "/rest/v1/library_items")
            return Response::json(201, itemRow());
        if (r.method == "POST" && r.target == "/rest/v1/library_folder_items")
            return Response::json(linkStatus, linkBody);
        return Response::json(undoStatus, undoStatus == 200 ? itemRow() : QByteArray(R"({"message":"undo failed"})"));
    });

    const auto out = run(m_client->createLibraryTable(kFolder, QStringLiteral("Name")));
    QVERIFY(!out.ok());
    QCOMPARE(errorText(out.error), expected);

    const auto &requests = m_server->requests();
    // Insert, link, undo and nothing more. In the row where the undo gets 500, this count also
    // shows that it is not tried a second time.
    QCOMPARE(requests.size(), 3);
    const QJsonObject link = QJsonDocument::fromJson(requests[1].body).array().first().toObject();
    QCOMPARE(link.value(u"item_id").toString().toLatin1(), kItemUpper);
    QCOMPARE(link.value(u"folder_id").toString(), uuidText(kFolder));
    QCOMPARE(link.value(u"sort_order"), QJsonValue(0));

    // The undo marks the item as deleted with a PATCH; no DELETE is sent.
    const Request &undo = requests[2];
    QCOMPARE(undo.method, QByteArray("PATCH"));
    QCOMPARE(undo.target, "/rest/v1/library_items?id=eq." + kItemUpper);
    QCOMPARE(undo.header("Prefer"), QByteArray("return=representation"));
    QCOMPARE(undo.header("Authorization"), QByteArray("Bearer access-1"));
    // Compared byte for byte, so deleted_at must be the only field sent. Its time is the manual
    // clock's 08:15:30.250 cut to whole seconds.
    QCOMPARE(undo.body, QByteArray(R"({"deleted_at":"2025-03-01T08:15:30Z"})"));
}

// The insert reports success but returns no row, so there is no id to link or undo. The call must
// stop after one request.
void TestTableWire::createWithEmptyInsertReply()
{
    m_server->setHandler([](const Request &) { return Response::json(201, "[]"); });
    const auto out = run(m_client->createLibraryTable(kFolder, QStringLiteral("Name")));
    QCOMPARE(errorText(out.error), QStringLiteral("invalidResponse"));
    QCOMPARE(m_server->requests().size(), 1); // no link, no undo
    const Request &insert = m_server->requests().first();
    QCOMPARE(insert.target, QByteArray("/rest/v1/library_items"));
    const QJsonObject row = QJsonDocument::fromJson(insert.body).array().first().toObject();
    // The text given to createLibraryTable must not be sent as the row's title.
    QVERIFY(!row.contains(u"title"));
    QCOMPARE(row.value(u"user_id").toString().toLatin1(), kUserUpper);
}

void TestTableWire::loadReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("firstFieldName"); // of the loaded document
    QTest::addColumn<QString>("title");

    QTest::newRow("null document fails") << QByteArray(R"([{"updated_at":"r1","title":"T","table_document":null}])") << false
                                         << "" << "";
    QTest::newRow("text document fails") << QByteArray(R"([{"updated_at":"r1","title":"T","table_document":"x"}])") << false
                                         << "" << "";
    QTest::newRow("missing document fails") << QByteArray(R"([{"updated_at":"r1","title":"T"}])") << false << "" << "";
    // An empty list in place of the document counts as a table not yet filled: it loads with a
    // first field called "Name", and the null title turns into an empty one.
    QTest::newRow("list document: a new table") << QByteArray(R"([{"updated_at":"r1","title":null,"table_document":[]}])")
                                                 << true << "Name" << "";
    // The document has fields but no records, and must load all the same with its own field kept.
    QTest::newRow("object document repaired")
        << QByteArray(R"([{"updated_at":"r1","title":"Plan","table_document":{"fields":[{"id":"a","name":"Task","type":"text"}]}}])")
        << true << "Task" << "Plan";
    QTest::newRow("no row") << QByteArray("[]") << false << "" << "";
}

void TestTableWire::loadReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, loads);
    QFETCH(QString, firstFieldName);
    QFETCH(QString, title);
    m_server->setHandler([&](const Request &) { return Response::json(200, reply); });

    const auto out = run(m_client->loadLibraryTable(kItem));
    QCOMPARE(out.ok(), loads);
    QCOMPARE(m_server->requests().size(), 1);
    // The filters are part of the contract: the row must have this id, belong to this user, be a
    // table and not be deleted. A row failing one of them would come back as the empty list of the
    // "no row" case.
    QCOMPARE(m_server->requests().first().target,
             "/rest/v1/library_items?id=eq." + kItemUpper + "&user_id=eq." + kUserUpper
                 + "&kind=eq.table&deleted_at=is.null&select=title,table_document,updated_at");
    // For the document rows it is enough that loading fails; the kind of error is pinned only for
    // the reply without a row.
    if (!loads) {
        if (reply == "[]")
            QCOMPARE(errorText(out.error), QStringLiteral("invalidResponse"));
        return;
    }
    QCOMPARE(out.value->title, title);
    QCOMPARE(out.value->revision, QStringLiteral("r1"));
    QCOMPARE(out.value->document.value(u"fields").toArray().first().toObject().value(u"name").toString(), firstFieldName);
}

void TestTableWire::saveRevisionFilterAndReplies_data()
{
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QByteArray>("filter"); // as it must appear in the query
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome"); // the new revision, "conflict", or "server <status>"

    const QString plus = QStringLiteral("2025-01-05T10:20:30.123456+00:00");
    // A bare plus in a query is commonly read as a space, which would spoil the time zone, so it
    // must go out as %2B while the colons stay. The ampersands at both ends make the test compare
    // the whole value.
    const QByteArray plusFilter = "&updated_at=eq.2025-01-05T10:20:30.123456%2B00:00&";
    QTest::newRow("plus sent as %2B") << plus << plusFilter << 200 << QByteArray(R"([{"updated_at":"r2"}])") << "r2";
    // The PATCH filters on the revision last read. An empty list means that no row still had it,
    // so the save reports a conflict and not a success.
    QTest::newRow("empty reply: conflict") << plus << plusFilter << 200 << QByteArray("[]") << "conflict";
    QTest::newRow("409 is a server error") << plus << plusFilter << 409 << QByteArray(R"({"message":"conflict"})")
                                           << "server 409";
    // Two rows come back and the first one's revision is taken, hence "r3".
    QTest::newRow("Z zone unchanged") << QStringLiteral("2025-01-05T10:20:30Z")
                                      << QByteArray("&updated_at=eq.2025-01-05T10:20:30Z&") << 200
                                      << QByteArray(R"([{"updated_at":"r3"},{"updated_at":"r4"}])") << "r3";
}

void TestTableWire::saveRevisionFilterAndReplies()
{
    QFETCH(QString, revision);
    QFETCH(QByteArray, filter);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    m_server->setHandler([&](const Request &) { return Response::json(status, reply); });

    const QJsonObject document{{"fields", QJsonArray{}}, {"records", QJsonArray{}}};
    const auto out = run(m_client->saveLibraryTable(kItem, QStringLiteral("Plan"), document, revision));
    QCOMPARE(m_server->requests().size(), 1);
    const Request &sent = m_server->requests().first();
    QCOMPARE(sent.method, QByteArray("PATCH"));
    QCOMPARE(sent.target, "/rest/v1/library_items?id=eq." + kItemUpper + "&user_id=eq." + kUserUpper
                              + "&kind=eq.table&deleted_at=is.null" + filter + "select=updated_at");
    QCOMPARE(sent.header("Prefer"), QByteArray("return=representation"));
    QCOMPARE(QJsonDocument::fromJson(sent.body).object().value(u"table_document").toObject(), document);

    // A conflict has its own error type, so callers can tell it from a failed request. A 409 from
    // the server must not turn into that type, although its message says "conflict".
    if (outcome == u"conflict") {
        QVERIFY(out.errorAs<QuorTableSaveError>());
    } else if (outcome.startsWith(u"server ")) {
        QVERIFY(!out.errorAs<QuorTableSaveError>());
        QCOMPARE(errorText(out.error), outcome);
    } else {
        QVERIFY(out.ok());
        QCOMPARE(*out.value, outcome);
    }
}

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTableWire)
#include "tst_table_wire.moc"
