// A frame of the graph: build the primitives (arcs, dots, labels) and paint them with
// the edge fades into an image of the window's content size, as the raster backing
// store does. Measured at rest and with a search that lights many nodes, whose first
// frame also measures the labels.
#include "BenchTiming.h"
#include "Graph/GraphView.h"
#include "LocalBackendStore.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double frameMs = 1000.0 / 60.0;

// n nodes with titles, a ring of edges and as many again between random pairs;
// every fifth edge a mention.
GraphModel library(int n)
{
    QRandomGenerator random(43);
    GraphModel m;
    for (int i = 0; i < n; ++i) {
        GraphNode node;
        node.id = QUuid::createUuid();
        node.title = QStringLiteral("Saved page number %1 about graphs").arg(i);
        node.kind = GraphNodeKind(i % 7);
        node.radius = 3 + (i % 4);
        m.nodes.push_back(node);
    }
    auto edge = [&](int k, int a, int b) {
        CanvasConnection c;
        c.id = QUuid::createUuid();
        m.edges.push_back({c, k % 5 == 0 ? GraphEdgeKind::Mention : GraphEdgeKind::Semantic, 0.4 + 0.1 * (k % 6), a, b});
        ++m.nodes[size_t(a)].degree;
        ++m.nodes[size_t(b)].degree;
    };
    for (int i = 0; i < n; ++i) edge(i, i, (i + 1) % n);
    for (int i = 0; i < n; ++i) {
        const int a = int(random.bounded(n)), b = int(random.bounded(n));
        if (a != b) edge(n + i, a, b);
    }
    return m;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The view loads the connections as it is made: a signed-in store on a local backend answers,
    // so the view is ready as a user's is before the bench's own graph is installed.
    LocalBackendStore backend;
    QString error;
    if (!backend.start(&error)) qFatal("local backend: %s", qPrintable(error));
    backend.signIn();
    WorkspaceVM vm{backend.store()};
    const int n = 1000;
    const QSize size(1240, 788); // the content column of a 1320 × 840 window
    GraphView view(vm, 52);
    QEventLoop loaded;
    QObject::connect(&view, &GraphView::connectionsLoaded, &loaded, &QEventLoop::quit);
    loaded.exec();
    if (view.loadState() != GraphView::LoadState::Ready) qFatal("graph load: %s", qPrintable(view.loadErrorDetail()));
    view.resize(size);
    view.install(library(n));
    // Let the layout spread the nodes as a user would see them a second in.
    auto *layout = const_cast<GraphForceLayout *>(view.layout());
    for (int i = 0; i < 60; ++i) layout->step();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // `bench_graph_paint first [query…]`: one frame at rest, then only the first frame after each
    // search ("number 1" unless named), for profiling them (callgrind counts of paintCanvas compare
    // between builds).
    if (argc >= 2 && qstrcmp(argv[1], "first") == 0) {
        QStringList queries{QString()};
        for (int i = 2; i < argc; ++i) queries.append(QString::fromLocal8Bit(argv[i]));
        if (queries.size() == 1) queries.append(QStringLiteral("number 1"));
        for (const QString &query : queries) {
            view.setQuery(query);
            {
                QPainter p(&image);
                view.paintCanvas(p);
            }
            std::printf("\"%s\": %d labels\n", qPrintable(query), int(view.buildFrame().labels.size()));
        }
        return 0;
    }

    std::printf("graph frame at %d nodes, %d edges, %d x %d (best / median ms; share of a %.1f ms frame)\n", n,
                int(view.model().edges.size()), size.width(), size.height(), frameMs);
    for (const char *query : {"", "number 1"}) {
        view.setQuery(QString::fromLatin1(query));
        // The first frame of a search measures its labels; later frames reuse the widths.
        const double first = bestOf(1, [&] {
            QPainter p(&image);
            view.paintCanvas(p);
        });
        std::vector<double> build, whole;
        for (int round = 0; round < 15; ++round) {
            build.push_back(bestOf(1, [&] {
                const GraphFrame frame = view.buildFrame();
                (void)frame;
            }));
            whole.push_back(bestOf(1, [&] {
                QPainter p(&image);
                view.paintCanvas(p);
            }));
        }
        const GraphFrame frame = view.buildFrame();
        std::printf("%-14s %4d labels  primitives %6.2f / %6.2f   whole frame %6.2f / %6.2f (%.2f)\n",
                    *query ? "search matches" : "at rest", int(frame.labels.size()),
                    *std::min_element(build.begin(), build.end()), median(build),
                    *std::min_element(whole.begin(), whole.end()), median(whole),
                    *std::min_element(whole.begin(), whole.end()) / frameMs);
        if (*query) std::printf("%-14s first frame after the query changed %6.2f (%.2f)\n", "", first, first / frameMs);
        benchRow(*query ? "graph frame with search matches (best), frames" : "graph frame at rest (best), frames",
                 *std::min_element(whole.begin(), whole.end()) / frameMs, "<=", 1);
        if (*query)
            benchRow("graph first frame after the search changed, frames", first / frameMs, "<=", 1);
    }
    return 0;
}
