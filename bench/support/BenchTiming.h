#pragma once

#include <QList>
#include <algorithm>
#include <chrono>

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
