// The library grid and list under the offscreen platform: which form a width
// shows, where cards land and what a pointer on them reaches, the menu each card
// offers, and how pictures that arrive late change a card.

#include "DesignSystem/Cards.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "Library/LibraryCardPainter.h"
#include "Library/LibraryGridView.h"
#include "Library/LibraryHover.h"
#include "Library/LibraryImages.h"
#include "Library/LibraryListView.h"
#include "Library/LibraryMasonryView.h"
#include "Library/LibraryRules.h"
#include "Library/LibraryViewActions.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include "../workspace/WorkspaceFixtures.h"
#include "LayoutChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <algorithm>

using namespace Fixture;
using LibraryRules::Face;

// Drives the library grid, the list and the rules behind them, with a new store and WorkspaceVM
// for every test and data row. Pictures come from two scripted sources installed for the whole
// run, so a test decides which address answers, fails or keeps waiting. A picture arrives in
// steps: a paint asks for it, the source answers, and a thread pool makes it to size, which is why
// picture tests paint, lay out again and wait for fitting() to reach zero. Expected geometry often
// comes from a second view laid out from scratch instead of written numbers. Pointer input is sent
// straight to the viewports, and its effect is read from the VM, the hover state or the menu.
Q_DECLARE_METATYPE(WorkspaceRecord)

namespace {

// Answers from a script: per address an image, a failure (null image), or no answer yet.
class ScriptedImages : public RemoteImageSource {
public:
    // An entry with a null image is a failed load, and a missing entry is a load without an answer
    // yet. load therefore asks contains(), because the value alone would be null in both cases.
    QHash<QString, QImage> answers;
    QSet<QString> pendingUrls;
    // Holds one callback per address: a second load of an address that is still waiting replaces
    // the first callback. The keys match pendingUrls, since load adds to both and answer removes
    // from both.
    QHash<QString, std::function<void(const QImage &)>> waiting;
    int loads = 0;

    // A scripted address calls done before load returns, so the caller gets its picture inside its
    // own request. Any other address keeps done until answer() is called. The int and the QObject
    // play no part.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        ++loads;
        if (answers.contains(url.toString())) {
            done(answers.value(url.toString()));
        } else {
            pendingUrls.insert(url.toString());
            waiting.insert(url.toString(), std::move(done));
        }
    }
    // Answers a load that is waiting; false when none is.
    bool answer(const QString &url, const QImage &image)
    {
        // take removes the entry before the callback runs, so a load of the same address made from
        // inside done is stored as a new wait. For an address nobody asked for it gives an empty
        // function, which tests as false.
        const auto done = waiting.take(url);
        if (!done)
            return false;
        pendingUrls.remove(url);
        done(image);
        return true;
    }
    void clear()
    {
        // Waiting callbacks are dropped without being called, as they belong to views of a test
        // that has ended.
        answers.clear();
        pendingUrls.clear();
        waiting.clear();
    }
};

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // untitledCardsSayUntitledAndBareImagesHaveNoShade compares a drawn pixel with exactly this
    // colour, so the two must change together.
    image.fill(QColor(80, 140, 200));
    return image;
}

WorkspaceRecord note(int n, const QString &title, const QString &body = {})
{
    NativeLibraryItem item = libraryItem(n, QStringLiteral("sticker"), title);
    // Without a body, bodyText stays as libraryItem left it and is not set to an empty string.
    if (!body.isEmpty())
        item.bodyText = body;
    return WorkspaceRecord::ofLibrary(item);
}

WorkspaceRecord imageRecord(int n, const QString &preview, const QString &title = {})
{
    NativeLibraryItem item = libraryItem(n, QStringLiteral("image"), title);
    if (!preview.isEmpty())
        item.imageURL = QUrl(preview);
    return WorkspaceRecord::ofLibrary(item);
}

WorkspaceRecord webRecord(int n, const QString &url, const QString &preview = {})
{
    NativeLibraryItem item = libraryItem(n, QStringLiteral("link"), QStringLiteral("Link %1").arg(n), url);
    if (!preview.isEmpty())
        item.imageURL = QUrl(preview);
    return WorkspaceRecord::ofLibrary(item);
}

// Notes whose bodies make cards of several heights.
QList<WorkspaceRecord> mixedNotes(int count)
{
    // The title padding is i % 4 * 12 letters, so 12, 24, 36 and 0 for notes 1 to 4, and every
    // third note has no body. The pattern repeats after 12 notes. Numbers start at 1 while rows
    // start at 0, so row 4 holds uuid(5), which the click and hover tests rely on.
    QList<WorkspaceRecord> records;
    for (int i = 1; i <= count; ++i)
        records << note(i, QStringLiteral("Note %1 %2").arg(i).arg(QString(i % 4 * 12, QLatin1Char('w'))),
                        i % 3 ? QStringLiteral("body line one\nbody line two") : QString());
    return records;
}

// The event goes directly to the widget and is handled before this returns; the real cursor does
// not move. button is the one that changed and buttons are those held afterwards: a left release
// passes LeftButton and then NoButton, and a plain move passes NoButton twice.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, const QPointF &at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QList<AppIcon> icons(const QList<QuorrelMenuItem> &items)
{
    // Keeps the order of the items, so one comparison checks both which entries a menu has and
    // where they stand.
    QList<AppIcon> out;
    for (const QuorrelMenuItem &item : items)
        out << item.icon;
    return out;
}

} // namespace

// Qt Test runs the private slots in order of declaration. initTestCase, init and cleanup are names
// it reserves for the start of the run and for before and after each test.
class TestLibraryViews : public QObject {
    Q_OBJECT

    std::unique_ptr<NativeAppState> m_store;
    // Built on *m_store, so it has to go before the store does. cleanup resets it first, and being
    // declared later gives the same order on destruction.
    std::unique_ptr<WorkspaceVM> m_vm;
    // Members and not locals, because initTestCase hands their addresses to RemoteImageSource once
    // and they must last for all tests.
    ScriptedImages m_images;
    ScriptedImages m_icons;

private slots:
    void initTestCase()
    {
        RemoteImageSource::setThumbnails(&m_images);
        RemoteImageSource::setSiteIcons(&m_icons);
        // false pins the light theme, as render() shows, so the desktop's own setting does not
        // decide what is painted.
        Theme::shared().setOverride(false);
    }

    // Runs before each data row too, so no selection, section or scripted picture carries over.
    // Reduced motion is switched off here because some tests turn it on and do not undo it.
    void init()
    {
        m_store = std::make_unique<NativeAppState>();
        m_vm = std::make_unique<WorkspaceVM>(*m_store);
        m_images.clear();
        m_icons.clear();
        Theme::shared().setReduceMotionOverride(false);
    }

    void cleanup()
    {
        m_vm.reset();
        m_store.reset();
    }

    // ---- Grid or list ----

    void formFollowsWidth_data()
    {
        // Between 572 and 580 the answer depends on the form already shown: 575 after 571.9 stays
        // a list, while 572 after 600 stays a grid. Each row is therefore a sequence of widths and
        // not a single one.
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<int>("isList"); // -1: not decided
        QTest::addColumn<bool>("lastChangeAnimated");
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("first width below the edge: list, at once") << QList<qreal>{571.9} << 1 << false << false;
        QTest::newRow("first width at the edge: grid, at once") << QList<qreal>{572} << 0 << false << false;
        QTest::newRow("a list stays a list below 580") << QList<qreal>{571.9, 575, 579.9} << 1 << false << false;
        QTest::newRow("a list turns into a grid at 580, animated")
            << QList<qreal>{500, 575, 579.9, 580} << 0 << true << false;
        QTest::newRow("a grid stays a grid down to 572") << QList<qreal>{600, 572} << 0 << false << false;
        QTest::newRow("a grid turns into a list below 572, animated") << QList<qreal>{600, 572, 571.9} << 1 << true << false;
        QTest::newRow("collapsed widths decide nothing") << QList<qreal>{0, 1} << -1 << false << false;
        QTest::newRow("a collapsed width keeps the form") << QList<qreal>{900, 1, 0} << 0 << false << false;
        QTest::newRow("reduce motion: no animation") << QList<qreal>{900, 500} << 1 << false << true;
    }

    void formFollowsWidth()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(int, isList);
        QFETCH(bool, lastChangeAnimated);
        QFETCH(bool, reduceMotion);
        std::optional<bool> form;
        bool animated = false;
        // The form found for one width is passed in with the next. For 500, 575, 579.9, 580 the
        // first call gives a list, the next two give no change, and 580 gives a grid. Since
        // nextForm returns nothing when the form stays, animated describes the last change and not
        // the last width.
        for (qreal w : widths)
            if (const auto change = LibraryRules::nextForm(form, w, reduceMotion)) {
                form = change->isList;
                animated = change->animated;
            }
        // Three outcomes share one int: -1 for undecided, 0 for grid and 1 for list.
        QCOMPARE(form.has_value() ? int(*form) : -1, isList);
        QCOMPARE(animated, lastChangeAnimated);
    }

    void viewSwitchesFormsWithItsWidth_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<bool>("showsList");
        QTest::addColumn<bool>("fading");
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("first decision does not fade") << QList<int>{572} << false << false << false;
        QTest::newRow("list to grid fades the grid up") << QList<int>{500, 575, 579, 580} << false << true << false;
        // A widget's width is a whole number, so 571 and 579 do here what 571.9 and 579.9 do in
        // the rule test.
        QTest::newRow("grid to list fades the list up") << QList<int>{600, 572, 571} << true << true << false;
        QTest::newRow("hysteresis keeps the list") << QList<int>{571, 579} << true << false << false;
        QTest::newRow("reduce motion switches without fade") << QList<int>{600, 500} << true << false << true;
    }

    void viewSwitchesFormsWithItsWidth()
    {
        QFETCH(QList<int>, widths);
        QFETCH(bool, showsList);
        QFETCH(bool, fading);
        QFETCH(bool, reduceMotion);
        Theme::shared().setReduceMotionOverride(reduceMotion);
        LibraryGridView view(*m_vm);
        view.setRecords(mixedNotes(6));
        // The first width reaches the view as it is shown, as in a window.
        view.resize(widths.first(), 400);
        view.show();
        // mid(1) skips the width the view was shown with. A row with one width makes no further
        // resize, so it tests the first decision alone.
        for (int w : widths.mid(1))
            view.resize(w, 400);
        // isList is an optional, so this also fails if the view has not decided yet.
        QCOMPARE(view.isList(), std::optional(showsList));
        QCOMPARE(view.list()->isVisible(), showsList);
        QCOMPARE(view.grid()->isVisible(), !showsList);
        QCOMPARE(view.isFading(), fading);
        if (fading) {
            // The event loop has not been run by the test since the last resize, so the fade is
            // still near its start; the wait below then lets it run to its end.
            QVERIFY(view.fadeOpacity() < 1);
            QTRY_VERIFY(!view.isFading());
            QCOMPARE(view.fadeOpacity(), 1.0);
            // Full opacity is not enough: a graphics effect left on the widget would keep sending
            // each of its repaints through an extra offscreen picture. The cast gives both
            // branches one pointer type.
            QCOMPARE((showsList ? static_cast<QWidget *>(view.list()) : view.grid())->graphicsEffect(), nullptr);
        }
    }

    void undecidedViewShowsTheList()
    {
        LibraryGridView view(*m_vm);
        // Tests that the optional is empty, not that it holds false: the view was neither sized
        // nor shown, so no width has been judged.
        QVERIFY(!view.isList());
        QCOMPARE(view.scrollArea(), view.list());
        // isHidden is asked and not isVisible, because a child of a window that was never shown is
        // not visible in either case.
        QVERIFY(!view.list()->isHidden());
        QVERIFY(view.grid()->isHidden());
    }

    void contentMarginsAreNotPartOfTheMeasuredWidth()
    {
        LibraryGridView view(*m_vm);
        view.setContentMargins(QMargins(24, 40, 24, 16));
        // The side margins take 24 + 24 = 48. A width of 619 leaves 571 and gives a list, although
        // 619 itself would be wide enough for a grid; 628 leaves 580, where the list turns into a
        // grid.
        view.resize(571 + 48, 400);
        view.show();
        QCOMPARE(view.isList(), std::optional(true));
        view.resize(580 + 48, 400);
        QCOMPARE(view.isList(), std::optional(false));
    }

    // ---- Grid placement ----

    void columnCount_data()
    {
        // Each further column takes 292 pixels more: 572, 864, 1156, 1448. From 864 on, two rows
        // stand on either side of each step to catch an error of one pixel, and the last row shows
        // that five is the limit.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("300") << 300 << 1;
        QTest::newRow("572") << 572 << 2;
        QTest::newRow("863") << 863 << 2;
        QTest::newRow("864") << 864 << 3;
        QTest::newRow("1155") << 1155 << 3;
        QTest::newRow("1156") << 1156 << 4;
        QTest::newRow("1447") << 1447 << 4;
        QTest::newRow("1448") << 1448 << 5;
        QTest::newRow("2400 stays at five") << 2400 << 5;
    }

    void columnCount()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        LibraryRecordsModel records;
        records.apply(mixedNotes(12));
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(width, 600);
        // Lays the cards out at the new width at once, so the rectangles read below cannot date
        // from before the resize.
        grid.layoutNow();
        QCOMPARE(grid.columnCount(), columns);
        // Cards fill their column and never overlap.
        for (int row = 0; row < records.rowCount(); ++row) {
            QCOMPARE(grid.cardRect(row).width(), grid.columnWidth());
            // Starting at row + 1 compares each pair once, which makes 66 pairs for 12 cards.
            for (int other = row + 1; other < records.rowCount(); ++other)
                QVERIFY(!grid.cardRect(row).intersects(grid.cardRect(other)));
        }
    }

    // A large library shows its first screens at once; the cards below are measured on
    // later turns, after which the layout is the one measuring everything would give.
    void cardsBelowTheFirstScreensAreMeasuredLater()
    {
        LibraryRecordsModel records;
        // Far more cards than a view 600 high can show, so a large part of them starts with
        // estimated heights.
        records.apply(mixedNotes(1500));
        LibraryMasonryView grid(*m_vm, &records);
        grid.resize(900, 600);
        // The first frame does not wait for the measuring below it.
        struct FirstPaint : QObject {
            LibraryMasonryView *grid;
            std::optional<bool> estimated;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // Only the first Paint event is noted, and returning false in every case lets the
                // viewport go on to handle it. If no paint ever came, estimated would stay empty
                // and the comparison with true would fail as well.
                if (e->type() == QEvent::Paint && !estimated)
                    estimated = grid->hasEstimates();
                return false;
            }
        } firstPaint;
        firstPaint.grid = &grid;
        // firstPaint is declared after grid and so is destroyed first; Qt then takes it off the
        // viewport's filters by itself.
        grid.viewport()->installEventFilter(&firstPaint);
        grid.show();
        // Turns of posted work before the window system has shown the window (as happens
        // while a new window waits for the display server) do not measure ahead of it.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::sendPostedEvents();
        QVERIFY(grid.hasEstimates());
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // repaint() paints before it returns, so the filter has its reading by the next line even
        // if being exposed did not cause a paint yet.
        grid.viewport()->repaint();
        QCOMPARE(firstPaint.estimated, std::optional<bool>(true));
        QTRY_VERIFY(!grid.hasEstimates());
        // Builds a second grid over the same model and compares it card by card. A failing
        // QCOMPARE returns only from this lambda: the failure is recorded, but the test itself
        // goes on.
        const auto sameAsMeasuringEverything = [&] {
            LibraryMasonryView exact(*m_vm, &records);
            exact.resize(900, 600);
            exact.show();
            exact.layoutNow(); // every card measured at once
            QCOMPARE(exact.contentHeight(), grid.contentHeight());
            for (int row = 0; row < records.rowCount(); ++row)
                QCOMPARE(grid.cardRect(row), exact.cardRect(row));
        };
        sameAsMeasuringEverything();
        // Once all is measured, a card added first and one retitled far below are measured
        // by the next slices, the others keeping their heights.
        QList<WorkspaceRecord> changed = records.rows();
        // The id 5000 is outside 1 to 1500, so this is a new record and not a changed one.
        changed.prepend(note(5000, QStringLiteral("A new note with a title long enough to wrap over lines"), QString()));
        // The prepend moved every old row down by one, so index 1200 now holds note 1200, which
        // stood at row 1199. Keeping its id makes this a new title for the same record instead of
        // a removal and an insertion.
        changed[1200] = note(1200, QStringLiteral("Retitled %1").arg(QString(40, QLatin1Char('w'))), QString());
        records.apply(changed);
        QCoreApplication::sendPostedEvents(); // the layout the change scheduled
        // hasEstimates was false before the change. Without the posted layout above, this wait
        // could end at once, before the new cards were counted as unmeasured.
        QTRY_VERIFY(!grid.hasEstimates());
        sameAsMeasuringEverything();
    }

    // A paint of part of the grid (a panel over it repaints what lies beneath) draws
    // there what a paint of the whole grid does: the cards it leaves out lie outside.
    void aPartialPaintMatchesTheWholeGridsPaint()
    {
        LibraryRecordsModel records;
        records.apply(mixedNotes(60));
        LibraryMasonryView grid(*m_vm, &records);
        grid.resize(900, 600);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Measures every card first, so that the whole paint and the partial ones are drawn from
        // one and the same layout.
        grid.layoutNow();
        QWidget *viewport = grid.viewport();
        const auto paint = [&](const QRegion &region) {
            QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents, and a partial paint leaves the pixels outside
            // its region alone.
            image.fill(Qt::transparent);
            // The region's corner lands at the offset given: the image keeps the viewport's places.
            viewport->render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
            return image;
        };
        const QImage whole = paint(QRegion(viewport->rect()));
        // A piece across several cards, a strip down the left edge, a thin band at the bottom and
        // a spot of 3 by 3 pixels, so that the cards are cut in different ways.
        for (const QRect &part : {QRect(250, 130, 200, 150), QRect(0, 0, 40, 600), QRect(600, 590, 300, 10),
                                  QRect(444, 300, 3, 3)}) {
            const QImage partial = paint(QRegion(part));
            // The parts are given for a grid of 900 by 600, but a scroll bar can leave the
            // viewport smaller, so only what lies inside it is compared.
            const QRect inside = part.intersected(viewport->rect());
            QCOMPARE(partial.copy(inside), whole.copy(inside));
        }
    }

    // Row changes reach a laid-out grid as insertions, removals, moves, a layout change
    // or changed rows; the heights it keeps by row follow them, so the cards stand
    // where a grid laid out afresh over the new rows puts them.
    void rowChangesLayOutAsAFreshGrid_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"added first", "two removed", "one moved", "all reversed", "one retitled",
                                   "added, removed and retitled"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void rowChangesLayOutAsAFreshGrid()
    {
        QFETCH(QString, change);
        const QList<WorkspaceRecord> base = mixedNotes(40);
        QList<WorkspaceRecord> next = base;
        // Carries the id of the note at row 7, so putting it there changes the contents of one
        // record and leaves the set of ids as it was.
        const WorkspaceRecord longer = note(8, QStringLiteral("Note 8 ") + QString(90, QLatin1Char('w')));
        if (change == u"added first") {
            next.prepend(note(100, QStringLiteral("A new note with a title long enough to wrap onto a second line")));
        } else if (change == u"two removed") {
            // The higher index goes first; removing 5 first would move the other note to row 16.
            next.removeAt(17);
            next.removeAt(5);
        } else if (change == u"one moved") {
            next.move(3, 30);
        } else if (change == u"all reversed") {
            std::reverse(next.begin(), next.end());
        } else if (change == u"one retitled") {
            next[7] = longer;
        } else {
            // Combines three kinds of change in one apply. Row 7 lies above both the removal at 20
            // and the insertion at 11, so neither shifts it.
            next.removeAt(20);
            next[7] = longer;
            next.insert(11, note(101, QStringLiteral("Inserted")));
        }

        LibraryRecordsModel records;
        records.apply(base);
        LibraryMasonryView grid(*m_vm, &records);
        grid.resize(900, 600);
        grid.show();
        // Gives the grid heights to carry over. Without this layout the one after the change would
        // have nothing to keep, and the comparison would say nothing about rows being followed.
        grid.layoutNow();
        records.apply(next);
        grid.layoutNow();

        // A separate model that receives the final rows in one go, so the grid over it never sees
        // an insertion, removal or move.
        LibraryRecordsModel fresh;
        fresh.apply(next);
        LibraryMasonryView exact(*m_vm, &fresh);
        exact.resize(900, 600);
        exact.show();
        exact.layoutNow();
        QCOMPARE(grid.contentHeight(), exact.contentHeight());
        for (int row = 0; row < fresh.rowCount(); ++row)
            QCOMPARE(grid.cardRect(row), exact.cardRect(row));
    }

    void pointerFindsTheCardUnderIt()
    {
        LibraryRecordsModel records;
        records.apply(mixedNotes(40));
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(900, 500);
        grid.layoutNow();
        QCOMPARE(grid.columnCount(), 3);
        // With more than 1000 pixels of cards in a view 500 high, the offset 333 and the maximum
        // are both real scroll positions.
        QVERIFY(grid.contentHeight() > 1000);

        for (int offset : {0, 333, grid.verticalScrollBar()->maximum()}) {
            grid.verticalScrollBar()->setValue(offset);
            // What the column search finds is what a scan of every card finds.
            QSet<int> scanned;
            const QRectF visible(0, 0, grid.viewport()->width(), grid.viewport()->height());
            // cardRect is given in viewport coordinates and moves with the scroll bar. A card
            // counts as visible when its vertical span meets the viewport, and merely touching an
            // edge is enough.
            for (int row = 0; row < records.rowCount(); ++row)
                if (grid.cardRect(row).bottom() >= visible.top() && grid.cardRect(row).top() <= visible.bottom())
                    scanned.insert(row);
            const QList<int> found = grid.visibleRows();
            // Compared as sets, because the order in which visibleRows lists the cards does not
            // matter here.
            QCOMPARE(QSet<int>(found.cbegin(), found.cend()), scanned);
            for (int row : found) {
                const QPointF centre = grid.cardRect(row).center();
                // A card that is partly scrolled off can have its centre outside the viewport,
                // where no lookup is expected to find it.
                if (visible.contains(centre))
                    QCOMPARE(grid.indexAt(centre.toPoint()).row(), row);
            }
        }
        // The gap between the first two columns holds no card.
        const qreal gapX = grid.columnWidth() + LibraryRules::gridSpacing / 2;
        // The first column starts at x = 0, so its width plus half the spacing is the middle of
        // the gap. The gap runs the whole height, so y = 40 is good at any scroll position,
        // including the end where the loop left the view.
        QVERIFY(!grid.indexAt(QPoint(int(gapX), 40)).isValid());
        QVERIFY(!grid.indexAt(QPoint(grid.viewport()->width() + 5, 40)).isValid());
    }

    void searchResultsAreAsTallAsTheirCards()
    {
        LibraryGridView view(*m_vm);
        // With scrolling off, the view's own height of 100 no longer limits the form inside it:
        // grid and list become as tall as their contents, and the scroll range is zero.
        view.setScrolls(false);
        view.setContentMargins(QMargins(0, 10, 0, 6));
        view.setRecords(mixedNotes(5));
        view.resize(900, 100);
        view.show();
        view.grid()->layoutNow();
        // The 16 is the top and bottom margin, 10 + 6. Rounding up keeps a fraction of a pixel at
        // the foot of the last card from being cut off.
        QCOMPARE(view.grid()->height(), qCeil(view.grid()->contentHeight()) + 16);
        QCOMPARE(view.grid()->verticalScrollBar()->maximum(), 0);

        view.resize(400, 100);
        QCOMPARE(view.isList(), std::optional(true));
        // Five rows, each with its gap, then 16 for the margins and 1 more. The row height and gap
        // are added and cut to a whole number before they are multiplied.
        QCOMPARE(view.list()->height(),
                 5 * int(LibraryCardPainter::rowHeight + LibraryCardPainter::rowGap) + 16 + 1);
    }

    // ---- Cards ----

    void cardFace_data()
    {
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<Face>("face");
        QTest::addColumn<bool>("showsEdit");
        const auto kind = [](const QString &k) { return WorkspaceRecord::ofLibrary(libraryItem(1, k)); };
        QTest::newRow("image") << kind(QStringLiteral("image")) << Face::image << true;
        // Kinds are compared with regard to case, so "Image" is treated like an unknown kind and
        // gets the web face.
        QTest::newRow("Image is no image") << kind(QStringLiteral("Image")) << Face::web << true;
        QTest::newRow("sticker") << kind(QStringLiteral("sticker")) << Face::note << true;
        QTest::newRow("document") << kind(QStringLiteral("document")) << Face::document << true;
        QTest::newRow("doc") << kind(QStringLiteral("doc")) << Face::doc << true;
        QTest::newRow("canvas has no edit") << kind(QStringLiteral("canvas")) << Face::canvas << false;
        QTest::newRow("table has no edit") << kind(QStringLiteral("table")) << Face::table << false;
        QTest::newRow("unknown kind") << kind(QStringLiteral("podcast")) << Face::web << true;
        QTest::newRow("read-later item")
            << WorkspaceRecord::ofDeferred(deferredItem(2, DeferredItemType::readLater)) << Face::web << true;
    }

    void cardFace()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(Face, face);
        QFETCH(bool, showsEdit);
        QCOMPARE(LibraryRules::face(record), face);
        QCOMPARE(LibraryRules::cardShowsEdit(LibraryRules::face(record)), showsEdit);
    }

    void selectionOnlyInTheLibrarySection()
    {
        const WorkspaceRecord record = note(1, QStringLiteral("n"));
        // The same record and id give both answers, depending on the last argument alone; another
        // id or no id at all selects nothing.
        QVERIFY(LibraryRules::isSelected(record, uuid(1), true));
        QVERIFY(!LibraryRules::isSelected(record, uuid(1), false));
        QVERIFY(!LibraryRules::isSelected(record, uuid(2), true));
        QVERIFY(!LibraryRules::isSelected(record, std::nullopt, true));
    }

    void imageCardTakesItsPicturesShape()
    {
        const QString wide = QStringLiteral("https://img.example.com/wide.png");
        const QString broken = QStringLiteral("https://img.example.com/broken.png");
        // Gets no answer in the script, so it keeps waiting through the whole test.
        const QString slow = QStringLiteral("https://img.example.com/slow.png");
        m_images.answers.insert(wide, picture(1200, 300));
        m_images.answers.insert(broken, QImage());
        LibraryRecordsModel records;
        records.apply({imageRecord(1, wide), imageRecord(2, broken), imageRecord(3, slow), imageRecord(4, {}),
                       webRecord(5, QStringLiteral("https://site.example.com/a"), broken),
                       webRecord(6, QStringLiteral("https://site.example.com/b"), slow)});
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(1500, 900);
        grid.layoutNow();
        // Taken before any paint, so no picture has been asked for and the web card still has room
        // for its preview. Rows count from 0: cardRect(4) belongs to record 5.
        const qreal before5 = grid.cardRect(4).height();
        grid.grab(); // paints, which asks for the pictures
        grid.layoutNow();
        const qreal w = grid.columnWidth();
        // The picture is 1200 by 300, four times as wide as high, so at column width w it is w / 4
        // high.
        QCOMPARE(grid.cardRect(0).height(), w / 4);
        // A failed load, a load still waiting and a record without an address share one
        // placeholder height.
        QCOMPARE(grid.cardRect(1).height(), LibraryCardPainter::imagePlaceholderHeight);
        QCOMPARE(grid.cardRect(2).height(), LibraryCardPainter::imagePlaceholderHeight);
        QCOMPARE(grid.cardRect(3).height(), LibraryCardPainter::imagePlaceholderHeight);
        // A failed preview takes its band out of the web card; one still loading keeps it.
        const qreal band = (w - 2 * LibraryCardPainter::cardPadding) * 3 / 4 + 12;
        QCOMPARE(grid.cardRect(4).height(), before5 - band);
        QCOMPARE(grid.cardRect(5).height(), before5);
        // Proves that the slow picture was asked for; otherwise the unchanged heights above would
        // hold for the wrong reason.
        QVERIFY(m_images.pendingUrls.contains(slow));
    }

    void untitledCardsSayUntitledAndBareImagesHaveNoShade()
    {
        const WorkspaceRecord doc = WorkspaceRecord::ofLibrary(libraryItem(1, QStringLiteral("doc")));
        QCOMPARE(LibraryCardPainter::displayTitle(doc, NativeAppLanguage::english), QStringLiteral("Untitled"));

        // A picture without title or note is drawn edge to edge: its corner pixels are the picture's.
        const QString url = QStringLiteral("https://img.example.com/p.png");
        m_images.answers.insert(url, picture(400, 300));
        LibraryImages images(&m_images, false);
        // The script answers inside this call, so the picture is already known when the card is
        // first drawn.
        images.request(QUrl(url));
        LibraryCardPainter::Context c;
        c.thumbnails = &images;
        // A colour at the card's foot; none when the picture was never made to size.
        const auto drawn = [&](const WorkspaceRecord &record) -> std::optional<QColor> {
            // 300 by 225 has the same 4 to 3 shape as the 400 by 300 picture, so the picture fills
            // the card exactly.
            QImage out(300, 225, QImage::Format_ARGB32_Premultiplied);
            // The first drawing has the picture made to size off the main thread; the second shows it.
            for (int pass = 0; pass < 2; ++pass) {
                // Cleared for each pass, so the pixel read at the end comes from the second
                // drawing alone.
                out.fill(Qt::transparent);
                QPainter p(&out);
                LibraryCardPainter::paintCard(p, QRectF(0, 0, 300, 225), record, c);
                p.end();
                // Waits with the event loop running until the sized picture has been handed over.
                // The lambda returns an optional so that a timeout shows as a failed QVERIFY and
                // not as a wrong colour.
                if (!QTest::qWaitFor([&] { return images.fitting() == 0; }, 5000))
                    return std::nullopt;
            }
            return out.pixelColor(150, 220);
        };
        // A title made only of blanks and a newline counts as no title.
        const std::optional<QColor> bare = drawn(imageRecord(2, url, QStringLiteral("  \n ")));
        QVERIFY(bare);
        QCOMPARE(*bare, QColor(80, 140, 200));
        const std::optional<QColor> shaded = drawn(imageRecord(3, url, QStringLiteral("Title")));
        QVERIFY(shaded);
        // The shade lies over the foot of the picture and darkens it, so a lower lightness at the
        // same pixel shows that it was drawn.
        QVERIFY(shaded->lightness() < bare->lightness());
    }

    // A wrapped text is cut only on its last kept line: a line the wrap ended at a space is
    // drawn whole, never "…" in the middle of a sentence that goes on below it.
    void wrappedLinesAreCutOnlyAtTheEnd()
    {
        const QString body = QStringLiteral("Buy milk and call Anna about the trip and book the hotel");
        const WorkspaceRecord sticker = note(1, QStringLiteral("Errands for the long weekend away"), body);
        const QChar ellipsis(0x2026);
        LibraryCardPainter::Context c;
        // Where a text wraps depends on the width, so 87 widths are tried, from 160 to 418; a
        // single one could miss the case.
        for (int width = 160; width <= 420; width += 3) {
            const qreal height = LibraryCardPainter::cardHeight(sticker, width, c);
            // Records the pieces of text that are drawn, with their places, so the wrapped lines
            // can be read back as strings.
            layoutchecks::TextRecordingDevice device(QSize(width, qCeil(height)));
            QPainter p(&device);
            LibraryCardPainter::paintCard(p, QRectF(0, 0, width, height), sticker, c);
            p.end();
            QList<layoutchecks::TextRun> runs = device.runs();
            // Sorted from top to bottom, so the run after i is the next one down and the last run
            // is the lowest text on the card.
            std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.box.top() < b.box.top(); });
            // Stops one short of the end because the last run may carry the ellipsis. An empty
            // list makes no check.
            for (qsizetype i = 0; i + 1 < runs.size(); ++i)
                QVERIFY2(!runs.at(i).text.contains(ellipsis),
                         qPrintable(QStringLiteral("width %1: \"%2\" is cut, and \"%3\" follows it")
                                        .arg(width)
                                        .arg(runs.at(i).text, runs.at(i + 1).text)));
        }
    }

    // A picture that arrives repaints only the cards that draw it, and what the view then
    // shows is what a whole repaint draws: a second address of the same picture, a site
    // icon, and a lifted card reaching past its rectangle are all brought up to date.
    void arrivingPicturesRepaintOnlyTheirCards()
    {
        // Without motion the lift reaches its full height in one step, so no animation frame can
        // add repaints of its own.
        Theme::shared().setReduceMotionOverride(true);
        const QString shared = QStringLiteral("https://img.example.com/shared.png");
        const QString preview = QStringLiteral("https://img.example.com/preview.png");
        const QString site = QStringLiteral("https://blog.example.net/post");
        // The address comes from the rule that rowRules checks for a row without a favicon of its
        // own, so the script can answer exactly what the card asks for.
        const QString icon = BookmarkSourceLine::iconAddress(QUrl(site), std::nullopt)->toString();
        QList<WorkspaceRecord> list = mixedNotes(12);
        // Inserted from low to high, so each record keeps the row it is given: the shared picture
        // at 1 and 5, the preview at 3, the site icon at 4, with notes at 0 and 2.
        list.insert(1, imageRecord(101, shared + QStringLiteral("#a"), QStringLiteral("Harbour")));
        list.insert(3, webRecord(103, QStringLiteral("https://news.example.org/story"), preview));
        list.insert(4, webRecord(104, site));
        list.insert(5, imageRecord(102, shared + QStringLiteral("#b"))); // one key with #a, under it
        LibraryRecordsModel records;
        records.apply(list);
        LibraryMasonryView grid(*m_vm, &records);
        grid.resize(900, 1400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.layoutNow();

        // Pictures are made to size on their own pool: held there until the view is drawn
        // with their placeholders, so that their arrival comes after.
        QThreadPool *pool = LibraryImages::fittingPool();
        const int threads = pool->maxThreadCount();
        QSemaphore held;
        // One blocking job for each thread leaves none free, so the jobs that make pictures to
        // size have to queue behind them.
        for (int i = 0; i < threads; ++i)
            pool->start([&held] { held.acquire(); });
        // If a check below fails and returns, this frees the blocked threads and waits for them.
        // They use the local held, which is declared earlier and so still exists while the guard
        // runs.
        auto release = qScopeGuard([&] {
            held.release(threads);
            pool->waitForDone();
        });
        grid.viewport()->repaint(); // asks for the pictures
        // answer() returns false for an address nobody asked for, so this also proves that the
        // repaint requested the picture.
        QVERIFY(m_images.answer(shared + QStringLiteral("#a"), picture(400, 300)));
        QVERIFY(m_images.answer(preview, picture(300, 200)));
        QVERIFY(!m_images.waiting.contains(shared + QStringLiteral("#b"))); // the same picture
        grid.layoutNow(); // the pictures' sizes are known: the cards take their heights
        QCOMPARE(grid.cardRect(5).height(), grid.cardRect(1).height());
        // The first picture's card is lifted: it reaches past its rectangle.
        QCOMPARE(grid.cardRect(5).left(), grid.cardRect(1).left());
        mouse(grid.viewport(), QEvent::MouseMove, Qt::NoButton, grid.cardRect(1).center(), Qt::NoButton);
        QCOMPARE(grid.hover()->progress(records.record(1).id()), 1.0);
        QCoreApplication::processEvents();
        grid.viewport()->repaint(); // asks for the pictures at their sizes
        // The sizing jobs are waiting behind the blockers, so the image taken as before still
        // shows the placeholders.
        QVERIFY(grid.thumbnails()->fitting() > 0);

        const auto drawnWhole = [&] {
            QImage out(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            grid.viewport()->render(&out);
            return out;
        };
        const QImage before = drawnWhole();
        // Adds up the areas the viewport is really asked to paint. recording is switched off while
        // the test draws its own images, because render() sends paint events through this filter
        // as well and would make the region cover everything.
        struct Painted : QObject {
            QRegion region;
            bool recording = true;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint && recording)
                    region += static_cast<QPaintEvent *>(e)->region();
                return false;
            }
        } painted;
        grid.viewport()->installEventFilter(&painted);
        // From here the threads are released by hand and the wait below follows the pictures, so
        // the guard must not release them a second time.
        release.dismiss();
        held.release(threads);
        QVERIFY(m_icons.answer(icon, picture(32, 32)));
        // Waiting runs the event loop, which delivers the finished pictures and lets the view
        // repaint for them.
        QTRY_COMPARE(grid.thumbnails()->fitting(), 0);
        painted.recording = false;
        const QImage whole = drawnWhole();
        // Without a visible change the comparison below would succeed even if nothing had been
        // repainted.
        QVERIFY(whole != before);
        // What the view has painted since, over what it showed before, is the whole repaint.
        const auto shown = [&] {
            painted.recording = false;
            QImage out = before;
            grid.viewport()->render(&out, QPoint(), painted.region);
            painted.recording = true;
            return out;
        };
        // Tried again and again because repaints may still be on their way; the recorded region
        // grows between the tries.
        QTRY_VERIFY(shown() == whole);
        // The other half of the rule: a view that repainted itself completely would pass the
        // comparison above but fail here.
        QVERIFY(!painted.region.contains(grid.cardRect(0).center().toPoint())); // a note far enough away
    }

    // ---- List rows ----

    void rowRules()
    {
        DeferredItem later = deferredItem(1, DeferredItemType::readLater);
        later.url = QUrl(QStringLiteral("https://news.example.org/a"));
        later.imageURL = QUrl(QStringLiteral("https://cdn.example.org/p.jpg"));
        const WorkspaceRecord laterRecord = WorkspaceRecord::ofDeferred(later);
        QVERIFY2(LibraryRules::rowIsWeb(laterRecord), "a read-later item shows its favicon even with a preview");
        QCOMPARE(LibraryRules::rowTypeAccent(laterRecord), std::nullopt);
        QCOMPARE(LibraryRules::rowFaviconURL(laterRecord),
                 BookmarkSourceLine::iconAddress(later.url, std::nullopt));
        // Only the host goes into the address, without the path /a.
        QVERIFY(LibraryRules::rowFaviconURL(laterRecord)->toString().endsWith(u"domain=news.example.org&sz=32"));

        // An icon address of the record's own is used unchanged, query included, in place of the
        // one built from the host.
        later.faviconURL = QUrl(QStringLiteral("https://news.example.org/icon.ico?x=1"));
        QCOMPARE(LibraryRules::rowFaviconURL(WorkspaceRecord::ofDeferred(later)), later.faviconURL);
        QCOMPARE(LibraryRules::rowFaviconURL(note(2, QStringLiteral("n"))), std::nullopt);

        // An empty kind falls back to the document icon and has no accent colour, whereas the kind
        // "doc" has one.
        const WorkspaceRecord empty = WorkspaceRecord::ofLibrary(libraryItem(3, QString()));
        QCOMPARE(LibraryRules::rowTypeIcon(empty), AppIcon::Document);
        QCOMPARE(LibraryRules::rowTypeAccent(empty), std::nullopt);
        QVERIFY(LibraryRules::rowTypeAccent(WorkspaceRecord::ofLibrary(libraryItem(4, QStringLiteral("doc")))));
        QCOMPARE(LibraryRules::rowTypeIcon(note(5, QStringLiteral("n"))), AppIcon::Sticker);

        const WorkspaceRecord image = imageRecord(6, QStringLiteral("https://img.example.com/x.png"));
        QVERIFY(!LibraryRules::rowIsWeb(image));
        QVERIFY(LibraryRules::rowPreviewIsRemote(image));
        // Having a preview address is not enough: a file address does not count as remote.
        QVERIFY(!LibraryRules::rowPreviewIsRemote(imageRecord(7, QStringLiteral("file:///tmp/x.png"))));
    }

    void stickerHueIsStableAcrossRuns()
    {
        // FNV-1a of the upper-case id text: fixed values, not a per-process seed.
        QCOMPARE(LibraryRules::stickerHue(uuid(1)), 158);
        // The letters make this value depend on the upper-case form of the id, which an id of
        // digits alone cannot show.
        QCOMPARE(LibraryRules::stickerHue(QUuid(QStringLiteral("{abcdef01-2345-6789-abcd-ef0123456789}"))), 273);
    }

    // ---- Menu ----

    void menuEntries_data()
    {
        // Download and Copy appear for the image alone, Edit follows the showsEdit column, and the
        // read-later record has no Folder entry. Trash comes last in each row.
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<bool>("showsEdit");
        QTest::addColumn<QList<AppIcon>>("entries");
        QTest::newRow("image")
            << imageRecord(1, {}) << true
            << QList<AppIcon>{AppIcon::Download, AppIcon::Copy, AppIcon::Edit, AppIcon::Folder, AppIcon::Trash};
        QTest::newRow("web link") << webRecord(2, QStringLiteral("https://a.example.com")) << true
                                  << QList<AppIcon>{AppIcon::Edit, AppIcon::Folder, AppIcon::Trash};
        QTest::newRow("table") << WorkspaceRecord::ofLibrary(libraryItem(3, QStringLiteral("table"))) << false
                               << QList<AppIcon>{AppIcon::Folder, AppIcon::Trash};
        QTest::newRow("read-later row") << WorkspaceRecord::ofDeferred(deferredItem(4, DeferredItemType::readLater))
                                        << true << QList<AppIcon>{AppIcon::Edit, AppIcon::Trash};
    }

    void menuEntries()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(bool, showsEdit);
        QFETCH(QList<AppIcon>, entries);
        const QList<QuorrelMenuItem> items =
            LibraryRules::menuItems(record, showsEdit, NativeAppLanguage::english, {});
        QCOMPARE(icons(items), entries);
        for (const QuorrelMenuItem &item : items) {
            // Exactly the trash entry is marked destructive, in either direction: another entry
            // that is marked fails, and so does a trash entry that is not.
            QCOMPARE(item.destructive, item.icon == AppIcon::Trash);
            QVERIFY(!item.disabled);
        }
        QCOMPARE(items.last().title, QStringLiteral("Move to Trash"));
    }

    void menuActionsReachTheirTargets()
    {
        LibraryViewActions actions(*m_vm);
        QSignalSpy download(&actions, &LibraryViewActions::imageDownloadRequested);
        QSignalSpy copy(&actions, &LibraryViewActions::imageCopyRequested);
        QSignalSpy move(&actions, &LibraryViewActions::moveToFolderRequested);
        const WorkspaceRecord image = imageRecord(1, {});
        const QList<QuorrelMenuItem> items = actions.menuItems(image, true);
        // The positions follow the image menu in menuEntries_data: 0 is Download, 1 is Copy and 3
        // is Folder. Entry 2, Edit, is left out.
        items.at(0).action();
        items.at(1).action();
        items.at(3).action();
        QCOMPARE(download.size(), 1);
        QCOMPARE(copy.size(), 1);
        QCOMPARE(move.size(), 1);
        // The spy keeps signal arguments as QVariants, so the record is taken out by type and
        // compared by id.
        QCOMPARE(move.at(0).at(0).value<WorkspaceRecord>().id(), image.id());

        // A trash entry's "Move to Trash" asks for permanent deletion instead.
        NativeTrashEntry entry;
        entry.id = uuid(9);
        const WorkspaceRecord trashed = WorkspaceRecord::ofTrash(entry);
        actions.menuItems(trashed, true).last().action();
        // Must come first: if there is no target, this leaves the slot before the next line
        // dereferences it.
        QVERIFY(m_vm->deleteTarget());
        QCOMPARE(m_vm->deleteTarget()->id(), uuid(9));
    }

    void rightClickOffersTheMenuOfTheCardUnderThePointer()
    {
        LibraryRecordsModel records;
        records.apply({WorkspaceRecord::ofLibrary(libraryItem(1, QStringLiteral("canvas"), QStringLiteral("C"))),
                       imageRecord(2, {})});
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(900, 600);
        grid.layoutNow();
        QuorrelContextMenu *menu = grid.contextMenu();
        // Sends only the press, notes whether it opened the menu and then closes the panel, so the
        // next click starts with none open. The checks below read items() after the panel has been
        // dismissed.
        const auto rightClick = [&](const QPointF &at) {
            mouse(grid.viewport(), QEvent::MouseButtonPress, Qt::RightButton, at, Qt::RightButton);
            const bool open = menu->isOpen();
            if (menu->panel())
                menu->panel()->dismiss();
            return open;
        };
        QVERIFY(rightClick(grid.cardRect(0).center()));
        QCOMPARE(icons(menu->items()), (QList<AppIcon>{AppIcon::Folder, AppIcon::Trash}));
        QVERIFY(rightClick(grid.cardRect(1).center()));
        QCOMPARE(menu->items().size(), 5);
        // At this width there are three columns and two cards, so the lower right corner holds
        // none.
        QVERIFY2(!rightClick(QPointF(890, 590)), "no menu off the cards");
    }

    // ---- Pointer ----

    void clickOpensTheCardUnderThePointer()
    {
        LibraryRecordsModel records;
        records.apply(mixedNotes(6));
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(900, 600);
        grid.layoutNow();
        // Row 4 is the fifth note, hence uuid(5) below.
        const QPointF at = grid.cardRect(4).center();
        mouse(grid.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
        mouse(grid.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
        QCOMPARE(m_vm->selectedId(), std::optional(uuid(5)));

        // Pressing on one card and letting go over another opens neither.
        mouse(grid.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, grid.cardRect(0).center(), Qt::LeftButton);
        mouse(grid.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, grid.cardRect(1).center(), Qt::NoButton);
        QCOMPARE(m_vm->selectedId(), std::optional(uuid(5)));

        // Uses the same VM as the grid, so the selection moving from uuid(5) to uuid(3) can only
        // come from the click in the list.
        LibraryListView list(*m_vm, &records);
        list.show();
        list.resize(400, 600);
        const QPointF row = QRectF(list.visualRect(records.index(2))).center();
        mouse(list.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, row, Qt::LeftButton);
        mouse(list.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, row, Qt::NoButton);
        QCOMPARE(m_vm->selectedId(), std::optional(uuid(3)));
    }

    // A screen reader meets the cards on screen, in the library's order, however many the
    // library holds: each named and described as drawn, found under a point, and opened
    // by its default action.
    void readersMeetTheCardsOnScreen()
    {
        LibraryRecordsModel records;
        records.apply(mixedNotes(3000));
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(900, 500);
        grid.layoutNow();
        // A record counts as selected only while the library section is shown, so the selected
        // state checked at the end depends on this.
        m_vm->navigate(WorkspaceSection::library);
        // Qt's accessibility cache owns the interface, so the test does not delete it.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&grid);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);

        QAccessibleInterface *earlier = nullptr;
        // The top and the middle of 3000 notes lie far apart, so no card is on screen at both
        // offsets.
        for (int offset : {0, grid.verticalScrollBar()->maximum() / 2}) {
            grid.verticalScrollBar()->setValue(offset);
            QList<int> rows = grid.visibleRows();
            // visibleRows need not be in row order, but the list's children are, so the rows are
            // sorted before they are matched by position.
            std::sort(rows.begin(), rows.end());
            QVERIFY(!rows.isEmpty());
            // The children are the cards on screen, a handful out of 3000 records.
            QCOMPARE(list->childCount(), rows.size());
            for (int i = 0; i < rows.size(); ++i) {
                QAccessibleInterface *card = list->child(i);
                QVERIFY(card);
                QCOMPARE(card->role(), QAccessible::ListItem);
                QCOMPARE(card->text(QAccessible::Name), records.record(rows.at(i)).title().value_or(QString()));
                QCOMPARE(card->text(QAccessible::Description), QStringLiteral("Sticker"));
                QCOMPARE(list->indexOfChild(card), i);
                QCOMPARE(card->parent(), list);
            }
            // A card scrolled away is no child of the list any more.
            if (earlier)
                QCOMPARE(list->indexOfChild(earlier), -1);
            // Kept past the next scroll on purpose: by then its card has left the screen, and the
            // list must answer -1 for it.
            earlier = list->child(0);
        }

        const int row = grid.visibleRows().constFirst();
        // childAt and rect work in screen coordinates, so the card's centre is mapped from the
        // viewport first.
        const QPoint centre = grid.viewport()->mapToGlobal(grid.cardRect(row).center().toPoint());
        QAccessibleInterface *hit = list->childAt(centre.x(), centre.y());
        QVERIFY(hit);
        QCOMPARE(hit->text(QAccessible::Name), records.record(row).title().value_or(QString()));
        QVERIFY(hit->rect().contains(centre));
        QVERIFY(!hit->state().selected);
        QAccessibleActionInterface *action = hit->actionInterface();
        QVERIFY(action);
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_vm->selectedId(), std::optional(records.record(row).id()));
        // Asked of the same interface that said unselected a few lines earlier, so the state has
        // to be worked out on each call and not stored when the interface is made.
        QVERIFY(hit->state().selected);
    }

    void hoverLiftsOneCardAtATime()
    {
        // Without motion progress goes straight to 0 or 1, so it can be compared exactly right
        // after each event.
        Theme::shared().setReduceMotionOverride(true);
        LibraryRecordsModel records;
        records.apply(mixedNotes(4));
        LibraryMasonryView grid(*m_vm, &records);
        grid.show();
        grid.resize(900, 600);
        grid.layoutNow();
        mouse(grid.viewport(), QEvent::MouseMove, Qt::NoButton, grid.cardRect(1).center(), Qt::NoButton);
        QCOMPARE(grid.hover()->hovered(), std::optional(uuid(2)));
        QCOMPARE(grid.hover()->progress(uuid(2)), 1.0);
        mouse(grid.viewport(), QEvent::MouseMove, Qt::NoButton, grid.cardRect(2).center(), Qt::NoButton);
        // The card left behind drops in the same event that lifts the next one, so the two are
        // never lifted together here.
        QCOMPARE(grid.hover()->progress(uuid(2)), 0.0);
        QCOMPARE(grid.hover()->progress(uuid(3)), 1.0);
        QEvent leave(QEvent::Leave);
        // Leave is sent by hand because the moves above did not involve the real cursor. An empty
        // raised() shows that no card is still on its way down.
        QApplication::sendEvent(grid.viewport(), &leave);
        QCOMPARE(grid.hover()->hovered(), std::nullopt);
        QVERIFY(grid.hover()->raised().isEmpty());
    }

    // ---- Rendering ----

    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void render()
    {
        QFETCH(bool, dark);
        Theme::shared().setOverride(dark);
        const QString wide = QStringLiteral("https://img.example.com/wide.png");
        const QString tall = QStringLiteral("https://img.example.com/tall.png");
        m_images.answers.insert(wide, picture(1200, 500));
        m_images.answers.insert(tall, picture(300, 420));
        m_icons.answers.insert(
            BookmarkSourceLine::iconAddress(QUrl(QStringLiteral("https://news.example.org/a")), std::nullopt)->toString(),
            picture(32, 32));

        NativeLibraryItem doc = libraryItem(3, QStringLiteral("doc"), QStringLiteral("Planning notes for Q3"));
        doc.updatedAt = at(100);
        NativeLibraryItem pdf = libraryItem(4, QStringLiteral("document"), QStringLiteral("Annual report.pdf"));
        // Metadata values are strings, the byte count included.
        pdf.metadata.insert(QStringLiteral("document_type"), QStringLiteral("pdf"));
        pdf.metadata.insert(QStringLiteral("byte_size"), QStringLiteral("3456789"));
        NativeLibraryItem table = libraryItem(5, QStringLiteral("table"), QStringLiteral("Reading list"));
        NativeLibraryItem canvas = libraryItem(6, QStringLiteral("canvas"), QStringLiteral("Architecture sketch"));
        NativeLibraryItem pic = libraryItem(7, QStringLiteral("image"), QStringLiteral("Harbour at dusk"));
        pic.imageURL = QUrl(wide);
        pic.metadata.insert(QStringLiteral("user_note"), QStringLiteral("Taken from the pier"));
        WorkspaceRecord best = webRecord(8, QStringLiteral("https://news.example.org/story"), tall);
        // The mark belongs to the record and not to the library item, so it is set after the
        // record has been made.
        best.searchBestMatch = true;
        // Covers the seven faces of cardFace_data, with a plain link and a best match that has a
        // tall preview. The last image has an address the script does not know, so it is drawn as
        // still loading.
        const QList<WorkspaceRecord> records{
            webRecord(1, QStringLiteral("https://news.example.org/a")),
            note(2, QStringLiteral("Groceries"), QStringLiteral("milk\neggs\nbread\ncoffee")),
            WorkspaceRecord::ofLibrary(doc), WorkspaceRecord::ofLibrary(pdf), WorkspaceRecord::ofLibrary(table),
            WorkspaceRecord::ofLibrary(canvas), WorkspaceRecord::ofLibrary(pic), best,
            imageRecord(9, QStringLiteral("https://img.example.com/never.png"), QString())};

        LibraryGridView view(*m_vm);
        view.setContentMargins(QMargins(20, 20, 20, 20));
        view.setRecords(records);
        m_vm->select(records.at(2));
        view.resize(960, 900);
        view.show();
        // The order matters: the first grab asks for the pictures, the wait lets them be made to
        // size, and the second layout takes their heights into account. Only the grab after that
        // is saved.
        view.grid()->layoutNow();
        view.grab();
        QTRY_COMPARE(view.grid()->thumbnails()->fitting(), 0);
        view.grid()->layoutNow();
        const QImage grid = view.grab().toImage();
        QVERIFY(!grid.isNull());
        // Relative to the working directory; a later run writes over the files of the same names.
        QDir().mkpath(QStringLiteral("library_render"));
        grid.save(QStringLiteral("library_render/grid_%1.png").arg(dark ? u"dark" : u"light"));
        // 420 less 40 for the side margins leaves 380, well below 572, so the view turns into a
        // list. Waiting for the fade keeps a half transparent list out of the saved picture.
        view.resize(420, 600);
        QTRY_VERIFY(!view.isFading());
        view.grab();
        // The list has thumbnails of its own, so the grid's earlier wait does not cover them: it
        // needs a paint to ask and a wait to finish.
        QTRY_COMPARE(view.list()->thumbnails()->fitting(), 0);
        const QImage list = view.grab().toImage();
        list.save(QStringLiteral("library_render/list_%1.png").arg(dark ? u"dark" : u"light"));
        // Goes back to the theme chosen in initTestCase, because init does not set it for the next
        // row.
        Theme::shared().setOverride(false);
    }
};

// Widgets need a full QApplication, unlike the drag payload tests, which run without a GUI.
QTEST_MAIN(TestLibraryViews)
#include "tst_library_views.moc"
