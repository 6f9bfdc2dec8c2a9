// The layout steps once per display tick while warm, so a step has to leave most of the
// 16.7 ms frame to painting. Goal: 2,000 nodes within a quarter frame.
#include "Graph/GraphLayout.h"

#include <benchmark/benchmark.h>



namespace {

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
    for (auto _ : state) {
        layout.alpha = 1.0; // keep it warm: a settled layout would skip the work
        benchmark::DoNotOptimize(layout.step());
    }
}
BENCHMARK(BM_Step)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
