// The sidebar's views over a store signed in to the local backend, offscreen:
// drops on folder rows, chat rows that keep to their thread across a reload,
// the one chat deletion alert, drag flags that end with the drag, the Later/Todo
// hover close on a manual clock, the footer's places and the panel's states.

#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "Library/LibraryDragItem.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "LocalBackendStore.h"
#include "Sidebar/DeferredPanel.h"
#include "Sidebar/SidebarFooter.h"
#include "Sidebar/SidebarLists.h"
#include "Sidebar/SidebarRules.h"
#include "Sidebar/SidebarView.h"
#include "Support/Clock.h"
#include "Workspace/WorkspaceVM.h"
#include "../workspace/WorkspaceFixtures.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace Fixture;
using namespace std::chrono_literals;

// Static doors to the chat room's own setHistory and m_threadID. A test sets the thread list and
// the open thread through them directly, so no backend load has to run first and several reloads
// in a row can be played in a fixed order.
class NativeChatRoomTestAccess {
public:
    static void setHistory(NativeChatRoom &room, QList<QJsonObject> rows) { room.setHistory(std::move(rows)); }
    static void setThreadID(NativeChatRoom &room, const QString &id) { room.m_threadID = id; }
};

namespace {

// An unpinned row still carries the pinned_at key, with a JSON null in it. Only a pinned row gets
// a timestamp, and its value is arbitrary.
QJsonObject threadRow(const QString &id, const QString &title, bool pinned = false)
{
    return QJsonObject{{"id", id}, {"title", title}, {"pinned_at", pinned ? QJsonValue(QStringLiteral("2025-01-01T00:00:00Z")) : QJsonValue()}};
}

// Threads with the ids the backend would give them.
const QString threadA = QStringLiteral("00000000-0000-4000-8000-00000000000a");
// The rename test finds this id by a substring search in a request's target, so no thread id here
// may be contained in another.
const QString threadB = QStringLiteral("00000000-0000-4000-8000-00000000000b");
const QString threadC = QStringLiteral("00000000-0000-4000-8000-00000000000c");

// Plays the end of a drag at a point in the viewport's coordinates and tells whether the drop was
// taken. Qt gives a drop only to a widget that has accepted the drag's enter event, so the enter
// goes first; a refused enter therefore also ends in false.
bool drop(QWidget *viewport, const QMimeData &mime, QPointF at)
{
    // The enter event takes whole pixels, so a position of top + 14.9 is rounded to top + 15 here.
    // The drop event below keeps the fraction, and it is the drop that decides between before and
    // after.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared before sending, so a true result can come only from a handler that accepted the
    // drop.
    event.setAccepted(false);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted();
}

// The caller owns the returned object; the tests here hold it in a unique_ptr that outlives the
// events pointing to it.
QMimeData *text(const QString &value)
{
    auto *mime = new QMimeData;
    mime->setText(value);
    return mime;
}

// Reads the order back from the store rather than from a view, so a drop is judged by what it
// changed in the data.
QList<QUuid> topLevelOrder(const NativeAppState &store)
{
    // Children are left out because their sortOrder counts within their parent: a child with 0
    // would otherwise be mixed in with the first top-level folder.
    QList<FavoriteFolder> top;
    for (const FavoriteFolder &f : store.folders())
        if (!f.parentID)
            top.append(f);
    // The sort is stable, so folders with equal sortOrder stay in the order in which the store
    // lists them.
    std::stable_sort(top.begin(), top.end(), [](const FavoriteFolder &a, const FavoriteFolder &b) { return a.sortOrder < b.sortOrder; });
    QList<QUuid> ids;
    for (const FavoriteFolder &f : top)
        ids.append(f.id);
    return ids;
}

// Hands the widget an enter event directly, without moving a real cursor, so hover tests do not
// depend on where the pointer is. The fixed position (1, 1) serves as local, window and global
// point alike.
void enter(QWidget *w)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &event);
}

// The counterpart of enter(). Qt sends no leave by itself here, so a test that moves from one
// widget to another has to call it where the leave matters.
void leave(QWidget *w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

} // namespace

// The backend is started once for the whole run, while init() signs in and builds a new
// WorkspaceVM before each test function and each data row. Tests fill the store through
// testAccess, drive a view with events or menu actions, then read the view model, the store or the
// requests that reached the backend.
class TestSidebarViews : public QObject {
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test functions, so none of them runs against a
    // backend that did not start.
    void initTestCase()
    {
        // Has to come before the backend starts, so that standard paths looked up from then on
        // lead to Qt's test locations and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    // Runs before each data row as well, so the rows of one table do not see each other's folders
    // being dragged or panels being open.
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_vm->setFrontSurfaceTest([] { return false; });
        // The two drag flags are static and outlive the views. A refused drop leaves its flag set,
        // as the "own row" case shows, so without this reset the next test would start in the
        // middle of a drag.
        FolderTreeView::folderDragActive.reset();
        ChatHistoryView::chatDragActive.reset();
    }
    // Runs after failed tests too, which is why the process-wide settings are put back here and
    // not at the end of the tests that change them.
    void cleanup()
    {
        // The view model holds the open panel, the filters, the chat mode and the chat to be
        // deleted; dropping it keeps these from reaching the next test.
        m_vm.reset();
        // The manual clock is a local variable of the hover test, so the shared pointer must not
        // go on naming it in later tests.
        Clock::setShared(nullptr);
        // The opener set by the panel test captures a local list by reference and must not be
        // called once that test is over.
        LinkGate::setOpener({});
        Theme::shared().setOverride(std::nullopt);
    }

    // ---- Folder rows ----

    void folderDrops_data()
    {
        QTest::addColumn<int>("moving");    // folder number dragged
        QTest::addColumn<QString>("payload"); // empty: the moving folder's own payload
        QTest::addColumn<int>("targetRow");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<bool>("accepted");
        // An accepted drop clears folderDragActive, even when nothing moves. A refused one leaves
        // it set, and then the end of the drag itself has to clear it.
        QTest::addColumn<bool>("flagStays");
        QTest::addColumn<QList<int>>("order"); // top-level folders afterwards
        // Rows: f1, its child f4, f2, f3.
        QTest::newRow("y 14.9: before") << 1 << QString() << 3 << 14.9 << true << false << QList<int>{2, 1, 3};
        // Folder 1 is dropped on row 3, which is folder 3. At 15.0 it lands after it, giving 2, 3,
        // 1; a tenth of a pixel higher it lands before it, giving 2, 1, 3.
        QTest::newRow("y 15: after") << 1 << QString() << 3 << 15.0 << true << false << QList<int>{2, 3, 1};
        // Row 3 is folder 3 itself, so the dragged folder is its own target and the drop is
        // refused.
        QTest::newRow("own row") << 3 << QString() << 3 << 5.0 << false << true << QList<int>{1, 2, 3};
        // The flag names a valid folder here, but the text carried by the drag does not parse, and
        // that alone is enough to refuse the drop.
        QTest::newRow("not a UUID") << 1 << QStringLiteral("folder:nope") << 3 << 5.0 << false << true << QList<int>{1, 2, 3};
        // Folder 4 is a child of folder 1 and row 2 is the top-level folder 2. Had the drop lifted
        // folder 4 out of its parent, a 4 would show up in the order.
        QTest::newRow("other parent: accepted, nothing moves") << 4 << QString() << 2 << 5.0 << true << false
                                                               << QList<int>{1, 2, 3};
    }
    // Sets up the state of a running folder drag by hand, sends one drop and checks three results
    // together: whether it was accepted, what became of the flag, and the order in the store.
    void folderDrops()
    {
        QFETCH(int, moving);
        QFETCH(QString, payload);
        QFETCH(int, targetRow);
        QFETCH(qreal, y);
        QFETCH(bool, accepted);
        QFETCH(bool, flagStays);
        QFETCH(QList<int>, order);
        // Folder 4 hangs under folder 1, so the tree shows A, D, B, C as rows 0 to 3; the row
        // numbers in the table rest on this.
        testAccess(m_env.store()).setFolders({folder(1, {}, "A", 0), folder(2, {}, "B", 1), folder(3, {}, "C", 2), folder(4, 1, "D", 0)});
        FolderTreeView view(*m_vm);
        view.resize(240, 400);
        view.show();
        // Guards the row numbers of the table: with folder 1 folded shut there would be three
        // rows, and row 3 would not exist.
        QCOMPARE(view.model()->rowCount(), 4);
        // No real drag runs, so the flag that would be set at its start is set here, to the same
        // folder as the payload when the payload column is empty.
        FolderTreeView::folderDragActive = uuid(moving);
        std::unique_ptr<QMimeData> mime(text(payload.isEmpty() ? SidebarRules::folderDragText(uuid(moving)) : payload));
        // The row's top is taken from the laid-out view, so y counts from the top edge of the
        // target row and not from that of the viewport.
        const QRect row = view.visualRect(view.model()->index(targetRow, 0));
        QCOMPARE(drop(view.viewport(), *mime, QPointF(20, row.top() + y)), accepted);
        QCOMPARE(FolderTreeView::folderDragActive.has_value(), flagStays);
        QList<QUuid> expected;
        for (int n : order)
            expected.append(uuid(n));
        QCOMPARE(topLevelOrder(m_env.store()), expected);
    }

    // A folder's drag enters the tree on the folder's own row, which takes no drop: the tree still
    // takes the drag, so that the moves over the other rows reach it.
    void aFolderDragEntersOnItsOwnRow()
    {
        // Two folders are enough: row 0 is the one being dragged, row 1 the one it could be placed
        // next to.
        testAccess(m_env.store()).setFolders({folder(1, {}, "A", 0), folder(2, {}, "B", 1)});
        FolderTreeView view(*m_vm);
        view.resize(240, 400);
        view.show();
        FolderTreeView::folderDragActive = uuid(1);
        std::unique_ptr<QMimeData> mime(text(SidebarRules::folderDragText(uuid(1))));
        const QPoint own = view.visualRect(view.model()->index(0, 0)).center();
        QDragEnterEvent enter(own, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so the check below proves that the tree accepted the event itself.
        enter.ignore();
        QApplication::sendEvent(view.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        // Taking the drag and offering a place for it are separate answers: the enter is accepted
        // while no reorder target is set.
        QCOMPARE(view.reorderTargetId(), std::nullopt); // no insertion line on its own row
        // The move to the other row follows on the same accepted drag. Had the enter been refused,
        // Qt would not deliver this move and the insertion line could never appear.
        QDragMoveEvent over(view.visualRect(view.model()->index(1, 0)).center(), Qt::MoveAction, mime.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &over);
        QCOMPARE(view.reorderTargetId(), std::optional<QUuid>(uuid(2)));
        // Something the tree takes nowhere is refused at the door.
        FolderTreeView::folderDragActive.reset();
        // The flag is cleared first, so the tree has to judge this drag by its text alone, and
        // "hello" is neither a folder payload nor an item id.
        std::unique_ptr<QMimeData> other(text(QStringLiteral("hello")));
        QDragEnterEvent stranger(own, Qt::MoveAction, other.get(), Qt::LeftButton, Qt::NoModifier);
        stranger.ignore();
        QApplication::sendEvent(view.viewport(), &stranger);
        QVERIFY(!stranger.isAccepted());
    }

    // Item 20 starts out linked to folder 1 and is dropped on row 1, which is folder 2. The result
    // is read from the request sent to the backend, not from the view.
    void libraryItemDropMovesTheItem()
    {
        auto access = testAccess(m_env.store());
        access.setFolders({folder(1, {}, "A", 0), folder(2, {}, "B", 1)});
        const NativeLibraryItem item = libraryItem(20, "link", "Card", "https://example.com/a");
        access.setLibraryItems({item});
        access.setFolderItems({link(1, 20)});
        FolderTreeView view(*m_vm);
        view.resize(240, 400);
        view.show();
        // Called before the drop so that requests() can later find what the drop sent.
        m_env.record();
        // The payload comes from the same LibraryDragItem conversion that turns a record into mime
        // data, so the test covers the format together with the drop.
        std::unique_ptr<QMimeData> mime(LibraryDragItem::fromRecord(WorkspaceRecord::ofLibrary(item)).toMimeData());
        // Over the row: it becomes the drop target; a folder drag pending instead: it does not.
        QDragEnterEvent over(view.visualRect(view.model()->index(1, 0)).center(), Qt::MoveAction, mime.get(), Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &over);
        QCOMPARE(view.dropTargetId(), uuid(2));
        QVERIFY(drop(view.viewport(), *mime, view.visualRect(view.model()->index(1, 0)).center()));
        // The highlight must go with the drop; otherwise the row would go on looking like a target
        // after the drag.
        QCOMPARE(view.dropTargetId(), std::nullopt);
        // The request arrives some time after the drop returns, so the check is repeated until it
        // is there or the wait runs out.
        QTRY_VERIFY(!m_env.requests("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder")).isEmpty());
        const QJsonObject body = LocalBackendStore::bodyObject(
            m_env.requests("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder")).first());
        // The whole body is searched in lower case, so neither the name of the field nor the
        // letter case of the UUID matters to the check.
        QVERIFY(QJsonDocument(body).toJson().toLower().contains(uuid(2).toString(QUuid::WithoutBraces).toUtf8()));

        // A plain text that is no UUID is accepted by nobody.
        std::unique_ptr<QMimeData> other(text(QStringLiteral("hello")));
        QVERIFY(!drop(view.viewport(), *other, view.visualRect(view.model()->index(1, 0)).center()));
    }

    // Menu item 0 edits the folder and item 1 deletes it. The default folder on row 0 can be
    // edited but not deleted, while the plain folder on row 1 can be deleted.
    void folderMenuAndDefaultFolder()
    {
        FavoriteFolder home = folder(1, {}, "Home", 0);
        home.isDefault = true;
        testAccess(m_env.store()).setFolders({home, folder(2, {}, "B", 1)});
        QWidget window;
        window.resize(300, 300);
        // The window owns the view and is destroyed at the end of the test, so the view needs no
        // delete of its own.
        auto *view = new FolderTreeView(*m_vm, &window);
        QList<QuorrelMenuItem> items = view->menuItems(0);
        QCOMPARE(items.size(), 2);
        QVERIFY(!items.at(0).disabled);
        QVERIFY(items.at(1).disabled); // the default folder cannot be deleted
        QVERIFY(!view->menuItems(1).at(1).disabled);
        QSignalSpy edits(view, &FolderTreeView::folderEditRequested);
        // Editing does two things that belong together: it puts the folder into the view model's
        // editor and sends the signal once, so that an owner can show that editor.
        items.at(0).action();
        QCOMPARE(m_vm->folderEditor()->folder.id, uuid(1));
        QCOMPARE(edits.size(), 1);

        // Delete asks first; with another modal window open it does nothing at all.
        window.show();
        // Stands in for any modal window already open; a second question on top of it must not
        // appear.
        auto *other = new QDialog(&window);
        other->setModal(true);
        other->show();
        view->menuItems(1).at(1).action();
        QVERIFY(!view->deleteAlert());
        other->close();
        // The same menu action now works, which shows that the open dialog was what held it back
        // and not the folder.
        view->menuItems(1).at(1).action();
        QVERIFY(view->deleteAlert());
        // Closed by refusing, so the folder stays and no alert is left open at the end of the
        // test.
        view->deleteAlert()->reject();
    }

    // A name cut at the row's width is the row's tooltip, whole; one that fits has none. The
    // pointer is over the row, so its More button takes part of the width.
    void folderNameCutIsItsTooltip()
    {
        // The same long name is used at two depths, on row 1 at the top level and on row 2 as its
        // child, so that the indent is the only difference between them.
        const QString longName = QStringLiteral("Research papers about distributed systems and consensus");
        FavoriteFolder deep = folder(3, 2, longName, 0);
        testAccess(m_env.store()).setFolders({folder(1, {}, "Home", 0), folder(2, {}, longName, 1), deep});
        QWidget window;
        auto *view = new FolderTreeView(*m_vm, &window);
        // The width is fixed so that the long name does not fit while "Home" does; the height
        // follows the content, so all the rows have a rectangle to aim at.
        view->setGeometry(0, 0, 212, view->contentHeight());
        window.show();
        // Returns the tooltip that the row shows, or an empty string if it shows none. The order
        // inside matters: clear the old tip, hover the row, then ask for help at the same point.
        const auto tipAt = [&](int row) -> QString {
            QToolTip::hideText();
            // QToolTip hides with a delay, so its text can still be the previous row's. Without
            // the wait a row that has no tooltip could appear to have one.
            if (!QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }))
                return QStringLiteral("(an earlier tooltip stayed)");
            const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
            // The move makes the row the hovered one before the tooltip is asked for, since the
            // width left for the name depends on that.
            QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
            // This is the event Qt sends when the pointer has rested on a widget; sending it
            // directly saves waiting for that delay.
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::text();
        };
        QCOMPARE(tipAt(0), QString());
        QCOMPARE(tipAt(1), longName);
        QCOMPARE(tipAt(2), longName); // nested deeper, cut shorter
        // At 900 pixels the same name fits, so its tooltip has to go. The decision must follow the
        // current width and not one remembered from before.
        view->setGeometry(0, 0, 900, view->contentHeight());
        QCOMPARE(tipAt(1), QString());
        QToolTip::hideText();
    }

    // Deleting a folder asks on the app's own sheet, where Return keeps the folder and
    // only a click on the destructive button deletes it.
    void folderDeleteAsksOnTheAppsSheet()
    {
        // Goes through the question twice on the same folder: first it is answered with Return,
        // which must send nothing, then with a click on the delete button, which must send one
        // request.
        testAccess(m_env.store()).setFolders({folder(1, {}, "Home", 0), folder(2, {}, "Plans", 1)});
        QWidget window;
        window.resize(600, 500);
        auto *view = new FolderTreeView(*m_vm, &window);
        view->resize(240, 400);
        window.show();
        // The focus checks below need a window that is really up, because a hidden window gives no
        // widget the keyboard.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_env.record();
        // A lambda and not a stored list, so each call looks again at the requests that have
        // arrived by then.
        const auto deletes = [this] { return m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_favorite_folder")); };
        // A failed check leaves no modal window behind for the tests that follow.
        const auto closeLeftovers = qScopeGuard([] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });

        view->menuItems(1).at(1).action(); // the row menu's "Delete folder"
        QTRY_VERIFY(QApplication::activeModalWidget());
        QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *sheet = qobject_cast<LibrarySheet *>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Opening the sheet and giving it the focus are separate steps. A key sent too early would
        // go to a widget of the window behind it.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == sheet);
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        // Checked before its text is read, because the focused widget could be something other
        // than a button; its class name is printed if so.
        QVERIFY2(focused, QApplication::focusWidget()->metaObject()->className());
        QCOMPARE(focused->text(), WorkspaceCopy::t(L::cancel, NativeLocalization::currentLanguage()));
        bool namesFolder = false;
        // One label must hold exactly the folder's name. A name set inside a longer sentence would
        // not satisfy this check.
        for (QLabel *label : sheet->findChildren<QLabel *>())
            namesFolder = namesFolder || label->text() == u"Plans";
        QVERIFY(namesFolder);

        // The pointer turns null when the sheet is destroyed, so the wait below covers both its
        // closing and its deletion.
        QPointer<LibrarySheet> first(sheet);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!first);
        // Gives queued work a turn before the check that nothing was sent; a delete queued by the
        // closing sheet would show up here.
        QCoreApplication::processEvents();
        QVERIFY(deletes().isEmpty());
        QCOMPARE(m_vm->sidebarFolders().size(), 2);

        view->menuItems(1).at(1).action();
        // Assigns inside the check, so that sheet names the second sheet as soon as it appears.
        // The old value points to one already destroyed and must not be used.
        QTRY_VERIFY((sheet = qobject_cast<LibrarySheet *>(QApplication::activeModalWidget())));
        QTRY_VERIFY(sheet->isVisible());
        QAbstractButton *remove = nullptr;
        // The button is found by its accessible name, so the check also makes sure that a screen
        // reader hears "Delete folder" in the current language.
        for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
            if (b->accessibleName() == WorkspaceCopy::t(L::deleteFolder, NativeLocalization::currentLanguage()))
                remove = b;
        QVERIFY(remove);
        QPointer<LibrarySheet> second(sheet);
        QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
        QTRY_VERIFY(!second);
        // Exactly one request counts: a click that deleted twice would fail here as much as one
        // that did nothing.
        QTRY_COMPARE(deletes().size(), 1);
        QVERIFY(deletes().first().body.toLower().contains(uuid(2).toString(QUuid::WithoutBraces).toUtf8()));
    }

    void innerListsTakeTheirShare_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<int>("height");
        // Three rows need 3 * 29 + 2 + 4 = 93 pixels, far below the limit for this viewport, so
        // the content decides the height.
        QTest::newRow("3 rows hug their content") << 3 << 1000.0 << 3 * 29 + 2 + 4;
        // Forty rows of 29 need at least 1160 pixels, more than the viewport itself, so here and
        // in the next case the limit decides and not the content.
        QTest::newRow("viewport 1000: 320") << 40 << 1000.0 << 320;
        // 200 is two fifths of 500. The same share of 1000 would be 400, but the row above stops
        // at 320.
        QTest::newRow("viewport 500: 200") << 40 << 500.0 << 200;
    }
    void innerListsTakeTheirShare()
    {
        QFETCH(int, folders);
        QFETCH(qreal, viewport);
        QFETCH(int, height);
        QList<FavoriteFolder> list;
        // The number is padded to two digits (F01, F02 ...), so that sorting by name gives the
        // same order as sorting by number.
        for (int n = 1; n <= folders; ++n)
            list.append(folder(n, {}, QStringLiteral("F%1").arg(n, 2, 10, QLatin1Char('0')), n));
        testAccess(m_env.store()).setFolders(list);
        SidebarView sidebar(*m_vm, false, false, viewport);
        QCOMPARE(sidebar.folderTree()->height(), height);
        QVERIFY(!sidebar.folderTree()->isHidden());
        QVERIFY(sidebar.chatHistory()->isHidden()); // no threads, no list

        // The rail: icons with their labels as tooltips, no tree, no history.
        sidebar.setCollapsed(true);
        QVERIFY(sidebar.folderTree()->isHidden());
        // With the text gone from the rail, the tooltip is where a user can still read the name of
        // an entry.
        for (SidebarNavEntry *entry : sidebar.entries())
            QCOMPARE(entry->toolTip(), entry->label());
        // The sidebar itself is never shown in this test, so isVisible() would be false in any
        // case. isVisibleTo() asks whether the brand would show if the sidebar did.
        QVERIFY(!sidebar.brand()->isVisibleTo(&sidebar));
    }

    // Covers both lists and both kinds of drag. The last part checks the other side of the flag:
    // as long as it is set, rows do not light up for library items.
    void dragFlagsEndWithTheDrag()
    {
        testAccess(m_env.store()).setFolders({folder(1, {}, "A", 0), folder(2, {}, "B", 1)});
        NativeChatRoomTestAccess::setHistory(m_vm->chatRoom(), {threadRow(threadA, "A"), threadRow(threadB, "B")});
        QWidget window;
        auto *folders = new FolderTreeView(*m_vm, &window);
        auto *chats = new ChatHistoryView(*m_vm, &window);
        // Placed below the folder tree, so the two lists do not lie on top of each other in the
        // window.
        chats->move(0, 200);
        window.resize(260, 400);
        window.show();
        // Left over from an earlier drag whose drop was refused: a drag that ends
        // anywhere but a row must not leave its flag behind either.
        FolderTreeView::folderDragActive = uuid(9);
        // Like the folder flag above, this names something that is not in the list, so a cleared
        // flag cannot be mistaken for one that startRowDrag never touched.
        ChatHistoryView::chatDragActive = threadC;
        // The flag is read directly after the call, so startRowDrag has to clear it before it
        // returns, whatever became of the drag.
        folders->startRowDrag(1);
        QCOMPARE(FolderTreeView::folderDragActive, std::nullopt);
        chats->startRowDrag(0);
        QCOMPARE(ChatHistoryView::chatDragActive, std::nullopt);
        // While a folder drag is pending, a row does not show itself as a library-item target.
        FolderTreeView::folderDragActive = uuid(1);
        // A bare UUID without the folder prefix is the text a library item carries, so on its own
        // it would make row 1 a drop target.
        std::unique_ptr<QMimeData> item(text(uuid(20).toString(QUuid::WithoutBraces)));
        QDragEnterEvent over(folders->visualRect(folders->model()->index(1, 0)).center(), Qt::MoveAction, item.get(),
                             Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(folders->viewport(), &over);
        QCOMPARE(folders->dropTargetId(), std::nullopt);
    }

    // ---- Chat history rows ----

    void renameStaysWithItsThread()
    {
        // The rename belongs to a thread id and not to a row number. The history is replaced while
        // the menu is open, while the field is open and while a rename is running, and the field
        // has to follow or close.
        NativeChatRoom &room = m_vm->chatRoom();
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadA, "Alpha"), threadRow(threadB, "Beta"), threadRow(threadC, "Gamma")});
        ChatHistoryView view(*m_vm);
        view.resize(240, 300);
        view.show();
        // The menu was opened on row 1 (Beta); the history reloads in a new order before Rename is chosen.
        const QList<QuorrelMenuItem> items = view.menuItems(1);
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadC, "Gamma"), threadRow(threadA, "Alpha"), threadRow(threadB, "Beta")});
        // Beta was on row 1 when the menu was built and is on row 2 now. An action that remembered
        // the row would open the field with "Alpha" in it.
        items.at(0).action();
        QCOMPARE(view.renameField()->text(), QStringLiteral("Beta"));
        QCOMPARE(view.renameField()->geometry().top(), view.visualRect(view.model()->index(2, 0)).top());
        // Another reload while the field is open: it moves with Beta.
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadB, "Beta"), threadRow(threadC, "Gamma"), threadRow(threadA, "Alpha")});
        QCOMPARE(view.renameField()->geometry().top(), view.visualRect(view.model()->index(0, 0)).top());
        m_env.record();
        // Spaces and a line break around the new title show that it is trimmed before it is sent:
        // the backend gets "Plans".
        view.renameField()->setText(QStringLiteral("  Plans \n"));
        view.commitRename();
        QVERIFY(view.renameField()->isHidden());
        QTRY_VERIFY(!m_env.requests("PATCH", QStringLiteral("/rest/v1/agent_threads")).isEmpty());
        const DevHttpRequest patch = m_env.requests("PATCH", QStringLiteral("/rest/v1/agent_threads")).first();
        // The id in the request's target tells which thread is changed, and it has to be Beta's
        // after two reorders.
        QVERIFY2(patch.target.contains(threadB.toUtf8()), patch.target.constData());
        QCOMPARE(LocalBackendStore::bodyObject(patch).value("title").toString(), QStringLiteral("Plans"));

        // A thread that leaves the history ends its rename; nothing is sent.
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadA, "Alpha"), threadRow(threadB, "Beta")});
        view.menuItems(1).at(0).action();
        QVERIFY(view.renaming());
        // Beta is gone from the list, so there is no row left to place the field on and no thread
        // to name.
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadA, "Alpha")});
        QVERIFY(!view.renaming());
        QVERIFY(view.renameField()->isHidden());
    }

    void deleteAsksOnceForTheCapturedThread_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("byReturn"); // Return on the alert instead of a click
        QTest::newRow("delete") << true << false;
        QTest::newRow("cancel") << false << false;
        // When Return is used, confirm only says what should follow and selects no button. Return
        // falls on the focused Cancel, so no delete may be sent.
        QTest::newRow("Return cancels") << false << true;
    }
    // The menu action only stores the thread in chatDeleteTarget; ChatDeleteAlert sees that and
    // opens the sheet. The answer then applies to the stored thread, even if the list has changed
    // in the meantime.
    void deleteAsksOnceForTheCapturedThread()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, byReturn);
        NativeChatRoom &room = m_vm->chatRoom();
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadA, "Alpha"), threadRow(threadB, "Beta")});
        QWidget window;
        window.resize(600, 500);
        auto *view = new ChatHistoryView(*m_vm, &window);
        // Declared after the window, so it is destroyed before it. The other way round the window
        // would delete it as a child although it lives on the stack.
        ChatDeleteAlert alert(*m_vm, &window); // the shell's, present without any chat layer
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A failed check leaves no modal window behind for the tests that follow.
        const auto closeLeftovers = qScopeGuard([] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        view->menuItems(1).at(1).action();
        QCOMPARE(SidebarRules::threadID(*m_vm->chatDeleteTarget()), threadB);
        // Asked on the app's own sheet, which names the chat; the keyboard starts on Cancel.
        QTRY_VERIFY(QApplication::activeModalWidget());
        QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *sheet = qobject_cast<DangerConfirmSheet *>(QApplication::activeModalWidget());
        QVERIFY(sheet);
        // The active modal sheet has to be the alert's own, so a second question opened from
        // somewhere else would be noticed.
        QCOMPARE(alert.alert().data(), sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Return is sent to the focused widget further down, so the test waits until that is
        // really the Cancel button.
        QTRY_VERIFY(QApplication::focusWidget() == sheet->cancelButton());
        bool namesChat = false;
        for (QLabel *label : sheet->findChildren<QLabel *>())
            namesChat = namesChat || label->text() == u"Beta";
        QVERIFY(namesChat);
        // A reload puts another thread at that row while the alert is up.
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadB, "Beta"), threadRow(threadA, "Alpha")});
        m_env.record();
        QPointer<DangerConfirmSheet> open(sheet);
        if (byReturn)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(confirm ? sheet->deleteButton() : sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!open);
        // Both answers have to clear the target; a target left behind would keep the question open
        // in the view model.
        QTRY_COMPARE(m_vm->chatDeleteTarget(), std::nullopt);
        if (confirm) {
            QTRY_VERIFY(!m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_my_agent_thread")).isEmpty());
            const DevHttpRequest rpc = m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_my_agent_thread")).first();
            QCOMPARE(LocalBackendStore::bodyObject(rpc).value("p_thread_id").toString(), threadB);
        } else {
            // A request that must not come cannot be waited for, so the test allows a short time
            // in which a stray one would arrive.
            QTest::qWait(50);
            QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_my_agent_thread")).isEmpty());
            QCOMPARE(room.history().size(), 2);
        }
    }

    // One place is highlighted at a time: opening the chat from a section leaves only the chat
    // highlighted, the section (and its folder) under it not.
    void theChatIsTheOnePlaceHighlighted_data()
    {
        QTest::addColumn<int>("section"); // the entry clicked first, as a text key
        QTest::newRow("library") << int(L::navLibrary);
        QTest::newRow("graph") << int(L::navGraph);
    }
    // Clicks the section, then the chat, then the section again, and reads the highlighted entries
    // after each step. Going back to a section has to close the chat as well.
    void theChatIsTheOnePlaceHighlighted()
    {
        QFETCH(int, section);
        QWidget window;
        auto *sidebar = new SidebarView(*m_vm, false, false, 700, &window);
        sidebar->setGeometry(0, 0, 240, 700);
        window.resize(240, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The click goes to the native window at the entry's mapped position, so Qt finds the
        // widget lying there. An entry covered by another widget would not get it.
        const auto clickEntry = [&](L key) {
            SidebarNavEntry *entry = sidebar->entry(key);
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, entry->mapTo(&window, entry->rect().center()));
            QCoreApplication::processEvents();
        };
        // Collects all the highlighted entries and not just the first, so two at once fail the
        // comparison. The English names make a failed comparison easy to read.
        const auto highlighted = [&] {
            QStringList keys;
            for (L key : {L::navDigest, L::navLibrary, L::navGraph, L::navChat, L::navTrash})
                if (sidebar->entry(key)->isActive())
                    keys << WorkspaceCopy::t(key, NativeAppLanguage::english);
            return keys;
        };
        clickEntry(L(section));
        QCOMPARE(highlighted(), QStringList{WorkspaceCopy::t(L(section), NativeAppLanguage::english)});
        clickEntry(L::navChat);
        QVERIFY(m_vm->chatMode());
        QCOMPARE(highlighted(), QStringList{WorkspaceCopy::t(L::navChat, NativeAppLanguage::english)});
        clickEntry(L(section));
        QVERIFY(!m_vm->chatMode());
        QCOMPARE(highlighted(), QStringList{WorkspaceCopy::t(L(section), NativeAppLanguage::english)});
    }

    // The thread is set as the open one from the start. Its row still does not count as active
    // until openChat brings up the chat layer.
    void activeRowNeedsTheChatLayer()
    {
        NativeChatRoom &room = m_vm->chatRoom();
        NativeChatRoomTestAccess::setHistory(room, {threadRow(threadA, "Alpha")});
        NativeChatRoomTestAccess::setThreadID(room, threadA);
        ChatHistoryView view(*m_vm);
        QVERIFY(!view.isActive(room.history().first()));
        m_vm->openChat(QString());
        QVERIFY(view.isActive(room.history().first()));
    }

    // The folder the Library shows is the tree's selected row for a screen reader, as it is the
    // highlighted one on screen: only in the Library, not under the chat, and the keyboard
    // walking the rows does not move it.
    void activeFolderIsTheSelectedRow()
    {
        // Three folders, so that the keyboard can end on a row (2) that is neither the first nor
        // the folder being shown (1).
        testAccess(m_env.store()).setFolders({folder(1, {}, "Home", 0), folder(2, {}, "Plans", 1), folder(3, {}, "Trips", 2)});
        QWidget window;
        auto *view = new FolderTreeView(*m_vm, &window);
        view->setGeometry(0, 0, 212, view->contentHeight());
        window.show();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list);
        // Asks the accessibility interface row by row, as a screen reader would, and returns the
        // names of the rows that report themselves as selected.
        const auto selected = [&] {
            QStringList names;
            for (int i = 0; i < list->childCount(); ++i)
                if (list->child(i)->state().selected)
                    names << list->child(i)->text(QAccessible::Name);
            return names;
        };
        QCOMPARE(selected(), QStringList());
        m_vm->navigate(WorkspaceSection::library, uuid(2));
        QCOMPARE(selected(), QStringList{"Plans"});
        view->setFocus();
        // Starting at row 0, two presses of Down pass over the selected row 1 and end on row 2.
        // The current row moves, while the selected one stays on "Plans".
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 2);
        QCOMPARE(selected(), QStringList{"Plans"});
        // Opening the chat clears the selection although the Library is still the section under
        // it.
        m_vm->openChat(QString());
        QCOMPARE(selected(), QStringList());
        m_vm->navigate(WorkspaceSection::library, uuid(3));
        QCOMPARE(selected(), QStringList{"Trips"});
        m_vm->navigate(WorkspaceSection::trash, std::nullopt);
        QCOMPARE(selected(), QStringList());
    }

    // ---- Later and To-do hover ----

    void hoverClosesAfterTheDelay()
    {
        // Time on this clock moves only through advance(), so the 400 ms limit can be checked to
        // the millisecond without waiting. It is shared before the sidebar is built.
        ManualClock clock;
        Clock::setShared(&clock);
        SidebarView sidebar(*m_vm, false, true, 800);
        SidebarNavEntry *later = sidebar.entries().at(0);
        SidebarNavEntry *todo = sidebar.entries().at(1);
        enter(later);
        QCOMPARE(m_vm->activeDeferredPanel(), WorkspaceSection::later);
        enter(todo); // moving on to To-do switches at once
        QCOMPARE(m_vm->activeDeferredPanel(), WorkspaceSection::todo);
        QVERIFY(todo->isActive());
        // The delay is tested from both sides: after 399 ms the panel is still open, one more
        // millisecond makes 400 and it closes.
        leave(todo);
        clock.advance(399ms);
        QCOMPARE(m_vm->activeDeferredPanel(), WorkspaceSection::todo);
        clock.advance(1ms);
        QCOMPARE(m_vm->activeDeferredPanel(), std::nullopt);

        // Reaching the panel within the delay keeps it; leaving it starts the delay again.
        enter(later);
        DeferredPanelView panel(*m_vm, WorkspaceSection::later, 600);
        // The panel is entered 200 ms into the delay. The whole second that follows is far longer
        // than the rest of it, so the pending close must have been cancelled and not just put off.
        leave(later);
        clock.advance(200ms);
        enter(&panel);
        clock.advance(1s);
        QCOMPARE(m_vm->activeDeferredPanel(), WorkspaceSection::later);
        // Leaving the panel starts a full 400 ms again; the 200 ms used up earlier do not count,
        // or it would be closed at the 399 ms check.
        leave(&panel);
        clock.advance(399ms);
        QCOMPARE(m_vm->activeDeferredPanel(), WorkspaceSection::later);
        clock.advance(1ms);
        QCOMPARE(m_vm->activeDeferredPanel(), std::nullopt);

        // A click pins; a second click on the same entry closes.
        later->click();
        QCOMPARE(m_vm->deferredPanel(), WorkspaceSection::later);
        // Two entries are lit at once here: the pinned panel lies over the Library, which stays
        // the current section.
        QVERIFY(later->isActive() && sidebar.entries().at(3)->isActive()); // Later and Library
        later->click();
        QCOMPARE(m_vm->activeDeferredPanel(), std::nullopt);
    }

    // ---- Footer ----

    void footerPlacesItsParts_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("pill");
        QTest::addColumn<QPoint>("settings");
        QTest::addColumn<QPoint>("sync");
        QTest::addColumn<int>("height");
        // The pill ends at 12 + 120 = 132, the settings button follows 8 pixels later at 140 and
        // the sync button 44 after that at 184. The height is the pill's 40 plus 10 below it.
        QTest::newRow("expanded") << false << 232 << QRect(12, 0, 120, 40) << QPoint(140, 2) << QPoint(184, 2) << 50;
        // The same parts are stacked: settings at 0, sync at 44, the pill last at 88. The height
        // is 88 + 40 + 10 = 138, and the 48-pixel pill leaves 12 on both sides of the 72-pixel
        // rail.
        QTest::newRow("collapsed") << true << 72 << QRect(12, 88, 48, 40) << QPoint(18, 0) << QPoint(18, 44) << 138;
    }
    void footerPlacesItsParts()
    {
        QFETCH(bool, collapsed);
        QFETCH(int, width);
        QFETCH(QRect, pill);
        QFETCH(QPoint, settings);
        QFETCH(QPoint, sync);
        QFETCH(int, height);
        SidebarFooter footer(*m_vm, collapsed);
        // The height of 200 is not kept: the footer sets its own, which is what the height column
        // checks.
        footer.resize(width, 200);
        footer.show();
        QCOMPARE(footer.accountPill()->geometry(), pill);
        QCOMPARE(footer.settingsButton()->pos(), settings);
        QCOMPARE(footer.syncButton()->pos(), sync);
        QCOMPARE(footer.height(), height);
        QVERIFY(footer.updateButton()->isHidden());
        QCOMPARE(footer.accountPill()->nameLabel()->isHidden(), collapsed);

        // The settings button marks the settings section and asks for its root page.
        footer.settingsButton()->click();
        QCOMPARE(m_vm->section(), WorkspaceSection::settings);
        QCOMPARE(m_vm->pendingSettingsNav(), SettingsNavRequest::root);
        QVERIFY(footer.settingsButton()->isSelected());

        // Switching forms moves every part on a spring and ends exactly where the other form puts it.
        SidebarFooter other(*m_vm, !collapsed);
        other.resize(width, 200);
        other.show();
        const QPoint settled = other.syncButton()->pos();
        const QRect settledPill = other.accountPill()->geometry();
        footer.setCollapsed(!collapsed);
        // The parts are still moving when setCollapsed returns, so the comparison repeats until
        // they have arrived.
        QTRY_COMPARE(footer.syncButton()->pos(), settled);
        QTRY_COMPARE(footer.accountPill()->geometry(), settledPill);
    }

    // ---- The panel ----

    void todoPanelStates()
    {
        // Walks one To-do panel through loading, loaded, filtered and empty. The steps build on
        // each other: the clicks further down use the rows left by the "active" filter.
        auto access = testAccess(m_env.store());
        DeferredItem open = deferredItem(1, DeferredItemType::task, QStringLiteral("Open task"), 10);
        open.notes = QStringLiteral("Read");
        open.url = QUrl(QStringLiteral("https://example.com/a"));
        DeferredItem scripted = deferredItem(2, DeferredItemType::task, QStringLiteral("Scripted link"), 5);
        // A valid QUrl whose scheme must not be opened. It has to be drawn as plain text, with no
        // link area to click.
        scripted.url = QUrl(QStringLiteral("javascript:alert(1)"));
        DeferredItem done = deferredItem(3, DeferredItemType::task, QStringLiteral("Done task"), 1);
        done.status = DeferredStatus::completed;
        access.setItems({open, scripted, done});
        // The items are already in the store, so a skeleton here shows that the load state decides
        // and not the number of items.
        access.setDeferredItemsLoadState(NativeDataLoadState::loading);
        m_vm->toggleDeferredPanel(WorkspaceSection::todo);
        DeferredPanelView panel(*m_vm, WorkspaceSection::todo, 900);
        panel.show();
        QVERIFY(panel.skeleton()->isVisibleTo(&panel));
        QVERIFY(!panel.list()->isVisibleTo(&panel));

        access.setDeferredItemsLoadState(NativeDataLoadState::loaded);
        QCOMPARE(panel.list()->model()->rowCount(), 3);
        QVERIFY(!panel.sectionTitle()->isVisibleTo(&panel)); // filter "all": no section header
        m_vm->setFilter(WorkspaceSection::todo, QStringLiteral("active"));
        QVERIFY(panel.sectionTitle()->isVisibleTo(&panel));
        // Of the three items one is completed, so "active" leaves two.
        QCOMPARE(panel.sectionCount()->text(), QStringLiteral("2"));
        // The panel moves to its new height over time, so the test waits for it to reach the
        // target before comparing it with the 900 allowed.
        QTRY_COMPARE(panel.height(), panel.targetHeight());
        QVERIFY(panel.height() < 900); // hugs its content

        // The remark's link opens through the gate; a script address is no link.
        QList<QUrl> opened;
        // Takes the place of the real opener and notes the addresses, so no browser starts.
        // Returning true reports the link as opened.
        LinkGate::setOpener([&](const QUrl &url) {
            opened.append(url);
            return true;
        });
        DeferredRecordsView *list = panel.list();
        // The size is fixed, so the row layouts computed below are made for the same width as the
        // rows that get clicked.
        list->resize(376, 600);
        const auto rowAt = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
        // The layout's rectangles count from the row's own corner, so each click adds the row's
        // top left to reach the list's coordinates.
        const TodoRowLayout first = list->todoLayout(list->recordsModel()->record(0), rowAt(0).width());
        QVERIFY(first.link);
        list->clickAt(rowAt(0).topLeft() + first.link->center().toPoint());
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
        const TodoRowLayout second = list->todoLayout(list->recordsModel()->record(1), rowAt(1).width());
        QVERIFY(!second.link);
        QVERIFY(second.remark);
        list->clickAt(rowAt(1).topLeft() + second.remark->center().toPoint());
        // Still one address: the click on the script text has opened nothing.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(m_vm->selectedId(), uuid(2)); // a click on plain text selects the row

        // The checkbox toggles without selecting.
        m_env.record();
        list->clickAt(rowAt(0).topLeft() + first.checkbox.center().toPoint());
        // The checkbox belongs to row 0, so a selection still on item 2 proves that the click did
        // not also count as a click on the row.
        QCOMPARE(m_vm->selectedId(), uuid(2));
        QTRY_VERIFY(!m_env.requests("PATCH", QStringLiteral("/rest/v1/")).isEmpty());

        // Nothing under a filter: its empty title and Show all, which brings the list back.
        m_vm->setFilter(WorkspaceSection::todo, QStringLiteral("high"));
        QVERIFY(panel.emptyState()->isVisibleTo(&panel));
        QVERIFY(panel.showAllButton()->isVisibleTo(&panel));
        // The button has to change the filter in the view model and not just what the panel shows,
        // so the sidebar and the panel agree afterwards.
        panel.showAllButton()->click();
        QCOMPARE(m_vm->filter(WorkspaceSection::todo), QStringLiteral("all"));
        QVERIFY(panel.list()->isVisibleTo(&panel));
    }

    void laterPanelIsOneColumnOfCards()
    {
        // One item that is already read is enough: the default filter hides it, so the panel is
        // empty although the store is not.
        auto access = testAccess(m_env.store());
        DeferredItem read = deferredItem(1, DeferredItemType::readLater, QStringLiteral("A read article"), 10);
        read.status = DeferredStatus::completed;
        read.url = QUrl(QStringLiteral("https://example.com/read"));
        access.setItems({read});
        access.setDeferredItemsLoadState(NativeDataLoadState::loaded);
        m_vm->toggleDeferredPanel(WorkspaceSection::later);
        DeferredPanelView panel(*m_vm, WorkspaceSection::later, 900);
        QVERIFY(panel.emptyState()->isVisibleTo(&panel)); // the default filter is unread
        QVERIFY(panel.showAllButton()->isVisibleTo(&panel));
        m_vm->setFilter(WorkspaceSection::later, QStringLiteral("all"));
        QCOMPARE(panel.list()->model()->rowCount(), 1);
        QCOMPARE(panel.width(), 400);
        // 376 is the panel's width of 400 less 24, the room that the cards have.
        const LaterCardLayout card = panel.list()->laterLayout(panel.list()->recordsModel()->record(0), 376);
        QCOMPARE(card.card.width(), 376.0); // one column: two would need 572
        QVERIFY(card.metaText);
        QVERIFY(card.metaText->endsWith(WorkspaceCopy::t(L::read, NativeLocalization::currentLanguage())));
        m_env.record();
        // The item is read, so the first entry of its menu offers the way back to unread, and
        // choosing it sends the change to the backend.
        panel.list()->menuItems(panel.list()->recordsModel()->record(0)).at(0).action(); // Mark as unread
        QTRY_VERIFY(!m_env.requests("PATCH", QStringLiteral("/rest/v1/")).isEmpty());
    }

    // A long list keeps each row's measured height until that row changes: after
    // an edit the panel shows the same rows, in the same order and at the same
    // heights, as a panel opened afresh on the same items.
    void panelRowsFollowEdits_data()
    {
        // The section is stored as an int and cast back in the test; the edit is a word that
        // selects one branch there.
        QTest::addColumn<int>("kind"); // WorkspaceSection
        QTest::addColumn<QString>("edit");
        const int later = int(WorkspaceSection::later), todo = int(WorkspaceSection::todo);
        QTest::newRow("later title wraps") << later << "long title";
        QTest::newRow("later title shortens") << later << "short title";
        QTest::newRow("later added") << later << "add";
        QTest::newRow("later removed") << later << "remove";
        QTest::newRow("later only one left") << later << "keep one";
        QTest::newRow("to-do reminder set") << todo << "reminder";
        QTest::newRow("to-do notes written") << todo << "notes";
        QTest::newRow("to-do notes cleared") << todo << "clear notes";
        QTest::newRow("to-do added") << todo << "add";
    }
    // An open panel takes over an edit and is compared row by row with one built from nothing. A
    // height kept for a row that has changed, or moved to the wrong row by an insertion, makes the
    // two differ.
    void panelRowsFollowEdits()
    {
        QFETCH(int, kind);
        QFETCH(QString, edit);
        const auto section = WorkspaceSection(kind);
        const DeferredItemType type = section == WorkspaceSection::later ? DeferredItemType::readLater
                                                                         : DeferredItemType::task;
        auto access = testAccess(m_env.store());
        QList<DeferredItem> items;
        for (int i = 0; i < 90; ++i) { // far more rows than a batch, and than the panel's height
            DeferredItem item = deferredItem(i + 1, type, QStringLiteral("Item %1").arg(i), i);
            if (i % 3 == 0)
                item.notes = QStringLiteral("Note %1").arg(i);
            items.append(item);
        }
        const QString longTitle = QStringLiteral("A title long enough to wrap over more than one line of the card, "
                                                 "and then a little more so that it fills three of them");
        // Item 1 wraps from the start, so that "short title" has a tall row to shrink and "remove"
        // takes a tall row out from among low ones.
        items[1].title = longTitle;
        access.setItems(items);
        access.setDeferredItemsLoadState(NativeDataLoadState::loaded);
        m_vm->toggleDeferredPanel(section);
        m_vm->setFilter(section, QStringLiteral("all"));
        QWidget window;
        window.resize(500, 700);
        auto *panel = new DeferredPanelView(*m_vm, section, 600, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(400); // the panel grown and every row measured
        // Ninety rows do not fit, so the panel stands at its limit of 600 before the edit.
        QCOMPARE(panel->height(), 600);

        // This is item 45, which has a note because 45 is divisible by 3; item 46 has none, so the
        // "notes" branch uses that one. The reference does not survive a change of the list's
        // length, and the branches that add or remove items do not use it.
        DeferredItem &edited = items[items.size() / 2];
        if (edit == u"long title")
            edited.title = longTitle;
        else if (edit == u"short title")
            items[1].title = QStringLiteral("Short");
        else if (edit == u"add")
            items.prepend(deferredItem(500, type, longTitle, 400));
        else if (edit == u"remove")
            items.removeAt(1);
        else if (edit == u"keep one")
            items = {items.at(1)};
        else if (edit == u"reminder")
            edited.remindAt = at(900);
        else if (edit == u"notes")
            items[items.size() / 2 + 1].notes = QStringLiteral("Call first"); // a row without notes
        else if (edit == u"clear notes")
            items[0].notes.reset();
        // The whole list is set again, so the open panel has to work out for itself which rows are
        // new, gone or changed.
        access.setItems(items);
        QTest::qWait(400); // the change laid out and the panel at its new height

        // Shares the view model with the open panel and so has the same filter, which makes it a
        // fair measure for it.
        DeferredPanelView fresh(*m_vm, section, 600);
        fresh.show();
        QTest::qWait(400);
        DeferredRecordsView *list = panel->list();
        const int rows = list->model()->rowCount();
        QCOMPARE(rows, fresh.list()->model()->rowCount());
        for (int r = 0; r < rows; ++r) {
            // The ids are compared before the heights, so rows in the wrong order are reported as
            // that and not as a wrong height.
            QCOMPARE(list->recordsModel()->record(r).id(), fresh.list()->recordsModel()->record(r).id());
            QCOMPARE(list->visualRect(list->model()->index(r, 0)).height(),
                     fresh.list()->visualRect(fresh.list()->model()->index(r, 0)).height());
        }
        QCOMPARE(panel->height(), fresh.height());
        // The first comparison could also hold if both panels had stopped halfway; this one makes
        // sure that the movement is over.
        QCOMPARE(panel->height(), panel->targetHeight());
    }

    // ---- Pictures ----

    void rendersInLightAndDark()
    {
        // Draws the sidebar, the rail and both panels in the two themes and saves the pictures for
        // looking at. Only the sidebar's picture is checked, and only for not being empty.
        auto access = testAccess(m_env.store());
        FavoriteFolder emoji = folder(1, {}, "Reading", 0);
        emoji.emoji = QStringLiteral("📚");
        emoji.hue = 210;
        access.setFolders({emoji, folder(2, 1, "Papers", 0), folder(3, 1, "Books", 1), folder(4, {}, "Work", 1)});
        DeferredItem task = deferredItem(5, DeferredItemType::task, QStringLiteral("Call the plumber"), 3);
        task.priority = TaskPriority::high;
        task.notes = QStringLiteral("Ask about");
        task.url = QUrl(QStringLiteral("https://example.com"));
        DeferredItem later = deferredItem(6, DeferredItemType::readLater, QStringLiteral("How rivers shape valleys"), 2);
        later.url = QUrl(QStringLiteral("https://example.org/rivers"));
        access.setItems({task, later, deferredItem(7, DeferredItemType::task, QStringLiteral("Water the plants"), 1)});
        access.setDeferredItemsLoadState(NativeDataLoadState::loaded);
        for (bool dark : {false, true}) {
            // The override applies to the whole process and is set before the views are built, so
            // their first painting already uses it. cleanup() removes it.
            Theme::shared().setOverride(dark);
            SidebarView sidebar(*m_vm, false, true, 700);
            sidebar.resize(232, 700);
            sidebar.show();
            // The rows are set after this wait, because a load finishing later would replace them
            // with the backend's own list.
            QTest::qWait(100); // the history load of the shown column
            NativeChatRoomTestAccess::setHistory(m_vm->chatRoom(), {threadRow(threadA, "Trip planning", true),
                                                                    threadRow(threadB, "Recipe ideas")});
            // Gives the picture a highlighted folder: "Work", a top-level one without an emoji.
            m_vm->navigate(WorkspaceSection::library, uuid(4));
            const QImage side = sidebar.grab().toImage();
            QVERIFY(!side.isNull());
            side.save(QStringLiteral("/tmp/sidebar_%1.png").arg(dark ? "dark" : "light"));
            SidebarView rail(*m_vm, true, true, 700);
            rail.resize(72, 700);
            rail.grab().save(QStringLiteral("/tmp/sidebar_rail_%1.png").arg(dark ? "dark" : "light"));
            for (WorkspaceSection kind : {WorkspaceSection::todo, WorkspaceSection::later}) {
                // Over both themes the kinds alternate (to-do, later, to-do, later), so no toggle
                // meets its own panel already open.
                m_vm->toggleDeferredPanel(kind);
                m_vm->setFilter(kind, QStringLiteral("all"));
                DeferredPanelView panel(*m_vm, kind, 600);
                panel.show();
                // Waits for the end of the movement, so the picture shows the panel at its full
                // height.
                QTRY_COMPARE(panel.height(), panel.targetHeight());
                panel.grab().save(QStringLiteral("/tmp/panel_%1_%2.png").arg(rawValue(kind), dark ? "dark" : "light"));
            }
        }
    }

private:
    // Declared before the view model, which is built on its store. Members are destroyed in
    // reverse order, so the store is still there when the view model goes.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

// The test class with its Q_OBJECT is defined in this source file and not in a header, so the moc
// output has to be included at the end.
QTEST_MAIN(TestSidebarViews)
#include "tst_sidebar_views.moc"
