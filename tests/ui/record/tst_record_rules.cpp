// The rules under the record pane, the sticker page and the inner browser that
// need no window: the sticker save queue in virtual time and the keeper that
// outlives a closed sticker, bounded input, what fills a record tab, the
// metadata grid's values, the browser's navigation policy and the capture of a
// selection as a sticker (its text, link and title).

#include "Detail/BrowserCapture.h"
#include "Detail/InnerBrowserPagePool.h"
#include "Detail/Record/RecordRules.h"
#include "Detail/Record/StickerSaveQueue.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "WorkspaceFixtures.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(WorkspaceRecord)

using namespace std::chrono_literals;
using namespace Fixture;
using Payload = StickerSaveQueue::Payload;
using Status = StickerSaveQueue::Status;

namespace {

// A save that takes `duration` of the clock and answers from `results` (true
// once they run out), remembering what it was given and when it started.
struct FakeSave {
    QList<Payload> calls;
    QList<qint64> startedAt;
    QList<bool> results;
    bool refuse = false; // a failure is a refusal that retrying cannot change
    std::chrono::milliseconds duration{0};

    StickerSaveQueue::Save operation()
    {
        return [this](Payload payload) -> QCoro::Task<StickerSaveQueue::SaveResult> {
            calls << payload;
            startedAt << Clock::shared().monotonicMs();
            const bool result = results.isEmpty() ? true : results.takeFirst();
            if (duration.count() > 0)
                co_await Clock::shared().sleep(duration);
            co_return result ? StickerSaveQueue::SaveResult::saved
                          : refuse ? StickerSaveQueue::SaveResult::refused : StickerSaveQueue::SaveResult::failed;
        };
    }
};

Payload payload(int n)
{
    return {QStringLiteral("title %1").arg(n), QStringLiteral("body %1").arg(n)};
}

} // namespace

class TestRecordRules : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setShared(m_clock.get());
    }
    void cleanup()
    {
        Clock::setShared(nullptr);
        m_clock.reset();
    }

    // ---- Save queue ----

    void aBurstOfEditsIsOneSaveOfTheLast()
    {
        FakeSave save;
        StickerSaveQueue queue(save.operation());
        const qint64 start = m_clock->monotonicMs();
        for (int i = 1; i <= 10; ++i) {
            queue.schedule(payload(i));
            m_clock->advance(100ms);
        }
        QVERIFY(save.calls.isEmpty());
        m_clock->advance(699ms); // 799 ms after the tenth edit
        QVERIFY(save.calls.isEmpty());
        m_clock->advance(1ms);
        QCOMPARE(save.calls, QList<Payload>{payload(10)});
        QCOMPARE(save.startedAt.first() - start, 900 + 800);
        QCOMPARE(queue.status(), Status::saved);
        m_clock->advance(10s); // the retry check finds nothing to do
        QCOMPARE(save.calls.size(), 1);
        queue.flushAndStop();
    }

    void anEditDuringASaveIsSavedAfterItAndTheStatusStaysSaving()
    {
        FakeSave save;
        save.duration = 2s;
        StickerSaveQueue queue(save.operation());
        QList<Status> seen;
        connect(&queue, &StickerSaveQueue::statusChanged, this, [&] { seen << queue.status(); });
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        QCOMPARE(queue.status(), Status::saving);
        m_clock->advance(500ms);
        queue.schedule(payload(2));
        m_clock->advance(800ms); // its link waits behind the first save
        QCOMPARE(save.calls.size(), 1);
        m_clock->advance(700ms); // the first save ends, the second starts at once
        QCOMPARE(save.calls, (QList<Payload>{payload(1), payload(2)}));
        QCOMPARE(queue.status(), Status::saving);
        m_clock->advance(2s);
        QCOMPARE(queue.status(), Status::saved);
        QCOMPARE(seen, (QList<Status>{Status::saving, Status::saved}));
        queue.flushAndStop();
    }

    void theSamePayloadInTwoPausesIsSavedTwice()
    {
        FakeSave save;
        StickerSaveQueue queue(save.operation());
        queue.schedule(payload(1));
        m_clock->advance(1s);
        queue.schedule(payload(1));
        m_clock->advance(1s);
        QCOMPARE(save.calls, (QList<Payload>{payload(1), payload(1)}));
        queue.flushAndStop();
    }

    void aFailedSaveIsRetriedWithAGrowingPauseOnceTheEditIsFiveSecondsOld()
    {
        FakeSave save;
        save.results = {false, false, false};
        StickerSaveQueue queue(save.operation());
        const qint64 start = m_clock->monotonicMs();
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        QCOMPARE(queue.status(), Status::error);
        QCOMPARE(queue.pending(), payload(1));
        m_clock->advance(4s); // t = 4.8 s: still too young
        QCOMPARE(save.calls.size(), 1);
        m_clock->advance(200ms); // t = 5 s: the check's fifth tick retries
        QCOMPARE(save.calls.size(), 2);
        m_clock->advance(1s); // the pause doubled to 2 s
        QCOMPARE(save.calls.size(), 2);
        m_clock->advance(1s);
        QCOMPARE(save.calls.size(), 3);
        QCOMPARE(queue.status(), Status::error);
        m_clock->advance(3s); // and to 4 s
        QCOMPARE(save.calls.size(), 3);
        m_clock->advance(1s); // the fourth try succeeds
        QCOMPARE(save.calls.size(), 4);
        QCOMPARE(save.startedAt.last() - start, 11000);
        QCOMPARE(queue.status(), Status::saved);
        QCOMPARE(queue.pending(), std::nullopt);
        m_clock->advance(5s);
        QCOMPARE(save.calls.size(), 4);
        for (const Payload &call : save.calls)
            QCOMPARE(call, payload(1));
        queue.flushAndStop();
    }

    // A refusal that sending again cannot change stays pending and is told, but
    // only a new edit or an explicit flush sends it again.
    void aRefusedSaveWaitsForTheNextEditOrFlush()
    {
        FakeSave save;
        save.results = {false, false};
        save.refuse = true;
        StickerSaveQueue queue(save.operation());
        QSignalSpy failed(&queue, &StickerSaveQueue::saveFailed);
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        QCOMPARE(queue.status(), Status::error);
        QVERIFY(queue.isRefused());
        m_clock->advance(30s);
        QCOMPARE(save.calls.size(), 1);
        queue.flush(); // the retry button
        QCOMPARE(save.calls.size(), 2);
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(0).at(0).toBool(), true); // told once per streak
        QCOMPARE(failed.at(1).at(0).toBool(), false);
        queue.schedule(payload(2)); // a new edit may pass
        QVERIFY(!queue.isRefused());
        m_clock->advance(800ms);
        QCOMPARE(save.calls.size(), 3);
        QCOMPARE(queue.status(), Status::saved);
        queue.flushAndStop();
    }

    void aNewerEditOutlivesAFailedSave()
    {
        FakeSave save;
        save.duration = 1s;
        save.results = {false};
        StickerSaveQueue queue(save.operation());
        QList<Status> seen;
        connect(&queue, &StickerSaveQueue::statusChanged, this, [&] { seen << queue.status(); });
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        queue.schedule(payload(2)); // while the failing save runs
        m_clock->advance(1s); // the failure keeps the newer payload, whose link runs at once
        QCOMPARE(save.calls, (QList<Payload>{payload(1), payload(2)}));
        m_clock->advance(1s);
        QCOMPARE(queue.status(), Status::saved);
        QCOMPARE(queue.pending(), std::nullopt);
        QCOMPARE(seen, (QList<Status>{Status::saving, Status::error, Status::saving, Status::saved}));
        queue.flushAndStop();
    }

    void flushWithNothingPendingSavesNothing()
    {
        FakeSave save;
        save.results = {false};
        StickerSaveQueue queue(save.operation());
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        QCOMPARE(queue.status(), Status::error);
        queue.flush(); // the retry button: saves the failed payload again
        QCOMPARE(save.calls.size(), 2);
        QCOMPARE(queue.status(), Status::saved);
        queue.flush();
        m_clock->advance(3s);
        QCOMPARE(save.calls.size(), 2);
        QCOMPARE(queue.status(), Status::saved);
        queue.flushAndStop();
    }

    void flushDuringASaveWaitsForItAndSavesTheNewest()
    {
        FakeSave save;
        save.duration = 2s;
        StickerSaveQueue queue(save.operation());
        queue.schedule(payload(1));
        m_clock->advance(800ms);
        queue.flush(); // nothing pending: its link finds nothing
        queue.schedule(payload(2));
        queue.schedule(payload(3));
        queue.flush();
        m_clock->advance(2s);
        QCOMPARE(save.calls, (QList<Payload>{payload(1), payload(3)}));
        m_clock->advance(2s);
        QCOMPARE(save.calls.size(), 2);
        QCOMPARE(queue.status(), Status::saved);
        queue.flushAndStop();
    }

    void flushAndStopSavesWhatIsPendingAndEndsTheRetries()
    {
        FakeSave save;
        save.results = {false};
        StickerSaveQueue queue(save.operation());
        queue.schedule(payload(1));
        m_clock->advance(100ms); // the editor closes before the pause ends
        queue.flushAndStop();
        QCOMPARE(save.calls, QList<Payload>{payload(1)});
        QVERIFY(!queue.hardFlushRunning());
        m_clock->advance(10s);
        QCOMPARE(save.calls.size(), 1); // the queue alone no longer retries: the keeper does
        QCOMPARE(m_clock->pendingSleepers(), 0);
    }

    void aQueueWithoutEditsStartsNothing()
    {
        FakeSave save;
        StickerSaveQueue queue(save.operation());
        QCOMPARE(m_clock->pendingSleepers(), 0);
        m_clock->advance(10s);
        QCOMPARE(queue.status(), Status::saved);
        QVERIFY(save.calls.isEmpty());
    }

    // A sticker closed with a change that cannot be stored yet: its queue stays,
    // retrying and telling the user, and reopening the sticker finds the change.
    void aClosedStickerKeepsRetryingUntilItsChangeIsStored()
    {
        FakeSave save;
        save.results = {false, false, false};
        StickerSaveKeeper keeper;
        QSignalSpy unsaved(&keeper, &StickerSaveKeeper::unsavedAfterClose);
        StickerSaveQueue *queue = keeper.acquire(uuid(1), save.operation());
        queue->schedule(payload(1));
        m_clock->advance(200ms);
        keeper.release(uuid(1)); // the editor closes
        QCOMPARE(save.calls.size(), 1);
        QCOMPARE(unsaved.size(), 1);
        QCOMPARE(keeper.count(), 1);
        m_clock->advance(5s);
        QCOMPARE(save.calls.size(), 2);

        // Reopened meanwhile: the same queue, with the change not yet stored.
        StickerSaveQueue *again = keeper.acquire(uuid(1), save.operation());
        QCOMPARE(again, queue);
        QCOMPARE(again->latest(), payload(1));
        keeper.release(uuid(1)); // closed again: sent at once, and fails
        QCOMPARE(save.calls.size(), 3);
        m_clock->advance(3s);
        QCOMPARE(save.calls.size(), 3); // the pause has grown to 4 s
        m_clock->advance(2s);
        QCOMPARE(save.calls.size(), 4); // the fourth try stores it
        QTRY_COMPARE(keeper.count(), 0);
        m_clock->advance(10s);
        QCOMPARE(save.calls.size(), 4);
        QCOMPARE(unsaved.size(), 1); // told once, not at every try
    }

    void aClosedStickerWithNothingPendingIsLetGo()
    {
        FakeSave save;
        StickerSaveKeeper keeper;
        StickerSaveQueue *queue = keeper.acquire(uuid(2), save.operation());
        queue->schedule(payload(1));
        m_clock->advance(1s);
        keeper.release(uuid(2));
        QCOMPARE(keeper.count(), 0);
        QCOMPARE(save.calls.size(), 1);
    }

    // ---- Bounded input ----

    void boundedEdit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        QTest::newRow("within the limit") << "abc" << "abcd" << 5 << "abcd" << 4;
        QTest::newRow("paste cut to the room left") << "ab" << "aXYZWb" << 4 << "aXYb" << 3;
        QTest::newRow("typing at the limit is refused") << "abcd" << "abcde" << 4 << "abcd" << 4;
        QTest::newRow("text over the limit is never cut") << "abcdef" << "abcdefg" << 4 << "abcdef" << 6;
        QTest::newRow("deleting from text over the limit") << "abcdef" << "abcde" << 4 << "abcde" << 5;
        QTest::newRow("replacing within text over the limit") << "abcdef" << "abXdef" << 4 << "abXdef" << 3;
        QTest::newRow("emoji count as one") << "a" << "a👍🏽" << 2 << "a👍🏽" << 5;
        QTest::newRow("an emoji is never split") << "ab" << "ab👍🏽c" << 3 << "ab👍🏽" << 6;
    }
    void boundedEdit()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        qsizetype at = -1;
        QCOMPARE(RecordRules::boundedEdit(before, after, limit, &at), expected);
        QCOMPARE(at, caret);
    }

    // ---- Record pane ----

    void contentByKind_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<int>("content");
        using C = RecordRules::Content;
        auto lib = [](const QString &kind) { return WorkspaceRecord::ofLibrary(libraryItem(1, kind, "x")); };
        QTest::newRow("doc") << lib("doc") << int(C::doc);
        QTest::newRow("Doc in other case: viewer") << lib("Doc") << int(C::viewer);
        QTest::newRow("TABLE in other case: viewer") << lib("TABLE") << int(C::viewer);
        QTest::newRow("table") << lib("table") << int(C::table);
        QTest::newRow("canvas") << lib("canvas") << int(C::canvas);
        QTest::newRow("sticker") << lib("sticker") << int(C::sticker);
        QTest::newRow("document") << lib("document") << int(C::documentPreview);
        QTest::newRow("image") << lib("image") << int(C::viewer);
        QTest::newRow("empty kind") << lib("") << int(C::viewer);
        QTest::newRow("later") << WorkspaceRecord::ofDeferred(deferredItem(2, DeferredItemType::readLater))
                               << int(C::viewer);
    }
    void contentByKind()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(int, content);
        QCOMPARE(int(RecordRules::contentFor(record)), content);
    }

    void metadataGrid_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("status");
        auto lib = [](const QString &kind, const QString &status, QSet<QUuid> folders) {
            NativeLibraryItem item = libraryItem(1, kind, "x");
            item.processingStatus = status;
            return WorkspaceRecord::ofLibrary(item, folders);
        };
        DeferredItem done = deferredItem(3, DeferredItemType::task);
        done.status = DeferredStatus::completed;
        QTest::newRow("link in two folders: the first in the store's order")
            << lib("link", "ready", {uuid(20), uuid(10)}) << "link" << "ten" << copy(L::ready);
        QTest::newRow("unknown folder skipped") << lib("image", "pending", {uuid(99), uuid(20)}) << "image"
                                                << "twenty" << copy(L::processing);
        QTest::newRow("no folder") << lib("link", "processing", {}) << "link" << copy(L::allItems)
                                   << copy(L::processing);
        QTest::newRow("failed") << lib("link", "failed", {}) << "link" << copy(L::allItems) << copy(L::failed);
        QTest::newRow("any other status is ready") << lib("link", "", {}) << "link" << copy(L::allItems)
                                                   << copy(L::ready);
        QTest::newRow("completed to-do") << WorkspaceRecord::ofDeferred(done) << copy(L::todo) << copy(L::allItems)
                                         << copy(L::completed);
        QTest::newRow("open read-later")
            << WorkspaceRecord::ofDeferred(deferredItem(4, DeferredItemType::readLater)) << copy(L::later)
            << copy(L::allItems) << copy(L::ready);
    }
    void metadataGrid()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(QString, type);
        QFETCH(QString, folder);
        QFETCH(QString, status);
        const QList<FavoriteFolder> folders{Fixture::folder(10, std::nullopt, "ten"),
                                            Fixture::folder(20, std::nullopt, "twenty")};
        const auto language = NativeLocalization::currentLanguage();
        QCOMPARE(RecordRules::typeLabel(record, language), type);
        QCOMPARE(RecordRules::folderLabel(record, folders, language), folder);
        QCOMPARE(RecordRules::statusLabel(record, language), status);
    }

    // ---- Inner browser ----

    void navigationPolicy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http") << "http://example.org/a" << true;
        QTest::newRow("https in capitals") << "HTTPS://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<script>1</script>" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:a@example.org" << false;
        QTest::newRow("unknown scheme") << "quorrel-x://open?item=1" << false;
        QTest::newRow("no scheme") << "example.org" << false;
    }
    void navigationPolicy()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(BrowserCapture::allowsNavigation(QUrl(address)), allowed);
    }

    void capturablePages_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("capturable");
        QTest::newRow("https") << "https://example.org/a" << true;
        QTest::newRow("user name") << "https://ann@example.org/a" << false;
        QTest::newRow("user and password") << "https://ann:secret@example.org/a" << false;
        QTest::newRow("file") << "file:///tmp/a.html" << false;
        QTest::newRow("about") << "about:blank" << false;
    }
    void capturablePages()
    {
        QFETCH(QString, address);
        QFETCH(bool, capturable);
        QCOMPARE(BrowserCapture::isCapturablePage(QUrl(address)), capturable);
    }

    void selectionText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected"); // null: refused
        QTest::newRow("trimmed, inner breaks kept") << "\n  a b\nc  \n" << "a b\nc";
        QTest::newRow("only white space") << " \n\t " << QString();
        QTest::newRow("exactly the limit") << QString(10000, u'x') << QString(10000, u'x');
        QTest::newRow("one unit more") << QString(10001, u'x') << QString();
        QTest::newRow("limit after trimming") << "  " + QString(10000, u'x') + "\n" << QString(10000, u'x');
    }
    void selectionText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const auto text = BrowserCapture::selectionText(raw);
        QCOMPARE(text.has_value(), !expected.isNull());
        if (text)
            QCOMPARE(*text, expected);
    }

    void passageLink_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString example = QStringLiteral("Quick test, one - two.  Next sentence.\nSecond line");
        QTest::newRow("worked example")
            << "https://example.org/p#intro" << example
            << "https://example.org/p#intro:~:text=Quick%20test%2C%20one%20%2D%20two.%20Next%20sentence.%20Second%20line";
        QTest::newRow("no fragment") << "https://example.org/p" << "a-b"
                                     << "https://example.org/p#:~:text=a%2Db";
        QTest::newRow("fragment only a directive is replaced")
            << "https://example.org/p#:~:text=old" << "new" << "https://example.org/p#:~:text=new";
        QTest::newRow("fragment before a directive is kept")
            << "https://example.org/p#intro:~:text=old" << "new" << "https://example.org/p#intro:~:text=new";
        QTest::newRow("240 units keep the directive")
            << "https://example.org/p" << QString(240, u'a') << "https://example.org/p#:~:text=" + QString(240, u'a');
        QTest::newRow("241 units: no directive, no fragment")
            << "https://example.org/p" << QString(241, u'a') << "https://example.org/p";
        QTest::newRow("241 units after collapsing, own fragment kept")
            << "https://example.org/p?q=1#top" << QString(120, u'a') + "\n\n  " + QString(120, u'b')
            << "https://example.org/p?q=1#top";
        QTest::newRow("UTF-8 bytes in upper-case hex")
            << "https://example.org/" << "é 中~_." << "https://example.org/#:~:text=%C3%A9%20%E4%B8%AD~_.";
    }
    void passageLink()
    {
        QFETCH(QString, page);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BrowserCapture::passageLink(QUrl(page), text), expected);
    }

    void stickerTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("worked example") << "Quick test, one - two.  Next sentence.\nSecond line"
                                        << "Quick test, one - two.";
        QTest::newRow("Chinese sentence end") << "第一句。第二句。" << "第一句。";
        QTest::newRow("a dot inside a word is no end") << "e.g. this" << "e.g.";
        QTest::newRow("no sentence end: the whole line") << "just  a\tline\nnext" << "just a line";
        QTest::newRow("first line with text") << "\n\n  \u2028Hello there! More" << "Hello there!";
        QTest::newRow("64 characters stay") << QString(64, u'a') << QString(64, u'a');
        QTest::newRow("65 characters: 63 and an ellipsis") << QString(65, u'a') << QString(63, u'a') + u'…';
        QTest::newRow("spaces before the ellipsis trimmed")
            << QString(62, u'a') + " " + QString(10, u'b') << QString(62, u'a') + u'…';
    }
    void stickerTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QCOMPARE(BrowserCapture::stickerTitle(text), title);
    }

    // Seven tabs shown one after another: the seventh drops the first tab's
    // page, which is made afresh when the first tab shows again.
    void pagePoolKeepsSixLivePages()
    {
        InnerBrowserPagePool &pool = InnerBrowserPagePool::shared();
        QList<QUuid> tabs;
        QHash<QUuid, int> made;
        auto show = [&](const QUuid &tab) {
            bool created = false;
            QObject *page = pool.take(tab, [&] { ++made[tab]; return new QObject; }, &created);
            return std::pair(page, created);
        };
        QList<QPointer<QObject>> pages;
        for (int i = 1; i <= 7; ++i) {
            tabs << uuid(100 + i);
            pages << show(tabs.last()).first;
        }
        QCOMPARE(pool.useOrder(), tabs.mid(1));
        QVERIFY(!pool.contains(tabs[0]));
        QTRY_VERIFY(!pages[0]);

        // A pooled tab: the same page, no new one, now the most recent.
        const auto [again, createdAgain] = show(tabs[3]);
        QCOMPARE(again, pages[3].data());
        QVERIFY(!createdAgain);
        QCOMPARE(pool.useOrder().last(), tabs[3]);

        // The first tab again: a new page, and the least recently shown (tab 2) goes.
        QVERIFY(show(tabs[0]).second);
        QCOMPARE(made[tabs[0]], 2);
        QVERIFY(!pool.contains(tabs[1]));
        QCOMPARE(pool.useOrder().size(), InnerBrowserPagePool::limit);

        // Closing a tab discards its page; closing one already dropped changes nothing.
        pool.discard(tabs[4]);
        QVERIFY(!pool.contains(tabs[4]));
        const auto order = pool.useOrder();
        pool.discard(tabs[1]);
        QCOMPARE(pool.useOrder(), order);
        pool.discardAll();
        QVERIFY(pool.useOrder().isEmpty());
    }

private:
    std::unique_ptr<ManualClock> m_clock;
};

QTEST_GUILESS_MAIN(TestRecordRules)
#include "tst_record_rules.moc"
