#pragma once

#include <QList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// The fastest of `runs` runs of `work`, in milliseconds: the ratios the benches
// print compare best cases, which a busy machine disturbs least.
template <class F>
double bestOf(int runs, F &&work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The middle of `v` (the mean of the two middle values for an even count), 0 when empty.
inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// How many items a bench that takes a size runs with: QUORREL_BENCH_ITEMS when set
// (bench/run-all sets it), else its own default.
inline int benchItems(int fallback)
{
    const char *value = std::getenv("QUORREL_BENCH_ITEMS");
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : fallback;
}

// One row of bench/run-all's table, on a line of its own: what was measured, the
// figure, and its goal ("<=" at most, ">=" at least). The script reads these lines.
inline void benchRow(const char *name, double figure, const char *comparison, double goal)
{
    std::printf("ROW\t%s\t%.3f\t%s\t%.3f\n", name, figure, comparison, goal);
    std::fflush(stdout);
}
