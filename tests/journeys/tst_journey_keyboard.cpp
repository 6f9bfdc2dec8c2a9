#include "Journey.h"

#include "DesignSystem/Theme.h"

#include "Sidebar/DeferredPanel.h"
#include "Window/Parts/SearchResultsView.h"
#include "Sidebar/SidebarLists.h"
#include "Window/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

using namespace journey;

// The window as a person without a pointer uses it: Tab and Shift+Tab go from control to
// control in the order they are read (the window's own buttons, the sidebar, its footer,
// the page's toolbar, the page, the search field under it), every stop shows that it has
// the keyboard, and no stop is a widget that shows nothing.
class JourneyKeyboard : public QObject {
    Q_OBJECT

    // Where a control stands in the window's reading order; -1 outside the signed-in window's row.
    static int region(QWidget *w)
    {
        static const char *const order[] = {"SidebarToggleButton", "MainMenuButton", "SidebarView", "SidebarFooter",
                                            "DeferredPanelView", "WorkspaceToolbar", "MainColumn", "SearchDock"};
        // The innermost named region that holds the control decides (a footer is inside the sidebar).
        for (QWidget *p = w; p; p = p->parentWidget())
            for (int i = int(std::size(order)) - 1; i >= 0; --i)
                if (p->inherits(order[i]))
                    return i;
        return -1;
    }

    void goTo(const QString &entry)
    {
        QVERIFY(clickNamed(entry));
        settle(800);
        // The pointer leaves the sidebar, so that no hover tint stands in for a ring.
        QTest::mouseMove(m_journey.window()->windowHandle(), QPoint(-50, -50));
        settle(300);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        Theme::shared().setOverride(std::nullopt);
        m_journey.stop();
    }

    // The sign-in button, reached by Tab, shows a ring that stands out in either theme: a ring
    // at its edge in the page's colour would read as a slightly smaller button.
    void signInButtonShowsTheKeyboard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void signInButtonShowsTheKeyboard()
    {
        QFETCH(bool, dark);
        Theme::shared().setOverride(dark);
        settle(300);
        QWidget *button = findObject<QWidget>(QStringLiteral("signInAction"));
        QVERIFY(button);
        // The page may have no other stop: the button's look without the focus, then Tab to it.
        button->clearFocus();
        settle(150);
        const QImage without = looksAround(button);
        for (int i = 0; i < 12 && QApplication::focusWidget() != button; ++i) {
            key(Qt::Key_Tab);
            settle(150);
        }
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage with = looksAround(button);
        const int standing = ringPixelsStandingOut(without, with);
        QVERIFY2(standing >= button->width(), qPrintable(QStringLiteral("%1 pixels of the ring stand out").arg(standing)));
        Theme::shared().setOverride(std::nullopt);
        settle(200);
    }

    // Rings mark where the keyboard is for someone who uses it: signed in with the mouse, the
    // control that holds the focus shows none; the first key shows it.
    void noRingUntilAKeyIsPressed()
    {
        QString error;
        QVERIFY2(m_journey.signIn(QStringLiteral("demo@quorrel.local"), &error), qPrintable(error));
        QTest::mouseMove(m_journey.window()->windowHandle(), QPoint(-50, -50));
        settle(300);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && onScreen(focus));
        const QImage shown = looks(focus);
        focus->clearFocus();
        settle(100);
        const QImage unfocused = looks(focus);
        QVERIFY2(shown == unfocused, qPrintable(describe(focus) + QStringLiteral(" shows a ring though no key was pressed")));
        focus->setFocus(Qt::OtherFocusReason);
        settle(100);
        QCOMPARE(looks(focus), unfocused);
        // A key (one that moves nothing) and the ring is there.
        key(Qt::Key_F13);
        settle(100);
        QVERIFY2(looks(focus) != unfocused, qPrintable(describe(focus) + QStringLiteral(" shows no ring after a key")));
    }

    void tabGoesRoundInReadingOrder_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("backwards");
        QTest::newRow("library") << QStringLiteral("Library") << false;
        QTest::newRow("library, Shift+Tab") << QStringLiteral("Library") << true;
        QTest::newRow("chat") << QStringLiteral("Chat") << false;
    }

    void tabGoesRoundInReadingOrder()
    {
        QFETCH(QString, section);
        QFETCH(bool, backwards);
        goTo(section);
        QStringList faults;
        const QList<QWidget *> stops = tabRound(backwards ? Qt::ShiftModifier : Qt::NoModifier, &faults);
        QStringList walked;
        QList<int> regions;
        for (QWidget *w : stops) {
            walked << describe(w);
            regions << region(w);
        }
        const QString trail = walked.join(QStringLiteral(" → "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; ") + QStringLiteral("\nwalked: ") + trail));
        // Going round, the region changes direction once: where the round wraps.
        int turns = 0;
        for (int i = 0; i < regions.size(); ++i) {
            const int a = regions[i], b = regions[(i + 1) % regions.size()];
            QVERIFY2(a >= 0, qPrintable(QStringLiteral("a stop outside the window's regions: ") + walked[i]));
            if (backwards ? b > a : b < a)
                ++turns;
        }
        QVERIFY2(turns <= 1, qPrintable(QStringLiteral("not in reading order: ") + trail));
        // Inside the search dock too: its Chat Mode switch stands before the field.
        const auto at = [&](const QString &name) {
            for (qsizetype i = 0; i < stops.size(); ++i)
                if (named(stops[i], name))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype mode = at(QStringLiteral("Chat Mode")), field = at(QStringLiteral("Search your workspace"));
        if (field >= 0)
            QVERIFY2(mode >= 0 && field - mode == (backwards ? -1 : 1), qPrintable(trail));
        QVERIFY2(stops.size() >= 8, qPrintable(trail));
    }

    // The folder tree takes the keyboard as one stop; the arrows move along its rows, and
    // Return or Space shows the folder, as a click does.
    void folderOpensFromTheKeyboard_data()
    {
        QTest::addColumn<Qt::Key>("open");
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Space") << Qt::Key_Space;
    }

    void folderOpensFromTheKeyboard()
    {
        QFETCH(Qt::Key, open);
        goTo(QStringLiteral("Library"));
        auto *shell = findShown<WorkspaceShell>([](WorkspaceShell *) { return true; });
        auto *tree = findShown<FolderTreeView>([](FolderTreeView *) { return true; });
        QVERIFY(shell && tree && tree->model()->rowCount() >= 2);
        QVERIFY(!shell->vm().activeFolder());
        for (int i = 0; i < 40 && QApplication::focusWidget() != tree; ++i)
            key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tree);
        key(Qt::Key_Home);
        key(Qt::Key_Down);
        settle(200);
        QCOMPARE(tree->currentIndex().row(), 1);
        key(open);
        settle(500);
        QTRY_VERIFY(shell->vm().activeFolder().has_value());
        QCOMPARE(shell->vm().activeFolder()->id, tree->treeModel()->record(1).folder.id);
        // The ring stays on the row the keyboard is on.
        QCOMPARE(QApplication::focusWidget(), tree);
    }

    // The Later and To-do panels open from their sidebar entry by Space as by a click; opened
    // from the keyboard, the panel takes it, Tab goes on among its controls, and Escape closes
    // it and gives the keyboard back to the entry, not to nothing.
    void deferredPanelFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Read Later") << QStringLiteral("Read Later");
        QTest::newRow("Todo") << QStringLiteral("Todo");
    }

    void deferredPanelFromTheKeyboard()
    {
        QFETCH(QString, entry);
        goTo(QStringLiteral("Library"));
        QWidget *button = nullptr;
        for (int i = 0; i < 40 && !button; ++i) {
            key(Qt::Key_Tab);
            if (QWidget *f = QApplication::focusWidget(); f && named(f, entry))
                button = f;
        }
        QVERIFY(button);
        key(Qt::Key_Space);
        DeferredPanelView *panel = nullptr;
        QTRY_VERIFY((panel = findShown<DeferredPanelView>([](DeferredPanelView *) { return true; })));
        settle(800);
        QVERIFY2(panel->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QStringLiteral("the keyboard stayed on ") + describe(QApplication::focusWidget())));
        key(Qt::Key_Tab);
        settle(100);
        QVERIFY2(panel->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QStringLiteral("Tab left the panel for ") + describe(QApplication::focusWidget())));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!findShown<DeferredPanelView>([](DeferredPanelView *) { return true; }));
        settle(500);
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // The toolbar's Add menu opens from the keyboard as a click opens it: Return or Space on the
    // button shows its entries, Down walks them, and Escape closes it and gives the keyboard back
    // to the button.
    void addMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<Qt::Key>("open");
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Space") << Qt::Key_Space;
    }

    void addMenuOpensFromTheKeyboard()
    {
        QFETCH(Qt::Key, open);
        goTo(QStringLiteral("Library"));
        QWidget *button = nullptr;
        for (int i = 0; i < 60 && !button; ++i) {
            key(Qt::Key_Tab);
            if (QWidget *f = QApplication::focusWidget(); f && named(f, QStringLiteral("Add")) && f->inherits("ProductDropdown"))
                button = f;
        }
        QVERIFY(button);
        key(open);
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Quor Doc")), 3000);
        key(Qt::Key_Down);
        settle(100);
        QWidget *row = QApplication::focusWidget();
        QVERIFY2(row && row->inherits("DropdownRow"), qPrintable(QStringLiteral("the keyboard is on ") + describe(row)));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("Quor Doc")), 3000);
        settle(200);
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // A read-later or to-do hit of the search is reached by Tab like the library's cards above
    // it, shows that it has the keyboard, and Return or Space opens it as a click does: the
    // search ends and the hit's item is selected.
    void searchHitOpensFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Qt::Key>("open");
        QTest::newRow("a read-later hit, Return") << QStringLiteral("free software") << Qt::Key_Return;
        QTest::newRow("a to-do hit, Space") << QStringLiteral("tidy the") << Qt::Key_Space;
    }

    void searchHitOpensFromTheKeyboard()
    {
        QFETCH(QString, query);
        QFETCH(Qt::Key, open);
        goTo(QStringLiteral("Library"));
        auto *shell = findShown<WorkspaceShell>([](WorkspaceShell *) { return true; });
        QVERIFY(shell);
        keys(QKeySequence(Qt::CTRL | Qt::Key_F));
        settle(200);
        QVERIFY2(named(QApplication::focusWidget(), QStringLiteral("Search your workspace")),
                 qPrintable(describe(QApplication::focusWidget())));
        type(query);
        SearchResultRowView *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = findShown<SearchResultRowView>([](SearchResultRowView *) { return true; })), 10000);
        settle(300);
        const SmartSearchResult hit = row->result();
        const QImage unfocused = looks(row);
        for (int i = 0; i < 60 && QApplication::focusWidget() != row; ++i)
            key(Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == row,
                 qPrintable(QStringLiteral("Tab never reached the hit; the keyboard is on ") + describe(QApplication::focusWidget())));
        settle(100);
        QVERIFY2(looks(row) != unfocused, "the hit shows no sign of having the keyboard");
        key(open);
        QTRY_VERIFY(shell->vm().searchQuery().isEmpty());
        QTRY_COMPARE(shell->vm().selectedId(), std::optional<QUuid>(hit.record.id()));
        key(Qt::Key_Escape);
        settle(500);
    }

    // A document takes Tab and Shift+Tab for its lists' indent, so Ctrl+Tab and Ctrl+Shift+Tab
    // take the keyboard out of it, to the next control before or after it, as in other text
    // areas of the desktop; the text stays as it was.
    void ctrlTabLeavesADocument_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Ctrl+Tab") << false;
        QTest::newRow("Ctrl+Shift+Tab") << true;
    }

    void ctrlTabLeavesADocument()
    {
        QFETCH(bool, backwards);
        goTo(QStringLiteral("Library"));
        QVERIFY(chooseFrom(QStringLiteral("Add"), QStringLiteral("Quor Doc")));
        QWidget *block = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((block = QApplication::focusWidget()) && qobject_cast<QTextEdit *>(block), 15000);
        QWidget *editor = block;
        while (editor && !editor->inherits("DocEditorView"))
            editor = editor->parentWidget();
        QVERIFY(editor);
        type(QStringLiteral("Keys"));
        settle(200);
        key(Qt::Key_Tab, backwards ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        settle(300);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && onScreen(focus) && !editor->isAncestorOf(focus),
                 qPrintable(QStringLiteral("the keyboard is on ") + describe(focus)));
        QCOMPARE(qobject_cast<QTextEdit *>(block)->toPlainText(), QStringLiteral("Keys"));
        QVERIFY(closeEveryTab());
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyKeyboard)
#include "tst_journey_keyboard.moc"
