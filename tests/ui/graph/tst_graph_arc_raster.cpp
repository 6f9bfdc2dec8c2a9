// The graph's own arc and dot rasteriser against the painter's antialiased flat-capped drawLines and
// pen-less ellipses, which it stands in for: the same pixels inside each band or disc, the same
// total ink, and edge pixels within a few levels.
#include "Graph/GraphArcRaster.h"

#include <QPainter>
#include <QtTest>

namespace {

// Both rasterisers draw at this size and compare() walks exactly these pixels. The data rows are
// chosen against it: a point at {60, 14} is still inside, while {90, 70} lies past the right and
// bottom edges.
const QSize kSize(64, 48);

// The ground is opaque, so blending a translucent colour over it leaves alpha at 255. ink()
// measures against a fresh copy of the same fill, so both ways of drawing have to start from here.
QImage ground()
{
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 245, 242));
    return image;
}

// The reference for an arc. Consecutive points become separate lines, n points giving n - 1, so
// the corners of a bent polyline carry no join, and the flat caps end the band exactly at its end
// points.
QImage byPainter(const std::vector<QPointF> &points, double width, const QColor &color)
{
    QImage image = ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    std::vector<QLineF> lines;
    for (size_t k = 1; k < points.size(); ++k) lines.emplace_back(points[k - 1], points[k]);
    p.drawLines(lines.data(), int(lines.size()));
    return image;
}

QImage byRaster(const std::vector<QPointF> &points, double width, const QColor &color)
{
    QImage image = ground();
    // The rasteriser takes a premultiplied pixel where the painter takes a plain colour. The faint
    // (40, 40, 46) at alpha 60 goes in as (9, 9, 11) at alpha 60.
    GraphArcRaster::blendPolyline(image, points, width, qPremultiply(color.rgba()));
    return image;
}

QImage discByPainter(QPointF centre, double radius, const QColor &color)
{
    QImage image = ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A painter starts with a black pen one unit wide, which would outline the disc and make it
    // larger than its radius.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
    return image;
}

QImage discByRaster(QPointF centre, double radius, const QColor &color)
{
    QImage image = ground();
    GraphArcRaster::blendDisc(image, centre, radius, qPremultiply(color.rgba()));
    return image;
}

// The ink a channel took from the ground, summed over the image.
double ink(const QImage &image)
{
    // A pixel counts by the grey level it lost, so a colour lighter than the ground would count as
    // negative. The opaque (20, 90, 200) has grey 83 against the ground's 244, so one fully
    // covered pixel adds 161.
    const QImage empty = ground();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(empty.pixel(x, y)) - qGray(image.pixel(x, y));
    return sum;
}

} // namespace

// The tests against the painter go through compare(), which lets edge pixels differ a little. The
// lane and batch tests set the rasteriser against itself and demand identical images.
class TestGraphArcRaster : public QObject {
    Q_OBJECT
private slots:
    void matchesThePainter_data()
    {
        QTest::addColumn<std::vector<QPointF>>("points");
        QTest::addColumn<double>("width");
        QTest::addColumn<QColor>("color");
        const QColor faint(40, 40, 46, 60), strong(201, 80, 40, 215), opaque(20, 90, 200);
        // A band 2 wide around y = 10.5 spans 9.5 to 11.5: row 10 is covered whole, rows 9 and 11
        // by half.
        QTest::newRow("horizontal on pixel centres") << std::vector<QPointF>{{4.5, 10.5}, {50.5, 10.5}} << 2.0 << strong;
        // Here the band spans x from 19.2 to 20.8, so columns 19 and 20 are each covered by 0.8
        // and no pixel is full.
        QTest::newRow("vertical between pixels") << std::vector<QPointF>{{20, 3}, {20, 40}} << 1.6 << opaque;
        QTest::newRow("diagonal") << std::vector<QPointF>{{3.2, 4.7}, {57.9, 41.3}} << 2.35 << faint;
        QTest::newRow("steep") << std::vector<QPointF>{{30.3, 2.2}, {36.8, 45.1}} << 1.9 << strong;
        QTest::newRow("shallow") << std::vector<QPointF>{{2.1, 30.3}, {61.4, 36.6}} << 1.9 << strong;
        QTest::newRow("bent polyline") << std::vector<QPointF>{{5, 40}, {15.3, 22.1}, {28.7, 12.4}, {44.2, 9.8}, {60, 14}}
                                       << 2.2 << faint;
        QTest::newRow("the thinnest arc") << std::vector<QPointF>{{6.3, 6.3}, {58.2, 20.9}} << 1.0 << opaque;
        QTest::newRow("past every edge") << std::vector<QPointF>{{-20, -10}, {90, 70}} << 2.0 << strong;
        QTest::newRow("leaving at the right") << std::vector<QPointF>{{40, 20}, {100, 22}} << 2.4 << opaque;
        // Nothing reaches the image, so the expected ink is zero and the comparison rests on the
        // fixed floor in compare().
        QTest::newRow("all outside") << std::vector<QPointF>{{-30, -5}, {-2, -8}} << 2.0 << opaque;
        // Both points coincide, which leaves a segment of length zero with no direction to take
        // the band's sides from.
        QTest::newRow("one point long") << std::vector<QPointF>{{10.5, 10.5}, {10.5, 10.5}} << 2.0 << opaque;
    }

    void matchesThePainter()
    {
        QFETCH(std::vector<QPointF>, points);
        QFETCH(double, width);
        QFETCH(QColor, color);
        compare(byPainter(points, width, color), byRaster(points, width, color), color);
    }

    void discsMatchThePainter_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QColor>("color");
        const QColor faint(40, 40, 46, 31), strong(201, 80, 40, 215), opaque(20, 90, 200);
        QTest::newRow("search match on a pixel centre") << QPointF(20.5, 20.5) << 8.0 << opaque;
        QTest::newRow("between pixels") << QPointF(30, 24) << 8.0 << strong;
        QTest::newRow("a small dot at the back") << QPointF(12.37, 33.81) << 2.1 << faint;
        QTest::newRow("a middle dot") << QPointF(44.72, 15.16) << 4.45 << strong;
        // The disc reaches x = -4.7 and y = 52.2, so it is cut by the left and the bottom edge at
        // once.
        QTest::newRow("cut by the corner") << QPointF(1.3, 46.2) << 6.0 << opaque;
        QTest::newRow("all outside") << QPointF(-20, 10) << 6.0 << opaque;
    }

    void discsMatchThePainter()
    {
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        QFETCH(QColor, color);
        compare(discByPainter(centre, radius, color), discByRaster(centre, radius, color), color);
    }

    void wideAndNarrowLanesBlendAlike()
    {
        // Where the processor has AVX2, four pixels share a register; a crowd of translucent arcs of
        // every slope, width and colour, overlapping and leaving the image at each edge, comes out
        // the same either way.
        auto crowd = [](bool wide) {
            // The lane width is a setting of the rasteriser as a whole, not of one call, so it is
            // put back to wide before the lambda returns and the tests that follow are unaffected.
            GraphArcRaster::setWideLanes(wide);
            QImage image = ground();
            // The fixed seed gives both runs the same arcs in the same order; otherwise the two
            // images could not be compared.
            QRandomGenerator random(11);
            for (int k = 0; k < 400; ++k) {
                std::vector<QPointF> points;
                // The bound is drawn again on each pass, so a polyline gets between two and five
                // points. They fall in x from -13 to 77 and y from -11 to 59, a margin around the
                // 64 by 48 image.
                for (int n = 0; n < 2 + int(random.bounded(4)); ++n)
                    points.emplace_back(random.generateDouble() * 90 - 13, random.generateDouble() * 70 - 11);
                const QColor color(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)),
                                   int(random.bounded(256)));
                GraphArcRaster::blendPolyline(image, points, 0.5 + random.generateDouble() * 3.5,
                                              qPremultiply(color.rgba()));
            }
            GraphArcRaster::setWideLanes(true);
            return image;
        };
        QVERIFY(crowd(true) == crowd(false));
    }

    // The column is the limit handed to setThreadsFrom(): 1 << 30 is out of reach for this batch
    // and keeps it on one thread, while 0 is met at once.
    void batchBlendsAsOneByOne_data()
    {
        QTest::addColumn<int>("threadsFrom");
        QTest::newRow("on the painting thread") << (1 << 30);
        QTest::newRow("strips shared between threads") << 0;
    }

    void batchBlendsAsOneByOne()
    {
        // A batch blends a strip of rows at a time, each with every arc and dot crossing it: arcs that
        // cross strips, leave the image, bend back, and dots over them come out as blending each arc
        // and then each dot in turn gives them, also where a blend in the middle stands for an arrow
        // head drawn between two arcs.
        QFETCH(int, threadsFrom);
        QRandomGenerator random(29);
        struct Arc {
            std::vector<QPointF> points;
            double width;
            QRgb color;
        };
        struct Dot {
            QPointF centre;
            double radius;
            QRgb color;
        };
        auto color = [&] {
            return qPremultiply(QColor(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)),
                                       int(random.bounded(256)))
                                    .rgba());
        };
        std::vector<Arc> arcs;
        for (int k = 0; k < 300; ++k) {
            // Braces evaluate their parts from left to right, so the width is drawn from the
            // generator before the colour.
            Arc arc{{}, 0.5 + random.generateDouble() * 3.5, color()};
            for (int n = 0; n < 2 + int(random.bounded(6)); ++n)
                arc.points.emplace_back(random.generateDouble() * 90 - 13, random.generateDouble() * 70 - 11);
            arcs.push_back(std::move(arc));
        }
        std::vector<Dot> dots;
        for (int k = 0; k < 80; ++k)
            dots.push_back({{random.generateDouble() * 80 - 8, random.generateDouble() * 60 - 6},
                            0.5 + random.generateDouble() * 8, color()});
        // With 300 arcs this is 100, so the blend in the middle comes after the first 101 arcs and
        // 199 are left for the final one.
        const size_t pause = arcs.size() / 3;

        // The reference blends directly, arcs first and dots over them. The colours are
        // translucent, so any other order would give other pixels.
        QImage oneByOne = ground();
        for (const Arc &arc : arcs) GraphArcRaster::blendPolyline(oneByOne, arc.points, arc.width, arc.color);
        for (const Dot &dot : dots) GraphArcRaster::blendDisc(oneByOne, dot.centre, dot.radius, dot.color);

        QImage batched = ground();
        GraphArcRaster::Batch batch;
        batch.setThreadsFrom(threadsFrom);
        for (int frame = 0; frame < 2; ++frame) { // the second time with the buffers the first left
            // Without a fresh ground the second frame would blend over the first and could not
            // match.
            batched = ground();
            for (size_t k = 0; k < arcs.size(); ++k) {
                batch.addPolyline(arcs[k].points, arcs[k].width, arcs[k].color);
                // This has to hand over what was added so far and forget it: an arc blended here
                // and again at the end would come out too strong.
                if (k == pause) batch.blendInto(batched);
            }
            for (const Dot &dot : dots) batch.addDisc(dot.centre, dot.radius, dot.color);
            batch.blendInto(batched);
            QVERIFY(batch.isEmpty());
            QVERIFY2(batched == oneByOne, qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }

private:
    // A failing check returns from here but not from the test that called it, so the calls stand
    // last in their tests.
    void compare(const QImage &expected, const QImage &actual, const QColor &color)
    {
        // A pixel the band covers fully takes the same colour; an edge pixel is near.
        QImage covered = ground();
        // The painter is a temporary that ends with this statement, so the pixel read below is
        // finished. Letting the painter blend the colour over the ground gives the full value with
        // the painter's own rounding.
        QPainter(&covered).fillRect(covered.rect(), color);
        const QRgb full = covered.pixel(0, 0);
        // A fifth of the alpha, but at least 8 levels: alpha 255 allows 51, 215 allows 43, 60
        // allows 12, and 31 would give 6 and is raised to 8.
        const int edgeTolerance = qMax(8, int(color.alpha() * 0.2));
        for (int y = 0; y < kSize.height(); ++y) {
            for (int x = 0; x < kSize.width(); ++x) {
                const QRgb e = expected.pixel(x, y), a = actual.pixel(x, y);
                const int diff = qMax(qMax(qAbs(qRed(e) - qRed(a)), qAbs(qGreen(e) - qGreen(a))),
                                      qMax(qAbs(qBlue(e) - qBlue(a)), qAbs(qAlpha(e) - qAlpha(a))));
                // The strict half works in one direction: where the painter reached the full
                // colour the rasteriser must match it exactly, while elsewhere the tolerance
                // decides.
                QVERIFY2(diff <= edgeTolerance && (e != full || a == full),
                         qPrintable(QStringLiteral("pixel %1,%2 is %3, the painter's %4")
                                        .arg(x).arg(y).arg(a, 8, 16).arg(e, 8, 16)));
            }
        }
        const double expectedInk = ink(expected), actualInk = ink(actual);
        // The sum catches a band slightly too wide or too thin even when each edge pixel stays
        // within tolerance. The floor of 30, less than a fifth of one opaque blue pixel, serves
        // faint and empty drawings, where 4 % would be next to nothing.
        QVERIFY2(qAbs(actualInk - expectedInk) <= qMax(0.04 * qAbs(expectedInk), 30.0),
                 qPrintable(QStringLiteral("ink %1 against %2").arg(actualInk).arg(expectedInk)));
    }
};

QTEST_MAIN(TestGraphArcRaster)
#include "tst_graph_arc_raster.moc"
