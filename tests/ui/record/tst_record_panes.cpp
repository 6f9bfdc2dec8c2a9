// The record pane and what it hosts, over a view model of a store signed in to
// the local backend: the content each record gets (editor placeholders and the
// hook that replaces them, a fresh editor per record), the viewer's items, the
// link card's gate, the sticker page's saves and limits, the image info sheet,
// the lightbox's caption and the image preview's close on a record switch.
// Each view is also rendered in light and dark into
// <build>/tests/ui/record/record_render/.

#include "DesignSystem/Cards.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "Detail/DetailPanes.h"
#include "Detail/Record/DetailEditorHosts.h"
#include "Detail/Record/DetailRecordViewer.h"
#include "Detail/Record/DetailStickerEditor.h"
#include "Detail/Record/ImageSheets.h"
#include "Detail/Record/ImageStage.h"
#include "LocalBackendStore.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"
#include "Platform/UserSettings.h"
#include "Texts/NativeLocalization.h"
#include "TestRun.h"
#include "Workspace/WorkspaceVM.h"
#include "WorkspaceFixtures.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QTextLayout>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(WorkspaceRecord)

using namespace std::chrono_literals;
using namespace Fixture;

namespace {

// Pictures for the viewer and the sheets: a 300 × 200 block, or none for
// addresses on the host "missing.example".
class Pictures : public RemoteImageSource {
public:
    // Answers before it returns, so a test can look at the picture right after building a widget.
    // The address is logged before the host is checked, which means that failed pictures count as
    // requested too. The size and the owner passed in are ignored.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        requested << url;
        if (url.host() == u"missing.example") {
            done({});
            return;
        }
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor(70, 120, 180));
        done(image);
    }
    QList<QUrl> requested;
};

// The fixture is built with an empty title, which is then replaced by the optional. That keeps "no
// title" (nullopt) distinct from an empty one, a difference the fallback names depend on.
NativeLibraryItem item(int n, const QString &kind, std::optional<QString> title = std::nullopt,
                       const QString &url = {})
{
    NativeLibraryItem value = libraryItem(n, kind, QString(), url);
    value.title = std::move(title);
    value.processingStatus = QStringLiteral("ready");
    return value;
}

} // namespace

class TestRecordPanes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        // A fixed scheme and reduced motion keep the results from following the settings of the
        // machine that runs the tests.
        Theme::shared().setOverride(false);
        Theme::shared().setReduceMotionOverride(true);
        // The sources are handed over as plain pointers to a member of this class, so
        // cleanupTestCase takes them out again before the member is destroyed.
        RemoteImageSource::setThumbnails(&m_pictures);
        RemoteImageSource::setSiteIcons(&m_pictures);
        // Records what would have left the program. Tests read m_opened both to prove that a link
        // was opened and to prove that none was.
        LinkGate::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        // The pictures go next to the test binary, so the place does not depend on the working
        // directory.
        m_out = QDir(QCoreApplication::applicationDirPath());
        m_out.mkpath(QStringLiteral("record_render"));
        m_out.cd(QStringLiteral("record_render"));
    }
    void cleanupTestCase()
    {
        LinkGate::setOpener({});
        RemoteImageSource::setThumbnails(nullptr);
        RemoteImageSource::setSiteIcons(nullptr);
        Theme::shared().setOverride(std::nullopt);
        Theme::shared().setReduceMotionOverride(std::nullopt);
        m_env.stop();
    }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_opened.clear();
    }
    void cleanup()
    {
        // The factories set in a test capture that test's locals by reference. They have to be
        // gone before a later test builds a pane for a table or a canvas.
        DetailEditorHosts::setTableEditorFactory({});
        DetailEditorHosts::setCanvasEditorFactory({});
        m_vm.reset();
        Clock::setShared(nullptr);
    }

    // ---- What fills a record tab ----

    void eachRecordGetsItsOwnEditor()
    {
        WorkspaceVM &vm = *m_vm;
        const auto tableA = WorkspaceRecord::ofLibrary(item(1, "table", QStringLiteral("Budget")));
        const auto tableB = WorkspaceRecord::ofLibrary(item(2, "table", QStringLiteral("Trips")));
        const auto canvasA = WorkspaceRecord::ofLibrary(item(3, "canvas", QStringLiteral("Board")));
        const auto canvasB = WorkspaceRecord::ofLibrary(item(4, "canvas", QStringLiteral("Map")));

        // No factory is set yet, so the pane falls back to the placeholder that names the editor.
        DetailRecordPane pane(vm, tableA);
        auto *placeholder = qobject_cast<DetailEditorPlaceholder *>(pane.content());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->editorName(), QStringLiteral("Table editor"));

        // The hook: the editor gets the record it is built for, a new one per record.
        QList<QUuid> built;
        // Setting the factory leaves the placeholder of the open record alone. The first editor is
        // built at the next change of record, so the list of built ids starts with 2 and not with
        // 1.
        DetailEditorHosts::setTableEditorFactory([&](WorkspaceVM &, const WorkspaceRecord &record, QWidget *parent) {
            built << record.id();
            auto *editor = new QWidget(parent);
            editor->setObjectName(QStringLiteral("table-") + record.title().value_or(QString()));
            return editor;
        });
        DetailEditorHosts::setCanvasEditorFactory([&](WorkspaceVM &, const WorkspaceRecord &record, QWidget *parent) {
            built << record.id();
            return new QWidget(parent);
        });
        pane.setRecord(tableB);
        // A QPointer turns null when its widget is deleted. The later comparison therefore holds
        // even if the new editor happens to be allocated at the old address.
        QPointer<QWidget> first = pane.content();
        QCOMPARE(first->objectName(), QStringLiteral("table-Trips"));
        pane.setRecord(tableB); // the same record again keeps its editor
        QCOMPARE(pane.content(), first.data());
        pane.setRecord(tableA);
        QVERIFY(pane.content() != first);
        pane.setRecord(canvasA);
        QPointer<QWidget> canvas = pane.content();
        pane.setRecord(canvasB);
        QVERIFY(pane.content() != canvas);
        // Four editors for five calls: 2 for Trips, nothing for the repeated Trips, 1 for Budget,
        // then 3 and 4 for the canvases. Going from canvas to canvas builds anew as well, although
        // the kind is the same.
        QCOMPARE(built, (QList<QUuid>{uuid(2), uuid(1), uuid(3), uuid(4)}));

        pane.setRecord(WorkspaceRecord::ofLibrary(item(5, "sticker", QStringLiteral("S"))));
        QVERIFY(qobject_cast<StickerDetailHost *>(pane.content()));
        // The kind is matched by its exact letters: "Table" with a capital is not a table, so it
        // gets the general viewer and the factory is not called.
        pane.setRecord(WorkspaceRecord::ofLibrary(item(6, "Table", QStringLiteral("T"))));
        QVERIFY(qobject_cast<DetailRecordViewer *>(pane.content()));
    }

    void selectingAnotherRecordClosesTheImagePreview()
    {
        WorkspaceVM &vm = *m_vm;
        NativeLibraryItem image = item(10, "image", QStringLiteral("Photo"));
        image.imageURL = QUrl(QStringLiteral("https://img.example/10.png"));
        NativeLibraryItem other = item(11, "image", QStringLiteral("Other"));
        other.imageURL = QUrl(QStringLiteral("https://img.example/11.png"));
        QWidget window;
        window.resize(800, 600);
        auto *pane = new DetailRecordPane(vm, WorkspaceRecord::ofLibrary(image), &window);
        pane->resize(800, 600);
        window.show();
        auto *viewer = qobject_cast<DetailRecordViewer *>(pane->content());
        // Checked before the click, since the viewer may have no picture to click on.
        QVERIFY(viewer && viewer->fullPicture());
        QTest::mouseClick(viewer->fullPicture(), Qt::LeftButton);
        QVERIFY(pane->imagePreviewOpen());
        // With only a preview address, that address is the full one.
        QCOMPARE(m_pictures.requested.last(), QUrl(QStringLiteral("https://img.example/10.png")));
        pane->setRecord(WorkspaceRecord::ofLibrary(image)); // an update of the same record
        QVERIFY(pane->imagePreviewOpen());
        pane->setRecord(WorkspaceRecord::ofLibrary(other));
        // The preview may close a moment after the switch, so this polls instead of checking at
        // once.
        QTRY_VERIFY(!pane->imagePreviewOpen());
    }

    // ---- Viewer ----

    void viewerItems_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<QStringList>("items");
        DeferredItem later = deferredItem(20, DeferredItemType::readLater, "Article");
        later.url = QUrl(QStringLiteral("https://news.example/a"));
        later.imageURL = QUrl(QStringLiteral("https://img.example/a.png"));
        later.notes = QStringLiteral("read on the train");
        // A copy of the read-later item that keeps its picture address, so the missing thumbnail
        // in the expected list comes from the type alone. The notes are cleared to drop the note
        // item as well.
        DeferredItem todo = later;
        todo.id = uuid(21);
        todo.itemType = DeferredItemType::task;
        todo.notes.reset();
        NativeLibraryItem bare = item(22, "image", QStringLiteral("No picture"));
        NativeLibraryItem link = item(23, "link", QStringLiteral("Site"), QStringLiteral("https://site.example/p"));
        // The note and the text are present but empty. They must count as absent, or the viewer
        // would show empty blocks.
        link.metadata.insert(QStringLiteral("user_note"), QString());
        link.bodyText = QString();
        NativeLibraryItem noted = link;
        noted.id = uuid(24);
        noted.metadata.insert(QStringLiteral("user_note"), QStringLiteral("keep"));
        noted.bodyText = QStringLiteral("one\n\nthree");
        NativeTrashEntry trashed;
        trashed.id = uuid(25);
        trashed.title = QStringLiteral("Gone");
        // The entry has an address, yet the expected list has no link card for it.
        trashed.url = QUrl(QStringLiteral("https://gone.example/"));
        trashed.deletedAt = at(0);
        QTest::newRow("read-later with picture and notes")
            << WorkspaceRecord::ofDeferred(later)
            << QStringList{"editButton", "laterThumbnail", "note", "linkCard", "metaGrid"};
        QTest::newRow("to-do with the same picture shows none")
            << WorkspaceRecord::ofDeferred(todo) << QStringList{"editButton", "linkCard", "metaGrid"};
        QTest::newRow("image without any address") << WorkspaceRecord::ofLibrary(bare) << QStringList{"metaGrid"};
        QTest::newRow("link with an empty note and text")
            << WorkspaceRecord::ofLibrary(link) << QStringList{"linkCard", "metaGrid"};
        QTest::newRow("link with text and note")
            << WorkspaceRecord::ofLibrary(noted) << QStringList{"bodyText", "note", "linkCard", "metaGrid"};
        QTest::newRow("trash shows at most its title") << WorkspaceRecord::ofTrash(trashed) << QStringList{"trashTitle"};
    }
    void viewerItems()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(QStringList, items);
        DetailRecordViewer viewer(*m_vm, record);
        // The lists are compared in order, so a block that moves fails the test just like one that
        // is missing.
        QCOMPARE(viewer.shownItems(), items);
        // The blank line in the middle of the text has to survive as an empty entry of its own.
        if (items.contains(QStringLiteral("bodyText")))
            QCOMPARE(viewer.bodyLines(), (QStringList{"one", "", "three"}));
    }

    // The card opens web addresses in a browser tab; anything else stays shut.
    void linkCardOpensWebAddressesOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("tabTitle"); // null: no tab
        QTest::newRow("titled") << "https://site.example/p" << std::optional<QString>("Site") << "Site";
        QTest::newRow("no title: the host") << "https://site.example/p" << std::optional<QString>() << "site.example";
        QTest::newRow("javascript") << "javascript:alert(1)" << std::optional<QString>("x") << QString();
        QTest::newRow("file") << "file:///etc/passwd" << std::optional<QString>("x") << QString();
    }
    void linkCardOpensWebAddressesOnly()
    {
        QFETCH(QString, address);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, tabTitle);
        NativeLibraryItem link = item(30, "link", title, address);
        DetailRecordViewer viewer(*m_vm, WorkspaceRecord::ofLibrary(link));
        // A refused address may lead to no card or to a card that opens nothing. Both outcomes
        // pass, but a missing card is accepted just for the rows that expect no tab.
        if (!viewer.linkCard()) {
            QVERIFY(tabTitle.isNull());
            return;
        }
        viewer.linkCard()->click();
        // The test is for a null string, not an empty one: the rows that expect no tab pass
        // QString().
        if (tabTitle.isNull()) {
            QVERIFY(m_vm->detailTabs().isEmpty());
            return;
        }
        QCOMPARE(m_vm->detailTabs().size(), 1);
        QCOMPARE(m_vm->detailTabs().first().title, tabTitle);
        QCOMPARE(m_vm->detailTabs().first().browserURL, QUrl(address));
        QVERIFY(m_opened.isEmpty()); // never outside the program
    }

    // A store change the viewer did not ask for (a to-do added elsewhere) leaves its
    // widgets, its scroll position and the focus where the reader had them.
    void viewerKeepsItsPlaceAcrossStoreChanges()
    {
        // Eighty lines in a window 400 high give a scroll range far beyond the position used
        // below, so 900 is not cut back at the end of the range.
        QStringList lines;
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("line %1").arg(i);
        NativeLibraryItem link = item(31, "link", QStringLiteral("Site"), QStringLiteral("https://site.example/p"));
        link.bodyText = lines.join(u'\n');
        QWidget window;
        window.resize(600, 400);
        auto *viewer = new DetailRecordViewer(*m_vm, WorkspaceRecord::ofLibrary(link), &window);
        viewer->resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The range grows once the layout has run. Setting the position earlier would clamp it to
        // a smaller maximum.
        QTRY_VERIFY(viewer->verticalScrollBar()->maximum() > 1000);
        viewer->verticalScrollBar()->setValue(900);
        QVERIFY(viewer->linkCard());
        viewer->linkCard()->setFocus();
        // Guarded pointers to the inner widget and the card. A rebuild would delete these and
        // leave null, which the comparisons below would show.
        QPointer<QWidget> column = viewer->widget();
        QPointer<QWidget> card = viewer->linkCard();

        // The spy is set up before the task is created, so a change announced while the task is
        // still being saved is counted too.
        QSignalSpy changed(m_vm.get(), &WorkspaceVM::recordsChanged);
        QVERIFY(run(m_env.store().createTaskAsync(QStringLiteral("Unrelated"), QString(), std::nullopt,
                                                  TaskPriority::normal, std::nullopt))
                    .value.value_or(false));
        QTRY_VERIFY(changed.count() > 0);
        viewer->setRecord(WorkspaceRecord::ofLibrary(link)); // the same record handed again
        QCoreApplication::processEvents();
        QCOMPARE(viewer->widget(), column.data());
        QCOMPARE(viewer->linkCard(), card.data());
        QCOMPARE(viewer->verticalScrollBar()->value(), 900);
        // Asks the window and not the application, so the check holds even when the window is not
        // the active one.
        QCOMPARE(window.focusWidget(), card.data());

        // A change of what it shows is applied in place: the rest stays.
        link.metadata.insert(QStringLiteral("user_note"), QStringLiteral("added"));
        viewer->setRecord(WorkspaceRecord::ofLibrary(link));
        QCOMPARE(viewer->shownItems(), (QStringList{"bodyText", "note", "linkCard", "metaGrid"}));
        QCOMPARE(viewer->linkCard(), card.data());
        // The note is inserted above the link card, and still neither the card nor the scroll
        // position changes.
        QCOMPARE(viewer->verticalScrollBar()->value(), 900);
    }

    // ---- Sticker page ----

    // An open sticker takes a new interface language at once: its placeholders and its state.
    void stickerEditorSpeaksANewLanguageAtOnce()
    {
        // Starts from a fixed language, so the first check does not depend on the system's own.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
        // Runs on every way out, including the early return of a failed check, so later tests do
        // not inherit German. The setting goes first and the event follows, as widgets read the
        // language when the event arrives.
        const auto restore = qScopeGuard([] {
            UserSettings::shared().remove(NativeLocalization::languageSettingKey);
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(qApp, &change);
        });
        StickerDetailHost host(*m_vm, WorkspaceRecord::ofLibrary(item(64, "sticker", std::nullopt)));
        host.resize(700, 600);
        host.show();
        const auto german = NativeAppLanguage::german;
        QCOMPARE(host.titleField()->placeholderText(), WorkspaceCopy::t(L::titlePlaceholder, NativeAppLanguage::english));
        // As the application switches: the setting, then every widget hears of it.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, QStringLiteral("de"));
        // The event is sent to the host directly, with the setting already changed. The host has
        // to pass the new language on to its children, such as the body's placeholder and the word
        // count.
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&host, &change);
        QCOMPARE(host.titleField()->placeholderText(), WorkspaceCopy::t(L::titlePlaceholder, german));
        auto *body = host.findChild<QTextEdit *>(QStringLiteral("stickerBody"));
        QVERIFY(body);
        QCOMPARE(body->placeholderText(), WorkspaceCopy::t(L::notePlaceholder, german));
        // The label's text is a pattern with {n} in it. The sticker has no text, so zero is filled
        // in.
        QCOMPARE(host.wordsLabel()->text(), WorkspaceCopy::t(L::docStatsWords, german).replace("{n}", "0"));
    }

    void stickerSavesUserEditsWithinTheStoreLimits()
    {
        // Time stands still until advance is called, so the typing pause can be tested to the
        // millisecond without real waiting.
        ManualClock clock;
        Clock::setShared(&clock);
        NativeAppState &store = m_env.store();
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt)).value.value_or(false));
        const QString longText = QString(12000, u'x'); // written by another client, over every limit
        const auto created = run(store.createLibrarySticker(store.folders().first().id, std::nullopt,
                                                            QStringLiteral("short"), QStringLiteral("file:///tmp/x")));
        QVERIFY(created.value && *created.value);
        WorkspaceRecord record = WorkspaceRecord::ofLibrary(**created.value);
        // Recording starts after the sticker is created, so the requests counted below come from
        // the page.
        m_env.record();

        auto host = std::make_unique<StickerDetailHost>(*m_vm, record);
        host->resize(700, 600);
        host->show();
        // Stored without a title: the field starts from the name the sticker goes by elsewhere.
        QCOMPARE(host->titleField()->text(), copy(L::untitledSticker));
        QVERIFY(!host->sourceLine()); // a file address shows no source line
        // The stored text "short" is a single word, hence the 1.
        QCOMPARE(host->wordsLabel()->text(), copy(L::docStatsWords).replace("{n}", "1"));
        // Two seconds is longer than the pause after which an edit is saved (800 ms is enough in
        // the retry test). A write caused by filling the fields would have gone out by now.
        clock.advance(2s);
        QVERIFY(m_env.requests("PATCH", "/rest/v1/library_items").isEmpty()); // showing is no edit

        // Pasting far over the limit keeps what fits.
        host->bodyEditor()->setFocus();
        host->bodyEditor()->moveCursor(QTextCursor::End);
        // The text already holds five characters, so 12,000 more go past the limit. The paste is
        // cut to fit and not refused as a whole, which is why the size equals the limit exactly.
        host->bodyEditor()->insertPlainText(longText);
        QCOMPARE(host->bodyText().size(), StickerDetailHost::bodyLimit);
        QTest::keyClicks(host->titleField(), QString(50, QLatin1Char('t')));
        QCOMPARE(host->title().size(), StickerDetailHost::titleLimit);
        host->titleField()->clear();
        QTest::keyClicks(host->titleField(), QStringLiteral("Plan"));
        // Well inside the typing pause, so nothing has been sent by the time the host is
        // destroyed. The write that follows is caused by the closing.
        clock.advance(100ms);
        host.reset(); // closed before the pause ends: the keystrokes still go out
        QVERIFY(waitUntil([&] { return !m_env.requests("PATCH", "/rest/v1/library_items").isEmpty(); }));
        // Takes the last write, which has to carry the final title and the cut text together.
        const QJsonObject body = LocalBackendStore::bodyObject(m_env.requests("PATCH", "/rest/v1/library_items").last());
        QCOMPARE(body.value("title").toString(), QStringLiteral("Plan"));
        QCOMPARE(body.value("body_text").toString().size(), StickerDetailHost::bodyLimit);
        // The keeper holds the queue of a closed page until its change is stored. A count of zero
        // shows that it lets go afterwards.
        QVERIFY(waitUntil([&] { return StickerDetailHost::keeper(*m_vm).count() == 0; }));
    }

    // The sticker's lines stand 24.5 points apart: between paragraphs, between the lines of a
    // wrapped one, and after typing a new line.
    void stickerLinesStandApartEvenly()
    {
        NativeLibraryItem sticker = item(65, "sticker", QStringLiteral("Spacing"));
        // Sixty letters are replaced five at a time, which gives twelve times "word ". After "two
        // " that is too long for one line at a width of 420, so the second paragraph wraps.
        sticker.bodyText = QStringLiteral("one\ntwo ") + QString(60, u'w').replace(QLatin1String("wwwww"), QLatin1String("word "));
        StickerDetailHost host(*m_vm, WorkspaceRecord::ofLibrary(sticker));
        host.resize(420, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTextEdit *body = host.bodyEditor();
        // Clicks near the lower right corner to give the editor the focus as a user would.
        // Ctrl+End then puts the cursor at the end wherever the click left it.
        QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, body->viewport()->rect().bottomRight() - QPoint(4, 4));
        QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(body, Qt::Key_Return);
        QTest::keyClicks(body, QStringLiteral("last"));
        QCoreApplication::processEvents();
        // The top of each visual line, in order, as the editor lays it out.
        QList<qreal> tops;
        // A line's y counts from the top of its block, so the block's own top is added to get
        // positions that can be compared across paragraphs.
        for (QTextBlock block = body->document()->begin(); block.isValid(); block = block.next())
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                tops << body->document()->documentLayout()->blockBoundingRect(block).top() + block.layout()->lineAt(i).y();
        // The least that can be there is "one", two lines of the wrapped paragraph, and "last".
        // With fewer, the spacing inside a wrapped paragraph would go untested.
        QVERIFY2(tops.size() >= 4, qPrintable(QString::number(tops.size()))); // the second paragraph wraps
        // Half a point of tolerance leaves room for rounding in the layout. The message names the
        // line and the distance measured.
        for (int i = 1; i < tops.size(); ++i)
            QVERIFY2(qAbs(tops.at(i) - tops.at(i - 1) - 24.5) <= 0.5,
                     qPrintable(QStringLiteral("line %1: %2").arg(i).arg(tops.at(i) - tops.at(i - 1))));
    }

    // As in a document's title, the keys that end a title carry the writing on into the text,
    // at its start, and change neither.
    void stickerTitleGoesOnIntoTheText_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Down at the title's end") << int(Qt::Key_Down);
    }
    void stickerTitleGoesOnIntoTheText()
    {
        QFETCH(int, key);
        NativeLibraryItem sticker = item(66, "sticker", QStringLiteral("Plan"));
        sticker.bodyText = QStringLiteral("first line\nsecond line");
        StickerDetailHost host(*m_vm, WorkspaceRecord::ofLibrary(sticker));
        host.resize(420, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QLineEdit *title = host.titleField();
        // The click gives the title the focus but may land anywhere in the text, so End moves the
        // cursor behind the last letter. The row for the Down key depends on that position.
        QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
        QTest::keyClick(title, Qt::Key_End);
        // The key goes to whichever widget has the focus, as a real key press would, and to the
        // title if none has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : title, Qt::Key(key));
        QCoreApplication::processEvents();
        QCOMPARE(host.focusWidget(), host.bodyEditor());
        // Position 0 is the start of the text. The cursor must not land at its end or where it
        // last stood.
        QCOMPARE(host.bodyEditor()->textCursor().position(), 0);
        QCOMPARE(host.title(), QStringLiteral("Plan"));
        // Return must move the focus without also putting a line break into the text it moves to.
        QCOMPARE(host.bodyText(), QStringLiteral("first line\nsecond line"));
    }

    void stickerShowsAFailedSaveAndRetries()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        NativeAppState &store = m_env.store();
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt)).value.value_or(false));
        const auto created = run(store.createLibrarySticker(store.folders().first().id, QStringLiteral("Idea"),
                                                            QStringLiteral("first"), QStringLiteral("https://src.example/a")));
        QVERIFY(created.value && *created.value);
        StickerDetailHost host(*m_vm, WorkspaceRecord::ofLibrary(**created.value));
        host.resize(700, 600);
        host.show();
        QCOMPARE(host.titleField()->text(), QStringLiteral("Idea"));
        QVERIFY(host.sourceLine());
        QTest::mouseClick(static_cast<QWidget *>(host.sourceLine()), Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://src.example/a"))});

        // The next write is answered with 500. The retry further down gets through, so the refusal
        // is used up by the first attempt.
        m_env.failNext("PATCH", "/rest/v1/library_items*", 500);
        host.bodyEditor()->selectAll();
        // Typing replaces the selected text, so the body becomes "second" and not "firstsecond".
        QTest::keyClicks(host.bodyEditor(), QStringLiteral("second"));
        // Long enough for the typing pause to end and the write to go out. The clock is not moved
        // again, so the write after the error comes from the button and not from a timed retry.
        clock.advance(800ms);
        QVERIFY(waitUntil([&] { return host.queue()->status() == StickerSaveQueue::Status::error; }));
        QCOMPARE(host.statusLabel()->text(), copy(L::docSaveError));
        QVERIFY(host.retryButton()->isVisible());
        host.retryButton()->click();
        QVERIFY(waitUntil([&] { return host.queue()->status() == StickerSaveQueue::Status::saved; }));
        QCOMPARE(host.statusLabel()->text(), copy(L::docSaved));
        QVERIFY(!host.retryButton()->isVisible());
        // Checks the store and not the page: the retry has to bring the typed text into the item
        // itself.
        QCOMPARE(m_env.store().libraryItems().first().bodyText, QStringLiteral("second"));
    }

    // A closed sticker whose change the backend refuses: only what sending again can
    // change is sent again (with a growing pause), the user is told once, and the
    // change stays unsaved in the registry. A refusal keeps failing for as long as
    // it would be sent: one write is all it may cost.
    void stickerRefusalsAreRetriedOnlyWhenTheyCanPass_data()
    {
        QTest::addColumn<QString>("typed");   // the sticker's new text; empty fails the store's own check
        QTest::addColumn<int>("status");      // injected on the write, 0 for none
        QTest::addColumn<int>("times");       // how many writes it refuses
        QTest::addColumn<int>("writes");      // writes sent in thirty seconds
        QTest::addColumn<bool>("landed");     // stored in the end
        // The empty text is stopped by the store before anything is sent, so no refusal is
        // injected and the expected number of writes is zero.
        QTest::newRow("validation") << QString() << 0 << 0 << 0 << false;
        // A hundred refusals are more than thirty seconds of retries could use up. A single write
        // therefore shows that the queue gave up, not that the refusals ran out.
        QTest::newRow("backend validation") << QStringLiteral("too odd") << 422 << 100 << 1 << false;
        QTest::newRow("conflict") << QStringLiteral("conflicting") << 409 << 100 << 1 << false;
        QTest::newRow("forbidden") << QStringLiteral("not mine") << 403 << 100 << 1 << false;
        QTest::newRow("too large") << QStringLiteral("too much") << 413 << 100 << 1 << false;
        // One refusal and then success makes two writes. Unlike the 403 row, a 401 can pass when
        // it is sent again.
        QTest::newRow("spent session") << QStringLiteral("after refresh") << 401 << 1 << 2 << true;
        // Three refused writes and a fourth that lands. With growing pauses all four still have to
        // fit into the thirty seconds.
        QTest::newRow("server error") << QStringLiteral("after outage") << 500 << 3 << 4 << true;
        QTest::newRow("rate limit") << QStringLiteral("after limit") << 429 << 2 << 3 << true;
        QTest::newRow("time-out") << QStringLiteral("after time-out") << 408 << 2 << 3 << true;
    }
    void stickerRefusalsAreRetriedOnlyWhenTheyCanPass()
    {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(int, writes);
        QFETCH(bool, landed);
        ManualClock clock;
        Clock::setShared(&clock);
        NativeAppState &store = m_env.store();
        UnsavedWork &unsaved = UnsavedWork::of(store);
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt)).value.value_or(false));
        const auto created = run(store.createLibrarySticker(store.folders().first().id, QStringLiteral("Idea"),
                                                            QStringLiteral("first"), std::nullopt));
        QVERIFY(created.value && *created.value);
        const QUuid id = (**created.value).id;
        // Status 0 marks the row without an injection, where the refusal comes from the store's
        // own check.
        if (status)
            m_env.failNext("PATCH", "/rest/v1/library_items*", status, QStringLiteral("refused"), times);
        // A refusal not sent again leaves its injection behind for the next row.
        const auto cleanup = qScopeGuard([this] { m_env.backend().clearInjections(); });
        m_env.record();
        QStringList toasts;
        connect(m_vm.get(), &WorkspaceVM::toastChanged, this, [&] {
            // The signal also fires when a toast is taken away. Empty texts are skipped so that
            // one message is not counted twice.
            if (!m_vm->toast().isEmpty())
                toasts << m_vm->toast();
        });
        {
            // The inner block ends the page's life right after the typing, before the clock has
            // moved at all. What follows is the keeper's work alone.
            StickerDetailHost host(*m_vm, WorkspaceRecord::ofLibrary(**created.value));
            host.show();
            host.bodyEditor()->selectAll();
            if (typed.isEmpty())
                QTest::keyClick(host.bodyEditor(), Qt::Key_Delete);
            else
                QTest::keyClicks(host.bodyEditor(), typed);
            // The change is registered as unsaved while the typing pause is still running, not
            // just after a save has failed.
            QVERIFY(unsaved.isDirty(UnsavedWork::sticker, id));
        } // closed at once: the keeper sends the change
        const auto sent = [&] { return m_env.requests("PATCH", "/rest/v1/library_items").size(); };
        // No queue at all counts as idle, because the keeper drops a queue once its change is
        // stored.
        const auto idle = [&] {
            StickerSaveQueue *queue = StickerDetailHost::keeper(*m_vm).queue(id);
            return !queue || !queue->isBusy();
        };
        // Lets the write caused by closing get its answer before time moves on.
        QVERIFY(waitUntil(idle));
        // Thirty seconds of retry checks.
        for (int s = 0; s < 30; ++s) {
            // Goes on in steps of one second and waits for the answer each time. One leap of
            // thirty seconds could run past several retry times at once, and the count of writes
            // would be wrong.
            clock.advance(1s);
            QVERIFY(waitUntil(idle));
        }
        // The 500 row, for example, has three refusals and one success, so four writes. The 409
        // row has one.
        QCOMPARE(sent(), qsizetype(writes));
        // The registry has to agree with the outcome: clean when the text was stored, still dirty
        // when it was refused.
        QCOMPARE(unsaved.isDirty(UnsavedWork::sticker, id), !landed);
        if (landed) {
            QVERIFY(!typed.isEmpty());
            QCOMPARE(store.libraryItems().first().bodyText, typed);
            // A temporary failure may be reported or passed over in silence, but it must not be
            // reported at every attempt.
            QVERIFY(toasts.size() <= 1);
        } else {
            // Told once, not at every attempt.
            QCOMPARE(toasts.size(), 1);
            // The change is kept, waiting for the next edit or an explicit retry.
            StickerSaveQueue *queue = StickerDetailHost::keeper(*m_vm).queue(id);
            // The queue must still be there with the refused text in it, since the page that held
            // the text is gone.
            QVERIFY(queue && queue->pending());
            QCOMPARE(queue->pending()->body, typed);
            // The store keeps the old text after a refusal and does not show the change as if it
            // had been saved.
            QCOMPARE(store.libraryItems().first().bodyText, QStringLiteral("first"));
        }
    }

    // ---- Image info sheet ----

    // An image stored without a title opens with the name it goes by elsewhere, not an empty field.
    void infoSheetStartsFromTheDisplayTitleAndReportsFailure()
    {
        NativeAppState &store = m_env.store();
        // Exists just in this test and is not added to the store, which is what makes the save
        // below fail.
        NativeLibraryItem image = item(40, "image", std::nullopt);
        image.metadata.insert(QStringLiteral("user_note"), QStringLiteral("old note"));
        LibraryImageInfoSheet sheet(*m_vm, WorkspaceRecord::ofLibrary(image));
        QCOMPARE(sheet.titleField()->text(), copy(L::untitledImage));
        QCOMPARE(sheet.titleField()->placeholderText(), copy(L::titlePlaceholder));
        QCOMPARE(sheet.notesField()->toPlainText(), QStringLiteral("old note"));
        sheet.open();
        // The item is not in the backend: the save fails and the sheet stays with what was typed.
        sheet.titleField()->setText(QStringLiteral("Harbour"));
        sheet.save();
        // The saving state is set before save returns, so the buttons are locked before the user
        // can press one again.
        QVERIFY(sheet.isSaving());
        QVERIFY(!sheet.saveButton()->isEnabled() && !sheet.cancelButton()->isEnabled() && !sheet.closeButton()->isEnabled());
        QCOMPARE(static_cast<KitButton *>(sheet.saveButton())->text(), copy(L::syncing));
        sheet.reject(); // no way out while saving
        // Closing now would lose the typed title if the save failed, so reject leaves the sheet
        // open.
        QVERIFY(sheet.isVisible());
        QVERIFY(waitUntil([&] { return !sheet.isSaving(); }));
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.errorLine()->isVisible());
        const auto message = store.errorMessage();
        // The store's own message is preferred. The general text stands in when there is none or
        // it is empty.
        QCOMPARE(sheet.errorLine()->text(), message && !message->isEmpty() ? *message : copy(L::dataError));
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Harbour"));
    }

    // ---- Lightbox ----

    void lightboxCaption_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<std::optional<QString>>("caption");
        // Spaces and the line break around the title are removed, so "  Dock \n" gives "Dock".
        QTest::newRow("trimmed title") << WorkspaceRecord::ofLibrary(item(50, "image", QStringLiteral("  Dock \n")))
                                       << std::optional<QString>("Dock");
        // The expected text is taken from displayTitle of an identical item and not written out,
        // so the row holds in whatever language the test runs.
        QTest::newRow("no title: the fallback")
            << WorkspaceRecord::ofLibrary(item(51, "image", std::nullopt))
            << std::optional<QString>(item(51, "image").displayTitle());
        // A title that is just an address gives no caption at all, not the fallback name. The
        // capitals show that the scheme is compared without regard to case.
        QTest::newRow("an address in any case") << WorkspaceRecord::ofLibrary(item(52, "image", QStringLiteral("HTTPS://x.example/a.png")))
                                                << std::optional<QString>();
    }
    void lightboxCaption()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(std::optional<QString>, caption);
        QCOMPARE(ImageLightboxView::caption(record), caption);
    }

    void lightboxClosesOnThePictureNotOnTheVeil()
    {
        WorkspaceVM &vm = *m_vm;
        NativeLibraryItem image = item(53, "image", QStringLiteral("Dock"));
        image.fullImageURL = QUrl(QStringLiteral("https://img.example/full.png"));
        const auto record = WorkspaceRecord::ofLibrary(image);
        QWidget window;
        window.resize(900, 700);
        ImageSurfacesPresenter presenter(vm, &window, &window);
        window.show();
        vm.setImageLightboxRecord(record);
        ImageLightboxView *box = presenter.lightbox();
        QVERIFY(box);
        QCOMPARE(box->geometry(), window.rect());
        const QRectF picture = box->stage()->pictureRect();
        QVERIFY(!picture.isEmpty());
        // A picture smaller than the window shows at its own size, centred, never blown up.
        QCOMPARE(picture.size() * box->devicePixelRatioF(), QSizeF(300, 200));
        QCOMPARE(picture.center(), QRectF(box->rect()).center());
        // Buttons stand outside the picture, 12 px to its right.
        QCOMPARE(box->stage()->buttons().first()->x(), int(picture.right()) + 12);
        // The point (5, 5) lies on the veil, far outside the centred picture, and has to leave the
        // record set.
        QTest::mouseClick(box->stage(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(vm.imageLightboxRecord());
        QTest::mouseClick(box->stage(), Qt::LeftButton, {}, picture.center().toPoint());
        // The record is cleared by the click itself, while the lightbox widget may go a little
        // later and is polled for.
        QVERIFY(!vm.imageLightboxRecord());
        QTRY_VERIFY(!presenter.lightbox());

        NativeLibraryItem missing = item(54, "image", QStringLiteral("Lost"));
        missing.fullImageURL = QUrl(QStringLiteral("https://missing.example/x.png"));
        vm.setImageLightboxRecord(WorkspaceRecord::ofLibrary(missing));
        // The source answers this host with a null image, so the fallback is already up here. The
        // button is hidden along with the picture.
        QVERIFY(presenter.lightbox()->stage()->showsFallback());
        QVERIFY(!presenter.lightbox()->stage()->buttons().first()->isVisible());
    }

    // ---- Pictures for review ----

    void render()
    {
        WorkspaceVM &vm = *m_vm;
        NativeLibraryItem link = item(60, "link", QStringLiteral("A saved article"), QStringLiteral("https://docs.example/a"));
        link.bodyText = QStringLiteral("The first paragraph of the saved text.\n\nA second one.");
        link.metadata.insert(QStringLiteral("user_note"), QStringLiteral("Worth a second read."));
        NativeLibraryItem sticker = item(61, "sticker", QStringLiteral("Reading list"), QStringLiteral("https://src.example/p"));
        sticker.bodyText = QStringLiteral("Finish the chapter on harbours.\nAsk about the map.");
        NativeLibraryItem image = item(62, "image", QStringLiteral("Harbour"));
        image.fullImageURL = QUrl(QStringLiteral("https://img.example/h.png"));
        // Both schemes go through the same steps. The override is set before the widgets are
        // built, so they start out in the right colours.
        for (bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // The check inside returns from the lambda alone: a picture that cannot be written
            // marks the test as failed, but the remaining ones are still attempted.
            auto save = [&](QWidget &w, const QString &name) {
                w.show();
                // Lets the pending layout and paint events run before the widget is grabbed.
                QApplication::processEvents();
                const QImage shot = w.grab().toImage();
                QVERIFY(shot.save(m_out.filePath(name + "_" + scheme + ".png")));
                shot.save(QStringLiteral("/tmp/record-%1_%2.png").arg(name, scheme));
            };
            DetailRecordPane viewer(vm, WorkspaceRecord::ofLibrary(link));
            viewer.resize(640, 620);
            save(viewer, "viewer_link");
            DetailRecordPane picture(vm, WorkspaceRecord::ofLibrary(image));
            picture.resize(640, 620);
            save(picture, "viewer_image");
            StickerDetailHost stickerPage(vm, WorkspaceRecord::ofLibrary(sticker));
            stickerPage.resize(640, 520);
            save(stickerPage, "sticker");
            LibraryImagePreviewSheet preview(vm, WorkspaceRecord::ofLibrary(image), image.fullImageURL);
            preview.resize(980, 700);
            save(preview, "image_preview");
            LibraryImageInfoSheet info(vm, WorkspaceRecord::ofLibrary(image));
            save(info, "image_info");
            QWidget window;
            window.resize(900, 640);
            // The lightbox is a child of the window and both live on the stack. It has to be
            // declared after the window so that it is destroyed first; otherwise the window would
            // delete it as its child.
            ImageLightboxView box(vm, WorkspaceRecord::ofLibrary(image), &window);
            box.setGeometry(window.rect());
            save(window, "lightbox");
            // The cleanup after the earlier test removed the factories, so the pane shows the
            // placeholder here.
            DetailRecordPane table(vm, WorkspaceRecord::ofLibrary(item(63, "table", QStringLiteral("Budget"))));
            table.resize(640, 300);
            save(table, "table_placeholder");
        }
        // Back to the light scheme that initTestCase sets, for tests that may run after this one.
        Theme::shared().setOverride(false);
    }

private:
    LocalBackendStore m_env;
    // Declared after the backend whose store it uses, so it would be destroyed first. Normally
    // cleanup has already released it by then.
    std::unique_ptr<WorkspaceVM> m_vm;
    Pictures m_pictures;
    QList<QUrl> m_opened;
    QDir m_out;
};

QTEST_MAIN(TestRecordPanes)
#include "tst_record_panes.moc"
