#pragma once

#include "Graph/GraphBuild.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <vector>

// Moves the nodes of one model on the surface of a sphere centred at the origin.
// All moving state sits in flat arrays indexed like GraphModel::nodes; a step
// allocates nothing.
class GraphForceLayout {
public:
    // Uniform in [-1, 1]; separates nodes that sit on top of each other.
    using RandomSource = std::function<double()>;

    static constexpr double settledAlpha = 0.004;
    static double shellRadiusFor(int nodeCount);

    // Places the model's nodes on the sphere (a Fibonacci spiral from +y to -y)
    // and keeps the edge ends and degrees the springs need.
    GraphForceLayout(const GraphModel &model, double shellRadius, RandomSource random = {});
    explicit GraphForceLayout(const GraphModel &model);
    ~GraphForceLayout();
    GraphForceLayout(const GraphForceLayout &) = delete;
    GraphForceLayout &operator=(const GraphForceLayout &) = delete;

    // From this many nodes on, the pair loop is cut into bands that a small pool of
    // threads shares; each band has its own force buffers, summed in band order, so
    // the outcome does not depend on which thread ran which band.
    static constexpr int parallelFrom = 512;
    static constexpr int bandCount = 8;
    // Off: every step runs on the calling thread in one band. On by default; it
    // only takes effect from `parallelFrom` nodes.
    void setParallel(bool on);
    bool parallel() const { return !m_bands.empty(); }

    // One simulation step; false when already settled, and then nothing changes.
    bool step();
    void rotate(double angle);
    void drag(int node, double dx, double dy);

    int size() const { return int(x.size()); }
    bool settled() const { return alpha <= settledAlpha; }

    double alpha = 1.0;
    const double repulsion = 4800;
    const double springLength = 130;
    const double springK = 0.04;
    const double shellRadius;
    const double damping = 0.86;

    std::vector<double> x, y, z, vx, vy, vz, fx, fy, fz, depth;
    std::vector<std::uint8_t> pinned;

private:
    double depthOf(double zz) const { return (zz / shellRadius + 1.0) * 0.5; }
    void repel(double strength);
    void runBands();
    void separateCoincident();

    std::vector<int> m_edgeSource, m_edgeTarget, m_degree;
    RandomSource m_random;
    std::vector<std::uint8_t> m_closeRows;

    // The parallel pair loop: rows [first, last) with their own force buffers.
    struct Band {
        std::size_t first = 0, last = 0;
        std::vector<double> fx, fy, fz;
    };
    class BandWorker;
    std::vector<Band> m_bands;
    std::vector<std::unique_ptr<BandWorker>> m_workers;
    std::atomic<int> m_nextBand{0};
    std::counting_semaphore<bandCount> m_workerExits{0};
    double m_bandStrength = 0;
};
