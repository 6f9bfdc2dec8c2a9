// Import errors as the local backend's import function answers them: each
// refusal code turned into the sentence the import panel shows, and a refused
// workbook leaving the table as it was; an imported table on the screen.
#include "LocalBackendStore.h"
#include "TableEditor/Parts/TableCommandBar.h"
#include "TableEditor/Parts/TableEditorParts.h"
#include "TableEditor/Parts/TableImport.h"
#include "TableEditor/Parts/TableImportPanel.h"
#include "TableEditor/Parts/TablePartsKit.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "TableEditor/TableEditorController.h"
#include "TableEditor/TableEditorScreen.h"
#include "TableEditor/TableGridView.h"
#include "TableEditor/TableEditorStore.h"
#include "Store/UnsavedWork.h"
#include "Tables/QuorTableWriteChain.h"
#include "Workspace/WorkspaceVM.h"

#include "DesignSystem/DropdownPanel.h"

#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Texts/AppCopy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the table import, recovery and reload flows end to end and checks what the user would see.
// The refusal tests send real requests through the local backend in m_env, so they check both its
// codes and the sentences made from them. The screen tests give a TableEditorScreen a LoadedStore
// instead, whose two-field table is the baseline the later field counts are read against. The
// screen loads asynchronously, so those tests wait until it stops being read-only before they
// touch its session. The helper here fixes the language to English, so the expected refusal
// sentences do not follow the app's language setting.
QString en(L key)
{
    return WorkspaceCopy::t(key, NativeAppLanguage::english);
}

} // namespace

// Qt Test finds the private slots through moc. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row, so the two names must change together.
class TstTablePartsImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the backend starts or anything is stored, so that standard paths point to
        // Qt's test locations and not to the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // A failure here stops the whole run, with the backend's own error text as the reason.
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    // Qt Test calls this before each test function and before each data row, so every row starts
    // with a fresh sign-in.
    void init() { m_env.signIn(QStringLiteral("tableparts")); }

    void refusalCodes_data();
    void refusalCodes();
    void refusedWorkbookKeepsTable();
    void partsOnTheScreen();
    void importFileDialogOutlivesThePanel();
    void importedTableLooksTheSameWhicheverWayWritten();
    void recoveryBarRestoresOrDiscards_data();
    void recoveryBarRestoresOrDiscards();
    void reloadOverUnsavedEditsAsks_data();
    void reloadOverUnsavedEditsAsks();

private:
    // One backend serves the whole class: started once, stopped once, and shared by all rows.
    LocalBackendStore m_env;
};

void TstTablePartsImport::refusalCodes_data()
{
    QTest::addColumn<QString>("link");      // a path on the local backend when it starts with "/"
    QTest::addColumn<QByteArray>("workbook"); // sent when the link is empty
    QTest::addColumn<QString>("message");
    QTest::newRow("broken workbook") << QString() << QByteArray("PK\x03\x04 torn off", 14)
                                     << en(L::tableImportFailed);
    // The explicit length of 10 matters: the data begins with a zero byte, and measuring it as a C
    // string would give an empty array.
    QTest::newRow("binary, not a spreadsheet") << QString() << QByteArray("\x00\x01\xff binary", 10)
                                       << en(L::tableImportFailed);
    // 10,485,776 bytes, 16 more than 10 MiB. The content is plain filler, so the size alone has to
    // decide the answer.
    QTest::newRow("workbook too large") << QString() << QByteArray(10 * 1024 * 1024 + 16, 'x') << en(L::tableTooBig);
    QTest::newRow("unsupported host") << "https://example.com/sheet.csv" << QByteArray() << en(L::tableImportFailed);
    // Begins with "/", so the test puts the backend's own base URL in front of it. It differs from
    // the "fetch failed" row in its bucket and file, and must give the private-sheet sentence
    // rather than the general one.
    QTest::newRow("not public") << "/storage/v1/object/public/documents/sheet.csv" << QByteArray()
                                << en(L::tableSheetPrivate);
    QTest::newRow("numbers share link") << "https://www.icloud.com/numbers/0abc" << QByteArray()
                                        << en(L::tableNumbersHint);
    QTest::newRow("fetch failed") << "/storage/v1/object/public/profile-avatars/missing.csv" << QByteArray()
                                  << en(L::tableImportFailed);
}

void TstTablePartsImport::refusalCodes()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, workbook);
    QFETCH(QString, message);
    std::optional<QString> url;
    std::optional<QByteArray> bytes;
    if (link.startsWith(u'/'))
        url = m_env.backend().baseUrl() + link;
    else if (!link.isEmpty())
        url = link;
    else
        bytes = workbook;
    const auto outcome = run(m_env.store().importTable(url, bytes));
    QVERIFY(!outcome.ok());
    // The sentence is compared rather than the raw error, so a code the controller maps wrongly
    // fails here too.
    QCOMPARE(TableImportController::message(outcome.error), message);
}

// Drives the controller with a real file and the real backend call, then checks that the refusal
// shows up only as an error on the session.
void TstTablePartsImport::refusedWorkbookKeepsTable()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Budget.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x03\x04 torn off", 14));
    // Closed before the import so that the buffered bytes are on disk when the controller opens
    // the file by name.
    file.close();
    QuorTableSession session;
    session.replace(QuorTableDoc::empty(QStringLiteral("Name")), false);
    // Taken after the replace and before the import; the comparison below needs exactly this
    // state.
    const QJsonObject before = session.document();
    TableImportController controller(&session, [this](std::optional<QString> u, std::optional<QByteArray> x) {
        return m_env.store().importTable(std::move(u), std::move(x));
    });
    // Opened here so that the later check on showImport proves the refusal left it open.
    controller.setShowImport(true);
    const auto outcome = run(controller.importFile(file.fileName()));
    QVERIFY(outcome.ok());
    // A refusal is not a failed task: the task ends normally and carries false, while the reason
    // goes to session.error().
    QVERIFY(!*outcome.value);
    QCOMPARE(session.document(), before);
    QCOMPARE(session.error(), en(L::tableImportFailed));
    // The session never had a title, so an empty one shows that the refused file's name, Budget,
    // was not taken over.
    QVERIFY(session.title().isEmpty());
    QVERIFY(controller.showImport());
    QVERIFY(!controller.importing());
}

namespace {

// A loaded table with a select field, and imports answered at once.
class LoadedStore final : public TableEditorStore {
public:
    // Builds the table anew on each call and ignores the id, so a reload brings back the same two
    // fields, Name and Status, whatever was edited or saved in between. The type change needs the
    // id of the field just added, which is read from the end of the list.
    QCoro::Task<QuorLoadedTable> loadTable(QUuid) override
    {
        QJsonObject doc = QuorTableDoc::empty(QStringLiteral("Name"));
        QuorTableDoc::addField(doc, QStringLiteral("Status"));
        const QString id = QuorTableDoc::fields(doc).last().value(u"id").toString();
        QuorTableDoc::changeType(doc, id, QStringLiteral("select"), {QStringLiteral("A"), QStringLiteral("B")});
        co_return QuorLoadedTable{QStringLiteral("Plan"), doc, QStringLiteral("rev-1")};
    }
    // Accepts any save and answers with the same revision. Nothing is kept, so a later load still
    // returns the original table.
    QCoro::Task<QString> saveTable(QUuid, QString, QJsonObject, QString) override { co_return QStringLiteral("rev-2"); }
    // Answers with the same text for any input. Its header is A,B, so a test that finds a field
    // named Plant knows the content came from the picked file and not from here.
    QCoro::Task<QString> importTable(std::optional<QString>, std::optional<QByteArray>) override
    {
        co_return QStringLiteral("A,B\n1,2\n");
    }
    // Returns a reference to a member, so the chain lives only as long as the store, and all ids
    // share it.
    QuorTableWriteChain &writeChain(QUuid) override { return chain; }
    void setTableTitle(QUuid, const QString &) override {}
    QString userFacingMessage(const std::exception_ptr &) const override { return QString(); }
    std::optional<QUuid> recoveryUser() const override { return user; }
    QuorTableWriteChain chain;
    // Empty by default, which means no recovery user. The recovery test sets it before it hands
    // the store to the screen.
    std::optional<QUuid> user;
};

} // namespace

void TstTablePartsImport::partsOnTheScreen()
{
    // Declared before the screen, which is given a reference to it, so it is destroyed after the
    // screen.
    WorkspaceVM vm(m_env.store());
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    TableEditorScreen screen(vm, WorkspaceRecord::ofLibrary(item), std::make_unique<LoadedStore>());
    screen.resize(900, 700);
    screen.show();
    QVERIFY(qobject_cast<TableCommandBar *>(screen.commandBar()));
    auto *parts = screen.findChild<TableEditorParts *>();
    QVERIFY(parts);
    // The load finishes on the event loop; until then the document does not yet hold the two
    // fields counted below.
    QTRY_VERIFY(!screen.isReadOnly());
    QVERIFY(!parts->importer()->readOnly());

    const QList<QJsonObject> fields = QuorTableDoc::fields(screen.session().document());
    QCOMPARE(fields.size(), 2);
    const QString status = fields.last().value(u"id").toString();
    // Sections exist where the field has them.
    std::unique_ptr<QWidget> choices(parts->columnSection(status, int(TableColumnSection::choices)));
    QVERIFY(choices);
    // The first field, Name, is not a formula field, so asking for its formula section must give
    // null rather than an empty widget.
    std::unique_ptr<QWidget> none(parts->columnSection(fields.first().value(u"id").toString(),
                                                       int(TableColumnSection::formula)));
    QVERIFY(!none);

    parts->openImportPanel();
    QVERIFY(parts->importPanel() && parts->importPanel()->isPresented());
}

// "Import file" opens its dialog from a panel that closes as soon as the window loses
// activation to that dialog; the dialog stays, and the file picked in it is imported.
void TstTablePartsImport::importFileDialogOutlivesThePanel()
{
    WorkspaceVM vm(m_env.store());
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    TableEditorScreen screen(vm, WorkspaceRecord::ofLibrary(item), std::make_unique<LoadedStore>());
    screen.resize(900, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY(!screen.isReadOnly());
    auto *parts = screen.findChild<TableEditorParts *>();
    auto *bar = qobject_cast<TableCommandBar *>(screen.commandBar());
    QVERIFY(parts && bar);
    auto *importButton = qobject_cast<QAbstractButton *>(bar->importAnchor());
    QVERIFY(importButton);
    QTest::mouseClick(importButton, Qt::LeftButton);
    QTRY_VERIFY(parts->importPanel() && parts->importPanel()->isPresented());
    auto *panel = qobject_cast<TableImportPanel *>(parts->importPanel()->content());
    QVERIFY(panel);
    QTest::mouseClick(panel->fileButton(), Qt::LeftButton);

    // A QPointer becomes null when the dialog is deleted, so the checks below can tell a dialog
    // that was destroyed from one that is still there.
    QPointer<QFileDialog> dialog;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            dialog = d;
    QVERIFY(dialog);
    // The window hands its activation to the dialog, as a window manager does.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&screen, &deactivate);
    // processEvents alone does not carry out deleteLater, so pending deletions are flushed here.
    // Without this the panel, and a dialog deleted along with it, could still seem alive in the
    // next checks.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QVERIFY(!parts->importPanel());
    QVERIFY2(dialog, "the file dialog went away with the import panel");
    QVERIFY(dialog->isVisible());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Plants.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Plant,Water\nFern,weekly\nCactus,monthly\n");
    file.close();
    // The file is named in the dialog's own field and confirmed with Return, as a person picks it.
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameField);
    nameField->setFocus();
    QTest::keyClicks(nameField, path);
    QTest::keyClick(nameField, Qt::Key_Return);
    // Plants.csv has a header and two rows, Fern and Cactus, hence two records.
    QTRY_COMPARE(QuorTableDoc::records(screen.session().document()).size(), 2);
    QTRY_VERIFY(!parts->importer()->importing());
    // Waits for the dialog to be deleted, not just hidden, since only deletion clears the
    // QPointer.
    QTRY_VERIFY(!dialog);
    // Counted again after the dialog is gone, so rows added by a second import of the same file
    // would be noticed.
    QCOMPARE(QuorTableDoc::records(screen.session().document()).size(), 2);
    const QList<QJsonObject> fields = QuorTableDoc::fields(screen.session().document());
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields.first().value(u"name").toString(), QStringLiteral("Plant"));
}

// The import writes its records straight into Qt's JSON storage; the grid must
// show them exactly as it shows records written through QJsonObject.
void TstTablePartsImport::importedTableLooksTheSameWhicheverWayWritten()
{
    WorkspaceVM vm(m_env.store());
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    TableEditorScreen screen(vm, WorkspaceRecord::ofLibrary(item), std::make_unique<LoadedStore>());
    screen.resize(1100, 600);
    screen.show();
    QTRY_VERIFY(!screen.isReadOnly());
    // Seven columns and four records over six text lines, because the third record has a line
    // break inside quotes. The cells cover quoted commas and doubled quotes, an emoji outside the
    // 16-bit range, empty cells, outer spaces, mixed date and yes/no spellings, "-0", "12.50", the
    // leading zero of "08123" and text that looks like a formula.
    const QString csv = QStringLiteral("Name,Count,Done,Day,Pick,Link,Note\n"
                                       "\"Buy, \"\"milk\"\"\",3,yes,2024/01/02,red,https://a.b,caf\u00e9 \U0001F600\n"
                                       "Tea,,no,2024-02-03,blue,,=SUM(A1:A2)\n"
                                       "\u6771\u4eac,12.50,Y,,red,https://x.y/z,\"two\nlines\"\n"
                                       "  padded  ,-0,n,1999/12/31,,,08123\n");
    QList<QImage> shots;
    for (const auto storage : {QuorTableJsonBuild::Storage::InPlace, QuorTableJsonBuild::Storage::QtInterface}) {
        // The counter belongs to the lambda, which is made anew on each pass, so both documents
        // get the same ids, starting with 00000000-0000-4000-8000-000000000001. With random ids
        // the two documents would differ in more than the way they were stored.
        auto ids = [n = 0]() mutable { return QStringLiteral("00000000-0000-4000-8000-%1").arg(++n, 12, 10, QChar(u'0')); };
        screen.session().replace(QuorTableDoc::document(QuorTableDoc::CsvCells::read(csv), storage, ids), false);
        // Gives the grid time to lay out and paint the new document before it is captured.
        QTest::qWait(300);
        // The grid alone: the title field's caret blinks.
        auto *grid = screen.findChild<TableGridView *>();
        QVERIFY(grid);
        shots.append(grid->grab().toImage());
    }
    // Saving an image does not create missing folders, so the path is made first. The macro must
    // expand to a string literal, since the file name is joined to it at compile time.
    QDir().mkpath(QStringLiteral(TABLEPARTS_SHOTS_DIR));
    QVERIFY(shots.first().save(QStringLiteral(TABLEPARTS_SHOTS_DIR "/imported-table.png")));
    // Checked before the pixels, so a grid of another size is reported with both sizes rather than
    // as a plain mismatch.
    QCOMPARE(shots.first().size(), shots.last().size());
    QVERIFY(shots.first() == shots.last());
}

// A table kept by a forced end is offered on the screen once it has loaded;
// either button takes the offer away, and only restoring puts it back.
void TstTablePartsImport::recoveryBarRestoresOrDiscards_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restore") << true;
    QTest::newRow("discard") << false;
}

// A separate UnsavedWork writes the copy before the screen exists, standing in for the earlier
// run. The screen can find it only if user, kind and item id all match, which is why the same user
// goes into the store and the same item into the record.
void TstTablePartsImport::recoveryBarRestoresOrDiscards()
{
    QFETCH(bool, restore);
    WorkspaceVM vm(m_env.store());
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    const QUuid user = QUuid::createUuid();
    const QJsonObject kept = QuorTableDoc::empty(QStringLiteral("Kept"));
    UnsavedWork written;
    // Captures the document by value, so the callback does not depend on the local variable when
    // it is called to supply the content.
    written.markDirty(UnsavedWork::table, item.id, QString(), [kept] {
        return QJsonObject{{QStringLiteral("title"), QStringLiteral("Plan kept")}, {QStringLiteral("document"), kept}};
    });
    // One entry was marked, so one must be written; otherwise the wait for the bar below would
    // fail for the wrong reason.
    QCOMPARE(written.writeRecovery(user), 1);
    auto store = std::make_unique<LoadedStore>();
    store->user = user;
    TableEditorScreen screen(vm, WorkspaceRecord::ofLibrary(item), std::move(store));
    screen.resize(900, 700);
    screen.show();
    QTRY_VERIFY(!screen.isReadOnly());
    QTRY_VERIFY(screen.recoveryBar()->isVisible());
    const QString button = restore ? QStringLiteral("tableRecoveryRestore") : QStringLiteral("tableRecoveryDiscard");
    auto *choice = screen.recoveryBar()->findChild<QAbstractButton *>(button);
    QVERIFY(choice);
    QTest::mouseClick(choice, Qt::LeftButton);
    QVERIFY(!screen.recoveryBar()->isVisible());
    // Holds for both answers: once the user has chosen, the stored copy is gone and cannot be
    // offered again.
    QVERIFY(!UnsavedWork::readRecovery(user, UnsavedWork::table, item.id));
    QCOMPARE(screen.session().title() == QStringLiteral("Plan kept"), restore);
    // The kept document has one field and the loaded one has two, so the count tells which of them
    // is in the session.
    QCOMPARE(QuorTableDoc::fields(screen.session().document()).size(), restore ? 1 : 2);
}

// Reloading over edits that were not saved asks first, in the kit's danger sheet with
// the table's texts; only its Reload button throws the edits away for the stored table.
void TstTablePartsImport::reloadOverUnsavedEditsAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("reload") << QStringLiteral("reload") << true;
    QTest::newRow("cancel") << QStringLiteral("cancel") << false;
    QTest::newRow("escape") << QStringLiteral("escape") << false;
    // Return must not count as agreeing to the reload, so it is expected to keep the edits just as
    // Escape does.
    QTest::newRow("return") << QStringLiteral("return") << false;
}

void TstTablePartsImport::reloadOverUnsavedEditsAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, reloads);
    WorkspaceVM vm(m_env.store());
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    TableEditorScreen screen(vm, WorkspaceRecord::ofLibrary(item), std::make_unique<LoadedStore>());
    screen.resize(900, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY(!screen.isReadOnly());
    // An edit the store has not been given yet: one field where the stored table has two.
    screen.session().replace(QuorTableDoc::empty(QStringLiteral("Edited")), false);
    // Makes sure the edit counts as unsaved, the condition under which the question is asked.
    QVERIFY(screen.controller().hasUnsavedEdits());

    screen.offerReload();
    DangerConfirmSheet *sheet = nullptr;
    // The assignment sits inside the retried condition, so the lookup is repeated until the sheet
    // exists and is visible.
    QTRY_VERIFY((sheet = screen.findChild<DangerConfirmSheet *>()) && sheet->isVisible());
    // All label texts are gathered so that a failed check can print what the sheet really showed.
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    QVERIFY2(texts.contains(copy(L::tableReloadTitle)), qPrintable(texts.join(u" | ")));
    QVERIFY2(texts.contains(copy(L::tableReloadText)), qPrintable(texts.join(u" | ")));
    QCOMPARE(sheet->deleteButton()->text(), copy(L::editorReload));
    // Nothing is reloaded while the question is open.
    QCOMPARE(QuorTableDoc::fields(screen.session().document()).size(), 1);

    // Closing may delete the sheet, so after the answer only this guard is used and no longer the
    // raw pointer.
    QPointer<DangerConfirmSheet> guard(sheet);
    if (answer == u"reload")
        QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    else if (answer == u"cancel")
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    else
        QTest::keyClick(sheet, answer == u"escape" ? Qt::Key_Escape : Qt::Key_Return);
    // Accepts either end, deleted or merely hidden.
    QTRY_VERIFY(!guard || !guard->isVisible());
    // The reload arrives asynchronously, so only this row waits for the field count to go from 1
    // to 2.
    if (reloads)
        QTRY_COMPARE(QuorTableDoc::fields(screen.session().document()).size(), 2);
    // The other rows expect no change, which would already be true at once; the pause gives an
    // unwanted reload time to show itself.
    QTest::qWait(50);
    QCOMPARE(QuorTableDoc::fields(screen.session().document()).size(), reloads ? 2 : 1);
    // Reloading leaves nothing unsaved, while every other answer must keep the edit and its
    // unsaved state.
    QCOMPARE(screen.controller().hasUnsavedEdits(), !reloads);
}

// The class is declared in a source file, so its moc output has to be included after it, as the
// next line does.
QTEST_MAIN(TstTablePartsImport)
#include "tst_tableparts_import.moc"
