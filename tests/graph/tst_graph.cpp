/*
 * Qt Test cases that fix the exact results of turning library items and connections into a graph,
 * laying it out on a sphere, fitting and searching the view, drawing arcs, and wording load
 * errors. Most come in pairs: a `_data` function fills a table, and its partner reads the columns
 * by name and runs once per row. Small helpers build items and connections with predictable ids,
 * so results can be compared as short strings. The layout tests overwrite the layout's coordinate
 * vectors directly, call step(), rotate() or drag(), and then read positions and forces back. Each
 * test builds its own model, so none depends on an earlier one.
 */
#include "Backend/NativeSupabaseError.h"
#include "Graph/GraphGeometry.h"
#include "Graph/GraphLoadError.h"
#include "Platform/NativeNetwork.h"

#include <QTest>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Pads n with zeros to the twelve digits of the last UUID group, so uid(3) ends in 000000000003.
// Decimal digits are valid hex, so the text parses.
QUuid uid(int n) { return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// The two ways of having no title differ: std::nullopt skips the assignment and leaves the field
// as a new item has it, while QString() assigns a null string. The orphan test uses both.
NativeLibraryItem item(int n, const QString &kind, std::optional<QString> title = QStringLiteral("t"))
{
    NativeLibraryItem it;
    it.id = uid(n);
    it.kind = kind;
    if (title) it.title = *title;
    return it;
}

// Connection ids start above 1000, clear of the small item numbers, so conn(1, 1, 2) has id 1001
// and joins items 1 and 2.
CanvasConnection conn(int id, int from, int to, const QString &kind = QStringLiteral("manual"),
                      std::optional<double> weight = std::nullopt)
{
    CanvasConnection c;
    c.id = uid(1000 + id);
    c.sourceItemId = uid(from);
    c.targetItemId = uid(to);
    c.kind = kind;
    c.weight = weight;
    return c;
}

// Items 1..4: doc, link, image, note (note never becomes a node).
QList<NativeLibraryItem> library()
{
    return {item(1, "doc"), item(2, "link"), item(3, "image"), item(4, "note")};
}

// Reduces the model to text such as "1:2 2:1". toString() ends in a brace, so right(2).left(1)
// picks the last digit of the id: "3}" gives "3". Ids must therefore differ in their last digit.
// Sorting makes the result independent of node order.
QString degrees(const GraphModel &m)
{
    QStringList parts;
    for (const GraphNode &n : m.nodes) parts << QStringLiteral("%1:%2").arg(n.id.toString().right(2).left(1)).arg(n.degree);
    parts.sort();
    return parts.join(' ');
}

GraphModel nodesAt(const std::vector<std::array<double, 3>> &positions, GraphForceLayout **layout)
{
    GraphModel m;
    for (size_t i = 0; i < positions.size(); ++i) {
        GraphNode n;
        n.title = QString::number(i);
        m.nodes.push_back(n);
    }
    *layout = new GraphForceLayout(m, 140);
    for (size_t i = 0; i < positions.size(); ++i) {
        (*layout)->x[i] = positions[i][0];
        (*layout)->y[i] = positions[i][1];
        (*layout)->z[i] = positions[i][2];
    }
    return m;
}

} // namespace

// Registers the type with Qt's meta-type system, so a test table can have a column of captured
// exceptions.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestGraph : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these private slots through the meta-object and runs them in the order
    // declared. A slot with the `_data` suffix is not a test itself but is called first to supply
    // rows to the slot of the same name.
    void buildsModelFromConnectionsAndFilters_data();
    void buildsModelFromConnectionsAndFilters();
    void orphansFollowItemOrderAndTitlesFallBackToKind();
    void radiusGrowsWithDegreeUpToCap_data();
    void radiusGrowsWithDegreeUpToCap();
    void filtersCompareNaNAsUnequal();

    void placesNodesOnFibonacciSpiral();
    void settlesAfter366Steps();
    void separatesCoincidentNodesAlongRandomDirection();
    void threadedStepMatchesSingleThreaded();
    void pinnedNodeStaysUntilRotated();
    void hubSpringsAreWeaker();
    void dragKeepsNodeOnSphereOutline();

    void fitsViewToNodes_data();
    void fitsViewToNodes();
    void focusNodePrefersPrefixThenShortest_data();
    void focusNodePrefersPrefixThenShortest();
    void searchLoweredAsToLower_data();
    void searchLoweredAsToLower();
    void arcSegmentsFollowZoom_data();
    void arcSegmentsFollowZoom();
    void degenerateArcs();
    void arrowTipWalksBackFromEnd();

    void loadErrorDetailFollowsTheInterfaceLanguage_data();
    void loadErrorDetailFollowsTheInterfaceLanguage();
};

void TestGraph::buildsModelFromConnectionsAndFilters_data()
{
    QTest::addColumn<QList<CanvasConnection>>("connections");
    QTest::addColumn<QSet<QUuid>>("trashed");
    QTest::addColumn<GraphFilterState>("filters");
    QTest::addColumn<QString>("degrees"); // sorted "digit:degree" per node
    QTest::addColumn<QList<double>>("weights");

    const GraphFilterState defaults;
    GraphFilterState low;
    low.minStrength = 0.2;
    GraphFilterState noImage;
    noImage.nodeKinds[size_t(GraphNodeKind::Image)] = false;
    GraphFilterState noManual;
    noManual.edgeKinds[size_t(GraphEdgeKind::Manual)] = false;
    const auto strong = GraphFilterState::strongOnlyPreset();

    // Orphans are hidden by the default filters, so library items without a connection give no
    // nodes.
    QTest::newRow("no connections") << QList<CanvasConnection>{} << QSet<QUuid>{} << defaults << "" << QList<double>{};
    QTest::newRow("weight capped at 1") << QList{conn(1, 1, 2, "manual", 1.7)} << QSet<QUuid>{} << defaults << "1:1 2:1"
                                        << QList<double>{1.0};
    // A dropped connection counts for no degree either, so both of its items disappear with it.
    QTest::newRow("weak weight dropped") << QList{conn(1, 1, 2, "manual", 0.2)} << QSet<QUuid>{} << defaults << ""
                                         << QList<double>{};
    // The threshold is inclusive: a weight of 0.2 passes a minimum of 0.2, while the row above
    // shows the same weight failing the default.
    QTest::newRow("weak weight kept at its threshold")
        << QList{conn(1, 1, 2, "manual", 0.2)} << QSet<QUuid>{} << low << "1:1 2:1" << QList<double>{0.2};
    // Infinity counts as unusable rather than as a large weight, so the mention gets its default
    // 0.8 and not the cap of 1. The three connections join the same two nodes, hence degree 3 at
    // both ends.
    QTest::newRow("negative, NaN, missing weights take the kind default")
        << QList{conn(1, 1, 2, "manual", -1), conn(2, 1, 2, "semantic", std::nan("")),
                 conn(3, 1, 2, "mention", std::numeric_limits<double>::infinity())}
        << QSet<QUuid>{} << defaults << "1:3 2:3" << QList<double>{1.0, 0.5, 0.8};
    QTest::newRow("strong preset keeps mention, drops featured/semantic/ai_typed")
        << QList{conn(1, 1, 2, "mention"), conn(2, 1, 2, "featured"), conn(3, 1, 2, "semantic"),
                 conn(4, 1, 2, "ai_typed")}
        << QSet<QUuid>{} << strong << "1:1 2:1" << QList<double>{0.8};
    QTest::newRow("unknown kind adds nothing") << QList{conn(1, 1, 2, "related")} << QSet<QUuid>{} << defaults << ""
                                               << QList<double>{};
    // The far end has to be checked before the near end is counted. Otherwise item 1 would appear
    // as "1:2" on the strength of one trashed and one unknown target.
    QTest::newRow("trashed or missing target adds no degree to source")
        << QList{conn(1, 1, 2), conn(2, 1, 99)} << QSet<QUuid>{uid(2)} << defaults << "" << QList<double>{};
    // Connections between the same pair are not merged, whatever their direction or kind, and the
    // weights come out in connection order.
    QTest::newRow("parallel connections give two edges")
        << QList{conn(1, 1, 2), conn(2, 2, 1, "mention")} << QSet<QUuid>{} << defaults << "1:2 2:2"
        << QList<double>{1.0, 0.8};
    // Both ends are the same node, so a single edge raises its degree by two.
    QTest::newRow("self connection counts twice")
        << QList{conn(1, 1, 1)} << QSet<QUuid>{} << defaults << "1:2" << QList<double>{1.0};
    // Hiding a node kind removes the image and its edge but not its share in item 1's degree. A
    // degree can therefore be higher than the number of edges in the model.
    QTest::newRow("hidden image keeps neighbour's degree")
        << QList{conn(1, 1, 3), conn(2, 1, 2)} << QSet<QUuid>{} << noImage << "1:2 2:1" << QList<double>{1.0};
    // A note exists in the library, so it counts towards item 1's degree, unlike the missing item
    // 99 above. It has no node, so no edge can be made.
    QTest::newRow("note end gives a node without edges")
        << QList{conn(1, 1, 4)} << QSet<QUuid>{} << defaults << "1:1" << QList<double>{};
    // Switching off an edge kind does lower degrees, in contrast to hiding a node kind: item 1
    // loses its one connection and is gone.
    QTest::newRow("edge kind switched off") << QList{conn(1, 1, 2), conn(2, 2, 3, "mention")} << QSet<QUuid>{}
                                            << noManual << "2:1 3:1" << QList<double>{0.8};
}

void TestGraph::buildsModelFromConnectionsAndFilters()
{
    QFETCH(QList<CanvasConnection>, connections);
    QFETCH(QSet<QUuid>, trashed);
    QFETCH(GraphFilterState, filters);
    QFETCH(QString, degrees);
    QFETCH(QList<double>, weights);

    const GraphModel m = buildGraphModel(library(), trashed, connections, filters);
    // The leading :: is needed because QFETCH has just declared a local QString named degrees that
    // hides the helper function.
    QCOMPARE(::degrees(m), degrees);
    QList<double> got;
    for (const GraphEdge &e : m.edges) {
        got << e.weight;
        // The range checks come before the lookups because a failed QVERIFY returns from the test,
        // so a bad index is reported instead of being used.
        QVERIFY(e.source >= 0 && size_t(e.source) < m.nodes.size());
        QVERIFY(e.target >= 0 && size_t(e.target) < m.nodes.size());
        QCOMPARE(m.nodes[size_t(e.source)].id, e.connection.sourceItemId);
        QCOMPARE(m.nodes[size_t(e.target)].id, e.connection.targetItemId);
    }
    QCOMPARE(got, weights);
}

void TestGraph::orphansFollowItemOrderAndTitlesFallBackToKind()
{
    GraphFilterState f;
    f.showOrphans = true;
    auto items = library();
    // Items 5 and 6 cover an empty and an unset title; both end up showing their kind, "document"
    // and "canvas".
    items.append(item(5, "document", QString()));
    items.append(item(6, "canvas", std::nullopt));
    // Same id as item 2 but another title. The title check at the end shows that the first item
    // with an id is the one kept.
    NativeLibraryItem dup = item(2, "link", QStringLiteral("second copy"));
    items.append(dup);
    const GraphModel m = buildGraphModel(items, {uid(3)}, {conn(1, 5, 1)}, f);
    QStringList got;
    for (const GraphNode &n : m.nodes) got << QStringLiteral("%1/%2/%3").arg(n.title).arg(n.degree).arg(n.radius);
    // Connected nodes first (in order of appearance), then orphans in item order;
    // a trashed item may still be an orphan and a duplicate id yields one node.
    QCOMPARE(got, (QStringList{"document/1/3.375", "t/1/3.375", "t/0/3", "t/0/3", "canvas/0/3"}));
    // Items 2 and 3 both read "t/0/3" in the list, so their order has to be checked by id.
    QCOMPARE(m.nodes[2].id, uid(2));
    QCOMPARE(m.nodes[2].item.title, QString("t"));
}

// The rows fit 3 + 0.375·√degree with a ceiling of 6. Degree 16 gives 3 + 1.5 = 4.5, degree 64
// reaches 6 exactly, and degree 400 would give 10.5 without the ceiling.
void TestGraph::radiusGrowsWithDegreeUpToCap_data()
{
    QTest::addColumn<int>("degree");
    QTest::addColumn<double>("radius");
    QTest::newRow("0") << 0 << 3.0;
    QTest::newRow("1") << 1 << 3.375;
    QTest::newRow("4") << 4 << 3.75;
    QTest::newRow("16") << 16 << 4.5;
    QTest::newRow("64") << 64 << 6.0;
    QTest::newRow("400 capped") << 400 << 6.0;
}

void TestGraph::radiusGrowsWithDegreeUpToCap()
{
    QFETCH(int, degree);
    QFETCH(double, radius);
    QCOMPARE(GraphNode::radiusForDegree(degree), radius);
}

void TestGraph::filtersCompareNaNAsUnequal()
{
    GraphFilterState a, b;
    QVERIFY(a == b);
    // NaN is unequal to itself, so two filter states with the same NaN threshold must compare as
    // different. An equality that compared raw bytes would fail here.
    a.minStrength = b.minStrength = std::nan("");
    QVERIFY(!(a == b));
    QVERIFY(!(GraphFilterState() == GraphFilterState::strongOnlyPreset()));
}

void TestGraph::placesNodesOnFibonacciSpiral()
{
    // With one node the height factor is 1 - 2·0.5/1 = 0 and the angle is 0, which puts it on the
    // equator at (140, 0, 0). Depth 0.5 stands for z = 0, halfway between back and front.
    GraphModel one;
    one.nodes.resize(1);
    GraphForceLayout single(one);
    QCOMPARE(single.shellRadius, 140.0);
    QCOMPARE(single.x[0], 140.0);
    QCOMPARE(single.y[0], 0.0);
    QVERIFY(std::abs(single.z[0]) < 1e-12);
    QCOMPARE(single.depth[0], 0.5);

    GraphModel many;
    many.nodes.resize(100);
    GraphForceLayout layout(many);
    // 18·√100 = 180. For a single node the same product would be just 18, so the 140 above is a
    // lower limit.
    QCOMPARE(layout.shellRadius, 180.0);
    // The half-step offset keeps the end nodes off the poles: the first sits at 0.99·180 = 178.2
    // and the last at -178.2.
    QVERIFY(layout.y[0] > 178 && layout.y[99] < -178);
    for (int i = 0; i < 100; ++i) {
        const double r = std::sqrt(layout.x[i] * layout.x[i] + layout.y[i] * layout.y[i] + layout.z[i] * layout.z[i]);
        QVERIFY(std::abs(r - 180) < 1e-9);
    }
    // Recomputes node 3 independently: three turns of the golden angle, and a height factor of 1 -
    // 7/100 = 0.93. √(1 - v²), about 0.37, is the radius of the horizontal circle at that height,
    // shared by x and z.
    const double theta = 3 * 2.399963229728653;
    const double v = 1 - 2 * 3.5 / 100;
    QVERIFY(std::abs(layout.x[3] - std::cos(theta) * std::sqrt(1 - v * v) * 180) < 1e-9);
    QVERIFY(std::abs(layout.z[3] - std::sin(theta) * std::sqrt(1 - v * v) * 180) < 1e-9);
    QCOMPARE(GraphForceLayout::shellRadiusFor(1000), 18 * std::sqrt(1000.0));
}

void TestGraph::settlesAfter366Steps()
{
    GraphModel m = buildGraphModel(library(), {}, {conn(1, 1, 2), conn(2, 2, 3)}, {});
    GraphForceLayout layout(m);
    // step() has to return true 366 times and false on the next call. A change to the cooling rate
    // or the stopping limit can shift that count.
    for (int i = 0; i < 366; ++i) QVERIFY2(layout.step(), qPrintable(QString::number(i)));
    QVERIFY(layout.settled());
    // These are copies, taken to show that a step after settling leaves positions and velocities
    // untouched.
    const auto x = layout.x, vx = layout.vx;
    QVERIFY(!layout.step());
    QCOMPARE(layout.x, x);
    QCOMPARE(layout.vx, vx);

    // With no nodes the layout still gets the minimum radius, and a step still cools alpha instead
    // of reporting that it has settled.
    GraphForceLayout empty(GraphModel{});
    QCOMPARE(empty.shellRadius, 140.0);
    QVERIFY(empty.step());
    QCOMPARE(empty.alpha, 0.985);
}

void TestGraph::separatesCoincidentNodesAlongRandomDirection()
{
    GraphModel m;
    m.nodes.resize(2);
    // Fixed values replace the random source, and `next` counts how many were taken: one
    // coincident pair must use exactly three, for x, y and z.
    std::vector<double> draws{0.5, -1.0, 0.25};
    size_t next = 0;
    GraphForceLayout layout(m, 140, [&] { return draws[next++ % draws.size()]; });
    for (size_t i = 0; i < 2; ++i) {
        layout.x[i] = 140;
        layout.y[i] = layout.z[i] = 0;
    }
    // The forces expected below use 0.5, so step() must apply alpha as it stands on entry and cool
    // it afterwards.
    layout.alpha = 0.5;
    layout.step();
    QCOMPARE(next, size_t(3));
    // 4800/4 per unit of d/|d| with |d| taken as 2: 600 * alpha times the random vector.
    QCOMPARE(layout.fx[1], 600 * 0.5 * 0.5);
    QCOMPARE(layout.fy[1], 600 * 0.5 * -1.0);
    QCOMPARE(layout.fz[1], 600 * 0.5 * 0.25);
    QCOMPARE(layout.fx[0], -layout.fx[1]);
    QCOMPARE(layout.fy[0], -layout.fy[1]);
    // At (140, 0, 0) the y axis is tangent to the sphere, so the push shows up there, while x
    // points along the radius.
    QVERIFY(layout.y[0] != layout.y[1]);
}

void TestGraph::threadedStepMatchesSingleThreaded()
{
    // A ring large enough to be split into bands, with three nodes stacked on one
    // spot in a late band so the coincident pairs draw from the seeded source.
    const int n = GraphForceLayout::parallelFrom + 100;
    GraphModel m;
    m.nodes.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        m.nodes[size_t(i)].degree = 2;
        // Joins each node to the next, and the last one back to node 0 through the modulo, which
        // matches the degree of 2 set above.
        m.edges.push_back({CanvasConnection{}, GraphEdgeKind::Manual, 1, i, (i + 1) % n});
    }
    // The draws sit behind a shared pointer because the random source inside the layout writes to
    // them while the test reads them through Run. Moving a Run leaves that vector in place.
    struct Run {
        std::unique_ptr<GraphForceLayout> layout;
        std::shared_ptr<std::vector<double>> draws = std::make_shared<std::vector<double>>();
    };
    auto run = [&](bool parallel) {
        Run r;
        // Every run starts from the same seed, and quint32 arithmetic wraps in a defined way, so
        // the sequences can be compared number by number. Each draw is mapped from the full 32-bit
        // range to -1..1.
        r.layout = std::make_unique<GraphForceLayout>(m, GraphForceLayout::shellRadiusFor(n),
                                                      [seed = quint32(7), draws = r.draws]() mutable {
                                                          seed = seed * 1664525u + 1013904223u;
                                                          draws->push_back(double(seed) / 4294967295.0 * 2 - 1);
                                                          return draws->back();
                                                      });
        r.layout->setParallel(parallel);
        // Moves two nodes onto the last one. Three nodes on one spot form three coincident pairs,
        // and so at least nine draws.
        for (int k : {n - 3, n - 2}) {
            r.layout->x[size_t(k)] = r.layout->x[size_t(n - 1)];
            r.layout->y[size_t(k)] = r.layout->y[size_t(n - 1)];
            r.layout->z[size_t(k)] = r.layout->z[size_t(n - 1)];
        }
        // Few steps: a big ring is chaotic, and a nudge of 1e-12 grows to the sphere's
        // size within some 30 steps whatever the summation order.
        for (int i = 0; i < 8; ++i) r.layout->step();
        return r;
    };
    const Run single = run(false), threaded = run(true), again = run(true);
    QVERIFY(!single.layout->parallel());
    QVERIFY(threaded.layout->parallel());
    QVERIFY(threaded.draws->size() >= 9); // three coincident pairs, three draws each
    // Threads must not change the order in which coincident pairs draw, or the pairs would be
    // pushed apart in other directions and the runs would diverge.
    QCOMPARE(*threaded.draws, *single.draws);
    // Adding forces band by band rounds differently from one long sum, so the threaded run is
    // compared with a tolerance scaled to the sphere, not bit for bit.
    const double tolerance = 1e-9 * single.layout->shellRadius;
    for (size_t i = 0; i < size_t(n); ++i) {
        const auto &a = *single.layout, &b = *threaded.layout;
        QVERIFY2(std::abs(a.x[i] - b.x[i]) < tolerance && std::abs(a.y[i] - b.y[i]) < tolerance
                     && std::abs(a.z[i] - b.z[i]) < tolerance && std::abs(a.vx[i] - b.vx[i]) < tolerance,
                 qPrintable(QString::number(i)));
    }
    // Bands are summed in a fixed order: a second threaded run is identical to the bit.
    QCOMPARE(again.layout->x, threaded.layout->x);
    QCOMPARE(again.layout->vz, threaded.layout->vz);
}

void TestGraph::pinnedNodeStaysUntilRotated()
{
    GraphModel m = buildGraphModel(library(), {}, {conn(1, 1, 2), conn(2, 2, 3)}, {});
    GraphForceLayout layout(m);
    // Index 1 is item 2, the middle of the chain 1-2-3. Springs pull it from both sides, so it
    // would move if the pin were ignored.
    layout.pinned[1] = 1;
    const double x = layout.x[1], y = layout.y[1], z = layout.z[1], depth = layout.depth[1];
    for (int i = 0; i < 20; ++i) layout.step();
    QCOMPARE(layout.x[1], x);
    QCOMPARE(layout.y[1], y);
    QCOMPARE(layout.depth[1], depth);
    QCOMPARE(layout.vx[1], 0.0);
    // A fresh layout supplies the starting position. The free node must have left it, which shows
    // that the steps did act.
    QVERIFY(layout.x[0] != GraphForceLayout(m).x[0]);

    // Rotation turns about the y axis and moves pinned nodes too. A quarter turn takes (x, z) to
    // (-z, x), and a full turn must bring the nodes back within rounding error.
    layout.rotate(std::numbers::pi / 2);
    QVERIFY(std::abs(layout.x[1] - (-z)) < 1e-9);
    QVERIFY(std::abs(layout.z[1] - x) < 1e-9);
    const auto before = layout.x;
    layout.rotate(2 * std::numbers::pi);
    for (size_t i = 0; i < before.size(); ++i) QVERIFY(std::abs(layout.x[i] - before[i]) < 1e-9);
}

void TestGraph::hubSpringsAreWeaker()
{
    // Runs the same two positions with and without the edge and subtracts the forces. The
    // repulsion is the same in both and cancels, leaving the spring's pull on node 0.
    auto springForce = [](int degree) {
        GraphModel m;
        m.nodes.resize(2);
        m.nodes[0].degree = m.nodes[1].degree = degree;
        m.edges.push_back({CanvasConnection{}, GraphEdgeKind::Manual, 1, 0, 1});
        GraphForceLayout layout(m, 140);
        // Far apart so repulsion is tiny next to the stretched spring; measure spring alone.
        GraphModel lone;
        lone.nodes.resize(2);
        GraphForceLayout repelOnly(lone, 140);
        for (GraphForceLayout *l : {&layout, &repelOnly}) {
            l->x = {0, 0};
            l->y = {140, -140};
            l->z = {0, 0};
            l->step();
        }
        return layout.fy[0] - repelOnly.fy[0];
    };
    // Node 0 sits at y = 140 and its partner at -140, so attraction is negative. With degree 10 at
    // both ends the pull must be a tenth of that with degree 1.
    QVERIFY(springForce(1) < 0);
    QVERIFY(std::abs(springForce(1) / springForce(10) - 10) < 1e-9);
}

void TestGraph::dragKeepsNodeOnSphereOutline()
{
    GraphModel m;
    m.nodes.resize(1);
    GraphForceLayout layout(m, 140);
    layout.x = {0};
    layout.y = {0};
    // Negative zero puts the node on the back half: the sign of z alone says which side it belongs
    // to, even at the outline where z is zero.
    layout.z = {-0.0};
    layout.vx = {3};
    // The last two arguments are offsets, not a position. 0 + 1000 overshoots and is held at the
    // outline, x = 140; the later -140 brings x back to 0.
    layout.drag(0, 1000, 0);
    QCOMPARE(layout.x[0], 140.0);
    QCOMPARE(layout.y[0], 0.0);
    // 0.0 and -0.0 compare equal, so the sign bit has to be read. Without it the next drag could
    // bring the node out at z = +140.
    QVERIFY(std::signbit(layout.z[0]));
    QCOMPARE(layout.depth[0], 0.5);
    QCOMPARE(layout.vx[0], 0.0);

    layout.drag(0, -140, 0); // back to the centre of the outline, still on the back
    QCOMPARE(layout.z[0], -140.0);
    QCOMPARE(layout.depth[0], 0.0);
    layout.drag(5, 1, 1); // no such node: ignored
}

void TestGraph::fitsViewToNodes_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("scale");
    QTest::newRow("no nodes") << 0 << 800.0 << 600.0 << 400.0 << 300.0 << 1.0;
    // The node lies at (140, 0), so centring it means x = 400 - 140·1 = 260. At the lowest scale
    // the shift shrinks with it: 45 - 140·0.1 = 31.
    QTest::newRow("one node capped at 1") << 1 << 800.0 << 600.0 << 400.0 - 140 << 300.0 << 1.0;
    QTest::newRow("tiny view floors at 0.1") << 1 << 90.0 << 90.0 << 45.0 - 14 << 45.0 << 0.1;
}

void TestGraph::fitsViewToNodes()
{
    QFETCH(int, nodes);
    QFETCH(double, width);
    QFETCH(double, height);
    GraphModel m;
    m.nodes.resize(size_t(nodes));
    GraphForceLayout layout(m, 140);
    const auto t = GraphViewport::fitView(m, layout, width, height);
    QTEST(t.x, "x");
    QTEST(t.y, "y");
    QTEST(t.scale, "scale");

    // A node at a position that is not a number must not yield a NaN transform.
    if (nodes) {
        layout.x[0] = std::nan("");
        const auto bad = GraphViewport::fitView(m, layout, width, height);
        // The fallback is the same centred, unscaled transform that an empty model gets.
        QCOMPARE(bad, (GraphViewport::Transform{width / 2, height / 2, 1}));
    }
}

void TestGraph::focusNodePrefersPrefixThenShortest_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("expected");
    // "Apple pie" and "apple" both start with the query, and the earlier one wins although it is
    // longer. Length matters just for titles that merely contain the query.
    QTest::newRow("prefix beats a shorter later title") << "ap" << 1;
    QTest::newRow("contained only") << "ape" << 0;
    QTest::newRow("trimmed and case-folded") << "  APP\n" << 1;
    // No title starts with "e". Grape, apple and Lemon all contain it and have five letters, so
    // the first of them is taken.
    QTest::newRow("shortest containing, first on ties") << "e" << 0;
    // After trimming nothing is left, and an empty query must find nothing, although every string
    // contains the empty one.
    QTest::newRow("spaces only") << "   " << -1;
    QTest::newRow("no match") << "kiwi" << -1;
}

void TestGraph::focusNodePrefersPrefixThenShortest()
{
    QFETCH(QString, query);
    QFETCH(int, expected);
    GraphModel m;
    for (const char *title : {"Grape", "Apple pie", "apple", "Lemon"}) {
        GraphNode n;
        n.title = QString::fromLatin1(title);
        m.nodes.push_back(n);
    }
    const auto got = GraphViewport::findFocusNode(m, query);
    QCOMPARE(got.value_or(-1), expected);
}

void TestGraph::searchLoweredAsToLower_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("lower already") << QStringLiteral("saved page 12 about graphs");
    // @ and [ are the neighbours of A to Z in ASCII, as ` and { are of a to z, so a range check
    // that is off by one would alter them.
    QTest::newRow("capitals, digits and punctuation") << QStringLiteral("Saved Page #12: @ [AZ] `az` {Z}");
    QTest::newRow("control characters") << QStringLiteral("Tab\tNew\nLine\x7f");
    QTest::newRow("accents from the start") << QStringLiteral("Ärger über Straße");
    QTest::newRow("ASCII then an accent") << QStringLiteral("CAFÉ");
    QTest::newRow("lower ASCII then a capital accent") << QStringLiteral("over ÉTÉ");
    // Lowering this letter yields two code units, so the result can be longer than the input.
    QTest::newRow("dotted capital I") << QStringLiteral("İSTANBUL");
    QTest::newRow("final sigma") << QStringLiteral("ΟΔΥΣΣΕΥΣ");
    QTest::newRow("title-case digraph") << QStringLiteral("ǅemal");
    // These capitals are stored as surrogate pairs and can be lowered only when both halves are
    // read together.
    QTest::newRow("outside the basic plane") << QStringLiteral("Note 𐐀𐐁 and 😀");
    QTest::newRow("full-width capitals") << QStringLiteral("ＡＢＣ abc");
}

void TestGraph::searchLoweredAsToLower()
{
    QFETCH(QString, text);
    QCOMPARE(GraphViewport::searchLowered(text), text.toLower());
}

// Detail grows more slowly than zoom: thirty times the scale gives five times the segments.
void TestGraph::arcSegmentsFollowZoom_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("segments");
    QTest::newRow("0.1") << 0.1 << 4;
    QTest::newRow("1") << 1.0 << 12;
    QTest::newRow("3") << 3.0 << 20;
}

void TestGraph::arcSegmentsFollowZoom()
{
    QFETCH(double, scale);
    QFETCH(int, segments);
    std::vector<QPointF> out;
    // The ends are a quarter turn apart, and the output is the arc seen along z, so the far end
    // (0, 0, 140) lands on (0, 0). A polyline of n segments has n + 1 points.
    GraphSurfaceArc::points({140, 0, 0}, {0, 0, 140}, scale, out);
    QCOMPARE(int(out.size()) - 1, segments);
    QCOMPARE(out.front(), QPointF(140, 0));
    QCOMPARE(out.back(), QPointF(0, 0));
    // Interior points lie on the arc: their x is 140·cos(angle).
    QVERIFY(std::abs(out[1].x() - 140 * std::cos(std::numbers::pi / 2 / segments)) < 1e-9);
}

void TestGraph::degenerateArcs()
{
    std::vector<QPointF> out;
    // Neither case has an arc to bend: here both ends lie in the same direction, and below one end
    // is the centre, which has no direction. The reused vector must come back holding two points,
    // not with points added.
    GraphSurfaceArc::points({70, 0, 0}, {140, 0, 0}, 1, out);
    QCOMPARE(out, (std::vector<QPointF>{{70, 0}, {140, 0}}));
    GraphSurfaceArc::points({0, 0, 0}, {140, 0, 0}, 1, out);
    QCOMPARE(out.size(), size_t(2));

    // Opposite ends: a half circle bent towards +y.
    GraphSurfaceArc::points({140, 0, 0}, {-140, 0, 0}, 1, out);
    QVERIFY(out.size() > 3);
    const QPointF mid = out[out.size() / 2];
    QVERIFY(mid.y() > 100);
    // An end at the pole uses the x axis instead.
    GraphSurfaceArc::points({0, 140, 0}, {0, -140, 0}, 1, out);
    QVERIFY(out[out.size() / 2].x() > 100);

    // A position that is not a number gives a straight segment, not an endless loop.
    GraphSurfaceArc::points({140, 0, 0}, {std::nan(""), 0, 0}, 1, out);
    QCOMPARE(out.size(), size_t(2));
    // A zoom far in still yields a bounded polyline.
    GraphSurfaceArc::points({1e9, 0, 0}, {0, 0, 1e9}, 3, out);
    QVERIFY(out.size() <= 4097);
}

void TestGraph::arrowTipWalksBackFromEnd()
{
    // The repeated last point forms a segment without length or direction. The arrow must skip it
    // and take its angle from the vertical segment before it.
    const std::vector<QPointF> line{{0, 0}, {10, 0}, {10, 10}, {10, 10}};
    auto tip = GraphSurfaceArc::arrow(line, 0);
    QVERIFY(tip);
    QCOMPARE(tip->tip, QPointF(10, 10));
    QCOMPARE(tip->angle, std::numbers::pi / 2);
    // The line is 20 long. Going back 15 uses up the vertical 10 and then 5 of the horizontal
    // part, giving (5, 0) and angle 0. Going back 21 passes the start, so there is no arrow.
    tip = GraphSurfaceArc::arrow(line, 15);
    QVERIFY(tip);
    QCOMPARE(tip->tip, QPointF(5, 0));
    QCOMPARE(tip->angle, 0.0);
    QVERIFY(!GraphSurfaceArc::arrow(line, 21));
    QVERIFY(!GraphSurfaceArc::arrow({{1, 1}}, 0));
}

// Generates a main() that creates no application object, so the code tested here has to work
// without one and without an event loop.
QTEST_APPLESS_MAIN(TestGraph)
void TestGraph::loadErrorDetailFollowsTheInterfaceLanguage_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("detail");
    // The error carries a Chinese message. The Chinese interface shows that text, while English
    // and Traditional Chinese get their own wording built around the status, 500.
    const auto server = std::make_exception_ptr(NativeSupabaseError::server(500, QStringLiteral("服务器请求失败，请稍后重试")));
    const auto signedOut = std::make_exception_ptr(NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated));
    const auto offline = std::make_exception_ptr(
        NativeNetworkError(NativeNetworkError::Kind::NotConnected, QNetworkReply::UnknownNetworkError, QStringLiteral("x")));
    // The raw text "Connection refused" appears in no expected detail: the user sees a translated
    // sentence, not the network layer's message.
    const auto refused = std::make_exception_ptr(NativeNetworkError(
        NativeNetworkError::Kind::Other, QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")));
    QTest::newRow("server, English")
        << server << int(NativeAppLanguage::english)
        << QStringLiteral("The server could not complete the request (status 500). Please try again later.");
    QTest::newRow("server, Chinese") << server << int(NativeAppLanguage::chinese)
                                     << QStringLiteral("服务器请求失败，请稍后重试");
    QTest::newRow("server, Traditional Chinese") << server << int(NativeAppLanguage::traditionalChinese)
                                                 << QStringLiteral("伺服器未能完成請求（狀態 500），請稍後重試。");
    QTest::newRow("signed out, German") << signedOut << int(NativeAppLanguage::german)
                                        << QStringLiteral("Deine Anmeldung ist abgelaufen. Melde dich erneut an und versuche es noch einmal.");
    QTest::newRow("signed out, Chinese") << signedOut << int(NativeAppLanguage::chinese)
                                         << QStringLiteral("登录状态已失效，请重新登录后再试");
    QTest::newRow("offline, English") << offline << int(NativeAppLanguage::english)
                                      << QStringLiteral("You are offline. Connect to the internet and try again.");
    QTest::newRow("refused, Japanese")
        << refused << int(NativeAppLanguage::japanese)
        << QStringLiteral("Quorrel サービスに接続できませんでした。接続を確認してもう一度お試しください。");
    QTest::newRow("refused, Chinese") << refused << int(NativeAppLanguage::chinese)
                                      << QStringLiteral("无法连接 Quorrel 服务，请检查网络后重试");
}

void TestGraph::loadErrorDetailFollowsTheInterfaceLanguage()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(int, language);
    QFETCH(QString, detail);
    // The table stores the language as a plain int, so it is turned back into the enum here.
    QCOMPARE(graphLoadErrorDetail(error, NativeAppLanguage(NativeAppLanguage::Case(language))), detail);
}

#include "tst_graph.moc"
