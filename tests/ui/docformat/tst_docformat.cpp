/*
 * Tests the widgets that float over a document editor (the slash menu, the format bar with its
 * popovers and the assistant's panel) and the helpers behind them for highlight marks, mentions
 * and preview images. Placement and text rules are checked as tables of input and expected result,
 * while the widget tests send keys and clicks to live widgets and read back signals and session
 * state. The last test draws the widgets together on one editor and checks the pixels. Two things
 * outlive a single test: the backend store, started before the first test and stopped after the
 * last, and the theme override, which the drawing test must put back.
 */
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DocEditor/Assistant/DocAgentPanel.h"
#include "DocEditor/Format/DocFormatToolbar.h"
#include "DocEditor/Format/DocHighlightPainter.h"
#include "DocEditor/Menus/DocMentionSupport.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "Documents/DocMentionMedia.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "LocalBackendStore.h"
#include "PictureChecks.h"
#include "StoreTestAccess.h"
#include "Workspace/WorkspaceVM.h"
#include "WorkspaceFixtures.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QtTest>

namespace {

// A document of one paragraph, `width` wide, with a highlight name on each stretch.
std::unique_ptr<QTextDocument> highlighted(const QString &text, const QList<std::tuple<int, int, QString>> &spans, qreal width)
{
    // With the margin at 0, x positions from a text line equal x positions in the document, so
    // highlightMarks can compare cursorToX with a mark's edges directly. A Qt text document
    // otherwise starts with a margin of its own.
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(DocBlockTypography::bodyFont());
    doc->setPlainText(text);
    doc->setTextWidth(width);
    // Each span is a pair of cursor positions with the end excluded: 0 to 5 covers "hello" in
    // "hello world", and 5 to 11 covers the space and "world". Both positions must lie within the
    // text.
    for (const auto &[from, to, name] : spans) {
        QTextCursor c(doc.get());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setProperty(DocBlockTypography::HighlightNameProperty, name);
        // Merging sets the highlight name alone and leaves the other character properties of the
        // stretch as they were.
        c.mergeCharFormat(f);
    }
    return doc;
}

// The smallest host an assistant session can run against: it keeps its blocks in memory, ignores
// requests to save and has no access token. Tests fill `blocks` before they open a session,
// because they open it on the id of a block held here.
class NullHost : public DocAgentHost {
public:
    QList<DocBlockModel> blocks;
    const QList<DocBlockModel> &agentBlocks() const override { return blocks; }
    void agentSetBlocks(QList<DocBlockModel> b, bool) override { blocks = std::move(b); }
    void agentScheduleSave(bool) override {}
    // The title is the first three characters of the id, so a reference to a random id still gets
    // a short label without any store behind it.
    QString agentMentionTitle(const QString &id) const override { return id.left(3); }
    QUuid agentDocumentId() const override { return {}; }
    QString agentLocale() const override { return u"en"_qs; }
    bool agentOutsideAiAllowed() override { return true; }
    // No token stands for being signed out. The task finishes without suspending, so a run that
    // stops for want of a token can reach its error state before submit() returns, and
    // panelReturnWaitsForAPick relies on that.
    QCoro::Task<std::optional<QString>> agentAccessToken() override { co_return std::nullopt; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like a test with
// `_data` added fills that test's table, and the test then runs once for each row. Apart from
// setup and cleanup, only mentionDirectory uses m_env.
class TestDocFormatViews : public QObject {
    Q_OBJECT

    LocalBackendStore m_env;

private slots:
    void initTestCase()
    {
        // Test mode points the standard paths at separate test locations. It has to be on before
        // the backend starts, or anything the backend resolves through those paths would land in
        // the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }

    // The column names and types here must match the QFETCH calls in menuPlacement exactly, as Qt
    // looks each value up by name and checks its type. The same holds for every other table below.
    void menuPlacement_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("row");
        QTest::addColumn<QRectF>("expected");
        // The menu starts 20 right of the row's left edge and 8 below its bottom: 40 + 20 = 60 and
        // 20 + 24 + 8 = 52.
        QTest::newRow("room below") << QSizeF(800, 600) << QRectF(40, 20, 600, 24) << QRectF(60, 52, 320, 288);
        // Below the row the menu would span 532 to 820 in an area 600 high, so it goes above with
        // the same gap of 8: 500 - 8 - 288 = 204.
        QTest::newRow("no room below: above the row") << QSizeF(800, 600) << QRectF(40, 500, 600, 24) << QRectF(60, 204, 320, 288);
        // Starting at 320, a menu 320 wide would pass the right edge, so its left is pulled back
        // to 400 - 8 - 320 = 72.
        QTest::newRow("near the right edge shifts left") << QSizeF(400, 600) << QRectF(300, 20, 80, 24) << QRectF(72, 52, 320, 288);
        // When the full size does not fit, the menu shrinks as well as moves: 200 - 16 = 184 wide
        // and 120 - 16 = 104 high.
        QTest::newRow("small area: 8 from every edge") << QSizeF(200, 120) << QRectF(0, 100, 50, 24) << QRectF(8, 8, 184, 104);
        // An empty row rectangle counts as a row at the origin with no height, which gives 0 + 20
        // and 0 + 8.
        QTest::newRow("no row frame yet") << QSizeF(800, 600) << QRectF() << QRectF(20, 8, 320, 288);
    }
    void menuPlacement()
    {
        QFETCH(QSizeF, area);
        QFETCH(QRectF, row);
        QFETCH(QRectF, expected);
        QCOMPARE(DocMenuList::placement(area, row), expected);
    }

    void menuListSectionsAndHover()
    {
        QWidget host;
        host.resize(600, 600);
        DocMenuList list(&host);
        QSignalSpy hovered(&list, &DocMenuList::hovered);
        // The callbacks do nothing because only layout and highlighting are under test; no entry
        // is ever chosen.
        const auto entries = DocSlashMenu::entries(NativeAppLanguage::english, [](DocBlockModel::BlockType, int) {}, [] {});
        list.setMaxHeight(200);
        // The index -1 is deliberately out of range, so that showing the list has to pick the
        // first row itself and report it through hovered.
        list.setEntries(entries, -1);
        host.show();
        list.show();
        // A list shown without a valid highlight highlights its first row.
        QVERIFY(!hovered.isEmpty());
        QCOMPARE(hovered.last().first().toInt(), 0);
        QCOMPARE(list.height(), 200);
        // Moving the highlight past the visible part scrolls it into view.
        list.setSelectedIndex(entries.size() - 1);
        // rowRect is measured in the list's whole content, not in its visible part, so the visible
        // bottom is the scroll offset plus the height. The check is retried because the scroll may
        // settle later, and the extra 0.5 allows for rounding.
        QTRY_VERIFY(list.rowRect(entries.size() - 1).bottom() <= list.scrollOffset() + list.height() + 0.5);
        list.setSelectedIndex(0);
        QTRY_COMPARE(list.scrollOffset(), 0.0);
        // An empty list is only as high as its empty text.
        list.setEntries({}, 0);
        QVERIFY(list.height() < 60);
    }

    void toolbarCenter_data()
    {
        QTest::addColumn<QRectF>("line");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QPointF>("expected"); // (-1, -1): hidden
        // The centre sits over the middle of the line, 300 + 40 = 340, and 24 above its top, 200 -
        // 24 = 176.
        QTest::newRow("above the line") << QRectF(300, 200, 80, 18) << QSizeF(800, 600) << QPointF(340, 176);
        // Above this line the centre would be at 16, too near the top, so the bar goes 24 below
        // the line's bottom instead: 40 + 18 + 24 = 82.
        QTest::newRow("first lines: below") << QRectF(300, 40, 80, 18) << QSizeF(800, 600) << QPointF(340, 82);
        // The line's middle is at 5, but the centre is held at least 128.5 from either side. The
        // next row shows the same limit on the right: 800 - 128.5 = 671.5.
        QTest::newRow("left edge") << QRectF(0, 200, 10, 18) << QSizeF(800, 600) << QPointF(128.5, 176);
        QTest::newRow("right edge") << QRectF(790, 200, 10, 18) << QSizeF(800, 600) << QPointF(671.5, 176);
        // Limits of 128.5 from both sides cannot both hold in a width of 200. The centre then
        // falls back to 120.5, which is 8 less than the usual left limit.
        QTest::newRow("narrow area") << QRectF(100, 200, 10, 18) << QSizeF(200, 600) << QPointF(120.5, 176);
        // The line's bottom is at -30 + 18 = -12, wholly above the area, so no position is
        // returned. In the next row its top, 610, lies past the height of 600.
        QTest::newRow("scrolled above") << QRectF(100, -30, 10, 18) << QSizeF(800, 600) << QPointF(-1, -1);
        QTest::newRow("scrolled below") << QRectF(100, 610, 10, 18) << QSizeF(800, 600) << QPointF(-1, -1);
        // Below the line the centre would be 5 + 18 + 24 = 47, outside a height of 40, so it is
        // held at 40 - 20 = 20.
        QTest::newRow("kept 20 from the bottom") << QRectF(100, 5, 10, 18) << QSizeF(800, 40) << QPointF(128.5, 20);
    }
    void toolbarCenter()
    {
        QFETCH(QRectF, line);
        QFETCH(QSizeF, area);
        QFETCH(QPointF, expected);
        const auto centre = DocFormatToolbar::barCenter(line, area);
        if (expected == QPointF(-1, -1))
            QVERIFY(!centre);
        else
            QCOMPARE(*centre, expected);
    }

    void swatchValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("current"); // "" for none
        QTest::addColumn<QString>("value");   // "" for none
        QTest::newRow("another colour sets it") << "red" << "blue" << "red";
        QTest::newRow("the chosen colour removes it") << "red" << "red" << "";
        QTest::newRow("default always removes") << "default" << "red" << "";
        QTest::newRow("a colour over none") << "green" << "" << "green";
    }
    void swatchValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, current);
        QFETCH(QString, value);
        // An empty string in the table becomes a missing value here, and the result is turned back
        // the same way below, so the table can stay plain text.
        const auto got = DocFormatToolbar::swatchValue(key, current.isEmpty() ? std::nullopt : std::optional(current));
        QCOMPARE(got.value_or(QString()), value);
    }

    void toolbarPopoversKeepTheSelection()
    {
        QWidget editor;
        editor.resize(700, 400);
        DocFormatToolbar bar(&editor);
        DocRunFormat f;
        f.bold = true;
        f.link = u"https://a.example"_qs;
        bar.setFormat(f);
        // The editor is shown before any popover opens because Qt reports a child as visible only
        // while all its ancestors are, and the checks below depend on isVisible().
        editor.show();
        bar.place(QRectF(200, 200, 80, 18), editor.size());
        QSignalSpy open(&bar, &DocFormatToolbar::popoverOpenChanged);
        QSignalSpy saved(&bar, &DocFormatToolbar::linkSaved);
        QSignalSpy closed(&bar, &DocFormatToolbar::linkEditorClosed);
        QSignalSpy back(&bar, &DocFormatToolbar::focusBackRequested);
        bar.openLink();
        QCOMPARE(open.size(), 1);
        QCOMPARE(bar.linkField()->text(), u"https://a.example"_qs); // prefilled with the first run's link
        // The spaces around the address check that saving trims it; the saved value below has
        // none.
        bar.linkField()->setText(u"  https://b.example  "_qs);
        QTest::keyClick(bar.linkField(), Qt::Key_Return);
        QCOMPARE(saved.last().first().toString(), u"https://b.example"_qs);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(open.last().first().toBool(), false);
        // Saving and closing are checked straight after the key press, so they must be reported at
        // once. The request to give focus back may come later through the event loop, hence the
        // retry.
        QTRY_COMPARE(back.size(), 1);
        // Escape in the field closes without a change.
        bar.openLink();
        bar.linkField()->setFocus();
        QTest::keyClick(bar.linkField(), Qt::Key_Escape);
        // Still 1, the save made with Return: Escape reports that the editor closed but saves
        // nothing.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(closed.size(), 2);
        QVERIFY(!bar.isPopoverOpen());
        // The colour button shows selected exactly while its palette is open.
        QVERIFY(!bar.colorButton()->isChecked());
        QTest::mouseClick(bar.colorButton(), Qt::LeftButton);
        QVERIFY(bar.colorPopover()->isVisible());
        QVERIFY(bar.colorButton()->isChecked());
        QTest::keyClick(bar.colorPopover(), Qt::Key_Escape);
        QVERIFY(!bar.colorPopover()->isVisible());
        QVERIFY(!bar.colorButton()->isChecked());
        // The bar going away while a popover is shown closes it.
        bar.openColors();
        QVERIFY(bar.colorButton()->isChecked());
        bar.hide();
        QVERIFY(!bar.isPopoverOpen());
        QVERIFY(!bar.colorButton()->isChecked());
        QCOMPARE(open.last().first().toBool(), false);
    }

    void panelPlacement_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("row");
        QTest::addColumn<QRect>("expected");
        // The panel lines up with the row's left edge and starts 8 below it: 100 + 24 + 8 = 132.
        // The height is 0 in each expected rectangle, since placement settles only the position
        // and the width.
        QTest::newRow("below the row") << QSizeF(800, 600) << QRectF(40, 100, 600, 24) << QRect(40, 132, 320, 0);
        // Below the row the top would be 512, but it is held at least 150 above the bottom of the
        // editor: 600 - 150 = 450.
        QTest::newRow("near the bottom") << QSizeF(800, 600) << QRectF(40, 480, 600, 24) << QRect(40, 450, 320, 0);
        // The limit of 150 from the bottom would give 100 - 150 = -50, so the minimum of 8 takes
        // over.
        QTest::newRow("short editor: at least 8") << QSizeF(800, 100) << QRectF(40, 40, 600, 24) << QRect(40, 8, 320, 0);
        // The width shrinks to 300 - 16 = 284, and the left edge moves from 40 to 8 to keep 8 free
        // on both sides.
        QTest::newRow("narrow editor") << QSizeF(300, 600) << QRectF(40, 100, 200, 24) << QRect(8, 132, 284, 0);
    }
    void panelPlacement()
    {
        QFETCH(QSizeF, area);
        QFETCH(QRectF, row);
        QFETCH(QRect, expected);
        QCOMPARE(DocAgentPanel::placement(area, row), expected);
    }

    void panelMentionTracking_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("query"); // "-" for none
        QTest::addColumn<QString>("afterPick");
        // A bare @ is a query with empty text, which differs from no query at all. Removing it
        // also drops the space before it, leaving "ask".
        QTest::newRow("@ alone") << "ask @" << "" << "ask";
        QTest::newRow("the last @ counts") << "use @a and @Plan x" << "Plan x" << "use @a and";
        QTest::newRow("line break ends it") << "x @ab\ncd" << "-" << "";
        QTest::newRow("no @") << "write" << "-" << "";
        // The text after the @ is 81 characters long, one more than a query may have.
        QTest::newRow("over 80 characters") << (u"@"_qs + QString(81, u'a')) << "-" << "";
    }
    void panelMentionTracking()
    {
        QFETCH(QString, instruction);
        QFETCH(QString, query);
        QFETCH(QString, afterPick);
        const auto got = DocAgentPanel::mentionQuery(instruction);
        // Rows without a query stop here, so their afterPick value is never compared.
        if (query == u"-") {
            QVERIFY(!got);
            return;
        }
        QCOMPARE(*got, query);
        QCOMPARE(DocAgentPanel::removingMention(instruction, *got).value_or(u"?"_qs), afterPick);
    }

    void panelReturnWaitsForAPick()
    {
        NullHost host;
        host.blocks = {DocBlockModel(DocBlockModel::BlockType::paragraph, {DocInline::plain(u"x"_qs)})};
        DocAgentSession session(host);
        session.open(host.blocks[0].id, {});
        QWidget editor;
        editor.resize(700, 500);
        DocMentionRecord r;
        r.id = QUuid::createUuid();
        r.title = u"Plan"_qs;
        r.kind = u"doc"_qs;
        // The panel is declared after the session and the editor, so it is destroyed before them.
        // This order matters: a parent widget deletes the children it still has, and this child
        // lives on the stack.
        DocAgentPanel panel(session, [r] { return QList<DocMentionRecord>{r}; }, &editor);
        editor.show();
        panel.show();
        panel.instructionField()->setText(u"summarise @Pl"_qs);
        QVERIFY(panel.mentionList()->isVisible());
        // While the text holds an open mention and the list is showing, Return belongs to the
        // list, so the session has to stay idle.
        panel.submit(); // waits for the pick: nothing is sent
        QCOMPARE(session.phase(), DocAgentPhase::idle);
        panel.pickMention(0);
        // Picking moves the mention out of the text: "@Pl" and the space before it go, and the
        // record becomes a reference of the session.
        QCOMPARE(panel.instructionField()->text(), u"summarise"_qs);
        QCOMPARE(session.references().size(), 1);
        QVERIFY(!panel.mentionList()->isVisible());
        panel.submit();
        // Signed out in this host: the run fails at once and says why.
        QCOMPARE(session.phase(), DocAgentPhase::error);
        QCOMPARE(session.error(), u"Sign in to use the writing assistant"_qs);
    }

    // A reference chip leaves room for its whole "@ title" as the painter measures
    // it, so a short title is never cut short.
    void referenceChipsShowTheirWholeTitle_data()
    {
        QTest::addColumn<QString>("title");
        for (const char *title : {"0", "0A1", "ill", "Wi", "Plan", "Reading list"})
            QTest::newRow(title) << QString::fromLatin1(title);
    }
    void referenceChipsShowTheirWholeTitle()
    {
        QFETCH(QString, title);
        // Replaces the three-character title of NullHost with the row's own, so that the chip's
        // width is tested against known text.
        struct TitledHost : NullHost {
            QString m_title;
            QString agentMentionTitle(const QString &) const override { return m_title; }
        } host;
        host.m_title = title;
        host.blocks = {DocBlockModel()};
        DocAgentSession session(host);
        session.open(host.blocks[0].id, {});
        session.addReference(QUuid::createUuid());
        QWidget editor;
        editor.resize(700, 500);
        DocAgentPanel panel(session, {}, &editor);
        editor.show();
        QAbstractButton *chip = nullptr;
        // The chip is found by its tooltip, which carries the bare title without the "@ " that is
        // drawn in front of it.
        for (QAbstractButton *button : panel.findChildren<QAbstractButton *>())
            if (button->toolTip() == title)
                chip = button;
        QVERIFY(chip);
        // The text's room is the chip less its 8 px lead and the close mark's 19 px.
        const QString shown = u"@ "_qs + title;
        const QFontMetricsF metrics(DS::font(10, GeneratedFontWeights::medium));
        // elidedText returns its input unchanged only when the text fits the width, so equality
        // means that nothing was cut. The font must be the one the chip draws with, or the
        // measurement says nothing about it.
        QCOMPARE(metrics.elidedText(shown, Qt::ElideRight, chip->width() - 27), shown);
    }

    void highlightMarks()
    {
        // Two stretches side by side: two marks in their own colours, 2 to the left of the glyphs.
        auto doc = highlighted(u"hello world"_qs, {{0, 5, u"red"_qs}, {5, 11, u"blue"_qs}}, 1000);
        QList<DocHighlightPainter::Mark> marks = DocHighlightPainter::marks(*doc, QRectF(0, 0, 1000, 1000));
        QCOMPARE(marks.size(), 2);
        QCOMPARE(marks[0].name, u"red"_qs);
        QCOMPARE(marks[1].name, u"blue"_qs);
        const QTextLine line = doc->begin().layout()->lineAt(0);
        QCOMPARE(marks[0].rect.left(), line.cursorToX(0) - 2);
        QCOMPARE(marks[0].rect.right(), line.cursorToX(5) - 2);
        // The second mark begins exactly where the first ends, so neighbouring highlights neither
        // overlap nor leave a gap.
        QCOMPARE(marks[1].rect.left(), marks[0].rect.right());
        // A wrapped highlight: one mark per line, each as wide as its glyphs.
        doc = highlighted(u"aaaa bbbb cccc dddd eeee ffff"_qs, {{2, 27, u"yellow"_qs}}, 80);
        doc->size(); // lays the text out
        const QTextLayout *layout = doc->begin().layout();
        QVERIFY(layout->lineCount() >= 2);
        marks = DocHighlightPainter::marks(*doc, QRectF(0, 0, 1000, 1000));
        QCOMPARE(marks.size(), layout->lineCount());
        QVERIFY(marks[0].rect.top() < marks[1].rect.top());
        // A redraw of the first line only measures that line.
        const QRectF firstLine(0, 0, 80, layout->lineAt(0).height() - 1);
        QCOMPARE(DocHighlightPainter::marks(*doc, firstLine).size(), 1);
        // No highlight, no text: nothing.
        QVERIFY(DocHighlightPainter::marks(*highlighted(u"plain"_qs, {}, 200), QRectF(0, 0, 500, 500)).isEmpty());
        QVERIFY(DocHighlightPainter::marks(*highlighted(QString(), {}, 200), QRectF(0, 0, 500, 500)).isEmpty());
        // The painted pixels sit under the glyphs of the highlighted word only.
        QImage image(200, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // This releases the wrapped document, and `layout` with it.
        doc = highlighted(u"hello world"_qs, {{6, 11, u"yellow"_qs}}, 200);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter p(&image);
            DocHighlightPainter::paint(p, *doc, QPointF(10, 10), QRectF(0, 0, 200, 40), false);
        }
        // Marks are given in document coordinates, so they are shifted by the same (10, 10) that
        // the text was painted at.
        const QRectF mark = DocHighlightPainter::marks(*doc, QRectF(0, 0, 200, 40)).first().rect.translated(10, 10);
        QVERIFY(image.pixelColor(mark.center().toPoint()) != QColor(Qt::white));
        QCOMPARE(image.pixelColor(QPoint(qRound(mark.left()) - 3, qRound(mark.center().y()))), QColor(Qt::white));
    }

    void mentionDirectory()
    {
        m_env.signIn();
        NativeAppState &store = m_env.store();
        NativeAppStateTestAccess access(store);
        NativeLibraryItem doc = Fixture::libraryItem(1, u"doc"_qs, u"This doc"_qs);
        NativeLibraryItem link = Fixture::libraryItem(2, u"link"_qs, u"Site"_qs, u"https://www.example.com/page"_qs, 10);
        NativeLibraryItem pdf = Fixture::libraryItem(3, u"document"_qs, u"Paper"_qs);
        pdf.metadata.insert(u"document_type"_qs, u"pdf"_qs);
        pdf.bodyText = QString(200, u'p');
        NativeLibraryItem other = Fixture::libraryItem(4, u"doc"_qs, QString());
        NativeLibraryItem sticker = Fixture::libraryItem(5, u"sticker"_qs, u"Note"_qs);
        access.setLibraryItems({doc, link, pdf, other, sticker});
        access.setFolders({Fixture::folder(10, std::nullopt, u"Work"_qs), Fixture::folder(11, std::nullopt, u"Home"_qs)});
        // Item 2 is put in folders 10 and 11, which exist, and in 99, which does not, to show that
        // a link to an unknown folder is skipped.
        access.setFolderItems({Fixture::link(10, 2), Fixture::link(11, 2), Fixture::link(99, 2)});
        NativeTrashEntry trashed;
        trashed.id = Fixture::uuid(7);
        trashed.title = u"Old"_qs;
        access.setTrashEntries({trashed});
        WorkspaceVM vm(store);
        DocMentionDirectory directory(vm, doc.id);

        const QList<DocMentionRecord> records = directory.mentionRecords();
        QStringList ids;
        for (const DocMentionRecord &r : records)
            ids << r.id.toString();
        QVERIFY(!ids.contains(doc.id.toString())); // never offers itself
        QVERIFY(!ids.contains(trashed.id.toString()));
        const auto siteRecord = std::find_if(records.cbegin(), records.cend(), [&](const DocMentionRecord &r) { return r.id == link.id; });
        QVERIFY(siteRecord != records.cend());
        QStringList folders = siteRecord->folderNames;
        // Sorted so that the comparison does not depend on the order in which the directory
        // collects the folders.
        folders.sort();
        QCOMPARE(folders, (QStringList{"Home", "Work"})); // the unknown folder adds nothing

        // Ids are passed in upper case and without braces, so display must match them by value and
        // not by their text.
        const auto upper = [](const NativeLibraryItem &i) { return i.id.toString(QUuid::WithoutBraces).toUpper(); };
        MentionDisplay d = directory.display(upper(link));
        QCOMPARE(d.meta, u"www.example.com"_qs);
        QCOMPARE(d.faviconHost, u"www.example.com"_qs);
        QCOMPARE(d.faviconCandidates().size(), 3);
        d = directory.display(upper(pdf));
        QCOMPARE(d.meta, u"PDF"_qs);
        QVERIFY(d.faviconHost.isEmpty());
        // The body has 200 characters, and the snippet is cut to the first 140.
        QCOMPARE(d.snippet.size(), 140);
        QCOMPARE(directory.display(upper(other)).meta, u"Quor Doc"_qs);
        QVERIFY(directory.display(upper(sticker)).noteHue.has_value());
        // An item in the trash keeps its title and gets the trash icon, but it counts as
        // unavailable and open() refuses it.
        d = directory.display(trashed.id.toString(QUuid::WithoutBraces));
        QVERIFY(d.unavailable);
        QCOMPARE(d.title, u"Old"_qs);
        QCOMPARE(d.icon, AppIcon::Trash);
        d = directory.display(u"not-a-uuid"_qs);
        QVERIFY(d.unavailable);
        QCOMPARE(d.icon, AppIcon::Sticker);
        QVERIFY(!directory.open(trashed.id.toString()));
        QVERIFY(!directory.open(u"x"_qs));

        // The index follows the workspace: a removed item shows as removed at once.
        access.setLibraryItems({doc, pdf});
        QVERIFY(directory.display(upper(link)).unavailable);
    }

    void mediaCenterFetchesOnce()
    {
        QStringList asked;
        QSet<QString> good{u"https://b.example/2"_qs};
        // The fetcher answers from memory and never suspends, so request() has run its whole chain
        // by the time it returns and the checks need no waiting. It records every address it is
        // asked for, in order.
        MentionMediaCenter media([&](QUrl url) -> QCoro::Task<std::optional<QImage>> {
            asked << url.toString();
            if (!good.contains(url.toString()))
                co_return std::nullopt;
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            co_return image;
        });
        const QUrl image(u"https://a.example/img"_qs), first(u"https://b.example/1"_qs), second(u"https://b.example/2"_qs);
        media.request(image, {first, second});
        // The image failed; the favicons were tried in order until one came.
        QCOMPARE(asked, (QStringList{image.toString(), first.toString(), second.toString()}));
        QVERIFY(media.firstCached({image, first, second}));
        // Three fetches gave a version of 3 although only one brought an image, so failures move
        // it on as well.
        QCOMPARE(media.imageVersion(), 3);
        // Failed and cached addresses are not asked again.
        media.request(image, {first, second});
        media.requestChain({first, second});
        QCOMPARE(asked.size(), 3);
    }

    // The slash menu, the format bar with its colours open and the assistant's card over an
    // editor, in light and dark (also into /tmp for a person to look at): each drawn at its
    // place in the theme's colours, the chosen row and the swatches' tones shown, every label
    // whole, and nothing drawn on the editor outside the floating widgets.
    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        Theme::shared().setOverride(dark);
        // The theme is shared by the whole process, and a failed check returns from the test
        // early. The guard clears the override on every way out, so that no later run inherits it.
        auto followSystem = qScopeGuard([] { Theme::shared().setOverride(std::nullopt); });
        QWidget editor;
        editor.resize(720, 420);
        editor.setAutoFillBackground(true);
        DocMenuList list(&editor);
        list.setEmptyText(u"No matches"_qs);
        // Entry 2 is the chosen row; the loop further down compares it with its neighbours 1 and
        // 3.
        list.setEntries(DocSlashMenu::entries(NativeAppLanguage::english, [](DocBlockModel::BlockType, int) {}, [] {}), 2);
        list.setMaxHeight(288);
        list.move(20, 20);
        DocFormatToolbar bar(&editor);
        DocRunFormat f;
        f.bold = true;
        f.textColor = u"red"_qs;
        bar.setFormat(f);
        bar.place(QRectF(480, 80, 80, 18), editor.size());
        NullHost host;
        host.blocks = {DocBlockModel()};
        DocAgentSession session(host);
        session.open(host.blocks[0].id, {});
        session.addReference(QUuid::createUuid());
        DocAgentPanel panel(session, {}, &editor);
        panel.setPanelWidth(320);
        panel.move(380, 200);
        editor.show();
        bar.openColors();
        // Lets pending layout and show events run, so that the picture is taken of the settled
        // widgets.
        QCoreApplication::processEvents();
        const QImage shot = editor.grab().toImage();
        shot.save(QStringLiteral("/tmp/docformat-views-%1.png").arg(dark ? u"dark"_qs : u"light"_qs));

        // The editor's ground is untouched outside the four floating widgets, and only
        // darkened by their shadows.
        const QColor ground = DS::bg().resolve(dark);
        const QList<QWidget *> shown{&list, &bar, bar.colorPopover(), &panel};
        QRegion floating, shadows;
        // geometry() is relative to a widget's parent, so these rectangles can be joined only
        // while all four widgets are direct children of the editor.
        for (const QWidget *widget : shown)
            floating += widget->geometry();
        for (const ShadowUnderlay *shadow : editor.findChildren<ShadowUnderlay *>(Qt::FindDirectChildrenOnly))
            if (shadow->isVisible())
                shadows += shadow->geometry();
        const QRegion bare = QRegion(editor.rect()) - floating - shadows;
        QVERIFY(!bare.isEmpty());
        for (const QRect &r : bare)
            QCOMPARE(Picture::inkIn(shot, r, ground, 1), 0);
        for (const QRect &r : shadows - floating)
            QCOMPARE(Picture::lighterIn(shot, r, ground), 0);

        // The menu: its card, the chosen row marked and no other, a title in each row.
        const QColor surface = DS::surface().resolve(dark);
        const QRect menu = Picture::placeIn(&list, &editor);
        QCOMPARE(Picture::at(shot, menu.topLeft() + QPoint(3, menu.height() / 2)).name(), surface.name());
        for (int entry : {1, 2, 3}) {
            // rowRect ignores scrolling, so this mapping is right only while the list is at its
            // top, as it is with entry 2 chosen.
            const QRect row = list.rowRect(entry).toAlignedRect().translated(menu.topLeft());
            // The chosen row's colour is translucent, so the expected value is that colour laid
            // over the card's surface.
            const QColor fill = entry == list.selectedIndex() ? Picture::over(DS::actionMuted().resolve(dark), surface) : surface;
            const QColor drawn = Picture::at(shot, QPoint(row.left() + 3, row.center().y()));
            QVERIFY2(Picture::distance(drawn, fill) <= 1, qPrintable(drawn.name() + u" for "_qs + fill.name()));
            QVERIFY(Picture::inkIn(shot, row, fill) > 20);
        }

        // The bar and its colour card are raised cards with a drawn icon on every button.
        const QColor raised = DS::surfaceRaised().resolve(dark);
        QCOMPARE(Picture::commonColor(shot, Picture::placeIn(&bar, &editor)).name(), raised.name());
        for (const QAbstractButton *button : bar.findChildren<QAbstractButton *>()) {
            const QRect r = Picture::placeIn(button, &editor);
            QVERIFY2(Picture::inkIn(shot, r, Picture::commonColor(shot, r)) > 10, qPrintable(button->toolTip()));
        }
        DocFormatPopover *colors = bar.colorPopover();
        QVERIFY(colors->isVisible());
        QCOMPARE(Picture::commonColor(shot, Picture::placeIn(colors, &editor)).name(), raised.name());
        // Swatches: the text row, then the highlight row, in the palette's order. A
        // highlight swatch is filled with its tone; a text swatch's letter is drawn in it.
        const QList<QAbstractButton *> swatches = colors->findChildren<QAbstractButton *>();
        const QStringList keys = DocFormatToolbar::paletteKeys();
        QCOMPARE(swatches.size(), 2 * keys.size());
        // The loop leaves out the first key. color() is dereferenced without a check, so each
        // later key needs both a text and a highlight tone.
        for (int i = 1; i < keys.size(); ++i) {
            const QRect text = Picture::placeIn(swatches.at(i), &editor);
            // The inset of 6 keeps the swatch's edge out of the search. The letter's smoothed
            // strokes may not reach the full tone, which is why the next check allows a distance
            // of 48 instead of asking for equality.
            const QColor letter = Picture::strongest(shot, text.adjusted(6, 6, -6, -6), surface);
            QVERIFY2(Picture::distance(letter, TextColorPalette::color(keys.at(i), false)->resolve(dark)) <= 48,
                     qPrintable(keys.at(i) + u" letter "_qs + letter.name()));
            const QRect tone = Picture::placeIn(swatches.at(keys.size() + i), &editor);
            QCOMPARE(Picture::at(shot, tone.topLeft() + QPoint(4, tone.height() / 2)).name(),
                     TextColorPalette::color(keys.at(i), true)->resolve(dark).name());
        }

        // The assistant's card.
        QCOMPARE(Picture::commonColor(shot, Picture::placeIn(&panel, &editor)).name(), surface.name());

        const QStringList faults = Picture::labelFaults(&editor, &editor, shot);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_qs)));
    }
};

// Creates the application object that widgets need, then runs the test slots. The include after it
// brings in the code Qt generates for Q_OBJECT, which is needed here because the class is declared
// in a source file and not in a header.
QTEST_MAIN(TestDocFormatViews)
#include "tst_docformat.moc"
