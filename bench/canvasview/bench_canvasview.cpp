// A canvas paints every frame while the user pans and zooms, and hit-tests on every mouse move.
// Goals: a frame of 2,000 items at most 5 times a frame of as many plain rectangles, at zoom 1 and
// with everything in view at zoom 0.2 (also shown: a frame while the zoom moves, which keeps no item
// bodies, and the first frame at rest, which keeps them); hit testing and the cursor's choice per move at most 5 % of a
// 60 Hz frame, with 500 connectors among the items.
#include "BenchTiming.h"
#include "CanvasEditor/Surface/CanvasPainter.h"
#include "CanvasEditor/Surface/CanvasScene.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>

namespace {

// Lays 1,500 boxed items on a grid, joins them with 500 connectors, and measures painting and hit
// testing on the resulting scene. main rebuilds the scene from the model, paints it at two zooms
// into an image, and times plain rectangles on the same image as the yardstick. The body cache is
// carried from one paint to the next, so the order of the paint measurements decides what each one
// means. Hit testing comes last, on random points over the whole grid.
constexpr int kColumns = 40;
constexpr int kRectItems = 1500;
constexpr int kConnectors = 500;
constexpr double kStepX = 190, kStepY = 120;
const QSize kView(1600, 1000);

CanvasRenderModel canvas()
{
    CanvasRenderModel model;
    for (int i = 0; i < kRectItems; ++i) {
        // Item 41 lands at x 190, y 120: second column, second row.
        const CanvasRect rect{(i % kColumns) * kStepX, (i / kColumns) * kStepY, 160, 100};
        const QString id = QStringLiteral("i%1").arg(i);
        // Of every five items two are notes, one a card, one a shape and one a text, so 600 notes
        // and 300 of each other kind.
        switch (i % 5) {
        case 0:
        case 1: {
            CanvasNote note;
            note.id = id;
            note.rect = rect;
            // Mixes literal colours with palette names, so both forms are resolved while painting.
            note.background = i % 2 ? QStringLiteral("#FFF5AB") : QStringLiteral("--affine-palette-shape-blue");
            // Every third index gets a title; the other notes have paragraphs alone.
            note.title = i % 3 ? QString() : QStringLiteral("Idea %1").arg(i);
            note.paragraphs = {QStringLiteral("Sketch number %1 of the plan").arg(i), QStringLiteral("second line")};
            model.items.append({note});
            break;
        }
        case 2: {
            CanvasItemCardBlock card;
            card.id = id;
            card.rect = rect;
            card.itemID = QStringLiteral("card%1").arg(i);
            model.items.append({card});
            break;
        }
        case 3: {
            CanvasShape shape;
            shape.id = id;
            shape.rect = rect;
            shape.fillColor = QStringLiteral("--affine-palette-shape-green");
            shape.strokeColor = QStringLiteral("--affine-palette-line-grey");
            shape.radius = 8;
            model.items.append({shape});
            break;
        }
        default: {
            CanvasTextElement text;
            text.id = id;
            text.rect = rect;
            text.text = QStringLiteral("Label %1").arg(i);
            text.color = QStringLiteral("--affine-palette-line-black");
            model.items.append({text});
            break;
        }
        }
    }
    // A fixed seed keeps the connectors the same from run to run, so timings can be compared.
    QRandomGenerator random(7);
    for (int i = 0; i < kConnectors; ++i) {
        CanvasConnector c;
        c.id = QStringLiteral("c%1").arg(i);
        const int from = int(random.bounded(kRectItems));
        // The target is 1 to 41 places after the source, from its neighbour to one row down and
        // one column on, which keeps connectors short. From item 100 that is 101 to 141; near the
        // end it is clamped to the last item.
        const int to = std::min(kRectItems - 1, from + 1 + int(random.bounded(kColumns + 1)));
        c.source = CanvasEndpoint::attached(QStringLiteral("i%1").arg(from));
        c.target = CanvasEndpoint::attached(QStringLiteral("i%1").arg(to));
        c.mode = i % 3;
        c.stroke = QStringLiteral("--affine-palette-line-grey");
        // One connector in four carries a label.
        c.text = i % 4 ? QString() : QStringLiteral("link");
        model.items.append({c});
    }
    return model;
}

// Answers at once from fixed text, so looking up a card adds next to nothing to a frame.
CanvasCardInfo cardInfo(const QString &itemID)
{
    CanvasCardInfo info;
    info.known = true;
    info.kind = QStringLiteral("doc");
    info.title = QStringLiteral("A document called %1").arg(itemID);
    info.updated = QStringLiteral("2 days ago");
    return info;
}

double paintMs(const CanvasPaintState &state, QImage &target)
{
    // The painter lives inside the timed callback, so starting and ending the painting count
    // towards the frame.
    return bestOf(5, [&] {
        QPainter painter(&target);
        CanvasPainter::render(painter, state);
    });
}

double plainMs(QImage &target, int count, double zoom)
{
    return bestOf(5, [&] {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(target.rect(), Qt::lightGray);
        painter.setPen(Qt::darkGray);
        painter.setBrush(Qt::white);
        // Uses the canvas's own steps and box size, scaled by the zoom, so the rectangles cover
        // about the same pixels as the items. Rows past the image are clipped.
        for (int i = 0; i < count; ++i)
            painter.drawRect(QRectF((i % kColumns) * kStepX * zoom, (i / kColumns) * kStepY * zoom, 160 * zoom,
                                    100 * zoom));
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the QApplication, which picks its platform plugin when constructed. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    CanvasScene scene;
    const CanvasRenderModel model = canvas();
    // Besides being timed, this fills the scene that everything below paints and searches.
    const double rebuild = bestOf(5, [&] { scene.rebuild(model); });
    QImage target(kView, QImage::Format_ARGB32_Premultiplied);

    CanvasBodyCache bodies;
    CanvasPaintState state;
    state.scene = &scene;
    // The state points to the scene and cache without owning them; both are declared before it and
    // outlive it.
    state.bodies = &bodies;
    state.viewport.size = kView;
    state.cardInfo = cardInfo;
    // 1500 / 40 + 1 gives 38 rows, so the world is 7600 by 4560. At zoom 0.2 that is 1520 by 912,
    // which fits the 1600 by 1000 view.
    const QRectF world(0, 0, kColumns * kStepX, (kRectItems / kColumns + 1) * kStepY);

    std::printf("%d items (%d connectors); scene rebuild per model change %.3f ms\n", int(model.items.size()),
                kConnectors, rebuild);
    for (double zoom : {1.0, 0.2}) {
        state.viewport.zoom = zoom;
        // At zoom 1 this centre is half the view size, which puts the world's origin in the top
        // left corner, where the plain rectangles start as well.
        state.viewport.center = zoom == 1.0 ? QPointF(800, 500) : world.center();
        paintMs(state, target); // warms the text layouts, as the first frame after a change does
        // The steady frame, with bodies left in the cache by the paint above.
        const double canvasMs = paintMs(state, target);
        const int shown = int(scene.intersecting(state.viewport.visibleWorld()).size());
        // Counts all 2,000 items at both zooms, not just those in view; the number in view is
        // printed for information.
        const double rectMs = plainMs(target, int(model.items.size()), zoom);
        std::printf("zoom %.1f: %d items in view, frame %.3f ms, %d plain rectangles %.3f ms: x%.2f (goal at most x5)\n",
                    zoom, shown, canvasMs, int(model.items.size()), rectMs, canvasMs / rectMs);
        benchRow(zoom == 1.0 ? "canvas frame / plain rectangles, zoom 1" : "canvas frame / plain rectangles, zoom 0.2",
                 canvasMs / rectMs, "<=", 5);
        // While the zoom changes every frame no body is kept; the first frame at a resting zoom keeps them.
        CanvasPaintState moving = state;
        // A copy, so the state that uses the cache stays intact for the next measurement.
        moving.bodies = nullptr;
        const double movingMs = paintMs(moving, target);
        const double keepingMs = bestOf(5, [&] {
            // Emptied in every pass; otherwise the later passes would find the bodies of the first
            // and the best time would be a steady frame.
            bodies.clear();
            QPainter painter(&target);
            CanvasPainter::render(painter, state);
        });
        std::printf("         while zooming %.3f ms: x%.2f; first frame at rest, keeping %d bodies, %.3f ms: x%.2f\n",
                    movingMs, movingMs / rectMs, bodies.count(), keepingMs, keepingMs / rectMs);
    }

    QRandomGenerator random(11);
    QList<QPointF> moves;
    // Spread over the whole world, so the points fall on items, on connectors and on empty space.
    for (int i = 0; i < 2000; ++i)
        moves.append(QPointF(random.bounded(world.width()), random.bounded(world.height())));
    int found = 0;
    // A pass covers all 2,000 points, and the division after it turns the best pass into
    // milliseconds per move.
    const double hitMs = bestOf(3, [&] {
        // The sum uses every result, and printing it keeps the compiler from dropping the calls.
        for (const QPointF &p : moves) {
            // What a hover asks: the item under the pointer, the link handle and the magnet target.
            found += scene.selectionHit(scene.hitElements(p, 1)) >= 0;
            // Tests against a fixed frame the size of one grid item, as if that item were
            // selected.
            found += CanvasScene::linkHandleIndex(p, QRectF(0, 0, 160, 100), 1) >= 0;
            found += scene.magnetTarget(p, 1, QString()) >= 0;
        }
    }) / moves.size();
    // At 60 Hz a frame lasts 16.7 ms, so the goal of 0.05 allows about 0.83 ms per move.
    std::printf("hit test and cursor per mouse move %.4f ms: %.4f of a 16.7 ms frame (goal at most 0.05) [%d]\n",
                hitMs, hitMs / 16.7, found > 0);
    benchRow("canvas hit test per mouse move, frames", hitMs / 16.7, "<=", 0.05);
    return 0;
}
