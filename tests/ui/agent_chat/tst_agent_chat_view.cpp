// The agent chat screen against the local backend: whole turns through the
// composer, seeds from the search dock (also while a turn runs), stop and retry,
// proposal cards, polling by chat mode, and the Markdown writer's refusal to
// load anything a model's text names. Screens are written in light and dark
// into <build>/tests/ui/agent_chat/agent_chat_render/.
#include "AgentChat/AgentChatView.h"
#include "AgentChat/AgentComposerView.h"
#include "AgentChat/ChatMarkdown.h"
#include "AgentChat/ChatModeTrack.h"
#include "AgentChat/NativeChatRoom.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/UsageRows.h"
#include "DesignSystem/WindowSystem.h"
#include "LocalBackendStore.h"
#include "Texts/AppCopy.h"
#include "DesignSystem/PartText.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractTextDocumentLayout>
#include <QJsonArray>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

// The room's own fields, set directly where a test needs a transcript without a turn.
class NativeChatRoomTestAccess {
public:
    // Runs the room's own setter instead of writing a field, so whatever the room does on a change
    // happens as in a real turn. Callers read the scroll bar and the rows straight after it,
    // without a wait, so the view has to follow synchronously.
    static void setMessages(NativeChatRoom &room, QList<ChatMessage> m) { room.setMessages(std::move(m)); }
    // A changed id stands for a newly sent turn; transcriptFollowsAStreamingReply uses it to bring
    // a scrolled-up transcript back to its end without sending anything.
    static void setLastSentLocalID(NativeChatRoom &room, const QString &id) { room.setLastSentLocalID(id); }
};

namespace {

// Milliseconds. The QTRY waits return as soon as their condition holds, so the large value costs
// time only when a test is about to fail.
constexpr int kTurnTimeout = 15000;

// Sets just the three fields a plain row needs; the rest, such as the feedback value, keep their
// defaults.
ChatMessage message(const QString &id, const QString &role, const QString &content)
{
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    return m;
}

// Every character format of a document, in order.
QList<QTextCharFormat> formats(const QTextDocument &doc)
{
    // One entry per fragment, and a fragment is a run of characters that share a format: "Some
    // **bold** and" gives separate entries for the plain and the bold part. An empty block has no
    // fragments and adds nothing. An image sits in the text as a character with an image format,
    // so it would turn up in this list.
    QList<QTextCharFormat> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            out << it.fragment().charFormat();
    return out;
}

// Where the first character of `text` is drawn inside the document.
QPointF pointOfText(const QTextDocument &doc, const QString &text)
{
    // The first occurrence counts, so a caller has to pass a word that does not appear earlier in
    // the text. The index into the plain text doubles as the position in the document.
    const int at = doc.toPlainText().indexOf(text);
    if (at < 0)
        return {-1, -1};
    // Layout lines count from the start of their block, hence the subtraction of block.position()
    // wherever the position is used below. The document must have been given its width before, or
    // the line found is not the one that is drawn.
    const QTextBlock block = doc.findBlock(at);
    const QTextLine line = block.layout()->lineForTextPosition(at - block.position());
    // The line's own coordinates are relative to the block, so the block's place in the document
    // has to be added.
    const QPointF origin = doc.documentLayout()->blockBoundingRect(block).topLeft();
    // Two pixels past the left edge of the character and halfway down the line, so that rounding
    // to a whole point still lands on the word and not on its border.
    return origin + QPointF(line.cursorToX(at - block.position()) + 2, line.y() + line.height() / 2);
}

// The questions posted since the last record(), in the order sent. A post without a query field
// gives an empty string instead of being skipped, so the size of the list is also the number of
// turns started.
QStringList queriesSent(LocalBackendStore &env)
{
    QStringList out;
    for (const DevHttpRequest &r : env.requests("POST", QStringLiteral("/functions/v1/agent-chat")))
        out << LocalBackendStore::bodyObject(r).value(u"query").toString();
    return out;
}

} // namespace

// One backend and one signed-in account serve the whole run, while init() gives each test its own
// WorkspaceVM and restarts the request record. Tests act through the widgets or directly on the
// room, then compare what the room holds, what the widgets show and what the backend was sent.
// Nothing resets the backend's stored data between tests, so a test must not rely on an empty
// library or thread list.
class TestAgentChatView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before anything that asks for a settings or cache folder: from then on Qt's
        // standard paths point to test locations and the user's own files are left alone.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // A failure in initTestCase() makes Qt Test skip the test functions, so a backend that
        // does not start gives one clear message instead of a timeout per test.
        QVERIFY2(m_env.start(&error), qPrintable(error));
        // The theme is shared by the whole process. Tests that switch to dark for a picture put it
        // back to light themselves.
        Theme::shared().setOverride(false);
        // Many checks read a widget right after a click or a change; with motion reduced they do
        // not depend on how far an animation has got.
        Theme::shared().setReduceMotionOverride(true);
        m_env.signInDemo();
        m_out = QDir(QCoreApplication::applicationDirPath());
        // The folder must exist before the cd() below, which would otherwise fail and leave m_out
        // at the program's own folder.
        m_out.mkpath(QStringLiteral("agent_chat_render"));
        m_out.cd(QStringLiteral("agent_chat_render"));
        // Takes the place of the real opener, so a click on a link is recorded in m_opened and no
        // browser starts.
        LinkGate::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void cleanupTestCase()
    {
        // The opener captured this, so it is taken out before the test object goes.
        LinkGate::setOpener({});
        m_env.stop();
    }

    void init()
    {
        // Built from the store that initTestCase() signed in, so a session is there from the
        // start. A new one per test keeps chat mode, seeds and selection from leaking into the
        // next.
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_opened.clear();
        // Restarts the request record, so that queriesSent() counts this test's turns alone.
        m_env.record();
    }

    void cleanup()
    {
        // Runs after a failed test as well, when a check has returned early and a held turn may
        // still be going.
        if (m_vm) {
            NativeChatRoom &room = m_vm->chatRoom();
            if (room.busy())
                room.stop();
            // stop() does not end the turn at once. Destroying the room before it has settled
            // would leave a request with nobody to answer to.
            QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), kTurnTimeout);
        }
        // The views are locals of the tests, built on *m_vm, so they are already gone when the
        // view model is destroyed.
        m_vm.reset();
    }

    // ---- Markdown ----

    void modelTextLoadsNothing_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");    // what the reader sees instead
        QTest::addColumn<QString>("linkHref"); // the link it becomes, if any
        // The alternative text takes the place of the picture. The file address is dropped
        // altogether: it is neither shown as a link nor kept as an anchor.
        QTest::newRow("image with a file address") << "![secret](file:///etc/passwd)" << "secret" << QString();
        // Raw HTML is shown letter for letter, as the model wrote it.
        QTest::newRow("html image tag") << "Look: <img src=\"file:///etc/passwd\">" << "<img src=\"file:///etc/passwd\">" << QString();
        // The same inside a list item, where the text reaches the document by way of a list block.
        QTest::newRow("html in a list") << "- <img src=x onerror=alert(1)>" << "<img src=x onerror=alert(1)>" << QString();
        // Without an alternative text the address itself is shown, and being a web address it
        // becomes a link that the reader may choose to open.
        QTest::newRow("tracking pixel") << "![](https://tracker.example/p.gif)" << "https://tracker.example/p.gif"
                                        << "https://tracker.example/p.gif";
    }
    void modelTextLoadsNothing()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QFETCH(QString, linkHref);
        const auto doc = ChatMarkdown::render(markdown, ChatMarkdown::currentStyle());
        // Gives the document a layout, which the painting at the end needs.
        doc->setTextWidth(400);
        for (const QTextCharFormat &f : formats(*doc))
            QVERIFY2(!f.isImageFormat(), "an image object would fetch its source");
        // Contains rather than equals, because a row may have text around the tag, such as "Look:
        // ".
        QVERIFY2(doc->toPlainText().contains(shown), qPrintable(doc->toPlainText()));
        QStringList hrefs;
        for (const QTextCharFormat &f : formats(*doc))
            if (f.isAnchor())
                hrefs << f.anchorHref();
        // Joined with spaces, so a second anchor run would make the comparison fail as well. For
        // the rows without a link, no anchors at all gives the empty string they expect.
        QCOMPARE(hrefs.join(u' '), linkHref);
        // Painting asks the document for resources; the safe document answers none.
        QImage canvas(400, 200, QImage::Format_ARGB32);
        QPainter p(&canvas);
        doc->drawContents(&p);
        // Asks for the picture outright, since painting a document without image formats might
        // never get as far as a lookup. An empty variant means the document did not fall back to
        // reading the file.
        QCOMPARE(doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))), QVariant());
    }

    void titlesAreNeverMarkup()
    {
        // A thread title is the server's text; its tooltip must not read it as HTML.
        const QString title = QStringLiteral("<img src=\"file:///etc/passwd\"> & <b>plan</b>");
        // The view is built only to get at a real title label; no turn is run.
        AgentChatView view(*m_vm, false);
        auto *shown = view.findChild<PartText *>(); // the header's title comes first
        shown->setToolTipFollowsText(true);
        shown->setText(title);
        // Qt shows a tooltip that looks like HTML as rich text. Reading the tooltip the same way
        // must give back the exact title, which holds only if the angle brackets and the ampersand
        // were escaped.
        QTextDocument tip;
        tip.setHtml(shown->toolTip());
        QCOMPARE(tip.toPlainText(), title);
        for (const QTextCharFormat &f : formats(tip))
            QVERIFY(!f.isImageFormat());
    }

    void markdownShapes()
    {
        // One sample with each shape the writer supports in this test: heading, bold, inline code,
        // numbered list, task item, table and fenced code. The flags below are collected in a
        // single walk over the blocks.
        const QString md = QStringLiteral(
            "# Title\n\nSome **bold** and `code`.\n\n1. one\n2. two\n\n- [x] done\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nx = 1\n```");
        const auto doc = ChatMarkdown::render(md, ChatMarkdown::currentStyle());
        // The heading is the first block, with its # mark gone from the text.
        const QTextBlock heading = doc->begin();
        QCOMPARE(heading.text(), QStringLiteral("Title"));
        QVERIFY(heading.charFormat().font().pixelSize() > ChatMarkdown::currentStyle().body.pixelSize());
        bool bold = false, code = false, numbered = false, checked = false, table = false, codeBlock = false;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                // Asks for the exact run, so it fails both when the weight is missing and when the
                // bold spreads over the neighbouring words.
                bold |= it.fragment().text() == u"bold" && f.fontWeight() == QFont::Bold;
                code |= it.fragment().text() == u"code" && f.fontFixedPitch();
            }
            // itemNumber() counts from zero, so the second item answers 1. If the writer opened a
            // new list for each line, "two" would be item 0 of its own list and show as 1.
            if (b.textList() && b.textList()->format().style() == QTextListFormat::ListDecimal && b.text() == u"two")
                numbered = b.textList()->itemNumber(b) == 1;
            // The tick lives in the block's format, so the text is just "done", without the [x].
            checked |= b.blockFormat().marker() == QTextBlockFormat::MarkerType::Checked && b.text() == u"done";
            codeBlock |= b.text() == u"x = 1" && b.charFormat().fontFixedPitch();
        }
        // A table is a frame of its own under the root frame; the block walk above sees its cells
        // but not the table.
        for (QTextFrame *frame : doc->rootFrame()->childFrames())
            table |= qobject_cast<QTextTable *>(frame) && static_cast<QTextTable *>(frame)->columns() == 2;
        QVERIFY(bold);
        QVERIFY(code);
        QVERIFY2(numbered, "the second item of one list is numbered 2");
        QVERIFY(checked);
        QVERIFY(table);
        QVERIFY(codeBlock);
    }

    void onlyChangedMessagesAreParsedAgain()
    {
        // builds() counts how often a text was really parsed. It goes 2 for the two first
        // requests, stays 2 for the unchanged one, then 3 for "Hello", and 4 once a dropped entry
        // is asked for again.
        ChatDocumentCache cache;
        const auto a = cache.document(QStringLiteral("a"), QStringLiteral("**one**"), true);
        cache.document(QStringLiteral("stream"), QStringLiteral("Hel"), true);
        QCOMPARE(cache.builds(), 2);
        // A reveal tick: the streaming row changes, the other is read back.
        QCOMPARE(cache.document(QStringLiteral("a"), QStringLiteral("**one**"), true), a);
        cache.document(QStringLiteral("stream"), QStringLiteral("Hello"), true);
        QCOMPARE(cache.builds(), 3);
        // Keeps the named ids and drops the others. That is why "a" has to be parsed again below
        // although its text never changed.
        cache.retain({QStringLiteral("stream")});
        cache.document(QStringLiteral("a"), QStringLiteral("**one**"), true);
        QCOMPARE(cache.builds(), 4);
    }

    void transcriptFollowsAStreamingReply()
    {
        // Forty short messages and a streaming row, far more than a window 500 high can show, so
        // that scrolling and the limit on live widgets come into play.
        NativeChatRoom &room = m_vm->chatRoom();
        QList<ChatMessage> transcript;
        for (int i = 0; i < 40; ++i)
            transcript << message(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                  QStringLiteral("Message **%1** with a few words to wrap.").arg(i));
        transcript << message(QStringLiteral("stream"), QStringLiteral("assistant"), QStringLiteral("Hel"));
        // Set before the view exists, so the view has to start from a transcript that is already
        // full and place itself at its end.
        NativeChatRoomTestAccess::setMessages(room, transcript);
        AgentChatView view(*m_vm, false);
        view.resize(700, 500);
        view.show();
        // Row heights and the scroll range are settled only once the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ChatTranscriptView *list = view.transcript();
        QScrollBar *bar = list->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // Only the rows near the viewport have widgets.
        QVERIFY2(list->liveWidgets().size() < 20, qPrintable(QString::number(list->liveWidgets().size())));
        // Pinned to the bottom, the last live widget is the streaming row.
        QCOMPARE(list->liveWidgets().last()->message().id, QStringLiteral("stream"));

        // A reveal tick grows the last row: the view follows, and only that message is read again.
        const int builds = view.documents().builds();
        const int before = bar->maximum();
        // The added paragraphs make the row taller; a longer word alone might leave the scroll
        // range as it was.
        transcript.last().content = QStringLiteral("Hello\n\nA second paragraph\n\nand a third one");
        NativeChatRoomTestAccess::setMessages(room, transcript);
        QVERIFY(bar->maximum() > before);
        QCOMPARE(bar->value(), bar->maximum());
        // The other forty messages came with the same list but unchanged, so exactly one more
        // parse is allowed.
        QCOMPARE(view.documents().builds(), builds + 1);

        // Scrolled up by the user, the view stays where it was while the reply grows.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QVERIFY(!list->pinnedToBottom());
        const int reading = bar->value();
        transcript.last().content += QStringLiteral("\n\nand more");
        NativeChatRoomTestAccess::setMessages(room, transcript);
        // The content grew below the reader's place, so the same scroll value shows the same text.
        QCOMPARE(bar->value(), reading);
        QVERIFY(bar->value() < bar->maximum());

        // The next turn brings it back to the bottom.
        NativeChatRoomTestAccess::setLastSentLocalID(room, QStringLiteral("local-1"));
        QVERIFY(list->pinnedToBottom());
        QCOMPARE(bar->value(), bar->maximum());
        NativeChatRoomTestAccess::setMessages(room, {});
    }

    void linksOpenOnlyThroughTheGate()
    {
        // Needed for its context(), which the message widget is built with. It is declared before
        // the widget and therefore outlives it.
        AgentChatView view(*m_vm, false);
        ChatMessage message;
        message.id = QStringLiteral("m1");
        message.role = QStringLiteral("assistant");
        message.content = QStringLiteral("[local](file:///etc/passwd) [mail](mailto:a@example.com) [web](https://example.com/a)");
        ChatMessageWidget widget(view.context());
        widget.setMessage(message);
        ChatTextView *text = widget.textView();
        // Full height for the width, so that each word is inside the widget and can be clicked.
        text->resize(560, text->heightForWidth(560));
        QTextDocument *doc = text->document();
        // The point in the document is used as a point in the widget, which holds as long as the
        // text view draws its document from its own top left corner.
        const auto at = [&](const char *word) { return pointOfText(*doc, QString::fromLatin1(word)).toPoint(); };
        QCOMPARE(text->linkAt(at("local")), QString()); // never even a link
        // A mail address does become a link in the text; it is the gate that turns it down when
        // clicked. The file address was already refused when the text was written.
        QCOMPARE(text->linkAt(at("mail")), QStringLiteral("mailto:a@example.com"));
        QTest::mouseClick(text, Qt::LeftButton, {}, at("local"));
        QTest::mouseClick(text, Qt::LeftButton, {}, at("mail"));
        QVERIFY2(m_opened.isEmpty(), "only web addresses leave the app");
        // Comes last on purpose: it proves that clicks at these points do reach a link, so the
        // empty list above is not just a miss.
        QTest::mouseClick(text, Qt::LeftButton, {}, at("web"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    }

    // ---- Turns against the local backend ----

    void turnEndToEnd()
    {
        QWidget window;
        window.resize(900, 760);
        // A child of the window, which deletes it; window is declared after nothing that the view
        // needs except m_vm, which lives until cleanup().
        auto *view = new AgentChatView(*m_vm, false, &window);
        view->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NativeChatRoom &room = m_vm->chatRoom();
        QVERIFY(room.token); // the view installed the session

        QPlainTextEdit *editor = view->composer()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("What did I save?"));
        // The editor hands its text to the room key by key, so the room's draft is what gets sent.
        QCOMPARE(room.draft(), QStringLiteral("What did I save?"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Checked without a wait: the turn counts as running from the key press, before the
        // backend has answered.
        QVERIFY(room.busy());
        QVERIFY(view->progressLine()->isVisibleTo(view));
        // The reply grows in a row with the id "stream" until the stored messages replace it.
        // Waiting for another id at the end makes sure the rest of the test sees the stored rows.
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy() && !room.messages().isEmpty()
                                     && room.messages().last().id != QLatin1String("stream"), kTurnTimeout);
        if (room.messages().last().role != QLatin1String("assistant")) {
            // The local backend stores the answer just after it closes the stream.
            room.open(*room.threadID());
            QTRY_VERIFY_WITH_TIMEOUT(!room.loading() && !room.busy(), kTurnTimeout);
        }
        // One Return, one request with the whole sentence.
        QCOMPARE(queriesSent(m_env), QStringList{QStringLiteral("What did I save?")});
        QVERIFY(room.error().isEmpty());
        QVERIFY(!view->progressLine()->isVisibleTo(view));
        QVERIFY(editor->toPlainText().isEmpty());

        // A copy, because reopening the thread below replaces the room's list while the answer's
        // id is still needed.
        const ChatMessage answer = room.messages().last();
        QCOMPARE(answer.role, QStringLiteral("assistant"));
        const QList<ChatMessageWidget *> live = view->transcript()->liveWidgets();
        QVERIFY(!live.isEmpty());
        QCOMPARE(live.last()->message().id, answer.id);
        QVERIFY(view->transcript()->pinnedToBottom());
        QScrollBar *bar = view->transcript()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // The answer's own words are on screen, bold run and all, read as Markdown.
        const QString shown = live.last()->textView()->document()->toPlainText();
        // Either opening is fine: which one comes depends on whether the library has something
        // that matches the question.
        QVERIFY2(shown.startsWith(QStringLiteral("From your library")) || shown.startsWith(QStringLiteral("I could not find")),
                 qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("**")));
        QVERIFY(live.last()->thumbsUp()->isVisibleTo(live.last()));

        // Rating the answer is stored and shown.
        live.last()->thumbsUp()->click();
        QVERIFY(live.last()->thumbsUp()->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!m_env.requests("POST", QStringLiteral("/rest/v1/agent_message_feedback")).isEmpty(), kTurnTimeout);
        const QJsonObject rating = LocalBackendStore::bodyObject(m_env.requests("POST", QStringLiteral("/rest/v1/agent_message_feedback")).last());
        QCOMPARE(rating.value(u"rating").toInt(), 1);
        // The rating must name the stored answer's id, not that of the streaming row.
        QCOMPARE(rating.value(u"message_id").toString(), answer.id);
        // Read back from the server, the thread keeps it.
        room.open(*room.threadID());
        QTRY_VERIFY_WITH_TIMEOUT(!room.loading() && room.messages().last().feedback == 1, kTurnTimeout);
        // The live widgets are asked for again, since the rows may have been rebuilt when the
        // thread was read back.
        QVERIFY(view->transcript()->liveWidgets().last()->thumbsUp()->isChecked());

        // The picture is taken after the events that follow a change of theme have run, so that it
        // shows one theme throughout.
        for (const bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            QCoreApplication::processEvents();
            window.grab().save(m_out.filePath(QStringLiteral("turn-%1.png").arg(dark ? u"dark" : u"light")));
        }
        Theme::shared().setOverride(false);

        // New chat empties the transcript and shows the intro.
        view->newChatButton()->click();
        // The room empties first and the view follows; the rows are then gone without a further
        // wait.
        QTRY_VERIFY(room.messages().isEmpty());
        QVERIFY(view->transcript()->liveWidgets().isEmpty());
    }

    void seedFromTheDock_data()
    {
        QTest::addColumn<QStringList>("seeds"); // the first opens the chat; the others come while it is idle
        QTest::addColumn<QStringList>("sent");
        // Spaces and the line break around the seed are cut before it is sent.
        QTest::newRow("one seed, trimmed") << QStringList{QStringLiteral("  gardening \n")} << QStringList{QStringLiteral("gardening")};
        // A seed of blanks counts as no seed: the chat opens and no request goes out.
        QTest::newRow("an empty seed only opens") << QStringList{QStringLiteral("   ")} << QStringList{};
        // Two seeds in a row, each sent once the earlier turn has ended.
        QTest::newRow("idle seeds, each once") << QStringList{QStringLiteral("one"), QStringLiteral("two")}
                                               << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    }
    void seedFromTheDock()
    {
        QFETCH(QStringList, seeds);
        QFETCH(QStringList, sent);
        NativeChatRoom &room = m_vm->chatRoom();
        // The dock's hand-off turns chat mode on, which builds the view: the seed is already there.
        m_vm->openChat(seeds.first());
        AgentChatView view(*m_vm, false);
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), kTurnTimeout);
        // Closing first makes each further seed a real switch into chat mode, as from the dock.
        for (const QString &seed : seeds.mid(1)) {
            m_vm->closeChat();
            m_vm->openChat(seed);
            QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), kTurnTimeout);
        }
        QCOMPARE(queriesSent(m_env), sent);
        // Turning chat mode off and on again sends nothing more.
        m_vm->closeChat();
        m_vm->openChat(QString());
        // Gives the event loop time to send a leftover seed, which would then show up as an extra
        // query. There is no event to wait for when nothing is expected.
        QTest::qWait(50);
        QCOMPARE(queriesSent(m_env), sent);
        QVERIFY(view.pendingSeed().isEmpty());
    }

    void seedDuringATurnIsSentAfterIt()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        AgentChatView view(*m_vm, false);
        // Keeps the next turn open until it is stopped. The test counts on the shape applying to
        // one request, since the turn after Stop has to finish by itself.
        m_env.backend().setStreamShape(QStringLiteral("agent-chat"), QStringLiteral("hold"));
        room.setDraft(QStringLiteral("a long question"));
        QVERIFY(room.send());
        // The run id comes from the backend, so from here on the turn is under way there and not
        // merely requested.
        QTRY_VERIFY_WITH_TIMEOUT(room.runID().has_value(), kTurnTimeout);
        QVERIFY(room.busy());

        // One seed can wait at a time. The newer one replaces the older, and the empty one leaves
        // the waiting seed in place instead of clearing it.
        m_vm->openChat(QStringLiteral("older seed"));
        m_vm->openChat(QStringLiteral("newest seed"));
        m_vm->openChat(QString()); // the mode switch: opens, asks nothing
        QCOMPARE(view.pendingSeed(), QStringLiteral("newest seed"));
        // Still just the long question: a seed must not cut into a running turn.
        QCOMPARE(queriesSent(m_env).size(), 1);

        view.composer()->sendButton()->click(); // Stop
        // The end of the turn, not a new call, releases the waiting seed.
        QTRY_VERIFY_WITH_TIMEOUT(queriesSent(m_env).size() == 2, kTurnTimeout);
        QCOMPARE(queriesSent(m_env).last(), QStringLiteral("newest seed"));
        QVERIFY(view.pendingSeed().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), kTurnTimeout);
        // Counted again after the second turn, to show that the older seed was dropped and not
        // sent late.
        QCOMPARE(queriesSent(m_env).size(), 2);
    }

    void stopAndRetry()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        AgentChatView view(*m_vm, false);
        view.resize(800, 700);
        AgentComposerView *composer = view.composer();

        // Stop: the send button turns into Stop while the turn runs.
        m_env.backend().setStreamShape(QStringLiteral("agent-chat"), QStringLiteral("hold"));
        room.setDraft(QStringLiteral("keep going"));
        composer->submit();
        QTRY_VERIFY_WITH_TIMEOUT(room.runID().has_value(), kTurnTimeout);
        // Read from the accessible name, which tells the button's two roles apart: Stop while a
        // turn runs, Send otherwise.
        QCOMPARE(composer->sendButton()->accessibleName(), AC::t(AC::Key::stop));
        composer->sendButton()->click();
        // Stopping reads the thread back; the composer waits for that too.
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy() && !room.loading(), kTurnTimeout);
        QCOMPARE(composer->sendButton()->accessibleName(), AC::t(AC::Key::send));
        // Stopping is the user's own doing and is not reported as an error. isHidden() is used
        // because this view is never shown, which would make isVisible() false for any widget in
        // it.
        QVERIFY(view.errorBanner()->isHidden());

        // A failed turn shows the banner; Try again sends it once more and clears it.
        m_env.record();
        m_env.backend().setStreamShape(QStringLiteral("agent-chat"), QStringLiteral("error_500"));
        room.setDraft(QStringLiteral("fail once"));
        composer->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy() && !room.error().isEmpty(), kTurnTimeout);
        QVERIFY(!view.errorBanner()->isHidden());
        QCOMPARE(view.errorBanner()->text(), room.error());
        // A failed turn hands its text back so that nothing typed is lost.
        QCOMPARE(composer->editor()->toPlainText(), QStringLiteral("fail once")); // the draft came back
        for (const bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            QCoreApplication::processEvents();
            view.grab().save(m_out.filePath(QStringLiteral("error-%1.png").arg(dark ? u"dark" : u"light")));
        }
        Theme::shared().setOverride(false);
        view.errorBanner()->retryButton()->click();
        // Two requests: the one that failed and the one from Try again, both with the same text.
        // The error shape must be used up by the first for the second to succeed.
        QTRY_VERIFY_WITH_TIMEOUT(queriesSent(m_env).size() == 2 && !room.busy(), kTurnTimeout);
        QCOMPARE(queriesSent(m_env).last(), QStringLiteral("fail once"));
        QVERIFY(room.error().isEmpty());
        QVERIFY(view.errorBanner()->isHidden());
    }

    void proposalCardConfirmsAndOpens()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        AgentChatView view(*m_vm, false);
        view.resize(800, 900);
        view.show();
        std::optional<WorkspaceRecord> target;
        // Takes a record with a title that is not empty, because the title is read without a check
        // when the reference is built.
        for (const WorkspaceRecord &r : m_vm->libraryRecords())
            if (!r.title().value_or(QString()).isEmpty()) {
                target = r;
                break;
            }
        QVERIFY(target);
        // The reference says what "it" means in the question below. The id goes without braces.
        room.setReferences({QJsonObject{{"id", target->id().toString(QUuid::WithoutBraces)}, {"title", *target->title()},
                                        {"target_type", "item"}}});
        room.setDraft(QStringLiteral("Please rename it to \"Renamed by the agent\""));
        view.composer()->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!room.busy(), kTurnTimeout);
        room.open(*room.threadID()); // the stored answer carries the proposal row's state
        QTRY_VERIFY_WITH_TIMEOUT(!room.loading() && !room.busy(), kTurnTimeout);

        ConfirmationBlock *card = nullptr;
        // Looked up anew on each try: rows can be rebuilt while the test waits, and a pointer from
        // an earlier try would then be stale.
        QTRY_VERIFY_WITH_TIMEOUT((card = findCard(view)) != nullptr, kTurnTimeout);
        QVERIFY(card->confirmButton()->isVisibleTo(card));
        // The label names the action, which shows that the request was understood as a rename.
        QCOMPARE(card->confirmButton()->text(), AC::t(AC::Key::confirmRename));
        view.grab().save(m_out.filePath(QStringLiteral("proposal-light.png")));
        card->confirmButton()->click();
        // Confirming can replace the card, so it is searched for again; the null test comes first
        // because there may be none for a moment.
        QTRY_VERIFY_WITH_TIMEOUT((card = findCard(view)) && card->statusText() == AC::t(AC::Key::actionDone), kTurnTimeout);
        QVERIFY(!card->confirmButton()->isVisibleTo(card));
        QVERIFY(card->openButton()->isVisibleTo(card));
        card->openButton()->click();
        // Opening the card's record goes through the workspace's own selection.
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->selectedId() == target->id(), kTurnTimeout);
    }

    void pollingFollowsChatMode()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        {
            // Lives in an inner block, so that its destruction can be observed while the room goes
            // on.
            AgentChatView view(*m_vm, false);
            QVERIFY(room.idlePolling());
            m_vm->closeChat();
            QVERIFY(!room.idlePolling());
            m_vm->openChat(QString());
            QVERIFY(room.idlePolling());
        }
        // Chat mode is still on at this point, so it is the end of the view alone that stops the
        // polling.
        QVERIFY2(!room.idlePolling(), "the view took its poller with it");
    }

    void mentionsBecomeReferences()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        AgentChatView view(*m_vm, false);
        view.resize(800, 700);
        AgentComposerView *composer = view.composer();
        QPlainTextEdit *editor = composer->editor();
        editor->setFocus();
        // The @ opens the list at once; its titles may arrive later and are waited for.
        QTest::keyClicks(editor, QStringLiteral("about @"));
        QVERIFY(composer->mentionListOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!composer->mentionTitles().isEmpty(), kTurnTimeout);
        const QString first = composer->mentionTitles().first();
        // The same key that sends a message goes to the list first while that is open.
        QTest::keyClick(editor, Qt::Key_Return); // picks, never sends
        QVERIFY(!composer->mentionListOpen());
        QCOMPARE(composer->referenceTitles(), QStringList{first});
        // The @ that opened the list is taken out of the text, as the mention now stands among the
        // references.
        QCOMPARE(editor->toPlainText(), QStringLiteral("about "));
        QVERIFY(queriesSent(m_env).isEmpty());
        QVERIFY(!room.busy());
        // The references belong to the room and not to the composer, so they are cleared there.
        room.setReferences({});
    }

    void usageCardShowsTheCredits()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        AgentChatView view(*m_vm, false);
        view.resize(800, 700);
        // The card exists from the click on, but its rows follow once the room has the usage.
        view.usageButton()->click();
        QVERIFY(view.usageCard());
        QTRY_VERIFY_WITH_TIMEOUT(room.usage().has_value(), kTurnTimeout);
        QTRY_VERIFY(!view.usageCard()->rows().isEmpty());
        // The expected figure comes from the same formatter, so the test checks that the last row
        // shows the credits and not how a number is written.
        QCOMPARE(view.usageCard()->rows().last()->figure(), UsageFigures::creditsFigure(*room.usage()));
        for (const bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            QCoreApplication::processEvents();
            view.grab().save(m_out.filePath(QStringLiteral("usage-%1.png").arg(dark ? u"dark" : u"light")));
        }
        Theme::shared().setOverride(false);
        // Sent to the editor, which keeps the keyboard while the card is open; Escape there has to
        // close the card.
        QTest::keyClick(view.composer()->editor(), Qt::Key_Escape);
        QVERIFY(view.usageCard()->isHidden());

        AgentCreditUsage usage;
        usage.windowResetAt = QStringLiteral("2026-03-01T14:05:00.123Z");
        // Built through Qt's own conversion, so the test holds in any time zone: 14:05 UTC is
        // 16:05 two hours east of it. The sample carries milliseconds to make sure the parser
        // takes them.
        const QString expected = QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm"));
        QVERIFY(ChatUsageCard::windowResetLabel(usage).contains(expected));
        // A date that cannot be read gives no label at all.
        usage.windowResetAt = QStringLiteral("not a date");
        QCOMPARE(ChatUsageCard::windowResetLabel(usage), QString());
    }

    void artifactCardOpensThePreview()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        QWidget window;
        window.resize(900, 700);
        auto *view = new AgentChatView(*m_vm, false, &window);
        view->resize(window.size());
        window.show();
        // Set on the room directly. The view opens the sheet because the room has a preview,
        // whatever put it there.
        room.setArtifactPreview(ChatArtifactPreview{QUuid::createUuid(), QStringLiteral("Plan"), QStringLiteral("# Plan\n\n- one")});
        // The sheet is made on demand, so the pointer is tested before it is used.
        QTRY_VERIFY(view->artifactSheet() && view->artifactSheet()->isVisible());
        QVERIFY(view->artifactSheet()->textView()->document()->toPlainText().contains(QStringLiteral("Plan")));
        QTest::keyClick(view->artifactSheet(), Qt::Key_Escape);
        // Closing the sheet has to clear the room's preview too, or the two would disagree about
        // whether one is open.
        QTRY_VERIFY(!room.artifactPreview().has_value());
    }

    // The artifact sheet is a window of its own: rounded and see-through only where a compositing
    // manager blends it, else square, opaque and bordered, so that its corners show no black or
    // stale pixels. The test display runs no compositing manager.
    void artifactSheetIsPlainWithoutACompositor_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("compositing manager") << true;
    }
    void artifactSheetIsPlainWithoutACompositor()
    {
        QFETCH(bool, composited);
        // Asked before the override below, so that the real detection is tested on X11, where the
        // test display has no compositing manager.
        if (QGuiApplication::platformName() == u"xcb")
            QVERIFY(!WindowSystem::composites());
        WindowSystem::setCompositesOverride(composited);
        // A failed check returns from the function, and the guard puts detection back even then.
        const auto restore = qScopeGuard([] { WindowSystem::setCompositesOverride(std::nullopt); });
        NativeChatRoom &room = m_vm->chatRoom();
        m_vm->openChat(QString());
        QWidget window;
        window.resize(900, 700);
        auto *view = new AgentChatView(*m_vm, false, &window);
        view->resize(window.size());
        window.show();
        room.setArtifactPreview(ChatArtifactPreview{QUuid::createUuid(), QStringLiteral("Plan"), QStringLiteral("# Plan")});
        QTRY_VERIFY(view->artifactSheet() && view->artifactSheet()->isVisible());
        ChatArtifactSheet *sheet = view->artifactSheet();
        // The screen is grabbed below, so the sheet must really be on it.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->isPlain(), !composited);
        QCOMPARE(sheet->testAttribute(Qt::WA_TranslucentBackground), composited);
        if (!composited) {
            // Its corner, as the screen shows it, is the sheet's own face.
            QCoreApplication::processEvents();
            QScreen *screen = sheet->screen();
            // Grabs the whole screen and not the widget: grab() would paint the sheet alone and
            // could not show what the screen has in its corner.
            const QImage shown = screen->grabWindow(0).toImage();
            // Global coordinates minus the screen's origin, times its pixel ratio, give the pixel
            // in the grab. A corner at (102, 52) on a screen at (0, 0) with ratio 2 is pixel (204,
            // 104).
            const QPoint corner = (QPointF(sheet->mapToGlobal(QPoint(2, 2)) - screen->geometry().topLeft())
                                   * screen->devicePixelRatio()).toPoint();
            QCOMPARE(shown.pixelColor(corner).rgb(), DS::surface().current().rgb());
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!room.artifactPreview().has_value());
    }

private:
    // Searches the rows that have widgets, which are those near the viewport, and returns the
    // first block of the first row that has any, or null. The pointer belongs to its row, so fetch
    // it again after the transcript has changed.
    static ConfirmationBlock *findCard(const AgentChatView &view)
    {
        for (ChatMessageWidget *w : view.transcript()->liveWidgets())
            if (!w->confirmations().isEmpty())
                return w->confirmations().first();
        return nullptr;
    }

    // Declared before m_vm, which is built on its store, so that it is also destroyed after it.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
    // The addresses that passed the gate since init(), in the order clicked.
    QList<QUrl> m_opened;
    QDir m_out;
};

// Supplies the application object that the widgets need. The moc file is included below because
// the test class, with its Q_OBJECT, is declared in a .cpp.
QTEST_MAIN(TestAgentChatView)
#include "tst_agent_chat_view.moc"
