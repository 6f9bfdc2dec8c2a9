// One keystroke in a cell of a 30 × 10 document table, in an open document
// through the editor (the key, the cell's new runs, the table block written
// through the editor, the history step, the save scheduling, the rows brought
// in step and the paint that follows), as a ratio to a 16.7 ms frame. The
// table lays out only the edited cell again; the figure printed beside the
// time says how many cell texts one keystroke laid out.

#include "BenchTiming.h"
#include "DocEditor/Blocks/DocBlockEditorHost.h"
#include "DocEditor/Blocks/DocTableCellEditor.h"
#include "DocEditor/Blocks/DocTableView.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/DocSaveCenter.h"
#include "QuietDocBackend.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

QList<NativeDocBlock> document(int rows, int cols)
{
    using T = DocBlockModel::BlockType;
    QList<DocBlockModel> blocks;
    blocks.append(DocBlockModel(T::paragraph, {DocInline::plain(QStringLiteral("Quarterly figures"))}));
    DocBlockModel t;
    t.type = T::table;
    for (int r = 0; r < rows; ++r) {
        DocTableRow row;
        for (int c = 0; c < cols; ++c)
            row.append({DocInline::plain(QStringLiteral("cell %1 of row %2, some words").arg(c).arg(r))});
        t.rows.append(row);
    }
    blocks.append(t);
    blocks.append(DocBlockModel(T::paragraph, {DocInline::plain(QStringLiteral("Notes below the table"))}));
    return DocBlockModel::toStored(blocks);
}

struct Opened {
    std::shared_ptr<QuietDocBackend> backend = std::make_shared<QuietDocBackend>();
    DocSaveCenter center{backend};
    std::unique_ptr<DocEditorView> view;
    DocTableView *table = nullptr;

    Opened(int rows, int cols)
    {
        backend->blocks = document(rows, cols);
        view = std::make_unique<DocEditorView>(center, DocEditorDocument{QUuid::createUuid(), u"Bench"_qs, {}});
        view->resize(1100, 900);
        view->show();
        QCoreApplication::processEvents();
        table = view->findChild<DocTableView *>();
    }
};

struct Figures {
    double best = 0;
    double median = 0;
    double layoutsPerKey = 0;
};

Figures keystrokes(int rows, int cols, int keys)
{
    Opened opened(rows, cols);
    if (!opened.table) {
        std::fprintf(stderr, "no table view in the document\n");
        return {};
    }
    opened.table->focusCell(rows / 2, cols / 2);
    QCoreApplication::processEvents();
    QWidget *editor = opened.table->cellEditor();
    // The first keys pay one-time costs (the first history step, the save owner).
    for (int i = 0; i < 20; ++i) QTest::keyClick(editor, Qt::Key_A);
    QCoreApplication::processEvents();
    std::vector<double> times;
    const int layoutsBefore = opened.table->cellLayoutCount();
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Every eighth key a space, so the text wraps now and then as typing does.
        QTest::keyClick(editor, i % 8 == 7 ? Qt::Key_Space : Qt::Key_B);
        QCoreApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Figures f;
    f.layoutsPerKey = double(opened.table->cellLayoutCount() - layoutsBefore) / keys;
    std::sort(times.begin(), times.end());
    f.best = times.front();
    f.median = times[times.size() / 2];
    return f;
}

void BM_TableKeystroke(benchmark::State &state)
{
    Opened opened(30, 10);
    opened.table->focusCell(15, 5);
    QCoreApplication::processEvents();
    QWidget *editor = opened.table->cellEditor();
    for (auto _ : state) {
        QTest::keyClick(editor, Qt::Key_B);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TableKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installDocBlockRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Rounds alternate with a 2 × 2 table, the same path with almost no grid.
    Figures large, small;
    for (int round = 0; round < 3; ++round) {
        const Figures l = keystrokes(30, 10, 200);
        const Figures s = keystrokes(2, 2, 200);
        if (round == 0 || l.best < large.best) large.best = l.best;
        if (round == 0 || s.best < small.best) small.best = s.best;
        large.median = round == 0 ? l.median : std::min(large.median, l.median);
        small.median = round == 0 ? s.median : std::min(small.median, s.median);
        large.layoutsPerKey = l.layoutsPerKey;
        small.layoutsPerKey = s.layoutsPerKey;
    }
    std::printf("\nkeystroke in a 30 x 10 table: best %.3f ms, median %.3f ms = %.3f of a 16.7 ms frame (goal <= 0.25); "
                "%.2f cell layouts per key\n"
                "keystroke in a 2 x 2 table: best %.3f ms, median %.3f ms; 30 x 10 is x%.2f of it (median)\n",
                large.best, large.median, large.median / 16.7, large.layoutsPerKey, small.best, small.median,
                large.median / small.median);
    benchRow("keystroke in a 30 x 10 document table (median), frames", large.median / 16.7, "<=", 0.25);
    return 0;
}
