#pragma once

#include <cstddef>
#include <cstdint>

// The pairwise repulsion of the force layout, the only quadratic part of a step.
namespace GraphRepulsion {

// Adds, for every row i in [first, last) and every later node j, the push of the
// pair to the forces: strength / d² along the pair's direction, away from each
// other. Pairs closer than 1 unit have no usable direction; they are left out here
// and `closeRows[i]` is set to 1 for a row that has one (0 otherwise), so the
// caller can separate them in order. The inner loop is branch-free over flat
// arrays so that it vectorises.
void addRows(const double *x, const double *y, const double *z, double *fx, double *fy, double *fz,
             std::uint8_t *closeRows, std::size_t n, std::size_t first, std::size_t last, double strength);

// Pairs that rows [0, row) of n nodes hold, each pair counted once.
constexpr std::size_t pairsBefore(std::size_t row, std::size_t n)
{
    return row * n - row * (row + 1) / 2;
}

} // namespace GraphRepulsion
