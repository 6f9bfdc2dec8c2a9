// The table grid at the table's limits: 2,000 records x 50 fields in a 1200 x 900 view.
// - Scroll: 120 frames down by 40 px and 60 frames sideways by 80 px, each frame
//   painted at once; set against a QTableView over a plain model of the same
//   display texts, scrolled the same way.
// - Typing: 20 keystrokes into a text cell of the same table with five formula
//   fields, the grid with the table screen's command bar; every main-thread slice (the keystroke itself, each event the loop
//   handles afterwards, the formula run's result landing) is timed, and the
//   longest is set against a 16.7 ms frame. Each keystroke paints what it updated
//   (the edited row), as a window does, not the whole grid.
// - Size check: one cell edit of a 2 MB document through the session, against
//   serialising the whole document as the check did before.

#include "BenchTiming.h"
#include "TableEditor/Parts/TableCommandBar.h"
#include "TableEditor/TableGridView.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif
#include <cstdio>
#include <ctime>

namespace {

constexpr int kRecords = 2000;
constexpr int kFields = 50;

QJsonObject limitDocument(bool formulas, int textLength = 0)
{
    QRandomGenerator random(7);
    QJsonArray fields, order, records;
    static const char *const types[] = {"text", "number", "select", "checkbox", "date"};
    QJsonArray choices;
    for (int c = 0; c < 8; ++c)
        choices.append(QJsonObject{{"id", QStringLiteral("c%1").arg(c)}, {"name", QStringLiteral("Choice %1").arg(c)}});
    static const char *const expressions[] = {
        "{#f1} * {#f6} + 1", "IF({#f11} > 500, \"high\", \"low\")", "ROUND(SUM({#f1}, {#f6}, {#f11}) / 3, 2)",
        "UPPER(LEFT({#f0}, 4)) & {#f2}", "AND({#f3}, {#f8})",
    };
    for (int f = 0; f < kFields; ++f) {
        QJsonObject field{{"id", QStringLiteral("f%1").arg(f)}, {"name", QStringLiteral("Field %1").arg(f)},
                          {"type", types[f % 5]}};
        if (f % 5 == 2)
            field.insert(QStringLiteral("options"), QJsonObject{{"choices", choices}});
        if (formulas && f >= 45) {
            field = QJsonObject{{"id", QStringLiteral("f%1").arg(f)}, {"name", QStringLiteral("Formula %1").arg(f)},
                                {"type", "formula"}, {"formula", QString::fromUtf8(expressions[f - 45])}};
        }
        fields.append(field);
        order.append(field.value(u"id"));
    }
    for (int r = 0; r < kRecords; ++r) {
        QJsonObject cells;
        for (int f = 0; f < kFields; ++f) {
            const QString id = QStringLiteral("f%1").arg(f);
            switch (f % 5) {
            case 0:
                cells.insert(id, QString(QStringLiteral("item %1 note %2 ").arg(random.bounded(5000)).arg(f)
                                         + QString(textLength, u'x')));
                break;
            case 1: cells.insert(id, random.bounded(100000) / 100.0); break;
            case 2: cells.insert(id, QStringLiteral("c%1").arg(random.bounded(8))); break;
            case 3: cells.insert(id, random.bounded(2) == 1); break;
            default:
                cells.insert(id, QStringLiteral("2024-%1-%2")
                                     .arg(1 + random.bounded(12), 2, 10, QChar(u'0'))
                                     .arg(1 + random.bounded(28), 2, 10, QChar(u'0')));
            }
        }
        records.append(QJsonObject{{"id", QStringLiteral("r%1").arg(r)}, {"cells", cells}});
    }
    return QJsonObject{{"v", 1}, {"fields", fields}, {"records", records},
                       {"views", QJsonArray{QJsonObject{{"id", "w"}, {"name", "Grid"}, {"type", "grid"},
                                                        {"fieldOrder", order}, {"hiddenFieldIds", QJsonArray()},
                                                        {"sorts", QJsonArray()}, {"query", ""}}}}};
}

// The same display texts as a plain model: what a stock table view draws.
class TextModel : public QAbstractTableModel {
public:
    explicit TextModel(const QJsonObject &doc)
    {
        const QList<QJsonObject> fields = QuorTableDoc::visibleFields(doc);
        for (const QJsonObject &f : fields)
            m_names.append(f.value(u"name").toString());
        for (const QJsonObject &r : QuorTableDoc::records(doc)) {
            QStringList row;
            const QJsonObject cells = r.value(u"cells").toObject();
            for (const QJsonObject &f : fields)
                row.append(QuorTableDoc::display(f, cells.value(f.value(u"id").toString())));
            m_rows.append(row);
        }
    }
    int rowCount(const QModelIndex & = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex & = {}) const override { return int(m_names.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_rows[index.row()][index.column()]) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        return role == Qt::DisplayRole && o == Qt::Horizontal ? QVariant(m_names.value(section)) : QVariant();
    }

private:
    QStringList m_names;
    QList<QStringList> m_rows;
};

double scrollFrameMs(QAbstractScrollArea &view)
{
    QScrollBar *v = view.verticalScrollBar(), *h = view.horizontalScrollBar();
    v->setValue(0);
    h->setValue(0);
    QApplication::processEvents();
    int frames = 0;
    const double ms = bestOf(1, [&] {
        for (int i = 0; i < 120; ++i, ++frames) {
            v->setValue(v->value() + 40);
            view.viewport()->repaint();
        }
        for (int i = 0; i < 60; ++i, ++frames) {
            h->setValue(h->value() + 80);
            view.viewport()->repaint();
        }
    });
    return ms / frames;
}

struct ScrollScene {
    QuorTableSession session;
    std::unique_ptr<TableGridView> grid;
    std::unique_ptr<TextModel> model;
    QTableView table;
    ScrollScene()
    {
        const QJsonObject doc = limitDocument(false);
        session.replace(doc, false);
        grid = std::make_unique<TableGridView>(nullptr, session);
        grid->resize(1200, 900);
        grid->show();
        model = std::make_unique<TextModel>(doc);
        table.setModel(model.get());
        table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.horizontalHeader()->setDefaultSectionSize(160);
        table.verticalHeader()->setDefaultSectionSize(40);
        table.resize(1200, 900);
        table.show();
        QApplication::processEvents();
    }
};

ScrollScene &scrollScene()
{
    static ScrollScene *s = new ScrollScene; // left to the end: its views must not outlive the application
    return *s;
}

void BM_GridScrollFrame(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scrollFrameMs(*scrollScene().grid));
}
BENCHMARK(BM_GridScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TableViewScrollFrame(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scrollFrameMs(scrollScene().table));
}
BENCHMARK(BM_TableViewScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

// The main thread's own CPU time: on a busy machine a slice's wall time is mostly
// waiting for a core, which says nothing about the grid.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What `bench_tablegrid typing` has callgrind count (run with --collect-atstart=no): the
// keystrokes themselves, or the loop's slices after them (QUORREL_BENCH_PROFILE=loop).
enum class Profile { None, Keystroke, Loop };
Profile profile = Profile::None;

// The longest main-thread slice over 20 keystrokes, each followed by the loop
// running until the formula run for it has landed.
double longestKeystrokeSliceMs(double *typingOnlyMs, double *longestCpuMs)
{
    QuorTableSession session;
    session.replace(limitDocument(true), false);
    TableGridView grid(nullptr, session);
    grid.resize(1200, 900);
    grid.show();
    // The bar above the grid on the table screen: its record count follows every edit.
    TableCommandBar bar(&session);
    bar.resize(1200, 56);
    bar.show();
    QElapsedTimer settle;
    settle.start();
    while (grid.shownRecords().isEmpty() && settle.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The user types into a table already on screen, in a cell already shown selected: the
    // table's first paint and the selection's are done before the first keystroke.
    const auto settleLoop = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    settleLoop();
    grid.selectCell(QStringLiteral("r3"), QStringLiteral("f0"), true, false);
    settleLoop();
    QString text;
    double longest = 0, typing = 0, longestCpu = 0;
    for (int i = 0; i < 20; ++i) {
        text += QChar(u'a' + i % 26);
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        if (profile == Profile::Keystroke) CALLGRIND_TOGGLE_COLLECT;
        grid.applyTextEdit({QStringLiteral("r3"), QStringLiteral("f0")}, text);
        // What the keystroke asked to be painted, painted now as the loop would next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (profile == Profile::Keystroke) CALLGRIND_TOGGLE_COLLECT;
        const double slice = t.nsecsElapsed() / 1e6;
        longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
        typing = std::max(typing, slice);
        longest = std::max(longest, slice);
        // Let the run for this keystroke land; time every slice the loop spends.
        QElapsedTimer wait;
        wait.start();
        const qint64 revision = session.revision();
        while (wait.elapsed() < 5000) {
            QElapsedTimer s;
            s.start();
            const double sliceCpu = threadCpuMs();
            if (profile == Profile::Loop) CALLGRIND_TOGGLE_COLLECT;
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            if (profile == Profile::Loop) CALLGRIND_TOGGLE_COLLECT;
            longest = std::max(longest, s.nsecsElapsed() / 1e6);
            longestCpu = std::max(longestCpu, threadCpuMs() - sliceCpu);
            if (grid.shownRecords().size() == kRecords && session.revision() == revision && wait.elapsed() > 300)
                break;
        }
    }
    // The table stays under the session's edit limit (2,000,000 bytes of compact
    // JSON, about 1.65 MB here): a refused edit would leave nothing to measure.
    if (QuorTableDoc::records(session.document()).value(3).value(u"cells").toObject().value(u"f0") != QJsonValue(text))
        std::fprintf(stderr, "typing: the edits were refused\n");
    *typingOnlyMs = typing;
    *longestCpuMs = longestCpu;
    return longest;
}

void BM_MutateOneCellOf2MB(benchmark::State &state)
{
    QuorTableSession session;
    session.replace(limitDocument(false), false);
    int i = 0;
    for (auto _ : state) {
        session.mutate(std::nullopt, [&](QJsonObject &d) {
            QuorTableDoc::setCell(d, QStringLiteral("r5"), QStringLiteral("f0"), QString::number(++i));
        });
    }
    state.counters["bytes"] = double(session.currentBytes());
}
BENCHMARK(BM_MutateOneCellOf2MB)->Unit(benchmark::kMillisecond);

void BM_SerialiseWhole2MB(benchmark::State &state)
{
    const QJsonObject doc = limitDocument(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::jsonSize(doc));
}
BENCHMARK(BM_SerialiseWhole2MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // `bench_tablegrid typing`: only the 20 keystrokes and the formula runs they start, for
    // profiling them (callgrind counts compare between builds).
    if (argc == 2 && qstrcmp(argv[1], "typing") == 0) {
        profile = qgetenv("QUORREL_BENCH_PROFILE") == "loop" ? Profile::Loop : Profile::Keystroke;
        double typing = 0, longestCpu = 0;
        longestKeystrokeSliceMs(&typing, &longestCpu);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ScrollScene &s = scrollScene();
    double grid = 1e300, table = 1e300;
    for (int i = 0; i < 3; ++i) {
        grid = std::min(grid, scrollFrameMs(*s.grid));
        table = std::min(table, scrollFrameMs(s.table));
    }
    double typing = 0, longestCpu = 0;
    const double longest = longestKeystrokeSliceMs(&typing, &longestCpu);
    std::printf("\n%d records x %d fields, 1200 x 900\n"
                "scroll: grid frame %.3f ms, QTableView frame %.3f ms: x%.2f (goal at most x1)\n"
                "typing with five formula fields: longest main-thread slice %.2f ms wall (the keystroke itself %.2f ms), "
                "%.2f ms of the main thread's own CPU: x%.2f of a 16.7 ms frame by CPU, x%.2f by wall (goal at most x0.5)\n",
                kRecords, kFields, grid, table, grid / table, longest, typing, longestCpu, longestCpu / 16.7,
                longest / 16.7);
    benchRow("table grid scroll frame / QTableView", grid / table, "<=", 1);
    benchRow("table typing with five formula fields, longest slice by wall, frames", longest / 16.7, "<=", 0.5);
    return 0;
}
