// The layout steps once per display tick while warm, so a step has to leave most of the
// 16.7 ms frame to painting. Goal: 2,000 nodes within a quarter frame.
#include "Graph/GraphLayout.h"

#include "BenchTiming.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double frameMs = 1000.0 / 60.0;

GraphModel ring(int n)
{
    GraphModel m;
    m.nodes.resize(size_t(n));
    for (int i = 0; i < n; ++i) m.nodes[size_t(i)].degree = 2;
    for (int i = 0; i < n; ++i) m.edges.push_back({CanvasConnection{}, GraphEdgeKind::Manual, 1, i, (i + 1) % n});
    return m;
}

void BM_Step(benchmark::State &state)
{
    const int n = int(state.range(0));
    const GraphModel model = ring(n);
    GraphForceLayout layout(model);
    layout.setParallel(state.range(1) != 0);
    for (auto _ : state) {
        layout.alpha = 1.0; // keep it warm: a settled layout would skip the work
        benchmark::DoNotOptimize(layout.step());
    }
}
BENCHMARK(BM_Step)
    ->ArgsProduct({{250, 1000, 2000}, {0, 1}})
    ->ArgNames({"nodes", "threads"})
    ->Unit(benchmark::kMillisecond);

// One step in milliseconds, per round of `steps` steps.
double roundMs(GraphForceLayout &layout, int steps)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        layout.alpha = 1.0;
        layout.step();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / steps;
}

// Single-threaded and threaded steps in alternating rounds, so both meet the same
// load on a shared machine; best and median per step, and the share of a frame.
void printFrameShares()
{
    std::printf("\nstep, alternating rounds (best / median ms; share of a %.1f ms frame, goal <= 0.25 at 2,000)\n",
                frameMs);
    for (int n : {250, 1000, 2000}) {
        const GraphModel model = ring(n);
        GraphForceLayout single(model), threaded(model);
        single.setParallel(false);
        std::vector<double> a, b;
        for (int round = 0; round < 15; ++round) {
            a.push_back(roundMs(single, 10));
            b.push_back(roundMs(threaded, 10));
        }
        auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
        auto median = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        std::printf("%5d nodes  one thread %7.3f / %7.3f (%.3f)   threaded%s %7.3f / %7.3f (%.3f)   speed-up %.2fx\n", n,
                    best(a), median(a), best(a) / frameMs, threaded.parallel() ? "" : " (not split)", best(b),
                    median(b), best(b) / frameMs, median(a) / median(b));
        if (n == 2000)
            benchRow("graph layout step at 2,000 nodes (threaded, best), frames", best(b) / frameMs, "<=", 0.25);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFrameShares();
    return 0;
}
