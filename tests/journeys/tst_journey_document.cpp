#include "Journey.h"
#include "LanguageChoice.h"

#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocImageBlockView.h"
#include "DesignSystem/SettingsSelect.h"
#include "Texts/AppCopy.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

using namespace journey;

// A document written the way a user writes one: typed, formatted with keys and
// the toolbar, a heading from the slash menu, a mention, text copied and pasted
// inside the document, a picture file dropped from the file manager, and the
// history walked with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
class JourneyDocument : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    // The document's text blocks on screen, top to bottom.
    static QList<DocBlockTextView *> blocks()
    {
        QList<DocBlockTextView *> out;
        for (QWidget *w : widgetsOnScreen())
            if (auto *t = qobject_cast<DocBlockTextView *>(w))
                out.append(t);
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
        });
        return out;
    }

    static QList<DocImageBlockView *> images()
    {
        QList<DocImageBlockView *> out;
        for (QWidget *w : widgetsOnScreen())
            if (auto *i = qobject_cast<DocImageBlockView *>(w))
                out.append(i);
        return out;
    }

    // The look of the character at an offset of a block's text, as drawn.
    static QTextCharFormat formatAt(DocBlockTextView *view, int offset)
    {
        QTextCursor c(view->document());
        c.setPosition(offset + 1);
        return c.charFormat();
    }

    static int offsetOf(DocBlockTextView *view, const QString &text)
    {
        return int(view->toPlainText().indexOf(text));
    }

    static void clickEnd(DocBlockTextView *view)
    {
        click(view->viewport(), QPoint(view->viewport()->width() - 4, view->viewport()->height() / 2));
        key(Qt::Key_End);
    }

    bool chooseAdd(const QString &entry)
    {
        if (!clickNamed(en(L::add)))
            return false;
        QAbstractButton *row = nullptr;
        if (!QTest::qWaitFor([&] { return (row = findNamed<QAbstractButton>(entry)); }, 3000))
            return false;
        click(row);
        return true;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("demo@quorrel.local"), &error), qPrintable(error));
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        QVERIFY(picture.save(m_files.filePath(QStringLiteral("photo.jpg")), "JPEG"));
    }

    void cleanupTestCase() { m_journey.stop(); }

    // The hint in a new document's empty line speaks the language chosen while it is open.
    void anEmptyLineHintFollowsTheLanguage()
    {
        QVERIFY(chooseAdd(en(L::addDoc)));
        QTRY_COMPARE(blocks().size(), 1);
        QTRY_COMPARE(blocks().first()->inputs().placeholderHint, en(L::docPlaceholder));
        QVERIFY(chooseLanguage(int(NativeAppLanguage::allCases().indexOf(NativeAppLanguage::german))));
        QTRY_COMPARE(blocks().first()->inputs().placeholderHint,
                     WorkspaceCopy::t(L::docPlaceholder, NativeAppLanguage::german));
        QVERIFY(chooseLanguage(0));
        QTRY_COMPARE(blocks().first()->inputs().placeholderHint, en(L::docPlaceholder));
        // Back in the library, where the next document is added.
        QVERIFY(clickNamed(en(L::library)));
        QTRY_VERIFY(findNamed<QAbstractButton>(en(L::add)));
    }

    void typeIntoANewDocument()
    {
        // The demo library holds the items to mention later.
        QVERIFY(chooseAdd(en(L::addDoc)));
        QTRY_COMPARE(blocks().size(), 1);
        click(blocks().first()->viewport());
        QTRY_VERIFY(blocks().first()->hasFocus());
        type(QStringLiteral("Hello brave world"));
        QCOMPARE(blocks().first()->toPlainText(), QStringLiteral("Hello brave world"));
    }

    void init()
    {
        const QByteArray step = QTest::currentTestFunction();
        if (step != "typeIntoANewDocument" && step != "anEmptyLineHintFollowsTheLanguage" && blocks().isEmpty())
            QSKIP("no document open: an earlier step failed");
    }

    void formatWithKeysAndTheToolbar()
    {
        DocBlockTextView *first = blocks().first();
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Left, Qt::ShiftModifier); // "world"
        key(Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(formatAt(first, offsetOf(first, QStringLiteral("world"))).fontWeight() >= QFont::Bold);
        QVERIFY(formatAt(first, 0).fontWeight() < QFont::Bold);

        // "brave" in italics from the toolbar over the selection.
        key(Qt::Key_Home);
        for (int i = 0; i < 6; ++i)
            key(Qt::Key_Right);
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Right, Qt::ShiftModifier);
        QWidget *italic = nullptr;
        QTRY_VERIFY((italic = findNamed<QWidget>(en(L::docFormatItalic))));
        click(italic);
        QTRY_VERIFY(formatAt(first, offsetOf(first, QStringLiteral("brave"))).fontItalic());
    }

    // A web address typed without its scheme becomes a link that opens, as any other does.
    void linkABareAddressWithCtrlK()
    {
        DocBlockTextView *first = blocks().first();
        key(Qt::Key_Home);
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Right, Qt::ShiftModifier); // "Hello"
        key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        type(QStringLiteral("example.com/page"));
        key(Qt::Key_Return);
        QTRY_COMPARE(formatAt(first, 1).anchorHref(), QStringLiteral("https://example.com/page"));
        QVERIFY(formatAt(first, 1).isAnchor());
        QCOMPARE(first->toPlainText(), QStringLiteral("Hello brave world"));
    }

    void headingFromTheSlashMenu()
    {
        clickEnd(blocks().first());
        key(Qt::Key_Return);
        QTRY_COMPARE(blocks().size(), 2);
        type(QStringLiteral("/heading"));
        settle(300); // the slash menu opens under the caret
        key(Qt::Key_Return);
        QTRY_COMPARE(blocks().at(1)->block().type, DocBlockModel::BlockType::heading);
        QCOMPARE(blocks().at(1)->toPlainText(), QString());
        type(QStringLiteral("Plans"));
        QCOMPARE(blocks().at(1)->toPlainText(), QStringLiteral("Plans"));
    }

    void mentionAnItem()
    {
        key(Qt::Key_Return);
        QTRY_COMPARE(blocks().size(), 3);
        type(QStringLiteral("See @"));
        settle(300);
        key(Qt::Key_Return);
        QTRY_VERIFY(blocks().at(2)->toPlainText().contains(QChar::ObjectReplacementCharacter));
        QVERIFY(blocks().at(2)->toPlainText().startsWith(QStringLiteral("See ")));
    }

    void copyAndPasteInsideTheDocument()
    {
        DocBlockTextView *first = blocks().first();
        click(first->viewport(), QPoint(2, first->viewport()->height() / 2));
        key(Qt::Key_Home);
        key(Qt::Key_End, Qt::ShiftModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        clickEnd(blocks().at(2));
        key(Qt::Key_Return);
        QTRY_COMPARE(blocks().size(), 4);
        key(Qt::Key_V, Qt::ControlModifier);
        DocBlockTextView *pasted = blocks().at(3);
        QTRY_COMPARE(pasted->toPlainText(), QStringLiteral("Hello brave world"));
        QVERIFY(formatAt(pasted, offsetOf(pasted, QStringLiteral("world"))).fontWeight() >= QFont::Bold);
        QVERIFY(formatAt(pasted, offsetOf(pasted, QStringLiteral("brave"))).fontItalic());
    }

    void dropAPictureFile()
    {
        QMimeData data;
        const QUrl file = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("photo.jpg")));
        data.setUrls({file});
        data.setText(file.toString());
        DocBlockTextView *first = blocks().first();
        QVERIFY(drop(first->viewport(), first->viewport()->rect().center(), &data));
        QTRY_COMPARE(images().size(), 1);
        QCOMPARE(blocks().first()->toPlainText(), QStringLiteral("Hello brave world")); // no address typed
    }

    void undoAndRedoWithTheKeys()
    {
        DocBlockTextView *first = blocks().first();
        click(first->viewport());
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(images().size(), 0);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(images().size(), 1);
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(images().size(), 0);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(images().size(), 1);
        // Ctrl+Y redoes as well, from the block the caret is in.
        QTRY_VERIFY(qobject_cast<DocBlockTextView *>(QApplication::focusWidget()));
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(images().size(), 0);
        key(Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(images().size(), 1);
    }

    // What the backend keeps once the document has saved.
    void theBackendHasItAll()
    {
        const auto stored = [this] {
            return QJsonDocument(m_journey.rows(QStringLiteral("library_items"),
                                                QStringLiteral("select=doc_blocks&kind=eq.doc")))
                .toJson(QJsonDocument::Compact);
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains("data:image/png;base64,"), 10000);
        const QByteArray json = stored();
        QVERIFY(json.contains("\"heading\""));
        QVERIFY(json.contains("\"mention\""));
        QVERIFY(json.count("\"bold\":true") >= 2); // the original and the pasted copy
    }

    // Backspace at the start of a paragraph joins it to the one above; the join is
    // one step of the history, so one Ctrl+Z parts the two again and a second one
    // takes back the typing before it.
    void backspaceJoinUndoneInOneStep()
    {
        QVERIFY(chooseAdd(en(L::addDoc)));
        QTRY_COMPARE(blocks().size(), 1);
        click(blocks().first()->viewport());
        QTRY_VERIFY(blocks().first()->hasFocus());
        type(QStringLiteral("left"));
        key(Qt::Key_Return);
        type(QStringLiteral("right"));
        QTRY_COMPARE(blocks().size(), 2);
        key(Qt::Key_Home);
        key(Qt::Key_Backspace);
        QTRY_COMPARE(blocks().size(), 1);
        QTRY_COMPARE(blocks().first()->toPlainText(), QStringLiteral("leftright"));
        settle(100); // the caret lands in the joined block

        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(blocks().size(), 2);
        QCOMPARE(blocks().at(0)->toPlainText(), QStringLiteral("left"));
        QCOMPARE(blocks().at(1)->toPlainText(), QStringLiteral("right"));
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(blocks().size(), 1);
        QCOMPARE(blocks().first()->toPlainText(), QStringLiteral("leftright"));
    }

    // A drag from the middle of the first block to the middle of the third, then
    // Backspace and Ctrl+Q at once: the app ends with one joined block stored.
    void aSelectionAcrossBlocksDeletedThenQuit()
    {
        QVERIFY(chooseAdd(en(L::addDoc)));
        QTRY_COMPARE(blocks().size(), 1);
        click(blocks().first()->viewport());
        QTRY_VERIFY(blocks().first()->hasFocus());
        type(QStringLiteral("alpha beta gamma"));
        key(Qt::Key_Return);
        type(QStringLiteral("second line"));
        key(Qt::Key_Return);
        type(QStringLiteral("third line"));
        QTRY_COMPARE(blocks().size(), 3);
        // Ctrl+K with nothing selected asks for a link to nothing: the text stays.
        key(Qt::Key_Home);
        key(Qt::Key_K, Qt::ControlModifier);
        settle(30);
        QCOMPARE(blocks().at(2)->toPlainText(), QStringLiteral("third line"));

        const auto at = [](DocBlockTextView *view, int offset) {
            QTextCursor c(view->document());
            c.setPosition(offset);
            return view->viewport()->mapTo(view->window(), view->cursorRect(c).center());
        };
        QWindow *window = m_journey.window()->windowHandle();
        const QPoint from = at(blocks().at(0), 7), to = at(blocks().at(2), 3); // "alpha b|", "thi|"
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, (from + to) / 2);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        settle(30);

        // The app's own quitting is counted instead of carried out; the moment it is
        // counted is the moment the process would end.
        m_journey.app().setQuitAction([this] {
            ++m_quits;
            // This document's row (its blocks hold "line"), as the text of each block.
            m_atQuit.clear();
            for (const QJsonValue &row : m_journey.rows(QStringLiteral("library_items"),
                                                        QStringLiteral("select=doc_blocks&kind=eq.doc"))) {
                QStringList texts;
                for (const QJsonValue &block : row.toObject().value(u"doc_blocks").toArray()) {
                    QString text;
                    for (const QJsonValue &run : block.toObject().value(u"content").toArray())
                        text += run.toObject().value(u"text").toString();
                    texts.append(text);
                }
                if (texts.join(u'|').contains(u" line"))
                    m_atQuit = texts.join(u'|');
            }
        });
        key(Qt::Key_Backspace);
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(m_quits == 1, 20000);
        QCOMPARE(m_atQuit, QStringLiteral("alpha brd line"));
        QTRY_COMPARE(blocks().size(), 1);
        QCOMPARE(blocks().first()->toPlainText(), QStringLiteral("alpha brd line"));
    }

private:
    Journey m_journey;
    int m_quits = 0;
    QString m_atQuit; // the document's stored blocks, "|" between them, when the app would have ended
    QTemporaryDir m_files;
};

QTEST_MAIN(JourneyDocument)
#include "tst_journey_document.moc"
