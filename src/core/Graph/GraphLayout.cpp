/*
 * Simulates nodes that repel each other and are drawn together by edge springs, while held on a
 * sphere. Each step clears the forces, adds repulsion and springs, moves the nodes, projects them
 * back onto the shell and lowers alpha until the layout settles. In large graphs the calling
 * thread and pool workers claim bands of the pair loop from a shared counter, and their private
 * buffers are summed once all workers are accounted for. Stepping, rotating and dragging change
 * the same arrays without a lock, so they must not overlap.
 */
#include "Graph/GraphLayout.h"

#include "Graph/GraphRepulsion.h"

#include <QRandomGenerator>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {

// Threads kept warm between steps; the calling thread works a band as well.
QThreadPool &layoutPool()
{
    static QThreadPool pool;
    // The static initialiser sizes the shared pool once. With 4 ideal threads it gets 3, and with
    // one it gets 0, leaving all bands to the caller.
    static const bool sized = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 0, GraphForceLayout::bandCount - 1));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

} // namespace

// Claims bands until none is left, then says it is done. Kept by the layout and
// reused for every step.
class GraphForceLayout::BandWorker : public QRunnable {
public:
    // The layout owns its workers through unique_ptr and starts them again each step, so the pool
    // must not delete them.
    explicit BandWorker(GraphForceLayout &layout) : m_layout(layout) { setAutoDelete(false); }
    void run() override
    {
        m_layout.runBands();
        // Must come after runBands(): once repel() has acquired every exit it reads the band
        // buffers.
        m_layout.m_workerExits.release();
    }

private:
    GraphForceLayout &m_layout;
};

double GraphForceLayout::shellRadiusFor(int nodeCount)
{
    // Up to 60 nodes the radius stays 140; 100 nodes give 180. Growing with the square root keeps
    // the area per node constant.
    return std::max(140.0, 18.0 * std::sqrt(double(std::max(1, nodeCount))));
}

GraphForceLayout::GraphForceLayout(const GraphModel &model)
    : GraphForceLayout(model, shellRadiusFor(int(model.nodes.size())))
{
}

GraphForceLayout::GraphForceLayout(const GraphModel &model, double radius, RandomSource random)
    : shellRadius(radius), m_random(std::move(random))
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble() * 2.0 - 1.0; };
    const size_t n = model.nodes.size();
    for (auto *v : {&x, &y, &z, &vx, &vy, &vz, &fx, &fy, &fz, &depth}) v->assign(n, 0.0);
    pinned.assign(n, 0);
    m_degree.reserve(n);
    for (const GraphNode &node : model.nodes) m_degree.push_back(node.degree);
    for (const GraphEdge &e : model.edges) {
        m_edgeSource.push_back(e.source);
        m_edgeTarget.push_back(e.target);
    }

    m_closeRows.assign(n, 0);
    // Reads x.size(), so the arrays must already have their final length.
    setParallel(true);

    const double count = double(std::max<size_t>(1, n));
    constexpr double goldenAngle = 2.399963229728653;
    for (size_t i = 0; i < n; ++i) {
        // The half step keeps nodes off the poles: two nodes get v = 0.5 and -0.5.
        const double v = 1.0 - 2.0 * (double(i) + 0.5) / count;
        const double r = std::sqrt(std::max(0.0, 1.0 - v * v));
        const double theta = double(i) * goldenAngle;
        x[i] = std::cos(theta) * r * shellRadius;
        y[i] = v * shellRadius;
        z[i] = std::sin(theta) * r * shellRadius;
        depth[i] = depthOf(z[i]);
    }
}

bool GraphForceLayout::step()
{
    if (alpha <= settledAlpha) return false;
    const size_t n = x.size();
    std::fill(fx.begin(), fx.end(), 0.0);
    std::fill(fy.begin(), fy.end(), 0.0);
    std::fill(fz.begin(), fz.end(), 0.0);

    repel(repulsion * alpha);

    for (size_t e = 0; e < m_edgeSource.size(); ++e) {
        const int s = m_edgeSource[e], t = m_edgeTarget[e];
        const double dx = x[t] - x[s], dy = y[t] - y[s], dz = z[t] - z[s];
        const double dist = std::max(1.0, std::sqrt(dx * dx + dy * dy + dz * dz));
        // Dividing by the larger degree keeps a hub's many springs from adding up to a violent
        // pull.
        const double divisor = std::max(1, std::max(m_degree[s], m_degree[t]));
        // Positive beyond the spring length, drawing the ends together, and negative below it. At
        // distance 230, alpha 1 and degree 1 the pull is 100 * 0.04 = 4; the last division turns
        // the pair vector into a direction.
        const double f = (dist - springLength) * springK * alpha / divisor / dist;
        fx[s] += dx * f;
        fy[s] += dy * f;
        fz[s] += dz * f;
        fx[t] -= dx * f;
        fy[t] -= dy * f;
        fz[t] -= dz * f;
    }

    for (size_t i = 0; i < n; ++i) {
        if (pinned[i]) {
            // Clearing the velocity too means a node starts from rest when it is unpinned.
            fx[i] = fy[i] = fz[i] = 0;
            vx[i] = vy[i] = vz[i] = 0;
            continue;
        }
        vx[i] = (vx[i] + fx[i]) * damping;
        vy[i] = (vy[i] + fy[i]) * damping;
        vz[i] = (vz[i] + fz[i]) * damping;
        x[i] += vx[i];
        y[i] += vy[i];
        z[i] += vz[i];
        if (shellRadius > 0) {
            const double len = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
            if (len > 0) {
                // The move leaves the sphere slightly, so the position is scaled back to the shell
                // radius.
                const double k = shellRadius / len;
                x[i] *= k;
                y[i] *= k;
                z[i] *= k;
            }
        }
        depth[i] = std::clamp(depthOf(z[i]), 0.0, 1.0);
    }
    // Starting from 1, alpha falls to the settled threshold after 366 steps.
    alpha *= 0.985;
    return true;
}

// Defined here because destroying the unique_ptrs needs the complete BandWorker type.
GraphForceLayout::~GraphForceLayout() = default;

void GraphForceLayout::setParallel(bool on)
{
    const size_t n = x.size();
    // Empty bands are what tells repel() to use the single-threaded path, so an early return below
    // must leave none.
    m_workers.clear();
    m_bands.clear();
    if (!on || n < size_t(parallelFrom)) return;
    // Bands of equal pair counts: the rows near the end of the triangle are short.
    const size_t total = GraphRepulsion::pairsBefore(n, n);
    size_t row = 0;
    for (int b = 0; b < bandCount; ++b) {
        Band band;
        band.first = row;
        const size_t goal = total * size_t(b + 1) / size_t(bandCount);
        while (row < n && GraphRepulsion::pairsBefore(row, n) < goal) ++row;
        band.last = b + 1 == bandCount ? n : row;
        // Full length, because a row pushes on every node after it, beyond the band's own rows.
        for (auto *v : {&band.fx, &band.fy, &band.fz}) v->assign(n, 0.0);
        m_bands.push_back(std::move(band));
    }
    const int workers = std::min(layoutPool().maxThreadCount(), bandCount - 1);
    for (int w = 0; w < workers; ++w) m_workers.push_back(std::make_unique<BandWorker>(*this));
}

void GraphForceLayout::runBands()
{
    const size_t n = x.size();
    // fetch_add hands each band to exactly one thread. Relaxed order is enough, since the pool
    // start and the semaphore order the data itself.
    for (int b; (b = m_nextBand.fetch_add(1, std::memory_order_relaxed)) < int(m_bands.size());) {
        Band &band = m_bands[size_t(b)];
        // Only nodes from the band's first row on receive force from it.
        std::fill(band.fx.begin() + band.first, band.fx.end(), 0.0);
        std::fill(band.fy.begin() + band.first, band.fy.end(), 0.0);
        std::fill(band.fz.begin() + band.first, band.fz.end(), 0.0);
        GraphRepulsion::addRows(x.data(), y.data(), z.data(), band.fx.data(), band.fy.data(), band.fz.data(),
                                m_closeRows.data(), n, band.first, band.last, m_bandStrength);
    }
}

void GraphForceLayout::repel(double strength)
{
    const size_t n = x.size();
    if (m_bands.empty()) {
        GraphRepulsion::addRows(x.data(), y.data(), z.data(), fx.data(), fy.data(), fz.data(), m_closeRows.data(), n,
                                0, n, strength);
    } else {
        // Strength and counter must be set before any worker starts, as workers read both.
        m_bandStrength = strength;
        m_nextBand.store(0, std::memory_order_relaxed);
        QThreadPool &pool = layoutPool();
        // The pool's start() publishes everything written so far to the workers.
        for (auto &w : m_workers) pool.start(w.get());
        runBands();
        // A worker that has not started yet has nothing left to do: take it back
        // rather than wait for a thread to wake up for it.
        for (auto &w : m_workers)
            if (pool.tryTake(w.get())) m_workerExits.release();
        // Each worker yields one release, from its run or from being taken back, so the semaphore
        // returns to zero for the next step.
        for (size_t w = 0; w < m_workers.size(); ++w) m_workerExits.acquire();
        // Summed in band order whatever thread ran which band.
        for (const Band &band : m_bands) {
            for (size_t i = band.first; i < n; ++i) {
                fx[i] += band.fx[i];
                fy[i] += band.fy[i];
                fz[i] += band.fz[i];
            }
        }
    }
    separateCoincident();
}

void GraphForceLayout::separateCoincident()
{
    // Coincident nodes have no direction to push along: each pair picks one, in
    // pair order so that a seeded random source replays, and takes the squared
    // distance as 4 whatever the random vector's length.
    const size_t n = x.size();
    // With repulsion 4800 and alpha 1 this is 1200 / 2 = 600.
    const double f = std::min(repulsion / 4.0, repulsion) * alpha / 2.0;
    for (size_t i = 0; i < n; ++i) {
        // addRows flags rows that have a later node closer than 1, so the others need no second
        // scan.
        if (!m_closeRows[i]) continue;
        for (size_t j = i + 1; j < n; ++j) {
            const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
            // The same limit below which addRows applies no push, so a pair is handled by one of
            // the two and not both.
            if (dx * dx + dy * dy + dz * dz >= 1.0) continue;
            const double rx = m_random(), ry = m_random(), rz = m_random();
            fx[i] -= rx * f;
            fy[i] -= ry * f;
            fz[i] -= rz * f;
            fx[j] += rx * f;
            fy[j] += ry * f;
            fz[j] += rz * f;
        }
    }
}

void GraphForceLayout::rotate(double angle)
{
    if (angle == 0) return;
    const double c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < x.size(); ++i) {
        // A turn about the vertical axis: y and the distance from the origin stay as they were.
        const double nx = c * x[i] - s * z[i];
        const double nz = s * x[i] + c * z[i];
        x[i] = nx;
        z[i] = nz;
        depth[i] = std::clamp(depthOf(nz), 0.0, 1.0);
    }
}

void GraphForceLayout::drag(int node, double dx, double dy)
{
    if (node < 0 || node >= size()) return;
    const size_t i = size_t(node);
    const double nx = x[i] + dx, ny = y[i] + dy;
    // A point dragged past the sphere's outline is pulled back to its rim: with radius 140, (280,
    // 0) becomes (140, 0). Inside the outline k is 1.
    const double k = shellRadius / std::max(std::sqrt(nx * nx + ny * ny), shellRadius);
    x[i] = nx * k;
    y[i] = ny * k;
    const double zz = std::sqrt(std::max(0.0, shellRadius * shellRadius - x[i] * x[i] - y[i] * y[i]));
    // Keeps the node on the half, front or back, where it was.
    z[i] = std::signbit(z[i]) ? -zz : zz;
    depth[i] = depthOf(z[i]);
    vx[i] = vy[i] = vz[i] = 0;
}
