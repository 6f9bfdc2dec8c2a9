#include "Graph/GraphRepulsion.h"

#include <cmath>

// Built with -O3 -fno-math-errno -fno-trapping-math (src/core/CMakeLists.txt): the
// loop below vectorises only when sqrt and the masked division need no scalar
// fallback. Where the compiler can, it also gets an AVX2 copy chosen at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRAPH_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GRAPH_VECTOR_CLONES
#endif

namespace GraphRepulsion {

GRAPH_VECTOR_CLONES
void addRows(const double *__restrict x, const double *__restrict y, const double *__restrict z,
             double *__restrict fx, double *__restrict fy, double *__restrict fz, std::uint8_t *__restrict closeRows,
             std::size_t n, std::size_t first, std::size_t last, double strength)
{
    for (std::size_t i = first; i < last; ++i) {
        const double xi = x[i], yi = y[i], zi = z[i];
        double ax = 0, ay = 0, az = 0;
        double nearest = 1.0;
#pragma omp simd reduction(+ : ax, ay, az) reduction(min : nearest)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dx = x[j] - xi, dy = y[j] - yi, dz = z[j] - zi;
            const double d2 = dx * dx + dy * dy + dz * dz;
            nearest = d2 < nearest ? d2 : nearest;
            // d² ≥ 1 here, so strength / d² never exceeds strength itself; divided
            // once more by the distance to turn the pair vector into a direction.
            const double safe = d2 < 1.0 ? 1.0 : d2;
            const double push = strength / (safe * std::sqrt(safe));
            const double f = d2 < 1.0 ? 0.0 : push;
            const double qx = dx * f, qy = dy * f, qz = dz * f;
            ax -= qx;
            ay -= qy;
            az -= qz;
            fx[j] += qx;
            fy[j] += qy;
            fz[j] += qz;
        }
        fx[i] += ax;
        fy[i] += ay;
        fz[i] += az;
        closeRows[i] = nearest < 1.0 ? 1 : 0;
    }
}

} // namespace GraphRepulsion
