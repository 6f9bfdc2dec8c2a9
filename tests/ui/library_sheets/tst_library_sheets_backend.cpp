// The library sheets over a store signed in to the local backend: the add sheet
// and the folder editor wait for the store and stay open on a refusal, the inline
// folder form finds the folder it made, and image fetches heal a stale address.

#include "Texts/AppCopy.h"
#include "Detail/Record/ImageSheets.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Library/Sheets/CsvPreview.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "DesignSystem/SettingsSelect.h"
#include "Library/Sheets/FolderAppearancePicker.h"
#include "Library/Sheets/FolderEditorSheet.h"
#include "Library/Sheets/FolderPickerSheet.h"
#include "Library/Sheets/LibraryImageActions.h"
#include "Library/Sheets/LibrarySheetPresenter.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "LocalBackendStore.h"
#include "Store/UnsavedWork.h"
#include "TestImages.h"
#include "Workspace/WorkspaceVM.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The picture is 6 by 4 pixels, and the image tests decode what they get back and compare its size
// with QSize(6, 4). That proves a whole image arrived without comparing encoded bytes.
QByteArray pngBytes()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return encodedImage(image, "png");
}

} // namespace

// The tests drive the sheets and image actions through one WorkspaceVM over the store in m_env,
// then compare what the widgets show, what the view model holds and which requests the backend
// recorded. The backend runs for the whole class, while the sign-in and the view model are renewed
// for each test. A fault or a hold applies to the next matching request, so it is set right before
// the step it is meant for, and recording starts after the setup so that setup traffic is not
// counted.
class TestLibrarySheetsBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode redirects the standard paths to test locations. It has to be on before the
        // backend and its store start, so that a path they look up is not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        // Qt Test calls init() before each test function and again for each data row. The view
        // model is built after the sign-in, so it starts over a store that is already signed in.
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    // This runs after the test function has returned, even when a failed check ended it early.
    // Sheets that are locals of the test are gone by then, so the view model outlives the sheets
    // that were given a reference to it.
    void cleanup() { m_vm.reset(); }

    // ---- Quick-add ----

    // A refused file, then another choice: the sheet names the new file and forgets the old refusal;
    // a title the user typed stays.
    void aNewFileChoiceReplacesTheOldOnesTitleAndError()
    {
        QTemporaryDir dir;
        // Writes a small file and returns its full path. The QFile closes as it leaves the lambda,
        // so the content is on disk before the sheet reads it.
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return file.fileName();
        };
        WorkspaceVM &vm = *m_vm;
        vm.setComposer(AddItemType::document);
        QuickAddSheet sheet(vm, AddItemType::document);
        sheet.open();
        sheet.chooseFile(write(QStringLiteral("notes.md"), QByteArrayLiteral("# Notes\n")));
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("notes.md"));
        // The sheet accepts the choice of a Markdown file and refuses it only on submit. The wait
        // ends when the attempt is over, and the refusal is then compared with the app's own text
        // in the current language.
        sheet.submit();
        QVERIFY(waitUntil([&] { return !sheet.isCreating(); }));
        QCOMPARE(sheet.errorText(), WorkspaceCopy::t(L::documentTypeRefused, NativeLocalization::currentLanguage()));

        sheet.chooseFile(write(QStringLiteral("plan.pdf"), QByteArrayLiteral("%PDF-1.4\n%%EOF\n")));
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("plan.pdf"));
        QVERIFY(sheet.errorText().isEmpty());

        // The title now differs from "plan.pdf", the name the last pick filled in. It therefore
        // counts as the user's own, and choosing other.pdf must not replace it.
        sheet.titleField()->setText(QStringLiteral("My plan"));
        sheet.chooseFile(write(QStringLiteral("other.pdf"), QByteArrayLiteral("%PDF-1.4\n%%EOF\n")));
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("My plan"));
        sheet.reject();
    }

    // A screen reader hears each field of a new-item sheet by the caption shown above it.
    void quickAddFieldsAreNamedByTheirCaptions()
    {
        WorkspaceVM &vm = *m_vm;
        for (AddItemType type : allAddItemTypes()) {
            QuickAddSheet sheet(vm, type);
            // An accessor may give null for a field that a kind of item does not have, so the loop
            // skips nulls. On failure the message names the kind and the widget class, which tells
            // which of the many combinations broke.
            const QList<QWidget *> fields = {sheet.titleField(), sheet.urlField(), sheet.notesEdit()};
            for (QWidget *field : fields)
                if (field)
                    QVERIFY2(!field->accessibleName().isEmpty(),
                             qPrintable(rawValue(type) + u' ' + field->metaObject()->className()));
        }
    }

    // One sheet goes through three attempts with the same fields: no folder to file into, a
    // refusal by the backend, and a creation that is held and then succeeds. Each attempt starts
    // from what the one before left behind, so the order matters.
    void quickAddKeepsWhatWasTypedWhenNothingIsCreated()
    {
        // Folders have to go before the first submit, because that attempt must find nowhere to
        // file the link.
        m_env.removeFolders();
        WorkspaceVM &vm = *m_vm;
        vm.setComposer(AddItemType::link);
        QuickAddSheet sheet(vm, AddItemType::link);
        sheet.open();
        sheet.titleField()->setText(QStringLiteral("Later reading"));
        // A title alone does not enable Create for a link; it becomes available once the address
        // is filled in.
        QVERIFY(!sheet.createButton()->isEnabled());
        sheet.urlField()->setText(QStringLiteral("https://example.com/a"));
        QVERIFY(sheet.createButton()->isEnabled());

        // No folder at all: the link has nowhere to go, and the sheet says so.
        sheet.submit();
        // The error is read only after the attempt has ended. It must equal the view model's
        // toast, so the sheet and the window tell the user the same thing.
        QVERIFY(waitUntil([&] { return !sheet.isCreating(); }));
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.errorText().isEmpty());
        QCOMPARE(sheet.errorText(), vm.toast());
        QCOMPARE(sheet.urlField()->text(), QStringLiteral("https://example.com/a"));
        QCOMPARE(vm.composer(), AddItemType::link);

        // The store refuses: its sentence, and the fields as they were.
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Inbox"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        // The pattern covers any POST under /rest/v1/, so the test does not depend on which table
        // the creation writes first. The fault is used up by this attempt, and the next submit
        // gets through.
        m_env.failNext("POST", QStringLiteral("/rest/v1/*"), 500, QStringLiteral("the backend said no"));
        sheet.submit();
        QVERIFY(waitUntil([&] { return !sheet.isCreating(); }));
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.errorText(), vm.toast());
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Later reading"));

        // While the creation runs, Create and Return do nothing; then the sheet closes.
        m_env.record();
        // With the answer held back, the sheet stays in its creating state for as long as the
        // checks need. Without the hold, a quick reply could close the sheet before the disabled
        // button and the ignored Return are seen.
        m_env.holdNext("POST", QStringLiteral("/rest/v1/*"));
        sheet.submit();
        QVERIFY(sheet.isCreating());
        QVERIFY(!sheet.createButton()->isEnabled());
        QVERIFY(sheet.errorText().isEmpty());
        QTest::keyClick(&sheet, Qt::Key_Return);
        sheet.submit();
        // The request may not have reached the backend yet, so releasing is tried again until at
        // least one held request was let go. A single call could come too early and leave the
        // sheet waiting.
        QVERIFY(waitUntil([&] { return m_env.backend().releaseHeld() > 0; }));
        QVERIFY(waitUntil([&] { return !sheet.isVisible(); }));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(vm.composer(), std::nullopt);
        const auto &records = vm.libraryRecords();
        QVERIFY(std::any_of(records.cbegin(), records.cend(), [](const WorkspaceRecord &r) {
            return r.url() == QStringLiteral("https://example.com/a");
        }));
    }

    void quickAddSendsTheFileNameForABlankTitleAndClosesOnEscape()
    {
        WorkspaceVM &vm = *m_vm;
        vm.setComposer(AddItemType::image);
        QuickAddSheet sheet(vm, AddItemType::image);
        sheet.open();
        sheet.titleField()->setText(QStringLiteral("   "));
        // The file need not exist, because nothing is submitted in this test. The sheet only takes
        // the name from the end of the path: "/tmp/one.png" gives "one.png".
        sheet.chooseFile(QStringLiteral("/tmp/one.png"));
        // Blanks count as typed: the pick leaves them, and Create would send the file's name.
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("   "));
        QCOMPARE(sheet.defaultTitle(), QStringLiteral("one.png"));
        // An empty field, unlike one with three blanks, is open to being filled. The first pick
        // puts "first.png" there, and the second replaces it with "second.png".
        sheet.titleField()->clear();
        sheet.chooseFile(QStringLiteral("/tmp/first.png"));
        sheet.chooseFile(QStringLiteral("/tmp/second.png"));
        // The name an earlier pick filled in follows the new pick; it was never typed.
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("second.png"));
        QCOMPARE(sheet.filePath(), QStringLiteral("/tmp/second.png"));

        // Recording starts here so that the check at the end covers just the Escape key, which
        // must close the sheet and clear the composer without sending anything.
        m_env.record();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(vm.composer(), std::nullopt);
        QVERIFY(m_env.requests(QByteArray(), QString()).isEmpty());
    }

    // A title field shows its selection only while it has the keyboard: once the focus moves on,
    // to the sheet's file dialog or to another field, nothing stays highlighted in it.
    void aTitleFieldShowsNoSelectionAfterTheFocusLeft_data()
    {
        QTest::addColumn<bool>("toTheDialog"); // else Tab to the next field
        QTest::newRow("the file dialog") << true;
        QTest::newRow("Tab") << false;
    }
    void aTitleFieldShowsNoSelectionAfterTheFocusLeft()
    {
        QFETCH(bool, toTheDialog);
        WorkspaceVM &vm = *m_vm;
        vm.setComposer(AddItemType::image);
        QuickAddSheet sheet(vm, AddItemType::image);
        sheet.open();
        // Focus changes take effect only in an active window, so the test waits for that before
        // typing; otherwise the title could not gain the focus it is later supposed to lose.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QLineEdit *title = sheet.titleField();
        QTest::keyClicks(title, QStringLiteral("Harbour at dusk"));
        QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(title->hasSelectedText());
        if (toTheDialog) {
            QAbstractButton *row = nullptr;
            // The row that opens the file dialog is looked up by its accessible name, in the
            // language currently in use, because the sheet is asked for no direct accessor to it
            // here.
            for (QAbstractButton *b : sheet.findChildren<QAbstractButton *>())
                if (b->accessibleName() == WorkspaceCopy::t(L::chooseFile, NativeLocalization::currentLanguage()))
                    row = b;
            QVERIFY(row);
            QTest::mouseClick(row, Qt::LeftButton);
            QVERIFY(sheet.fileDialog());
            QVERIFY(QTest::qWaitForWindowActive(sheet.fileDialog()));
        } else {
            QTest::keyClick(title, Qt::Key_Tab);
        }
        QCoreApplication::processEvents();
        // A window remembers its focus widget even while another window is active. With the dialog
        // open, the sheet may still name the title, but hasFocus() is then false; after Tab the
        // sheet names another widget. Either one proves that the keyboard left.
        QVERIFY(sheet.focusWidget() != title || !title->hasFocus());
        QVERIFY(!title->hasSelectedText());
        QCOMPARE(title->text(), QStringLiteral("Harbour at dusk"));
        if (sheet.fileDialog())
            sheet.fileDialog()->reject();
        sheet.reject();
    }

    // ---- Sheets and leaving ----

    // A change typed into a sheet waits like an editor's: leaving presses the sheet's
    // Save and waits for it; a refusal keeps the sheet, its text and the wait;
    // cancelling the sheet leaves nothing waiting.
    void sheetEditsWaitAndAreSavedWhenLeaving_data()
    {
        QTest::addColumn<bool>("folder"); // the folder editor, else the image info sheet
        QTest::addColumn<int>("refusal"); // the status of the refused save, 0 when it lands
        QTest::addColumn<bool>("cancel"); // closed without saving before leaving
        QTest::newRow("folder saved") << true << 0 << false;
        QTest::newRow("folder refused") << true << 500 << false;
        QTest::newRow("folder cancelled") << true << 0 << true;
        QTest::newRow("image saved") << false << 0 << false;
        QTest::newRow("image refused") << false << 422 << false;
        QTest::newRow("image cancelled") << false << 0 << true;
    }
    // Both sheets run through the same steps once the branch below has set the sheet, its field,
    // the record's id and the table path. For "folder refused", the status 500 gives one PATCH, a
    // flush that returns false, a sheet that stays visible with its text, and a stored name that
    // is still "Old". For "folder cancelled" there is no PATCH, and the flush returns true because
    // nothing waits.
    void sheetEditsWaitAndAreSavedWhenLeaving()
    {
        QFETCH(bool, folder);
        QFETCH(int, refusal);
        QFETCH(bool, cancel);
        NativeAppState &store = m_env.store();
        UnsavedWork &unsaved = UnsavedWork::of(store);
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Old"), 120, std::nullopt, std::nullopt)).value.value_or(false));
        std::unique_ptr<LibrarySheet> sheet;
        QLineEdit *field = nullptr;
        QUuid id;
        QString path;
        if (folder) {
            // The test relies on the store listing the folder it just made last, and takes the id
            // from there to follow the same folder through the save.
            const FavoriteFolder made = store.folders().last();
            const FolderEditorTarget target{made, made.name, made.emoji, made.hue};
            m_vm->setFolderEditor(target);
            auto *editor = new FolderEditorSheet(*m_vm, target);
            sheet.reset(editor);
            field = editor->nameField();
            id = made.id;
            path = QStringLiteral("/rest/v1/favorite_folders");
        } else {
            const WorkspaceRecord image = uploadImage();
            QVERIFY(image.library);
            auto *info = new LibraryImageInfoSheet(*m_vm, image);
            sheet.reset(info);
            field = info->titleField();
            id = image.id();
            path = QStringLiteral("/rest/v1/library_items");
        }
        sheet->open();
        QCOMPARE(unsaved.count(), 0);
        // Selecting everything makes the typed text replace "Old" or "Dot" instead of being added
        // to it. Key presses, unlike setText(), also emit textEdited(), just as a user's typing
        // does.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Typed name"));
        // Waiting from the first keystroke, with the line the unsaved list shows.
        QVERIFY(unsaved.isDirty(UnsavedWork::sheet, id));
        QCOMPARE(unsaved.titles(), QStringList{QStringLiteral("Typed name")});
        // Opening and typing are over at this point, so the PATCH count below covers only what
        // leaving sends.
        m_env.record();
        if (cancel) {
            sheet->reject();
            QCOMPARE(unsaved.count(), 0);
        }
        // No row combines a refusal with a cancel, so an injected fault is always met by the save
        // it was set for and does not linger for a later test.
        if (refusal)
            m_env.failNext("PATCH", path + u'*', refusal, QStringLiteral("no"));
        const auto left = run(unsaved.flushAndWait());
        // The outer value shows that the flush finished at all; the bool inside it tells whether
        // leaving may go ahead. That bool is true for the cancelled rows as well as the saved
        // ones.
        QVERIFY(left.value);
        QCOMPARE(*left.value, refusal == 0);
        QCOMPARE(m_env.requests("PATCH", path).size(), cancel ? 0 : 1);
        QCOMPARE(sheet->isVisible(), bool(refusal));
        QCOMPARE(unsaved.isDirty(UnsavedWork::sheet, id), bool(refusal));
        QCOMPARE(field->text(), QStringLiteral("Typed name"));
        // The id belongs either to a folder or to a library item, so both lists are searched and
        // at most one sets the name. The typed name may be in the store only in the two saved
        // rows; after a refusal or a cancel the earlier name has to remain.
        QString stored;
        for (const FavoriteFolder &f : store.folders())
            if (f.id == id) stored = f.name;
        for (const NativeLibraryItem &item : store.libraryItems())
            if (item.id == id) stored = item.title.value_or(QString());
        QCOMPARE(stored == QStringLiteral("Typed name"), !refusal && !cancel);
        // In the refused rows the edit is still waiting here. Destroying the sheet must withdraw
        // it, or the list kept for the store would go on holding an entry for a sheet that no
        // longer exists.
        sheet.reset();
        QCOMPARE(unsaved.count(), 0);
    }

    // ---- Folder editor ----

    void folderEditorWaitsForTheSave()
    {
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Old"), 120, QStringLiteral("🌱"), std::nullopt)).value.value_or(false));
        const FavoriteFolder folder = m_env.store().folders().last();
        const FolderEditorTarget target{folder, folder.name, folder.emoji, folder.hue};
        WorkspaceVM &vm = *m_vm;
        vm.setFolderEditor(target);
        FolderEditorSheet sheet(vm, target);
        sheet.open();
        QCOMPARE(sheet.nameField()->text(), QStringLiteral("Old"));
        QCOMPARE(sheet.appearancePicker()->hue(), 120.0);
        // A name made only of spaces and a line break counts as empty, so Save is off. The name
        // set next has blanks around it: the field keeps them after a refusal, while the store
        // ends up with "New name".
        sheet.nameField()->setText(QStringLiteral(" \n "));
        QVERIFY(!sheet.saveButton()->isEnabled());
        sheet.nameField()->setText(QStringLiteral("  New name  "));

        m_env.failNext("PATCH", QStringLiteral("/rest/v1/favorite_folders"), 500, QStringLiteral("no"));
        // Return starts the save, and isSaving() is checked before any event loop runs, so the
        // sheet has to enter that state at once rather than when the reply comes.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(sheet.isSaving());
        QVERIFY(waitUntil([&] { return !sheet.isSaving(); }));
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.errorText(), vm.toast());
        QVERIFY(!sheet.errorText().isEmpty());
        QCOMPARE(sheet.nameField()->text(), QStringLiteral("  New name  "));
        QCOMPARE(vm.folderEditor(), target);

        // The earlier refusal was used up by the first attempt. Holding this one leaves time to
        // see that Save is disabled while the request is on its way.
        m_env.holdNext("PATCH", QStringLiteral("/rest/v1/favorite_folders"));
        sheet.save();
        QVERIFY(!sheet.saveButton()->isEnabled());
        QVERIFY(waitUntil([&] { return m_env.backend().releaseHeld() > 0; }));
        QVERIFY(waitUntil([&] { return !sheet.isVisible(); }));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(vm.folderEditor(), std::nullopt);
        QCOMPARE(m_env.store().folders().last().name, QStringLiteral("New name"));
        // Renaming must not move the folder, so its parent is compared with the one it had before
        // the edit.
        QCOMPARE(m_env.store().folders().last().parentID, folder.parentID);
    }

    // ---- Folder picker and inline creation ----

    void inlineFolderIsFoundByWhatIsNewAndSelected()
    {
        // With no folders there is nothing the picker could preselect, so it has to open without a
        // choice and with its confirm button off.
        m_env.removeFolders();
        WorkspaceVM &vm = *m_vm;
        const WorkspaceRecord later = WorkspaceRecord::ofDeferred(DeferredItem{});
        FolderPickerSheet empty(vm, later);
        QCOMPARE(empty.folderId(), std::nullopt);
        QVERIFY(!empty.confirmButton()->isEnabled());

        FolderInlineCreateSection &section = *empty.inlineCreate();
        section.openForm();
        section.nameField()->setText(QStringLiteral("Same"));
        // The refusal must leave the form open with the name and an error in it. Closing the form
        // then drops the error, so the next opening starts without the old message.
        m_env.failNext("POST", QStringLiteral("/rest/v1/favorite_folders"), 500, QStringLiteral("refused"));
        section.createFolder();
        QVERIFY(waitUntil([&] { return !section.isBusy(); }));
        QVERIFY(section.isFormOpen());
        QCOMPARE(section.nameField()->text(), QStringLiteral("Same"));
        QVERIFY(!section.errorText().isEmpty());
        section.closeForm();
        QVERIFY(section.errorText().isEmpty());

        section.openForm();
        section.nameField()->setText(QStringLiteral("Same"));
        m_env.record();
        // Holding the answer keeps the form busy while Return is pressed a second time. The single
        // recorded POST further down shows that the second press created nothing.
        m_env.holdNext("POST", QStringLiteral("/rest/v1/favorite_folders"));
        QTest::keyClick(section.nameField(), Qt::Key_Return);
        QVERIFY(section.isBusy());
        QTest::keyClick(section.nameField(), Qt::Key_Return); // in flight: ignored
        QVERIFY(waitUntil([&] { return m_env.backend().releaseHeld() > 0; }));
        QVERIFY(waitUntil([&] { return !section.isBusy(); }));
        QCOMPARE(m_env.requests("POST", QStringLiteral("/rest/v1/favorite_folders")).size(), 1);
        // The id is kept because the next folder gets the same name, and from then on only the id
        // tells the two apart.
        const QUuid first = m_env.store().folders().last().id;
        QCOMPARE(empty.folderId(), first);
        QVERIFY(empty.confirmButton()->isEnabled());
        QVERIFY(!section.isFormOpen());

        // A second folder of the same name: the new one is chosen, not the old.
        section.openForm();
        section.nameField()->setText(QStringLiteral("Same"));
        // Both folders are called "Same", so a lookup by name could land on the old one. The
        // selection must differ from the first id and match the last folder in the store, and the
        // list must offer both.
        section.createFolder();
        QVERIFY(waitUntil([&] { return !section.isBusy(); }));
        QVERIFY(empty.folderId() != first);
        QCOMPARE(empty.folderId(), m_env.store().folders().last().id);
        QCOMPARE(empty.folderSelect()->options().size(), 2);

        // A library item opens on its own folder and reads "Move".
        NativeLibraryItem item;
        // This item exists only in the test; the picker reads its folder from the record, so
        // nothing has to be uploaded.
        item.id = QUuid::createUuid();
        const WorkspaceRecord filed = WorkspaceRecord::ofLibrary(item, {first});
        FolderPickerSheet picker(vm, filed);
        QCOMPARE(picker.folderId(), first);
        QCOMPARE(picker.confirmButton()->text(), copy(L::move));
    }

    // A folder named and made from the keyboard closes its form without leaving the keyboard on
    // Cancel: the next Return files the item into the new folder, it does not cancel the sheet.
    void aFolderMadeFromTheKeyboardLeavesReturnToTheSheetsAnswer()
    {
        WorkspaceVM &vm = *m_vm;
        NativeLibraryItem item;
        item.id = QUuid::createUuid();
        FolderPickerSheet picker(vm, WorkspaceRecord::ofLibrary(item));
        picker.open();
        QTRY_VERIFY(picker.isVisible());
        // QApplication::focusWidget() gives null while none of the application's windows is
        // active, so the sheet is activated before the focus is checked. The focus may arrive a
        // little later, hence the repeated tries below.
        picker.activateWindow();
        FolderInlineCreateSection &section = *picker.inlineCreate();
        section.openForm();
        QTRY_COMPARE(QApplication::focusWidget(), section.nameField());
        QTest::keyClicks(section.nameField(), QStringLiteral("Reading"));
        QTest::keyClick(section.nameField(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !section.isBusy() && !section.isFormOpen(); }));
        QCOMPARE(picker.folderId(), m_env.store().folders().last().id);
        // Closing the form hides the field that had the keyboard, and the focus may end up on no
        // widget at all. Return then goes to the sheet itself, where it must still mean the
        // sheet's main answer.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus != picker.cancelButton(), "the keyboard went to Cancel");
        QTest::keyClick(focus ? focus : &picker, Qt::Key_Return);
        // The result is read without waiting, so the picker has to accept during the key press.
        // Cancel would have left QDialog::Rejected.
        QCOMPARE(picker.result(), int(QDialog::Accepted));
    }

    // ---- Delete confirmation ----

    // Neither Escape nor Return deletes: the destructive choice takes a click (or Tab to it and Space).
    void deleteConfirmationLeavesTheTrashAloneOnEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    // Return and the keypad's Enter are covered as well as Escape. Each key must close the sheet
    // and clear the delete target without a request that deletes.
    void deleteConfirmationLeavesTheTrashAloneOnEscape()
    {
        QFETCH(int, key);
        WorkspaceVM &vm = *m_vm;
        NativeTrashEntry entry;
        entry.id = QUuid::createUuid();
        const WorkspaceRecord record = WorkspaceRecord::ofTrash(entry);
        vm.setDeleteTarget(record);
        DeleteConfirmSheet sheet(vm, record);
        sheet.open();
        QTRY_VERIFY(sheet.isVisible());
        // The focus rests on Cancel, so Space does not delete either.
        QCOMPARE(sheet.focusWidget(), sheet.cancelButton());
        m_env.record();
        QTest::keyClick(sheet.focusWidget(), Qt::Key(key));
        QVERIFY(!sheet.isVisible());
        QCOMPARE(vm.deleteTarget(), std::nullopt);
        // A request sent by mistake might leave only once the event loop runs, so the loop gets 20
        // ms before the recorded requests are read.
        QTest::qWait(20);
        QVERIFY(m_env.requests("DELETE", QString()).isEmpty());
        QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/rpc")).isEmpty());
    }

    // The presenter opens and closes sheets in answer to changes in the view model. The checks
    // follow each setter without a wait, so the presenter has to react within the call.
    void sheetsFollowTheViewModel()
    {
        WorkspaceVM &vm = *m_vm;
        QWidget window;
        LibrarySheetPresenter presenter(vm, &window);
        vm.setComposer(AddItemType::todo);
        // The presenter may delete a sheet it replaces. A QPointer turns null in that case, so the
        // later check accepts a deleted sheet as well as a hidden one and never touches a dangling
        // pointer.
        QPointer<QuickAddSheet> todo = presenter.quickAddSheet();
        QVERIFY(todo && todo->isVisible());
        QCOMPARE(todo->type(), AddItemType::todo);
        // Another kind replaces the open sheet; Escape on it clears the composer.
        vm.setComposer(AddItemType::later);
        QVERIFY(presenter.quickAddSheet() != todo);
        QVERIFY(!todo || !todo->isVisible());
        QTest::keyClick(presenter.quickAddSheet(), Qt::Key_Escape);
        QCOMPARE(vm.composer(), std::nullopt);

        NativeTrashEntry entry;
        entry.id = QUuid::createUuid();
        vm.setDeleteTarget(WorkspaceRecord::ofTrash(entry));
        QPointer<DeleteConfirmSheet> confirm = presenter.deleteConfirmSheet();
        QVERIFY(confirm && confirm->isVisible());
        vm.setDeleteTarget(std::nullopt); // the target went elsewhere: the sheet goes too
        QVERIFY(!confirm || !confirm->isVisible());
    }

    // ---- Image actions ----

    void imageFetchHealsAStaleAddress_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("403, reload, fresh address") << 403 << true;
        QTest::newRow("200 with an empty body") << 200 << true;
        QTest::newRow("signed out: the listed address, no reload") << 403 << false;
    }
    // The first fetch meets the injected answer and the second one gets the image. Signed in, the
    // library is loaded again between them; signed out, the second fetch uses the address already
    // listed. The record is uploaded first, while the store is still signed in.
    void imageFetchHealsAStaleAddress()
    {
        QFETCH(int, status);
        QFETCH(bool, signedIn);
        const WorkspaceRecord record = uploadImage();
        if (!signedIn)
            testAccess(m_env.store()).setIsAuthenticated(false);

        // uploadImage() loads the user data itself, which would look like the reload this test
        // checks for, so recording starts after it.
        m_env.record();
        injectOnce(status);
        const auto bytes = run(LibraryImageActions::imageData(record, QPointer<WorkspaceVM>(m_vm.get()))).value;
        // The sign-in flag is restored before the first check, because a failed check returns at
        // once and would skip it.
        testAccess(m_env.store()).setIsAuthenticated(true);
        QVERIFY(bytes && *bytes);
        QCOMPARE(QImage::fromData(**bytes).size(), QSize(6, 4));
        QCOMPARE(m_env.requests("GET", QStringLiteral("/storage/v1/object/sign/")).size(), 2);
        // A reload is recognised by a read of either table, so one of the two is enough.
        const bool reloaded = !m_env.requests("GET", QStringLiteral("/rest/v1/library_items")).isEmpty()
            || !m_env.requests("GET", QStringLiteral("/rest/v1/favorites")).isEmpty();
        QCOMPARE(reloaded, signedIn);
    }

    void twoFailedFetchesGiveNothingAndLeaveTheFileAlone()
    {
        const WorkspaceRecord record = uploadImage();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.png"));
        {
            // The inner block closes the file, so "old" is on disk before the download could touch
            // it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The count of 2 covers the first fetch and its one retry, so the whole save fails. The
        // same call further down then finds no fault left and replaces the file.
        m_env.failNext("GET", QStringLiteral("/storage/v1/object/sign/*"), 404, QStringLiteral("gone"), 2);
        QPointer<WorkspaceVM> vm(m_vm.get());
        QCOMPARE(run(LibraryImageActions::saveImage(record, vm, path)).value, false);
        QCOMPARE(m_vm->toast(), copy(L::imageDownloadFailed));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        // The file is closed before the next save replaces it, and opened again afterwards to read
        // the new content.
        kept.close();

        QCOMPARE(run(LibraryImageActions::saveImage(record, vm, path)).value, true);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QImage::fromData(kept.readAll()).size(), QSize(6, 4));
        // A folder that cannot take the file is a failure too.
        QCOMPARE(run(LibraryImageActions::saveImage(record, vm, dir.filePath(QStringLiteral("no/such/dir/x.png")))).value,
                 false);
    }

    void copiedImagesCarryPng()
    {
        const WorkspaceRecord record = uploadImage();
        QVERIFY(run(LibraryImageActions::copy(record, QPointer<WorkspaceVM>(m_vm.get()))).value.value_or(false));
        QCOMPARE(m_vm->toast(), copy(L::imageCopied));
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QVERIFY(mime->hasImage());
        // The format is named explicitly, so data of another type under "image/png" would fail to
        // decode and give an empty size.
        QCOMPARE(QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG").size(), QSize(6, 4));
    }

    // ---- Drawing ----

    void sheetsDrawInBothSchemes()
    {
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Inbox"), 200, QStringLiteral("📚"), std::nullopt)).value.value_or(false));
        const FavoriteFolder folder = m_env.store().folders().last();
        WorkspaceVM &vm = *m_vm;
        NativeTrashEntry entry;
        entry.id = QUuid::createUuid();
        entry.title = QStringLiteral("An old article about gardens");
        const QDir shots(QStringLiteral(SHEETS_SHOTS_DIR));
        // Making the path "." creates the directory itself, with its parents, if it is not there
        // yet.
        QVERIFY(shots.mkpath(QStringLiteral(".")));
        for (const bool dark : {false, true}) {
            // The scheme is set before the views are built, and each round builds its own, so no
            // widget carries colours over from the other scheme.
            Theme::shared().setOverride(dark);
            std::vector<std::pair<QString, std::unique_ptr<QWidget>>> views;
            views.emplace_back(QStringLiteral("quickadd-todo"), std::make_unique<QuickAddSheet>(vm, AddItemType::todo));
            views.emplace_back(QStringLiteral("quickadd-image"), std::make_unique<QuickAddSheet>(vm, AddItemType::image));
            views.emplace_back(QStringLiteral("quickadd-folder"), std::make_unique<QuickAddSheet>(vm, AddItemType::folder));
            views.emplace_back(QStringLiteral("folder-editor"),
                               std::make_unique<FolderEditorSheet>(
                                   vm, FolderEditorTarget{folder, folder.name, folder.emoji, folder.hue}));
            auto picker = std::make_unique<FolderPickerSheet>(vm, WorkspaceRecord::ofDeferred(DeferredItem{}));
            picker->inlineCreate()->openForm();
            views.emplace_back(QStringLiteral("folder-picker"), std::move(picker));
            views.emplace_back(QStringLiteral("delete-confirm"),
                               std::make_unique<DeleteConfirmSheet>(vm, WorkspaceRecord::ofTrash(entry)));
            auto table = std::make_unique<SpreadsheetPreviewTable>(copy(L::previewRowLimit));
            // The sample has a comma inside quotes, which must stay within one cell, and a last
            // row that ends in an empty field.
            table->setRows(CsvPreview::parse(QStringLiteral("Name,City,Note\nAda,London,\"wrote, first\"\nLin,\"Hong Kong\",")));
            table->resize(520, 160);
            views.emplace_back(QStringLiteral("csv-preview"), std::move(table));
            for (auto &[name, view] : views) {
                // Only views under 50 pixels high are resized to fit. The table was set to 520 by
                // 160 and keeps that size.
                if (view->size().height() < 50)
                    view->adjustSize();
                const QImage shot = view->grab().toImage();
                QVERIFY2(!shot.isNull(), qPrintable(name));
                // The pixel just inside the corner has to show the surface colour of the scheme
                // being drawn. The CSV table is not a LibrarySheet, so it is only checked for
                // giving a picture.
                if (qobject_cast<LibrarySheet *>(view.get()))
                    QCOMPARE(shot.pixelColor(1, 1).rgb(), DS::surface().resolve(dark).rgb());
                shot.save(shots.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
            }
        }
        // The theme is shared by the whole process, so the override is lifted once the pictures
        // are taken.
        Theme::shared().setOverride(std::nullopt);
    }

private:
    // Stores a small image through the backend, loads the user data again and returns the first
    // image record that has a preview address. If none is found, it logs a warning and returns an
    // empty record.
    WorkspaceRecord uploadImage()
    {
        NativeAppState &store = m_env.store();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // record. Inside a lambda it only leaves the lambda, so the failure is reported and the
        // function goes on.
        if (store.folders().isEmpty())
            [&] { QVERIFY(run(store.createFolderAsync(QStringLiteral("Pictures"), 30, std::nullopt, std::nullopt)).value.value_or(false)); }();
        const QSet<QUuid> folders{store.folders().first().id};
        [&] { QVERIFY(run(store.addLibraryImage(pngBytes(), QStringLiteral("image/png"), QStringLiteral("Dot"), folders, std::nullopt, {})).value.value_or(false)); }();
        run(store.loadUserData(false));
        for (const WorkspaceRecord &r : m_vm->libraryRecords())
            if (r.libraryKind() == QLatin1String("image") && r.fullPreviewImageURL())
                return r;
        qWarning("no image record with an address");
        return {};
    }

    // Sets up one answer for the signed image address; a fetch after that reaches the stored file
    // again.
    void injectOnce(int status)
    {
        DevInjection injection;
        injection.method = "GET";
        injection.path = QStringLiteral("/storage/v1/object/sign/*");
        injection.status = status;
        // With status 200 the body stays empty. That gives the case where the request succeeds but
        // brings no image, which must be treated like a stale address.
        if (status != 200)
            injection.body = "{\"message\":\"stale\"}";
        m_env.backend().inject(injection);
    }

    // Members are destroyed in reverse order, so the view model goes before the store it works on.
    // Keep this order.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

// The macro creates the QApplication that the widgets need. The class is declared in a source
// file, so its generated meta-object code has to be included below it.
QTEST_MAIN(TestLibrarySheetsBackend)
#include "tst_library_sheets_backend.moc"
