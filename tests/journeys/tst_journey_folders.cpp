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
    // The one card of the library's view (the sidebar's lists hold folders, not cards).
    static std::pair<QAbstractItemView *, QModelIndex> onlyCard()
    {
        QAbstractItemView *grid = findShown<QAbstractItemView>([](QAbstractItemView *v) {
            return !qobject_cast<SidebarListView *>(v) && !qobject_cast<TrashListView *>(v) && v->model() && v->model()->rowCount() == 1;
        });
        return grid ? std::pair{grid, grid->model()->index(0, 0)} : std::pair<QAbstractItemView *, QModelIndex>{};
    }
    // The row of the sidebar's folder tree that shows this folder.
    static std::pair<QAbstractItemView *, QModelIndex> folderRow(const QString &name)
    {
        FolderTreeView *tree = findShown<FolderTreeView>([](FolderTreeView *) { return true; });
        for (int r = 0; tree && r < tree->model()->rowCount(); ++r) {
            const QModelIndex row = tree->model()->index(r, 0);
            if (row.data(Qt::DisplayRole).toString() == name || row.data(Qt::AccessibleTextRole).toString().startsWith(name))
                return {tree, row};
        }
        return {tree, {}};
    }
    static std::pair<QAbstractItemView *, QModelIndex> trashEntry()
    {
        TrashListView *trash = findShown<TrashListView>([](TrashListView *) { return true; });
        return trash && trash->model()->rowCount() == 1 ? std::pair{static_cast<QAbstractItemView *>(trash), trash->model()->index(0, 0)}
                                                        : std::pair<QAbstractItemView *, QModelIndex>{};
    }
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
        // The new sticker opens beside the library, its text taking the keys: the app is done with it
        // (the backend has it before the app has its answer).
        QTextEdit *body = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((body = findObject<QTextEdit>(QStringLiteral("stickerBody"))) && body->hasFocus(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.sticker")).size() == 1, 10000);
        const QString item = m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.sticker")).first()[QStringLiteral("id")].toString();

        // Move: the card's menu, the folder chosen in the sheet's list with the keys.
        QVERIFY(clickWhenShown(QStringLiteral("Library")));
        QVERIFY(chooseInRowMenu(onlyCard, QStringLiteral("Move")));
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
        const auto projectsRow = [] { return folderRow(QStringLiteral("Projects")); };
        QVERIFY(chooseInRowMenu(projectsRow, QStringLiteral("Delete folder")));
        QPointer<DangerConfirmSheet> sheet;
        QTRY_VERIFY((sheet = findShown<DangerConfirmSheet>([](DangerConfirmSheet *) { return true; })));
        // Return is Cancel's: the folder stays.
        key(Qt::Key_Return);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTest::qWait(300);
        QVERIFY(!folderId(QStringLiteral("Projects")).isEmpty());
        QVERIFY(chooseInRowMenu(projectsRow, QStringLiteral("Delete folder")));
        QTRY_VERIFY((sheet = findShown<DangerConfirmSheet>([](DangerConfirmSheet *) { return true; })));
        QVERIFY(clickWhenShownIn([&]() -> QWidget * { return sheet; }, QStringLiteral("Delete folder")));
        QTRY_VERIFY_WITH_TIMEOUT(folderId(QStringLiteral("Projects")).isEmpty(), 10000);

        // The sticker went to the trash with its folder; it comes back from there.
        QVERIFY(clickWhenShown(QStringLiteral("Trash")));
        QVERIFY(chooseInRowMenu(trashEntry, QStringLiteral("Restore")));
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

        QVERIFY(chooseInRowMenu([] { return folderRow(QStringLiteral("Harbour")); }, QStringLiteral("Rename folder")));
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
