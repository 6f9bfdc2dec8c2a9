/*
 * Tests the writing assistant from the bytes of an event stream up to the edits in a document.
 * Parser tests feed DocAgentEventReader and record its callbacks in a Log; client tests run
 * DocAgentClient against a local HTTPS server; session tests give DocAgentSession a FakeHost and
 * call the captured handlers by hand. Time comes from one ManualClock shared through Clock, so
 * batched deltas reach the document when a test advances a frame. The configuration dictionary is
 * global state, so the tests that set it put it back to nullopt at their end.
 */
#include "Backend/NativeConfig.h"
#include "Documents/DocAgentSession.h"
#include "Documents/DocAgentStream.h"
#include "Documents/DocDocToMarkdown.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every callback as one line: "delta:…", "fallback:…", "done:…", "error:…".
struct Log {
    QStringList lines;
    // The callbacks capture this, so the Log must stay in place for as long as a reader or stream
    // may call them.
    DocAgentHandlers handlers()
    {
        return {[this](const QString &t) { lines << u"delta:"_qs + t; }, [this](const QString &t) { lines << u"fallback:"_qs + t; },
                [this](const QString &t) { lines << u"done:"_qs + t; }, [this](const QString &t) { lines << u"error:"_qs + t; }};
    }
};

// Empty text gives a block with no runs at all, not one empty run. The test of the reused empty
// paragraph starts from such a block.
DocBlockModel para(const QString &text, DocBlockModel::BlockType type = DocBlockModel::BlockType::paragraph)
{
    return DocBlockModel(type, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
}

// Joins the text of the runs and drops their styles, so a comparison does not depend on how the
// text was split into runs.
QString plain(const DocBlockModel &b)
{
    QString s;
    for (const DocInline &r : b.inline_)
        s += r.text;
    return s;
}

// The editor seen by the assistant, with a stream the test drives by hand.
class FakeHost : public DocAgentHost {
public:
    QList<DocBlockModel> blocks;
    QStringList saves;   // "history" / "plain"
    int rerenders = 0;
    // Resetting this to nullopt plays a signed-out user.
    std::optional<QString> token = u"T"_qs;
    // Grows by one for each started stream, so an empty list proves that nothing was sent.
    QList<DocAgentRequest> requests;
    // The callbacks of the latest stream. Calling them plays the part of the server.
    DocAgentHandlers handlers;
    // Shared with the session, which lets a test see the cancellation after a stop.
    std::shared_ptr<CancellationToken> cancel;

    // Hands out the live list: when a test edits blocks directly, the session sees the change
    // without being told.
    const QList<DocBlockModel> &agentBlocks() const override { return blocks; }
    void agentSetBlocks(QList<DocBlockModel> b, bool rerender) override
    {
        blocks = std::move(b);
        rerenders += rerender;
    }
    void agentScheduleSave(bool history) override { saves << (history ? u"history"_qs : u"plain"_qs); }
    // Uses the first four characters of the id, which lets the references test check the form in
    // which the session passes it.
    QString agentMentionTitle(const QString &id) const override { return u"Title of "_qs + id.left(4); }
    QUuid agentDocumentId() const override { return QUuid(u"{00000000-0000-0000-0000-00000000abcd}"_qs); }
    QString agentLocale() const override { return u"en"_qs; }
    bool outsideAi = true;
    // Reads the flag on each call, so a test can change the user's decision between two attempts.
    bool agentOutsideAiAllowed() override { return outsideAi; }
    // A copy: QCoro moves from what co_return names.
    QCoro::Task<std::optional<QString>> agentAccessToken() override { co_return std::optional<QString>(token); }
    // Stores what the session passed and finishes at once. The end of this task is therefore not
    // the end of the answer: the session stays in the streaming phase until a test calls onDone or
    // onError, or stops it.
    QCoro::Task<void> agentStream(DocAgentRequest request, QString, DocAgentHandlers h, std::shared_ptr<CancellationToken> t) override
    {
        requests << request;
        handlers = std::move(h);
        cancel = t;
        co_return;
    }
};

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once for each row of
// its _data function. The clock is shared by all of them, while logs, hosts and sessions are local
// to each test.
class TestDocAgent : public QObject {
    Q_OBJECT

    ManualClock m_clock;

    // The 20 ms step must stay at least as long as the session's flush delay, or the tests that
    // look at the blocks after a delta would see the old content.
    void frame() { m_clock.advance(std::chrono::milliseconds(20)); }

private slots:
    // The clock is installed by pointer before the first session exists, and taken out again while
    // this object is still alive.
    void initTestCase() { Clock::setShared(&m_clock); }
    void cleanupTestCase() { Clock::setShared(nullptr); }

    // Each row pairs a raw body with the lines a Log must hold afterwards; an empty list means
    // that no callback may run. In the literals \n ends a stream line, while \\n is an escape
    // inside the JSON text.
    void eventStream_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // The two values are {"delta": and "a\nb"}. Joined by a line break they form one JSON
        // object, since a break between tokens is plain whitespace there.
        QTest::newRow("two data lines joined, spaces trimmed")
            << QByteArray("event: delta\ndata:  {\"delta\":\ndata: \"a\\nb\"} \t\n\n") << QStringList{"delta:a\nb"};
        // CRLF counts as one line end and a lone CR as another, so \r\n\r\n and \r\r each close an
        // event.
        QTest::newRow("CRLF and CR line ends")
            << QByteArray("event:delta\r\ndata:{\"delta\":\"x\"}\r\n\r\nevent:delta\rdata:{\"delta\":\"y\"}\r\r") << QStringList{"delta:x", "delta:y"};
        // Without the blank line both data values join into {"delta":"a"}, a line break and
        // {"delta":"b"}, which is not one JSON document.
        QTest::newRow("no blank line between two events: one payload, dropped")
            << QByteArray("event:delta\ndata:{\"delta\":\"a\"}\nevent:delta\ndata:{\"delta\":\"b\"}\n\n") << QStringList{};
        QTest::newRow("blank line without data keeps the event name")
            << QByteArray("event:delta\n\ndata:{\"delta\":\"a\"}\n\n") << QStringList{"delta:a"};
        // The first payload does not parse, so it produces no callback and does not use up the
        // name delta.
        QTest::newRow("dropped payload keeps the event name")
            << QByteArray("event:delta\ndata:not json\n\ndata:{\"delta\":\"b\"}\n\n") << QStringList{"delta:b"};
        // The opposite of the two rows above: once a delta has been delivered the name is reset,
        // and the second payload, now a plain message, is ignored.
        QTest::newRow("name falls back to message after an event")
            << QByteArray("event:delta\ndata:{\"delta\":\"a\"}\n\ndata:{\"delta\":\"b\"}\n\n") << QStringList{"delta:a"};
        // The first event has a model but the wrong status, the second the right status but no
        // model. The third meets both conditions.
        QTest::newRow("context: only a fallback with a model name")
            << QByteArray("event:context\ndata:{\"status\":\"started\",\"to_model\":\"m\"}\n\nevent:context\ndata:{\"status\":\"fallback\"}\n\n"
                          "event:context\ndata:{\"status\":\"fallback\",\"to_model\":\"mini\"}\n\n")
            << QStringList{"fallback:mini"};
        // A missing content field is reported as an empty string, and done ends the reading even
        // if more events follow in the same chunk.
        QTest::newRow("done without content; later lines unread")
            << QByteArray("event:done\ndata:{}\n\nevent:delta\ndata:{\"delta\":\"late\"}\n\n") << QStringList{"done:"};
        // The service's own words are not the user's language: a sentence of the tables instead.
        QTest::newRow("error with and without a message")
            << QByteArray("event:error\ndata:{\"error\":{\"message\":\"quota\"}}\n\n") << QStringList{"error:Generation failed"};
        // The code field selects this sentence; the message beside it is not shown.
        QTest::newRow("error of the declined outside AI")
            << QByteArray("event:error\ndata:{\"error\":{\"code\":\"consent_required\",\"message\":\"Sharing is off\"}}\n\n")
            << QStringList{"error:Not sent: sharing with outside AI providers is off."};
        // Here error is a string instead of an object, and the general sentence still comes out.
        QTest::newRow("error without a message") << QByteArray("event:error\ndata:{\"error\":\"x\"}\n\n") << QStringList{"error:Generation failed"};
        // The array [1] is valid JSON but not an object. It is dropped like broken text, and the
        // name delta carries over to the next payload.
        QTest::newRow("comments and ids ignored; non-object JSON dropped")
            << QByteArray(": ping\nid: 4\nretry: 10\nevent:delta\ndata:[1]\n\ndata:{\"delta\":\"ok\"}\n\n") << QStringList{"delta:ok"};
        // The Chinese characters take three bytes each and the emoji four, so small chunks end
        // inside a character. Decoding each chunk alone would damage the text.
        QTest::newRow("multi-byte text split anywhere")
            << QByteArray("event:delta\ndata:{\"delta\":\"写入😀\"}\n\n") << QStringList{u"delta:写入😀"_qs};
    }
    void eventStream()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // Whole, byte by byte, and in random chunks: the same events.
        QList<QList<QByteArray>> feeds;
        feeds.append({body});
        QList<QByteArray> bytes;
        for (char c : body)
            bytes.append(QByteArray(1, c));
        feeds.append(bytes);
        // The fixed seed gives the same chunks on every run, so a failure can be repeated.
        QRandomGenerator rng(7);
        for (int round = 0; round < 20; ++round) {
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < body.size();) {
                // Sizes run from 1 to 6. The minimum of 1 keeps the loop moving, and mid()
                // shortens the last chunk at the end of the body.
                const qsizetype n = 1 + rng.bounded(6);
                chunks.append(body.mid(at, n));
                at += n;
            }
            feeds.append(chunks);
        }
        for (const auto &chunks : feeds) {
            // Each feed needs a new reader, because a reader keeps its event name, unfinished
            // lines and finished state between calls.
            Log log;
            DocAgentEventReader reader(log.handlers());
            for (const QByteArray &c : chunks)
                reader.feed(c);
            QCOMPARE(log.lines, expected);
        }
    }

    // Ids go out in upper case without braces, although they are written here in lower case with
    // them.
    void requestBody()
    {
        DocAgentRequest r;
        r.docId = QUuid(u"{0a0b0c0d-0000-0000-0000-0000000000ef}"_qs);
        r.instruction = u"go"_qs;
        r.referenceIds = {QUuid(u"{aaaaaaaa-0000-0000-0000-00000000000b}"_qs)};
        r.locale = u"zh-CN"_qs;
        const QJsonObject o = r.toJson(QUuid(u"{cccccccc-0000-0000-0000-00000000000d}"_qs));
        QCOMPARE(o.value(u"doc_id").toString(), u"0A0B0C0D-0000-0000-0000-0000000000EF"_qs);
        QCOMPARE(o.value(u"reference_item_ids").toArray().first().toString(), u"AAAAAAAA-0000-0000-0000-00000000000B"_qs);
        QCOMPARE(o.value(u"idempotency_key").toString(), u"CCCCCCCC-0000-0000-0000-00000000000D"_qs);
        // Pins the number of top-level fields, so one added or left out fails here even though not
        // every name is checked.
        QCOMPARE(o.keys().size(), 9);
    }

    void clientReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // The content type decides, not the status: a 500 is still parsed as a stream, and the
        // charset parameter does not prevent that.
        QTest::newRow("500 event stream is read")
            << 500 << QByteArray("text/event-stream; charset=utf-8") << QByteArray("event:done\ndata:{\"content\":\"c\"}\n\n") << QStringList{"done:c"};
        QTest::newRow("200 JSON is a failure") << 200 << QByteArray("application/json") << QByteArray("{\"ok\":true}")
                                               << QStringList{"error:The writing assistant is unavailable"};
        // The server's sentence is replaced by the client's own, as in the error events of the
        // reader.
        QTest::newRow("server message") << 404 << QByteArray("application/json") << QByteArray("{\"error\":{\"message\":\"Not yours\"}}")
                                        << QStringList{"error:The writing assistant is unavailable"};
        QTest::newRow("type is case-sensitive") << 200 << QByteArray("Text/Event-Stream") << QByteArray("event:done\ndata:{}\n\n")
                                                << QStringList{"error:The writing assistant is unavailable"};
        // Text that already arrived is delivered first; the missing done event then turns the end
        // of the reply into an error.
        QTest::newRow("ends after a delta") << 200 << QByteArray("text/event-stream") << QByteArray("event:delta\ndata:{\"delta\":\"a\"}\n\n")
                                            << QStringList{"delta:a", "error:The writing assistant stream ended before completion."};
        // The data line is complete, but without the blank line the event is never dispatched, so
        // its content does not reach onDone.
        QTest::newRow("done never closed by a blank line")
            << 200 << QByteArray("text/event-stream") << QByteArray("event:done\ndata:{\"content\":\"c\"}\n")
            << QStringList{"error:The writing assistant stream ended before completion."};
    }
    void clientReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        TestHttpsServer server;
        // The handler refers to the row's values, which are declared before the server and so
        // outlive it.
        server.setHandler([&](const TestHttpsServer::Request &) {
            TestHttpsServer::Response r;
            r.status = status;
            r.headers = {{"content-type", type}};
            r.body = body;
            return r;
        });
        // The address gets a trailing slash on purpose: the target checked below must still
        // contain a single slash before functions.
        NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", QString(server.baseUrl().toString() + u"/"_qs)}, {"SUPABASE_ANON_KEY", "anon"}});
        Log log;
        DocAgentRequest request;
        request.docId = QUuid::createUuid();
        bool finished = false;
        // The coroutine reads its captures through this lambda object, so the lambda needs a name
        // and must live until finished is set. A temporary would be gone at the first suspension.
        auto call = [&]() -> QCoro::Task<void> {
            co_await DocAgentClient::stream(request, u"tok"_qs, log.handlers(), std::make_shared<CancellationToken>());
            finished = true;
        };
        call();
        // Runs the event loop while waiting, which the network exchange needs in order to
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QCOMPARE(log.lines, expected);
        const auto &sent = server.requests().first();
        QCOMPARE(sent.target, QByteArray("/functions/v1/doc-assist"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(sent.header("apikey"), QByteArray("anon"));
        QCOMPARE(sent.header("accept"), QByteArray("text/event-stream"));
        // Removes the local server's address so that it does not carry over into the next test.
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    void clientWithoutConfiguration()
    {
        NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", ""}});
        // Removes the variable for the whole process, so a value set on the machine cannot stand
        // in for the empty entry.
        qunsetenv("SUPABASE_URL");
        Log log;
        bool finished = false;
        auto call = [&]() -> QCoro::Task<void> {
            co_await DocAgentClient::stream({}, {}, log.handlers(), nullptr);
            finished = true;
        };
        call();
        // Checked without running an event loop: the configuration error has to be reported before
        // the coroutine first suspends. No cancellation token is needed on this path.
        QVERIFY(finished);
        QCOMPARE(log.lines, QStringList{"error:Config error"});
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    void restructurePattern_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("matches");
        QTest::newRow("reorganize") << "please reorganize this" << true;
        QTest::newRow("Restructure, any case") << "RESTRUCTURE it" << true;
        QTest::newRow("re-structured") << "make it re-structured" << true;
        // The noun alone is not a request to restructure; the matching rows contain a verb.
        QTest::newRow("structure alone") << "fix the structure" << false;
        // Contains reorder, but in the middle of a word, so the match has to begin at a word
        // boundary.
        QTest::newRow("inside a word") << "prereorder" << false;
        QTest::newRow("调整一下文档结构") << u"调整一下文档结构"_qs << true;
        QTest::newRow("整理一下全文") << u"整理一下全文"_qs << true;
        // The same verb and noun match in an earlier row with other words between them; a full
        // stop separates them into two sentences.
        QTest::newRow("调整 across a full stop") << u"调整。结构"_qs << false;
        QTest::newRow("续写") << u"续写一段"_qs << false;
    }
    void restructurePattern()
    {
        QFETCH(QString, instruction);
        QFETCH(bool, matches);
        QCOMPARE(DocAgentRules::asksToRestructure(instruction), matches);
    }

    void structureText()
    {
        QList<DocBlockModel> blocks{para(u"1. Intro"_qs, DocBlockModel::BlockType::heading), para(u"a"_qs),
                                    para(u"1.1 Scope"_qs, DocBlockModel::BlockType::heading), para(u"b"_qs), para(u"c"_qs)};
        // The level makes this heading appear as H2 in the outline.
        blocks[2].level = 2;
        // The anchor has index 4 and positions count from 1, hence position 5. The titles 1. and
        // 1.1 lead to the hierarchical numbering style.
        QCOMPARE(DocAgentRules::structure(blocks, blocks[4].id),
                 u"DOCUMENT OUTLINE (headings in document order):\n  [H1] 1. Intro\n  [H2] 1.1 Scope\n"
                 "NUMBERING STYLE: hierarchical numbers (1. / 1.1 / 1.1.1) — any new headings must continue this exact convention.\n"
                 "INSERTION POINT: new content is inserted right after the block at position 5 of the document."_qs);
        // An anchor id that is not in the document gives an empty text instead of an outline
        // without a position.
        QCOMPARE(DocAgentRules::structure({para(u"x"_qs)}, QUuid::createUuid()), QString());
        const QList<DocBlockModel> none{para(u"x"_qs)};
        QCOMPARE(DocAgentRules::structure(none, none[0].id),
                 u"DOCUMENT OUTLINE: (the document has no headings yet)\n"
                 "INSERTION POINT: new content is inserted right after the block at position 1 of the document."_qs);
        // Rule 1 is tried on every title before rule 2.
        QCOMPARE(DocAgentRules::numberingStyle({u"1.2 x"_qs, u"一、背景"_qs}), u"Chinese numerals (one., two., ...)"_qs);
        QCOMPARE(DocAgentRules::numberingStyle({u"Intro"_qs}), u"no numbering — headings are unnumbered"_qs);
    }

    void insertionStreamsIntoThePlaceholder()
    {
        FakeHost host;
        host.blocks = {para(u"Intro"_qs), para(u"End"_qs)};
        DocAgentSession s(host);
        s.open(host.blocks[0].id, {});
        // The outer spaces are trimmed before the request is built.
        s.submit(u"  write more  "_qs);
        QCOMPARE(s.phase(), DocAgentPhase::streaming);
        QCOMPARE(host.blocks.size(), 3); // placeholder after the anchor
        QCOMPARE(host.requests.first().instruction, u"write more"_qs);
        QVERIFY(host.requests.first().mode.isEmpty());
        // The heading is cut in the middle of a word. The deltas are joined into "# Title", a
        // blank line and "para" before parsing, which gives two blocks in place of the
        // placeholder: 3 - 1 + 2 = 4.
        host.handlers.onDelta(u"# Ti"_qs);
        host.handlers.onDelta(u"tle\n\npara"_qs);
        frame(); // both deltas share one flush
        QCOMPARE(host.blocks.size(), 4);
        QCOMPARE(host.blocks[1].type, DocBlockModel::BlockType::heading);
        QCOMPARE(plain(host.blocks[1]), u"Title"_qs);
        QVERIFY(host.blocks[1].aiHighlight);
        QVERIFY(host.saves.isEmpty()); // nothing saved while streaming
        // An empty final text keeps what the deltas built up; a text with content would replace
        // it.
        host.handlers.onDone(QString());
        QCOMPARE(s.phase(), DocAgentPhase::ready);
        QCOMPARE(host.blocks.size(), 4);
        QCOMPARE(host.saves, QStringList{"history"});
        // Discarding the result puts the document back and is saved as a step.
        s.stopAndDiscard();
        QCOMPARE(host.blocks.size(), 2);
        QCOMPARE(plain(host.blocks[1]), u"End"_qs);
        QCOMPARE(host.saves, (QStringList{"history", "history"}));
        QVERIFY(!s.isOpen());
    }

    // Without the user's yes to sharing, an instruction sends nothing and changes nothing; the yes runs it as typed.
    void instructionWaitsForTheOutsideAiDecision()
    {
        FakeHost host;
        host.outsideAi = false;
        host.blocks = {para(u"Intro"_qs), para(u"End"_qs)};
        DocAgentSession s(host);
        s.open(host.blocks[0].id, {});
        s.submit(u"  write more  "_qs);
        QCOMPARE(s.phase(), DocAgentPhase::idle);
        QVERIFY(host.requests.isEmpty());
        QCOMPARE(host.blocks.size(), 2);
        QVERIFY(s.state().waitingForConsent);
        // Reporting consent is not enough by itself: the host is asked again, and the instruction
        // keeps waiting while the answer is no.
        s.outsideAiConsentGranted(); // still no: nothing
        QVERIFY(host.requests.isEmpty());

        host.outsideAi = true;
        s.outsideAiConsentGranted();
        QCOMPARE(s.phase(), DocAgentPhase::streaming);
        QCOMPARE(host.requests.size(), 1);
        // The instruction was kept from the first submit, since nothing is typed again here.
        QCOMPARE(host.requests.first().instruction, u"write more"_qs);
        QVERIFY(!s.state().waitingForConsent);
    }

    void emptyParagraphIsReplacedAndDoneReplacesDeltas()
    {
        FakeHost host;
        host.blocks = {para(u"A"_qs), para(QString())};
        DocAgentSession s(host);
        s.open(host.blocks[1].id, {});
        s.submit(u"go"_qs);
        QCOMPARE(host.blocks.size(), 2); // the empty paragraph is the slot
        host.handlers.onDelta(u"draft"_qs);
        host.handlers.onDone(u"- one\n- two"_qs); // flushed at once, without waiting for a frame
        // The two list items take the place of the draft, so A plus two items makes three blocks.
        QCOMPARE(host.blocks.size(), 3);
        QCOMPARE(host.blocks[1].type, DocBlockModel::BlockType::bulletListItem);
        QCOMPARE(plain(host.blocks[2]), u"two"_qs);
    }

    void failuresRestoreTheDocument_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        // The session shows the text it gets from onError unchanged; replacing the service's words
        // is the work of the reader.
        QTest::newRow("error event") << "error" << "quota";
        QTest::newRow("done without usable text") << "empty" << "Quorrel returned no editable content.";
        QTest::newRow("no session") << "signedOut" << "Sign in to use the writing assistant";
    }
    // Each way of failing must end in the error phase with the original blocks back. The save is a
    // plain one, without a history step, because the document is the same as before.
    void failuresRestoreTheDocument()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        FakeHost host;
        host.blocks = {para(u"keep me"_qs), para(u"and me"_qs)};
        const QList<DocBlockModel> before = host.blocks;
        // Without a token the submit itself fails, so neither branch below has to send an event.
        if (how == u"signedOut")
            host.token.reset();
        DocAgentSession s(host);
        s.open(host.blocks[1].id, {host.blocks[0], host.blocks[1]});
        s.submit(u"shorter"_qs);
        if (how == u"error") {
            host.handlers.onDelta(u"x"_qs);
            frame();
            // Both selected blocks have given way to one paragraph holding x, so there is a real
            // change to take back.
            QCOMPARE(host.blocks.size(), 1);
            host.handlers.onError(u"quota"_qs);
        } else if (how == u"empty") {
            // Whitespace alone counts as no content.
            host.handlers.onDone(u"   "_qs);
        }
        QCOMPARE(s.phase(), DocAgentPhase::error);
        QCOMPARE(s.error(), error);
        QCOMPARE(host.blocks, before);
        QCOMPARE(host.saves, QStringList{"plain"});
    }

    void eventsAfterStopAreIgnored()
    {
        FakeHost host;
        host.blocks = {para(u"A"_qs)};
        DocAgentSession s(host);
        s.open(host.blocks[0].id, {});
        s.submit(u"go"_qs);
        host.handlers.onDelta(u"text"_qs);
        // A copy stands for a stream that still holds its callbacks after the session has stopped.
        const DocAgentHandlers stale = host.handlers;
        s.stopAndDiscard();
        QVERIFY(host.cancel->isCancelled());
        QCOMPARE(host.blocks.size(), 1); // the placeholder went away
        stale.onDelta(u"more"_qs);
        stale.onDone(u"final"_qs);
        // No frame has passed since the first delta, so this also shows that a flush still due at
        // the stop writes nothing.
        frame();
        QCOMPARE(host.blocks.size(), 1);
        QCOMPARE(s.phase(), DocAgentPhase::idle);
        // No result was finished, so taking the placeholder away is a plain save; discarding a
        // finished result is a history step.
        QCOMPARE(host.saves, QStringList{"plain"});
    }

    void selectionChecks()
    {
        FakeHost host;
        host.blocks = {para(u"a"_qs), para(u"b"_qs)};
        DocAgentSession s(host);
        // Restructuring words with a selection rewrite only the selection.
        s.open(host.blocks[0].id, {host.blocks[0]});
        s.submit(u"reorganize"_qs);
        QVERIFY(host.requests.first().mode.isEmpty());
        s.stopAndDiscard();
        // A selected block edited since: the submit fails and the phase stays.
        s.open(host.blocks[0].id, {host.blocks[0]});
        // Changes the live block while the session still holds the copy passed to open(), so the
        // two no longer agree.
        host.blocks[0].inline_ = {DocInline::plain(u"edited"_qs)};
        s.submit(u"go"_qs);
        QCOMPARE(s.phase(), DocAgentPhase::idle);
        QCOMPARE(s.error(), s.selectionChangedText);
        // 8,000 units of Markdown pass, 8,001 do not.
        // The Markdown of one paragraph adds a fixed number of units to its text.
        const qsizetype extra = DocDocToMarkdown::convert(DocBlockModel::toStored({para(u"x"_qs)}), {}).size() - 1;
        for (const int size : {8000, 8001}) {
            host.blocks = {para(QString(size - extra, u'x'))};
            s.open(host.blocks[0].id, {host.blocks[0]});
            s.submit(u"go"_qs);
            QCOMPARE(s.phase() == DocAgentPhase::streaming, size == 8000);
            // Closes the session in both cases, so the next size starts from a newly opened one.
            s.stopAndDiscard();
        }
        // Without a selection the whole document is the slot.
        host.blocks = {para(u"a"_qs), para(u"b"_qs)};
        s.open(host.blocks[1].id, {});
        s.submit(u"Restructure the doc"_qs);
        // The same kind of wording that left the mode empty with a selection sets it here, where
        // nothing is selected.
        QCOMPARE(host.requests.last().mode, u"restructure"_qs);
        QVERIFY(s.slot()->wholeDoc);
        // The slot counts both blocks, although the anchor is the second one.
        QCOMPARE(s.slot()->count, 2);
    }

    void references()
    {
        FakeHost host;
        DocAgentSession s(host);
        QList<QUuid> ids;
        for (int i = 0; i < 5; ++i)
            ids << QUuid::createUuid();
        for (const QUuid &id : ids)
            s.addReference(id);
        // A repeated id must not add an entry. The fifth id was already refused, as the list holds
        // at most four.
        s.addReference(ids[0]);
        QCOMPARE(s.references().size(), 4);
        // The title shows that the session passes the id in upper case and without braces.
        QCOMPARE(s.references().first().title, u"Title of "_qs + ids[0].toString(QUuid::WithoutBraces).toUpper().left(4));
        s.removeReference(ids[1]);
        // Removes one entry by its id, which brings the four down to three.
        QCOMPARE(s.references().size(), 3);
    }
};

// No window is needed, but the core application still supplies the event loop for the client
// tests.
QTEST_GUILESS_MAIN(TestDocAgent)
#include "tst_doc_agent.moc"
