// A 2,000-line Python block through highlight.js: what one highlight costs in
// the script engine, and the longest gap between main-thread timer ticks while
// a worker highlights it (the frame is 16.7 ms). The same script under node
// takes the figure printed by `node` on the same code for comparison.

#include "DocEditor/Blocks/DocCodeHighlight.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QString longCode(int salt)
{
    QString code;
    for (int i = 0; i < 2000; ++i)
        code += QStringLiteral("def f%1(a, b):\n    return a + b * %1  # line %2\n").arg(i).arg(salt);
    return code;
}

void BM_HighlightInEngine(benchmark::State &state)
{
    int salt = 0;
    for (auto _ : state) {
        const auto segments = DocCodeHighlight::runOnce(longCode(++salt), QStringLiteral("python"));
        benchmark::DoNotOptimize(segments);
    }
}
BENCHMARK(BM_HighlightInEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MainThreadStallWhileHighlighting(benchmark::State &state)
{
    int salt = 1000;
    double worst = 0;
    for (auto _ : state) {
        bool done = false;
        QObject context;
        DocCodeHighlight::shared().request(longCode(++salt), QStringLiteral("python"), &context, [&] { done = true; });
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = clock.elapsed();
            worst = std::max(worst, double(now - last));
            last = now;
        }
    }
    state.counters["worst_gap_ms"] = worst;
    state.counters["worst_gap_frames"] = worst / 16.7;
}
BENCHMARK(BM_MainThreadStallWhileHighlighting)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
