/*
 * Drives a shown GraphView with synthetic mouse, wheel and key input and checks its frames,
 * labels, panels and load states. One local backend serves the whole run, while init() gives each
 * test a fresh view model and view, waits for the first load and then installs a small chain of
 * nodes in place of the empty library. Time comes from a manual clock and motion is reduced, so
 * tests step the view themselves with tick(). What is drawn is checked through buildFrame(), or by
 * comparing images where the pixels themselves matter.
 */
#include "DesignSystem/Cards.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/DS.h"
#include "Graph/GraphPanels.h"
#include "Graph/GraphTokens.h"
#include "Graph/GraphView.h"
#include "LocalBackendStore.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QPainter>
#include <QTextLayout>
#include "LayoutChecks.h"

#include <QtTest>

namespace {

// Three nodes on a line through the view centre, two edges.
GraphModel chain()
{
    GraphModel m;
    for (int i = 0; i < 3; ++i) {
        GraphNode n;
        n.id = QUuid::createUuid();
        // The markup in the title is deliberate: labels, tooltip and card are expected to show
        // these characters as they are.
        n.title = QStringLiteral("<b>node %1</b>").arg(i);
        n.radius = 3;
        m.nodes.push_back(n);
    }
    CanvasConnection c;
    c.id = QUuid::createUuid();
    // The last two numbers are node positions in the model: this edge joins nodes 0 and 1, the
    // next one nodes 1 and 2, so the middle node touches both.
    m.edges.push_back({c, GraphEdgeKind::Manual, 1, 0, 1});
    c.id = QUuid::createUuid();
    m.edges.push_back({c, GraphEdgeKind::Mention, 0.8, 1, 2});
    return m;
}

// Layout coordinates become view coordinates by scaling and then shifting: with scale 2 and a
// shift of 400, a node at x = -50 lands at 300. Ask again after a zoom, a pan, a tick or an
// install, since any of them can move the node.
QPointF viewPointOf(const GraphView &v, int node)
{
    const auto &t = v.transform();
    return {t.x + v.layout()->x[size_t(node)] * t.scale, t.y + v.layout()->y[size_t(node)] * t.scale};
}

// Answers site-icon loads when the test says so.
class HeldImages : public RemoteImageSource {
public:
    struct Load {
        QUrl url;
        std::function<void(const QImage &)> done;
    };
    // Kept in the order they were asked for, so a test can answer the second before the first, or
    // one that is no longer wanted.
    QList<Load> loads;
    // The size and the context object are ignored: the callback runs when a test calls it, so the
    // card that asked must still exist then.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        loads.append({url, std::move(done)});
    }
};

// Sends one wheel event straight to the widget, and its effect is in place on return. Angles count
// in eighths of a degree, 120 to a usual notch; the pixel distance is what the panning check uses.
void wheel(QWidget &w, QPointF at, int angleY, Qt::KeyboardModifiers mods, QPoint pixel = {})
{
    QWheelEvent e(at, w.mapToGlobal(at), pixel, QPoint(0, angleY), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

// The labels of a search as placing them with every match measured gives them: front to back,
// each left out where it would overlap one placed before, up to the limit.
std::vector<GraphFrame::Label> labelsMeasuringEveryMatch(const GraphView &v, const QString &query)
{
    // This works everything out from the model, the layout depth and the font, without the view's
    // kept widths or shaped text, so it can serve as the reference for them.
    const QFontMetricsF metrics(GraphView::labelFont());
    const QString needle = query.trimmed().toLower();
    std::vector<int> matches;
    // An empty needle is contained in every title, so without this check a blank query would match
    // the whole graph.
    for (size_t i = 0; i < v.model().nodes.size(); ++i)
        if (!needle.isEmpty() && v.model().nodes[i].title.toLower().contains(needle)) matches.push_back(int(i));
    const auto &depth = v.layout()->depth;
    // Greater depth is nearer the front and gets its label first. The sort is stable, so nodes at
    // equal depth keep their model order and the result does not vary.
    std::stable_sort(matches.begin(), matches.end(), [&](int a, int b) { return depth[size_t(a)] > depth[size_t(b)]; });
    std::vector<GraphFrame::Label> placed;
    for (int i : matches) {
        if (placed.size() >= size_t(GraphView::maxLabels)) break;
        const QString text = GraphView::labelText(v.model().nodes[size_t(i)].title);
        const double w = metrics.horizontalAdvance(text);
        const QPointF c = viewPointOf(v, i);
        // The label is centred under the node, 8 for the enlarged dot and 4 of gap below its
        // centre, and 16.5 tall. For a node at (100, 50) and a text 40 wide that is the rectangle
        // from (80, 62) to (120, 78.5).
        const QRectF rect(c.x() - w / 2, c.y() + 8 + 4, w, 1.5 * 11);
        // A label that is left out is not recorded, so it takes no room from the matches behind
        // it.
        if (std::none_of(placed.begin(), placed.end(), [&](const GraphFrame::Label &l) { return l.rect.intersects(rect); }))
            placed.push_back({rect, text, i});
    }
    return placed;
}

// A panel part as a failure names it: its text when it has one.
QString describe(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return QString::fromLatin1(w->metaObject()->className());
}

} // namespace

// The tests share the backend, the clock and the theme overrides, so a test that changes one of
// these has to put it back. The view and its view model are made anew for each test and each data
// row.
class TestGraphView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode sends the standard locations to separate directories, so the run does not
        // touch the user's own settings and caches.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
        // Light appearance and reduced motion are fixed here, so results do not depend on how the
        // desktop is set up.
        Theme::shared().setOverride(false);
        Theme::shared().setReduceMotionOverride(true);
        // From here on time moves when a test advances m_clock. The clock is a member of this
        // object and is detached again in cleanupTestCase().
        Clock::setShared(&m_clock);
    }
    void cleanupTestCase()
    {
        Clock::setShared(nullptr);
        Theme::shared().setOverride(std::nullopt);
        Theme::shared().setReduceMotionOverride(std::nullopt);
        m_env.stop();
    }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_view = std::make_unique<GraphView>(*m_vm, 40);
        // The load started by the constructor reports through the event loop, so a spy made after
        // it still sees the signal.
        QSignalSpy loaded(m_view.get(), &GraphView::connectionsLoaded);
        QVERIFY(loaded.wait());
        m_view->resize(800, 640);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // This has to come after the first load has finished: the load installs the library's own
        // graph and would replace the chain.
        m_view->install(chain());
    }
    void cleanup()
    {
        // The view holds a reference to the view model, so it has to go first.
        m_view.reset();
        m_vm.reset();
    }

    void ticksOnlyWhileSomethingMoves()
    {
        QVERIFY(m_view->ticking());
        // Reduce motion holds the spin at rest; the layout settles after its steps.
        for (int i = 0; i < 400; ++i) {
            // The clock moves before the tick so that the view sees time passing. 400 steps of 16
            // ms make 6.4 seconds, enough for the layout to settle.
            m_clock.advance(std::chrono::milliseconds(16));
            m_view->tick();
        }
        QVERIFY(m_view->layout()->settled());
        QVERIFY(!m_view->ticking());

        // Input wakes it; hiding or minimising stops it again.
        QTest::mouseMove(m_view.get(), QPoint(5, 5));
        QVERIFY(m_view->ticking());
        m_view->hide();
        QVERIFY(!m_view->ticking());
        m_view->show();
        QVERIFY(m_view->ticking());
        m_view->setWindowState(Qt::WindowMinimized);
        // Unlike hiding, minimising is checked after one more tick, in which the view finds its
        // window minimised and stops.
        m_view->tick();
        QVERIFY(!m_view->ticking());
        QTest::mouseMove(m_view.get(), QPoint(6, 6));
        // Input that would wake a visible view must not start the ticking again while the window
        // is minimised.
        QVERIFY(!m_view->ticking());
    }

    void fitsBelowTheTopInset()
    {
        m_view->setTopInset(100);
        // The graph is fitted into what is left below the inset, 640 - 100 = 540 high, and then
        // moved down by the same 100.
        auto expected = GraphViewport::fitView(m_view->model(), *m_view->layout(), 800, 540);
        expected.y += 100;
        QCOMPARE(m_view->transform(), expected);
    }

    void clicksSelectDragsDoNotAndDoubleClickOpens()
    {
        QSignalSpy opened(m_view.get(), &GraphView::openNodeRequested);
        const QPoint node = viewPointOf(*m_view, 1).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, node);
        QCOMPARE(m_view->selectedNode(), std::optional<int>(1));

        // Empty space clears the selection.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(2, 630));
        QCOMPARE(m_view->selectedNode(), std::nullopt);

        // A press that moves is a drag: nothing is selected and the node is let go.
        const QPoint other = viewPointOf(*m_view, 0).toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, other);
        // The press alone pins the node, before it is known whether a click or a drag follows.
        QVERIFY(m_view->layout()->pinned[0]);
        // One point of movement is already enough to turn the press into a drag.
        QTest::mouseMove(m_view.get(), other + QPoint(1, 0));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, other + QPoint(1, 0));
        QCOMPARE(m_view->selectedNode(), std::nullopt);
        QVERIFY(!m_view->layout()->pinned[0]);

        QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 2).toPoint());
        // The double click asks for the node once, by its id, and leaves nothing selected even
        // though it is made of clicks.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<QUuid>(), m_view->model().nodes[2].id);
        QCOMPARE(m_view->selectedNode(), std::nullopt);

        // Escape clears a selection.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, node);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QCOMPARE(m_view->selectedNode(), std::nullopt);
    }

    void wheelPansAndCtrlWheelZoomsPerNotch_data()
    {
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<double>("factor");
        QTest::newRow("one notch in") << QList<int>{120} << 1.12;
        // Small steps, as fine wheels send them, add up: 60 and 60 reach the 120 of one notch and
        // zoom once, while a single 60 is kept back and changes nothing.
        QTest::newRow("two half notches make one") << QList<int>{60, 60} << 1.12;
        QTest::newRow("half a notch does nothing") << QList<int>{60} << 1.0;
        QTest::newRow("one notch out") << QList<int>{-120} << 1 / 1.12;
    }
    void wheelPansAndCtrlWheelZoomsPerNotch()
    {
        QFETCH(QList<int>, angles);
        QFETCH(double, factor);
        const double s = m_view->transform().scale;
        const QPointF at(300, 200);
        // The layout point under the pointer, taken before zooming by undoing shift and scale. It
        // is placed again with the new transform below to see that it did not move.
        const QPointF layoutAt((at.x() - m_view->transform().x) / s, (at.y() - m_view->transform().y) / s);
        for (int a : angles) wheel(*m_view, at, a, Qt::ControlModifier);
        const auto t = m_view->transform();
        // The expected scale is held to the range 0.1 to 3, so the check stays right even if the
        // fitted scale lies near either end.
        QVERIFY(qFuzzyCompare(t.scale, std::clamp(s * factor, 0.1, 3.0)));
        // The point under the pointer stays put.
        QVERIFY(std::abs(t.x + layoutAt.x() * t.scale - at.x()) < 1e-9);

        const auto before = m_view->transform();
        // Without Ctrl the pixel distance moves the graph one to one and leaves the zoom alone.
        wheel(*m_view, at, 0, {}, QPoint(7, -3));
        QCOMPARE(m_view->transform().x, before.x + 7);
        QCOMPARE(m_view->transform().y, before.y - 3);
    }

    void arrowHeadsOnlyOnLitMentionsAndLabelsOnlyForTheFocus()
    {
        GraphFrame frame = m_view->buildFrame();
        QCOMPARE(frame.arcs.size(), size_t(2));
        QCOMPARE(frame.dots.size(), size_t(3));
        // At rest nothing is lit: no heads, no labels.
        for (const auto &arc : frame.arcs) {
            QVERIFY(!arc.highlighted);
            QVERIFY(arc.head.isEmpty());
        }
        QVERIFY(frame.labels.empty());

        // Selecting the middle node lights both of its edges; only the mention gets a head.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 1).toPoint());
        QTest::mouseMove(m_view.get(), QPoint(2, 630)); // hover nothing, so the selection is the focus
        frame = m_view->buildFrame();
        QVERIFY(frame.arcs[0].highlighted && frame.arcs[1].highlighted);
        QVERIFY(frame.arcs[0].head.isEmpty()); // manual
        // A head is a triangle of three points. It marks the direction of a mention; the manual
        // edge beside it is lit just the same but stays plain.
        QCOMPARE(frame.arcs[1].head.size(), 3);
        // Dots are painted in list order, so the last one lies on top of its neighbours.
        QCOMPARE(frame.dots.back().node, 1); // the focus is drawn last
        // The focused dot is drawn at 8, whereas chain() gives its nodes a radius of 3.
        QCOMPARE(frame.dots.back().radius, 8.0);
        QVERIFY(!frame.labels.empty());
        QCOMPARE(frame.labels[0].node, 1);
        QCOMPARE(frame.labels[0].text, QStringLiteral("<b>node 1</b>")); // drawn as text, never as markup
        m_view->grab().save(QStringLiteral("/tmp/graphui-light.png"));
        m_view->setDark(true);
        m_view->grab().save(QStringLiteral("/tmp/graphui-dark.png"));
        m_view->setDark(false);
    }

    void searchEnlargesMatchesWithoutDimmingOthers()
    {
        // Spaces, the line break and the capitals have to be dropped for this to find the title
        // "<b>node 2</b>".
        m_view->setQuery(QStringLiteral("  NODE 2\n"));
        const GraphFrame frame = m_view->buildFrame();
        for (const auto &dot : frame.dots) {
            if (dot.node == 2) {
                QCOMPARE(dot.radius, 8.0);
            } else {
                QVERIFY(dot.radius < 8);
                QVERIFY(dot.color.alphaF() > 0.2f); // not dimmed by a search alone
            }
        }
        QCOMPARE(frame.labels.size(), size_t(1));
        QCOMPARE(frame.labels[0].node, 2);
    }

    void labelsStopAtTheLimit()
    {
        GraphModel m;
        for (int i = 0; i < 200; ++i) {
            GraphNode n;
            n.id = QUuid::createUuid();
            n.title = QStringLiteral("m%1").arg(i);
            m.nodes.push_back(n);
        }
        m_view->install(std::move(m));
        // Spread the nodes on a wide grid so that no two labels touch: only the limit cuts.
        auto *layout = const_cast<GraphForceLayout *>(m_view->layout());
        const double s = m_view->transform().scale;
        for (size_t i = 0; i < 200; ++i) {
            // Dividing by the scale makes the distances hold in view points: 120 between columns
            // and 60 between rows. Node 45 falls in column 5 of row 2. The shift is left out,
            // since it moves all nodes alike.
            layout->x[i] = double(i % 20) * 120 / s;
            layout->y[i] = double(i / 20) * 60 / s;
        }
        m_view->setQuery(QStringLiteral("m"));
        QCOMPARE(m_view->buildFrame().labels.size(), size_t(GraphView::maxLabels));
    }

    void labelWidthsFollowTheTitlesAcrossInstalls()
    {
        // Widths are kept between frames: after titles change, each label is still as wide as its
        // own text measures, never as a width kept for what the node was called before.
        const QFontMetricsF metrics(GraphView::labelFont());
        // The same three positions swap long and short titles, and the last round returns to the
        // first. Installs keep the node count, so a width remembered by position alone would show
        // up as wrong.
        const QList<QStringList> rounds{{QStringLiteral("pin"), QStringLiteral("pin with a longer tail"), QStringLiteral("pinwheel")},
                                        {QStringLiteral("pin with a longer tail"), QStringLiteral("pin"), QStringLiteral("pi")},
                                        {QStringLiteral("pin"), QStringLiteral("pin with a longer tail"), QStringLiteral("pinwheel")}};
        for (const QStringList &titles : rounds) {
            GraphModel m = chain();
            for (int i = 0; i < 3; ++i) m.nodes[size_t(i)].title = titles[i];
            m_view->install(std::move(m));
            // The title "pi" in the second round matches the second query but not the first, so
            // labels also come and go between queries over the same titles.
            for (const QString &query : {QStringLiteral("pin"), QStringLiteral("pi")}) {
                m_view->setQuery(query);
                const GraphFrame frame = m_view->buildFrame();
                QVERIFY(!frame.labels.empty());
                for (const auto &label : frame.labels) {
                    QCOMPARE(label.text, GraphView::labelText(titles[label.node]));
                    // The width has to agree with the font's measure of the text actually shown,
                    // after cutting, not of the full title.
                    QCOMPARE(label.rect.width(), metrics.horizontalAdvance(label.text));
                }
            }
        }
    }

    void crowdedSearchLabelsAsIfEveryMatchWereMeasured()
    {
        // A search over crowded titles: what is labelled and enlarged follows the titles and the
        // query through query changes, a zoom and an install that renames every node, as it would
        // were every title lowered and every match measured again for each frame.
        auto crowd = [](const QString &title) {
            GraphModel m;
            for (int i = 0; i < 240; ++i) {
                GraphNode n;
                n.id = QUuid::createUuid();
                n.title = title.arg(i);
                n.radius = 3;
                m.nodes.push_back(n);
            }
            return m;
        };
        auto spread = [this] {
            // Rows closer than a label is tall, columns closer than one is wide.
            auto *layout = const_cast<GraphForceLayout *>(m_view->layout());
            const auto t = m_view->transform();
            for (size_t i = 0; i < layout->x.size(); ++i) {
                // Places nodes at chosen view points by undoing the transform. Twelve columns
                // stand 55 apart, rows 13 apart, and nodes are staggered by 0, 4 or 8. Node 25
                // lands at (95, 90): column 1, row 2, stagger 4.
                layout->x[i] = (40 + double(i % 12) * 55 - t.x) / t.scale;
                layout->y[i] = (60 + double(i / 12) * 13 + double(i % 3) * 4 - t.y) / t.scale;
            }
        };
        auto check = [this](const QString &query) {
            // The query goes through the view model, as typing in the search field would, and
            // reaches the view from there.
            m_vm->setSearchQuery(query);
            const GraphFrame frame = m_view->buildFrame();
            const std::vector<GraphFrame::Label> expected = labelsMeasuringEveryMatch(*m_view, query);
            // Two empty lists would agree without proving anything. Only a query containing "page"
            // may find no label, which is the case once the nodes have been renamed to leaves.
            QVERIFY2(!expected.empty() || query.contains(QLatin1String("page")), qPrintable(query));
            QCOMPARE(frame.labels.size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                QCOMPARE(frame.labels[k].node, expected[k].node);
                QCOMPARE(frame.labels[k].text, expected[k].text);
                QCOMPARE(frame.labels[k].rect, expected[k].rect);
            }
            // Enlarging does not depend on labelling: a match whose label was left out for lack of
            // room still gets the radius of 8, and a node that does not match must not have it.
            const QString needle = query.trimmed().toLower();
            for (const auto &dot : frame.dots)
                QCOMPARE(dot.radius == 8.0, m_view->model().nodes[size_t(dot.node)].title.toLower().contains(needle));
        };
        m_view->install(crowd(QStringLiteral("Saved page %1 about graphs")));
        spread();
        // A hovered or selected node would be enlarged and labelled without matching the query,
        // which the reference does not account for.
        QVERIFY(!m_view->hoverNode() && !m_view->selectedNode());
        for (const QString &query : {QStringLiteral("page 1"), QStringLiteral("page 12"), QStringLiteral("ABOUT"),
                                     QStringLiteral("page 1")})
            check(query);
        // Zooming moves the nodes apart while labels keep their size, so other labels now fit
        // although neither titles nor query have changed.
        wheel(*m_view, QPointF(300, 200), 120, Qt::ControlModifier);
        check(QStringLiteral("page 1"));
        // As many nodes again, each with a new title.
        m_view->install(crowd(QStringLiteral("Leaf %1 of a much longer title on trees")));
        spread();
        for (const QString &query : {QStringLiteral("page 1"), QStringLiteral("leaf 1"), QStringLiteral("trees")})
            check(query);
    }

    void keptLabelsPaintAsTheirTextDrawnAfresh()
    {
        // Labels keep their shaped text between frames. Through a query change, a zoom, the dark
        // appearance and an install that renames every node, each label paints exactly what drawing
        // its text afresh paints, on a plain device and on one of twice the pixels, at the width its
        // text measures; text the painter orders on its own terms is drawn afresh.
        const QStringList kinds{QStringLiteral("Plain item %1"),
                                QStringLiteral("Trailing item %1   "),
                                QString::fromUtf8("\u6f22\u5b57 item %1"),
                                QString::fromUtf8("Emoji \U0001F600 item %1"),
                                QString::fromUtf8("Cafe\u0301 item %1"),
                                QString::fromUtf8("\u0639\u0646\u0648\u0627\u0646 item %1"),
                                QString::fromUtf8("Line\u2028item %1"),
                                QStringLiteral("A much longer item title, cut at the limit %1"),
                                QStringLiteral("<b>item</b> %1")};
        auto model = [&](const QString &suffix) {
            GraphModel m;
            for (int i = 0; i < kinds.size(); ++i) {
                GraphNode n;
                n.id = QUuid::createUuid();
                // The suffix goes after the numbered title. For the long kind it falls beyond the
                // cut, so that label reads the same before and after the renaming.
                n.title = kinds[i].arg(i) + suffix;
                n.radius = 3;
                m.nodes.push_back(n);
            }
            return m;
        };
        auto spread = [this] {
            auto *layout = const_cast<GraphForceLayout *>(m_view->layout());
            const auto t = m_view->transform();
            for (size_t i = 0; i < layout->x.size(); ++i) {
                // Three columns 260 apart and rows 90 apart give the nine labels room beside each
                // other. The last node stands at (660, 300).
                layout->x[i] = (140 + double(i % 3) * 260 - t.x) / t.scale;
                layout->y[i] = (120 + double(i / 3) * 90 - t.y) / t.scale;
            }
        };
        const QFont font = GraphView::labelFont();
        const QFontMetricsF metrics(font);
        // The shaped text last seen for each node. Holding it shared also keeps it alive, so a
        // newly shaped text can't end up at the same address and pass for the old one.
        std::map<int, std::shared_ptr<const QTextLayout>> last;
        auto check = [&](const QString &step) {
            const GraphFrame frame = m_view->buildFrame();
            // Guards the loops below, which would pass without checking anything if the frame had
            // no labels.
            QVERIFY2(frame.labels.size() > 3, qPrintable(step));
            for (const auto &label : frame.labels) {
                QCOMPARE(label.rect.width(), metrics.horizontalAdvance(label.text));
                // A line separator, or a text that starts in a right-to-left script, makes the
                // painter arrange the line itself. Such labels must come without a kept layout,
                // and the others must have one.
                const bool orderedByPainter = label.text.contains(QChar(0x2028)) || label.text.isRightToLeft();
                QVERIFY2(bool(label.layout) != orderedByPainter, qPrintable(step + u": " + label.text));
                if (!label.layout) continue;
                QCOMPARE(label.layout->text(), label.text);
                const auto before = last.find(label.node);
                // As long as a node's label reads the same, the very same layout object has to
                // come back. An equal one would mean the text had been shaped again.
                if (before != last.end() && before->second && before->second->text() == label.text)
                    QVERIFY2(before->second == label.layout, qPrintable(step + u": shaped again: " + label.text));
                last[label.node] = label.layout;
            }
            for (const qreal dpr : {1.0, 2.0}) {
                // The image has as many pixels as the view has on such a screen: 800 by 640 points
                // at a ratio of 2 make 1600 by 1280 pixels. Drawing still happens in points.
                QImage kept((QSizeF(m_view->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                kept.setDevicePixelRatio(dpr);
                kept.fill(Qt::transparent);
                // Copied while still empty, so both images share size, format and pixel ratio and
                // differ only in how the labels get drawn.
                QImage fresh = kept.copy();
                {
                    // The painter lives in its own block so that it has finished with the image
                    // before the comparison.
                    QPainter p(&kept);
                    m_view->paintLabels(p, frame);
                }
                {
                    QPainter p(&fresh);
                    p.setFont(font);
                    p.setPen(GraphTokens::forAppearance(m_view->dark()).ink);
                    // drawText() takes the baseline, not the top of the text, hence the ascent
                    // added to the label's upper edge.
                    for (const auto &label : frame.labels)
                        p.drawText(label.rect.topLeft() + QPointF(0, metrics.ascent()), label.text);
                }
                QVERIFY2(kept == fresh, qPrintable(QStringLiteral("%1, %2 device pixels a point").arg(step).arg(dpr)));
            }
        };
        m_view->install(model(QString()));
        spread();
        m_vm->setSearchQuery(QStringLiteral("item"));
        check(QStringLiteral("a search"));
        // The shorter query still matches all nine titles, so the labels stay and their shaped
        // text has to be reused.
        m_vm->setSearchQuery(QStringLiteral("ite"));
        check(QStringLiteral("the query changed"));
        // Zooming moves the labels but not their size or text, so this too must not shape anything
        // again.
        wheel(*m_view, QPointF(300, 200), -120, Qt::ControlModifier);
        check(QStringLiteral("zoomed out"));
        m_view->setDark(true);
        check(QStringLiteral("dark"));
        m_view->setDark(false);
        last.clear(); // an install shapes its titles anew, even one cut to the same text
        m_view->install(model(QStringLiteral(" renamed")));
        spread();
        m_vm->setSearchQuery(QStringLiteral("item"));
        check(QStringLiteral("every node renamed"));
    }

    void fadeBandsFillAsOneFill_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QRectF>("band");
        QTest::newRow("a tall side band") << 1.0 << QRectF(0, 0, 8, 788);
        QTest::newRow("twice the pixels") << 2.0 << QRectF(0, 0, 8, 788);
        QTest::newRow("a fractional scale") << 1.5 << QRectF(0, 0, 8, 788);
        // The band runs from 3.5 to 303.75, so its first and last rows are covered in part. Strips
        // have to leave those edges as soft as a single fill does.
        QTest::newRow("off whole points") << 1.0 << QRectF(0, 3.5, 8, 300.25);
        QTest::newRow("a short top band") << 1.0 << QRectF(0, 0, 60, 32);
    }
    void fadeBandsFillAsOneFill()
    {
        // The fades fill their bands in strips where a band is tall: never a seam filled twice or left out.
        QFETCH(qreal, dpr);
        QFETCH(QRectF, band);
        QImage once((QSizeF(60, 800) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        once.setDevicePixelRatio(dpr);
        once.fill(QColor(90, 140, 60));
        QImage inStrips = once.copy();
        // The gradient runs across the band from opaque to clear. Where it is translucent, a row
        // filled twice would come out stronger and a row left out would show the ground.
        QLinearGradient g(band.topLeft(), band.topRight());
        g.setColorAt(0, QColor(246, 245, 242));
        g.setColorAt(1, QColor(246, 245, 242, 0));
        {
            QPainter p(&once);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(band, g);
        }
        {
            QPainter p(&inStrips);
            p.setRenderHint(QPainter::Antialiasing);
            // The same band and gradient as the single fill above, so any difference between the
            // images comes from the division into strips.
            GraphView::fillBand(p, band, g);
        }
        QVERIFY(once == inStrips);
    }

    void searchLabelsDrawnAsWithEveryMatchShaped_data()
    {
        QTest::addColumn<QString>("query");
        // Finds five of the 48 nodes, numbers 10, 12, 14, 16 and 18. Number 1 has one of the
        // titles without the word "page".
        QTest::newRow("a few nodes") << QStringLiteral("page 1");
        // All four kinds of title contain this letter once lowered, so the whole graph is labelled
        // when it is spread out.
        QTest::newRow("every node") << QStringLiteral("a");
        QTest::newRow("no node") << QStringLiteral("zzz");
    }

    void searchLabelsDrawnAsWithEveryMatchShaped()
    {
        // The first frame of a search over crowded titles leaves out labels it has not shaped; the
        // window shows what it shows once every match has been shaped (spread apart, each labelled)
        // and the nodes are crowded again. Titles of plain letters, kerned capitals and cut ones.
        QFETCH(QString, query);
        GraphModel m;
        const QStringList titles{QStringLiteral("Saved page %1 about graphs"), QStringLiteral("WAVE AVAL %1 To Ty"),
                                 QStringLiteral("A rather long saved page %1 about trees and leaves"),
                                 QStringLiteral("Caf\u00e9 na\u00efve %1 \u2014 r\u00e9sum\u00e9s")};
        for (int i = 0; i < 48; ++i) {
            GraphNode n;
            n.id = QUuid::createUuid();
            n.title = titles[i % titles.size()].arg(i);
            n.radius = 3;
            m.nodes.push_back(n);
        }
        // Puts the nodes on a grid given in view points, each third of them staggered by 0, 4 or 8
        // so that labels overlap in part. When crowded, node 13 lands at (85, 122): column 1, row
        // 2, stagger 4.
        auto place = [this](double columnGap, int columns, double rowGap) {
            auto *layout = const_cast<GraphForceLayout *>(m_view->layout());
            const auto t = m_view->transform();
            for (size_t i = 0; i < layout->x.size(); ++i) {
                layout->x[i] = (40 + double(i % size_t(columns)) * columnGap - t.x) / t.scale;
                layout->y[i] = (100 + double(i / size_t(columns)) * rowGap + double(i % 3) * 4 - t.y) / t.scale;
            }
        };
        auto crowd = [&] { place(45, 6, 9); };
        m_view->install(m);
        // Spread out first, so that labels do not push each other out and buildFrame() has to
        // shape each match. The count below confirms that it did.
        place(200, 4, 30);
        m_vm->setSearchQuery(query);
        const QString needle = query.toLower();
        const auto matches = std::count_if(m.nodes.begin(), m.nodes.end(),
                                           [&](const GraphNode &n) { return n.title.toLower().contains(needle); });
        QCOMPARE(m_view->buildFrame().labels.size(), size_t(matches));
        crowd();
        // Built after crowding but with the text of every match already shaped. This frame and the
        // image after it are the reference for the two fresh starts below.
        const GraphFrame shaped = m_view->buildFrame();
        const QImage everyShaped = m_view->grab().toImage();

        // Installing the same model again discards the shaped text, so what follows starts without
        // it.
        m_view->install(m);
        crowd();
        // Passing through an empty query makes the search begin anew on the crowded nodes.
        m_vm->setSearchQuery(QString());
        m_vm->setSearchQuery(query);
        const GraphFrame first = m_view->buildFrame();
        QCOMPARE(first.labels.size(), shaped.labels.size());
        for (size_t k = 0; k < first.labels.size(); ++k) {
            QCOMPARE(first.labels[k].node, shaped.labels[k].node);
            // Fewer texts may have been shaped, but the labels chosen and their places must be the
            // same, even where one was left out without shaping.
            QCOMPARE(first.labels[k].rect, shaped.labels[k].rect);
        }
        // A third install, because building the frame above has shaped its labels. The window must
        // be grabbed as the very first frame of the search.
        m_view->install(m);
        crowd();
        m_vm->setSearchQuery(QString());
        m_vm->setSearchQuery(query);
        QCOMPARE(m_view->grab().toImage(), everyShaped);
    }

    void labelTextCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("ellipsis");
        QTest::newRow("28 whole") << 28 << 28 << false;
        // The limit of 28 includes the ellipsis: a title of 29 letters shows 27 of them and the
        // mark.
        QTest::newRow("29 cut") << 29 << 28 << true;
        QTest::newRow("empty") << 0 << 0 << false;
    }
    void labelTextCut()
    {
        QFETCH(int, length);
        QFETCH(int, shown);
        QFETCH(bool, ellipsis);
        const QString text = GraphView::labelText(QString(length, QLatin1Char('x')));
        QCOMPARE(text.size(), shown);
        QCOMPARE(text.endsWith(QChar(0x2026)), ellipsis);
    }

    void dotColoursFollowTheId_data()
    {
        QTest::addColumn<QUuid>("id");
        QTest::addColumn<int>("index");
        QTest::newRow("all zero") << QUuid() << 3;
        QTest::newRow("counting") << QUuid(QStringLiteral("12345678-1234-1234-1234-123456789ABC")) << 2;
        QTest::newRow("all ones") << QUuid(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")) << 3;
        QTest::newRow("letters in every group") << QUuid(QStringLiteral("9f0e4c2a-b71d-4e3f-a8c6-05d2e9b1f7a4")) << 4;
        QTest::newRow("a letter first in every byte") << QUuid(QStringLiteral("a0b1c2d3-e4f5-0617-2839-4a5b6c7d8e9f"))
                                                      << 0;
    }
    // The expected numbers are written out, so a change in how an id leads to a colour fails here
    // instead of quietly recolouring the dots people know.
    void dotColoursFollowTheId()
    {
        QFETCH(QUuid, id);
        QFETCH(int, index);
        QCOMPARE(GraphTokens::dotColorIndex(id), index);
        // The addresses are compared, not the values: the dot has to use the design system's own
        // purple and not a copy of it.
        if (index == 3) QVERIFY(&GraphTokens::dotColor(id) == &DS::documentPurple());
    }

    void darkChangesOnlyTheFixedHues()
    {
        const GraphTokens light = GraphTokens::forAppearance(false), dark = GraphTokens::forAppearance(true);
        QCOMPARE(light.nodeDocument, QColor(175, 82, 222));
        QCOMPARE(dark.nodeDocument, QColor(199, 125, 255));
        QCOMPARE(dark.edgeFeatured, QColor(53, 212, 200));
        QCOMPARE(light.nodeImage, dark.nodeImage);
        // A colour stores its alpha as a whole number, so reading it back as a fraction gives a
        // nearby value and needs the small tolerance.
        QVERIFY(qAbs(light.halo.alphaF() - 0.28f) < 0.01f);
        QVERIFY(qAbs(dark.halo.alphaF() - 0.3f) < 0.01f);
    }

    void screenStatesFollowTheLoad()
    {
        // The fixture's view finished its first load over an empty library: the empty view.
        m_view->install({});
        QVERIFY(m_view->emptyView()->isVisible());
        QVERIFY(!m_view->loadingView()->isVisible());

        // The fixture's view goes away first, so that the request held next can only come from the
        // view made here.
        m_view.reset();
        // Set before the view exists, because the constructor already starts the load.
        m_env.holdNext("GET", QStringLiteral("/rest/v1/canvas_connections"));
        GraphView view(*m_vm, 0);
        view.resize(800, 600);
        view.show();
        QSignalSpy loaded(&view, &GraphView::connectionsLoaded);
        QCOMPARE(view.loadState(), GraphView::LoadState::Loading);
        QVERIFY(view.loadingView()->isVisible());
        // The request travels through the event loop, so it reaches the backend some time after
        // the view has begun to show the loading state.
        QTRY_COMPARE(m_env.backend().heldCount(), 1);
        m_env.backend().releaseHeld();
        QVERIFY(loaded.wait());
        QCOMPARE(view.loadState(), GraphView::LoadState::Ready);
        QVERIFY(view.emptyView()->isVisible());

        // A failed load shows the error with its detail; retry loads again and recovers.
        m_env.failNext("GET", QStringLiteral("/rest/v1/canvas_connections"), 500, QStringLiteral("boom"));
        // The earlier, successful result must give way to the error: the empty view has to
        // disappear although the graph still has no nodes.
        view.reload();
        QVERIFY(loaded.wait());
        QCOMPARE(view.loadState(), GraphView::LoadState::Error);
        QVERIFY(view.errorView()->isVisible());
        QVERIFY(!view.emptyView()->isVisible());
        // The backend's sentence is Chinese only; an English interface gets English.
        QCOMPARE(view.loadErrorDetail(),
                 QStringLiteral("The server could not complete the request (status 500). Please try again later."));
        view.grab().save(QStringLiteral("/tmp/graphui-error.png"));
        view.retryButton()->click();
        QVERIFY(loaded.wait());
        QCOMPARE(view.loadState(), GraphView::LoadState::Ready);
        QVERIFY(!view.errorView()->isVisible());
    }

    // Without connections the screen says so in the middle; in the narrow column next to an open
    // item that sentence wraps within the column, nothing of it is cut at either edge.
    void emptyStateFitsTheColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("beside an open item") << 359;
        QTest::newRow("narrowest") << 300;
        QTest::newRow("whole window") << 800;
    }
    void emptyStateFitsTheColumn()
    {
        QFETCH(int, width);
        m_view->install({});
        m_view->resize(width, 640);
        // Layout after a resize happens in the event loop. Without this the labels would still
        // have the places of the old width.
        QCoreApplication::processEvents();
        QVERIFY(m_view->emptyView()->isVisible());
        for (QLabel *label : m_view->emptyView()->findChildren<QLabel *>()) {
            // A label knows its position only relative to its parent, so its corner is mapped into
            // the view before checking that it lies inside.
            const QRect inView(label->mapTo(m_view.get(), QPoint()), label->size());
            QVERIFY2(m_view->rect().contains(inView), qPrintable(label->text()));
        }
        const QList<layoutchecks::Finding> findings = layoutchecks::check({});
        QStringList lines;
        for (const layoutchecks::Finding &f : findings)
            lines << f.widget + QStringLiteral(": ") + f.what;
        QVERIFY2(findings.isEmpty(), qPrintable(lines.join(u'\n')));
    }

    void filtersPanelStaysWhenFiltersLeaveNoNode()
    {
        m_vm->setGraphFiltersOpen(true);
        QVERIFY(m_view->filtersPanel()->isVisible());
        // Switching every node kind off empties the graph; the panel must stay to switch them back.
        for (GraphNodeKind k : allGraphNodeKinds) m_view->filtersPanel()->nodeChip(k)->click();
        QVERIFY(std::none_of(m_view->filters().nodeKinds.begin(), m_view->filters().nodeKinds.end(),
                             [](bool on) { return on; }));
        QVERIFY(m_view->emptyView()->isVisible());
        QVERIFY(m_view->filtersPanel()->isVisible());
        m_view->filtersPanel()->nodeChip(GraphNodeKind::Doc)->click();
        QVERIFY(m_view->filters().showsNode(GraphNodeKind::Doc));
        m_vm->setGraphFiltersOpen(false);
        QVERIFY(!m_view->filtersPanel()->isVisible());
    }

    void filtersPanelEditsTheScreensFilters()
    {
        GraphFiltersPanel *panel = m_view->filtersPanel();
        QCOMPARE(panel->strengthText(), QStringLiteral("0.35"));
        for (GraphEdgeKind k : allGraphEdgeKinds) QVERIFY(panel->edgeChip(k)->isChecked());
        QVERIFY(!panel->orphansChip()->isChecked());
        // The slider holds a value below its minimum at the minimum, so the filter stays at 0.35
        // however far down it is pushed.
        panel->strengthSlider()->setValue(panel->strengthSlider()->minimum() - 100);
        QCOMPARE(m_view->filters().minStrength, 0.35); // never below the default
        // Two settings are moved away from their defaults first, to show below that the preset
        // replaces them and does not merely raise the strength.
        panel->edgeChip(GraphEdgeKind::Semantic)->click();
        panel->orphansChip()->click();
        QVERIFY(!m_view->filters().showsEdge(GraphEdgeKind::Semantic));
        QVERIFY(m_view->filters().showOrphans);

        panel->presetButton()->click();
        // The filters and the controls are checked separately: the preset has to reach the
        // screen's state and also be shown by the panel it was chosen in.
        QCOMPARE(m_view->filters(), GraphFilterState::strongOnlyPreset());
        QCOMPARE(panel->strengthText(), QStringLiteral("0.80"));
        QVERIFY(panel->edgeChip(GraphEdgeKind::Semantic)->isChecked());
        QVERIFY(!panel->orphansChip()->isChecked());
        panel->strengthSlider()->setValue(panel->strengthSlider()->maximum());
        QCOMPARE(panel->strengthText(), QStringLiteral("1.00"));
    }

    void strengthDragRebuildsOnce()
    {
        QSlider *slider = m_view->filtersPanel()->strengthSlider();
        const int before = m_view->revision();
        // Steps of 25 from 400 to 1000 give 25 values, as a quick drag would. The slider counts in
        // thousandths, so 1000 reads as 1.00.
        for (int v = 400; v <= 1000; v += 25) slider->setValue(v);
        QCOMPARE(m_view->filtersPanel()->strengthText(), QStringLiteral("1.00")); // the value follows at once
        // No event has been processed since the drag, so the graph must still be the old one with
        // a rebuild waiting.
        QCOMPARE(m_view->revision(), before);
        QVERIFY(m_view->rebuildPending());
        QTRY_COMPARE(m_view->revision(), before + 1);
        // Waits twice the delay to see that no second rebuild follows the first.
        QTest::qWait(GraphView::strengthRebuildDelayMs * 2);
        QCOMPARE(m_view->revision(), before + 1);

        // Letting go of the slider rebuilds at once; so does any other edit, which
        // takes a pending strength change along.
        slider->setSliderDown(true);
        slider->setValue(500);
        QCOMPARE(m_view->revision(), before + 1);
        slider->setSliderDown(false);
        QCOMPARE(m_view->revision(), before + 2);
        QVERIFY(!m_view->rebuildPending());
        // The strength change is still waiting when the chip is clicked. Both have to arrive in
        // one rebuild, so the revision rises by one and not by two.
        slider->setValue(600);
        m_view->filtersPanel()->orphansChip()->click();
        QCOMPARE(m_view->revision(), before + 3);
        QVERIFY(!m_view->rebuildPending());
        QCOMPARE(m_view->filters().minStrength, 0.6);
    }

    // The open filters panel, at its width: every heading, chip and control has its own place inside
    // the panel, none drawn over another.
    void filtersPanelPartsDoNotOverlap()
    {
        m_vm->setGraphFiltersOpen(true);
        QCoreApplication::processEvents();
        GraphFiltersPanel *panel = m_view->filtersPanel();
        QVERIFY(panel->isVisible());
        QList<QWidget *> parts;
        // Only the panel's direct children are compared. A widget nested in one of them lies over
        // its parent by nature and would count as an overlap.
        for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                parts.append(w);
        // Makes sure that the panel was really filled; with no visible parts the loops below would
        // pass unseen.
        QVERIFY(parts.size() > 10);
        for (int i = 0; i < parts.size(); ++i) {
            const QRect a = parts[i]->geometry();
            QVERIFY2(panel->rect().contains(a), qPrintable(parts[i]->metaObject()->className()));
            // Starting after i checks each pair once and no part against itself. Parts that merely
            // touch do not intersect.
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!a.intersects(parts[j]->geometry()),
                         qPrintable(QStringLiteral("%1 over %2")
                                        .arg(describe(parts[i]), describe(parts[j]))));
        }
    }

    void filtersPanelSlidesAndFades()
    {
        GraphFiltersPanel *panel = m_view->filtersPanel();
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect());
        QVERIFY(fade);
        // 24 points from the trailing edge, at the chrome line; 232 wide with the chips wrapped.
        const int wrapped = panel->heightForWidth(232);
        // In the 800 wide view this is x = 544 and y = 36. The size hint stands in when the panel
        // gives no height for its width.
        const QRect rest(800 - 24 - 232, 40 - 4, 232, wrapped > 0 ? wrapped : panel->sizeHint().height());

        // Motion was reduced for the whole run. It is allowed here so that the animation can be
        // seen under way, and reduced again further down.
        Theme::shared().setReduceMotionOverride(false);
        m_vm->setGraphFiltersOpen(true);
        QVERIFY(panel->isVisible());
        // Directly after opening, the panel is visible but still above its place and partly
        // transparent.
        QVERIFY(panel->y() < rest.y());
        QVERIFY(fade->isEnabled() && fade->opacity() < 1);
        // The opacity effect is switched off once the panel has arrived, not merely left at full
        // opacity.
        QTRY_VERIFY(panel->geometry() == rest && !fade->isEnabled());

        m_vm->setGraphFiltersOpen(false);
        QVERIFY(panel->isVisible()); // fading out
        // While it fades out the panel is still on screen, but clicks must go through it to the
        // graph beneath.
        QVERIFY(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(!panel->isVisible());

        // Reduced motion: there and gone at once.
        Theme::shared().setReduceMotionOverride(true);
        m_vm->setGraphFiltersOpen(true);
        QCOMPARE(panel->geometry(), rest);
        QVERIFY(!fade->isEnabled());
        // The attribute set while fading out has to be cleared on opening, or the panel would be
        // visible but deaf to the mouse.
        QVERIFY(!panel->testAttribute(Qt::WA_TransparentForMouseEvents));
        m_vm->setGraphFiltersOpen(false);
        QVERIFY(!panel->isVisible());
    }

    // Hovering a dot: its short tooltip sits on one line rather than wrapping into the neighbour's label.
    void shortTooltipStaysOnOneLine()
    {
        QTest::mouseMove(m_view.get(), viewPointOf(*m_view, 0).toPoint());
        QTRY_VERIFY(m_view->tooltipView()->isVisible());
        QCoreApplication::processEvents();
        QLabel *tip = m_view->tooltipView();
        const QFontMetrics metrics(tip->font());
        // A condition of the test itself: the text must fit the widest tooltip with room to spare,
        // or a second line would be justified.
        QVERIFY(metrics.horizontalAdvance(tip->text()) < tip->maximumWidth() - 22);
        // One line of text and 16 for the padding. A wrapped tooltip would be taller by a whole
        // line.
        QVERIFY2(tip->height() <= metrics.lineSpacing() + 16,
                 qPrintable(QStringLiteral("%1 px for \"%2\"").arg(tip->height()).arg(tip->text())));
    }

    // The empty graph's sentence is shown whole at any width: its label is as tall as its wrapped text.
    void emptyStateSentenceIsWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 420;
        QTest::newRow("wide") << 1200;
    }
    void emptyStateSentenceIsWhole()
    {
        QFETCH(int, width);
        m_view->install(GraphModel{});
        m_view->resize(width, 640);
        QCoreApplication::processEvents();
        QVERIFY(m_view->emptyView()->isVisible());
        // The sentence is looked up in the current language, so its label is found among the
        // others whatever language the run uses.
        const QString sentence = WorkspaceCopy::t(L::graphEmptyText, NativeLocalization::currentLanguage());
        QLabel *text = nullptr;
        for (QLabel *l : m_view->emptyView()->findChildren<QLabel *>())
            if (l->text() == sentence)
                text = l;
        QVERIFY(text);
        // A label that wraps needs more height the narrower it is. Being shorter than this would
        // cut off its last lines.
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 px for %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
        // The label's geometry counts from the empty view's corner, so it is shifted by that
        // view's position before the two are compared.
        QVERIFY(m_view->emptyView()->geometry().contains(text->geometry().translated(m_view->emptyView()->pos())));
    }

    void tooltipStopsAtThreeLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << QStringLiteral("Manual · 80% — close") << QStringLiteral("Manual · 80% — close");
        // The fourth line is dropped and the ellipsis goes straight onto the third. Exactly three
        // lines, as in the next row, stay untouched.
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\nthree\nfour") << QStringLiteral("one\ntwo\nthree…");
        QTest::newRow("three lines fit") << QStringLiteral("one\ntwo\nthree") << QStringLiteral("one\ntwo\nthree");
        // An empty expectation means that the cut depends on the font, so the result is checked by
        // its properties instead of letter by letter.
        QTest::newRow("long") << QStringLiteral("word ").repeated(200) << QString();
    }
    void tooltipStopsAtThreeLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QFont font = DS::font(12);
        const QString result = GraphView::tooltipShownText(text, font, 298);
        if (!shown.isEmpty()) {
            QCOMPARE(result, shown);
            return;
        }
        QVERIFY(result.endsWith(QChar(0x2026)));
        // Without the ellipsis the result has to be an unchanged beginning of the text.
        QVERIFY(text.startsWith(result.chopped(1)));
        const QFontMetrics metrics(font);
        const QRect box = metrics.boundingRect(QRect(0, 0, 298, 10000), Qt::TextWordWrap, result);
        // Measured at the same width of 298, the text has to use its third line and not go beyond
        // it, so cutting too early fails as well as cutting too late.
        QVERIFY(box.height() > 2 * metrics.lineSpacing() && box.height() <= 3 * metrics.lineSpacing());
    }

    void linkPlateShowsTheSiteIcon()
    {
        HeldImages icons;
        // The source is shared by the whole program. The earlier one is put back at the end,
        // because icons is gone once this test returns.
        RemoteImageSource *previous = RemoteImageSource::siteIcons();
        RemoteImageSource::setSiteIcons(&icons);
        GraphModel m = chain();
        m.nodes[0].item.url = QUrl(QStringLiteral("https://example.com/a"));
        m.nodes[1].item.url = QUrl(QStringLiteral("https://example.org/b"));
        m.nodes[2].kind = GraphNodeKind::Doc;
        m_view->install(std::move(m));
        GraphInspectorCard *card = m_view->inspectorCard();

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 0).toPoint());
        QCOMPARE(card->siteIconAddress(),
                 BookmarkSourceLine::iconAddress(QUrl(QStringLiteral("https://example.com/a")), std::nullopt));
        // Selecting the node has asked for exactly one icon, and the source holds the answer back
        // until the test gives it.
        QCOMPARE(icons.loads.size(), 1);
        QVERIFY(!card->showsSiteIcon()); // the globe while it loads

        // Another site selected before the first icon came: the late icon is not shown.
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 1).toPoint());
        QCOMPARE(icons.loads.size(), 2);
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // Answers the first site while the second is selected. Showing this picture would put one
        // site's icon on another site's card.
        icons.loads[0].done(picture);
        QVERIFY(!card->showsSiteIcon());
        icons.loads[1].done(picture);
        QVERIFY(card->showsSiteIcon());
        m_view->grab().save(QStringLiteral("/tmp/graph-card-site-icon.png"));

        // A failed load keeps the globe; a doc has no site icon at all.
        m_view->install(chain());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 0).toPoint());
        QCOMPARE(card->siteIconAddress(), std::optional<QUrl>()); // no host: no address
        GraphModel docs = chain();
        docs.nodes[0].kind = GraphNodeKind::Doc;
        // A doc may carry an address too. Its kind decides, so no icon is asked for.
        docs.nodes[0].item.url = QUrl(QStringLiteral("https://example.net/"));
        docs.nodes[1].item.url = QUrl(QStringLiteral("https://example.net/"));
        m_view->install(std::move(docs));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 0).toPoint());
        QCOMPARE(card->siteIconAddress(), std::optional<QUrl>());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 1).toPoint());
        // Two loads from before and one for this link. Neither the node without an address nor the
        // doc has added any.
        QCOMPARE(icons.loads.size(), 3);
        // A null image is how a failed load is reported.
        icons.loads[2].done(QImage());
        QVERIFY(!card->showsSiteIcon());
        RemoteImageSource::setSiteIcons(previous);
    }

    void chipsWrap_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<QList<int>>("lineStarts");
        QTest::newRow("none") << QList<qreal>{} << QList<int>{};
        // Lines are 200 wide with gaps of 6: 90 + 6 + 100 = 196 fits, while 90 + 6 + 105 = 201 in
        // the next row is one too many.
        QTest::newRow("fit on one line") << QList<qreal>{90, 100} << QList<int>{0};
        QTest::newRow("one point too wide wraps") << QList<qreal>{90, 105} << QList<int>{0, 1};
        // 260 is wider than a line can be. The chip still gets a line to itself instead of being
        // dropped, and the next chip starts a new one.
        QTest::newRow("a wide chip stands alone") << QList<qreal>{50, 260, 50} << QList<int>{0, 1, 2};
    }
    void chipsWrap()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(QList<int>, lineStarts);
        std::vector<QSizeF> sizes;
        for (qreal w : widths) sizes.emplace_back(w, 20);
        const auto lines = ChipFlowLayout::breakLines(sizes, 200, 6);
        QList<int> starts;
        // A line is known by its first chip, so the list of starts describes the whole division.
        for (const auto &l : lines) starts << l.indices.front();
        QCOMPARE(starts, lineStarts);
    }

    void inspectorCardFollowsTheSelection()
    {
        GraphInspectorCard *card = m_view->inspectorCard();
        QVERIFY(!card->isVisible());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, viewPointOf(*m_view, 1).toPoint());
        QVERIFY(card->isVisible());
        QCOMPARE(card->title(), QStringLiteral("<b>node 1</b>"));
        // The number here does not come from the edges of the installed model: the middle node of
        // the chain has two, yet the card reads 0.
        QCOMPARE(card->metadata(), QStringLiteral("Link · 0 connections"));
        QSignalSpy opened(m_view.get(), &GraphView::openNodeRequested);
        card->openButton()->click();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(m_view->selectedNode(), std::optional<int>(1)); // opening keeps the selection
        m_view->grab().save(QStringLiteral("/tmp/graphui-card-light.png"));
        Theme::shared().setOverride(true);
        // The view follows the theme by itself here, without a call to setDark().
        QVERIFY(m_view->dark());
        m_view->grab().save(QStringLiteral("/tmp/graphui-card-dark.png"));
        Theme::shared().setOverride(false);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QVERIFY(!card->isVisible());
    }

    void tooltipNamesKindsInTheInterfaceLanguage()
    {
        const QPointF at = viewPointOf(*m_view, 1);
        QTest::mouseMove(m_view.get(), at.toPoint());
        QVERIFY(m_view->tooltip());
        QCOMPARE(m_view->tooltip()->text, QStringLiteral("<b>node 1</b> · Link"));
        // The tooltip stands 12 points to the right of the pointer, counted from the rounded
        // position the event carried.
        QCOMPARE(m_view->tooltip()->x, double(at.toPoint().x() + 12));
        // Plain text keeps the title's tags visible as characters, where a label left to guess
        // could take them for markup.
        QCOMPARE(m_view->tooltipView()->textFormat(), Qt::PlainText);
        QTest::mouseMove(m_view.get(), QPoint(2, 630));
        QVERIFY(!m_view->tooltip());
        GraphEdge e;
        e.weight = 0.355;
        // 0.355 makes 35.5 percent, which is rounded up and not cut off to 35.
        QCOMPARE(GraphView::strengthPercent(e), QStringLiteral("36%"));
    }

    void jumpCentresAndSelectsTheBestMatch()
    {
        GraphModel m = chain();
        // "Grape" holds the query only inside the word, while the other two begin with it in any
        // case of letters. Node 1, the earlier of those two, is expected to win.
        m.nodes[0].title = QStringLiteral("Grape");
        m.nodes[1].title = QStringLiteral("Apple pie");
        m.nodes[2].title = QStringLiteral("apple");
        m_view->install(std::move(m));
        m_vm->setSearchQuery(QStringLiteral("ap"));
        QCOMPARE(m_view->query(), QStringLiteral("ap"));
        m_view->jump();
        // The jump is carried out by the next tick. With motion reduced, one step is enough to
        // bring the node to the centre.
        m_clock.advance(std::chrono::milliseconds(16));
        m_view->tick();
        QCOMPARE(m_view->selectedNode(), std::optional<int>(1));
        const QPointF p = viewPointOf(*m_view, 1);
        // The middle of the 800 by 640 view, to within a point.
        QVERIFY(std::abs(p.x() - 400) < 1 && std::abs(p.y() - 320) < 1);
        // A query without a match leaves the selection where it was.
        m_vm->setSearchQuery(QStringLiteral("zzz"));
        m_view->jump();
        m_view->tick();
        QCOMPARE(m_view->selectedNode(), std::optional<int>(1));
    }

    void olderLoadArrivingLateIsDropped()
    {
        m_view.reset();
        // Holds back a single request, the one the new view makes first. The reload below goes
        // through and so overtakes it.
        m_env.holdNext("GET", QStringLiteral("/rest/v1/canvas_connections"));
        GraphView view(*m_vm, 0); // its first load is held
        view.install(chain());
        QSignalSpy loaded(&view, &GraphView::connectionsLoaded);
        view.reload(); // the newer load answers first and installs the (empty) library's graph
        QVERIFY(loaded.wait());
        QCOMPARE(view.model().nodes.size(), size_t(0));
        // Puts recognisable content in place again: if the late answer were installed, these three
        // nodes would vanish.
        view.install(chain());
        m_env.backend().releaseHeld();
        // The wait is meant to run out. The outdated answer may neither announce itself nor change
        // the graph.
        QVERIFY(!loaded.wait(500));
        QCOMPARE(view.model().nodes.size(), size_t(3));
    }

private:
    // Members are destroyed in reverse order, so the backend outlives the view model that uses its
    // store, and the view model outlives the view.
    LocalBackendStore m_env;
    ManualClock m_clock;
    std::unique_ptr<WorkspaceVM> m_vm;
    std::unique_ptr<GraphView> m_view;
};

QTEST_MAIN(TestGraphView)
#include "tst_graph_view.moc"
