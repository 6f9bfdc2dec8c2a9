// The detail panel over a view model of a store signed in to the local backend:
// closing tabs from the strip and the rail (and what that frees), the header's
// buttons, the pane each tab kind gets, the folded rail's icons, the blank tab's
// address rule, entries and keys, the document preview against a server whose
// addresses have gone stale, the names of copies for other applications, and the
// doc host. Each view is also rendered in light and dark into
// <build>/tests/ui/detail/detail_render/.

#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "Detail/BlankTabPage.h"
#include "Detail/DetailPanelView.h"
#include "Detail/DetailPanes.h"
#include "Detail/DetailRailTabs.h"
#include "Detail/DetailRules.h"
#include "Detail/DetailTabStrip.h"
#include "Detail/DocDetailView.h"
#include "Detail/DocumentPreviewPane.h"
#include "Detail/BrowserModule.h"
#include "Detail/InnerBrowserPagePool.h"
#include "InnerBrowserTest.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "LocalBackendStore.h"
#include "PictureChecks.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"
#include "TestZip.h"
#include "Workspace/WorkspaceVM.h"
#include "WorkspaceFixtures.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QBuffer>
#include <QCursor>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

// Both types travel through QTest data columns, which hold their values as meta-types. The
// optional carries meaning in each table: railIcons passes an empty record for a tab whose record
// is gone, and copyNames keeps "no stored name" apart from a stored name that is empty.
Q_DECLARE_METATYPE(std::optional<WorkspaceRecord>)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Fixture;
using Kind = DetailRules::BlankTabEntry::Kind;

namespace {

// The number n gives both the identity and the title: documentItem(54, "pdf") has the id uuid(54)
// and the title "Report 54", so a test can name its tab as uuid(54). Leaving out the asset makes a
// document with nothing to download.
NativeLibraryItem documentItem(int n, const QString &type, std::optional<QUrl> asset = std::nullopt,
                               const QString &status = QStringLiteral("ready"))
{
    NativeLibraryItem item = libraryItem(n, QStringLiteral("document"), QStringLiteral("Report %1").arg(n));
    // The type is stored in the letter case the caller gave. previewByType depends on this: its
    // "PDF" row must reach the pane in capitals to show that it is handled differently from "pdf".
    item.metadata.insert(QStringLiteral("document_type"), type);
    item.assetURL = std::move(asset);
    item.processingStatus = status;
    return item;
}

// A Word file of two paragraphs and a workbook of one sheet.
const QByteArray wordFile = zipOf({{"word/document.xml",
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
    "<w:p><w:r><w:t>First paragraph</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r></w:p></w:body></w:document>"}});
// The three parts depend on one another: the workbook names its sheet through rId1, the
// relationships file maps rId1 to worksheets/sheet1.xml, and that path is taken relative to xl/.
// A1 is an inline string, so no shared-strings part is needed. The preview is expected to read one
// row, "Item" and "42".
const QByteArray excelFile = zipOf({
    {"xl/workbook.xml", "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
    {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c>"
                                 "<c r=\"B1\"><v>42</v></c></row></sheetData></worksheet>"}});

// One empty page; the reader rebuilds the missing cross-reference table.
const QByteArray pdfFile = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                           "trailer<</Root 1 0 R>>\n%%EOF\n";

// An image source that needs no network: it notes the address and answers at once with a null
// image, as a failed load would. Tests can then check which icon was asked for and that the
// fallback picture stays.
class NoImages : public RemoteImageSource {
public:
    // The callback runs before load() returns, so a caller has its answer while still inside its
    // own call. The size and the context object are ignored, since nothing outlives the call.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        requested << url;
        done({});
    }
    // The list grows over the whole run and no test clears it, so a test should look at the last
    // entry rather than at the count.
    QList<QUrl> requested;
};

} // namespace

// The backend environment and the theme overrides last for the whole run, while the view model is
// made anew for each test. Panels and rails are created inside the test functions and hold a
// reference to the view model, so they must be gone before cleanup() resets it. A test that
// changes a shared override puts the run's value back through a scope guard, because a failed
// check returns early.
class TestDetail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode redirects the standard paths to separate test locations. It comes before the
        // environment starts, so that nothing started there picks up the user's own directories.
        QStandardPaths::setTestModeEnabled(true);
        // The path has to be known before the first browser tab is opened, because opening that
        // tab is what loads the module.
        BrowserModule::setModulePath(QStringLiteral(QUORREL_BROWSER_MODULE));
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        Theme::shared().setOverride(false);
        // With reduced motion, changes are complete at once, so grabs and visibility checks do not
        // meet a half-finished fade. railFadesFollowTheClock turns this off for one of its rows
        // and restores it afterwards.
        Theme::shared().setReduceMotionOverride(true);
        // The global setting keeps a pointer to a member of this object, which is why
        // cleanupTestCase() clears it before the object goes.
        RemoteImageSource::setSiteIcons(&m_icons);
        m_out = QDir(QCoreApplication::applicationDirPath());
        // The directory has to be made before cd(), which fails and leaves the QDir where it was
        // when the target does not exist.
        m_out.mkpath(QStringLiteral("detail_render"));
        m_out.cd(QStringLiteral("detail_render"));
    }
    void cleanupTestCase()
    {
        // Browser tabs left live pages: they and their profile go while the application runs.
        QVERIFY(releaseInnerBrowser());
        RemoteImageSource::setSiteIcons(nullptr);
        Theme::shared().setOverride(std::nullopt);
        Theme::shared().setReduceMotionOverride(std::nullopt);
        // The backend stops last: the browser pages and the last view model, which may still use
        // the store, are gone by now.
        m_env.stop();
    }
    void init()
    {
        // Signing in comes first, so the view model is built over a store that already has its
        // session.
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    // This runs after a failed test too, so no view model is carried over into the next sign-in.
    void cleanup() { m_vm.reset(); }

    // ---- Tab strip ----

    void closingMovesTheSelection_data()
    {
        QTest::addColumn<int>("selected"); // index of the selected tab among three
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("expected"); // index in the original list, -1: none
        // Take the tabs 0, 1, 2. Closing the selected 1 hands the selection to 2, on its right.
        // Closing the selected 2 finds nothing on its right, so 1 becomes the new last tab and is
        // selected. Closing 2 while 0 is selected changes nothing.
        QTest::newRow("selected middle: right neighbour") << 1 << 1 << 3 << 2;
        QTest::newRow("selected last: new last") << 2 << 2 << 3 << 1;
        QTest::newRow("selected first: the next") << 0 << 0 << 3 << 1;
        QTest::newRow("unselected: unchanged") << 0 << 2 << 3 << 0;
        // With no tab left, -1 stands for three results at once: no selection, the expanded state
        // switched off, and no active pane.
        QTest::newRow("only tab: none") << 0 << 0 << 1 << -1;
    }
    void closingMovesTheSelection()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(int, tabs);
        QFETCH(int, expected);
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        QList<QUuid> ids;
        for (int i = 0; i < tabs; ++i) {
            vm.openBlankTab();
            // Opening a tab also selects it, so the selected id read straight after is the new
            // tab's, and ids ends up in the order of the strip.
            ids << *vm.selectedId();
        }
        vm.selectTab(ids[selected]);
        // The expanded state is switched on before the close, so the check below can tell whether
        // it survives: it should while a tab remains and should be dropped with the last one.
        vm.setDetailExpanded(true);
        panel.closeTabFromStrip(ids[closed]);
        QCOMPARE(vm.detailTabs().size(), tabs - 1);
        // The list is indexed only in the second branch, so an expected value of -1 is not used as
        // an index.
        QCOMPARE(vm.selectedId(), expected < 0 ? std::nullopt : std::optional<QUuid>(ids[expected]));
        QCOMPARE(vm.detailExpanded(), expected >= 0);
        QCOMPARE(panel.activePane() != nullptr, expected >= 0);
    }

    // Every way of closing a browser tab frees its page; closing another tab leaves it.
    void closingABrowserTabFreesItsPage_data()
    {
        QTest::addColumn<QString>("closer");
        QTest::newRow("chip close button") << "strip";
        QTest::newRow("middle click on the chip") << "middle";
        QTest::newRow("rail close button") << "rail";
        QTest::newRow("rail middle click") << "railMiddle";
    }
    void closingABrowserTabFreesItsPage()
    {
        QFETCH(QString, closer);
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(900, 600);
        // The rail is made in its wide form, since the close button that two of the rows use
        // belongs to that form. Rail and panel share one view model, so a tab closed in the rail
        // also leaves the panel and its page.
        DetailRailTabs rail(vm, true, [] {});
        rail.resize(250, 400);
        panel.show();
        rail.show();
        auto &pool = InnerBrowserPagePool::shared();
        vm.openBrowserTab(QUrl(QStringLiteral("https://example.org/a")), QStringLiteral("A"), std::nullopt);
        const QUuid browser = *vm.selectedId();
        QVERIFY(pool.contains(browser)); // the pane keeps the tab's page
        vm.openBlankTab();
        const QUuid blank = *vm.selectedId();
        // Selecting the browser tab again does two things: the blank tab is closed below as an
        // unselected one, and the browser's chip becomes active. An inactive chip that is not
        // hovered lets clicks pass through its close button, so the "strip" row would otherwise
        // miss.
        vm.selectTab(browser);

        // Closing another tab leaves the page alone.
        panel.closeTabFromStrip(blank);
        QVERIFY(pool.contains(browser));

        if (closer == u"strip") {
            QTest::mouseClick(panel.tabStrip()->chip(browser)->closeButton(), Qt::LeftButton);
        } else if (closer == u"middle") {
            QWidget *chip = panel.tabStrip()->chip(browser)->mainButton();
            QTest::mousePress(chip, Qt::MiddleButton);
            QTest::mouseRelease(chip, Qt::MiddleButton);
        } else {
            DetailRailTab *tab = rail.tab(browser);
            if (closer == u"rail") {
                QTest::mouseMove(tab);
                // The rail's close button appears on hover. The enter event is sent by hand, so
                // the test does not depend on the window system turning a simulated move into one.
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tab->mapToGlobal(QPointF(5, 5)));
                QCoreApplication::sendEvent(tab, &enter);
                QVERIFY(tab->closeButton()->isVisible());
                QTest::mouseClick(tab->closeButton(), Qt::LeftButton);
            } else {
                QTest::mousePress(tab->mainButton(), Qt::MiddleButton);
                QTest::mouseRelease(tab->mainButton(), Qt::MiddleButton);
            }
        }
        QVERIFY(vm.detailTabs().isEmpty());
        QVERIFY(!pool.contains(browser));
        // The pool is asked twice, because an id left in the order of use would name a page that
        // no longer exists.
        QVERIFY(!pool.useOrder().contains(browser));
    }

    void headerButtonsFollowWidthAndFullscreen_data()
    {
        QTest::addColumn<int>("headerWidth");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("expandShown");
        QTest::addColumn<bool>("collapseShown");
        // The header has 24 px of padding, so a width of 543 leaves 519 inside and hides the
        // expand toggle, while 544 leaves 520 and shows it: the limit itself counts as wide
        // enough. The fullscreen row is 900 wide, so there the missing buttons are due to
        // fullscreen and not to the width.
        QTest::newRow("519 inside the padding") << 519 + 24 << false << false << true;
        QTest::newRow("exactly 520") << 520 + 24 << false << true << true;
        QTest::newRow("fullscreen") << 900 << true << false << false;
    }
    void headerButtonsFollowWidthAndFullscreen()
    {
        QFETCH(int, headerWidth);
        QFETCH(bool, fullscreen);
        QFETCH(bool, expandShown);
        QFETCH(bool, collapseShown);
        WorkspaceVM &vm = *m_vm;
        int collapses = 0;
        // The first callback counts the presses of the collapse button. The second is left empty
        // on purpose: it is the shell's expand action, and without it the panel has to change the
        // view model's flag itself, which the last block checks.
        DetailPanelView panel(vm, [&] { ++collapses; }, {});
        panel.resize(headerWidth, 500);
        panel.show();
        vm.setDetailFullscreen(fullscreen);
        // isVisible() is true only when the parents are shown as well, so the panel must have been
        // shown before these checks mean anything.
        QCOMPARE(panel.expandToggle()->isVisible(), expandShown);
        QCOMPARE(panel.collapseButton()->isVisible(), collapseShown);
        QCOMPARE(panel.fullscreenButton()->accessibleName(),
                 copy(fullscreen ? L::panelExitFullscreen : L::panelFullscreen));
        QVERIFY(panel.newTabButton()->isVisible());
        if (collapseShown) {
            QTest::mouseClick(panel.collapseButton(), Qt::LeftButton);
            QCOMPARE(collapses, 1);
        }
        if (expandShown) {
            // Without the shell's action the panel toggles the flag itself.
            QTest::mouseClick(panel.expandToggle(), Qt::LeftButton);
            QVERIFY(vm.detailExpanded());
            QCOMPARE(panel.expandToggle()->accessibleName(), copy(L::panelCollapse));
        }
    }

    void chipsNameTheirTabs()
    {
        auto access = testAccess(m_env.store());
        access.setLibraryItems({libraryItem(30, "link", "")});
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(900, 500);
        panel.show();
        vm.openBlankTab();
        const QUuid blank = *vm.selectedId();
        // The text typed into a blank tab belongs to its page and not to its name: the chip is
        // still expected to read as a new tab further down.
        vm.setBlankQuery(blank, QStringLiteral("typed"));
        vm.openBrowserTab(QUrl(QStringLiteral("https://example.org")), QStringLiteral("Example"), std::nullopt);
        const QUuid browser = *vm.selectedId();
        // This tab is built by hand and not opened, because chipTitle() works from the tab alone.
        // With an empty title it falls back to "Untitled".
        DetailTab untitled{uuid(30), QString(), std::nullopt, uuid(30), false, QString(), std::nullopt};
        QCOMPARE(DetailRules::chipTitle(untitled, NativeAppLanguage::english), QStringLiteral("Untitled"));

        DetailTabChip *blankChip = panel.tabStrip()->chip(blank);
        QCOMPARE(blankChip->mainButton()->accessibleName(), copy(L::newTab));
        // An inactive chip's close button keeps its place but takes no click until hovered.
        QVERIFY(!blankChip->isActive());
        QVERIFY(!blankChip->closeShown());
        QVERIFY(blankChip->closeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The width is taken before the hover and compared after it. The close button's room is
        // reserved from the start, so the chips do not shift under the pointer when the button
        // appears.
        const int width = blankChip->width();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), blankChip->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(blankChip, &enter);
        QVERIFY(blankChip->closeShown());
        QVERIFY(!blankChip->closeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(blankChip->width(), width);
        QVERIFY(panel.tabStrip()->chip(browser)->isActive());

        QTest::mouseClick(blankChip->mainButton(), Qt::LeftButton);
        QCOMPARE(vm.selectedId(), std::optional<QUuid>(blank));
    }

    void manyTabsScrollWhileNewTabStaysOutside()
    {
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(600, 400);
        panel.show();
        vm.openBlankTab();
        // The layout is settled through posted events, so they have to run before the strip can
        // tell whether its chips fit.
        QApplication::processEvents();
        QVERIFY(!panel.tabStrip()->scrolls());
        // Together with the blank tab this makes thirteen chips in a panel 600 px wide, more than
        // fit, so the strip has to scroll instead of pushing the header's buttons out.
        for (int i = 0; i < 12; ++i)
            vm.openBrowserTab(QUrl(QStringLiteral("https://site%1.example").arg(i)), QStringLiteral("Site number %1").arg(i),
                              std::nullopt);
        QApplication::processEvents();
        QVERIFY(panel.tabStrip()->scrolls());
        const QRect strip = panel.tabStrip()->geometry();
        // QRect::right() is the last pixel inside the rectangle: a strip from 0 with a width of
        // 400 ends at 399, and a button directly beside it starts at 400. geometry() is in the
        // parent's coordinates, so the comparison supposes that strip and button share one parent.
        QVERIFY(panel.newTabButton()->geometry().left() >= strip.right());
        QVERIFY(panel.fullscreenButton()->geometry().right() <= panel.header()->width());
    }

    void eachTabKindGetsItsPane()
    {
        auto access = testAccess(m_env.store());
        NativeLibraryItem docA = libraryItem(40, "doc", "Plan");
        NativeLibraryItem docB = libraryItem(41, "doc", "Notes");
        access.setLibraryItems({docA, docB, libraryItem(42, "link", "Site", "https://example.org/x")});
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(800, 600);
        QVERIFY(!panel.activePane());

        vm.openBlankTab();
        const QUuid blankA = *vm.selectedId();
        auto *page = qobject_cast<BlankTabPage *>(panel.activePane());
        QVERIFY(page && page->tabID() == blankA);
        vm.openBlankTab();
        QVERIFY(panel.activePane() != page); // a fresh page per blank tab

        vm.open(vm.libraryRecords()[0], false);
        auto *recordPane = qobject_cast<DetailRecordPane *>(panel.activePane());
        QVERIFY(recordPane);
        // A guarded pointer watches the first editor host, so the test can see it destroyed after
        // the second doc has taken its place. A plain pointer would give no sign of that.
        QPointer<DocDetailView> first = qobject_cast<DocDetailView *>(recordPane->content());
        QVERIFY(first);
        // Another doc: the same record pane, a new editor host.
        vm.open(vm.libraryRecords()[1], false);
        QCOMPARE(panel.activePane(), recordPane);
        // The old host may be deleted through the event loop, hence the polling. Checking that it
        // goes matters because the record pane itself is reused and would otherwise collect editor
        // hosts.
        QTRY_VERIFY(!first);
        auto *doc = qobject_cast<DocDetailView *>(recordPane->content());
        QCOMPARE(doc->record().id(), uuid(41));
        // The doc's buttons reach whoever listens to the panel.
        QSignalSpy prints(&panel, &DetailPanelView::printRequested);
        emit doc->printRequested(doc->record());
        QCOMPARE(prints.size(), 1);

        // The record left the workspace: the pane empties, the chip stays.
        access.setLibraryItems({docA});
        // The panel answers the changed library within the call, so there is no wait here. The
        // four tabs counted next are the two blank ones and the two docs: losing a record does not
        // close its tab.
        QVERIFY(!panel.activePane());
        QCOMPARE(vm.detailTabs().size(), 4);

        vm.openBrowserTab(QUrl(QStringLiteral("https://example.org/y")), QStringLiteral("Y"), std::nullopt);
        QVERIFY(panel.activePaneIsBrowser());
        QCOMPARE(panel.activePane()->objectName(), QStringLiteral("innerBrowser"));
        QVERIFY(InnerBrowserPagePool::shared().contains(*vm.selectedId())); // the page of this tab
    }

    // Closing the document's tab by its close button shows another tab's page: what is typed
    // next goes to that page, not to the editor that went with the tab nor to nothing.
    void closingADocumentTabGivesTheKeyboardToThePageShown_data()
    {
        // The kind goes straight to libraryItem() as the second record's kind. The empty string
        // makes no second record and opens a blank tab instead.
        QTest::addColumn<QString>("kind"); // of the tab the close reveals; empty: a blank tab
        QTest::newRow("table") << "table";
        QTest::newRow("canvas") << "canvas";
        QTest::newRow("sticker") << "sticker";
        QTest::newRow("blank tab") << "";
    }
    void closingADocumentTabGivesTheKeyboardToThePageShown()
    {
        QFETCH(QString, kind);
        auto access = testAccess(m_env.store());
        QList<NativeLibraryItem> items{libraryItem(60, "doc", "Plan")};
        if (!kind.isEmpty())
            items << libraryItem(61, kind, "Other");
        access.setLibraryItems(items);
        WorkspaceVM &vm = *m_vm;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *panel = new DetailPanelView(vm, [] {}, {}, DetailPanelView::defaultCompactThreshold, &window);
        column->addWidget(panel);
        window.resize(900, 600);
        window.show();
        // Keyboard focus exists only in an active window, so without this wait
        // QApplication::focusWidget() could stay null and the test would fail for the wrong
        // reason.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (kind.isEmpty())
            vm.openBlankTab();
        else
            vm.open(WorkspaceRecord::ofLibrary(items[1]), false);
        // The document is opened last, so it is both selected and the last of two tabs. Closing it
        // therefore reveals the other tab, which is the page that should receive the keys.
        vm.open(WorkspaceRecord::ofLibrary(items[0]), false);
        // processEvents() can leave deferred deletions waiting, so they are sent explicitly. Five
        // rounds with 20 ms between them also let through work that an earlier round queued, such
        // as focus moving after a widget is gone.
        const auto settle = [] {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
                QTest::qWait(20);
            }
        };
        auto *pane = qobject_cast<DetailRecordPane *>(panel->activePane());
        QVERIFY(pane);
        QPointer<QWidget> doc = qobject_cast<DocDetailView *>(pane->content());
        QVERIFY(doc);
        // isAncestorOf() returns false for a null focus widget, so this keeps polling until the
        // editor really holds the focus. Without that starting point, the check after the close
        // would say nothing about focus being handed on.
        QTRY_VERIFY(doc->isAncestorOf(QApplication::focusWidget()));
        settle();

        DetailTabChip *chip = panel->tabStrip()->chip(uuid(60));
        QVERIFY(chip && chip->closeShown());
        QWidget *close = chip->closeButton();
        // The click is aimed at a point of the window and not at the button, so Qt finds the
        // widget under the pointer and moves the focus as it does for a real click. Sending it
        // straight to the button would bypass the window's part in this.
        const QPoint at = close->mapTo(&window, close->rect().center());
        QTest::mouseMove(window.windowHandle(), at);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        settle();
        QCOMPARE(vm.detailTabs().size(), 1);
        QVERIFY(!doc);
        // With no focus widget the keys go to the window, so that a lost focus is reported by the
        // check below and not by a null pointer here.
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &window, u"ab"_qs);
        settle();

        QWidget *shown = panel->activePane();
        QVERIFY(shown);
        // For a record tab the content is what must have the focus. The wrapping pane holding it
        // would not do, as the user's typing would not reach the page.
        if (auto *record = qobject_cast<DetailRecordPane *>(shown))
            shown = record->content();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "the keyboard went nowhere");
        QVERIFY2(focus->isVisible() && (focus == shown || shown->isAncestorOf(focus)),
                 qPrintable(QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()));
    }

    // ---- Rail ----

    void railIcons_data()
    {
        QTest::addColumn<DetailTab>("tab");
        QTest::addColumn<std::optional<WorkspaceRecord>>("record");
        // The kind decides which later column counts: for 0 the icon is compared, for 1 the page
        // address. The Plus in the favicon rows is therefore a filler and is not checked there.
        QTest::addColumn<int>("kind"); // 0 glyph, 1 favicon
        QTest::addColumn<AppIcon>("icon");
        QTest::addColumn<QString>("page");

        // With the defaults this is the tab of a record: no address and not blank. Its id is what
        // ties it to the record given in the same row.
        auto tabOf = [](const QUuid &id, std::optional<QUrl> url = std::nullopt, bool blank = false) {
            return DetailTab{id, QStringLiteral("t"), url, std::nullopt, blank, QString(), std::nullopt};
        };
        // This item has a web address and still is to show the bookmark, so the rule must look at
        // the deferred type before the address.
        DeferredItem laterWeb = deferredItem(50, DeferredItemType::readLater);
        laterWeb.url = QUrl(QStringLiteral("https://news.example/a"));
        NativeTrashEntry trashNoKind;
        trashNoKind.id = uuid(53);
        QTest::newRow("blank") << tabOf(uuid(1), std::nullopt, true) << std::optional<WorkspaceRecord>() << 0
                               << AppIcon::Plus << QString();
        QTest::newRow("browser") << tabOf(uuid(2), QUrl("https://example.org/p")) << std::optional<WorkspaceRecord>()
                                 << 1 << AppIcon::Plus << "https://example.org/p";
        // A tab with neither a record nor an address of its own falls to the favicon kind with no
        // page address, which the table writes as an empty string.
        QTest::newRow("record gone") << tabOf(uuid(3)) << std::optional<WorkspaceRecord>() << 1 << AppIcon::Plus
                                     << QString();
        QTest::newRow("read-later web page: bookmark")
            << tabOf(uuid(50)) << std::optional(WorkspaceRecord::ofDeferred(laterWeb)) << 0 << AppIcon::BookmarkSimple
            << QString();
        QTest::newRow("to-do") << tabOf(uuid(51))
                               << std::optional(WorkspaceRecord::ofDeferred(deferredItem(51, DeferredItemType::task)))
                               << 0 << AppIcon::Check << QString();
        QTest::newRow("saved link: its favicon")
            << tabOf(uuid(52))
            << std::optional(WorkspaceRecord::ofLibrary(libraryItem(52, "link", "L", "https://docs.example/page")))
            << 1 << AppIcon::Plus << "https://docs.example/page";
        QTest::newRow("trash without kind: the general file")
            << tabOf(uuid(53)) << std::optional(WorkspaceRecord::ofTrash(trashNoKind)) << 0
            << LibraryTypeVisual::kind(QString()).icon << QString();
        QTest::newRow("pdf document")
            << tabOf(uuid(54)) << std::optional(WorkspaceRecord::ofLibrary(documentItem(54, "pdf"))) << 0
            << LibraryTypeVisual::document(QStringLiteral("pdf")).icon << QString();
    }
    void railIcons()
    {
        QFETCH(DetailTab, tab);
        QFETCH(std::optional<WorkspaceRecord>, record);
        QFETCH(int, kind);
        QFETCH(AppIcon, icon);
        QFETCH(QString, page);
        // The rule is called directly, without a rail, so the rows test the choice of picture
        // apart from its drawing and loading.
        const auto visual = DetailRules::railTabVisual(tab, record);
        QCOMPARE(visual.kind == DetailRules::RailTabVisual::Kind::favicon ? 1 : 0, kind);
        if (kind == 0)
            QCOMPARE(visual.icon, icon);
        else
            QCOMPARE(visual.pageURL.value_or(QUrl()).toString(), page);
    }

    void railSelectsThenRestores()
    {
        WorkspaceVM &vm = *m_vm;
        QStringList steps;
        connect(&vm, &WorkspaceVM::selectedIdChanged, this, [&] { steps << "select"; });
        DetailRailTabs rail(vm, false, [&] { steps << "restore"; });
        vm.openBlankTab();
        const QUuid first = *vm.selectedId();
        vm.openBrowserTab(QUrl(QStringLiteral("https://host.example/")), QString(), std::nullopt);
        // Opening the two tabs changed the selection as well. Clearing the list leaves just the
        // steps that the click causes.
        steps.clear();
        QCOMPARE(rail.tabs().size(), 2);
        QTest::mouseClick(rail.tab(first)->mainButton(), Qt::LeftButton);
        // The order matters as much as the count: the tab is selected before the restore action
        // runs, so whoever unfolds the panel finds the right tab already chosen.
        QCOMPARE(steps, (QStringList{"select", "restore"}));
        // The browser tab asks for its host's icon.
        QVERIFY(!m_icons.requested.isEmpty());
        // The icon service receives the host and not the whole address. It is asked for a 32 px
        // picture.
        QCOMPARE(m_icons.requested.last().query(), QStringLiteral("domain=host.example&sz=32"));
        QVERIFY(rail.tabs()[1]->favicon().isNull()); // the load failed: the globe stays
    }

    // The rail's hover fill, its close button and its title fade over 150 ms of the clock: nothing
    // at the start, part-way in the middle, whole at the end; a fade turned round midway returns
    // from where it stands; with reduce motion each change is whole at once; and a rail gone
    // midway leaves no frame behind.
    void railFadesFollowTheClock_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void railFadesFollowTheClock()
    {
        QFETCH(bool, reduceMotion);
        // The clock stands still until step() moves it, so the values midway depend on the test's
        // own numbers and not on the speed of the machine.
        ManualClock clock;
        Clock::setShared(&clock);
        Theme::shared().setReduceMotionOverride(reduceMotion);
        // The guard is declared after the clock and so runs before the clock is destroyed, even
        // when a check returns early. Otherwise the shared clock would point at a dead object.
        // Reduced motion goes back to true, the value for the rest of the run.
        const auto restore = qScopeGuard([] {
            Theme::shared().setReduceMotionOverride(true);
            Clock::setShared(nullptr);
        });
        WorkspaceVM &vm = *m_vm;
        vm.openBlankTab();
        vm.openBlankTab(); // chosen: the first one is the one with a hover fill
        // The pointer stays away: only the test's own enter and leave reach the tab.
        QCursor::setPos(1, 1);
        auto *rail = new DetailRailTabs(vm, false, [] {});
        // The rail is placed well away from the pointer's position at (1, 1), so no real enter
        // event can start a fade by itself.
        rail->setGeometry(400, 300, 234, 240);
        rail->show();
        QVERIFY(QTest::qWaitForWindowExposed(rail));
        DetailRailTab *tab = rail->tabs().first();
        // Both ends are excluded, so a value that has not started or has already finished does not
        // pass as being midway.
        const auto half = [](qreal v) { return v > 0 && v < 1; };
        // Moving the clock alone may draw nothing: the events have to run as well for the fades to
        // take the new time.
        const auto step = [&](std::chrono::milliseconds ms) {
            clock.advance(ms);
            QApplication::processEvents();
        };

        // The title as the rail widens.
        QCOMPARE(tab->titleOpacity(), 0.0);
        rail->setExpanded(true);
        if (!reduceMotion) {
            // Starting the fade must not move it yet: no time has passed on the clock, so the
            // title is still at its starting value.
            QCOMPARE(tab->titleOpacity(), 0.0);
            // 64 ms of a 150 ms fade is part-way whatever the easing. The further 200 ms bring the
            // total to 264 ms, past the end.
            step(std::chrono::milliseconds(64));
            QVERIFY2(half(tab->titleOpacity()), qPrintable(QString::number(tab->titleOpacity())));
            step(std::chrono::milliseconds(200));
        }
        QCOMPARE(tab->titleOpacity(), 1.0);

        // The hover fill and the close button as the pointer comes in.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tab->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(tab, &enter);
        QVERIFY(tab->closeButton()->isVisible());
        if (!reduceMotion) {
            QCOMPARE(tab->hoverAmount(), 0.0);
            QCOMPARE(tab->closeOpacity(), 0.0);
            step(std::chrono::milliseconds(48));
            // Both values are kept from the moment before the pointer leaves. Equal values right
            // after the leave event show that turning round does not jump, and smaller ones 32 ms
            // later show that the fade now runs backwards.
            const qreal fill = tab->hoverAmount();
            const qreal close = tab->closeOpacity();
            QVERIFY(half(fill) && half(close));
            // The pointer leaves midway: the fades turn round where they stand.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(tab, &leave);
            QCOMPARE(tab->hoverAmount(), fill);
            QCOMPARE(tab->closeOpacity(), close);
            step(std::chrono::milliseconds(32));
            QVERIFY(tab->hoverAmount() < fill && tab->closeOpacity() < close);
            QVERIFY(tab->closeButton()->isVisible()); // still fading
            step(std::chrono::milliseconds(300));
            QCOMPARE(tab->hoverAmount(), 0.0);
            QVERIFY(!tab->closeButton()->isVisible());
            // The moving row has faded out completely by now, so it enters again and waits for the
            // end. That brings it to the state the reduced-motion row reached with its first enter
            // event, and the checks below hold for both.
            QCoreApplication::sendEvent(tab, &enter);
            step(std::chrono::milliseconds(300));
        }
        QCOMPARE(tab->hoverAmount(), 1.0);
        QCOMPARE(tab->closeOpacity(), 1.0);

        // Narrowing: the title fades out while the close button goes with the wide form.
        rail->setExpanded(false);
        if (!reduceMotion) {
            step(std::chrono::milliseconds(64));
            QVERIFY(half(tab->titleOpacity()));
            step(std::chrono::milliseconds(200));
        }
        QCOMPARE(tab->titleOpacity(), 0.0);
        QCOMPARE(tab->closeOpacity(), 0.0);

        // Gone midway.
        rail->setExpanded(true);
        // 32 ms leaves the moving row's title fade unfinished when the rail is deleted. The 300 ms
        // that follow would deliver any frame still registered for it, so a callback left behind
        // would touch freed memory here.
        step(std::chrono::milliseconds(32));
        delete rail;
        step(std::chrono::milliseconds(300));
        while (!vm.detailTabs().isEmpty())
            vm.closeTab(vm.detailTabs().first().id);
    }

    // ---- Blank tab ----

    void blankTabURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: not an address
        QTest::newRow("bare host") << "example.com" << "https://example.com";
        // Spaces around the text are trimmed and https is added when no scheme was typed, while
        // the path and the query stay as they were.
        QTest::newRow("host and path") << "  example.com/a?b=1 " << "https://example.com/a?b=1";
        QTest::newRow("http kept") << "http://example.com" << "http://example.com";
        // Scheme and host are lower-cased, since their case carries no meaning; the X in the path
        // keeps its own because there it can.
        QTest::newRow("upper-case scheme") << "HTTPS://Example.com/X" << "https://example.com/X";
        QTest::newRow("two words") << "example .com" << "";
        QTest::newRow("inner space") << "example.com notes" << "";
        QTest::newRow("one word") << "notes" << "";
        QTest::newRow("machine name with port") << "localhost:8080" << "";
        QTest::newRow("other scheme") << "ftp://example.com" << "";
        // The text after the scheme looks like a proper host with a dot in it, so a rule that
        // checked the host alone would accept it. The scheme has to be http or https.
        QTest::newRow("javascript") << "javascript://example.com/%0Aalert(1)" << "";
        QTest::newRow("leading dot") << ".example.com" << "";
        QTest::newRow("trailing dot") << "example.com." << "";
        QTest::newRow("blank") << "   " << "";
    }
    void blankTabURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto result = DetailRules::blankTabURL(text);
        // Refused text gives an empty optional, turned into an empty string so that one column can
        // hold both results.
        QCOMPARE(result ? result->toString() : QString(), url);
    }

    void blankEntriesKeepOrderAndCap()
    {
        QList<WorkspaceRecord> later, todo, library;
        for (int i = 0; i < 4; ++i)
            later << WorkspaceRecord::ofDeferred(deferredItem(100 + i, DeferredItemType::readLater, QStringLiteral("quor later %1").arg(i)));
        for (int i = 0; i < 3; ++i)
            todo << WorkspaceRecord::ofDeferred(deferredItem(110 + i, DeferredItemType::task, QStringLiteral("Quor todo %1").arg(i)));
        // The title does not contain the searched text, so this record can match by its domain
        // alone.
        library << WorkspaceRecord::ofLibrary(libraryItem(120, "link", "elsewhere", "https://quor.example/page"));
        // The seven deferred items and the link before it make eight matches, so this is the
        // ninth. It matches as well and must be missing from the result, which shows the cap of
        // eight records.
        library << WorkspaceRecord::ofLibrary(libraryItem(121, "link", "ninth"  , "https://quor.example/ninth"));
        const auto en = NativeAppLanguage::english;

        const auto entries = DetailRules::blankTabEntries(QStringLiteral(" QUOR "), later, todo, library, en);
        QStringList ids;
        for (const auto &e : entries)
            ids << e.id();
        QStringList expected;
        // A record's entry id is "record-" followed by the UUID without braces and in capitals.
        // The case is part of the comparison, so the expected ids are built in the same form.
        for (int i = 0; i < 4; ++i)
            expected << "record-" + uuid(100 + i).toString(QUuid::WithoutBraces).toUpper();
        for (int i = 0; i < 3; ++i)
            expected << "record-" + uuid(110 + i).toString(QUuid::WithoutBraces).toUpper();
        expected << "record-" + uuid(120).toString(QUuid::WithoutBraces).toUpper(); // matched by its domain
        // "Quor Doc", "Quor Canvas", "Quor Table" contain the text; "Sticker" does not.
        expected << "create-doc" << "create-canvas" << "create-table";
        // The list has eleven entries: eight records and three kinds to create. The cap applies to
        // the records alone, and the order is read-later, to-do, library, create.
        QCOMPARE(ids, expected);

        // A query of white space counts as empty: no record is offered, and the four kinds that
        // can be created remain.
        const auto empty = DetailRules::blankTabEntries(QStringLiteral("  \n"), later, todo, library, en);
        QCOMPARE(empty.size(), 4);
        QVERIFY(std::all_of(empty.cbegin(), empty.cend(), [](const auto &e) { return e.kind == Kind::create; }));

        // The full domain reads as an address, so the link entry comes first. The titles of the
        // deferred items and of the new kinds do not contain "quor.example" and drop out, which
        // leaves room for the library link that the cap cut off before.
        const auto link = DetailRules::blankTabEntries(QStringLiteral("quor.example"), later, todo, library, en);
        QCOMPARE(link.first().kind, Kind::link);
        QCOMPARE(DetailRules::blankTabEntryLook(link.first(), en).subtitle, std::optional<QString>("quor.example"));
        QCOMPARE(link.size(), 3); // the address and the two library links
    }

    void blankPageKeysAndActivation()
    {
        auto access = testAccess(m_env.store());
        access.setLibraryItems({libraryItem(60, "link", "Alpha one", "https://alpha.example/1"),
                                libraryItem(61, "link", "", "https://alpha.example/2")});
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(800, 600);
        panel.show();
        vm.openBlankTab();
        const QUuid blank = *vm.selectedId();
        auto *page = qobject_cast<BlankTabPage *>(panel.activePane());
        QVERIFY(page);
        // An empty field lists the four kinds that can be created. With no record beside them
        // there is nothing to set them apart from, so no header is shown.
        QCOMPARE(page->rows().size(), 4);
        QVERIFY(!page->newHeader());

        QTest::keyClick(page->field(), Qt::Key_Up);
        QCOMPARE(page->selectedIndex(), 3); // wraps to the last
        QTest::keyClick(page->field(), Qt::Key_Down);
        QCOMPARE(page->selectedIndex(), 0); // and back to the first
        QTest::keyClick(page->field(), Qt::Key_Down);
        // The highlight stands on row 1 after the second Down, and that row shows the Return sign:
        // the key acts on the highlighted row.
        QCOMPARE(page->rows()[1]->hint(), QStringLiteral("\u21A9"));

        QTest::keyClicks(page->field(), QStringLiteral("alpha"));
        QCOMPARE(page->selectedIndex(), 0); // typing resets the highlight
        // The first link matches by its title. The second has an empty title and is found by the
        // domain of its address.
        QCOMPARE(page->entries().size(), 2);

        // Nothing matches: the note, and Return does nothing.
        page->field()->clear();
        QTest::keyClicks(page->field(), QStringLiteral("zzzz"));
        QVERIFY(page->rows().isEmpty());
        QVERIFY(page->emptyLabel()->isVisibleTo(page));
        QTest::keyClick(page->field(), Qt::Key_Return);
        QCOMPARE(vm.detailTabs().size(), 1);

        // Only a created kind matches: no header.
        page->field()->clear();
        QTest::keyClicks(page->field(), QStringLiteral("table"));
        QCOMPARE(page->entries().size(), 1);
        QVERIFY(!page->newHeader());

        // The text comes back after switching tabs; the highlight does not.
        vm.openBrowserTab(QUrl(QStringLiteral("https://other.example")), QStringLiteral("other"), std::nullopt);
        vm.selectTab(blank);
        // The page is fetched again, because showing the blank tab may have built a new one and
        // the old pointer could be dangling. Its text comes from what the view model keeps for the
        // tab.
        page = qobject_cast<BlankTabPage *>(panel.activePane());
        QCOMPARE(page->field()->text(), QStringLiteral("table"));

        // A typed address opens in a browser tab and the blank tab goes.
        page->field()->clear();
        QTest::keyClicks(page->field(), QStringLiteral("alpha.example/3"));
        QTest::keyClick(page->field(), Qt::Key_Return);
        QVERIFY(std::none_of(vm.detailTabs().cbegin(), vm.detailTabs().cend(), [&](const DetailTab &t) { return t.id == blank; }));
        const auto selected = vm.selectedTab();
        QVERIFY(selected && selected->browserURL);
        QCOMPARE(selected->browserURL->toString(), QStringLiteral("https://alpha.example/3"));
        // Before the page reports a title of its own, the tab is named by the host alone, without
        // scheme or path.
        QCOMPARE(selected->title, QStringLiteral("alpha.example"));
    }

    // ---- Document preview ----

    void staleAddressReloadsOnce()
    {
        TestHttpsServer server;
        server.setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response{403, {}, "denied"}; });
        auto access = testAccess(m_env.store());
        const NativeLibraryItem item = documentItem(70, "pdf", server.baseUrl().resolved(QUrl("/a.pdf")));
        access.setLibraryItems({item});
        WorkspaceVM &vm = *m_vm;
        // Recording starts before the pane exists, so a reload triggered by its first failed
        // download is counted.
        m_env.record();
        // A data load is counted by its request for the folders, which it makes once.
        auto reloads = [&] { return m_env.requests("GET", "/rest/v1/favorite_folders").size(); };

        DocumentPreviewPane pane(vm, WorkspaceRecord::ofLibrary(item));
        // The spy is attached after the constructor has begun the download. That is early enough
        // because the answer can arrive only once the event loop runs, in wait().
        QSignalSpy settled(&pane, &DocumentPreviewPane::settled);
        QVERIFY(settled.wait(10000));
        QCOMPARE(pane.state(), DocumentPreviewPane::LoadState::failed);
        QVERIFY(pane.shownTexts().contains(copy(L::previewError)));
        // The 403 makes the pane spend its one automatic refresh. This counter has to outlast the
        // new address set below, or a file that stays forbidden would reload the data again and
        // again.
        QCOMPARE(pane.autoRefreshUsed(), 1);
        QTRY_COMPARE(reloads(), 1);

        // The reload signed the file anew, and the new address answers 403 too: no second reload.
        NativeLibraryItem renewed = item;
        // The path stays the same and the query changes, as a new signature does. Having failed,
        // the pane must try this address at once, although it would keep a preview that had loaded
        // well.
        renewed.assetURL = server.baseUrl().resolved(QUrl("/a.pdf?token=renewed"));
        pane.setRecord(WorkspaceRecord::ofLibrary(renewed));
        QCOMPARE(pane.state(), DocumentPreviewPane::LoadState::loading);
        QVERIFY(settled.wait(10000));
        QCOMPARE(pane.state(), DocumentPreviewPane::LoadState::failed);
        // A second reload would come a little later, so the test gives it 200 ms to show up before
        // it checks that there was none.
        QTest::qWait(200);
        QCOMPARE(reloads(), 1);
        QCOMPARE(server.requests().size(), 2);

        // Try again downloads anew, even for the same address.
        pane.retry();
        QVERIFY(settled.wait(10000));
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.requests().last().target, QByteArray("/a.pdf?token=renewed"));
        QTRY_VERIFY(!m_env.store().isLoading()); // the reload ends inside this test
    }

    void previewByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withAsset");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        // The surface is stored as a number, which also allows the range check near the end of the
        // test.
        QTest::addColumn<int>("surface");
        QTest::addColumn<bool>("requested");
        using S = DocumentPreviewPane::Surface;
        // The type is compared with its case: "PDF" is not taken as a previewable type, so there
        // is no request and the extracted text is shown.
        QTest::newRow("PDF upper case: not downloaded, body") << "PDF" << true << "extracted" << "ready" << int(S::bodyText) << false;
        QTest::newRow("xls: not downloaded, pending note") << "xls" << true << "" << "pending" << int(S::note) << false;
        QTest::newRow("docx without asset: empty note") << "docx" << false << "" << "ready" << int(S::note) << false;
        // The served bytes hold line breaks and a single comma. A row with no text in its cells
        // counts as blank, so this file is reported as empty and not shown as a table.
        QTest::newRow("csv of blank lines") << "csv" << true << "" << "ready" << int(S::csvEmpty) << true;
        QTest::newRow("csv rows") << "csv" << true << "" << "ready" << int(S::csv) << true;
        // The same bytes serve this row. They are no ZIP archive, so the download succeeds and the
        // reading fails.
        QTest::newRow("docx unreadable") << "docx" << true << "" << "ready" << int(S::officeUnreadable) << true;
        QTest::newRow("pdf") << "pdf" << true << "extracted" << "ready" << int(S::pdf) << true;
        QTest::newRow("docx text") << "docx" << true << "" << "ready" << int(S::officeText) << true;
        // The backend has not finished with this file, and yet the sheet is shown: the preview
        // needs the file and not the end of the processing. The "processing" note is expected
        // beside it.
        QTest::newRow("xlsx sheet") << "xlsx" << true << "" << "processing" << int(S::officeSheet) << true;
    }
    void previewByType()
    {
        QFETCH(QString, type);
        QFETCH(bool, withAsset);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(int, surface);
        QFETCH(bool, requested);
        TestHttpsServer server;
        // The row's name picks the bytes the server returns, so renaming a row here or in the data
        // function silently gives it the blank-lines answer.
        const QByteArray tag = QTest::currentDataTag();
        const QByteArray answer = tag == "csv rows" ? QByteArray("a,b\n1,2\n")
            : tag == "docx text"                    ? wordFile
            : tag == "xlsx sheet"                   ? excelFile
            : tag == "pdf"                          ? pdfFile
                                                    : QByteArray("\n,\n\r\n");
        server.setHandler([answer](const TestHttpsServer::Request &) { return TestHttpsServer::Response{200, {}, answer}; });
        NativeLibraryItem item = documentItem(80, type, withAsset ? std::optional(server.baseUrl().resolved(QUrl("/f"))) : std::nullopt, status);
        if (!body.isEmpty())
            item.bodyText = body;
        item.metadata.insert(QStringLiteral("user_note"), QStringLiteral("my note"));
        DocumentPreviewPane pane(*m_vm, WorkspaceRecord::ofLibrary(item));
        QTRY_VERIFY(pane.state() != DocumentPreviewPane::LoadState::loading);
        QCOMPARE(int(pane.surface()), surface);
        // The count shows that a type without a preview is not downloaded at all, rather than
        // downloaded and then dropped.
        QCOMPARE(server.requests().size(), requested ? 1 : 0);
        QCOMPARE(pane.processingShown(), status != u"ready");
        if (surface == int(DocumentPreviewPane::Surface::note))
            QVERIFY(pane.shownTexts().contains(copy(status == u"ready" ? L::documentPreviewUnavailable : L::documentPreviewPending)));
        if (surface == int(DocumentPreviewPane::Surface::bodyText))
            QVERIFY(pane.shownTexts().contains(QStringLiteral("my note")));
        if (surface == int(DocumentPreviewPane::Surface::pdf)) {
            auto *view = pane.findChild<QPdfView *>();
            QVERIFY(view && view->document());
            QCOMPARE(view->pageMode(), QPdfView::PageMode::MultiPage);
            QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
            // The page count is polled because the document may still be loading when the pane
            // reports its state.
            QTRY_COMPARE(view->document()->pageCount(), 1);
            QVERIFY(pane.shownTexts().contains(QStringLiteral("my note")));
            pane.resize(600, 400);
            QVERIFY(pane.grab().save(m_out.filePath("preview_pdf.png")));
        }
        if (surface == int(DocumentPreviewPane::Surface::officeText)) {
            QCOMPARE(pane.findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("First paragraph\nSecond"));
            // The text keeps the panel's margin instead of touching its edges.
            pane.resize(600, 400);
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pane));
            QCoreApplication::processEvents();
            auto *text = pane.findChild<QPlainTextEdit *>();
            QTextCursor start(text->document());
            // cursorRect() is in the viewport's coordinates and is mapped to the pane, so the
            // distance covers all margins between the pane's edge and the first letter.
            const QPoint firstLine = text->viewport()->mapTo(&pane, text->cursorRect(start).topLeft());
            QVERIFY2(firstLine.x() >= 20 && firstLine.y() >= 20,
                     qPrintable(QStringLiteral("%1,%2").arg(firstLine.x()).arg(firstLine.y())));
            // The item carries no stored file name, so the copy takes the general name with the
            // extension of its type.
            QCOMPARE(pane.copyName(), QStringLiteral("document.docx"));
        }
        if (surface == int(DocumentPreviewPane::Surface::officeSheet)) {
            auto *table = pane.findChild<SpreadsheetPreviewTable *>();
            QCOMPARE(table->model()->rows(), (CsvPreview::Rows{{"Item", "42"}}));
            pane.resize(600, 400);
            QVERIFY(pane.grab().save(m_out.filePath("preview_xlsx.png")));
        }
        // The range relies on the order of the Surface values: text, sheet and unreadable must
        // stay between these two ends, and a value inserted among them would be included in this
        // check.
        if (surface >= int(DocumentPreviewPane::Surface::officeText) && surface <= int(DocumentPreviewPane::Surface::officeUnreadable)) {
            QVERIFY(pane.shownTexts().contains(QStringLiteral("Open with the default application")));
            QVERIFY(pane.shownTexts().contains(QStringLiteral("my note")));
        }
    }

    // A data load signs every stored file anew: the same file under a new signed
    // address keeps the open preview (no second download, the same view where the
    // reader left it); another stored file loads afresh.
    // A file uploaded here is processed by the backend while its tab is open: once the backend
    // is done, the tab stops saying "Processing" without being opened again.
    void anOpenTabLearnsThatProcessingEnded()
    {
        // This test goes through the store's own calls and the backend, because the change of
        // status it waits for has to arrive from there.
        NativeAppState &store = m_env.store();
        if (store.folders().isEmpty())
            QVERIFY(run(store.createFolderAsync(QStringLiteral("Files"), 30, std::nullopt, std::nullopt))
                        .value.value_or(false));
        const QSet<QUuid> folders{store.folders().first().id};
        QVERIFY(run(store.addLibraryDocument("name,count\napples,3\n", QStringLiteral("text/csv"),
                                             QStringLiteral("fruit.csv"), QStringLiteral("Fruit"), folders, {}))
                    .value.value_or(false));
        // The upload is taken to stand first in the list. The id, not the position, is then used
        // to find its record.
        const QUuid id = store.libraryItems().first().id;
        WorkspaceVM &vm = *m_vm;
        DetailPanelView panel(vm, [] {}, {});
        panel.resize(800, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The list is kept in a variable so that both ends of the search and the iterator found
        // refer to the same container.
        const auto records = vm.libraryRecords();
        const auto record = std::find_if(records.cbegin(), records.cend(), [&](const WorkspaceRecord &r) {
            return r.id() == id;
        });
        QVERIFY(record != records.cend());
        vm.open(*record, false);
        auto *pane = qobject_cast<DetailRecordPane *>(panel.activePane());
        QVERIFY(pane);

        // The backend finishes the file when it is asked to process it; the open tab is to learn
        // of it without being opened again, and to stay so once every answer has arrived.
        const auto preview = [&] { return qobject_cast<DocumentPreviewPane *>(pane->content()); };
        QVERIFY(preview());
        // Losing the processing note is not enough: the file must also be loaded, so a preview
        // that is still fetching does not pass.
        const auto done = [&] {
            return preview() && !preview()->processingShown()
                && preview()->state() == DocumentPreviewPane::LoadState::ready;
        };
        QVERIFY2(QTest::qWaitFor(done, 10000), "the open tab still says Processing");
        // An answer still on its way could bring back the old status. The condition is therefore
        // checked a second time, after the store has gone quiet.
        QVERIFY(QTest::qWaitFor([&] { return !store.isLoading(); }, 10000));
        QCoreApplication::processEvents();
        QVERIFY(done());
        QVERIFY(!preview()->shownTexts().contains(copy(L::processing)));
        QVERIFY(preview()->findChild<SpreadsheetPreviewTable *>());
    }

    void previewKeepsItsFileAcrossNewSignatures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("csv") << "csv";
    }
    void previewKeepsItsFileAcrossNewSignatures()
    {
        QFETCH(QString, type);
        TestHttpsServer server;
        QByteArray csv;
        // 200 rows are far more than a pane 300 px high can show, so the table has a scroll range
        // and a position worth keeping.
        for (int i = 0; i < 200; ++i)
            csv += QByteArray::number(i) + ",row\n";
        const QByteArray answer = type == u"pdf" ? pdfFile : csv;
        server.setHandler([answer](const TestHttpsServer::Request &) { return TestHttpsServer::Response{200, {}, answer}; });
        NativeLibraryItem item = documentItem(81, type, server.baseUrl().resolved(QUrl("/object/sign/f?token=one")));
        DocumentPreviewPane pane(*m_vm, WorkspaceRecord::ofLibrary(item));
        pane.resize(600, 300);
        pane.show();
        QTRY_VERIFY(pane.state() == DocumentPreviewPane::LoadState::ready);
        QAbstractScrollArea *view = nullptr;
        if (type == u"pdf")
            view = pane.findChild<QPdfView *>();
        else if (auto *table = pane.findChild<SpreadsheetPreviewTable *>())
            view = table->view();
        QVERIFY(view);
        QPointer<QAbstractScrollArea> shown = view;
        // The table must have a scroll range before half of it is taken. The PDF row is let
        // through without one; its offset may then be 0, and the guarded pointer and the request
        // count carry the check.
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0 || type == u"pdf");
        const int scrolled = view->verticalScrollBar()->maximum() / 2;
        view->verticalScrollBar()->setValue(scrolled);

        // The path is unchanged and the token differs: for the pane this is the same file. The
        // view object, the scroll position and the single request must all stay as they were.
        item.assetURL = server.baseUrl().resolved(QUrl("/object/sign/f?token=two"));
        pane.setRecord(WorkspaceRecord::ofLibrary(item));
        QCoreApplication::processEvents();
        QCOMPARE(pane.state(), DocumentPreviewPane::LoadState::ready);
        QVERIFY(shown);
        QCOMPARE(view->verticalScrollBar()->value(), scrolled);
        QCOMPARE(server.requests().size(), 1);

        // Now the token is the same and the path differs, from f to g. That makes it another file,
        // so a second download is due.
        item.assetURL = server.baseUrl().resolved(QUrl("/object/sign/g?token=two"));
        pane.setRecord(WorkspaceRecord::ofLibrary(item));
        QTRY_VERIFY(pane.state() == DocumentPreviewPane::LoadState::ready);
        QCOMPARE(server.requests().size(), 2);
    }

    void copyNames_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        // The extension is compared without regard to case, so "b.DOCX" keeps its own and does not
        // become "b.DOCX.docx".
        QTest::newRow("directory parts, extension in capitals") << std::optional<QString>("a/b.DOCX") << "docx" << "b.DOCX";
        QTest::newRow("parent folder") << std::optional<QString>("..") << "docx" << "document.docx";
        QTest::newRow("dot") << std::optional<QString>(".") << "xlsx" << "document.xlsx";
        QTest::newRow("none") << std::optional<QString>() << "xlsx" << "document.xlsx";
        QTest::newRow("empty") << std::optional<QString>("") << "docx" << "document.docx";
        QTest::newRow("without extension") << std::optional<QString>("report") << "docx" << "report.docx";
        // An extension of another type is not replaced. The right one is added after it, so the
        // application that opens the copy goes by the true type.
        QTest::newRow("another extension") << std::optional<QString>("report.xls") << "xlsx" << "report.xls.xlsx";
        // Only the last part of the path is kept, so a stored name cannot place the copy outside
        // the directory meant for it.
        QTest::newRow("escaping upwards") << std::optional<QString>("../../etc/passwd") << "docx" << "passwd.docx";
        // Backslashes separate parts as well, although on Linux they are legal characters in a
        // file name.
        QTest::newRow("backslashes") << std::optional<QString>("C:\\Users\\me\\q.xlsx") << "xlsx" << "q.xlsx";
        // Nothing follows the last slash, so the name left over is empty and the general one is
        // used.
        QTest::newRow("trailing slash") << std::optional<QString>("folder/") << "docx" << "document.docx";
    }
    void copyNames()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QCOMPARE(DetailRules::previewCopyName(stored, type), name);
    }

    // ---- Doc host ----

    void docHostButtons()
    {
        auto record = WorkspaceRecord::ofLibrary(libraryItem(90, "doc", "Plan"));
        DocDetailView view(*m_vm, record);
        view.resize(600, 400);
        view.show();
        QVERIFY(view.grab().save(m_out.filePath("doc_host.png")));
        QCOMPARE(view.exportButton()->toolTip(), QStringLiteral("Export as Markdown"));
        QCOMPARE(view.printButton()->toolTip(), QStringLiteral("Print"));
        // The circles sit 16 px from the right and bottom edges.
        auto inView = [&](QWidget *w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
        const QRect print = inView(view.printButton());
        const QRect exporting = inView(view.exportButton());
        // QRect::right() is the last pixel inside, hence the + 1: in a view 600 px wide the
        // button's right edge must come to 584, which leaves 16. The same holds for the bottom
        // edge, and the two buttons stand 8 px apart.
        QCOMPARE(print.right() + 1, view.width() - 16);
        QCOMPARE(print.bottom() + 1, view.height() - 16);
        QCOMPARE(exporting.right() + 1 + 8, print.left());
        QSignalSpy exports(&view, &DocDetailView::exportMarkdownRequested);
        QSignalSpy prints(&view, &DocDetailView::printRequested);
        const QPoint centre(18, 18);
        QTest::mouseClick(view.exportButton(), Qt::LeftButton, {}, centre);
        QTest::mouseClick(view.printButton(), Qt::LeftButton, {}, centre);
        // A corner of the square, outside the circle, is no button.
        QTest::mouseClick(view.printButton(), Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(exports.size(), 1);
        // The button was clicked twice, in the middle and at the corner. One signal shows that the
        // corner did not count.
        QCOMPARE(prints.size(), 1);
    }

    // A Markdown file that cannot be written says so in the kit's notice over the window,
    // which the user dismisses (its button or Escape), not in a passing toast.
    void exportFailureIsAnAlert_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("close button") << true;
        QTest::newRow("escape") << false;
    }
    void exportFailureIsAnAlert()
    {
        QFETCH(bool, byButton);
        auto record = WorkspaceRecord::ofLibrary(libraryItem(91, "doc", "Plan"));
        DocDetailView view(*m_vm, record);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.exportButton(), Qt::LeftButton, {}, QPoint(18, 18));
        QFileDialog *dialog = nullptr;
        // The dialog is looked up among the view's children and may appear only after some events,
        // so the search is repeated until it is there and visible.
        QTRY_VERIFY((dialog = view.findChild<QFileDialog *>()) && dialog->isVisible());
        // No file can be made there, whoever runs this.
        const QString path = QStringLiteral("/proc/quorrel-export.md");
        // The probe tries the same path with the same class. It proves that the file cannot be
        // made and supplies the system's message, which the notice must show word for word.
        QSaveFile probe(path);
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        // The choice is signalled by hand, so the test need not operate the file dialog. The
        // dialog itself stays open, which is why it is rejected at the end.
        emit dialog->fileSelected(path);
        NoticeSheet *alert = nullptr;
        QTRY_VERIFY((alert = view.findChild<NoticeSheet *>(QStringLiteral("docExportAlert"))) && alert->isVisible());
        QCOMPARE(alert->parentWidget(), view.window());
        const QList<QLabel *> labels = alert->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        // Without this check the next comparison would also pass on two empty texts.
        QVERIFY(!labels.first()->text().isEmpty());
        QCOMPARE(labels.first()->text(), probe.errorString());
        QCOMPARE(alert->closeButton()->text(), copy(L::close));
        // The notice may delete itself on closing. With the guarded pointer, both a deleted and a
        // merely hidden notice count as dismissed.
        QPointer<NoticeSheet> guard(alert);
        if (byButton)
            QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(!guard || !guard->isVisible());
        QVERIFY(!view.findChild<QMessageBox *>());
        dialog->reject();
    }

    // ---- Pictures ----

    // The panel with a document still processing and with the blank tab, and the folded rail
    // narrow and wide, in light and dark (also into detail_render/ for a person to look at):
    // the panel's ground and header rule in the theme's colours, the chosen tab marked and
    // no other, every tab and button drawn at its place, every label whole and readable.
    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void render()
    {
        QFETCH(bool, dark);
        auto access = testAccess(m_env.store());
        NativeLibraryItem pending = documentItem(95, "xls", std::nullopt, QStringLiteral("pending"));
        access.setLibraryItems({libraryItem(93, "link", "A saved article", "https://docs.example/a"), pending});
        WorkspaceVM &vm = *m_vm;
        Theme::shared().setOverride(dark);
        // The rest of the run is drawn in the light theme, so it is restored even when a check
        // returns early.
        auto lightAgain = qScopeGuard([] { Theme::shared().setOverride(false); });
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QColor surface = DS::surface().resolve(dark);
        const QColor muted = DS::surfaceMuted().resolve(dark);
        // The commonest colour in the rectangle is taken as its background, so the measure works
        // on any ground and in both themes.
        const auto inkOn = [](const QImage &shot, const QRect &r) { return Picture::inkIn(shot, r, Picture::commonColor(shot, r)); };

        DetailPanelView panel(vm, [] {}, {});
        panel.resize(760, 560);
        // Three tabs are opened: blank, browser, record. The record comes last and is selected, so
        // the first picture is the document preview, and the second one selects the tab at index
        // 0, the blank one.
        vm.openBlankTab();
        vm.setBlankQuery(*vm.selectedId(), QStringLiteral("a"));
        vm.openBrowserTab(QUrl(QStringLiteral("https://example.org")), QStringLiteral("Example Domain"), std::nullopt);
        vm.open(vm.libraryRecords()[1], false);
        panel.show();
        for (const QString &shown : {u"preview"_qs, u"blank"_qs}) {
            if (shown == u"blank")
                vm.selectTab(vm.detailTabs()[0].id);
            QApplication::processEvents();
            const QImage shot = panel.grab().toImage();
            QVERIFY(shot.save(m_out.filePath("panel_" + shown + "_" + scheme + ".png")));
            // The ground, and the rule under the header across the panel.
            const QRect header = Picture::placeIn(panel.header(), &panel);
            QCOMPARE(Picture::at(shot, QPoint(4, panel.height() - 4)).name(), surface.name());
            // The line's colour may be partly transparent, so it is laid over the surface before
            // it is compared. The tolerance of 1 allows for rounding.
            const QColor rule = Picture::over(DS::line().resolve(dark), surface);
            for (int x : {1, panel.width() / 2, panel.width() - 2})
                QVERIFY(Picture::distance(Picture::at(shot, QPoint(x, header.bottom() + 1)), rule) <= 1);
            // One tab per open tab; the chosen one alone on a muted chip, each with its title drawn.
            const QList<DetailTabChip *> chips = panel.tabStrip()->chips();
            QCOMPARE(chips.size(), 3);
            for (const DetailTabChip *chip : chips) {
                const QRect r = Picture::placeIn(chip, &panel);
                QCOMPARE(Picture::commonColor(shot, r).name(), (chip->isActive() ? muted : surface).name());
                QVERIFY2(inkOn(shot, r) > 30, qPrintable(chip->tab().id.toString()));
            }
            // Comparing each chip with its own active state would also pass if none or several
            // were active, so the number is checked separately.
            QCOMPARE(std::count_if(chips.begin(), chips.end(), [](auto *c) { return c->isActive(); }), 1);
            for (const QWidget *button : {panel.collapseButton(), panel.newTabButton(), panel.fullscreenButton()})
                QVERIFY2(inkOn(shot, Picture::placeIn(button, &panel)) > 10, qPrintable(button->toolTip()));
            const QStringList faults = Picture::labelFaults(&panel, &panel, shot);
            QVERIFY2(faults.isEmpty(), qPrintable(shown + u": "_qs + faults.join(u"; "_qs)));
        }

        for (bool wide : {false, true}) {
            DetailRailTabs rail(vm, wide, [] {});
            rail.resize(wide ? 234 : 32, 240);
            rail.show();
            QApplication::processEvents();
            const QImage shot = rail.grab().toImage();
            QVERIFY(shot.save(m_out.filePath(QStringLiteral("rail_%1_%2.png").arg(wide ? "wide" : "narrow", scheme))));
            QCOMPARE(rail.tabs().size(), 3);
            const QColor ground = Picture::commonColor(shot, rail.rect());
            // Starting at -1 lets the first tab begin at the very top, since the next check asks
            // for a top below the previous bottom.
            int previousBottom = -1;
            for (const DetailRailTab *tab : rail.tabs()) {
                const QRect r = Picture::placeIn(tab, &rail);
                const QString which = tab->tab().id.toString();
                // Tabs stand one under another inside the rail, the chosen one on a muted chip,
                // each with its icon (and, wide, its title).
                QVERIFY2(r.top() > previousBottom && rail.rect().contains(r), qPrintable(which));
                previousBottom = r.bottom();
                const QRect main = Picture::placeIn(tab->mainButton(), &rail);
                const QColor under = tab->tab().id == *vm.selectedId() ? muted : ground;
                // The sample lies 3 px inside the button's left edge at half its height, where the
                // chip's own fill should show beside the icon.
                QCOMPARE(Picture::at(shot, QPoint(main.left() + 3, main.center().y())).name(), under.name());
                // The wide rail must show more ink than the narrow one, 80 against 20, because a
                // title stands beside the icon. An icon alone is meant to fall short there.
                QVERIFY2(Picture::inkIn(shot, main, under) > (wide ? 80 : 20), qPrintable(which));
            }
            // If the two colours were nearly the same, the comparison with the muted chip above
            // could not tell the chosen tab from the others.
            QVERIFY(Picture::distance(ground, muted) > 4);
        }
        while (!vm.detailTabs().isEmpty())
            vm.closeTab(vm.detailTabs().first().id);
    }

private:
    // The environment is declared before the view model, so it is destroyed after it, and the
    // store outlives the view model that refers to it.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
    NoImages m_icons;
    QDir m_out;
};

// The macro creates the application object before the test object and destroys it after, so the
// widgets and pages of the tests live within the application's lifetime.
QTEST_MAIN(TestDetail)
#include "tst_detail.moc"
