#include "Journey.h"

#include <QAccessible>

#include "DesignSystem/SettingsSelect.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Sidebar/SidebarLists.h"
#include "Window/Parts/TrashList.h"

using namespace journey;

// Folders: one made from the + menu, an item moved into it from its card's menu,
// the folder deleted from the sidebar (its item goes to the trash) and the item
// brought back from the trash.
class JourneyFolders : public QObject {
    Q_OBJECT

    bool chooseAdd(const QString &entry) { return chooseFrom(QStringLiteral("Add"), entry); }
    // Waits for the control to show, then clicks it once.
    static bool clickWhenShown(const QString &name) { return QTest::qWaitFor([&] { return clickNamed(name); }, 5000); }
    std::pair<QAbstractItemView *, QModelIndex> card(const QString &title) { return journey::card(m_journey.window(), title); }
    QString folderId(const QString &name)
    {
        const QJsonArray rows = m_journey.rows(QStringLiteral("favorite_folders"), QStringLiteral("select=id,name"));
        for (const QJsonValue &row : rows)
            if (row[QStringLiteral("name")].toString() == name)
                return row[QStringLiteral("id")].toString();
        return {};
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("organizer@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    void createMoveDeleteAndRestore()
    {
        QVERIFY(chooseAdd(QStringLiteral("Folder")));
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(name);
        type(QStringLiteral("Projects"));
        QVERIFY(clickNamed(QStringLiteral("Create item")));
        QTRY_VERIFY_WITH_TIMEOUT(!folderId(QStringLiteral("Projects")).isEmpty(), 10000);

        QVERIFY(chooseAdd(QStringLiteral("Sticker")));
        std::pair<QAbstractItemView *, QModelIndex> found;
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.sticker")).size() == 1, 10000);
        const QString item = m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.sticker")).first()[QStringLiteral("id")].toString();

        // Move: the card's menu, the folder chosen in the sheet's list with the keys.
        QVERIFY(clickNamed(QStringLiteral("Library")));
        QAbstractItemView *grid = nullptr;
        QTRY_VERIFY((grid = findShown<QAbstractItemView>([](QAbstractItemView *v) {
                         return !qobject_cast<SidebarListView *>(v) && v->model() && v->model()->rowCount() == 1;
                     })));
        rightClick(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
        QVERIFY(clickWhenShown(QStringLiteral("Move")));
        SettingsSelect *choice = nullptr;
        QTRY_VERIFY((choice = findShown<SettingsSelect>([](SettingsSelect *s) { return s->window()->isModal() || s->window() != s; })));
        click(choice);
        QTRY_VERIFY(choice->isOpen());
        // The new folder is the last one.
        key(Qt::Key_End);
        key(Qt::Key_Return);
        QVERIFY(clickWhenShown(QStringLiteral("Move")));
        const QString projects = folderId(QStringLiteral("Projects"));
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_folder_items"), QStringLiteral("select=folder_id&item_id=eq.") + item)
                                         .first()[QStringLiteral("folder_id")]
                                         .toString() == projects,
                                 10000);

        // Delete the folder from its row's menu in the sidebar, and confirm.
        FolderTreeView *tree = findShown<FolderTreeView>([](FolderTreeView *) { return true; });
        QVERIFY(tree);
        QModelIndex row;
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            if (tree->model()->index(r, 0).data(Qt::DisplayRole).toString() == u"Projects"
                || tree->model()->index(r, 0).data(Qt::AccessibleTextRole).toString().startsWith(u"Projects"))
                row = tree->model()->index(r, 0);
        QVERIFY(row.isValid());
        rightClick(tree->viewport(), tree->visualRect(row).center());
        QVERIFY(clickWhenShown(QStringLiteral("Delete folder")));
        QPointer<DangerConfirmSheet> sheet;
        QTRY_VERIFY((sheet = findShown<DangerConfirmSheet>([](DangerConfirmSheet *) { return true; })));
        // Return is Cancel's: the folder stays.
        key(Qt::Key_Return);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTest::qWait(300);
        QVERIFY(!folderId(QStringLiteral("Projects")).isEmpty());
        rightClick(tree->viewport(), tree->visualRect(row).center());
        QVERIFY(clickWhenShown(QStringLiteral("Delete folder")));
        QTRY_VERIFY((sheet = findShown<DangerConfirmSheet>([](DangerConfirmSheet *) { return true; })));
        QVERIFY(clickWhenShown(QStringLiteral("Delete folder")));
        QTRY_VERIFY_WITH_TIMEOUT(folderId(QStringLiteral("Projects")).isEmpty(), 10000);

        // The sticker went to the trash with its folder; it comes back from there.
        QVERIFY(clickNamed(QStringLiteral("Trash")));
        TrashListView *trash = nullptr;
        QTRY_VERIFY((trash = findShown<TrashListView>([](TrashListView *) { return true; })));
        QTRY_COMPARE(trash->model()->rowCount(), 1);
        rightClick(trash->viewport(), trash->visualRect(trash->model()->index(0, 0)).center());
        QVERIFY(clickWhenShown(QStringLiteral("Restore")));
        QTRY_VERIFY(shows(QStringLiteral("Trash is empty")));
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&deleted_at=is.null&id=eq.") + item).size() == 1,
                                 10000);
    }

    // Rename from the folder's menu in the sidebar: the editor opens on the name, read out by a
    // screen reader as its caption says, and the new name is stored.
    void rename()
    {
        QVERIFY(clickNamed(QStringLiteral("Library")));
        QVERIFY(chooseAdd(QStringLiteral("Folder")));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(field);
        type(QStringLiteral("Harbour"));
        QVERIFY(clickNamed(QStringLiteral("Create item")));
        QTRY_VERIFY_WITH_TIMEOUT(!folderId(QStringLiteral("Harbour")).isEmpty(), 10000);

        FolderTreeView *tree = nullptr;
        QModelIndex row;
        QTRY_VERIFY((tree = findShown<FolderTreeView>([](FolderTreeView *) { return true; })));
        QTRY_VERIFY(([&] {
            for (int r = 0; r < tree->model()->rowCount(); ++r)
                if (tree->model()->index(r, 0).data(Qt::DisplayRole).toString() == u"Harbour"
                    || tree->model()->index(r, 0).data(Qt::AccessibleTextRole).toString().startsWith(u"Harbour"))
                    row = tree->model()->index(r, 0);
            return row.isValid();
        }()));
        rightClick(tree->viewport(), tree->visualRect(row).center());
        QVERIFY(clickWhenShown(QStringLiteral("Rename folder")));
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = qobject_cast<QLineEdit *>(QApplication::focusWidget())) && name->window()->isModal());
        QCOMPARE(name->text(), QStringLiteral("Harbour"));
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(name);
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Folder"));
        key(Qt::Key_End);
        type(QStringLiteral(" charts"));
        QVERIFY(clickNamed(QStringLiteral("Save changes")));
        QTRY_VERIFY_WITH_TIMEOUT(!folderId(QStringLiteral("Harbour charts")).isEmpty(), 10000);
        QVERIFY(folderId(QStringLiteral("Harbour")).isEmpty());
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyFolders)
#include "tst_journey_folders.moc"
