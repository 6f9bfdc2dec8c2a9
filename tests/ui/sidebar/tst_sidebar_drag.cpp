// Folders reordered in the sidebar with the pointer, in a real window under Xvfb: press, moves and
// release go through the window system, so Qt's own drag runs as it does for the user.

#include "LocalBackendStore.h"
#include "Sidebar/SidebarLists.h"
#include "Sidebar/SidebarRules.h"
#include "Workspace/WorkspaceVM.h"
#include "../workspace/WorkspaceFixtures.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace Fixture;

namespace {

QList<QUuid> topLevelOrder(const NativeAppState &store)
{
    QList<FavoriteFolder> top;
    for (const FavoriteFolder &f : store.folders())
        if (!f.parentID)
            top.append(f);
    std::stable_sort(top.begin(), top.end(), [](const FavoriteFolder &a, const FavoriteFolder &b) { return a.sortOrder < b.sortOrder; });
    QList<QUuid> ids;
    for (const FavoriteFolder &f : top)
        ids.append(f.id);
    return ids;
}

} // namespace

class TestSidebarDrag : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_vm->setFrontSurfaceTest([] { return false; });
    }
    void cleanupTestCase()
    {
        m_vm.reset();
        m_env.stop();
    }

    // A folder dragged down its list with the pointer (press, moves, release; Qt's own drag, not a
    // made-up drop): the rows it passes show the insertion line, and it lands where it was let go.
    // The drag enters on the folder's own row, which takes no drop.
    void folderReordersWithThePointer()
    {
        testAccess(m_env.store()).setFolders({folder(1, {}, "A", 0), folder(2, {}, "B", 1), folder(3, {}, "C", 2)});
        QWidget window;
        auto *view = new FolderTreeView(*m_vm, &window);
        view->setGeometry(0, 0, 240, 300);
        window.resize(240, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(view->model()->rowCount(), 3);
        QWindow *handle = window.windowHandle();
        const auto at = [&](int row, int y) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            return view->viewport()->mapTo(&window, QPoint(r.center().x(), r.top() + y));
        };
        std::optional<QUuid> lineOn;
        bool dragging = false;
        bool lineBefore = true;
        QTest::mousePress(handle, Qt::LeftButton, {}, at(0, 8));
        // The drag runs its own loop from the move that starts it: the rest of the gesture comes
        // from inside that loop.
        QTimer::singleShot(0, &window, [&] {
            dragging = FolderTreeView::folderDragActive.has_value();
            for (int row = 0; row < 3; ++row)
                for (int y : {6, 14, 22}) {
                    QTest::mouseMove(handle, at(row, y));
                    QCoreApplication::processEvents();
                }
            lineOn = view->reorderTargetId();
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at(2, 22));
        });
        QTest::mouseMove(handle, at(0, 8 + QApplication::startDragDistance() + 2));
        QCoreApplication::processEvents();
        QVERIFY(dragging);
        lineBefore = view->reorderBefore(uuid(3));
        QCOMPARE(lineOn, std::optional<QUuid>(uuid(3)));
        QVERIFY(!lineBefore);
        QCOMPARE(view->reorderTargetId(), std::nullopt);
        QCOMPARE(topLevelOrder(m_env.store()), (QList<QUuid>{uuid(2), uuid(3), uuid(1)}));
    }

private:
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

QTEST_MAIN(TestSidebarDrag)
#include "tst_sidebar_drag.moc"
