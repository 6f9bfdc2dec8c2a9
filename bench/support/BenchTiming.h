#pragma once

#include <QList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__linux__)
#include <sched.h>
#endif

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

// The fastest run of each of two pieces of work, in milliseconds, run by turns:
// for a ratio of the two, so that a busy spell of the machine falls on both
// alike rather than on whichever was being timed then.
template <class A, class B>
std::pair<double, double> bestOfEach(int runs, A &&first, B &&second)
{
    double a = 1e300, b = 1e300;
    for (int i = 0; i < runs; ++i) {
        a = std::min(a, bestOf(1, first));
        b = std::min(b, bestOf(1, second));
    }
    return {a, b};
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

// The processor a process's main thread last ran on, or -1 where that cannot be
// read. The benches that set our run against another program's time ours on
// the processor that program used: the processors a bench is given need not be
// alike (on a shared machine one may be half again as slow as its neighbour
// while something else runs beside it), so two sides timed on different
// processors would compare the processors as much as the code.
inline int lastProcessorOf(long long pid)
{
#if defined(__linux__)
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", pid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return -1;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = 0;
    // The fields after the command's name, which is in parentheses and may hold spaces;
    // the processor is the 39th field, the 37th after the name.
    const char *p = std::strrchr(line, ')');
    if (!p)
        return -1;
    int field = 2;
    for (++p; *p; ++p) {
        if (*p == ' ' && ++field == 39)
            return std::atoi(p + 1);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Runs `work` with the calling thread held on processor `cpu` (anywhere it may
// run for -1), then lets it run where it could before.
template <class F>
void onProcessor(int cpu, F &&work)
{
#if defined(__linux__)
    cpu_set_t before;
    if (cpu >= 0 && sched_getaffinity(0, sizeof before, &before) == 0 && CPU_ISSET(cpu, &before)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        work();
        sched_setaffinity(0, sizeof before, &before);
        return;
    }
#else
    (void)cpu;
#endif
    work();
}
