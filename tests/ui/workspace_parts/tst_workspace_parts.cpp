// The shell's parts over a view model of a store signed in to the local backend:
// the toolbar's titles, widths and menus, the trash list's rows and actions, the
// toast, and the search dock with its result list. Time runs on a manual clock,
// so toasts and searches wait for the test; each part is also rendered in light
// and dark into <build>/tests/ui/workspace_parts/workspace_parts_render/.

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/HeaderIconSquare.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "LocalBackendStore.h"
#include "SavedLinks.h"
#include "Support/Clock.h"
#include "Digest/DigestView.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Platform/UserSettings.h"
#include "Sidebar/SidebarFooter.h"
#include "Texts/NativeLocalization.h"
#include "DesignSystem/PartText.h"
#include "Window/Parts/SearchDock.h"
#include "Window/Parts/SearchResultsView.h"
#include "Window/Parts/ToastOverlay.h"
#include "Window/Parts/TrashList.h"
#include "Window/Parts/WorkspaceToolbar.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"
#include "WorkspaceFixtures.h"

#include <QBoxLayout>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QScopeGuard>
#include <QToolTip>
#include <QSignalSpy>
#include <QtTest>

using namespace Fixture;
using namespace std::chrono_literals;

namespace {

// Pictures for every address but those with "broken" in their path.
class FixedImages : public RemoteImageSource {
public:
    // Answers before it returns, so a picture is settled within the paint that asked for it and no
    // test has to wait. The size and the context object are ignored.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        ++loads;
        if (url.path().contains(u"broken")) {
            done({});
            return;
        }
        QImage image(96, 64, QImage::Format_ARGB32);
        image.fill(QColor(0x3e, 0x7b, 0xfa));
        done(image);
    }
    // Counts failed loads as well as good ones and is not reset between cases, so a test compares
    // it with an earlier reading rather than with a fixed number.
    int loads = 0;
};

// Builds a trash entry whose id is uuid(n), so a test can name the same entry again by its number.
// Kind, document type and expiry vary on their own, which lets a row combine values such as a
// library item with an expiry.
NativeTrashEntry trashEntry(int n, NativeTrashKind kind, const QString &title, const QString &libraryKind = {},
                            std::optional<QString> documentType = std::nullopt, bool expires = false)
{
    NativeTrashEntry e;
    e.id = uuid(n);
    e.kind = kind;
    e.title = title;
    e.deletedAt = QDateTime(QDate(2025, 1, 1), QTime(11, 0), Qt::UTC); // an hour before the manual clock
    // An empty kind leaves the field at its default, which is how the case of a library item
    // without a kind is made.
    if (!libraryKind.isEmpty())
        e.libraryKind = libraryKind;
    e.documentType = documentType;
    // The same moment, noon on 31 January 2025, is used in trashRowTexts_data to work out the
    // expected expiry text; change both together.
    if (expires)
        e.expiresAt = QDateTime(QDate(2025, 1, 31), QTime(12, 0), Qt::UTC);
    return e;
}

// A window-sized host, as the shell's root is for the overlay layer.
struct Host {
    // Parts made with this window as parent are deleted with it. A Host is a local of its test, so
    // they are gone before cleanup() resets the view model they refer to.
    QWidget window;
    Host(QSize size = {900, 600})
    {
        window.resize(size);
    }
};

// Compares the whole visible text, so the title must be in the language the menu shows. Gives null
// when no row matches; callers that click the result at once rely on the title being in the menu.
DropdownRow *rowTitled(ProductDropdown *dropdown, const QString &title)
{
    for (DropdownRow *row : dropdown->menu()->rows())
        if (row->text() == title)
            return row;
    return nullptr;
}

} // namespace

// The backend, the picture source and the theme overrides last for the whole class, while the view
// model is made anew for each case. Cases reach the store's contents through testAccess() or
// through real backend calls, then read back what the parts show.
class TestWorkspaceParts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        // Light colours and reduced motion are the class's baseline: changes land at once and can
        // be checked without moving the clock. A case that needs dark or moving parts overrides
        // this and puts the baseline back.
        Theme::shared().setOverride(false);
        Theme::shared().setReduceMotionOverride(true);
        // The source is handed over by address and belongs to this object, so cleanupTestCase()
        // takes it out again before the member is destroyed.
        RemoteImageSource::setThumbnails(&m_images);
        m_out = QDir(QCoreApplication::applicationDirPath());
        // The folder must exist before cd(), which leaves the directory unchanged when its target
        // is missing.
        m_out.mkpath(QStringLiteral("workspace_parts_render"));
        m_out.cd(QStringLiteral("workspace_parts_render"));
    }
    void cleanupTestCase()
    {
        RemoteImageSource::setThumbnails(nullptr);
        Theme::shared().setOverride(std::nullopt);
        Theme::shared().setReduceMotionOverride(std::nullopt);
        m_env.stop();
    }
    // No in-memory settings are installed here, so a case that stores a language must remove it
    // again itself; the scope guards in those cases do that.
    void init()
    {
        m_env.signIn();
        // The manual clock comes after the sign-in because the session's dates follow the real
        // one, and before the view model, whose toast and search timers the tests drive by hand.
        Clock::setShared(&m_clock);
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanup()
    {
        // Resets the view model while the manual clock is still shared, so it doesn't outlive the
        // clock it was running on.
        m_vm.reset();
        Clock::setShared(nullptr);
    }

    // ---- Toolbar ----

    void headerWidths_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("expected"); // 0: spans the column
        // The library's width changes in steps at window widths of 1600 and 1920. The rows stand
        // on both sides of each step: 1599 gives 1320, 1600 and 1919 give 1560, and 1920 gives
        // 1728.
        QTest::newRow("library 1599") << WorkspaceSection::library << false << 1599 << 1320;
        QTest::newRow("library 1600") << WorkspaceSection::library << false << 1600 << 1560;
        QTest::newRow("library 1919") << WorkspaceSection::library << false << 1919 << 1560;
        QTest::newRow("library 1920") << WorkspaceSection::library << false << 1920 << 1728;
        // A search takes the library's width whatever the section: the trash has 1728 here instead
        // of the 760 it has below.
        QTest::newRow("searching in the trash") << WorkspaceSection::trash << true << 1920 << 1728;
        QTest::newRow("digest") << WorkspaceSection::digest << false << 1920 << 840;
        QTest::newRow("trash") << WorkspaceSection::trash << false << 1000 << 760;
        // Graph and settings have no column width of their own. The function returns no value for
        // them, which the test reads as 0.
        QTest::newRow("graph") << WorkspaceSection::graph << false << 1920 << 0;
        QTest::newRow("settings") << WorkspaceSection::settings << false << 1920 << 0;
    }
    void headerWidths()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(bool, searching);
        QFETCH(int, windowWidth);
        QFETCH(int, expected);
        // Static, so the steps can be checked without building a toolbar or a window of that size.
        const std::optional<qreal> width = WorkspaceToolbar::headerColumnWidth(section, searching, windowWidth);
        QCOMPARE(width.value_or(0), qreal(expected));
    }

    // The rule is that a menu needs something to choose: several filters or several sorts. The
    // trash has one filter and no sort, so a menu there would hold nothing to decide.
    void filterMenuOnlyWhereThereIsAChoice_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<bool>("menu");
        QTest::newRow("library: sorts") << WorkspaceSection::library << true;
        QTest::newRow("later: filters") << WorkspaceSection::later << true;
        QTest::newRow("trash: one filter, no sort") << WorkspaceSection::trash << false;
        QTest::newRow("digest") << WorkspaceSection::digest << false;
    }
    void filterMenuOnlyWhereThereIsAChoice()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(bool, menu);
        QCOMPARE(WorkspaceToolbar::hasFilterSortMenu(section, NativeAppLanguage::english), menu);
    }

    // The noun must agree with the count: 0 and 2 take the plural in English, 1 the singular.
    // Chinese and Japanese use one form, so their rows only check that the number and the wording
    // go together.
    void folderCountReadsInTheNumberItNames_data()
    {
        // The language travels as the integer of its enum case and is turned back into a
        // NativeAppLanguage in the test.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("intro");
        using N = NativeAppLanguage;
        QTest::newRow("en 1") << int(N::english) << 1 << QStringLiteral("1 result");
        QTest::newRow("en 0") << int(N::english) << 0 << QStringLiteral("0 results");
        QTest::newRow("en 2") << int(N::english) << 2 << QStringLiteral("2 results");
        QTest::newRow("de 1") << int(N::german) << 1 << QStringLiteral("1 Ergebnis");
        QTest::newRow("de 3") << int(N::german) << 3 << QStringLiteral("3 Ergebnisse");
        QTest::newRow("fr 1") << int(N::french) << 1 << QStringLiteral("1 résultat");
        QTest::newRow("es 1") << int(N::spanish) << 1 << QStringLiteral("1 resultado");
        QTest::newRow("pt 1") << int(N::portuguese) << 1 << QStringLiteral("1 resultado");
        QTest::newRow("zh-CN 1") << int(N::chinese) << 1 << QStringLiteral("1 条结果");
        QTest::newRow("zh-TW 1") << int(N::traditionalChinese) << 1 << QStringLiteral("1 條結果");
        QTest::newRow("ja 1") << int(N::japanese) << 1 << QStringLiteral("1 件の結果");
    }
    void folderCountReadsInTheNumberItNames()
    {
        QFETCH(int, language);
        QFETCH(int, count);
        // QTEST compares with the "intro" column of the current row, so that column needs no
        // QFETCH.
        QTEST(WorkspaceToolbar::intro(false, true, count, NativeAppLanguage(NativeAppLanguage::Case(language))), "intro");
    }

    // Walks one toolbar through the sections in a row instead of making a new one for each, so it
    // also checks that what one section hid comes back in the next.
    void toolbarFollowsSectionFolderAndSearch()
    {
        auto access = testAccess(m_env.store());
        FavoriteFolder reading = folder(10, std::nullopt, QStringLiteral("Reading"));
        reading.emoji = QStringLiteral("\U0001F4DA");
        access.setFolders({reading});
        // Three items but two folder links, so a count of 2 can only come from the folder and not
        // from the library as a whole.
        access.setLibraryItems({libraryItem(20, "link", "one"), libraryItem(21, "link", "two"),
                                libraryItem(22, "link", "elsewhere")});
        access.setFolderItems({link(10, 20), link(10, 21)});
        WorkspaceVM &vm = *m_vm;
        WorkspaceToolbar toolbar(vm);
        toolbar.setWindowWidth(1700);

        QCOMPARE(toolbar.shownTitle(), copy(L::libraryTitle));
        QCOMPARE(toolbar.shownIntro(), QString()); // no count outside a folder
        QVERIFY(toolbar.filterMenu() && toolbar.addMenu());

        vm.navigate(WorkspaceSection::library, uuid(10));
        QCOMPARE(toolbar.shownTitle(), QStringLiteral("Reading"));
        QCOMPARE(toolbar.shownIntro(), QStringLiteral("2 ") + copy(L::results));
        // Whether the emoji can be drawn depends on the fonts of the machine, so the expectation
        // asks the same function instead of assuming that it is shown.
        const auto *emoji = toolbar.findChild<PartText *>(QStringLiteral("toolbarEmoji"));
        // The toolbar is not shown in this test, so isVisible() would be false for its children.
        // isVisibleTo() tells whether the child would appear if the toolbar did.
        QCOMPARE(emoji->isVisibleTo(&toolbar), canRenderFolderEmoji(reading.emoji));

        // Compact: no count line; the library keeps its actions, other sections lose them.
        toolbar.setNarrow(true);
        QCOMPARE(toolbar.shownIntro(), QString());
        QVERIFY(toolbar.showsActions());
        vm.navigate(WorkspaceSection::graph);
        QVERIFY(!toolbar.showsActions());
        // Back to full width before looking at the graph's filter button, since the narrow toolbar
        // has just been seen to drop the actions outside the library.
        toolbar.setNarrow(false);
        QVERIFY(toolbar.graphFilterButton());
        // The button toggles: the first click opens the graph's filters in the view model and the
        // second closes them.
        toolbar.graphFilterButton()->click();
        QVERIFY(vm.graphFiltersOpen());
        toolbar.graphFilterButton()->click();
        QVERIFY(!vm.graphFiltersOpen());

        vm.navigate(WorkspaceSection::trash);
        QCOMPARE(toolbar.shownTitle(), copy(L::trashTitle));
        QVERIFY(!toolbar.showsActions()); // one filter and nothing to add

        // The search starts inside the folder, so the title and the count both have something to
        // replace: "Reading" and "2 results" give way to the search title and an empty intro.
        vm.navigate(WorkspaceSection::library, uuid(10));
        vm.setSearchQuery(QStringLiteral("one"));
        QCOMPARE(toolbar.shownTitle(), copy(L::searchResultsTitle));
        QCOMPARE(toolbar.shownIntro(), QString());
        QVERIFY(!toolbar.showsActions());
        vm.setSearchQuery(QString());
        QVERIFY(toolbar.showsActions()); // the actions come back with the search gone
    }

    // The strip is 20 px high in a window and goes to 0 in full screen.
    void chatAndSettingsLeaveOnlyAStrip_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<int>("height");
        QTest::newRow("settings") << false << false << 20;
        QTest::newRow("settings, full screen") << false << true << 0;
        QTest::newRow("chat") << true << false << 20;
    }
    void chatAndSettingsLeaveOnlyAStrip()
    {
        QFETCH(bool, chat);
        QFETCH(bool, fullscreen);
        QFETCH(int, height);
        WorkspaceVM &vm = *m_vm;
        WorkspaceToolbar toolbar(vm);
        toolbar.setWindowFullscreen(fullscreen);
        // The height is read before the section changes, so that leaving the chat or Settings can
        // be checked against this toolbar's own starting height rather than a fixed number.
        const int full = toolbar.sizeHint().height();
        if (chat)
            vm.openChat(QString());
        else
            vm.navigate(WorkspaceSection::settings);
        // The size hint is what a layout goes by, so a hidden header row alone would not be
        // enough: the hint itself has to shrink.
        QCOMPARE(toolbar.sizeHint().height(), height);
        QVERIFY(!toolbar.headerRow()->isVisibleTo(&toolbar));
        if (chat)
            vm.closeChat();
        else
            vm.navigate(WorkspaceSection::library);
        QCOMPARE(toolbar.sizeHint().height(), full);
    }

    // The tabs need four things at once: the digest section, a subscription, no managing and no
    // search. The steps meet them all once, then break them again.
    void digestShowsOnlyItsTabs()
    {
        WorkspaceVM &vm = *m_vm;
        WorkspaceToolbar toolbar(vm);
        auto *tabs = new QWidget;
        toolbar.setDigestTabs(tabs);
        vm.navigate(WorkspaceSection::digest);
        QCOMPARE(toolbar.shownTitle(), QString());
        QVERIFY(!toolbar.showsActions());
        QVERIFY(!tabs->isVisibleTo(&toolbar)); // not subscribed
        vm.setDigestSubscribed(true);
        QVERIFY(tabs->isVisibleTo(&toolbar));
        vm.setDigestManaging(true);
        QVERIFY(!tabs->isVisibleTo(&toolbar));
        // Managing is switched off first, so the search is the one thing left that can hide the
        // tabs in the next check.
        vm.setDigestManaging(false);
        vm.setSearchQuery(QStringLiteral("x"));
        QVERIFY(!tabs->isVisibleTo(&toolbar));
        // The query "x" was typed in the digest; moving to the library must keep the tabs hidden
        // too.
        vm.navigate(WorkspaceSection::library);
        QVERIFY(!tabs->isVisibleTo(&toolbar));
    }

    // Checks both directions: a click on a menu row reaches the view model, and a change in the
    // view model shows in the rows of a menu that already exists.
    void menusCallTheViewModel()
    {
        WorkspaceVM &vm = *m_vm;
        Host host;
        // The toolbar belongs to the host window, which deletes it, so it must not be deleted
        // here.
        auto *toolbar = new WorkspaceToolbar(vm, &host.window);
        host.window.show();
        QSignalSpy asked(toolbar, &WorkspaceToolbar::addItemRequested);

        QStringList titles;
        for (DropdownRow *row : toolbar->addMenu()->menu()->rows())
            titles << row->text();
        // The expected titles come from the same option list the view model's sections use, so
        // this compares the order and the completeness of the menu, not a fixed set of words.
        QStringList expected;
        for (AddItemType type : addItemOptions(WorkspaceSection::library))
            expected << copy(addItemLabelKey(type));
        QCOMPARE(titles, expected);

        // Kinds that need the sheet set the composer and say so; quick kinds are created at once.
        rowTitled(toolbar->addMenu(), copy(L::addLink))->click();
        QCOMPARE(vm.composer(), AddItemType::link);
        QCOMPARE(asked.size(), 1);
        // The first argument of the first recorded signal is the kind that was chosen.
        QCOMPARE(asked.first().first().value<AddItemType>(), AddItemType::link);
        vm.setComposer(std::nullopt);
        // Adding a sticker leaves the composer empty and sends no second signal, so the count
        // stays at the 1 the link produced.
        rowTitled(toolbar->addMenu(), copy(L::addSticker))->click();
        QCOMPARE(vm.composer(), std::nullopt);
        QCOMPARE(asked.size(), 1);

        // The menu button's face shows the pointer over the button.
        const QPoint plate(18, 5);
        // Grabs the button anew at each call, so the colour is that of the state at that moment.
        // The point lies on the plate, away from the icon, so that it reads the background.
        const auto plateAt = [&] { return toolbar->filterMenu()->grab().toImage().pixelColor(plate); };
        const QColor resting = plateAt();
        QCOMPARE(resting, HeaderIconSquare::look(HeaderIconSquare::Style::Surface, false, false).plate);
        const QPointF at(plate);
        // The event is sent straight to the button, so the result doesn't depend on where the real
        // pointer is. One point serves as local, window and global position, because the tests
        // look at the colour only.
        QEnterEvent enter(at, at, at);
        QCoreApplication::sendEvent(toolbar->filterMenu(), &enter);
        QVERIFY(plateAt() != resting); // the hover plate (translucent, so blended)

        // The sort choice moves with the view model, set from the menu or elsewhere.
        DropdownRow *oldest = rowTitled(toolbar->filterMenu(), copy(L::oldest));
        DropdownRow *newest = rowTitled(toolbar->filterMenu(), copy(L::newest));
        // Both rows are looked up once and kept. The checks below therefore need the menu to
        // update its rows in place when the sort changes.
        QVERIFY(oldest && newest);
        QVERIFY(newest->isSelected());
        oldest->click();
        QCOMPARE(vm.currentSort(), QStringLiteral("oldest"));
        QVERIFY(oldest->isSelected() && !newest->isSelected());
        vm.setSort(WorkspaceSection::library, QStringLiteral("newest"));
        QVERIFY(newest->isSelected() && !oldest->isSelected());
        // Filter and sort share one menu but are ticked separately: changing the order twice has
        // left the "all" filter ticked.
        QVERIFY(rowTitled(toolbar->filterMenu(), copy(L::all))->isSelected());
    }

    // A language switch reaches every part that shows text, without rebuilding the window.
    void partsFollowALanguageSwitch()
    {
        WorkspaceVM &vm = *m_vm;
        // The digest's tabs are checked further down, so the subscription is set before any part
        // is built.
        vm.setDigestSubscribed(true);
        Host host;
        auto *column = new QVBoxLayout(&host.window);
        auto *toolbar = new WorkspaceToolbar(vm);
        auto *tabs = new DigestHeaderTabs(vm);
        toolbar->setDigestTabs(tabs);
        auto *dock = new SearchDock(vm);
        auto *footer = new SidebarFooter(vm, false);
        column->addWidget(toolbar);
        column->addWidget(dock);
        column->addWidget(footer);
        // The overlay gets the window as its parent instead of a place in the column, since it
        // positions itself over the other parts.
        auto *toast = new ToastOverlay(vm, &host.window);
        host.window.show();
        const NativeAppLanguage chinese = NativeAppLanguage::chinese;
        // The setting is written before the event is sent, because the parts look up their texts
        // when the event reaches them.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, chinese.rawValue());
        // A failed QCOMPARE returns from the function at once. The guard still removes the key
        // then, so later cases don't run in Chinese.
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        QEvent change(QEvent::LanguageChange);
        // One event to the window is enough: QWidget passes a LanguageChange on to its children,
        // as it would for a real switch.
        QApplication::sendEvent(&host.window, &change);
        // Names the language outright, so the expected texts don't depend on the setting under
        // test.
        const auto zh = [&](L key) { return WorkspaceCopy::t(key, chinese); };

        QStringList titles;
        for (DropdownRow *row : toolbar->addMenu()->menu()->rows())
            titles << row->text();
        QStringList expected;
        for (AddItemType type : addItemOptions(WorkspaceSection::library))
            expected << zh(addItemLabelKey(type));
        QCOMPARE(titles, expected);
        QCOMPARE(toast->undoButton()->text(), zh(L::undo));
        QCOMPARE(dock->shortcutHint()->text(), zh(L::searchHint));
        QCOMPARE(dock->askAgentButton()->toolTip(), zh(L::askQuorrel));
        QCOMPARE(dock->expandButton()->toolTip(), zh(L::searchPlaceholder));
        QCOMPARE(dock->lineEdit()->accessibleName(), zh(L::searchPlaceholder)); // the field is named by what it shows
        QCOMPARE(footer->settingsButton()->toolTip(), zh(L::navSettings));
        QCOMPARE(footer->updateButton()->toolTip(), zh(L::updateAvailable));
        QStringList account;
        // Compared as a whole list, so the account menu's order and number of rows are checked
        // along with the words.
        for (DropdownRow *row : footer->accountPill()->menu()->rows())
            account << row->text();
        QCOMPARE(account, (QStringList{zh(L::profileTitle), zh(L::settingsAccountPrivacy), zh(L::signOut)}));
        // first() on an empty list is not allowed, so the list is checked before the tab's text is
        // read.
        QVERIFY(!tabs->tabs().isEmpty());
        QCOMPARE(tabs->tabs().first()->text(), zh(L::digestTabDaily));
    }

    // The language chosen in Settings rebuilds the Library's menu while another section is shown:
    // back in the Library, its filter and its order are still the ones ticked.
    void theMenuKeepsItsChoicesAcrossALanguageSwitchElsewhere()
    {
        WorkspaceVM &vm = *m_vm;
        vm.navigate(WorkspaceSection::library);
        Host host;
        auto *column = new QVBoxLayout(&host.window);
        auto *toolbar = new WorkspaceToolbar(vm);
        column->addWidget(toolbar);
        host.window.show();
        // Leaving the library first is the point of the case: the language changes while Settings
        // is the current section, and the library's ticks have to be found again on the way back.
        vm.navigate(WorkspaceSection::settings);
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, NativeAppLanguage(NativeAppLanguage::german).rawValue());
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&host.window, &change);
        vm.navigate(WorkspaceSection::library);
        // Runs whatever the switch and the navigation left in the event queue before the menu is
        // read.
        QCoreApplication::processEvents();
        QVERIFY(toolbar->filterMenu());
        // A row carries either a filter value or a sort value, and a missing property reads as an
        // empty string, so joining the two gives the one that is set. The list must be exactly the
        // filter followed by the sort: a lost tick makes it shorter, an extra one longer.
        QStringList ticked;
        for (DropdownRow *row : toolbar->filterMenu()->menu()->rows())
            if (row->isSelected())
                ticked << row->property("filterValue").toString() + row->property("sortValue").toString();
        QCOMPARE(ticked, (QStringList{vm.filter(WorkspaceSection::library), vm.sort(WorkspaceSection::library)}));
    }

    // ---- Trash ----

    void trashRowTexts_data()
    {
        QTest::addColumn<NativeTrashEntry>("entry");
        QTest::addColumn<AppIcon>("icon");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("right");
        const QString retention = copy(L::trashRetention);
        const QString noExpiry = copy(L::noExpiry);
        // One hour after the deletion time that trashEntry() sets. The expiry text is made with
        // the same rule and locale the row uses, so the test checks which text is chosen and not
        // how a date is spelt.
        const QDateTime now = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
        const QString expiry = WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 1, 31), QTime(12, 0), Qt::UTC), now,
                                                             NativeAppLanguage(NativeAppLanguage::english).locale());
        // Library items show the retention text instead of an expiry date, even when the entry has
        // one. Read-later items and to-dos show their own date, or the no-expiry text.
        QTest::newRow("library item keeps its retention even with an expiry")
            << trashEntry(1, NativeTrashKind::favorite, "a", "link", std::nullopt, true) << AppIcon::LinkSimple
            << copy(L::library) << retention;
        QTest::newRow("read-later without expiry")
            << trashEntry(2, NativeTrashKind::readLater, "b") << AppIcon::BookmarkSimple << copy(L::later) << noExpiry;
        QTest::newRow("to-do with expiry") << trashEntry(3, NativeTrashKind::task, "c", {}, std::nullopt, true)
                                           << AppIcon::CheckSquare << copy(L::todo) << expiry;
        // For a document the document type decides the icon, so the expected one is asked of
        // LibraryTypeVisual with the same "pdf".
        QTest::newRow("document by its type")
            << trashEntry(4, NativeTrashKind::favorite, "d", "document", QStringLiteral("pdf"))
            << LibraryTypeVisual::document(QStringLiteral("pdf")).icon << copy(L::library) << retention;
        QTest::newRow("image by its kind") << trashEntry(5, NativeTrashKind::favorite, "e", "image")
                                           << AppIcon::ImageSquare << copy(L::library) << retention;
        // Without a kind the icon falls back to the bookmark that read-later items have, while the
        // badge still says library.
        QTest::newRow("library item without a kind")
            << trashEntry(6, NativeTrashKind::favorite, "f") << AppIcon::BookmarkSimple << copy(L::library) << retention;
    }
    void trashRowTexts()
    {
        QFETCH(NativeTrashEntry, entry);
        QFETCH(AppIcon, icon);
        QFETCH(QString, badge);
        QFETCH(QString, right);
        const WorkspaceRecord record = WorkspaceRecord::ofTrash(entry);
        QCOMPARE(TrashRowText::thumbIcon(record), icon);
        QCOMPARE(TrashRowText::badge(record, NativeAppLanguage::english), badge);
        const QString meta = TrashRowText::metaLine(record, m_clock.now(), NativeAppLanguage::english);
        // The line is the time since deletion, a middle dot and the right-hand text. The relative
        // time is worked out with the same clock and locale, one hour in every row.
        QCOMPARE(meta, WorkspaceRules::trashRelative(entry.deletedAt, m_clock.now(), NativeAppLanguage(NativeAppLanguage::english).locale())
                           + QStringLiteral(" \u00B7 ") + right);
    }

    // A default-made record carries no trash entry. The texts must then be empty and the icon the
    // bookmark, so that a row can be painted without a special case.
    void aRecordWithoutEntryStillDraws()
    {
        const WorkspaceRecord bare;
        QCOMPARE(TrashRowText::thumbIcon(bare), AppIcon::BookmarkSimple);
        QCOMPARE(TrashRowText::badge(bare, NativeAppLanguage::english), QString());
        QCOMPARE(TrashRowText::metaLine(bare, m_clock.now(), NativeAppLanguage::english), QString());
    }

    // A library row trashed without a title is named in the trash list and in its delete
    // confirmation as it was in the library, never by the placeholder address it stands on.
    void untitledRowsKeepTheirNameInTheTrash_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("sticker") << "sticker" << "" << copy(L::untitledSticker);
        QTest::newRow("image") << "image" << "" << copy(L::untitledImage);
        QTest::newRow("document") << "document" << "" << copy(L::untitledDocument);
        QTest::newRow("table") << "table" << "" << copy(L::untitledTable);
        QTest::newRow("canvas") << "canvas" << "" << copy(L::untitledCanvas);
        QTest::newRow("note") << "note" << "" << copy(L::untitledNote);
        QTest::newRow("doc without text") << "doc" << "" << copy(L::docUntitled);
        QTest::newRow("link without address") << "link" << "" << copy(L::untitledPage);
        // A link with an address of its own is named by that address. This is the one row in which
        // the record's url() has a value.
        QTest::newRow("link keeps its address") << "link" << "https://garden.example/roses" << "https://garden.example/roses";
    }
    void untitledRowsKeepTheirNameInTheTrash()
    {
        QFETCH(QString, kind);
        QFETCH(QString, address);
        QFETCH(QString, name);
        // Goes through the same conversion from a library item as the app's own type offers, so
        // that what the entry keeps of the kind and the address is tested too.
        const NativeTrashEntry entry = NativeTrashEntry::of(libraryItem(7, kind, QString(), address), m_clock.now());
        testAccess(m_env.store()).setTrashEntries({entry});
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *list = new TrashListView(vm, &host.window);
        list->setGeometry(0, 0, 700, list->sizeHint().height());
        host.window.show();
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), name);
        const WorkspaceRecord record = vm.trashRecords().value(0);
        // An item without an address stands on a placeholder. The record must give no url at all
        // for it, and the placeholder's host must not come through as a domain either.
        QCOMPARE(record.url().has_value(), !address.isEmpty());
        QVERIFY(!record.domain().contains(NativeLibraryItem::placeholderURL().host()));

        DeleteConfirmSheet confirm(vm, record);
        // Collects every label of the sheet instead of looking for one by name, so the check for
        // the placeholder's host covers all the text the labels show.
        QStringList shown;
        for (const QLabel *label : confirm.findChildren<QLabel *>())
            shown << label->text();
        QVERIFY2(shown.contains(name), qPrintable(shown.join(u" | ")));
        QVERIFY2(!shown.join(u' ').contains(NativeLibraryItem::placeholderURL().host()), qPrintable(shown.join(u" | ")));
    }

    // A row is a card plus a gap, and only the card takes clicks.
    void trashListSelectsOnTheCardOnly()
    {
        testAccess(m_env.store()).setTrashEntries({trashEntry(1, NativeTrashKind::readLater, "first"),
                                                   trashEntry(2, NativeTrashKind::task, "second")});
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *list = new TrashListView(vm, &host.window);
        list->setGeometry(0, 0, 700, list->sizeHint().height());
        host.window.show();
        QCOMPARE(list->model()->rowCount(), 2);
        // The list asks for exactly the height of its rows, two cards and two gaps here, so it
        // needs no scrolling of its own.
        QCOMPARE(list->sizeHint().height(), 2 * (TrashRowDelegate::kCardHeight + TrashRowDelegate::kRowGap));

        const QRect second = list->visualRect(list->model()->index(1, 0));
        // The strip directly above the second row, one gap high. A click there must select neither
        // neighbour.
        const QRect gap(second.left(), second.top() - TrashRowDelegate::kRowGap, second.width(), TrashRowDelegate::kRowGap);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, gap.center());
        QCOMPARE(vm.selectedId(), std::nullopt);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TrashRowDelegate::cardRect(second).center());
        // Clicking the second card selects uuid(2), the number the second entry was made with, so
        // the row on screen and the record agree.
        QCOMPARE(vm.selectedId(), uuid(2));

        // An entry leaving the store leaves the list by itself.
        testAccess(m_env.store()).setTrashEntries({trashEntry(2, NativeTrashKind::task, "second")});
        QCOMPARE(list->model()->rowCount(), 1);
    }

    // A row too narrow for its title or its time line offers the whole of both as its tooltip;
    // a row that shows them whole offers none.
    void aCutTrashRowShowsItsWholeTextOnHover()
    {
        // Long enough to be cut in a list 300 px wide and to fit in one of 1200 px.
        const QString title = QStringLiteral("Sunset over the bay, taken from the harbour wall");
        testAccess(m_env.store()).setTrashEntries({trashEntry(1, NativeTrashKind::favorite, title, "image")});
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *list = new TrashListView(vm, &host.window);
        host.window.show();
        // Resizes the list, then asks for a tooltip in the middle of the card and returns the text
        // now shown.
        const auto tipAt = [&](int width) -> QString {
            list->setGeometry(0, 0, width, list->sizeHint().height());
            // hideText() takes a moment to work, so an earlier tip could still be there when the
            // next one is asked for. The wait keeps the two apart.
            QToolTip::hideText();
            // On a timeout it returns a text that fails both checks below: it holds no title, and
            // it isn't empty.
            if (!QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }))
                return QStringLiteral("(an earlier tooltip stayed)");
            const QPoint at = TrashRowDelegate::cardRect(list->visualRect(list->model()->index(0, 0))).center();
            // Sent directly to the viewport in place of a real hover. The tip's text is then read
            // from QToolTip, which is shared by the whole application.
            QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &help);
            return QToolTip::text();
        };
        const QString meta = TrashRowText::metaLine(vm.trashRecords().value(0), m_clock.now(), NativeAppLanguage::english);
        const QString narrow = tipAt(300);
        QVERIFY2(narrow.contains(title) && narrow.contains(meta), qPrintable(narrow));
        // The wide list comes second, so an empty result also shows that the tip of the narrow one
        // is gone.
        QCOMPARE(tipAt(1200), QString());
    }

    // The list grows to its full height inside a scroll area, and the area does the scrolling. If
    // the list took the wheel as well, the page around it would stand still under the pointer.
    void trashListLeavesScrollingToItsArea()
    {
        QList<NativeTrashEntry> entries;
        for (int i = 1; i <= 12; ++i)
            entries.append(trashEntry(i, NativeTrashKind::readLater, QStringLiteral("entry %1").arg(i)));
        testAccess(m_env.store()).setTrashEntries(entries);
        QScrollArea area;
        // Lets the area set the column's size, so that the column follows the list's size hint.
        area.setWidgetResizable(true);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        auto *list = new TrashListView(*m_vm);
        layout->addWidget(list);
        layout->addStretch(1);
        area.setWidget(column);
        area.resize(700, 400);
        area.show();
        // The heights below hold only after the layout has run on a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(list->height(), 12 * (TrashRowDelegate::kCardHeight + TrashRowDelegate::kRowGap));
        // A maximum of 0 means that the list has no hidden part to scroll to.
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);

        const QPoint at = list->viewport()->rect().center();
        // An angle of -240 is two notches downwards at the usual 120 for a notch, enough to move a
        // view that could scroll.
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // A wheel the list does not take goes on to the area around it (Qt passes on only the
        // desktop's own events, so the test looks at what the list did with it).
        QCoreApplication::sendEvent(list->viewport(), &wheel);
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
    }

    // Uses an item that was really saved and deleted through the backend instead of a planted
    // entry, because restoring has to bring it back from there.
    void trashMenuRestoresOrAsksBeforeDeleting()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Trashed"));
        // Deleting a library item moves it to the trash; the list below starts with that one row.
        QVERIFY(run(m_env.store().deleteFavorite(item)).value->succeeded());
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *list = new TrashListView(vm, &host.window);
        list->setGeometry(0, 0, 700, list->sizeHint().height());
        host.window.show();
        QCOMPARE(list->model()->rowCount(), 1);

        // Right-clicking the gutter beside the card opens nothing.
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // A press is sent without a release, as the menu opens on the press. The point lies 2 px
        // inside the row but beside the card.
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(row.left() + 2, row.center().y()));
        QVERIFY(!list->contextMenu()->isOpen());

        QTest::mousePress(list->viewport(), Qt::RightButton, {}, TrashRowDelegate::cardRect(row).center());
        QVERIFY(list->contextMenu()->isOpen());
        // Keeps its own copy of the items, so their actions can still be called after the menu has
        // changed.
        const QList<QuorrelMenuItem> items = list->contextMenu()->items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).title, copy(L::restore));
        QVERIFY(!items.at(0).destructive && !items.at(0).disabled);
        QCOMPARE(items.at(1).title, copy(L::permanentlyDelete));
        QVERIFY(items.at(1).destructive && !items.at(1).disabled);

        // Deleting for good only names the target for the confirmation sheet.
        m_env.record();
        // Calls the action directly in place of a click. It must set the delete target and nothing
        // more: the record stays in the list and no purge request goes out.
        items.at(1).action();
        QVERIFY(vm.deleteTarget().has_value());
        QCOMPARE(vm.deleteTarget()->id(), item.id);
        QCOMPARE(vm.trashRecords().size(), 1);
        QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/rpc/purge")).isEmpty());
        // Takes the target back, as cancelling the sheet would, so the restore below starts with
        // nothing pending.
        vm.setDeleteTarget(std::nullopt);

        items.at(0).action();
        // The restore goes through the backend, so the item returns to the library some time after
        // the action. The row count and the toast are read after that.
        QVERIFY(waitUntil([&] {
            return std::any_of(m_env.store().libraryItems().cbegin(), m_env.store().libraryItems().cend(),
                               [&](const NativeLibraryItem &i) { return i.id == item.id; });
        }));
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(vm.toast(), copy(L::restoredFromTrash));
    }

    // A picture that can't be loaded ends in the Failed state, in which the row keeps its kind's
    // icon.
    void trashThumbnailsFallBackToTheKindIcon()
    {
        NativeTrashEntry good = trashEntry(1, NativeTrashKind::favorite, "good", "image");
        good.imageURL = QUrl(QStringLiteral("https://img.example/a.png"));
        NativeTrashEntry broken = trashEntry(2, NativeTrashKind::favorite, "broken", "image");
        broken.imageURL = QUrl(QStringLiteral("https://img.example/broken.png"));
        testAccess(m_env.store()).setTrashEntries({good, broken});
        TrashListView list(*m_vm);
        list.resize(700, list.sizeHint().height());
        list.grab(); // paints both rows, which asks for both pictures
        // The image source answers at once, so both states are final as soon as the first grab has
        // painted the rows.
        QCOMPARE(list.thumbnails().request(*good.imageURL, nullptr), TrashThumbnails::State::Loaded);
        QCOMPARE(list.thumbnails().request(*broken.imageURL, nullptr), TrashThumbnails::State::Failed);
        const int loads = m_images.loads;
        list.grab();
        // The second paint asks for nothing new, and that includes the failed address: it is not
        // tried again on each repaint.
        QCOMPARE(m_images.loads, loads); // each address is asked for once
    }

    // ---- Toast ----

    // A notice long enough to reach the middle (German's "moved to Trash" with its Undo) stands
    // above the search bar instead of over its buttons.
    void aLongNoticeStandsAboveTheSearchBar()
    {
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey,
                                        NativeAppLanguage(NativeAppLanguage::german).rawValue());
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        // Wider than the default host, to give the sidebar, the dock and the notice the room they
        // have in a full window.
        Host host(QSize(1320, 840));
        auto *dock = new SearchDock(*m_vm, &host.window);
        // Where the main column puts it beside a 236 px sidebar: centred in the column near the bottom.
        const int sidebar = 236;
        const int dockWidth = 560;
        // Worked out, the dock starts at x = 236 + (1320 - 236 - 560) / 2 = 498 and ends at 1058.
        // It starts at y = 840 - 80 = 760 and is 64 px high.
        dock->setGeometry(sidebar + (host.window.width() - sidebar - dockWidth) / 2, host.window.height() - 80,
                          dockWidth, 64);
        auto *toast = new ToastOverlay(*m_vm, &host.window);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // The record gives the notice its Undo button, which adds to the width of the long German
        // text.
        m_vm->showToast(WorkspaceCopy::t(L::movedToTrash, NativeAppLanguage::german),
                        WorkspaceRecord::ofLibrary(libraryItem(1)));
        QCoreApplication::processEvents();
        QVERIFY(toast->isVisible());
        // The area the dock's children cover, moved into the window's coordinates. The dock's own
        // rectangle may be larger than the bar that is seen.
        const QRect bar = dock->childrenRect().translated(dock->pos());
        // The message prints both rectangles, so a failure shows how far the notice reaches over
        // the bar.
        QVERIFY2(!toast->geometry().intersects(bar),
                 qPrintable(QStringLiteral("notice %1,%2 %3x%4 over the bar %5,%6 %7x%8")
                                .arg(toast->x()).arg(toast->y()).arg(toast->width()).arg(toast->height())
                                .arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height())));
        // QRect::right() is the last column inside the rectangle, x + width - 1, so 1 is added to
        // get the edge itself. The notice moves up, but its trailing margin stays the same.
        QCOMPARE(toast->geometry().right() + 1, host.window.width() - ToastOverlay::kTrailingMargin);
    }

    void toastShowsTextAndUndo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("undo");
        QTest::addColumn<bool>("shown");
        QTest::newRow("with undo") << "Moved to Trash" << true << true;
        QTest::newRow("without undo") << "Moved to Trash" << false << true;
        // The text decides whether the toast appears: with an empty one it stays hidden although
        // there is a record to undo.
        QTest::newRow("empty text, undo record still set") << "" << true << false;
    }
    void toastShowsTextAndUndo()
    {
        QFETCH(QString, text);
        QFETCH(bool, undo);
        QFETCH(bool, shown);
        Host host;
        auto *toast = new ToastOverlay(*m_vm, &host.window);
        host.window.show();
        QVERIFY(!toast->isVisible());
        const std::optional<WorkspaceRecord> record =
            undo ? std::optional(WorkspaceRecord::ofLibrary(libraryItem(1))) : std::nullopt;
        // Goes through the view model, as the app does; the overlay shows itself in answer, within
        // the same call.
        m_vm->showToast(text, record);
        QCOMPARE(toast->isVisible(), shown);
        if (!shown)
            return;
        QCOMPARE(toast->text(), text);
        QCOMPARE(toast->undoButton()->isVisible(), undo);
        // In the lower trailing corner, above the columns.
        QCOMPARE(toast->geometry().right() + 1, host.window.width() - ToastOverlay::kTrailingMargin);
        QCOMPARE(toast->geometry().bottom() + 1, host.window.height() - ToastOverlay::kBottomMargin);
        QVERIFY(toast->height() >= 40);
        // The overlay has to follow its window. With the height now 500, its lower edge is
        // expected at 500 less the bottom margin.
        host.window.resize(700, 500);
        QCOMPARE(toast->geometry().bottom() + 1, 500 - ToastOverlay::kBottomMargin);
        // Goes with the view model's timer.
        m_clock.advance(undo ? WorkspaceVM::undoToastTime : WorkspaceVM::toastTime);
        // A toast with Undo has a display time of its own, so the clock was moved by the one that
        // belongs to this row.
        QVERIFY(!toast->isVisible());
    }

    // The whole way round through the real button and backend: trash, Undo, and the item is in the
    // library again with nothing left in the trash.
    void undoBringsTheItemBack()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Undone"));
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *toast = new ToastOverlay(vm, &host.window);
        host.window.show();
        vm.trash(listedRecord(*m_vm, item));
        QVERIFY(toast->undoButton()->isVisible());
        QTest::mouseClick(toast->undoButton(), Qt::LeftButton);
        // The record is dropped as soon as Undo is clicked, so a second click has nothing to bring
        // back.
        QCOMPARE(vm.toastUndoRecord(), std::nullopt);
        // Either is fine at this point: the toast may have gone, or it may be showing a text
        // without Undo.
        QVERIFY(!toast->undoButton()->isVisible() || !toast->isVisible());
        QVERIFY(waitUntil([&] {
            return std::any_of(m_env.store().libraryItems().cbegin(), m_env.store().libraryItems().cend(),
                               [&](const NativeLibraryItem &i) { return i.id == item.id; });
        }));
        QVERIFY(vm.trashRecords().isEmpty());
    }

    // ---- Search dock ----

    void dockTrailingEdge_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one character") << "a" << true;
        QTest::newRow("only spaces") << "   " << false;
    }
    void dockTrailingEdge()
    {
        QFETCH(QString, typed);
        QFETCH(bool, buttons);
        SearchDock dock(*m_vm);
        QTest::keyClicks(dock.lineEdit(), typed);
        // The view model keeps the query exactly as typed; trimming is left to those who read it.
        QCOMPARE(m_vm->searchQuery(), typed);
        QCOMPARE(dock.askAgentButton()->isVisibleTo(&dock), buttons);
        QCOMPARE(dock.clearButton()->isVisibleTo(&dock), buttons);
        // The hint and the two buttons share the trailing edge, so one is shown where the others
        // are not.
        QCOMPARE(dock.shortcutHint()->isVisibleTo(&dock), !buttons);
    }

    void dockKeysAndButtons_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::newRow("Return hands the text to the agent") << WorkspaceSection::library << "word" << "return";
        // An empty field still opens the chat on Return, with an empty seed.
        QTest::newRow("Return with nothing typed") << WorkspaceSection::library << "" << "return";
        // In the graph Return is a jump to a node: the text stays in the field and the chat is not
        // opened.
        QTest::newRow("Return in the graph jumps") << WorkspaceSection::graph << "node" << "return";
        QTest::newRow("Escape") << WorkspaceSection::library << "word" << "escape";
        QTest::newRow("clear button") << WorkspaceSection::library << "word" << "clear";
        QTest::newRow("ask-agent button") << WorkspaceSection::trash << "word" << "ask";
    }
    void dockKeysAndButtons()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        WorkspaceVM &vm = *m_vm;
        vm.navigate(section);
        SearchDock dock(vm);
        // The field's hint depends on the section, so the dock is built after the navigation.
        QCOMPARE(dock.lineEdit()->placeholderText(),
                 copy(section == WorkspaceSection::graph ? L::graphSearch : L::searchPlaceholder));
        QTest::keyClicks(dock.lineEdit(), typed);
        // Set by hand because the dock isn't shown and can't take real focus. Without it, the
        // later check that the chat releases the focus would pass with nothing having happened.
        vm.setSearchFieldFocused(true);
        // Counts how often the seed's token changes: one action must hand over its text once, not
        // twice.
        QSignalSpy seeds(&vm, &WorkspaceVM::chatSeedTokenChanged);
        if (action == u"return")
            QTest::keyClick(dock.lineEdit(), Qt::Key_Return);
        else if (action == u"escape")
            QTest::keyClick(dock.lineEdit(), Qt::Key_Escape);
        else if (action == u"clear")
            dock.clearButton()->click();
        else
            dock.askAgentButton()->click();

        if (section == WorkspaceSection::graph) {
            // The view model is new in each case, so a token of 1 stands for exactly one jump.
            QCOMPARE(vm.graphJumpToken(), 1);
            QCOMPARE(dock.lineEdit()->text(), typed);
            QVERIFY(!vm.chatMode());
        } else if (action == u"return" || action == u"ask") {
            QVERIFY(vm.chatMode());
            QCOMPARE(seeds.size(), 1);
            QCOMPARE(vm.chatSeed(), typed);
            QVERIFY(!vm.searchFieldFocused());
        } else {
            QVERIFY(!vm.chatMode());
        }
        // Outside the graph, each of the actions leaves an empty field and an idle search, whether
        // the text was handed over or thrown away.
        if (section != WorkspaceSection::graph) {
            QCOMPARE(dock.lineEdit()->text(), QString());
            QCOMPARE(vm.searchQuery(), QString());
            QCOMPARE(vm.searchState(), SearchState::idle);
        }
    }

    // Focus runs both ways between the field and the view model's flag: the flag can put the
    // cursor in the field, and a click into the field sets the flag.
    void dockFocusFollowsTheViewModel()
    {
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *dock = new SearchDock(vm, &host.window);
        dock->setGeometry(0, 0, 600, 60);
        host.window.show();
        // hasFocus() is true only in the active window, so the window is activated and exposed
        // before any focus is checked.
        host.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        vm.setSearchFieldFocused(true); // what the shell's Ctrl+F asks for
        QVERIFY(dock->lineEdit()->hasFocus());
        QTest::keyClicks(dock->lineEdit(), QStringLiteral("ask this"));
        // Return opens the chat, which must clear the flag and also take the real focus away from
        // the field.
        QTest::keyClick(dock->lineEdit(), Qt::Key_Return);
        QVERIFY(!vm.searchFieldFocused());
        QVERIFY(!dock->lineEdit()->hasFocus());
        dock->lineEdit()->setFocus();
        QVERIFY(!vm.searchFieldFocused()); // chat mode is on: the faded pill takes no focus
        // With the chat closed, the same setFocus() that was refused a moment ago works again.
        vm.closeChat();
        dock->lineEdit()->setFocus();
        QVERIFY(vm.searchFieldFocused());
    }

    void dockFadesForTheChatAndCollapses()
    {
        WorkspaceVM &vm = *m_vm;
        SearchDock dock(vm);
        QVERIFY(dock.pillInteractive());
        dock.modeToggle()->click();
        QVERIFY(vm.chatMode());
        QVERIFY(!dock.pillInteractive());
        // The pill is faded through a graphics effect, which leaves it in its place; being faded
        // is therefore something other than being hidden, and clicks have to be refused
        // separately.
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(dock.pill()->graphicsEffect());
        QVERIFY(fade);
        QCOMPARE(fade->opacity(), 0.0); // reduce motion: at once
        vm.closeChat();
        QVERIFY(dock.pillInteractive());

        // The collapsed dock doesn't open itself. Its button sends a request, and whoever set it
        // collapsed decides.
        QSignalSpy expand(&dock, &SearchDock::expandRequested);
        dock.setCollapsed(true);
        QVERIFY(dock.expandButton()->isVisibleTo(&dock));
        QVERIFY(!dock.pill()->isVisibleTo(&dock));
        dock.expandButton()->click();
        QCOMPARE(expand.size(), 1);
    }

    // Chat mode slides the switch across the pill and the row 63 px left while the pill fades, on a
    // spring read off the clock: whole at the start, part-way in the middle, all the way at the end.
    // Turned back midway it returns from where it stands; with reduce motion it jumps; and a dock
    // closed midway leaves no frame behind.
    void dockSlidesIntoChatMode_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void dockSlidesIntoChatMode()
    {
        QFETCH(bool, reduceMotion);
        Theme::shared().setReduceMotionOverride(reduceMotion);
        // Goes back to true, the value initTestCase() set for the class, and not to the system's
        // own setting.
        const auto motion = qScopeGuard([] { Theme::shared().setReduceMotionOverride(true); });
        WorkspaceVM &vm = *m_vm;
        Host host;
        auto *dock = new SearchDock(vm, &host.window);
        dock->setGeometry(0, 0, 600, 60);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QWidget *toggle = dock->modeToggle();
        // A missing or disabled effect means that the pill is drawn as it is, which counts as
        // fully opaque.
        const auto opacity = [&] {
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(dock->pill()->graphicsEffect());
            return fade && fade->isEnabled() ? fade->opacity() : 1.0;
        };
        const auto rowLeft = [&] { return dock->pill()->layout()->contentsMargins().left(); };
        const int switchAt = toggle->x();
        // The switch travels the pill's width less 80. From its rest at 8 it ends at the width
        // less 72.
        const int slide = dock->pill()->width() - 80;
        QCOMPARE(switchAt, 8);
        QCOMPARE(rowLeft(), 80);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(vm.chatMode());
        QVERIFY(!dock->pillInteractive()); // no clicks from the first moment
        if (reduceMotion) {
            QCOMPARE(opacity(), 0.0);
            QCOMPARE(toggle->x(), switchAt + slide);
            // With the shift of 63, the row's left margin goes from 80 to 17.
            QCOMPARE(rowLeft(), 80 - SearchDock::kRowShift);
            return;
        }
        // The click has been taken but the clock hasn't moved, so the first frame must still look
        // as it did at rest.
        QCOMPARE(opacity(), 1.0);
        QCOMPARE(toggle->x(), switchAt);
        // Early enough to catch the spring on its way. The checks ask for values strictly between
        // the two ends, so they don't depend on the spring's exact curve.
        m_clock.advance(48ms);
        const qreal midOpacity = opacity();
        const int midSwitch = toggle->x();
        QVERIFY2(midOpacity > 0 && midOpacity < 1, qPrintable(QString::number(midOpacity)));
        QVERIFY(midSwitch > switchAt && midSwitch < switchAt + slide);
        QVERIFY(rowLeft() < 80 && rowLeft() > 80 - SearchDock::kRowShift);
        // A second is more than the movement takes; by then the values have to be exactly the
        // final ones, with no remainder of the spring.
        m_clock.advance(1s);
        QCOMPARE(opacity(), 0.0);
        QCOMPARE(toggle->x(), switchAt + slide);
        QCOMPARE(rowLeft(), 80 - SearchDock::kRowShift);

        // Back, and turned round midway: no jump, then home.
        vm.closeChat();
        m_clock.advance(48ms);
        const qreal back = opacity();
        const int backSwitch = toggle->x();
        QVERIFY(back > 0 && back < 1);
        vm.openChat(QString());
        // Turning round must start from the present place. Starting again from either end would
        // show as a jump at this very moment, before any time has passed.
        QCOMPARE(opacity(), back);
        QCOMPARE(toggle->x(), backSwitch);
        // One short step later both values are heading for the chat again: the pill fainter, the
        // switch further to the right.
        m_clock.advance(16ms);
        QVERIFY(opacity() < back);
        QVERIFY(toggle->x() > backSwitch);
        vm.closeChat();
        m_clock.advance(1s);
        QCOMPARE(opacity(), 1.0);
        QCOMPARE(toggle->x(), switchAt);
        QVERIFY(dock->pillInteractive());

        // Gone midway: the frames that were due find nothing to move.
        vm.openChat(QString());
        m_clock.advance(32ms);
        // Deleting a child takes it out of its parent, so the host will not delete it a second
        // time.
        delete dock;
        // Moves past the time the slide would have ended, so that a frame still registered for the
        // deleted dock would run here.
        m_clock.advance(1s);
        vm.closeChat();
    }

    // ---- Search results ----

    void resultsSplitIntoGridAndRows()
    {
        auto access = testAccess(m_env.store());
        DeferredItem later = deferredItem(1, DeferredItemType::readLater, QStringLiteral("Quarterly report"));
        later.url = QUrl(QStringLiteral("https://report.example/q"));
        // All three titles hold "Quarterly": two deferred items, shown as rows, and one library
        // item, shown in the grid. The numbers 1 to 3 identify them below.
        access.setItems({later, deferredItem(2, DeferredItemType::task, QStringLiteral("Quarterly call"))});
        access.setLibraryItems({libraryItem(3, "link", "Quarterly plan", "https://plan.example/")});
        WorkspaceVM &vm = *m_vm;
        SearchResultsView results(vm);
        auto *grid = new QWidget;
        results.setLibraryGrid(grid);
        // Watches from before the query is set, since the hits are sent while it is being set.
        QSignalSpy fed(&results, &SearchResultsView::libraryHitsChanged);

        vm.setSearchQuery(QStringLiteral("quarterly"));
        QVERIFY(!results.showsEmpty());
        QVERIFY(results.showsLibraryGrid());
        // One query feeds the grid once, so it isn't rebuilt several times for one change.
        QCOMPARE(fed.size(), 1);
        const auto hits = fed.first().first().value<QList<WorkspaceRecord>>();
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().id(), uuid(3));
        const QList<SearchResultRowView *> rows = results.rows();
        QCOMPARE(rows.size(), 2);
        QStringList scopes;
        // Counts best matches over the grid and the rows together, as at most one result in the
        // whole list may carry the mark.
        int best = hits.first().searchBestMatch ? 1 : 0;
        for (SearchResultRowView *row : rows) {
            scopes << row->scopeText();
            best += row->showsBestMatch() ? 1 : 0;
            if (row->result().record.id() == uuid(1))
                QCOMPARE(row->urlText(), QStringLiteral("https://report.example/q"));
            else
                QCOMPARE(row->urlText(), QString()); // two lines without an address
        }
        // Both lists are sorted because the order of the rows is not part of this check.
        scopes.sort();
        QStringList expected{copy(L::later), copy(L::todo)};
        expected.sort();
        QCOMPARE(scopes, expected);
        QVERIFY(best <= 1);

        // Only row hits: no grid.
        vm.setSearchQuery(QStringLiteral("call"));
        QVERIFY(!results.showsLibraryGrid());
        QCOMPARE(results.rows().size(), 1);

        // A row that stays keeps its widget.
        SearchResultRowView *kept = results.rows().first();
        // "cal" still matches the same to-do, so its row stays through both changes of the query.
        vm.setSearchQuery(QStringLiteral("cal"));
        QCOMPARE(results.rows().size(), 1);
        vm.setSearchQuery(QStringLiteral("call"));
        QCoreApplication::processEvents();
        // Compares pointers: an equal row in a new widget would not do, as the click below goes to
        // the widget that was kept.
        QCOMPARE(results.rows().first(), kept);

        // A click opens the hit, which ends the search.
        QTest::mouseClick(kept, Qt::LeftButton);
        QCOMPARE(vm.searchQuery(), QString());
        QCOMPARE(vm.selectedId(), uuid(2));
    }

    // Two different states: a search without hits names what was looked for, and a search whose
    // backend part doesn't answer shows a notice.
    void resultsShowEmptyStateAndBackendNotice()
    {
        WorkspaceVM &vm = *m_vm;
        SearchResultsView results(vm);
        vm.setSearchQuery(QStringLiteral("  zzz  "));
        QVERIFY(results.showsEmpty());
        // The spaces around the query are dropped and the rest is put in typographic quotes.
        QCOMPARE(results.emptyDetail(), QStringLiteral("\u201Czzz\u201D"));
        QVERIFY(!results.showsError());

        // Keeps the reply to the coming search request back, so that the view model runs out of
        // patience.
        m_env.holdNext("POST", QStringLiteral("/functions/v1/search-library-items"));
        vm.setSearchQuery(QStringLiteral("gamma"));
        // The longest wait there can be: the pause after typing plus every poll for the answer.
        // After that the search counts as failed.
        m_clock.advance(WorkspaceVM::searchDebounce + WorkspaceVM::searchPolls * WorkspaceVM::searchPoll);
        QCOMPARE(vm.searchState(), SearchState::error);
        QVERIFY(results.showsError());
        // The request travels in real time, not on the manual clock, so its arrival has to be
        // waited for before it can be released.
        QVERIFY(waitUntil([&] { return m_env.backend().heldCount() > 0; }));
        m_env.backend().releaseHeld();
        // Emptying the field ends the search and takes its notice away.
        vm.setSearchQuery(QString());
        QVERIFY(!results.showsError());
    }

    // ---- Pictures ----

    void render_data()
    {
        // Nine pictures in two themes make 18 rows. The theme is not a column of its own but the
        // end of the row's name, as in "toast-dark".
        QTest::addColumn<QString>("name");
        for (const char *name : {"toolbar-library", "toolbar-folder", "toolbar-add-menu", "toolbar-filter-menu", "trash", "toast", "dock", "dock-collapsed",
                                 "results"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(name), dark ? "dark" : "light")))
                    << QString::fromLatin1(name);
    }
    // Builds one part on a plain stage and saves what it looks like. The check is only that there
    // is a picture; how it looks is for a person to judge.
    void render()
    {
        QFETCH(QString, name);
        const bool dark = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"dark");
        // The theme is set before anything is built, so the stage's background and the part take
        // their colours from the same one.
        Theme::shared().setOverride(dark);
        // Every picture gets the same contents, with one entry of each kind the parts draw
        // differently, so that the pictures can be compared with each other.
        auto access = testAccess(m_env.store());
        FavoriteFolder reading = folder(10, std::nullopt, QStringLiteral("Reading list"));
        reading.emoji = QStringLiteral("\U0001F4DA");
        access.setFolders({reading});
        access.setLibraryItems({libraryItem(20, "link", "Quarterly plan", "https://plan.example/")});
        access.setFolderItems({link(10, 20)});
        DeferredItem later = deferredItem(1, DeferredItemType::readLater, QStringLiteral("Quarterly report"));
        later.url = QUrl(QStringLiteral("https://report.example/q"));
        access.setItems({later, deferredItem(2, DeferredItemType::task, QStringLiteral("Quarterly call"))});
        NativeTrashEntry image = trashEntry(5, NativeTrashKind::favorite, "A picture", "image");
        image.imageURL = QUrl(QStringLiteral("https://img.example/a.png"));
        access.setTrashEntries({trashEntry(3, NativeTrashKind::readLater, "An article read long ago"),
                                trashEntry(4, NativeTrashKind::task, "Call the bank", {}, std::nullopt, true), image,
                                trashEntry(6, NativeTrashKind::favorite, "Contract", "document", "pdf")});
        WorkspaceVM &vm = *m_vm;

        QWidget stage;
        QPalette palette = stage.palette();
        palette.setColor(QPalette::Window, DS::bg().current());
        stage.setPalette(palette);
        stage.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&stage);
        layout->setContentsMargins(24, 24, 24, 24);
        QSize size(900, 200);
        if (name.startsWith(u"toolbar")) {
            if (name.endsWith(u"folder"))
                vm.navigate(WorkspaceSection::library, uuid(10));
            layout->setContentsMargins(0, 0, 0, 0);
            auto *toolbar = new WorkspaceToolbar(vm);
            layout->addWidget(toolbar);
            layout->addStretch(1);
            if (name.endsWith(u"menu")) {
                size = QSize(900, 520);
                // A menu needs a window that is shown and laid out before it opens, and a taller
                // stage to have room beneath its button.
                stage.resize(size);
                stage.show();
                QCoreApplication::processEvents();
                (name.contains(u"add") ? toolbar->addMenu() : toolbar->filterMenu())->setPresented(true);
            }
        } else if (name == u"trash") {
            vm.navigate(WorkspaceSection::trash);
            // Selects the second record, so the picture shows a selected card among plain ones.
            vm.select(vm.trashRecords().at(1));
            layout->addWidget(new TrashListView(vm));
            size = QSize(760, 540);
        } else if (name == u"toast") {
            // Not added to the layout, since the overlay places itself in the corner of the stage.
            // The stage owns it.
            new ToastOverlay(vm, &stage);
            vm.showToast(copy(L::movedToTrash), WorkspaceRecord::ofLibrary(libraryItem(20)));
            size = QSize(600, 140);
        } else if (name.startsWith(u"dock")) {
            auto *dock = new SearchDock(vm);
            dock->setCollapsed(name.endsWith(u"collapsed"));
            // The open dock is drawn with a query, which brings out its ask and clear buttons; the
            // collapsed one has no field to show it in.
            if (!dock->isCollapsed())
                vm.setSearchQuery(QStringLiteral("quarterly"));
            layout->addWidget(dock);
            size = QSize(700, 130);
        } else {
            auto *results = new SearchResultsView(vm);
            vm.setSearchQuery(QStringLiteral("quarterly"));
            layout->addWidget(results);
            size = QSize(700, 420);
        }
        stage.resize(size);
        stage.show();
        // Lets the layout and the first paint happen before the picture is taken.
        QCoreApplication::processEvents();
        const QImage picture = stage.grab().toImage();
        QVERIFY(!picture.isNull());
        // The row's name becomes the file's name, such as trash-light.png, so a new run replaces
        // the pictures of the last one.
        picture.save(m_out.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png")));
        // Back to the class's light baseline, which the other cases expect.
        Theme::shared().setOverride(false);
    }

private:
    // Declared before the view model, and members are destroyed in reverse order, so the store
    // outlives whatever refers to it.
    LocalBackendStore m_env;
    ManualClock m_clock;
    // Shared by all cases through the registration in initTestCase(), so its count goes on from
    // one case to the next.
    FixedImages m_images;
    std::unique_ptr<WorkspaceVM> m_vm;
    QDir m_out;
};

QTEST_MAIN(TestWorkspaceParts)
#include "tst_workspace_parts.moc"
