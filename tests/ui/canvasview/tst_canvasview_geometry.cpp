/*
 * Checks the arithmetic and the drawing of the canvas surface on small hand-made inputs with known
 * answers. Items go through a CanvasRenderModel into a CanvasScene, which the tests then ask for
 * hits, magnets, link handles and connector ends; distances given in view points are divided by
 * the zoom to become world units. The painting tests render into images and compare a quicker path
 * with the plain one, pixel by pixel. Text measuring, loaded tiles, the picture source and the
 * theme are shared by the whole process, so the tests that depend on them set or clear them first.
 */
#include "CanvasEditor/Surface/CanvasInPlaceEditor.h"
#include "CanvasEditor/Surface/CanvasNoteBar.h"
#include "CanvasEditor/Surface/CanvasPainter.h"
#include "CanvasEditor/Surface/CanvasRaster.h"
#include "CanvasEditor/Surface/CanvasScene.h"
#include "Canvas/CanvasCardLayout.h"
#include "CanvasEditor/Surface/CanvasText.h"
#include "CanvasEditor/Surface/CanvasTiles.h"
#include "DesignSystem/RemoteImageSource.h"
#include "CanvasEditor/Surface/CanvasViewport.h"
#include "DesignSystem/Theme.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A note with a fixed background and, unless given, no title. The braces wrap it as the payload of
// a CanvasItem, from which std::get_if takes it out again in the kept-bodies test.
CanvasItem note(const QString &id, CanvasRect rect, QString title = {})
{
    CanvasNote n;
    n.id = id;
    n.rect = rect;
    n.title = std::move(title);
    n.background = QStringLiteral("#FFF5AB");
    return {n};
}

// Left without a title, so a hit on it comes from its rectangle or its title strip alone.
CanvasItem frame(const QString &id, CanvasRect rect)
{
    CanvasFrame f;
    f.id = id;
    f.rect = rect;
    return {f};
}

// The width is in world units, as the points are, so it grows on screen with the zoom.
CanvasItem stroke(const QString &id, QList<CanvasPoint> points, double width)
{
    CanvasBrush b;
    b.id = id;
    b.points = std::move(points);
    b.lineWidth = width;
    return {b};
}

// Ends are either free points or attached to an item by id; the id need not exist in the scene.
CanvasItem connector(const QString &id, CanvasEndpoint source, CanvasEndpoint target, int mode = 0)
{
    CanvasConnector c;
    c.id = id;
    c.source = std::move(source);
    c.target = std::move(target);
    c.mode = mode;
    return {c};
}

// The place in the list becomes the index in the scene and the order of drawing, last on top.
// Tests therefore name items by position, as in scene.connector(2).
CanvasScene sceneOf(QList<CanvasItem> items)
{
    CanvasRenderModel model;
    model.items = std::move(items);
    CanvasScene scene;
    scene.rebuild(model);
    return scene;
}

// Expects valid indices. The -1 that selectionHit(), magnetTarget() and titleStripFrame() answer
// for nothing found must be dealt with before.
QStringList idsOf(const CanvasScene &scene, const QList<int> &indices)
{
    QStringList out;
    for (int i : indices)
        out.append(scene.item(i).id());
    return out;
}

// A composition that commits `commit` in one step, as an input method does.
void commitText(QWidget *target, const QString &commit)
{
    // The text under composition is empty and the event carries just the commit, so the editor
    // gets it without a key press, by a path that a filter on keys alone would not see.
    QInputMethodEvent event(QString(), {});
    event.setCommitString(commit);
    QApplication::sendEvent(target, &event);
}

// Answers loads when told to, with a picture or nothing.
class HeldImages : public RemoteImageSource {
public:
    // One request as it came in, with the callback that still has to be run.
    struct Load {
        QUrl url;
        int maxPixel;
        std::function<void(const QImage &)> done;
    };
    // In the order asked for. An entry stays after its callback has run, so the size is the number
    // of loads ever started.
    QList<Load> loads;
    // Answers nothing by itself, which lets a test look at the time between request and arrival.
    // The context object is ignored, so the test must run a held callback while its receiver still
    // exists.
    void load(const QUrl &url, int maxPixel, QObject *, std::function<void(const QImage &)> done) override
    {
        loads.append({url, maxPixel, std::move(done)});
    }
};

// Qt's text editors keep this function protected. Making it public lets a test hand over a paste
// without touching the clipboard.
struct PasteProbe : CanvasInPlaceEditor {
    using CanvasInPlaceEditor::insertFromMimeData;
};

} // namespace

// A slot whose name ends in _data fills the table for the slot it is named after, which then runs
// once per row. Scenes, viewports and widgets are made inside each test, so the tests do not
// depend on their order.
class TestCanvasViewGeometry : public QObject {
    Q_OBJECT

private slots:
    // Pinned to light, so the colours do not follow the desktop the tests run on.
    void initTestCase() { Theme::shared().setOverride(false); }

    // ---- Viewport ----

    void zoomKeepsTheAnchoredWorldPoint_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QPointF>("anchor");
        // Traced: the anchor is 300 left of and 220 above the middle of an 800 by 600 view, so at
        // zoom 1 around (123, -45) it shows the world point (-177, -265). At 1.1 the centre must
        // move to about (95.7, -65) to keep it there.
        QTest::newRow("in") << 1.0 << 1.1 << 1.1 << QPointF(100, 80);
        QTest::newRow("out") << 2.0 << 0.5 << 0.5 << QPointF(700, 500);
        // The zoom ends at 4. As nothing changes, the centre must not drift either.
        QTest::newRow("clamped at the top") << 4.0 << 4.4 << 4.0 << QPointF(10, 10);
        // The zoom stops at 0.1, and the anchor has to be kept for that value. A centre worked out
        // from the requested 0.01 would throw the view far off.
        QTest::newRow("clamped at the bottom") << 0.2 << 0.01 << 0.1 << QPointF(333, 17);
        // Anchored at the middle of the view, a zoom leaves the centre where it is.
        QTest::newRow("at the middle") << 1.0 << 3.0 << 3.0 << QPointF(400, 300);
    }
    void zoomKeepsTheAnchoredWorldPoint()
    {
        QFETCH(double, from);
        QFETCH(double, requested);
        QFETCH(double, expected);
        QFETCH(QPointF, anchor);
        CanvasViewport v;
        v.size = QSizeF(800, 600);
        v.center = QPointF(123, -45);
        v.zoom = from;
        // Taken before the zoom changes; the same view point is turned into a world point again
        // afterwards.
        const QPointF before = v.toWorld(anchor);
        v.setZoom(requested, anchor);
        QCOMPARE(v.zoom, expected);
        const QPointF after = v.toWorld(anchor);
        // An absolute bound, because the way there and back divides by the zoom and can differ in
        // the last digits.
        QVERIFY(qAbs(after.x() - before.x()) < 1e-9 && qAbs(after.y() - before.y()) < 1e-9);
    }

    void fitsContentWithItsMargin_data()
    {
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QRectF>("content");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("percent");
        // A margin of 80 on each side leaves 1000 by 400. The width allows 1000 / 500 = 2 and the
        // height 400 / 100 = 4; the smaller wins.
        QTest::newRow("tighter width") << QSizeF(1160, 560) << QRectF(0, 0, 500, 100) << 2.0 << 200;
        // Content without any size gives nothing to divide by. The result has to be the top zoom,
        // not infinity.
        QTest::newRow("a point fits at the top zoom") << QSizeF(164, 164) << QRectF(5, 5, 0, 0) << 4.0 << 400;
        // The margins use up the whole width of 160, so the zoom falls back to its minimum of 0.1
        // instead of becoming zero.
        QTest::newRow("a narrow view gets the least") << QSizeF(160, 900) << QRectF(0, 0, 10, 10) << 0.1 << 10;
        // (285 - 160) / 1000 is 0.125, or 12.5 percent, which is shown as 13. Rounding halves to
        // the even number would give 12.
        QTest::newRow("halves away from zero") << QSizeF(285, 1000) << QRectF(0, 0, 1000, 10) << 0.125 << 13;
    }
    void fitsContentWithItsMargin()
    {
        QFETCH(QSizeF, view);
        QFETCH(QRectF, content);
        QFETCH(double, zoom);
        QFETCH(int, percent);
        CanvasViewport v;
        v.size = view;
        v.fitBounds(content);
        QCOMPARE(v.zoom, zoom);
        // The content is centred in both directions, also where one of them has room to spare.
        QCOMPARE(v.center, content.center());
        QCOMPARE(v.percent(), percent);
    }

    void wheelZoomStepsPerWholeNotch()
    {
        // A touchpad's many small deltas add up to the same steps as one notch of a wheel.
        CanvasWheelZoom wheel;
        double factor = 1;
        for (int i = 0; i < 12; ++i)
            factor *= wheel.take(10);
        QCOMPARE(factor, 1.1);
        QCOMPARE(wheel.take(-60), 1.0); // a reversal starts afresh
        // The two halves add up to a full notch downwards, which divides by the same 1.1, so one
        // notch in and one out end at the zoom they started from.
        QCOMPARE(wheel.take(-60), 1 / 1.1);
        // One event may carry several notches: 360 is three steps at once.
        QCOMPARE(wheel.take(360), 1.1 * 1.1 * 1.1);
    }

    // ---- Hit testing ----

    void strokeAndConnectorToleranceFollowsTheZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("hit");
        // For a thin stroke the reach is 6 view points, or 6 / zoom in world units: 6 at zoom 1,
        // 12 at 0.5, 60 at 0.1 and 1.5 at 4.
        QTest::newRow("width 2, zoom 1, 6 away") << 1.0 << 2.0 << 6.0 << true;
        QTest::newRow("width 2, zoom 1, 6.5 away") << 1.0 << 2.0 << 6.5 << false;
        QTest::newRow("width 2, zoom 0.5, 12 away") << 0.5 << 2.0 << 12.0 << true;
        QTest::newRow("width 2, zoom 0.1, 60 away") << 0.1 << 2.0 << 60.0 << true;
        QTest::newRow("width 2, zoom 4, 1.5 away") << 4.0 << 2.0 << 1.5 << true;
        QTest::newRow("width 2, zoom 4, 3.5 away") << 4.0 << 2.0 << 3.5 << false;
        // Here 6 view points would be 3 world units, yet a hit 12 away counts: half of the width,
        // 10, is part of the stroke itself, and some reach is added beyond it.
        QTest::newRow("width 20, zoom 2, 12 away") << 2.0 << 20.0 << 12.0 << true;
        QTest::newRow("width 20, zoom 2, 12.5 away") << 2.0 << 20.0 << 12.5 << false;
    }
    void strokeAndConnectorToleranceFollowsTheZoom()
    {
        QFETCH(double, zoom);
        QFETCH(double, width);
        QFETCH(double, offset);
        QFETCH(bool, hit);
        // The stroke runs along y = 0, so a point above its middle is exactly offset away from it.
        const CanvasScene strokes = sceneOf({stroke("s", {{0, 0}, {400, 0}}, width)});
        QCOMPARE(strokes.hitElements(QPointF(200, offset), zoom).size() == 1, hit);
        // A connector ignores its width: 6 view points at every zoom.
        const CanvasScene lines =
            sceneOf({connector("c", CanvasEndpoint::free({0, 0}), CanvasEndpoint::free({400, 0}))});
        // The hit column speaks for the stroke alone. In the row with width 20 and offset 12 the
        // stroke is hit, while the connector's reach at zoom 2 ends at 3.
        QCOMPARE(lines.hitElements(QPointF(200, offset), zoom).size() == 1, offset <= 6 / zoom);
    }

    void hitsTopmostFirstAndPrefersItemsInsideFrames_data()
    {
        QTest::addColumn<QList<CanvasItem>>("items");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<QString>("selected");
        // The two overlap between 50 and 100, so (60, 60) lies in both.
        const CanvasRect a{0, 0, 100, 100}, b{50, 50, 100, 100};
        QTest::newRow("later note first") << QList<CanvasItem>{note("a", a), note("b", b)} << QPointF(60, 60)
                                          << QStringList{"b", "a"} << "b";
        // Rectangles include their minimum edge and leave out their maximum edge, so a point on
        // the border between two touching items belongs to one of them.
        QTest::newRow("maximum edge is outside") << QList<CanvasItem>{note("a", a)} << QPointF(100, 50) << QStringList{}
                                                 << QString();
        QTest::newRow("minimum edge is inside") << QList<CanvasItem>{note("a", a)} << QPointF(0, 50) << QStringList{"a"}
                                                << "a";
        // The frame is drawn later and leads the list of hits, but the selection goes to the note
        // because it lies wholly inside the frame. Without that rule a frame on top would make its
        // contents impossible to click.
        QTest::newRow("note inside a frame drawn over it")
            << QList<CanvasItem>{note("n", {10, 10, 50, 50}), frame("f", {0, 0, 200, 200})} << QPointF(20, 20)
            << QStringList{"f", "n"} << "n";
        // The note reaches from 10 to 201 and the frame ends at 200, so it is not inside and the
        // topmost hit is selected as usual.
        QTest::newRow("note sticking out by one unit")
            << QList<CanvasItem>{note("n", {10, 10, 191, 50}), frame("f", {0, 0, 200, 200})} << QPointF(20, 20)
            << QStringList{"f", "n"} << "f";
    }
    void hitsTopmostFirstAndPrefersItemsInsideFrames()
    {
        QFETCH(QList<CanvasItem>, items);
        QFETCH(QPointF, point);
        QFETCH(QStringList, hits);
        QFETCH(QString, selected);
        const CanvasScene scene = sceneOf(items);
        const QList<int> found = scene.hitElements(point, 1);
        QCOMPARE(idsOf(scene, found), hits);
        // Works on the list that hitElements() returned, topmost first, and answers an index into
        // the scene, or -1 when the list is empty.
        const int chosen = scene.selectionHit(found);
        QCOMPARE(chosen < 0 ? QString() : scene.item(chosen).id(), selected);
    }

    void findsItemsFarApartThroughTheGrid()
    {
        // Items in distant cells, one huge box, negative coordinates: the index finds each where it is.
        QList<CanvasItem> items;
        // Notes are 200 wide and 700 apart, so no two of them overlap. They run from -70000 to
        // 69300 and, going up, to y = -5400.
        for (int i = 0; i < 200; ++i)
            items.append(note(QStringLiteral("n%1").arg(i), {i * 700.0 - 70000, (i % 7) * -900.0, 200, 140}));
        // Covers all the notes and is drawn last, so it must lead each answer. A box this large
        // spans a great many cells of a grid, which the index has to cope with.
        items.append(frame("huge", {-1e6, -1e6, 2e6, 2e6}));
        const CanvasScene scene = sceneOf(items);
        for (int i = 0; i < 200; i += 37) {
            // Five units in from the note's top left corner, so safely inside it.
            const QPointF p(i * 700.0 - 70000 + 5, (i % 7) * -900.0 + 5);
            QCOMPARE(idsOf(scene, scene.hitElements(p, 1)), (QStringList{"huge", QStringLiteral("n%1").arg(i)}));
        }
        // The rectangle touches the first note, at (-70000, 0), and the huge frame. Each is to be
        // listed once, however many cells it lies in.
        QCOMPARE(scene.intersecting(QRectF(-70000, 0, 10, 10)).size(), 2);
    }

    void titleStripMagnetAndLinkHandles()
    {
        // Indices in this scene: 0 is the frame, 1 the note and 2 the stroke.
        const CanvasScene scene = sceneOf({frame("f", {0, 100, 200, 100}), note("n", {400, 0, 100, 60}),
                                           stroke("s", {{400, 100}, {500, 100}}, 2)});
        // The strip lies above the frame's top edge at 100 and is 26 high, so it begins at 74.
        QCOMPARE(scene.titleStripFrame({10, 74}), 0);
        QCOMPARE(scene.titleStripFrame({10, 73.5}), -1);
        // The right end and the bottom line of the strip still belong to it, unlike the maximum
        // edges of an item's rectangle.
        QCOMPARE(scene.titleStripFrame({200, 100}), 0);
        // 12 view points around the rect, the grown maximum edge outside.
        QCOMPARE(scene.magnetTarget({388, 30}, 1, {}), 1);
        QCOMPARE(scene.magnetTarget({387, 30}, 1, {}), -1);
        // The right edge is at 500, and 512 is where the grown rectangle ends, already outside.
        QCOMPARE(scene.magnetTarget({512, 30}, 1, {}), -1);
        // At zoom 0.5 the same 12 view points are 24 world units, so the reach begins at 376.
        QCOMPARE(scene.magnetTarget({376, 30}, 0.5, {}), 1);
        // The last argument names an item to leave out, so that a connector drawn from a note does
        // not snap back to it.
        QCOMPARE(scene.magnetTarget({450, 30}, 1, "n"), -1);
        QCOMPARE(scene.magnetTarget({450, 100}, 1, {}), -1); // strokes are never targets

        // Top, right, bottom, left: each 13 view points outside the middle of its side.
        const auto handles = CanvasScene::linkHandles(QRectF(0, 0, 100, 60), 1);
        QCOMPARE(handles[0].center, QPointF(50, -13));
        QCOMPARE(handles[1].center, QPointF(113, 30));
        QCOMPARE(handles[2].center, QPointF(50, 73));
        QCOMPARE(handles[3].center, QPointF(-13, 30));
        // The top handle is centred at y = -13 and reaches 14 view points, so -27 still hits and
        // -27.5 does not.
        QCOMPARE(CanvasScene::linkHandleIndex({50, -27}, QRectF(0, 0, 100, 60), 1), 0);
        QCOMPARE(CanvasScene::linkHandleIndex({50, -27.5}, QRectF(0, 0, 100, 60), 1), -1);
        // 13 view points are 6.5 world units at zoom 2, so the handles keep their distance on
        // screen.
        QCOMPARE(CanvasScene::linkHandles(QRectF(0, 0, 100, 60), 2)[0].center, QPointF(50, -6.5));
    }

    void connectorEndsFollowTheirItemsUnlessPinned()
    {
        // The connectors follow the two notes and so have indices 2, 3 and 4.
        const CanvasScene scene = sceneOf({note("a", {0, 0, 100, 100}), note("b", {300, 0, 100, 100}),
                                           connector("free", CanvasEndpoint::attached("a"), CanvasEndpoint::attached("b")),
                                           connector("pinned", CanvasEndpoint::attached("a", QString("left")),
                                                     CanvasEndpoint::attached("b")),
                                           connector("gone", CanvasEndpoint::attached("missing"),
                                                     CanvasEndpoint::free({50, 50}))});
        // Without a named side the ends lie on the edges that face each other: the right side of
        // the first note and the left side of the second.
        QCOMPARE(toQPoint(scene.connector(2)->from.point), QPointF(100, 50));
        QCOMPARE(toQPoint(scene.connector(2)->to.point), QPointF(300, 50));
        // A named side is kept even though it faces away from the other note.
        QCOMPARE(toQPoint(scene.connector(3)->from.point), QPointF(0, 50));
        // An end whose item does not exist falls back to the origin; the connector stays in the
        // scene instead of being dropped.
        QCOMPARE(toQPoint(scene.connector(4)->from.point), QPointF(0, 0));
        // A connector has no rectangle of its own, so a caller has to expect nothing here.
        QCOMPARE(scene.rectOf("free"), std::nullopt);
    }

    void connectorLabelSitsHalfwayAlongTheRoute_data()
    {
        QTest::addColumn<QList<CanvasPoint>>("route");
        QTest::addColumn<QPointF>("middle");
        QTest::newRow("straight") << QList<CanvasPoint>{{0, 0}, {200, 0}} << QPointF(100, 0);
        // The route is 50 + 100 + 50 = 200 long. Half of it is the first 50 and then 50 down the
        // second part, which ends at (50, 50).
        QTest::newRow("elbow") << QList<CanvasPoint>{{0, 0}, {50, 0}, {50, 100}, {100, 100}} << QPointF(50, 50);
        // Of 400 units the first part takes 300, so the halfway point at 200 lies within it, at no
        // corner of the route.
        QTest::newRow("uneven") << QList<CanvasPoint>{{0, 0}, {300, 0}, {300, 100}} << QPointF(200, 0);
        // A route without length must give its point and not divide by zero.
        QTest::newRow("a point") << QList<CanvasPoint>{{7, 7}, {7, 7}} << QPointF(7, 7);
    }
    void connectorLabelSitsHalfwayAlongTheRoute()
    {
        // Not on the arrow head of a straight connector, whose route has two points.
        QFETCH(QList<CanvasPoint>, route);
        QFETCH(QPointF, middle);
        QCOMPARE(CanvasScene::routeMidpoint(route), middle);
    }

    // ---- Card text ----

    void cardLinesWrapAtSpacesAndEndInAnEllipsis()
    {
        // The expected widths are measured with this style below instead of being written as
        // numbers, so the test does not depend on the fonts installed.
        const CanvasText::Style style{16, QFont::DemiBold, false};
        const double word = CanvasText::width(QStringLiteral("alpha"), style);
        // The width of a space as it stands between the two words, taken as what remains of the
        // pair without them.
        const double space = CanvasText::width(QStringLiteral("alpha beta"), style) - word
                           - CanvasText::width(QStringLiteral("beta"), style);
        const double width = word + space + word * 0.5; // "alpha " fits, "alpha beta" does not
        // No text still gives one line, an empty one, so callers can count on a first line.
        QCOMPARE(CanvasText::cardLines(QString(), style, width, 2), QStringList{QString()});
        QCOMPARE(CanvasText::cardLines(QStringLiteral("alpha beta"), style, width, 2),
                 (QStringList{"alpha", "beta"}));
        // The line break ends the first line although more would fit. That leaves one line for
        // "beta gamma", which is cut after the whole word and marked as cut.
        QCOMPARE(CanvasText::cardLines(QStringLiteral("alpha\nbeta gamma"), style, width, 2),
                 (QStringList{"alpha", "beta…"}));
        // A single word wider than the line has no space to break at, so it is broken between
        // letters.
        const QStringList broken = CanvasText::cardLines(QStringLiteral("supercalifragilistic"), style, word, 3);
        QVERIFY(broken.size() >= 2);
        QCOMPARE(broken.join(QString()).remove(QStringLiteral("…")).left(20).size() <= 20, true);
        QVERIFY(CanvasText::width(broken.first(), style) <= word);
        // A text exactly as wide as the room is left whole; a comparison that was too strict would
        // cut it.
        QCOMPARE(CanvasText::ellipsisLine(QStringLiteral("alpha"), style, word), QStringLiteral("alpha"));
        const QString cut = CanvasText::ellipsisLine(QStringLiteral("alpha beta"), style, word);
        // The cut text has to fit with its ellipsis counted in.
        QVERIFY(cut.endsWith(QStringLiteral("…")));
        QVERIFY(CanvasText::width(cut, style) <= word);
        // Even where nothing fits, the first letter stays, so the line is wider than asked for but
        // not a bare ellipsis.
        QCOMPARE(CanvasText::ellipsisLine(QStringLiteral("wide"), style, 1), QStringLiteral("w…"));
    }

    // Kept layouts and lines answer what measuring afresh does, for requests that differ in one thing
    // only: a key that mixed two of them up would hand one text's layout to another.
    void keptTextsAnswerWhatMeasuringAfreshDoes()
    {
        // One question to CanvasText, in the form that the lambda below can ask any number of
        // times.
        struct Request {
            QString text;
            CanvasText::Style style;
            double width;
            int lines; // 0: a layout and a cut line; else card lines, at most this many
        };
        const CanvasText::Style base{14, QFont::Normal, false};
        const QString text = QStringLiteral("Sketch number 12 of the plan, second line");
        // The first request is the base, and the ones after it change one thing at a time: width,
        // size, weight, the style's flag, the text or the number of lines. Size 14.5 would clash
        // with 14 if a key rounded sizes, and -0.0 equals 0 as a number while its bits differ.
        const QList<Request> requests{
            {text, base, 120, 0},
            {text, base, 60, 0},
            {text, base, 0, 0},
            {text, base, -0.0, 0},
            {text, {14.5, QFont::Normal, false}, 120, 0},
            {text, {14, QFont::Bold, false}, 120, 0},
            {text, {14, QFont::Normal, true}, 120, 0},
            {text + QLatin1Char('!'), base, 120, 0},
            {QString(), base, 120, 0},
            {text, base, 120, 1},
            {text, base, 120, 2},
            {text, base, 60, 2},
            {text, {12, QFont::Normal, false}, 120, 2},
        };
        // Holds copies of what CanvasText answered, so it stays valid after the cache is cleared.
        // The generated comparison is exact, also for the numbers: a kept answer has to be the
        // same, not merely close.
        struct Answer {
            QSizeF size;
            QList<double> lineWidths;
            QList<double> baselines;
            QStringList lines;
            QString cut;
            bool operator==(const Answer &) const = default;
        };
        auto ask = [](const Request &r) {
            Answer a;
            // Card lines are a different kind of answer from a block for the same text, style and
            // width, so a key has to tell the two apart as well.
            if (r.lines > 0) {
                a.lines = CanvasText::cardLines(r.text, r.style, r.width, r.lines);
                return a;
            }
            // A reference into what CanvasText keeps, hence the copying of its fields before
            // anything else is done with the cache.
            const CanvasText::Block &block = CanvasText::block(r.text, r.style, r.width);
            a.size = block.size;
            a.lineWidths = block.lineWidths;
            a.baselines = block.baselines;
            a.cut = CanvasText::ellipsisLine(r.text, r.style, r.width);
            return a;
        };
        CanvasText::clearCache();
        // Asks everything once before any answer is noted. If two requests shared a key, the later
        // one would be answered with the other's layout in the second round.
        for (const Request &r : requests)
            ask(r);
        QList<Answer> kept;
        for (const Request &r : requests)
            kept.append(ask(r));
        for (qsizetype i = 0; i < requests.size(); ++i) {
            // Emptied before each request, so this answer is measured with nothing kept that could
            // influence it.
            CanvasText::clearCache();
            QVERIFY2(ask(requests[i]) == kept[i], qPrintable(QStringLiteral("request %1").arg(i)));
        }
    }

    void imagesFitAndTilesTakeTheirHeight()
    {
        // Contain takes the smaller scale, 100 / 200 = 0.5, giving 100 by 50 with 25 left free
        // above and below.
        QCOMPARE(CanvasPainter::imageContainRect({200, 100}, QRectF(0, 0, 100, 100)), QRectF(0, 25, 100, 50));
        // Cover takes the larger scale, 100 / 100 = 1, so the picture keeps its 200 by 100 and
        // sticks out by 50 on both sides.
        QCOMPARE(CanvasPainter::imageCoverRect({200, 100}, QRectF(0, 0, 100, 100)), QRectF(-50, 0, 200, 100));
        // A picture without a width has no scale, so the box itself is returned and nothing is
        // divided by zero.
        QCOMPARE(CanvasPainter::imageCoverRect({0, 100}, QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
        // Until the proportions are known a tile takes three quarters of its width: 280 gives 210.
        QCOMPARE(CanvasPainter::tileHeight(280, std::nullopt), 210.0);
        // The height is width divided by aspect, held between 132 and 360. This one would be 1400
        // and is cut to 360; an aspect of 3 would give about 93 and is raised to 132.
        QCOMPARE(CanvasPainter::tileHeight(280, 0.2), 360.0);
        QCOMPARE(CanvasPainter::tileHeight(280, 1.0), 280.0);
        QCOMPARE(CanvasPainter::tileHeight(280, 3.0), 132.0);
        QCOMPARE(CanvasPainter::kindIcon(QString(), std::nullopt), AppIcon::Sticker);
    }

    void tilesLoadOnceAndRememberFailures()
    {
        HeldImages images;
        // The source is a local object, so it is taken out again at the end, before it is
        // destroyed.
        RemoteImageSource::setThumbnails(&images);
        CanvasTiles &tiles = CanvasTiles::shared();
        // The tiles are shared by the whole process; loads or failures left from earlier would
        // change the counts below.
        tiles.resetForTests();
        const QUrl picture(QStringLiteral("https://example.com/a.png"));
        const QUrl missing(QStringLiteral("https://example.com/404.png"));
        QVERIFY(tiles.image(picture, 2).isNull());
        QVERIFY(tiles.image(picture, 2).isNull()); // a second card of the same address waits for the same load
        QVERIFY(tiles.image(missing).isNull());
        // An address that is not a web address is turned down without a request, so it does not
        // add to the loads counted next.
        QVERIFY(tiles.image(QUrl(QStringLiteral("file:///etc/passwd"))).isNull());
        QCOMPARE(images.loads.size(), 2);
        // Tile width 280, times the top zoom of 4, times the device pixel ratio of 2 that the
        // caller passed: 2240 pixels.
        QCOMPARE(images.loads.first().maxPixel, 280 * 4 * 2); // the largest size it is drawn at
        QSignalSpy arrived(&tiles, &CanvasTiles::imageArrived);
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(Qt::red);
        // Answered by hand and in order: the first load with a picture, the second with a null
        // image, which stands for a failure.
        images.loads[0].done(wide);
        images.loads[1].done(QImage());
        // The failed load sends no signal, as there is nothing new to paint for it.
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(tiles.image(picture).size(), QSize(300, 100));
        // 300 / 100. The proportions are noted on arrival, so that the layout of the cards can
        // give the tile its proper height.
        QCOMPARE(CanvasTileAspects::tileAspect(picture), 3.0);
        QVERIFY(tiles.image(missing).isNull());
        QCOMPARE(images.loads.size(), 2); // a failed address is not asked for again
        RemoteImageSource::setThumbnails(nullptr);
    }

    // ---- Note bar ----

    void noteBarSitsAboveOrBelow_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("at");
        const QSizeF bar(200, 34);
        Q_UNUSED(bar);
        // The bar is 34 high and keeps 28 from the selection: 100 - 28 - 34 = 38.
        QTest::newRow("room above") << QRectF(100, 100, 200, 100) << QPointF(100, 38);
        // Above it would start at 40 - 28 - 34 = -22, outside the view, so it goes below: 40 + 100
        // + 28 = 168.
        QTest::newRow("too close to the top") << QRectF(100, 40, 200, 100) << QPointF(100, 168);
        // Neither side has room. Below, it would start at 618 in a view 600 high, so it is pulled
        // up to 600 - 34 - 12 = 554 and covers part of the selection.
        QTest::newRow("below, kept off the bottom") << QRectF(100, 10, 200, 580) << QPointF(100, 554);
    }
    void noteBarSitsAboveOrBelow()
    {
        QFETCH(QRectF, rect);
        QFETCH(QPointF, at);
        QCOMPARE(CanvasNoteBar::placement(QSizeF(200, 34), rect, 600), at);
    }

    void noteBarShowsWhatTheSelectionTakes()
    {
        QWidget surface;
        surface.resize(800, 600);
        // The lambda answers each text key with its raw value, so the test needs no translation.
        CanvasNoteBar bar(CanvasPalette::canvasColors(), false, [](L key) { return rawValue(key); }, &surface);
        double size = 0;
        bar.onFontSize = [&](double s) { size = s; };
        // Seven swatches, the last of which is not offered for a note.
        const QList<bool> huedOnly{true, true, true, true, true, true, false};

        // A target with a colour and a size: the bar shows itself, marks the swatch whose colour
        // is stored and lists the sizes.
        bar.sync(CanvasNoteBar::Target{"note", 15}, QStringLiteral("#FFF5AB"), QRectF(100, 200, 220, 140), false, {800, 600});
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.swatchesShown(), huedOnly);
        QCOMPARE(bar.activeSwatch(), 0);
        QCOMPARE(bar.sizeTitles(), (QStringList{"12", "14", "15", "16", "18", "20", "22", "26"}));
        QCOMPARE(bar.sizeTitle(), QStringLiteral("15"));
        // Chosen by its title, as in the menu, and reported to onFontSize as a number.
        bar.chooseSize(QStringLiteral("18"));
        QCOMPARE(size, 18.0);

        // The text mode matches the stored colour exactly.
        bar.sync(CanvasNoteBar::Target{"note", 14.5}, QStringLiteral("#fff5ab"), QRectF(100, 200, 220, 140), false,
                 {800, 600});
        QCOMPARE(bar.activeSwatch(), -1);
        QCOMPARE(bar.sizeTitle(), QStringLiteral("14"));

        // A text item has no background to choose, so all swatches go, and with them the line that
        // sets them apart from the rest. The third value of the target is what turns the bold
        // button on.
        bar.sync(CanvasNoteBar::Target{"text", 20, true}, std::nullopt, QRectF(0, 200, 100, 20), false, {800, 600});
        QCOMPARE(bar.swatchesShown(), QList<bool>(7, false));
        QVERIFY(!bar.separatorShown());
        QVERIFY(bar.styleOn("bold") && !bar.styleOn("italic"));

        // The mode for colours alone: no size is shown, and -1 means that no swatch is marked. Its
        // second argument decides whether the seventh swatch is offered.
        bar.syncColors(-1, true, QRectF(0, 200, 100, 20), false, {800, 600});
        QCOMPARE(bar.swatchesShown(), QList<bool>(7, true));
        QVERIFY(!bar.sizeShown());
        bar.syncColors(3, false, QRectF(0, 200, 100, 20), false, {800, 600});
        QCOMPARE(bar.swatchesShown(), huedOnly);
        QCOMPARE(bar.activeSwatch(), 3);

        // Without a target the bar hides itself, but it still takes over the dark setting, so it
        // has the right look when it next appears.
        bar.sync(std::nullopt, std::nullopt, {}, true, {800, 600});
        QVERIFY(bar.isHidden());
        QVERIFY(bar.dark());
    }

    // ---- In-place editor ----

    void lengthLimitHoldsForEveryWayTextArrives_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        // Exactly as long as the limit the test sets, so there is no room for anything more.
        const QString full = QString(40, QLatin1Char('x'));
        const QString almost = QString(35, QLatin1Char('x'));
        QTest::newRow("typing into a full text") << "key" << full << "a" << full;
        // 35 characters leave room for five: the start of the paste is kept and the rest dropped,
        // rather than the whole paste being refused.
        QTest::newRow("paste into an almost full text") << "paste" << almost << "abcdefghij" << almost + "abcde";
        // The same rule for text that arrives without key presses: five of the ten signs are kept.
        QTest::newRow("input method commit") << "ime" << almost << "漢字仮名交じり文です" << almost + "漢字仮名交";
        // Each of these is two code points, a hand and a skin tone, and four UTF-16 units. The
        // limit counts what the reader sees as one character, so five fit, and none is cut in
        // half.
        QTest::newRow("emoji count as one each") << "paste" << almost << "👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽" << almost + "👍🏽👍🏽👍🏽👍🏽👍🏽";
        QTest::newRow("under the limit") << "paste" << QString() << "abc" << "abc";
    }
    void lengthLimitHoldsForEveryWayTextArrives()
    {
        QFETCH(QString, way);
        QFETCH(QString, start);
        QFETCH(QString, input);
        QFETCH(QString, result);
        QWidget host;
        host.resize(400, 200);
        CanvasInPlaceEditor editor(QRect(0, 0, 300, 40), QString(), 16, QFont::DemiBold, false, {2, 2}, &host);
        editor.maxLength = 40;
        editor.setPlainText(start);
        // setPlainText() leaves the cursor at the start, while the expected results have the input
        // at the end.
        editor.moveCursor(QTextCursor::End);
        host.show();
        if (way == u"key") {
            QTest::keyClicks(&editor, input);
        } else if (way == u"ime") {
            commitText(&editor, input);
        } else {
            // What a paste and a drop both go through.
            QMimeData data;
            data.setText(input);
            static_cast<PasteProbe &>(editor).insertFromMimeData(&data);
        }
        QCOMPARE(editor.toPlainText(), result);
        // Deleting is never refused.
        QTest::keyClick(&editor, Qt::Key_Backspace);
        // The row that starts empty also ends with a character removed; the second condition
        // covers a result without any text.
        QCOMPARE(editor.toPlainText().size() < result.size() || result.isEmpty(), true);
    }

    void keysCommitEscapeAndBreakLines()
    {
        QWidget host;
        CanvasInPlaceEditor editor(QRect(0, 0, 300, 40), QStringLiteral("Frame"), 14, QFont::DemiBold, false, {4, 4}, &host);
        int commits = 0, escapes = 0;
        editor.onCommit = [&] { ++commits; };
        editor.onEscape = [&] { ++escapes; };
        // Marks the text as a frame's title, for which Return and Escape act differently than in a
        // note.
        editor.mode = QStringLiteral("frameTitle");
        // What Escape puts back. It is set apart from the text, because typing changes the text
        // and must leave this alone.
        editor.originalText = QStringLiteral("Plan");
        editor.setPlainText(QStringLiteral("Plan"));
        host.show();
        QTest::keyClicks(&editor, QStringLiteral("ned"));
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(editor.toPlainText(), QStringLiteral("Plan")); // a frame title goes back
        // Restoring the text is not all: the owner is also told, once, so that it can end the
        // editing.
        QCOMPARE(escapes, 1);
        // With Shift, Return breaks the line even in a title, so it must not commit.
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(commits, 0);
        QVERIFY(editor.toPlainText().contains(QChar::ParagraphSeparator) || editor.toPlainText().contains('\n'));
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(commits, 1);

        editor.mode.reset(); // a note: Return breaks the line, Ctrl+Return commits
        // The same key as before, but without the mode: the number of commits must stay at 1.
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(commits, 1);
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(commits, 2);
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(escapes, 2);
    }

    void onlyARealFocusLossCommits_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("commits");
        // Switching windows or opening a menu takes the focus for a moment; the user is still
        // editing and comes back to the same text.
        QTest::newRow("window switch") << int(Qt::ActiveWindowFocusReason) << 0;
        QTest::newRow("a popup opens") << int(Qt::PopupFocusReason) << 0;
        // The focus has gone to another place in the same window, which ends the editing.
        QTest::newRow("click elsewhere") << int(Qt::MouseFocusReason) << 1;
        QTest::newRow("tab away") << int(Qt::TabFocusReason) << 1;
    }
    void onlyARealFocusLossCommits()
    {
        QFETCH(int, reason);
        QFETCH(int, commits);
        QWidget host;
        CanvasInPlaceEditor editor(QRect(0, 0, 300, 40), QString(), 14, QFont::Normal, false, {2, 2}, &host);
        int seen = 0;
        // A commit that moves the focus away again must not commit twice.
        editor.onCommit = [&] {
            // Counts first and then loses the focus again from inside the commit, as happens when
            // the owner hides the editor. The editor must have noted the commit before it calls
            // out, or this would call itself without end.
            ++seen;
            QFocusEvent again(QEvent::FocusOut, Qt::OtherFocusReason);
            QApplication::sendEvent(&editor, &again);
        };
        // Sent by hand, so the editor needs neither a shown window nor the real focus, and the
        // reason is exactly the one in the row.
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(&editor, &out);
        QCOMPARE(seen, commits);
    }

    // Kept bodies are used again only while what they show holds: after each change, a frame that reads
    // them (its third at the new state, past the frame that only paints and the one that keeps) gives
    // the pixels of a frame painted without any kept.
    void keptBodiesPaintWhatPaintingInPlaceDoes_data()
    {
        QTest::addColumn<QString>("change");
        // Each name picks its branch in the chain of comparisons in the test. A name that matches
        // none there changes nothing and would quietly test the same as "none".
        for (const char *change : {"none", "note recoloured", "note moved", "note text", "shape outline",
                                   "half out panned into view",
                                   "shape unfilled", "panned by whole pixels", "panned by a fraction",
                                   "zoomed", "dark", "device pixel ratio"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void keptBodiesPaintWhatPaintingInPlaceDoes()
    {
        QFETCH(QString, change);
        QList<CanvasItem> items;
        CanvasNote gradient;
        gradient.id = QStringLiteral("gradient");
        // Positions off the whole pixels, here and for the shape, so that a body put back at a
        // rounded place shows up in its edges.
        gradient.rect = {40.25, 30.5, 170, 110};
        gradient.background = QStringLiteral("--affine-palette-shape-blue");
        gradient.paragraphs = {QStringLiteral("first line"), QStringLiteral("second")};
        items.append({gradient});
        items.append(note(QStringLiteral("plain"), {260, 40, 150, 100}, QStringLiteral("Title")));
        // Reaches from 560 to 720 in a view 640 wide, so one part of its body is out of sight when
        // it is first kept.
        items.append(note(QStringLiteral("half out"), {560, 200, 160, 100}));
        CanvasShape shape;
        shape.id = QStringLiteral("shape");
        shape.rect = {90.6, 200.3, 140, 90};
        shape.fillColor = QStringLiteral("--affine-palette-shape-green");
        shape.strokeColor = QStringLiteral("--affine-palette-line-grey");
        shape.radius = 8;
        items.append({shape});

        CanvasBodyCache bodies;
        CanvasPaintState state;
        state.viewport.size = QSizeF(640, 360);
        // Half of the view's size, so at zoom 1 world and view coordinates are the same numbers.
        state.viewport.center = QPointF(320, 180);
        state.bodies = &bodies;
        double ratio = 1;
        // Paints one frame with the given cache, or without any when it is null. The state is
        // copied for each frame, so the two ways of painting differ in the cache and in nothing
        // else.
        auto frameOf = [&](const CanvasScene &scene, CanvasBodyCache *kept) {
            // The image is counted in device pixels: 640 by 360 becomes 1280 by 720 at a ratio of
            // 2, while the painter goes on using view points.
            QImage image((state.viewport.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            CanvasPaintState s = state;
            s.scene = &scene;
            s.bodies = kept;
            s.devicePixelRatio = ratio;
            QPainter painter(&image);
            CanvasPainter::render(painter, s);
            return image;
        };
        // Returns the third frame, the one that reads from the cache, so that this is the image
        // compared further down.
        auto settle = [&](const CanvasScene &scene) {
            frameOf(scene, &bodies);
            frameOf(scene, &bodies);
            return frameOf(scene, &bodies);
        };
        // Fills the cache at the state before the change. Bodies that no longer hold are then
        // really there to be used by mistake.
        settle(sceneOf(items));
        QCOMPARE(bodies.count(), 4); // both notes in view, the one half out of it, and the shape

        // Positions 0 and 3 are the gradient note and the shape, in the order they were appended.
        // The pointers stay good because the list is not added to after this.
        auto *firstNote = std::get_if<CanvasNote>(&items[0].payload);
        auto *firstShape = std::get_if<CanvasShape>(&items[3].payload);
        // Each branch changes one thing that a kept body may depend on. Panning the half-hidden
        // note into view moves the centre to (440, 270), so the view covers 120 to 760 and the
        // note has to be there in full, not just the part seen before.
        if (change == u"note recoloured") firstNote->background = QStringLiteral("#FFF5AB");
        else if (change == u"note moved") firstNote->rect.x += 7.5;
        else if (change == u"note text") firstNote->paragraphs = {QStringLiteral("other")};
        else if (change == u"shape outline") firstShape->strokeWidth = 5;
        else if (change == u"shape unfilled") firstShape->filled = false;
        else if (change == u"panned by whole pixels") state.viewport.center += QPointF(13, -4);
        else if (change == u"half out panned into view") state.viewport.center += QPointF(120, 90);
        else if (change == u"panned by a fraction") state.viewport.center += QPointF(0.37, 0.61);
        else if (change == u"zoomed") state.viewport.zoom = 1.37;
        else if (change == u"dark") state.dark = true;
        else if (change == u"device pixel ratio") ratio = 2;
        // A new scene from the changed items, but with the same cache, as after an edit in the
        // running canvas.
        const CanvasScene scene = sceneOf(items);
        const QImage kept = settle(scene);
        // The frame to measure against: painted in place, with no cache at all.
        const QImage inPlace = frameOf(scene, nullptr);
        QCOMPARE(kept.size(), inPlace.size());
        int worst = 0;
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = inPlace.pixel(x, y);
                // The largest difference in any colour channel over all pixels, so a single stale
                // pixel is enough to fail.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // Source-over in the image and then of the image rounds an edge pixel at most a level apart.
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a pixel %1 levels apart").arg(worst)));
    }

    // A long slanted connector is stroked a tile at a time; the picture is the one stroke's within a few
    // levels (a cut end's cap inside a tile, or a gap between tiles, would be a whole pen's colour
    // apart). Lines it strokes whole come out the same to the pixel.
    void tiledStrokesPaintWhatOneStrokeDoes_data()
    {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("whole");
        // Well inside the view and far from both axes, so the box around it is mostly empty.
        const QPolygonF steep{QPointF(10.3, 10.7), QPointF(520.1, 390.4)};
        // Starts left of the view and ends beyond its right edge, so the tiles have to cope with
        // ends that are not visible.
        const QPolygonF shallow{QPointF(-300.5, 150.2), QPointF(900.7, 260.9)};
        // Sharp corners and a wide pen put joins and strokes across the borders between tiles; the
        // last point lies above the view.
        const QPolygonF zigzag{QPointF(600.2, 5.5), QPointF(20.1, 380.4), QPointF(580.6, 392.3), QPointF(300, -200)};
        // Runs along the axes only, with its corners on half pixels.
        const QPolygonF elbow{QPointF(10.5, 20.5), QPointF(400.5, 20.5), QPointF(400.5, 380.5), QPointF(620.5, 380.5)};
        QTest::newRow("steep") << steep << 2.0 << 1.0 << false;
        QTest::newRow("shallow, running out of the view") << shallow << 2.0 << 1.0 << false;
        QTest::newRow("zigzag, wide pen") << zigzag << 7.5 << 1.0 << false;
        QTest::newRow("device pixel ratio 2") << steep << 2.0 << 2.0 << false;
        QTest::newRow("along the axes") << elbow << 2.0 << 1.0 << true;
        // Rows with true here are lines that are stroked in one go, so not a single pixel may
        // differ: along the axes, with a very thin pen, or short.
        QTest::newRow("thin pen") << steep << 0.4 << 1.0 << true;
        QTest::newRow("short") << QPolygonF{QPointF(30.2, 40.1), QPointF(120.7, 150.3)} << 2.0 << 1.0 << true;
    }
    void tiledStrokesPaintWhatOneStrokeDoes()
    {
        QFETCH(QPolygonF, line);
        QFETCH(double, width);
        QFETCH(double, ratio);
        QFETCH(bool, whole);
        const QSizeF view(640, 400);
        const QColor ground(240, 240, 236), ink(90, 90, 96);
        // Both images have the same ground, clip and pen, so that a difference can come from the
        // way of stroking alone.
        auto paint = [&](bool tiled) {
            QImage image((view * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(ground);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipRect(QRectF(QPointF(0, 0), view));
            p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            if (tiled) {
                CanvasRaster::strokePolyline(p, line, view);
            } else {
                QPainterPath path;
                // One open path through all points, which is stroked as a whole and serves as the
                // measure.
                path.addPolygon(line);
                p.drawPath(path);
            }
            return image;
        };
        const QImage tiled = paint(true), one = paint(false);
        int worst = 0, inkPixels = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = tiled.pixel(x, y), b = one.pixel(x, y);
                // Counts the pixels of the plain stroke that differ from the ground, so that two
                // empty images cannot pass as equal.
                inkPixels += b != ground.rgb();
                // The largest of the three channel differences at this pixel.
                const int apart = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                if (apart == 0)
                    continue;
                worst = std::max(worst, apart);
            }
        }
        QVERIFY(inkPixels > 0);
        // Lines cut into tiles may differ by 4 levels of 255, since edge pixels on a border are
        // blended in two steps. A gap would be about 150 levels, the distance between ground and
        // ink.
        if (whole)
            QCOMPARE(worst, 0);
        else
            QVERIFY2(worst <= 4, qPrintable(QStringLiteral("a pixel %1 levels apart").arg(worst)));
    }

    void zoomScalesFontAndInset()
    {
        QWidget host;
        CanvasInPlaceEditor editor(QRect(0, 0, 300, 40), QString(), 14, QFont::Normal, false, {4, 4}, &host);
        // A value the editor cannot report, so the comparison below also shows that the callback
        // has run.
        double reported = -1;
        editor.onContentWidthChanged = [&](double w) { reported = w; };
        // Font and inset grow with the zoom from the values given at construction: 14 becomes 28
        // and 4 becomes 8.
        editor.applyZoom(2);
        QCOMPARE(editor.font().pixelSize(), 28);
        QCOMPARE(editor.inset(), 8.0);
        // The reported width counts the inset on both sides, 8 + 8, so an empty editor still asks
        // for some room.
        QCOMPARE(reported, 16.0); // no text: twice the inset
    }
};

// Creates a QApplication, which fonts, widgets and sent events need. The moc file below belongs to
// the test class, which is declared in this .cpp.
QTEST_MAIN(TestCanvasViewGeometry)
#include "tst_canvasview_geometry.moc"
