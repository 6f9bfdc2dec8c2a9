// The layout sweep: the demo user signed in against the local backend, then every
// page, sheet, menu, popover and panel opened the way a user opens it, at the
// window's smallest size and at 1440 × 900, each looked over for cut texts, texts
// over texts, controls a click cannot reach, squeezed popups and menus that hide
// entries (LayoutChecks.h). One run covers one language and one theme
// (SWEEP_LANGUAGE, SWEEP_THEME); CTest runs the six side by side.
//
// What other work is still mending is listed in known-findings.txt (page | widget
// | why); a finding there is reported but passes, anything else fails, and an
// entry that no longer matches anything is reported so that it is pruned.

#include "Journey.h"
#include "LayoutChecks.h"
#include "LocalBackendStore.h"

#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "Documents/DocMenuEntries.h"
#include "Settings/SettingsView.h"
#include "Sidebar/DeferredPanel.h"
#include "TableEditor/TableEditorScreen.h"
#include "TableEditor/TableGridView.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Texts/AppCopy.h"
#include "Window/MainColumn.h"
#include "Window/QuorrelWindow.h"
#include "Window/WorkspaceContent.h"
#include "Window/WorkspaceRoot.h"
#include "Window/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QFile>
#include <QTest>

using namespace journey;

namespace {

// One entry of known-findings.txt. An empty widget is contained in every finding's widget, so such
// an entry covers all findings on its page; why is kept with the entry, but no check reads it.
struct Known {
    QString page;
    QString widget;
    QString why;
};

// known-findings.txt: "page | widget | why" a line; "#" starts a comment. The page is
// matched whole, or as a beginning when it ends in "*"; the widget as a part of the
// finding's widget.
QList<Known> readKnown()
{
    QList<Known> out;
    QFile file(QStringLiteral(SWEEP_KNOWN_FINDINGS));
    // A file that cannot be opened gives an empty list, so each finding then counts as a failure.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Trimming also takes off the "\r" of a file saved with Windows line ends, and makes a
        // line of blanks count as empty.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(QStringLiteral(" | "));
        // A line with fewer than three parts gives no entry. Anything after the second separator
        // belongs to the reason: "library | QLabel | cut | in German" has the reason "cut | in
        // German".
        if (parts.size() >= 3)
            out.append({parts.at(0).trimmed(), parts.at(1).trimmed(), parts.mid(2).join(QStringLiteral(" | ")).trimmed()});
    }
    return out;
}

// Read from the environment because each run holds one language. An unset variable means "en", and
// a code that fromRawValue does not know falls back to English.
NativeAppLanguage languageFromEnvironment()
{
    const QString code = qEnvironmentVariable("SWEEP_LANGUAGE", QStringLiteral("en"));
    return NativeAppLanguage::fromRawValue(code).value_or(NativeAppLanguage::english);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so the checks prove themselves
// first, sweep() then runs once per size, and knownFindingsStillHappen() comes last to judge what
// both sizes saw. The window and the signed-in backend are shared by all of them, so each slot has
// to leave the window shown and the pages usable for the next.
class LayoutSweep : public QObject {
    Q_OBJECT

    LocalBackendStore m_backend;
    // Owns the window and, through it, the workspace root that m_root points to. Declared after
    // m_backend, so it is destroyed before it even if cleanupTestCase() did not run.
    std::unique_ptr<QuorrelWindow> m_window;
    WorkspaceRoot *m_root = nullptr;
    NativeAppLanguage m_language = languageFromEnvironment();
    // Anything but "dark", an unset variable included, means the light theme.
    bool m_dark = qEnvironmentVariable("SWEEP_THEME") == u"dark";
    layoutchecks::Options m_options;
    QList<Known> m_known;
    // Indexes into m_known that some look has matched. init() leaves it alone on purpose: it
    // gathers over both sizes, and knownFindingsStillHappen() reads it at the end.
    QSet<int> m_knownSeen;
    QStringList m_findings;
    QStringList m_steps; // steps that could not be taken (a control missing)
    int m_looks = 0;

    // Valid only between initTestCase() and cleanupTestCase(), while m_root is set.
    WorkspaceVM &vm() { return m_root->vm(); }
    QString t(L key) const { return WorkspaceCopy::t(key, m_language); }
    WorkspaceContent::Page page() { return m_root->shell()->mainColumn()->content()->page(); }

    // A known finding's page: the page itself, or a page and all under it ("later panel › *").
    static bool pageMatches(const QString &pattern, const QString &page)
    {
        // The text before the star has to match exactly: "later panel › *" covers "later panel ›
        // Sort" but not "later panel" itself, while "later panel*" covers both.
        if (pattern.endsWith(u'*'))
            return page.startsWith(pattern.chopped(1));
        return pattern == page;
    }

    // Looks the windows over and keeps what is wrong, named with the page.
    void look(const QString &page)
    {
        ++m_looks;
        // Checking straight after a click would measure popups and layouts still on their way to
        // their place.
        settle(120);
        for (const layoutchecks::Finding &f : layoutchecks::check(m_options)) {
            bool known = false;
            // The loop does not stop at the first match. One finding may fit several entries, and
            // each has to be marked as seen or it would be reported as stale.
            for (int i = 0; i < m_known.size(); ++i)
                if (pageMatches(m_known.at(i).page, page) && f.widget.contains(m_known.at(i).widget)) {
                    m_knownSeen.insert(i);
                    known = true;
                }
            // Page and widget stand in the same order and with the same separator as in
            // known-findings.txt, so the two can be compared directly. An unknown finding is kept
            // once per page however often it turns up.
            const QString line = page + QStringLiteral(" | ") + f.widget + QStringLiteral(" | ") + f.what;
            if (known)
                qInfo().noquote() << "known:" << line;
            else if (!m_findings.contains(line))
                m_findings.append(line);
        }
    }

    // A step noted here is printed by sweep() as a warning and does not fail the row; only
    // m_findings decides that.
    void missing(const QString &what) { m_steps.append(what); }

    QWidget *mainWindow() { return m_window.get(); }

    // The kit's menu buttons on screen in the main window, outside any open popup.
    QList<ProductDropdown *> menuButtons(QWidget *within)
    {
        // The list is complete before the caller opens the first menu, so buttons that exist only
        // inside an opened popup are not in it.
        QList<ProductDropdown *> out;
        for (ProductDropdown *d : within->findChildren<ProductDropdown *>())
            if (layoutchecks::onScreen(d) && d->isEnabled())
                out.append(d);
        return out;
    }

    // The result becomes part of the page name, and so of what known-findings.txt has to match.
    // Buttons with neither an accessible name nor a tooltip share their class name, and therefore
    // share one page name.
    QString nameOf(QWidget *w)
    {
        if (!w->accessibleName().isEmpty())
            return w->accessibleName();
        if (!w->toolTip().isEmpty())
            return w->toolTip();
        return QString::fromLatin1(w->metaObject()->className());
    }

    // Each menu button of the page opened by a click, looked over, and closed again.
    void openMenusOf(const QString &page, QWidget *within)
    {
        for (ProductDropdown *menu : menuButtons(within)) {
            // Opening, looking and settling all run the event loop, in which the page may delete
            // the button. The guard then turns null, the wait fails or the closing is skipped, and
            // the name read beforehand still serves the message.
            QPointer<ProductDropdown> guard(menu);
            const QString name = nameOf(menu);
            click(menu);
            if (!QTest::qWaitFor([&] { return guard && guard->isPresented(); }, 2000)) {
                missing(page + QStringLiteral(": the menu \"") + name + QStringLiteral("\" did not open"));
                continue;
            }
            look(page + QStringLiteral(" › ") + name);
            // Closed through the button itself rather than with Escape, so it does not depend on
            // where the keyboard focus is.
            if (guard)
                guard->setPresented(false);
            settle();
        }
        for (SettingsSelect *select : within->findChildren<SettingsSelect *>()) {
            // Tested when the select's turn comes, not up front as for the menu buttons, because
            // an earlier select may have changed what is on screen.
            if (!layoutchecks::onScreen(select) || select->isDisabled())
                continue;
            QPointer<SettingsSelect> guard(select);
            const QString name = nameOf(select);
            click(select);
            if (!QTest::qWaitFor([&] { return guard && guard->isOpen(); }, 2000)) {
                missing(page + QStringLiteral(": the select \"") + name + QStringLiteral("\" did not open"));
                continue;
            }
            look(page + QStringLiteral(" › ") + name);
            if (guard)
                guard->setOpen(false);
            settle();
        }
    }

    void escape()
    {
        key(Qt::Key_Escape);
        settle();
    }

    // The first visible QDialog among the top-level widgets, or null. lookAtSheet() uses it both
    // to see a sheet appear and to see it gone; menus and plain popups are not QDialogs and do not
    // count.
    QDialog *visibleSheet()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    // The first library record of that kind in the view model's own order, or nothing. Callers
    // note a missing step instead of failing when the demo library has none.
    std::optional<WorkspaceRecord> recordOfKind(const QString &kind)
    {
        for (const WorkspaceRecord &r : vm().libraryRecords())
            if (r.libraryKind() == kind)
                return r;
        return std::nullopt;
    }

    // The first T below the widget that is on screen, or null. Because null means "not yet", it
    // also serves as the condition of a wait, as for the slash menu in walkDocument().
    template <class T>
    T *shownIn(QWidget *within)
    {
        for (T *w : within->findChildren<T *>())
            if (layoutchecks::onScreen(w))
                return w;
        return nullptr;
    }

    void closeAllTabs()
    {
        // The selected tab is asked for again after each close, as closing one moves the selection
        // on. The loop ends when no tab is left to select.
        while (vm().selectedTab())
            vm().closeTab(vm().selectedTab()->id);
        if (!QTest::qWaitFor([&] { return !m_root->shell()->detailPanel()->isVisible(); }, 3000))
            missing(QStringLiteral("the detail panel stayed open with no tab"));
        settle(200);
    }

private slots:
    // Language, theme and reduced motion are set before the window is built, so that its widgets
    // are made with them from the start. The whole texts are gathered in two languages because
    // walkTable() switches to the other one and back. If a step here fails, Qt Test runs none of
    // the tests.
    void initTestCase()
    {
        m_known = readKnown();
        // Texts written with "…" at their end are whole as they stand.
        for (size_t i = 0; i < lKeyCount; ++i)
            for (NativeAppLanguage language : {m_language, otherLanguage()})
                m_options.wholeTexts.insert(WorkspaceCopy::t(L(i), language).trimmed());
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, m_language.rawValue());
        m_backend.signInDemo();
        Theme::shared().setOverride(m_dark);
        // Panels and popups show at once; where they end up is what is looked at.
        Theme::shared().setReduceMotionOverride(true);
        auto window = std::make_unique<QuorrelWindow>();
        window->buildMainMenu();
        m_root = new WorkspaceRoot(m_backend.store(), window.get());
        // The window takes ownership of the root here, which is why m_root stays a plain pointer
        // and is never deleted by hand.
        window->setCentralWidget(m_root);
        m_window = std::move(window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 5000));
        // Moves the pointer outside the window, so that no control starts out hovered or shows its
        // tooltip during the first looks.
        QTest::mouseMove(m_window->windowHandle(), QPoint(-50, -50));
        settle(300);
    }

    void cleanupTestCase()
    {
        // The root dies with the window, so the pointer is cleared first. The window goes before
        // the backend stops because its widgets work on the backend's store; the theme overrides
        // are lifted last.
        m_root = nullptr;
        m_window.reset();
        m_backend.stop();
        Theme::shared().setOverride(std::nullopt);
        Theme::shared().setReduceMotionOverride(std::nullopt);
    }

    void init()
    {
        // Qt Test calls init() before each row, so each size reports its own findings and count
        // rather than adding to those of the size before.
        m_looks = 0;
        m_findings.clear();
        m_steps.clear();
    }

    // The checks themselves, on small windows with one fault each (and one without): a sweep
    // whose checks saw nothing would pass every screen.
    void checksSeeFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // part of the finding; empty: none
        QTest::newRow("whole") << "whole" << "";
        QTest::newRow("elided") << "elided" << "text cut short";
        // The same cut text as the row above, but the tooltip carries the whole sentence, so
        // nothing is lost to the user and no finding is expected.
        QTest::newRow("elided with tooltip") << "elided with tooltip" << "";
        QTest::newRow("wrapped too short") << "wrapped too short" << "runs past its widget";
        QTest::newRow("overlapping") << "overlapping" << "text overlaps";
        QTest::newRow("covered") << "covered" << "is under";
    }
    void checksSeeFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        // check() is told only its options, not which window to look at. With the main window
        // hidden, a finding can come only from the small window built below.
        m_window->hide();
        QWidget window;
        window.resize(320, 200);
        auto *column = new QVBoxLayout(&window);
        const QString sentence = QStringLiteral("Every mention becomes an edge of the graph here");
        if (fault == u"whole") {
            column->addWidget(new QLabel(QStringLiteral("Short")));
        } else if (fault.startsWith(u"elided")) {
            auto *label = new QLabel;
            // The text is shortened before the label gets it, at 90 pixels in the label's own
            // font. The label has room for what it holds, so this tests that the "…" in the text
            // is noticed, not a size that is too small.
            label->setText(label->fontMetrics().elidedText(sentence, Qt::ElideRight, 90));
            if (fault.endsWith(u"tooltip"))
                label->setToolTip(sentence);
            column->addWidget(label);
        } else if (fault == u"wrapped too short") {
            auto *label = new QLabel(sentence + u' ' + sentence);
            label->setWordWrap(true);
            // Two sentences wrapped at 120 pixels need several lines, while 20 pixels of height
            // hold about one.
            label->setFixedSize(120, 20);
            column->addWidget(label);
        } else if (fault == u"overlapping") {
            // Two texts the layout puts in one place (as chips laid out for too few lines).
            auto *grid = new QGridLayout;
            // Both labels go into cell 0, 0, where a grid layout gives them the same rectangle.
            grid->addWidget(new QLabel(QStringLiteral("Item types")), 0, 0);
            grid->addWidget(new QLabel(QStringLiteral("AI typed")), 0, 0);
            column->addLayout(grid);
            column->addStretch();
        } else if (fault == u"covered") {
            auto *button = new QPushButton(QStringLiteral("Close"));
            column->addWidget(button);
            auto *over = new QWidget(&window);
            over->setAutoFillBackground(true);
            // Shown once before the cover is placed, because the button has no final geometry
            // until the layout has run.
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // A 20 × 20 patch over the middle of the button, where a click would land: with the
            // button's centre at (160, 20) it starts at (150, 10). Button and patch share the same
            // parent, so their coordinates agree. The patch is outside the layout, which would
            // otherwise move it aside.
            over->setGeometry(button->geometry().center().x() - 10, button->geometry().center().y() - 10, 20, 20);
            over->show();
            over->raise();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle(50);
        QStringList found;
        // The known findings are not consulted here: these rows test the checks, not the
        // application's pages.
        for (const layoutchecks::Finding &f : layoutchecks::check(m_options))
            found << f.widget + QStringLiteral(": ") + f.what;
        window.hide();
        // Shown again before the verdict, because a failing QVERIFY2 returns at once and the sweep
        // that follows needs the main window on screen.
        m_window->show();
        if (expected.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; ")));
        else
            QVERIFY2(found.join(u"; ").contains(expected), qPrintable(fault + QStringLiteral(": ") + found.join(u"; ")));
    }

    void sweep_data()
    {
        QTest::addColumn<QSize>("size");
        // The minimum is not known when the rows are made in a fixed table, so an empty size
        // stands for it and sweep() fills it in.
        QTest::newRow("smallest") << QSize(); // the window's minimum size
        QTest::newRow("1440x900") << QSize(1440, 900);
    }

    void sweep()
    {
        QFETCH(QSize, size);
        // A default QSize is -1 × -1, which isEmpty() accepts as empty; 1440 × 900 passes through
        // unchanged.
        if (size.isEmpty())
            size = m_window->minimumSize();
        m_window->resize(size);
        // The window system may apply a resize later or not at all. Waiting for the exact size
        // keeps the looks from being made, and reported, at another one.
        QTRY_COMPARE(m_window->size(), size);
        vm().navigate(WorkspaceSection::library);
        settle(300);

        // The walks share one window, so each undoes what it opened: the search is cleared, panels
        // and sheets are closed, and the walks through sections and settings end on the library. A
        // new walk has to do the same, or the next one starts on the wrong page.
        walkLibrary();
        walkDeferredPanels();
        walkSheets();
        walkSections();
        walkSettings();
        walkDetail();

        const QString where = QStringLiteral("%1×%2, %3, %4")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(m_dark ? u"dark"_qs : u"light"_qs, m_language.rawValue());
        qInfo().noquote() << m_looks << "views looked at (" << where << ")";
        for (const QString &step : std::as_const(m_steps))
            qWarning().noquote() << "step not taken (" << where << "):" << step;
        // Each on its own line: the failure message alone would be cut short.
        for (const QString &finding : std::as_const(m_findings))
            qWarning().noquote() << "finding (" << where << "):" << finding;
        // Checked once at the very end, so that one bad page does not hide the findings of the
        // pages after it.
        QVERIFY2(m_findings.isEmpty(),
                 qPrintable(QStringLiteral("%1 finding(s) at %2:\n  ").arg(m_findings.size()).arg(where) +
                            m_findings.join(QStringLiteral("\n  "))));
    }

    void knownFindingsStillHappen()
    {
        // Only a warning, since another language or theme may still show the finding. Run on its
        // own, without sweep() before it, this lists every entry, because no look has marked any
        // as seen.
        QStringList stale;
        for (int i = 0; i < m_known.size(); ++i)
            if (!m_knownSeen.contains(i))
                stale.append(m_known.at(i).page + QStringLiteral(" | ") + m_known.at(i).widget);
        if (!stale.isEmpty())
            qWarning().noquote() << "known findings not seen in this language and theme (prune them once no run sees them):\n  "
                                 << stale.join(QStringLiteral("\n  "));
    }

private:
    void walkLibrary()
    {
        look(QStringLiteral("library"));
        openMenusOf(QStringLiteral("library"), m_root->shell()->mainColumn());

        // A card's right-click menu.
        const std::optional<WorkspaceRecord> link = recordOfKind(QStringLiteral("link"));
        // Without a link in the library the pair is empty, and its null view leads to the missing
        // step below.
        auto [view, index] = link ? card(mainWindow(), link->title().value_or(QString())) : std::pair<QAbstractItemView *, QModelIndex>{};
        if (view) {
            rightClick(view->viewport(), view->visualRect(index).center());
            look(QStringLiteral("library › card menu"));
            escape();
        } else {
            missing(QStringLiteral("library: no card to open a menu on"));
        }

        // A folder's right-click menu in the sidebar.
        QAbstractItemView *folders = nullptr;
        // Matched by class name through the meta-object, so the type itself need not be known
        // here. A view without rows is passed over because the right-click below needs a first
        // row.
        for (QAbstractItemView *v : m_root->findChildren<QAbstractItemView *>())
            if (v->inherits("FolderTreeView") && onScreen(v) && v->model() && v->model()->rowCount() > 0)
                folders = v;
        if (folders) {
            rightClick(folders->viewport(), folders->visualRect(folders->model()->index(0, 0)).center());
            look(QStringLiteral("sidebar › folder menu"));
            escape();
        } else {
            missing(QStringLiteral("sidebar: no folder to open a menu on"));
        }

        // The window's menu button.
        if (auto *button = findObject<QWidget>(QStringLiteral("mainMenuButton"))) {
            click(button);
            look(QStringLiteral("window menu"));
            escape();
        } else {
            missing(QStringLiteral("no window menu button"));
        }

        vm().setSearchQuery(QStringLiteral("free"));
        if (QTest::qWaitFor([&] { return page() == WorkspaceContent::Page::searchResults; }, 5000))
            look(QStringLiteral("search results"));
        else
            missing(QStringLiteral("search results never showed"));
        vm().setSearchQuery(QString());
        // Waited for because the panels and sheets that follow are to be seen over the library,
        // not over leftover results.
        if (!QTest::qWaitFor([&] { return page() == WorkspaceContent::Page::library; }, 3000))
            missing(QStringLiteral("the library did not come back once the search was cleared"));
    }

    void walkDeferredPanels()
    {
        for (WorkspaceSection section : {WorkspaceSection::later, WorkspaceSection::todo}) {
            const QString name = rawValue(section) + QStringLiteral(" panel");
            vm().toggleDeferredPanel(section);
            QWidget *panel = nullptr;
            // The panel existing is not enough: it counts as open once it is more than 40 pixels
            // high. The condition also stores the pointer that openMenusOf() needs below.
            if (!QTest::qWaitFor([&] { return (panel = m_root->shell()->deferredPanel()) && panel->height() > 40; }, 3000)) {
                missing(name + QStringLiteral(" did not open"));
                continue;
            }
            settle(300);
            look(name);
            openMenusOf(name, panel);
            // Asked first, because opening and closing the panel's menus may already have
            // dismissed it.
            if (vm().deferredPanel())
                vm().dismissDeferredPanel();
            settle(200);
        }
    }

    // Opens a sheet, looks it and its menus over, and closes it as Escape does.
    void lookAtSheet(const QString &name, const std::function<void()> &open)
    {
        // The callback runs here, before this method returns, so callers may capture their loop
        // variables by reference. A callback that does nothing is allowed: no sheet appears, the
        // wait runs out, and the step is noted as missing.
        open();
        QDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = visibleSheet()); }, 3000)) {
            missing(name + QStringLiteral(" did not open"));
            return;
        }
        settle(200);
        look(name);
        openMenusOf(name, dialog);
        // Looked up again rather than reused, since the sheet may have closed, and its pointer
        // gone stale, while its menus were opened.
        if ((dialog = visibleSheet()))
            dialog->reject();
        // The next sheet is recognised by visibleSheet() alone, so one still on screen would be
        // taken for it.
        if (!QTest::qWaitFor([&] { return !visibleSheet(); }, 3000))
            missing(name + QStringLiteral(" did not close"));
        settle();
    }

    void walkSheets()
    {
        const auto sheet = [&](const QString &name, const std::function<void()> &open) { lookAtSheet(name, open); };
        for (AddItemType type : {AddItemType::link, AddItemType::later, AddItemType::todo, AddItemType::document, AddItemType::folder})
            sheet(QStringLiteral("add ") + rawValue(type) + QStringLiteral(" sheet"), [&] { vm().setComposer(type); });
        // Needs at least one folder in the demo store: first() must not be called on an empty
        // list.
        const FavoriteFolder folder = m_backend.store().folders().first();
        sheet(QStringLiteral("folder editor sheet"),
              [&] { vm().setFolderEditor(FolderEditorTarget{folder, folder.name, std::nullopt, 210}); });
        sheet(QStringLiteral("delete sheet"), [&] { vm().setDeleteTarget(vm().libraryRecords().first()); });
        // The add sheet again, holding an item's values to edit them.
        for (const QList<WorkspaceRecord> *records : {&vm().laterRecords(), &vm().todoRecords()}) {
            if (records->isEmpty()) {
                missing(QStringLiteral("no read-later item or to-do in the demo library"));
                continue;
            }
            // A copy, so the sheet's callback does not depend on the view model's list staying as
            // it is.
            const WorkspaceRecord record = records->first();
            sheet(QStringLiteral("edit ") + (record.kind == WorkspaceRecord::Kind::todo ? u"todo"_qs : u"later"_qs)
                      + QStringLiteral(" sheet"),
                  [&] { vm().setDeferredEditorRecord(record); });
        }
        sheet(QStringLiteral("about sheet"), [&] {
            // The application menu's first item.
            const QList<QAction *> menus = m_window->menuBar()->actions();
            // With no menu bar entry or an empty first menu nothing is triggered, and
            // lookAtSheet() reports that the sheet did not open.
            if (QMenu *app = menus.isEmpty() ? nullptr : menus.first()->menu(); app && !app->actions().isEmpty())
                app->actions().first()->trigger();
        });
    }

    void walkSections()
    {
        vm().navigate(WorkspaceSection::trash);
        settle(300);
        look(QStringLiteral("trash"));

        vm().navigate(WorkspaceSection::graph);
        settle(600);
        look(QStringLiteral("graph"));
        // Found by its text in the sweep's language, so the interface must be showing m_language
        // at this point.
        if (QAbstractButton *filters = findNamed<QAbstractButton>(t(L::graphFilters))) {
            click(filters);
            settle(300);
            look(QStringLiteral("graph › filters"));
            // Every kind turned off: the graph shows its empty state beside the filters.
            for (QAbstractButton *chip : m_root->findChildren<QAbstractButton *>())
                if (chip->inherits("GraphFilterChip") && chip->isChecked() && onScreen(chip))
                    click(chip);
            settle(400);
            look(QStringLiteral("graph › nothing shown"));
            // Clicks the chips that are now off, which brings the kinds back for the next size.
            for (QAbstractButton *chip : m_root->findChildren<QAbstractButton *>())
                if (chip->inherits("GraphFilterChip") && !chip->isChecked() && onScreen(chip))
                    click(chip);
            vm().setGraphFiltersOpen(false);
        } else {
            missing(QStringLiteral("graph: no filters button"));
        }

        vm().navigate(WorkspaceSection::digest);
        settle(800);
        look(QStringLiteral("digest"));
        openMenusOf(QStringLiteral("digest"), m_root->shell()->mainColumn());

        vm().openChat(QString());
        settle(600);
        look(QStringLiteral("chat"));
        vm().closeChat();
        settle(300);
        vm().navigate(WorkspaceSection::library);
        settle(300);
    }

    void walkSettings()
    {
        vm().navigate(WorkspaceSection::settings);
        settle(300);
        auto *settings = m_root->findChild<SettingsView *>();
        if (!settings) {
            missing(QStringLiteral("no settings page"));
            return;
        }
        // No subpage means the settings' front page. Asked for explicitly, so the look does not
        // depend on which subpage was open last.
        settings->openSubpage(std::nullopt);
        settle(300);
        look(QStringLiteral("settings"));
        using Subpage = SettingsView::Subpage;
        for (Subpage sub : {Subpage::updates, Subpage::profile, Subpage::account, Subpage::later, Subpage::search,
                            Subpage::connections, Subpage::appearance}) {
            settings->openSubpage(sub);
            settle(400);
            // The page name uses the header's title, not the enum's name, so entries in
            // known-findings.txt have to use that title too.
            const QString name = QStringLiteral("settings › ") + SettingsView::headerTitle(sub);
            look(name);
            openMenusOf(name, settings);
            if (sub == Subpage::account)
                for (const QString &row : {u"switchAccount"_qs, u"deleteAccount"_qs})
                    lookAtSheet(name + QStringLiteral(" › ") + row, [&] {
                        auto *button = settings->currentPage()->findChild<QAbstractButton *>(row);
                        // Leaving without a click opens no sheet, which lookAtSheet() then notes
                        // as a missing step.
                        if (!button)
                            return;
                        // The page scrolls in a small window: the row comes into view first.
                        for (QWidget *up = button->parentWidget(); up; up = up->parentWidget())
                            if (auto *area = qobject_cast<QScrollArea *>(up)) {
                                // Only the nearest scroll area above the button is moved; the
                                // pause after it lets the button reach its new place before the
                                // click is aimed.
                                area->ensureWidgetVisible(button);
                                break;
                            }
                        settle(100);
                        click(button);
                    });
        }
        settings->openSubpage(std::nullopt);
        vm().navigate(WorkspaceSection::library);
        settle(300);
    }

    void walkDetail()
    {
        // No kind's tab is closed before the next record opens, because the looks after the loop
        // want them together: four records and two browser pages make the six tabs in the page
        // names.
        for (const QString &kind : {u"doc"_qs, u"canvas"_qs, u"table"_qs, u"sticker"_qs}) {
            const std::optional<WorkspaceRecord> record = recordOfKind(kind);
            if (!record) {
                missing(QStringLiteral("no ") + kind + QStringLiteral(" in the demo library"));
                continue;
            }
            vm().open(*record);
            const QString name = QStringLiteral("detail › ") + kind;
            if (!QTest::qWaitFor([&] { return m_root->shell()->detailPanel()->isVisible(); }, 3000)) {
                missing(name + QStringLiteral(" did not open"));
                continue;
            }
            // From the second kind on the panel is already visible and the wait above returns at
            // once, so this pause is what gives the new content time to appear.
            settle(900);
            look(name);
            openMenusOf(name, m_root->shell()->detailPanel());
            if (kind == u"doc")
                walkDocument(name);
            if (kind == u"table")
                walkTable(name);
        }
        // More tabs than the header holds: the strip scrolls between the header's buttons.
        for (int i = 0; i < 2; ++i)
            vm().openBrowserTab(QUrl(QStringLiteral("https://example.org/page%1").arg(i)),
                                QStringLiteral("A page with a longer title %1").arg(i), std::nullopt);
        settle(600);
        look(QStringLiteral("detail › six tabs"));
        // Picks the tab at half the count, so six tabs give index 3, the fourth, with neighbours
        // on both sides.
        if (!vm().detailTabs().isEmpty())
            vm().selectTab(vm().detailTabs().at(vm().detailTabs().size() / 2).id);
        settle(400);
        look(QStringLiteral("detail › six tabs, a middle one chosen"));
        // Several tabs open, full screen: every tab stays reachable.
        vm().setDetailFullscreen(true);
        settle(800);
        look(QStringLiteral("detail full screen"));
        vm().setDetailFullscreen(false);
        settle(500);
        // Also leaves the to-do below with the panel to itself.
        closeAllTabs();
        // A to-do's tab: its values and the Edit that opens its sheet.
        if (!vm().todoRecords().isEmpty()) {
            vm().select(vm().todoRecords().first());
            settle(600);
            look(QStringLiteral("detail › todo"));
            closeAllTabs();
        }
    }

    void walkDocument(const QString &page)
    {
        auto *view = shownIn<DocEditorView>(m_root->shell()->detailPanel());
        if (!view) {
            missing(page + QStringLiteral(": no document editor"));
            return;
        }
        // Only blocks on screen are taken, as the click below has to land on one; the last of them
        // is the one typed after.
        QList<DocBlockTextView *> texts;
        for (DocBlockTextView *text : view->findChildren<DocBlockTextView *>())
            if (onScreen(text))
                texts.append(text);
        if (texts.isEmpty()) {
            missing(page + QStringLiteral(": no block to type in"));
            return;
        }
        // A new line after the last block, then "/".
        QWidget *last = texts.last()->viewport();
        // Four pixels in from the right edge at half height: a viewport of 600 × 24 is clicked at
        // (596, 12). End then puts the cursor after the line's text, so that Return starts a new
        // line instead of splitting this one.
        click(last, QPoint(last->width() - 4, last->height() / 2));
        key(Qt::Key_End);
        key(Qt::Key_Return);
        type(QStringLiteral("/"));
        settle(300);
        DocMenuList *menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = shownIn<DocMenuList>(m_root->shell()->detailPanel())); }, 3000)) {
            missing(page + QStringLiteral(": the slash menu did not open"));
            return;
        }
        look(page + QStringLiteral(" › slash menu"));
        // Found by its subtext in the sweep's language; -1 means that no entry carries it.
        int assistant = -1;
        for (int i = 0; i < menu->entries().size(); ++i)
            if (menu->entries().at(i).subtext == t(L::docAgentMenuSubtext))
                assistant = i;
        if (assistant < 0) {
            missing(page + QStringLiteral(": no assistant entry in the slash menu"));
            escape();
            return;
        }
        // The entry is scrolled to with the keys, as the menu is used.
        for (int i = 0; i < assistant; ++i)
            key(Qt::Key_Down);
        // The count of Down presses relies on the menu starting at its first entry and moving one
        // entry a press: an entry at index 3 needs three.
        key(Qt::Key_Return);
        settle(400);
        look(page + QStringLiteral(" › writing assistant"));
        escape();
        escape();
    }

    void walkTable(const QString &page)
    {
        // The grid's opaque viewport covers it whole, so it is the viewport that shows.
        TableGridView *grid = nullptr;
        for (TableGridView *g : m_root->shell()->detailPanel()->findChildren<TableGridView *>())
            if (onScreen(g->viewport()))
                grid = g;
        if (!grid) {
            missing(page + QStringLiteral(": no table grid"));
            return;
        }
        // Forty pixels past the left gutter lies in the first column, and fourteen below the
        // header in the first row. The column menu below uses the same x at half the header's
        // height: with a top gutter of 10 and a header of 30, the two clicks would be at y 54 and
        // y 25.
        rightClick(grid->viewport(), QPoint(TableGridView::kGutterLeft + 40, TableGridView::kGutterTop + TableGridView::kHeaderHeight + 14));
        look(page + QStringLiteral(" › cell menu"));
        escape();
        rightClick(grid->viewport(), QPoint(TableGridView::kGutterLeft + 40, TableGridView::kGutterTop + TableGridView::kHeaderHeight / 2));
        look(page + QStringLiteral(" › column menu"));
        escape();

        // A formula column's menu, with the formula field and its example. The demo table has
        // none: one is made in the open table, as its column menu's type choice makes it.
        if (auto *screen = qobject_cast<TableEditorScreen *>(grid->parentWidget())) {
            QuorTableSession &session = screen->session();
            // The id of the first formula column, or an empty string. Asked before the change to
            // see whether a column is needed, and again after it to learn the new column's id.
            const auto formulaField = [&] {
                for (const QJsonObject &field : QuorTableDoc::fields(session.document()))
                    if (QuorTableDoc::fieldType(field) == u"formula")
                        return field.value(u"id").toString();
                return QString();
            };
            if (formulaField().isEmpty())
                session.mutate(std::nullopt, [&](QJsonObject &doc) {
                    QuorTableDoc::addField(doc, t(L::tableTypeFormula));
                    // The new field is expected at the end of the list. The list is separate from
                    // the document, so changing the type there has no effect until the whole array
                    // is written back.
                    QList<QJsonObject> fields = QuorTableDoc::fields(doc);
                    fields.last().insert(QStringLiteral("type"), QStringLiteral("formula"));
                    doc.insert(QStringLiteral("fields"), QuorTableDoc::toArray(fields));
                });
            settle(300);
            if (const QString id = formulaField(); !id.isEmpty()) {
                // Opened by the column's id instead of a right-click, so the new column's position
                // in the grid need not be worked out.
                grid->openColumnMenu(id, TableColumnSection::name);
                settle(300);
                look(page + QStringLiteral(" › formula column menu"));
                escape();
            } else {
                missing(page + QStringLiteral(": no formula column"));
            }
        } else {
            missing(page + QStringLiteral(": the grid is not in a table screen"));
        }

        // The interface language switched while the table is open, and back: its bars take the
        // texts in place and must still hold them whole.
        for (const NativeAppLanguage language : {otherLanguage(), m_language}) {
            // The other language comes first and the sweep's own second, so the interface ends up
            // in m_language again, which t() and the lookups by text rely on.
            switchLanguage(language);
            const QString name = page + QStringLiteral(" › switched to ") + language.rawValue();
            const QString filter = WorkspaceCopy::t(L::tableSearch, language);
            // The search field's placeholder is taken as the sign that the bar has changed its
            // texts. If it never does, the step is noted and the page is still looked over.
            const bool relabelled = QTest::qWaitFor([&] {
                for (QLineEdit *field : m_root->shell()->detailPanel()->findChildren<QLineEdit *>())
                    if (onScreen(field) && field->placeholderText() == filter)
                        return true;
                return false;
            }, 3000);
            if (!relabelled)
                missing(name + QStringLiteral(": the table's bar kept its texts"));
            look(name);
            openMenusOf(name, m_root->shell()->detailPanel());
        }
    }

    // The language a switch goes to from the sweep's own.
    NativeAppLanguage otherLanguage() const
    {
        // Any language but English switches to English, and English switches to German.
        // initTestCase() uses the same choice, so the whole texts of both languages are known to
        // the checks.
        return m_language == NativeAppLanguage::english ? NativeAppLanguage::german : NativeAppLanguage::english;
    }

    // As the language setting does: the choice stored, then every widget told.
    void switchLanguage(NativeAppLanguage language)
    {
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, language.rawValue());
        // The event queue takes ownership of the posted event, so it must be made with new. It is
        // delivered while settle() runs the event loop, and QApplication passes it on to the
        // windows, which hand it to their children.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        settle(400);
    }
};

// Provides main() with the application object and runs the slots above. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_MAIN(LayoutSweep)
#include "tst_sweep.moc"
