#include "Journey.h"

#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QImage>
#include <QTemporaryDir>

using namespace journey;

// A new account's library: the empty state, then every kind added from the +
// menu and from a blank tab, each landing in the backend.
class JourneyLibrary : public QObject {
    Q_OBJECT

    int countOf(const QString &kind)
    {
        return int(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&kind=eq.") + kind).size());
    }

    bool chooseAdd(const QString &entry) { return chooseFrom(QStringLiteral("Add"), entry); }

    // The sheet's file dialog, answered the way a user does: the path typed and Return.
    QFileDialog *fileDialog()
    {
        return findShown<QFileDialog>([](QFileDialog *) { return true; });
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("newcomer@example.com"), &error), qPrintable(error));
        QVERIFY(m_files.isValid());
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(m_files.filePath(QStringLiteral("picture.png"))));
        QFile drawing(m_files.filePath(QStringLiteral("drawing.svg")));
        QVERIFY(drawing.open(QIODevice::WriteOnly));
        // The user's pictures folder, where the first image dialog opens.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
        drawing.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                      "<rect width=\"40\" height=\"20\" fill=\"teal\"/></svg>");
    }

    void cleanupTestCase() { m_journey.stop(); }

    // The account came with its one default folder, and the empty library says what will come.
    void newAccountSeesTheEmptyLibrary()
    {
        const QJsonArray folders = m_journey.rows(QStringLiteral("favorite_folders"), QStringLiteral("select=id,is_default"));
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.first()[QStringLiteral("is_default")].toBool());
        QTRY_VERIFY(shows(QStringLiteral("This library is empty")));
        QVERIFY(shows(QStringLiteral("Saved pages, images, and stickers will appear here.")));
    }

    void addFromThePlusMenu_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::newRow("doc") << QStringLiteral("Quor Doc") << QStringLiteral("doc");
        QTest::newRow("table") << QStringLiteral("Quor Table") << QStringLiteral("table");
        QTest::newRow("sticker") << QStringLiteral("Sticker") << QStringLiteral("sticker");
        QTest::newRow("canvas") << QStringLiteral("Quor Canvas") << QStringLiteral("canvas");
    }
    void addFromThePlusMenu()
    {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        const int before = countOf(kind);
        QVERIFY(chooseAdd(entry));
        QTRY_COMPARE_WITH_TIMEOUT(countOf(kind), before + 1, 10000);
        QTRY_VERIFY(!shows(QStringLiteral("This library is empty")));
    }

    // Kinds with a sheet: its fields typed, then Create.
    void addThroughTheSheet_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::newRow("link") << QStringLiteral("Link") << QStringLiteral("Reading list") << QStringLiteral("https://example.com/read");
        QTest::newRow("folder") << QStringLiteral("Folder") << QStringLiteral("Projects") << QString();
    }
    void addThroughTheSheet()
    {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QVERIFY(chooseAdd(entry));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(field);
        type(title);
        if (!url.isEmpty()) {
            click(findNamed<QLineEdit>(QStringLiteral("https://")));
            key(Qt::Key_A, Qt::ControlModifier);
            type(url);
        }
        QVERIFY(clickNamed(QStringLiteral("Create item")));
        const QString table = url.isEmpty() ? QStringLiteral("favorite_folders") : QStringLiteral("library_items");
        const QString column = url.isEmpty() ? QStringLiteral("name") : QStringLiteral("title");
        QTRY_COMPARE_WITH_TIMEOUT(m_journey.rows(table, QStringLiteral("select=id&%1=eq.%2").arg(column, QString::fromLatin1(QUrl::toPercentEncoding(title)))).size(),
                                  qsizetype(1), 10000);
    }

    // Files: the dialog opens on all the accepted types at once, and the chosen file is uploaded.
    void addAFile_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("kind");
        QTest::newRow("image") << QStringLiteral("Image") << QStringLiteral("picture.png")
                               << QStringList{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.webp"),
                                              QStringLiteral("*.gif")}
                               << QStringLiteral("image");
    }
    void addAFile()
    {
        QFETCH(QString, entry);
        QFETCH(QString, file);
        QFETCH(QStringList, offered);
        QFETCH(QString, kind);
        const int before = countOf(kind);
        QVERIFY(chooseAdd(entry));
        QVERIFY(clickNamedWhenShown(QStringLiteral("Choose a file")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = fileDialog()));
        const QString first = dialog->nameFilters().value(0);
        for (const QString &pattern : offered)
            QVERIFY2(first.contains(pattern), qPrintable(first));
        QCOMPARE(dialog->selectedNameFilter(), first);
        // The first dialog of the run opens on the user's pictures, not on the program's working folder.
        QCOMPARE(dialog->directory().absolutePath(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).absolutePath());
        // The file name field has the focus when the dialog opens.
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(m_files.filePath(file));
        key(Qt::Key_Return);
        QTRY_VERIFY(!fileDialog());
        QVERIFY(clickNamedWhenShown(QStringLiteral("Create item")));
        QTRY_COMPARE_WITH_TIMEOUT(countOf(kind), before + 1, 15000);
    }

    // The picture's Edit sheet, from its card's menu: read out by a screen reader as the sheet
    // and fields it shows, and what is typed there is stored.
    void editAPicturesTitleAndNote()
    {
        QVERIFY(chooseInRowMenu([&] { return card(m_journey.window(), QStringLiteral("picture.png")); }, QStringLiteral("Edit")));
        QDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = findObject<QDialog>(QStringLiteral("imageInfoSheet"))));
        const auto spoken = [](QWidget *w) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            return a ? a->text(QAccessible::Name) : QString();
        };
        QCOMPARE(spoken(sheet), QStringLiteral("Edit"));
        QLineEdit *title = nullptr;
        QTRY_VERIFY((title = qobject_cast<QLineEdit *>(QApplication::focusWidget())));
        QVERIFY(sheet->isAncestorOf(title));
        QCOMPARE(spoken(title), QStringLiteral("Title"));
        auto *notes = sheet->findChild<QPlainTextEdit *>();
        QVERIFY(notes);
        QCOMPARE(spoken(notes), QStringLiteral("Notes"));

        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("Harbour map"));
        click(notes);
        type(QStringLiteral("Low tide"));
        QVERIFY(clickNamed(QStringLiteral("Save changes")));
        QTRY_VERIFY(!findObject<QDialog>(QStringLiteral("imageInfoSheet")));
        const auto storedNote = [&] {
            const QJsonArray rows = m_journey.rows(QStringLiteral("library_items"),
                                                   QStringLiteral("select=metadata&kind=eq.image&title=eq.Harbour%20map"));
            if (rows.size() != 1)
                return QStringLiteral("(%1 rows)").arg(rows.size());
            const QJsonValue metadata = rows.first()[QStringLiteral("metadata")];
            const QJsonObject object = metadata.isObject() ? metadata.toObject()
                                                           : QJsonDocument::fromJson(metadata.toString().toUtf8()).object();
            return object.value(QStringLiteral("user_note")).toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedNote(), QStringLiteral("Low tide"), 10000);
    }

    // A drawing is not kept as a picture: the sheet stays with the reason under its fields and
    // nothing is stored. Its dialog opens where the last file was chosen, and fills the title with
    // the file's name.
    void aDrawingIsRefused()
    {
        const int before = countOf(QStringLiteral("image"));
        QVERIFY(chooseAdd(QStringLiteral("Image")));
        QVERIFY(clickNamedWhenShown(QStringLiteral("Choose a file")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = fileDialog()));
        QCOMPARE(dialog->directory().absolutePath(), QDir(m_files.path()).absolutePath());
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(m_files.filePath(QStringLiteral("drawing.svg")));
        key(Qt::Key_Return);
        QTRY_VERIFY(!fileDialog());
        QLineEdit *title = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("drawing.svg"));
        QVERIFY(clickNamedWhenShown(QStringLiteral("Create item")));
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("This image could not be read. Try another one.")), 15000);
        QTRY_VERIFY(findNamed<QAbstractButton>(QStringLiteral("Create item"))->isEnabled());
        QCOMPARE(countOf(QStringLiteral("image")), before);
        QVERIFY(clickNamed(QStringLiteral("Cancel")));
        QTRY_VERIFY(!findNamed<QLineEdit>(QStringLiteral("Give it a clear title")));
    }

    // A blank tab offers the kinds it can make; choosing one makes it.
    void addFromTheBlankTab_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::newRow("doc") << QStringLiteral("Quor Doc") << QStringLiteral("doc");
        QTest::newRow("table") << QStringLiteral("Quor Table") << QStringLiteral("table");
    }
    void addFromTheBlankTab()
    {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        const int before = countOf(kind);
        QVERIFY(clickNamedWhenShown(QStringLiteral("New tab")));
        QWidget *page = nullptr;
        QTRY_VERIFY((page = findObject<QWidget>(QStringLiteral("blankTabPage"))));
        QWidget *row = nullptr;
        QTRY_VERIFY((row = findShown<QWidget>([&](QWidget *w) { return page->isAncestorOf(w) && named(w, entry); })));
        click(row);
        QTRY_COMPARE_WITH_TIMEOUT(countOf(kind), before + 1, 10000);
    }

    // Each Undo and each Redo in a new sticker's text moves by what was typed: none is spent on
    // a step the user cannot see, so one Redo brings back what one Undo took.
    void aStickerUndoesAndRedoesWhatWasTyped()
    {
        QVERIFY(chooseAdd(QStringLiteral("Sticker")));
        QTextEdit *body = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((body = findObject<QTextEdit>(QStringLiteral("stickerBody"))) && body->hasFocus(), 10000);
        type(QStringLiteral("Life jackets"));
        QCOMPARE(body->toPlainText(), QStringLiteral("Life jackets"));
        const QKeySequence undo(QKeySequence::Undo), redo(QKeySequence::Redo);
        keys(undo);
        QCOMPARE(body->toPlainText(), QString());
        keys(redo);
        QCOMPARE(body->toPlainText(), QStringLiteral("Life jackets"));
        // Nothing older than the typing to undo: a second Undo leaves the empty text as it is,
        // and the first Redo after it is the typing again.
        keys(undo);
        keys(undo);
        QCOMPARE(body->toPlainText(), QString());
        keys(redo);
        QCOMPARE(body->toPlainText(), QStringLiteral("Life jackets"));
        QTRY_COMPARE_WITH_TIMEOUT(m_journey.rows(QStringLiteral("library_items"),
                                                 QStringLiteral("select=id&kind=eq.sticker&body_text=eq.Life%20jackets")).size(),
                                  qsizetype(1), 10000);
    }

private:
    Journey m_journey;
    QTemporaryDir m_files;
};

QTEST_MAIN(JourneyLibrary)
#include "tst_journey_library.moc"
