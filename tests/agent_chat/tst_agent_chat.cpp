/*
 * Drives the chat room, its event stream readers and the usage and consent helpers through Qt
 * Test. Most tests build a room with scriptedRoom(), assign m_handler to script the local HTTPS
 * server, call the room, spin the event loop and then check both the room's state and the requests
 * the server recorded. Tests about timing install a ManualClock as the shared clock and move it by
 * hand, and must put the shared clock back before theirs goes out of scope. One long test near the
 * end talks to a local backend instead of a script.
 */
#include "AgentChat/AgentUsage.h"
#include "AgentChat/ChatConsent.h"
#include "AgentChat/ChatEventStreamReader.h"
#include "AgentChat/NativeChatRoom.h"
#include "Texts/AppCopy.h"
#include "Backend/NativeConfig.h"
#include "Backend/NativeSupabaseError.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "LocalBackend.h"
#include "TestHttpsServer.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

// Puts a room into a state that would otherwise take a whole turn to reach. It has to stay outside
// the anonymous namespace below, because a class in there would be a different type from the one
// of this name that a header can mention.
class NativeChatRoomTestAccess {
public:
    // Leaves the room with a single assistant message whose id is "stream", the id these tests use
    // for the reply still being written, and with the full text waiting to be revealed.
    static void seedPlaceholder(NativeChatRoom &room, const QString &target)
    {
        ChatMessage m;
        m.id = QStringLiteral("stream");
        m.role = QStringLiteral("assistant");
        room.setMessages({m});
        room.resetReveal();
        // Set last, after the messages and the reset, so that this text is what the next
        // startReveal() works towards.
        room.m_revealTarget = target;
    }
    // Lets a test call stop() or newChat() as if a run had been announced, without waiting for a
    // run.started event.
    static void setRunID(NativeChatRoom &room, const QString &id) { room.m_runID = id; }
    static void setThreadID(NativeChatRoom &room, const QString &id) { room.m_threadID = id; }
    static void setMessages(NativeChatRoom &room, QList<ChatMessage> m) { room.setMessages(std::move(m)); }
    static void setHistory(NativeChatRoom &room, QList<QJsonObject> rows) { room.setHistory(std::move(rows)); }
};

namespace {
// Runs a coroutine to its end and hands back its exception, if any
// (QCoro::waitFor would not return from one).
template <class T>
std::pair<std::optional<T>, std::exception_ptr> run(QCoro::Task<T> task)
{
    // Exactly one of value and error is filled when the task ends. Both are locals that the inner
    // coroutine writes through pointers, which holds because this function does not return before
    // done is set.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would live in the temporary lambda object, which
    // is gone after this statement although the coroutine may still be suspended.
    [](QCoro::Task<T> t, std::optional<T> *v, std::exception_ptr *e, bool *d, QEventLoop *l) -> QCoro::Task<void> {
        try {
            *v = co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
        // Comes after the done flag is set. If the task never suspended, this quit is issued
        // before exec() and has no effect, so the flag is what tells the caller not to start the
        // loop.
        l->quit();
    }(std::move(task), &value, &error, &done, &loop);
    // A task that finished at once has already called quit(). Entering exec() then would wait for
    // a second quit that nobody sends.
    if (!done)
        loop.exec();
    return {value, error};
}

// Runs the event loop until `done` holds, waking on each event (the test server
// answers on this thread) instead of in fixed steps; false after `timeoutMs`.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    // The condition is tested before the deadline in each pass, so something that became true
    // during the last wait still counts, and a condition that already holds returns true without
    // handling any events.
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // bounds each wait so the deadline is seen
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() called in a loop like this does not carry out deleteLater(). Without
        // this line, objects released that way would stay alive for as long as the spin lasts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

using Events = QList<QPair<QString, QByteArray>>;

// Feeds the bytes in pieces of the given size and returns each event's name with its payload
// written as compact JSON, so expectations don't depend on spacing or on how the data was split
// over lines. The chunk must be above zero, or the loop would not advance.
Events readAll(const QByteArray &bytes, int chunk)
{
    Events out;
    // Returning true asks the reader to go on; streamReaderStopsAtSink covers the other answer.
    ChatEventStreamReader reader([&](const QString &name, const JsonValueRef &payload) {
        out.append({name, QJsonDocument(payload.toQJsonValue().toObject()).toJson(QJsonDocument::Compact)});
        return true;
    });
    // The last piece is cut to what is left: 10 bytes in chunks of 4 are fed as 4, 4 and 2.
    for (qsizetype i = 0; i < bytes.size(); i += chunk)
        reader.feed(QByteArrayView(bytes).sliced(i, qMin<qsizetype>(chunk, bytes.size() - i)));
    // Lets the reader deliver a last line that has no line break, as in the row "last line without
    // break".
    reader.finish();
    return out;
}

// What the chat room keeps of each event, in one line per event.
QString describe(const QString &event, const ChatStreamPayload &p)
{
    // Text that is present is quoted and an absent one becomes a dash, so an empty string and a
    // missing field give different lines. An event e with only the delta d reads: e | - | - | - |
    // - | "d" | - | - | -
    const auto opt = [](const std::optional<QString> &t) { return t ? u'"' + *t + u'"' : QStringLiteral("-"); };
    // Objects are compared as compact JSON, so the comparison reaches into nested values of a
    // block, citation or error and not just their presence.
    const auto obj = [](const std::optional<QJsonObject> &o) {
        return o ? QString::fromUtf8(QJsonDocument(*o).toJson(QJsonDocument::Compact)) : QStringLiteral("-");
    };
    return QStringList{event, opt(p.threadID), opt(p.runID), opt(p.label), opt(p.stage), opt(p.delta), obj(p.block),
                       obj(p.citation), obj(p.error)}
        .join(u" | ");
}

// Both readers' events for the same bytes: the one-pass payload reader and the
// tree reader decoding each payload afterwards.
QPair<QStringList, QStringList> readPayloadsBothWays(const QByteArray &bytes)
{
    // The parameter type of the sink decides which reader is used: ChatStreamPayload takes the
    // one-pass route and JsonValueRef the tree route. Both lists go through describe(), so any
    // difference between them comes from the decoding.
    QStringList direct, tree;
    ChatEventStreamReader a([&](const QString &event, const ChatStreamPayload &p) {
        direct.append(describe(event, p));
        return true;
    });
    ChatEventStreamReader b([&](const QString &event, const JsonValueRef &payload) {
        tree.append(describe(event, ChatStreamPayload::fromJson(JsonReader(payload))));
        return true;
    });
    a.feed(bytes);
    a.finish();
    b.feed(bytes);
    b.finish();
    return {direct, tree};
}

// Writes events in the wire form of a server-sent event stream, with a blank line after each. The
// pair "run.failed" and an empty object becomes the line "event: run.failed", the line "data: {}"
// and an empty line. Results can be joined with +, which some tests use to build a longer stream.
QByteArray sse(const QList<QPair<QString, QJsonObject>> &events)
{
    QByteArray out;
    for (const auto &e : events)
        out += "event: " + e.first.toUtf8() + "\ndata: " + QJsonDocument(e.second).toJson(QJsonDocument::Compact) + "\n\n";
    return out;
}

// The content type matters as much as the body: turnOutcomes shows that a 200 reply of another
// type is treated as a failed send.
TestHttpsServer::Response streamReply(const QByteArray &body)
{
    TestHttpsServer::Response r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/event-stream; charset=utf-8"}};
    r.body = body;
    return r;
}

// Gives the request body as an array or an object. A body that is empty or isn't JSON comes back
// as an empty object, so a lookup in it yields an undefined value and the comparison fails instead
// of the test crashing.
QJsonValue bodyOf(const TestHttpsServer::Request &r)
{
    const QJsonDocument d = QJsonDocument::fromJson(r.body);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

// These have the shape of a UUID on purpose. The room checks ids before it puts them into a
// request, and other text would be refused without a request, as renameCutsTo60 and
// snapshotMergesProposals show.
const QString kThread = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kRun = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const QString kProposal = QStringLiteral("99999999-8888-4777-8666-555555555555");
} // namespace

// One server and one settings store serve the whole run, while each test makes its own room. The
// handler and the recorded requests are reset before each test and data row; the settings are not,
// so a language stored by one test is still in force in the next. Tests in the section on turns
// look at the outcome first and at the recorded requests second, because the server answers on
// this same thread and needs the event loop to run.
class TestAgentChat : public QObject {
    Q_OBJECT

private:
    // Stands in for the user's real settings while the tests run. It is a member so that it
    // outlives the rooms, and cleanupTestCase() withdraws the shared pointer to it.
    MemoryUserSettings m_settings;
    std::unique_ptr<TestHttpsServer> m_server;
    // Looked up anew for each request, so a test changes the server's answers by assigning to it,
    // even after the room has been created. When it is empty the server answers 200 with an empty
    // JSON array.
    TestHttpsServer::Handler m_handler;

    // Returns a room that talks to the test server with the token "tok". The configuration is
    // written before the room is constructed, and its URL gets an extra slash at the end so that
    // apiErrors can check that joining a path to it leaves one slash.
    std::unique_ptr<NativeChatRoom> scriptedRoom()
    {
        NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", QString(m_server->baseUrl().toString() + "/")}, {"SUPABASE_ANON_KEY", "anon-key"}});
        auto room = std::make_unique<NativeChatRoom>();
        room->token = []() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); };
        return room;
    }
    // Picks the recorded requests whose target starts with the prefix, in the order the server
    // holds them. The target includes the query, so a longer prefix such as
    // "/rest/v1/agent_runs?id=eq." separates one kind of lookup from another on the same table.
    // The result is a copy and does not grow while a test waits, so waiting conditions must call
    // it again.
    QList<TestHttpsServer::Request> requestsTo(const QByteArray &prefix) const
    {
        QList<TestHttpsServer::Request> out;
        for (const auto &r : m_server->requests())
            if (r.target.startsWith(prefix))
                out.append(r);
        return out;
    }

private slots:
    void initTestCase()
    {
        UserSettings::setShared(&m_settings);
        m_server = std::make_unique<TestHttpsServer>();
        // Installed once for the whole run; it captures this, and reads m_handler at the time a
        // request arrives.
        m_server->setHandler([this](const TestHttpsServer::Request &r) {
            if (m_handler)
                return m_handler(r);
            return TestHttpsServer::Response::json(200, "[]");
        });
    }
    void init()
    {
        // Qt Test calls init() before each test and each data row. The old handler may hold
        // references to locals of the test that just ended, so it is dropped here, and clearing
        // the requests makes counts start from zero.
        m_handler = nullptr;
        m_server->clearRequests();
    }
    void cleanupTestCase()
    {
        // Withdraws the shared pointers while the objects behind them still exist, since the
        // settings are a member of this test object.
        Clock::setShared(nullptr);
        UserSettings::setShared(nullptr);
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    // MARK: stream dialect

    void streamReader_data()
    {
        // The rows spell out the dialect the reader accepts. It differs from plain server-sent
        // events: an event is delivered as soon as the data lines collected so far form a JSON
        // object, without waiting for a blank line.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // "name payload"
        QTest::newRow("one event") << QByteArray("event: progress\ndata: {\"a\":1}\n\n") << QStringList{"progress {\"a\":1}"};
        // The first data line alone is not complete JSON, so it is kept and joined with the next.
        // There is no blank line at the end, yet the event is delivered.
        QTest::newRow("json over two lines") << QByteArray("event: card\ndata: {\"a\":\ndata: 2}\n") << QStringList{"card {\"a\":2}"};
        // Each line is a complete object by itself, so there are two events. Joining the lines
        // first, as the standard says, would have made one invalid text out of them.
        QTest::newRow("two data lines share one name")
            << QByteArray("event: progress\ndata: {\"a\":1}\ndata: {\"a\":2}\n") << QStringList{"progress {\"a\":1}", "progress {\"a\":2}"};
        QTest::newRow("crlf") << QByteArray("event: x\r\ndata: {\"a\":1}\r\n\r\nevent: y\r\ndata: {\"b\":2}\r\n")
                              << QStringList{"x {\"a\":1}", "y {\"b\":2}"};
        // The second data line has no event line of its own and follows a blank line, but is still
        // reported under x: a name stays in force until another one replaces it. It also has no
        // space after the colon.
        QTest::newRow("bare cr") << QByteArray("event: x\rdata: {\"a\":1}\r\rdata:{\"c\":3}\r") << QStringList{"x {\"a\":1}", "x {\"c\":3}"};
        // The unfinished text can't be completed by "nope". The next event line discards it, so
        // the broken piece does not spoil y.
        QTest::newRow("never completes until the next name")
            << QByteArray("event: x\ndata: {\"a\":\ndata: nope\nevent: y\ndata: {\"b\":1}\n") << QStringList{"y {\"b\":1}"};
        // Valid JSON is not enough; the payload has to be an object.
        QTest::newRow("array is no event") << QByteArray("event: x\ndata: [1]\n") << QStringList{};
        // Comment and id lines are passed over, and blanks or tabs around the name and the data
        // are trimmed, so the name comes out as z.
        QTest::newRow("comments and blank lines") << QByteArray(": hi\n\n\nid: 3\nevent:\tz \ndata:\t{}\t\n") << QStringList{"z {}"};
        // Nothing after the closing brace tells the reader that the line is over, so this one
        // depends on finish().
        QTest::newRow("last line without break") << QByteArray("event: x\ndata: {\"a\":1}") << QStringList{"x {\"a\":1}"};
    }
    void streamReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        // Every chunk size: a CR ending one chunk and its LF starting the next must read as one break.
        for (int chunk = 1; chunk <= bytes.size(); ++chunk) {
            // Collected afresh for each chunk size, from one byte at a time up to the whole text
            // in one call, which must give the same list.
            QStringList got;
            for (const auto &e : readAll(bytes, chunk))
                got.append(e.first + QLatin1Char(' ') + QString::fromUtf8(e.second));
            QCOMPARE(got, expected);
        }
    }

    void payloadReaderAgreesWithTree_data()
    {
        // The rows feed the same payload to the one-pass reader and to the tree reader. The second
        // column is the number of events both must give, or -1 where only their agreement matters
        // and the number is left open.
        QTest::addColumn<QByteArray>("data"); // the data lines of one event
        QTest::addColumn<int>("events");
        QTest::newRow("all fields") << QByteArray("{\"thread_id\":\"t\",\"run_id\":\"r\",\"label\":\"L\",\"stage\":\"s\",\"delta\":\"d\",\"block\":{\"type\":\"card\",\"n\":[1,2.5,-3e2]},\"citation\":{\"url\":\"u\"},\"error\":{\"message\":\"m\"}}") << 1;
        QTest::newRow("escapes") << QByteArray("{\"delta\":\"a\\\"b\\\\c\\/d\\n\\t\\u0041\",\"label\":\"\\b\\f\\r\"}") << 1;
        // Mixes escaped characters, among them a surrogate pair that makes one emoji, with the
        // same kinds of characters as raw UTF-8 bytes.
        QTest::newRow("unicode") << QByteArray("{\"delta\":\"\\u82b1\\ud83d\\ude00 caf\xc3\xa9 \xf0\x9f\x8c\xb8\"}") << 1;
        // The keys are delta and stage once their escapes are read. A reader that compared the raw
        // bytes of a key would miss both fields.
        QTest::newRow("escaped key") << QByteArray("{\"del\\u0074a\":\"x\",\"\\u0073tage\":\"y\"}") << 1;
        QTest::newRow("repeated key, text last") << QByteArray("{\"delta\":1,\"delta\":\"b\",\"delta\":\"c\"}") << 1;
        // Here a value of the right type is followed by one of the wrong type under the same key.
        // A reader that stores fields as it goes can easily keep the first value where a tree
        // would hold the last one, which is the difference this row looks for.
        QTest::newRow("repeated key, wrong type last") << QByteArray("{\"delta\":\"a\",\"delta\":2,\"block\":{\"a\":1},\"block\":[1]}") << 1;
        QTest::newRow("repeated key inside a block") << QByteArray("{\"block\":{\"a\":1,\"a\":2}}") << 1;
        QTest::newRow("nested objects and unknown keys") << QByteArray("{\"x\":{\"y\":{\"z\":[{},[],null,true,false]}},\"delta\":\"d\",\"type\":\"t\"}") << 1;
        QTest::newRow("missing fields") << QByteArray("{}") << 1;
        QTest::newRow("null fields") << QByteArray("{\"thread_id\":null,\"stage\":null,\"block\":null,\"error\":null}") << 1;
        QTest::newRow("wrong types") << QByteArray("{\"thread_id\":5,\"run_id\":{},\"label\":[],\"stage\":true,\"delta\":{\"a\":1},\"block\":\"b\",\"citation\":3,\"error\":\"e\"}") << 1;
        QTest::newRow("big and odd numbers") << QByteArray("{\"n\":18446744073709551615,\"m\":1e308,\"k\":-0.0,\"block\":{\"n\":12345678901234567890}}") << 1;
        // The text contains its own line break and data prefix, so the wrapper in the test turns
        // it into two data lines of one event.
        QTest::newRow("over two lines") << QByteArray("{\"delta\":\ndata: \"two\"}") << 1;
        // This and the next rows put the mistake where a one-pass reader has no use for the value.
        // It must still check what it skips, or it would deliver an event for a payload that the
        // tree reader rejects.
        QTest::newRow("bad value under an unknown key") << QByteArray("{\"x\":[1 2],\"delta\":\"d\"}") << 0;
        QTest::newRow("bad atom under an unknown key") << QByteArray("{\"x\":tru,\"delta\":\"d\"}") << 0;
        QTest::newRow("bad escape under an unknown key") << QByteArray("{\"x\":\"\\q\",\"delta\":\"d\"}") << -1; // Qt's reader takes it
        QTest::newRow("bad number under an unknown key") << QByteArray("{\"x\":01,\"delta\":\"d\"}") << 0;
        QTest::newRow("bad value inside a block") << QByteArray("{\"block\":{\"a\":[1,]},\"delta\":\"d\"}") << 0;
        QTest::newRow("missing comma") << QByteArray("{\"delta\":\"d\" \"stage\":\"s\"}") << 0;
        // Two complete objects on one line are not two events. Compare the row "two data lines
        // share one name", where each object has a line of its own.
        QTest::newRow("a second object after the first") << QByteArray("{\"delta\":\"a\"} {\"delta\":\"b\"}") << 0;
        QTest::newRow("lone surrogate") << QByteArray("{\"delta\":\"\\ud800\"}") << -1; // whatever the tree reader makes of it
        QTest::newRow("invalid UTF-8") << QByteArray("{\"delta\":\"\xff\xfe\"}") << -1;
    }
    void payloadReaderAgreesWithTree()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, events);
        // The agreement is checked first and for each row, also for those that leave the number of
        // events open.
        const auto [direct, tree] = readPayloadsBothWays("event: e\ndata: " + data + "\n\n");
        QCOMPARE(direct, tree);
        if (events >= 0)
            QCOMPARE(direct.size(), events);
    }

    void streamReaderStopsAtSink()
    {
        int seen = 0;
        // The counter becomes 1 at the first event and 1 < 1 is false, so the sink refuses right
        // away. feed() must then report false and hold back the second event, although both came
        // in the same call.
        ChatEventStreamReader reader([&](const QString &, const JsonValueRef &) { return ++seen < 1; });
        QVERIFY(!reader.feed("data: {}\ndata: {}\n"));
        QCOMPARE(seen, 1);
    }

    // MARK: reveal

    void revealPacing_data()
    {
        // Pairs of text length and the number of 33 ms ticks until all of it is shown. Short text
        // appears one character a tick (5 in 5), and the pace grows with the length: 400
        // characters take 41 ticks, about 10 a tick, and 1000 take 56, about 18 a tick.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("ticks");
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("15") << 15 << 12;
        QTest::newRow("100") << 100 << 28;
        QTest::newRow("400") << 400 << 41;
        QTest::newRow("1000") << 1000 << 56;
    }
    void revealPacing()
    {
        QFETCH(int, length);
        QFETCH(int, ticks);
        ManualClock clock;
        // Must be in place before the reveal starts, since the ticks are waits on the shared
        // clock.
        Clock::setShared(&clock);
        {
            // The inner scope ends the room while the manual clock is still installed. The shared
            // clock is put back after that, and the ManualClock itself goes last.
            NativeChatRoom room;
            NativeChatRoomTestAccess::seedPlaceholder(room, QString(length, QLatin1Char('x')));
            room.startReveal();
            room.startReveal(); // a second start keeps the one task
            int n = 0;
            // The limit of 200 ticks keeps a reveal that has stalled from looping forever; the
            // comparison of n below then fails. The longest row needs 56.
            while (room.revealShown() < length && n < 200) {
                clock.advance(std::chrono::milliseconds(33));
                ++n;
            }
            QCOMPARE(n, ticks);
            // The character U+258D is the caret. It is part of the message's content while the
            // reveal runs, so the expected text is one character longer than the reply.
            QCOMPARE(room.messages().first().content, QString(length, QLatin1Char('x')) + QChar(0x258D));
            // Caret blinks every 8 ticks once all is shown.
            const int toBlink = 8 - (room.revealTicks() % 8);
            clock.advance(std::chrono::milliseconds(33 * toBlink));
            QCOMPARE(room.messages().first().content, QString(length, QLatin1Char('x')));
            room.resetReveal();
        }
        Clock::setShared(nullptr);
    }

    void revealKeepsClustersWhole()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        {
            NativeChatRoom room;
            // One visible character made of four emoji and three joiners, 11 UTF-16 units in all.
            // With the accented letter (2 units), the flag (4) and two plain letters the text has
            // 19 units but 5 clusters, so it takes 5 ticks.
            const QString family = QStringLiteral(u"👩‍👩‍👧‍👦");
            const QString accent = QStringLiteral(u"e\u0301");
            const QString text = family + accent + QStringLiteral(u"🇫🇷") + QStringLiteral("ab");
            NativeChatRoomTestAccess::seedPlaceholder(room, text);
            room.startReveal();
            QStringList shown;
            for (int i = 0; i < 5; ++i) {
                clock.advance(std::chrono::milliseconds(33));
                // Cuts off the caret, which is a single UTF-16 unit, to compare just the revealed
                // part. A tick that split a cluster would show up here as a half emoji or a letter
                // without its accent.
                shown.append(room.messages().first().content.chopped(1));
            }
            QCOMPARE(shown, (QStringList{family, family + accent, family + accent + QStringLiteral(u"🇫🇷"),
                                         family + accent + QStringLiteral(u"🇫🇷a"), text}));
            // flush with nothing hidden leaves the caret as the tick wrote it
            room.flushReveal();
            QCOMPARE(room.messages().first().content, text + QChar(0x258D));
        }
        Clock::setShared(nullptr);
    }

    // MARK: history

    void historyOrder_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("order");
        // Without a pin or a sort order, the time of the last message decides, latest first.
        QTest::newRow("newest first")
            << QByteArray("[{\"id\":\"a\",\"last_message_at\":\"2026-01-01T10:00:00Z\"},{\"id\":\"b\",\"last_message_at\":\"2026-01-01T12:00:00Z\"},{\"id\":\"c\",\"last_message_at\":\"2026-01-01T11:00:00Z\"}]")
            << QStringList{"b", "c", "a"};
        // The unpinned row has the smallest sort order and still comes last. The text "x" is not a
        // date but counts as pinned, so what matters is that pinned_at holds a text; among the
        // pinned rows the sort order decides, 2 before 5.
        QTest::newRow("pinned before sort order")
            << QByteArray("[{\"id\":\"u\",\"sort_order\":1},{\"id\":\"p5\",\"pinned_at\":\"2026-01-01T10:00:00Z\",\"sort_order\":5},{\"id\":\"p2\",\"pinned_at\":\"x\",\"sort_order\":2}]")
            << QStringList{"p2", "p5", "u"};
        // The row s has no date at all and comes before a row with a recent one, because having a
        // sort order outranks the time.
        QTest::newRow("sort order before none")
            << QByteArray("[{\"id\":\"n\",\"last_message_at\":\"2026-05-01T10:00:00Z\"},{\"id\":\"s\",\"sort_order\":7}]") << QStringList{"s", "n"};
        // The text "3" is not read as a number, so t goes behind the two rows with 2. Those two
        // are equal and must stay in the order in which they came, which calls for a stable sort.
        QTest::newRow("text sort order is none; ties keep server order")
            << QByteArray("[{\"id\":\"t\",\"sort_order\":\"3\"},{\"id\":\"x\",\"sort_order\":2},{\"id\":\"y\",\"sort_order\":2}]") << QStringList{"x", "y", "t"};
        // The last_message_at of f has a fraction of a second and is not accepted as a time, so
        // its created_at of 2020 is used instead. That is older than g's 2021, and g comes first.
        QTest::newRow("fractional time falls through")
            << QByteArray("[{\"id\":\"f\",\"last_message_at\":\"2026-01-01T10:00:00.5Z\",\"created_at\":\"2020-01-01T00:00:00Z\"},{\"id\":\"g\",\"created_at\":\"2021-01-01T00:00:00Z\"}]")
            << QStringList{"g", "f"};
    }
    void historyOrder()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, order);
        QList<QJsonObject> list;
        // A list of objects keeps the order of the array, which the ties in the data depend on.
        for (const QJsonValue &v : QJsonDocument::fromJson(rows).array())
            list.append(v.toObject());
        QStringList got;
        for (const QJsonObject &r : NativeChatRoom::sortedHistory(list))
            got.append(r.value(u"id").toString());
        QCOMPARE(got, order);
    }

    void historySignature()
    {
        // The signature has one line per thread with id, title, pin and sort order. A null pin and
        // a missing one are both written as nothing, and b, which has no title either, becomes
        // b|||3.
        const QJsonObject a{{"id", "a"}, {"title", "T"}, {"pinned_at", QJsonValue::Null}, {"sort_order", 2.5}, {"last_message_at", "x"}};
        QCOMPARE(NativeChatRoom::historySignature({a, QJsonObject{{"id", "b"}, {"sort_order", 3}}}), QStringLiteral("a|T||2.5\nb|||3"));
        QJsonObject a2 = a;
        a2.insert(u"last_message_at", "y");
        // The time of the last message is left out of the signature, so a list that differs in
        // nothing else counts as unchanged and is not published again.
        QCOMPARE(NativeChatRoom::historySignature({a}), NativeChatRoom::historySignature({a2}));
    }

    void historyLoadAndReorder()
    {
        // The fixed date gives the filter below its expected text: thirty days before 15 December
        // 06:00 is 15 November 06:00. November has 30 days, so one calendar month back would give
        // the same text, and the test does not tell the two rules apart.
        ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(6, 0), Qt::UTC));
        Clock::setShared(&clock);
        auto room = scriptedRoom();
        const QByteArray rows = "[{\"id\":\"00000000-0000-4000-8000-00000000000a\",\"title\":\"A\",\"pinned_at\":null},\n                                    {\"id\":\"00000000-0000-4000-8000-00000000000b\",\"title\":\"B\"}]";
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/rest/v1/agent_threads?select"))
                return TestHttpsServer::Response::json(200, rows);
            // Only the second thread's id contains "000b", so one of the two position writes is
            // refused while the other gets a 204.
            if (r.method == "PATCH" && r.target.contains("000b"))
                return TestHttpsServer::Response::json(500, "{\"message\":\"no\"}");
            return TestHttpsServer::Response::json(204, "");
        };
        QSignalSpy spy(room.get(), &NativeChatRoom::historyChanged);
        QCoro::waitFor(room->loadHistory());
        // The same limit is used for the last message and for the creation time, written in UTC
        // with a Z.
        QVERIFY(m_server->requests().last().target.contains("last_message_at.gte.2026-11-15T06:00:00Z,created_at.gte.2026-11-15T06:00:00Z"));
        QCOMPARE(spy.count(), 1);
        QCoro::waitFor(room->loadHistory());
        QCOMPARE(spy.count(), 1); // same signature: not republished

        // A failed position write shows the error and brings back the server's order.
        m_server->clearRequests();
        // Moves A behind B, which changes the list to B, A and sends a write for both rows. The
        // write for B fails, and the list loaded again from the server has A first.
        QCoro::waitFor(room->reorderThread(QStringLiteral("00000000-0000-4000-8000-00000000000a"),
                                           QStringLiteral("00000000-0000-4000-8000-00000000000b"), false));
        QCOMPARE(requestsTo("/rest/v1/agent_threads?id=eq.").size(), 2);
        QCOMPARE(room->error(), AC::t(AC::Key::connectFailed)); // the service's own words ("no") go to the log
        QCOMPARE(room->history().first().value(u"title").toString(), QStringLiteral("A"));
        Clock::setShared(nullptr);
    }

    void refusedDeleteAndPinReload()
    {
        auto room = scriptedRoom();
        const QJsonObject row{{"id", kThread}, {"title", "T"}};
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/rest/v1/agent_threads?select="))
                return TestHttpsServer::Response::json(200, QJsonDocument(QJsonArray{row}).toJson());
            if (r.target.startsWith("/rest/v1/rpc/delete_my_agent_thread") || r.method == "PATCH")
                return TestHttpsServer::Response::json(500, "{\"message\":\"nope\"}");
            return TestHttpsServer::Response::json(200, "[]");
        };
        // The same thread is in the list twice, to check that removing it is done by id and not by
        // position.
        NativeChatRoomTestAccess::setHistory(*room, {row, row});
        NativeChatRoomTestAccess::setThreadID(*room, kThread);
        // A QCoro task runs up to its first wait as soon as it is called. What the room changes
        // before it asks the server can therefore be checked here, before the task is awaited.
        auto deleting = room->changeThread(row, true);
        QVERIFY(room->history().isEmpty()); // both copies gone at once
        QVERIFY(!room->threadID());          // the open thread became a new chat
        QCoro::waitFor(std::move(deleting));
        QCOMPARE(room->error(), AC::t(AC::Key::connectFailed));
        // The two copies removed above come back as the one row that the server returns, so the
        // list was loaded again and not restored from memory.
        QCOMPARE(room->history().size(), 1); // the server's list, not an old copy
        QVERIFY(!room->threadID());

        room->setDraft(QString());
        // The same pattern as the deletion: the pin shows in the list before the server has
        // answered, and goes away when the write is refused and the list is loaded again.
        auto pinning = room->togglePin(row);
        QVERIFY(room->history().first().value(u"pinned_at").isString()); // at once, in place
        QCoro::waitFor(std::move(pinning));
        QVERIFY(!room->history().first().contains(u"pinned_at")); // reloaded after the refusal
    }

    void reorderPositions_data()
    {
        // The last column holds the order before and after the move, with a colon between. Each
        // letter is a thread, and a capital one is pinned.
        QTest::addColumn<QString>("moving");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QString>("order");
        QTest::newRow("A before C") << "a" << "c" << true << "abcd:bacd";
        QTest::newRow("A after D") << "a" << "d" << false << "abcd:bcda";
        // Dropping D before B and dropping it after A describe the same gap, so this row and the
        // next expect the same result.
        QTest::newRow("D before B") << "d" << "b" << true << "abcd:adbc";
        QTest::newRow("D after A") << "d" << "a" << false << "abcd:adbc";
        QTest::newRow("onto itself") << "a" << "a" << true << "abcd:abcd";
        // The pinned thread keeps its place at the top, and c lands right behind it. When the
        // order changes, the pinned row gets a position written as well, so four writes are
        // expected here.
        QTest::newRow("with pinned P") << "c" << "a" << true << "Pabc:Pcab";
        QTest::newRow("pinned does not move") << "P" << "a" << true << "Pabc:Pabc";
    }
    void reorderPositions()
    {
        QFETCH(QString, moving);
        QFETCH(QString, target);
        QFETCH(bool, before);
        QFETCH(QString, order);
        // Builds an id from 34 fixed characters and the letter's code as two hex digits: a is 61
        // and P is 50. This gives text in the form of a UUID that can be turned back into its
        // letter.
        const auto idOf = [](QChar c) -> QString { return QStringLiteral("00000000-0000-4000-8000-0000000000") + QString::number(c.unicode(), 16); };
        auto room = scriptedRoom();
        QList<QJsonObject> rows;
        for (QChar c : order.section(':', 0, 0)) {
            QJsonObject row{{"id", idOf(c)}};
            if (c.isUpper())
                row.insert(u"pinned_at", "2026-01-01T00:00:00Z");
            rows.append(row);
        }
        NativeChatRoomTestAccess::setHistory(*room, rows);
        m_handler = [](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(204, ""); };
        QCoro::waitFor(room->reorderThread(idOf(moving.at(0)), idOf(target.at(0)), before));
        QString got;
        // Turns the room's list back into letters. A row whose id belongs to no letter adds
        // nothing, and the comparison below then fails because the text is too short.
        for (const QJsonObject &r : room->history())
            for (QChar c : order.section(':', 0, 0))
                if (idOf(c) == r.value(u"id").toString())
                    got.append(c);
        QCOMPARE(got, order.section(':', 1, 1));
        const auto sent = requestsTo("/rest/v1/agent_threads?id=eq.");
        // A move that leaves the order as it was must not write anything to the server.
        if (order.section(':', 0, 0) == order.section(':', 1, 1)) {
            QCOMPARE(sent.size(), 0);
            return;
        }
        QCOMPARE(sent.size(), got.size());
        for (const auto &r : sent) {
            // The id starts 3 characters after the beginning of "eq." and its last two hex digits
            // start 34 characters later. For thread a these are 61, which reads back as the letter
            // a, and in the result bacd that is index 1.
            const qsizetype pos = got.indexOf(QChar(r.target.mid(r.target.indexOf("eq.") + 3 + 34, 2).toInt(nullptr, 16)));
            QVERIFY(r.target.endsWith("&deleted_at=is.null"));
            // Positions count from 1, so the thread at index 1 is stored with sort order 2.
            QCOMPARE(bodyOf(r).toObject().value(u"sort_order").toInt(), int(pos) + 1);
        }
    }

    void renameCutsTo60()
    {
        auto room = scriptedRoom();
        m_handler = [](const TestHttpsServer::Request &r) {
            return r.method == "PATCH" ? TestHttpsServer::Response::json(204, "") : TestHttpsServer::Response::json(200, "[]");
        };
        const QJsonObject row{{"id", kThread}};
        // A thumb with a skin tone: two code points and four UTF-16 units, but one visible
        // character.
        const QString emoji = QStringLiteral(u"👍🏽");
        // After trimming, the title has 59 letters, the emoji as the 60th character and b as the
        // 61st, which is cut. Counting UTF-16 units instead would split the emoji, since the kept
        // title is 63 units long.
        QCoro::waitFor(room->renameThread(row, QStringLiteral("  ") + QString(59, QLatin1Char('a')) + emoji + QStringLiteral("b\n")));
        // A title of blanks and, in the next call, an id that is not a UUID both end without a
        // request, which is why one PATCH is expected for three calls.
        QCoro::waitFor(room->renameThread(row, QStringLiteral("   ")));
        QCoro::waitFor(room->renameThread(QJsonObject{{"id", "1 or 1=1"}}, QStringLiteral("x")));
        const auto patches = requestsTo("/rest/v1/agent_threads?id=eq.");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(bodyOf(patches.first()).toObject().value(u"title").toString(), QString(59, QLatin1Char('a')) + emoji);
    }

    // MARK: request building and errors

    void apiErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A message that starts with @ names a key of the text tables, which the test looks up in
        // the row's language. Other texts are compared as they stand.
        QTest::addColumn<QString>("message"); // empty: success
        QTest::addColumn<QString>("language");
        // The service's own words are in one or two languages: the user reads a sentence of the tables.
        QTest::newRow("error object") << 400 << QByteArray("{\"error\":{\"message\":\"quota\"}}") << "Could not connect. Try again." << "en";
        QTest::newRow("top-level message") << 404 << QByteArray("{\"message\":\"not found\"}") << "Could not connect. Try again." << "en";
        QTest::newRow("html") << 500 << QByteArray("<html>oops</html>") << "Could not connect. Try again." << "en";
        QTest::newRow("empty 204") << 204 << QByteArray() << "" << "en";
        // The code is not one with a text of its own, so the user gets the general sentence. The
        // rows with too_long and consent_required show codes that have one.
        QTest::newRow("unknown code, German") << 400 << QByteArray("{\"error\":{\"code\":\"model\",\"message\":\"Model down\"}}")
                                              << "@connectFailed" << "de";
        QTest::newRow("too long, German") << 400
                                          << QByteArray("{\"error\":{\"code\":\"too_long\",\"message\":\"Please keep messages under 8,000 characters.\"}}")
                                          << "@tooLong" << "de";
        QTest::newRow("too long, Chinese") << 400
                                           << QByteArray("{\"error\":{\"code\":\"too_long\",\"message\":\"Please keep messages under 8,000 characters.\"}}")
                                           << QString::fromUtf16(u"请将消息控制在 8,000 字以内。") << "zh-CN";
        QTest::newRow("declined outside AI, Chinese") << 403
                                                      << QByteArray("{\"error\":{\"code\":\"consent_required\",\"message\":\"Sharing data with outside AI providers is turned off for this account\"}}")
                                                      << QString::fromUtf16(u"未发送：与外部 AI 服务商共享数据已关闭。") << "zh-CN";
    }
    void apiErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, language);
        // Set before the expected text is looked up, because AC::t answers in the language in
        // force at that time.
        m_settings.setValue(QStringLiteral("quorrel.language"), language);
        // "@key": the chat text of that key in the row's language.
        if (message.startsWith(u'@'))
            message = AC::t(*AC::keyFromRawValue(message.mid(1)));
        auto room = scriptedRoom();
        m_handler = [&](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(status, body); };
        QString got;
        // The call is expected to throw for most rows, which is why it goes through run() and not
        // through QCoro::waitFor.
        const auto [value, failure] = run(room->api(QStringLiteral("rest/v1/agent_threads"), QJsonObject{{"a", 1}}));
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const ChatError &e) {
                QCOMPARE(e.code(), 1);
                got = e.description();
            } catch (...) {
                QFAIL("not a chat error");
            }
        }
        QCOMPARE(got, message);
        // A 204 without a body gives an empty object and not an error or a null. On this path no
        // exception was thrown, so the value is present.
        if (message.isEmpty())
            QCOMPARE(*value, QJsonValue(QJsonObject()));
        const auto r = requestsTo("/rest/v1/agent_threads").last();
        QCOMPARE(r.target, QByteArray("/rest/v1/agent_threads")); // one slash after a base ending in "/"
        // No method was named, and having a body is what makes it a POST.
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
    }

    void apiMethodsAndHeaders()
    {
        auto room = scriptedRoom();
        // The method follows from the arguments: GET without a body, POST with one, even an empty
        // object, and a method that is named is used as it is.
        run(room->api(QStringLiteral("p")));
        QCOMPARE(requestsTo("/p").last().method, QByteArray("GET"));
        run(room->api(QStringLiteral("p"), std::nullopt, QStringLiteral("DELETE")));
        QCOMPARE(requestsTo("/p").last().method, QByteArray("DELETE"));
        // A header given by the caller replaces the room's own value for it, here the content
        // type.
        run(room->api(QStringLiteral("p"), QJsonObject{}, {}, {{"Content-Type", "text/plain"}}));
        QCOMPARE(requestsTo("/p").last().header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(requestsTo("/p").last().method, QByteArray("POST"));

        // A room whose token callback was not set. The call must end with an error of the
        // not-authenticated kind before it can send anything useful.
        NativeChatRoom noToken;
        bool refused = false;
        const std::exception_ptr noTokenFailure = run(noToken.api(QStringLiteral("p"))).second;
        QVERIFY(noTokenFailure);
        try {
            std::rethrow_exception(noTokenFailure);
        } catch (const NativeSupabaseError &e) {
            // Looks at the kind and not just at the type, so that another backend error does not
            // pass for the missing sign-in.
            refused = e.kind() == NativeSupabaseError::Kind::notAuthenticated;
        } catch (...) {
        }
        QVERIFY(refused);
    }

    void chatModelChoice_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("model");
        QTest::newRow("known") << QVariant(QStringLiteral("glm-5.3-flash")) << "glm-5.3-flash";
        QTest::newRow("unknown") << QVariant(QStringLiteral("gpt")) << "auto";
        QTest::newRow("absent") << QVariant() << "auto";
    }
    void chatModelChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, model);
        // An absent setting is a case of its own, so it is removed explicitly; a value left by the
        // row before would otherwise still be there.
        if (stored.isValid())
            m_settings.setValue(QStringLiteral("agentChatModel"), stored);
        else
            m_settings.remove(QStringLiteral("agentChatModel"));
        NativeChatRoom room;
        QCOMPARE(room.chatModel(), model);
    }

    void folderQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("match");
        // A verb together with the current folder makes a match, whatever the case, also with
        // words in between and in Chinese. The last two rows must fail: "this folderish" begins
        // like a match, but the word goes on after "folder".
        QTest::newRow("sort") << "Sort this folder" << true;
        QTest::newRow("tidy out") << "tidy out the folder" << true;
        QTest::newRow("zh") << QStringLiteral(u"整理一下当前文件夹") << true;
        QTest::newRow("folders") << "folders" << false;
        QTest::newRow("folderish") << "this folderish" << false;
    }
    void folderQuery()
    {
        QFETCH(QString, text);
        QFETCH(bool, match);
        QCOMPARE(NativeChatRoom::folderQueryRegExp()->match(text).hasMatch(), match);
    }

    void storedMessageRow()
    {
        // Neither row has an id, and each must get one of its own so that two such messages are
        // not taken for the same. The role falls back to assistant, and an empty feedback list
        // means no rating.
        const ChatMessage a = ChatMessage::fromRow(QJsonObject{{"agent_message_feedback", QJsonArray{}}});
        const ChatMessage b = ChatMessage::fromRow(QJsonObject{});
        QVERIFY(a.id != b.id);
        QCOMPARE(a.role, QStringLiteral("assistant"));
        QVERIFY(!a.feedback);
        QCOMPARE(ChatMessage::fromRow(QJsonObject{{"agent_message_feedback", QJsonArray{QJsonObject{{"rating", -1}}}}}).feedback, -1);
    }

    // MARK: turns against a scripted stream

    void turnOutcomes_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("draftBack");
        // Has a run id but no thread id. Without a thread there is no stored transcript to load,
        // so a stream that ends here counts as a lost connection.
        const QByteArray started = sse({{"run.started", QJsonObject{{"run_id", kRun}}}});
        QTest::newRow("ends before a thread id") << started << "text/event-stream" << "" << true;
        // The server answers 200 in this test for each turn, so it is the content type that tells
        // the room that this is no event stream.
        QTest::newRow("json error reply") << QByteArray("{\"error\":{\"message\":\"Too many requests\"}}") << "application/json"
                                          << "Unable to send. Please retry." << true;
        QTest::newRow("html error reply") << QByteArray("<html/>") << "text/html" << "Unable to send. Please retry." << true;
        // The failure event carries no error object, and the room has to fall back on its general
        // sentence.
        QTest::newRow("run.failed empty") << started + sse({{"run.failed", QJsonObject{}}}) << "text/event-stream" << "Reply failed" << true;
        // Data that is not JSON is never delivered as an event, so the room does not see the run
        // complete, and the result is the same as for a stream that was cut off.
        QTest::newRow("run.completed not json") << started + "event: run.completed\ndata: nope\n" << "text/event-stream" << "" << true;
    }
    void turnOutcomes()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, contentType);
        QFETCH(QString, error);
        QFETCH(bool, draftBack);
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        auto room = scriptedRoom();
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat")) {
                TestHttpsServer::Response resp;
                resp.status = 200;
                resp.headers = {{"Content-Type", contentType.toUtf8()}};
                resp.body = stream;
                return resp;
            }
            return TestHttpsServer::Response::json(200, "[]");
        };
        room->setDraft(QStringLiteral("hello"));
        room->setReferences({QJsonObject{{"id", "r1"}, {"title", "R"}}});
        // send() reports at once whether the turn was accepted, and busy() is true before any
        // event loop has run.
        QVERIFY(room->send());
        QVERIFY(room->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy(), 10000);
        if (!error.isEmpty())
            QCOMPARE(room->error(), error);
        else
            QVERIFY(!room->error().isEmpty()); // the connection-lost sentence
        // The text and the references come back together, so the user can send the same question
        // again without building it anew.
        QCOMPARE(room->draft() == QStringLiteral("hello"), draftBack);
        QCOMPARE(room->references().size(), draftBack ? 1 : 0);
        QVERIFY(room->pending()); // kept for a retry
        // The placeholder of the failed reply stays as the last message; a later retry replaces
        // it.
        QCOMPARE(room->messages().last().id, QStringLiteral("stream"));
    }

    void turnBodyAndLength()
    {
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        auto room = scriptedRoom();
        room->folderContext = [] { return std::optional(ChatFolderContext{QStringLiteral("F1"), QStringLiteral("Folder")}); };
        room->panelContext = [] { return std::optional(QStringLiteral("P1")); };
        // Each turn fails quickly with a 500. This test is about what is sent, so no stream is
        // needed.
        m_handler = [](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(500, "{}"); };

        // One character over the limit. The room refuses before any request and keeps the draft as
        // it was; the 8000 characters sent next are the longest text that passes.
        room->setDraft(QString(8001, QLatin1Char('a')));
        QVERIFY(!room->send());
        QCOMPARE(room->error(), QStringLiteral("Please keep messages under 8,000 characters."));
        QCOMPARE(room->draft().size(), 8001);
        QVERIFY(requestsTo("/functions").isEmpty());

        room->setDraft(QString(8000, QLatin1Char('a')));
        QVERIFY(room->send());
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy(), 10000);
        // The text is trimmed before it is sent and also matches the folder query, which is why
        // the open folder F1 appears among the references below.
        room->setDraft(QStringLiteral("  tidy this folder \n"));
        QVERIFY(room->send());
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy(), 10000);
        const auto turns = requestsTo("/functions/v1/agent-chat");
        QCOMPARE(turns.size(), 2);
        QCOMPARE(turns.first().header("Accept"), QByteArray("text/event-stream"));
        const QJsonObject body = bodyOf(turns.last()).toObject();
        // QJsonObject returns its keys sorted, so the list is alphabetical. There is no thread_id
        // in it, since none of these turns got far enough to learn one.
        QCOMPARE(body.keys(), (QStringList{"canvas_actions", "chat_model", "idempotency_key", "include_personal", "include_web", "locale",
                                           "panel_item_id", "query", "reference_deferred_ids", "reference_folder_ids", "reference_item_ids"}));
        QCOMPARE(body.value(u"query").toString(), QStringLiteral("tidy this folder"));
        QCOMPARE(body.value(u"reference_folder_ids").toArray(), QJsonArray{"F1"});
        QCOMPARE(body.value(u"locale").toString(), QStringLiteral("en"));
        QVERIFY(NativeChatRoom::isUuidText(body.value(u"idempotency_key").toString()));
        // Comparing the key with its own upper-case form shows that it is sent in capitals.
        QCOMPARE(body.value(u"idempotency_key").toString(), body.value(u"idempotency_key").toString().toUpper());

        // A retry sends the same key again and replaces the placeholder.
        const auto countPlaceholders = [&] {
            int n = 0;
            for (const auto &m : room->messages())
                n += m.id == QLatin1String("stream");
            return n;
        };
        // Both earlier turns failed, so the count is taken before the retry and compared after it.
        // A retry that added a placeholder instead of replacing one would raise it by one.
        const int placeholdersBefore = countPlaceholders();
        room->retry();
        // Waits for the third request first. Right after retry() the room might not be busy yet,
        // and a wait for !busy() alone could then end before anything was sent.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/functions/v1/agent-chat").size() == 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy(), 10000);
        QCOMPARE(bodyOf(requestsTo("/functions/v1/agent-chat").last()).toObject().value(u"idempotency_key"), body.value(u"idempotency_key"));
        QCOMPARE(countPlaceholders(), placeholdersBefore);
        QCOMPARE(room->messages().last().id, QStringLiteral("stream"));

        // Only chips: the reference prompt; one chip of any kind keeps the open folder out.
        room->setDraft(QStringLiteral("   "));
        // A chip without a target type counts as an item, and one marked deferred goes into its
        // own list.
        room->setReferences({QJsonObject{{"id", "i1"}}, QJsonObject{{"id", "d1"}, {"target_type", "deferred"}}});
        QVERIFY(room->send());
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy(), 10000);
        const QJsonObject chips = bodyOf(requestsTo("/functions/v1/agent-chat").last()).toObject();
        QCOMPARE(chips.value(u"query").toString(), QStringLiteral("Tell me about these references."));
        QCOMPARE(chips.value(u"reference_item_ids").toArray(), QJsonArray{"i1"});
        QCOMPARE(chips.value(u"reference_deferred_ids").toArray(), QJsonArray{"d1"});
        QCOMPARE(chips.value(u"reference_folder_ids").toArray(), QJsonArray{});
    }

    void stopBeforeRunIsKnown()
    {
        auto room = scriptedRoom();
        bool held = true;
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat"))
                return streamReply(sse({{"run.started", QJsonObject{{"thread_id", kThread}, {"run_id", kRun}}},
                                        {"message.delta", QJsonObject{{"delta", "Hi"}}}}) +
                                   sse({{"run.completed", QJsonObject{}}}));
            if (r.target.startsWith("/rest/v1/agent_runs"))
                return TestHttpsServer::Response::json(200, QByteArray("[{\"id\":\"") + kRun.toUtf8() + "\",\"status\":\"cancelled\"}]");
            return TestHttpsServer::Response::json(200, "[]");
        };
        Q_UNUSED(held);
        room->setDraft(QStringLiteral("hello"));
        room->send();
        // The stop has to be remembered until the run.started event brings the id, and the cancel
        // request is sent then.
        room->stop(); // no run id yet: nothing is sent now
        QCOMPARE(room->progress(), QStringLiteral("Stopping…"));
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/rest/v1/rpc/request_agent_run_cancel").size() == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy() && !room->loading(), 10000);
        // Time for a second cancel request to arrive, should the room send one both for the
        // remembered stop and at the end of the stream. The count after it must still be one.
        QTest::qWait(200);
        const auto cancels = requestsTo("/rest/v1/rpc/request_agent_run_cancel");
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(bodyOf(cancels.first()).toObject().value(u"p_run_id").toString(), kRun);
    }

    void stopAcceptedAfterSwitchLeavesNewThread()
    {
        auto room = scriptedRoom();
        const QString other = QStringLiteral("22222222-2222-4333-8444-555555555555");
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/rest/v1/rpc/request_agent_run_cancel")) {
                auto resp = TestHttpsServer::Response::json(200, "{}");
                // Holds the answer to the cancel request back, so that it arrives after the room
                // has moved on to the other thread. The wait of 600 ms below covers the delay
                // twice.
                resp.delayMs = 300;
                return resp;
            }
            return TestHttpsServer::Response::json(200, "[]");
        };
        NativeChatRoomTestAccess::setThreadID(*room, kThread);
        NativeChatRoomTestAccess::setRunID(*room, kRun);
        room->stop();
        room->open(other);
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/rest/v1/rpc/request_agent_run_cancel").isEmpty(), 10000);
        QTest::qWait(600);
        QCOMPARE(room->threadID(), std::optional(other));
        for (const auto &r : requestsTo("/rest/v1/agent_messages"))
            QVERIFY(r.target.contains(other.toUtf8())); // the stopped thread was not reopened
    }

    void stuckRunStopsFollowing()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        // The QVERIFY and QTRY macros return from the function when they fail, and the guard puts
        // the shared clock back on those paths too. It is declared after the clock, so it runs
        // before the clock is destroyed.
        const auto restore = qScopeGuard([] { Clock::setShared(nullptr); });
        {
            auto room = scriptedRoom();
            m_handler = [&](const TestHttpsServer::Request &r) {
                // The status stays at running for good, so the room sees no change in any poll.
                if (r.target.startsWith("/rest/v1/agent_runs"))
                    return TestHttpsServer::Response::json(200, QByteArray("[{\"id\":\"") + kRun.toUtf8() + "\",\"status\":\"running\"}]");
                return TestHttpsServer::Response::json(200, "[]");
            };
            room->open(kThread);
            QTRY_VERIFY_WITH_TIMEOUT(!room->loading(), 10000);
            QVERIFY(room->busy());
            // A round: wait until the follower sleeps, let time pass, and see it poll the
            // run once. Each poll is an HTTPS request in real time, so the ten minutes
            // are crossed in a few long steps rather than 400 polls of 1.5 s.
            const auto polls = [&] { return requestsTo("/rest/v1/agent_runs").size(); };
            const auto round = [&](qint64 ms) {
                // Time may be moved only once the follower is asleep. A wait that starts after the
                // advance would count from the new time, and the poll expected below would not
                // come.
                QVERIFY(spinUntil([&] { return clock.pendingSleepers() > 0 || !room->busy(); }));
                // A failing QVERIFY in here returns from the lambda and not from the test, so the
                // code that calls round() has to ask currentTestFailed() itself.
                QVERIFY(room->busy());
                const auto before = polls();
                clock.advance(std::chrono::milliseconds(ms));
                QVERIFY(spinUntil([&] { return polls() > before || !room->busy(); }));
                QCOMPARE(polls(), before + 1);
            };
            for (int i = 0; i < 3 && !QTest::currentTestFailed(); ++i) // it follows the run every 1.5 s
                round(NativeChatRoom::followIntervalMs);
            // Still following just before ten minutes without a change ...
            if (!QTest::currentTestFailed())
                round(NativeChatRoom::stuckRunMs - 1 - clock.monotonicMs());
            if (QTest::currentTestFailed())
                return;
            QVERIFY(spinUntil([&] { return clock.pendingSleepers() > 0 || !room->busy(); }));
            QVERIFY(room->busy());
            // ... and given up at the first poll after them.
            round(NativeChatRoom::followIntervalMs);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(spinUntil([&] { return !room->busy(); }));
            QCOMPARE(room->error(), QStringLiteral("Reply failed"));
        }
    }

    void proposals_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QString>("actionType");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("libraryCalls");
        QTest::addColumn<int>("tableCalls");
        QTest::addColumn<int>("canvasPosts");
        // Columns after the reply: the status shown on the card, calls to onLibraryChange, calls
        // to onTableUpdated and emissions of agentCanvasUpdated. A confirmed table edit that
        // completed reports to the library and the table, a canvas edit to the library and the
        // canvas.
        QTest::newRow("confirm table completed") << "confirm" << "edit_table" << QByteArray("{\"status\":\"completed\",\"saved_library_item_id\":\"s\"}") << "completed" << 1 << 1 << 0;
        QTest::newRow("confirm canvas completed") << "confirm" << "edit_canvas" << QByteArray("{\"status\":\"completed\"}") << "completed" << 1 << 0 << 1;
        QTest::newRow("confirm other status") << "confirm" << "edit_table" << QByteArray("{\"status\":\"failed\"}") << "failed" << 0 << 0 << 0;
        // A reply that is not an object marks the card as completed, but none of the listeners is
        // told.
        QTest::newRow("confirm no object") << "confirm" << "edit_table" << QByteArray("[]") << "completed" << 0 << 0 << 0;
        QTest::newRow("cancel") << "cancel" << "edit_table" << QByteArray("{}") << "cancelled" << 0 << 0 << 0;
        // To the server an adjustment is a cancellation. What sets it apart is the new draft,
        // which is checked at the end of the test.
        QTest::newRow("adjust") << "adjust" << "edit_table" << QByteArray("{}") << "cancelled" << 0 << 0 << 0;
    }
    void proposals()
    {
        QFETCH(QString, decision);
        QFETCH(QString, actionType);
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        QFETCH(int, libraryCalls);
        QFETCH(int, tableCalls);
        QFETCH(int, canvasPosts);
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        auto room = scriptedRoom();
        int library = 0;
        QStringList tables;
        room->onLibraryChange = [&] { ++library; };
        room->onTableUpdated = [&](const QString &id) { tables.append(id); };
        QSignalSpy canvas(room.get(), &NativeChatRoom::agentCanvasUpdated);
        m_handler = [&](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, reply); };
        const QJsonObject card{{"type", "confirmation_card"}, {"proposal_id", kProposal}, {"action_type", actionType},
                               {"target_id", kThread}, {"summary", "Add a row"}};
        ChatMessage m;
        m.id = QStringLiteral("m1");
        // The same proposal is shown twice in one message, and the answer must reach both cards.
        m.blocks = {card, card};
        NativeChatRoomTestAccess::setMessages(*room, {m});
        // The call runs up to its first wait, so the proposal is already marked as in flight when
        // the second call is made on the next line.
        auto first = room->action(card, decision);
        auto second = room->action(card, decision); // in flight: ignored
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(requestsTo("/rest/v1/rpc/respond_to_agent_proposal").size(), 1);
        const QJsonObject sent = bodyOf(requestsTo("/rest/v1/rpc/respond_to_agent_proposal").first()).toObject();
        QCOMPARE(sent.value(u"p_decision").toString(), decision == QLatin1String("adjust") ? QStringLiteral("cancel") : decision);
        for (const QJsonObject &c : room->messages().first().blocks)
            QCOMPARE(c.value(u"action_status").toString(), status);
        QCOMPARE(library, libraryCalls);
        QCOMPARE(tables.size(), tableCalls);
        QCOMPARE(canvas.size(), canvasPosts);
        // Nothing may stay marked as in flight, or the user could not act on a proposal again.
        QVERIFY(room->pendingActions().isEmpty());
        if (decision == QLatin1String("adjust"))
            QCOMPARE(room->draft(), QStringLiteral("Adjust this plan: Add a row"));
    }

    void streamedActions()
    {
        ChatMessage s;
        s.id = QStringLiteral("stream");
        // Three ways the blocks report: the first has its status inside action_result, the other
        // two carry it on the block. One completed action is enough for the first check below.
        s.blocks = {QJsonObject{{"action_result", QJsonObject{{"status", "completed"}}}},
                    QJsonObject{{"action_type", "edit_table"}, {"action_status", "completed"}, {"target_id", "t1"}},
                    QJsonObject{{"action_type", "edit_table"}, {"action_status", "completed"}, {"target_id", "t1"}}};
        QVERIFY(NativeChatRoom::streamedCompletedAction({s}));
        // The table ids are listed once per block and not made unique, so t1 appears twice.
        QCOMPARE(NativeChatRoom::updatedTableIDs({s}), (QStringList{"t1", "t1"}));
        // With any other id the message is stored history and not the reply being streamed. The
        // same blocks must then not report a change again.
        s.id = QStringLiteral("x");
        QVERIFY(!NativeChatRoom::streamedCompletedAction({s}));
        QVERIFY(NativeChatRoom::updatedTableIDs({s}).isEmpty());
    }

    void mentionDebounce()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        {
            auto room = scriptedRoom();
            room->setReferences({QJsonObject{{"id", "att"}}});
            m_handler = [](const TestHttpsServer::Request &) {
                return TestHttpsServer::Response::json(200, "[{\"id\":\"att\"},{\"id\":\"new\"},{\"title\":\"no id\"}]");
            };
            // The four queries come 20 ms apart, each replacing the one before, so no search waits
            // longer than 20 ms until the last. That one has waited 20 + 80 = 100 ms after the
            // loop and is sent, trimmed to abcd.
            for (const QString q : {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral(" abcd ")}) {
                room->searchMentions(q);
                clock.advance(std::chrono::milliseconds(20));
            }
            clock.advance(std::chrono::milliseconds(80));
            QTRY_COMPARE_WITH_TIMEOUT(room->mentionResults().size(), 2, 10000);
            const auto sent = requestsTo("/rest/v1/rpc/search_agent_mention_targets");
            QCOMPARE(sent.size(), 1);
            QCOMPARE(bodyOf(sent.first()).toObject(), (QJsonObject{{"p_query", "abcd"}, {"p_limit", 12}}));
            // No query at all clears the results at once, without a wait or a request.
            room->searchMentions(std::nullopt);
            QVERIFY(room->mentionResults().isEmpty());
        }
        Clock::setShared(nullptr);
    }

    void usageRows()
    {
        const auto u = agentCreditUsageFromRow(QJsonObject{{"credit_limit", 500}, {"credits_used", 120}, {"chat_credits", 12.5},
                                                           {"window_credit_limit", QJsonValue::Null}});
        QVERIFY(u);
        QCOMPARE(u->creditsUsed, 120);
        // The value 12.5 is not a whole number and is read as 0, while a null window limit stays
        // absent. A row without a credit limit, as below, gives no usage at all.
        QCOMPARE(u->chatCredits, 0);
        QVERIFY(!u->windowCreditLimit);
        QVERIFY(!agentCreditUsageFromRow(QJsonObject{{"credit_limit", QJsonValue::Null}}));
        AgentCreditUsage w;
        // Times with and without a fraction of a second are accepted, unlike the fraction in
        // historyOrder. A blank in place of the T and no time zone make the text unusable.
        for (const auto &[text, ok] : {std::pair{"2026-12-31T23:00:00.123Z", true}, std::pair{"2026-12-31T23:00:00Z", true},
                                       std::pair{"2026-12-31 23:00:00", false}}) {
            w.windowResetAt = QString::fromLatin1(text);
            QCOMPARE(bool(agentUsageWindowResetDate(w)), ok);
        }
        // Half past midnight UTC is still 31 December in zones west of Greenwich, so a label made
        // from local time would fail there.
        const QDateTime d = QDateTime(QDate(2027, 1, 1), QTime(0, 30), Qt::UTC);
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        QCOMPARE(agentUsageMonthResetLabel(d, false), QStringLiteral("Jan 1"));
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("zh-CN"));
        QCOMPARE(agentUsageMonthResetLabel(d, true), QStringLiteral(u"1月1日"));
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
    }

    void consent()
    {
        m_settings.remove(ChatTuningConsent::completedRunsKey);
        // The elements of a braced list are evaluated from left to right, so these are the first
        // to the fourth completed run. The answer turns true at the third and stays true, and the
        // count goes on to 4.
        QCOMPARE((QList<bool>{ChatTuningConsent::noteCompletedRun(), ChatTuningConsent::noteCompletedRun(),
                              ChatTuningConsent::noteCompletedRun(), ChatTuningConsent::noteCompletedRun()}),
                 (QList<bool>{false, false, true, true}));
        QCOMPARE(m_settings.value(ChatTuningConsent::completedRunsKey).toInt(), 4);
        const auto en = ThirdPartyAiConsent::body(NativeAppLanguage(NativeAppLanguage::english));
        // linkStart and linkLength count QString characters within the text. The full stop after
        // the link is not part of it, as the next check shows.
        QCOMPARE(en.text.mid(en.linkStart, en.linkLength), QStringLiteral("Privacy policy"));
        QVERIFY(en.text.endsWith(QStringLiteral("Privacy policy.")));
        const auto zh = ThirdPartyAiConsent::body(NativeAppLanguage(NativeAppLanguage::chinese));
        QCOMPARE(zh.text.mid(zh.linkStart, zh.linkLength), QStringLiteral(u"隐私政策"));
    }

    void activeRunReopensThread()
    {
        auto room = scriptedRoom();
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat"))
                return streamReply(sse({{"run.started", QJsonObject{{"thread_id", kThread}}},
                                        {"run.failed", QJsonObject{{"error", QJsonObject{{"code", "active_run"}, {"message", "busy"}}}}}}));
            return TestHttpsServer::Response::json(200, "[]");
        };
        room->setDraft(QStringLiteral("hello"));
        room->send();
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/rest/v1/agent_messages?thread_id=eq." + kThread.toUtf8()).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy() && !room->loading(), 10000);
        QVERIFY(room->error().isEmpty()); // reopened instead of an error banner
        QCOMPARE(room->threadID(), std::optional(kThread));
    }

    void newChatDropsTheOldStream()
    {
        auto room = scriptedRoom();
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat")) {
                auto resp = streamReply(sse({{"run.started", QJsonObject{{"thread_id", kThread}, {"run_id", kRun}}},
                                             {"card", QJsonObject{{"block", QJsonObject{{"type", "x"}}}}},
                                             {"run.completed", QJsonObject{}}}));
                // The stream answers 300 ms later, when newChat() has already emptied the room.
                // Its thread id, card and completion must then have no effect.
                resp.delayMs = 300;
                return resp;
            }
            return TestHttpsServer::Response::json(200, "{}");
        };
        room->setDraft(QStringLiteral("hello"));
        room->send();
        // Gives the room the run id that the delayed stream has not delivered yet, so that
        // newChat() has a run to cancel.
        NativeChatRoomTestAccess::setRunID(*room, kRun);
        room->newChat();
        QVERIFY(room->messages().isEmpty());
        QVERIFY(!room->busy());
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/rest/v1/rpc/request_agent_run_cancel").size() == 1, 10000);
        QTest::qWait(600);
        QVERIFY(room->messages().isEmpty());
        QVERIFY(!room->threadID());
        // Counted again after the late stream has brought the same run id, which must not lead to
        // a second cancel request.
        QCOMPARE(requestsTo("/rest/v1/rpc/request_agent_run_cancel").size(), 1);
    }

    void transcriptSignature()
    {
        ChatMessage m;
        m.id = QStringLiteral("m1");
        m.content = QStringLiteral("abc");
        m.blocks = {QJsonObject{{"action_status", "completed"}}, QJsonObject{{"type", "x"}}};
        // The fields that can be read off here are the id, the 3 characters of content, the 2
        // blocks and the action status.
        QCOMPARE(NativeChatRoom::transcriptSignature({m}), QStringLiteral("m1|3|2|0|-|completed"));
        ChatMessage same = m;
        // Three characters but four bytes in UTF-8, so the length is that of the QString. A
        // different text of the same length, another role and another time leave the signature
        // alone; a rating changes it.
        same.content = QStringLiteral(u"xy\u00e9"); // same length in characters
        same.role = QStringLiteral("user");
        same.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
        QCOMPARE(NativeChatRoom::transcriptSignature({same}), NativeChatRoom::transcriptSignature({m}));
        same.feedback = -1;
        QVERIFY(NativeChatRoom::transcriptSignature({same}) != NativeChatRoom::transcriptSignature({m}));
    }

    void snapshotMergesProposals()
    {
        auto room = scriptedRoom();
        // The stored card carries an artifact and a result that the proposal's row below does not
        // have. The two are treated differently in the merge.
        const QByteArray card = "{\"type\":\"confirmation_card\",\"proposal_id\":\"" + kProposal.toUtf8() + "\",\"artifact_id\":\"keep\",\"action_result\":{\"x\":1}}";
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/rest/v1/agent_messages"))
                return TestHttpsServer::Response::json(200, "[{\"id\":\"m1\",\"role\":\"assistant\",\"content\":\"a\",\"blocks\":[" + card + "," + card + "]}]");
            if (r.target.startsWith("/rest/v1/agent_action_proposals"))
                return TestHttpsServer::Response::json(200, "[{\"id\":\"" + kProposal.toUtf8() + "\",\"status\":\"completed\"}]");
            if (r.target.startsWith("/rest/v1/agent_threads"))
                return TestHttpsServer::Response::json(200, "[{\"title\":\"\"}]");
            return TestHttpsServer::Response::json(200, "[]");
        };
        room->open(kThread);
        QTRY_VERIFY_WITH_TIMEOUT(!room->loading(), 10000);
        // Waits for the status and not just for loading to end, since the proposals are fetched in
        // a request of their own.
        QTRY_COMPARE_WITH_TIMEOUT(room->messages().first().blocks.first().value(u"action_status").toString(), QStringLiteral("completed"), 10000);
        for (const QJsonObject &b : room->messages().first().blocks) {
            QCOMPARE(b.value(u"action_status").toString(), QStringLiteral("completed"));
            QCOMPARE(b.value(u"artifact_id").toString(), QStringLiteral("keep")); // a row without one keeps it
            QVERIFY(!b.contains(u"action_result"));                               // a row without result removes it
        }
        QVERIFY(!room->busy());
        QVERIFY(room->progress().isEmpty());
        QCOMPARE(room->threadTitle(), QString());
        // Both cards refer to the same proposal, and the filter lists its id once per card without
        // removing the repeat.
        QVERIFY(requestsTo("/rest/v1/agent_action_proposals?id=in.(" + kProposal.toUtf8() + "," + kProposal.toUtf8() + ")").size() == 1);

        // A foreign text never goes into a filter.
        m_server->clearRequests();
        // The text contains characters that have a meaning in a filter. It isn't a UUID, so the
        // room ends the loading without asking any of the agent tables.
        room->open(QStringLiteral("x,y);drop"));
        QTRY_VERIFY_WITH_TIMEOUT(!room->loading(), 10000);
        QVERIFY(requestsTo("/rest/v1/agent_").isEmpty());
    }

    void idlePolling()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        {
            auto room = scriptedRoom();
            room->startIdlePolling();
            room->startIdlePolling();
            // Two calls to start, but one sleeper: the second call must not begin another loop, or
            // each poll would be sent twice.
            QCOMPARE(clock.pendingSleepers(), 1);
            clock.advance(std::chrono::milliseconds(10000));
            // A request would need real time to reach the server, so this short wait gives a wrong
            // one the chance to be recorded before the check.
            QTest::qWait(50);
            QVERIFY(requestsTo("/rest/v1/agent_").isEmpty()); // no thread: only waits
            NativeChatRoomTestAccess::setThreadID(*room, kThread);
            // The wake-up at 10000 found no thread, and the next is due at 20000. This step ends
            // at 19999 and must send nothing, and the single millisecond after it starts the poll.
            clock.advance(std::chrono::milliseconds(9999));
            QTest::qWait(50);
            QVERIFY(requestsTo("/rest/v1/agent_messages").isEmpty());
            clock.advance(std::chrono::milliseconds(1));
            QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/rest/v1/agent_threads?select=").isEmpty(), 10000);
            QCOMPARE(requestsTo("/rest/v1/agent_messages").size(), 1);
            room->stopIdlePolling();
            QVERIFY(!room->idlePolling());
        }
        Clock::setShared(nullptr);
    }

    void retryAfterFailure_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("sendsAgain");
        QTest::addColumn<bool>("newKey");
        // What the server says about the failed run decides. A completed run is loaded instead of
        // sent again, a failed one is sent under a new key, and without a row the turn goes out
        // again with its old key.
        QTest::newRow("completed reopens") << QByteArray("[{\"status\":\"completed\"}]") << false << false;
        QTest::newRow("failed sends with new key") << QByteArray("[{\"status\":\"failed\"}]") << true << true;
        QTest::newRow("no row sends as it was") << QByteArray("[]") << true << false;
    }
    void retryAfterFailure()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, sendsAgain);
        QFETCH(bool, newKey);
        auto room = scriptedRoom();
        m_handler = [&](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat"))
                return streamReply(sse({{"run.started", QJsonObject{{"thread_id", kThread}, {"run_id", kRun}}},
                                        {"run.failed", QJsonObject{{"error", QJsonObject{{"code", "model"}, {"message", "Model down"}}}}}}));
            // Matches the lookup of a single run by its id, apart from other queries on the same
            // table, which get the empty list.
            if (r.target.startsWith("/rest/v1/agent_runs?id=eq."))
                return TestHttpsServer::Response::json(200, status);
            return TestHttpsServer::Response::json(200, "[]");
        };
        room->setDraft(QStringLiteral("hello"));
        room->send();
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy() && room->error() == AC::t(AC::Key::replyFailed), 10000);
        const QJsonObject first = bodyOf(requestsTo("/functions/v1/agent-chat").first()).toObject();
        room->retry();
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/rest/v1/agent_runs?id=eq.").size() == 1, 10000);
        // In the first row no new turn may come, and that can't be waited for. The pause gives one
        // the time to start, so the count after it is meaningful.
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(!room->busy() && !room->loading(), 10000);
        const auto turns = requestsTo("/functions/v1/agent-chat");
        QCOMPARE(turns.size(), sendsAgain ? 2 : 1);
        if (sendsAgain) {
            const QJsonObject second = bodyOf(turns.last()).toObject();
            QCOMPARE(second.value(u"idempotency_key") != first.value(u"idempotency_key"), newKey);
            // With a new key the turn goes to the thread that the first attempt announced. The
            // unchanged turn is sent as it was at first, before a thread was known, and has no
            // thread id.
            QCOMPARE(second.value(u"thread_id").toString(), newKey ? kThread : QString());
        }
    }

    // MARK: against the local backend

    void localBackendTurn()
    {
        QTemporaryDir dir;
        QString error;
        const auto backend = startLocalBackend(dir.path(), &error);
        QVERIFY2(backend, qPrintable(error));
        const QString token = backend->createUser(QStringLiteral("chat-room@quorrel.local"), {}).accessToken;
        QVERIFY(!token.isEmpty());
        // Chooses how the backend cuts up or breaks off its chat stream from here on.
        const auto streamShape = [&backend](const QString &shape) { backend->setStreamShape(QStringLiteral("agent-chat"), shape); };
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        m_settings.remove(ChatTuningConsent::completedRunsKey);
        NativeChatRoom room;
        room.token = [token]() -> QCoro::Task<QString> { co_return token; };

        // The empty name leaves the backend's own form in place. The others send an answer in
        // split chunks, with other line breaks or over several data lines, and the room must end
        // up in the same state.
        for (const QString shape : {QString(), QStringLiteral("split"), QStringLiteral("crlf"), QStringLiteral("cr"), QStringLiteral("multiline")}) {
            if (!shape.isEmpty())
                streamShape(shape);
            room.setDraft(QStringLiteral("What did I save about gardening?"));
            QVERIFY(room.send());
            // Done when the stored transcript has replaced the streamed one.
            QTRY_VERIFY_WITH_TIMEOUT(!room.busy() && room.messages().last().id != QLatin1String("stream"), 15000);
            QVERIFY2(room.error().isEmpty(), qPrintable(shape + QLatin1Char(' ') + room.error()));
            QVERIFY(room.threadID());
            QVERIFY(!room.pending());
            if (room.messages().last().role != QLatin1String("assistant")) {
                // The local backend stores the answer just after it closes the stream.
                room.open(*room.threadID());
                QTRY_VERIFY_WITH_TIMEOUT(!room.loading() && !room.busy(), 10000);
            }
            QCOMPARE(room.messages().last().role, QStringLiteral("assistant"));
            QVERIFY(room.messages().last().id != QLatin1String("stream")); // the stored transcript replaced it
        }
        QTRY_VERIFY_WITH_TIMEOUT(room.history().size() == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(room.usage().has_value(), 10000);
        // Five turns in one thread, each with a question and its answer.
        QCOMPARE(room.messages().size(), 10);

        // A stream cut off after the thread is known follows the stored run to its end.
        streamShape(QStringLiteral("early_close"));
        room.setDraft(QStringLiteral("And about roses?"));
        QVERIFY(room.send());
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), 15000);
        QVERIFY2(room.error().isEmpty(), qPrintable(room.error()));

        // An error reply puts the draft back.
        streamShape(QStringLiteral("error_500"));
        room.setDraft(QStringLiteral("fail please"));
        QVERIFY(room.send());
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), 15000);
        QCOMPARE(room.error(), AC::t(AC::Key::feedbackError)); // not the backend's own English
        QCOMPARE(room.draft(), QStringLiteral("fail please"));

        // A stream that goes quiet for 60 s ends the turn with a time-out.
        {
            ManualClock clock;
            Clock::setShared(&clock);
            streamShape(QStringLiteral("hold"));
            room.setDraft(QStringLiteral("Wait for it"));
            QVERIFY(room.send());
            // Before the clock is moved, the run must be known and the room must be waiting on the
            // clock. Otherwise the step of 59 s could pass before the time-out has begun to count.
            QTRY_VERIFY_WITH_TIMEOUT(room.runID().has_value() && clock.pendingSleepers() > 0, 10000);
            clock.advance(std::chrono::milliseconds(59000));
            QTest::qWait(50);
            QVERIFY(room.busy());
            // Together with the 59 s before, this makes exactly the 60 s.
            clock.advance(std::chrono::milliseconds(1000));
            QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), 10000);
            QVERIFY(!room.error().isEmpty());
            QCOMPARE(room.draft(), QStringLiteral("Wait for it"));
            // Put back before stop(), since the room now has to wait on a clock that runs by
            // itself while it sees the held run to its end.
            Clock::setShared(nullptr);
            room.stop(); // the held run is still running on the server
            QTRY_VERIFY_WITH_TIMEOUT(!room.busy() && !room.loading() && room.error().isEmpty(), 10000);
        }

        // Reopening the thread loads the stored transcript; ratings and rename reach the backend.
        const QString thread = *room.threadID();
        room.open(thread);
        // Checked without running the event loop, so open() must set the flag itself before its
        // first request is answered.
        QVERIFY(room.loading());
        QTRY_VERIFY_WITH_TIMEOUT(!room.loading(), 10000);
        QVERIFY(!room.busy());
        QVERIFY(room.messages().size() >= 10);
        // Index 0 is the first question and index 1 its answer, the kind of message that can be
        // rated.
        const QString assistantID = room.messages().at(1).id;
        QCoro::waitFor(room.setFeedback(assistantID, -1));
        QCoro::waitFor(room.renameThread(room.history().first(), QStringLiteral("  Gardening notes \n")));
        QCOMPARE(room.history().first().value(u"title").toString(), QStringLiteral("Gardening notes"));
        // The open thread shows its new title at once, not only when it is opened again.
        QCOMPARE(room.threadTitle(), QStringLiteral("Gardening notes"));
        room.open(thread);
        QTRY_VERIFY_WITH_TIMEOUT(!room.loading(), 10000);
        // The thread was opened again before this check, so the rating comes from the server and
        // not from the room's memory.
        QCOMPARE(room.messages().at(1).feedback, -1);
        QCOMPARE(room.threadTitle(), QStringLiteral("Gardening notes"));

        // Deleting the open thread empties the room at once.
        QCoro::waitFor(room.changeThread(room.history().first(), true));
        QVERIFY(!room.threadID());
        QVERIFY(room.messages().isEmpty());
        // The room had already dropped the thread from its own list. Loading the list again shows
        // that the backend deleted it too.
        QCoro::waitFor(room.loadHistory());
        QVERIFY(room.history().isEmpty());
        // Leaves no configuration behind; scriptedRoom() writes its own for the test that follows.
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    void roomOutlivedByItsTurn()
    {
        auto room = scriptedRoom();
        m_handler = [](const TestHttpsServer::Request &r) {
            if (r.target.startsWith("/functions/v1/agent-chat")) {
                auto resp = streamReply(sse({{"run.started", QJsonObject{{"thread_id", kThread}, {"run_id", kRun}}}}));
                resp.delayMs = 300;
                return resp;
            }
            return TestHttpsServer::Response::json(200, "[]");
        };
        room->setDraft(QStringLiteral("hello"));
        room->send();
        // The idle poll and the mention search run beside the turn, so that destroying the room
        // has more to end than the stream.
        room->startIdlePolling();
        room->searchMentions(QStringLiteral("x"));
        auto turnSent = [this] {
            for (const auto &r : m_server->requests())
                if (r.target.startsWith("/functions/v1/agent-chat"))
                    return true;
            return false;
        };
        // Without this wait the room could be gone before the request was sent, and the delayed
        // answer would have no one to miss.
        QTRY_VERIFY(turnSent()); // the turn is in flight when the room goes
        room.reset(); // sign-out while the turn streams
        const qsizetype sentBefore = m_server->requests().size();
        QTest::qWait(600); // the delayed stream answers into a room that is gone (ASan shows a touch of freed memory)
        QCOMPARE(m_server->requests().size(), sentBefore); // nothing of the gone room asks for more
    }
};

// Supplies main() and runs the private slots of the class. The class is declared in a source file
// and not in a header, so its generated meta-object code has to be included after it, below.
QTEST_MAIN(TestAgentChat)
#include "tst_agent_chat.moc"
