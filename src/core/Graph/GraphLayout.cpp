#include "Graph/GraphLayout.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

double GraphForceLayout::shellRadiusFor(int nodeCount)
{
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

    const double count = double(std::max<size_t>(1, n));
    constexpr double goldenAngle = 2.399963229728653;
    for (size_t i = 0; i < n; ++i) {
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

    const double rep = repulsion, a = alpha;
    double *const px = x.data(), *const py = y.data(), *const pz = z.data();
    double *const gx = fx.data(), *const gy = fy.data(), *const gz = fz.data();
    for (size_t i = 0; i < n; ++i) {
        const double xi = px[i], yi = py[i], zi = pz[i];
        double ax = 0, ay = 0, az = 0;
        bool anyClose = false;
        // Branch-free so the compiler can vectorise it; nearly coincident pairs
        // are masked out here and handled in order below.
        for (size_t j = i + 1; j < n; ++j) {
            const double dx = px[j] - xi, dy = py[j] - yi, dz = pz[j] - zi;
            const double d2 = dx * dx + dy * dy + dz * dz;
            const bool close = d2 < 1.0;
            anyClose |= close;
            const double safe = close ? 1.0 : d2;
            const double f = close ? 0.0 : std::min(rep / safe, rep) * a / std::sqrt(safe);
            const double qx = dx * f, qy = dy * f, qz = dz * f;
            ax -= qx;
            ay -= qy;
            az -= qz;
            gx[j] += qx;
            gy[j] += qy;
            gz[j] += qz;
        }
        if (anyClose) {
            for (size_t j = i + 1; j < n; ++j) {
                const double dx = px[j] - xi, dy = py[j] - yi, dz = pz[j] - zi;
                if (dx * dx + dy * dy + dz * dz >= 1.0) continue;
                // Coincident nodes have no direction to push along: pick one, and take
                // the squared distance as 4 whatever the random vector's length.
                const double rx = m_random(), ry = m_random(), rz = m_random();
                const double f = std::min(rep / 4.0, rep) * a / 2.0;
                ax -= rx * f;
                ay -= ry * f;
                az -= rz * f;
                gx[j] += rx * f;
                gy[j] += ry * f;
                gz[j] += rz * f;
            }
        }
        gx[i] += ax;
        gy[i] += ay;
        gz[i] += az;
    }

    for (size_t e = 0; e < m_edgeSource.size(); ++e) {
        const int s = m_edgeSource[e], t = m_edgeTarget[e];
        const double dx = x[t] - x[s], dy = y[t] - y[s], dz = z[t] - z[s];
        const double dist = std::max(1.0, std::sqrt(dx * dx + dy * dy + dz * dz));
        const double divisor = std::max(1, std::max(m_degree[s], m_degree[t]));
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
                const double k = shellRadius / len;
                x[i] *= k;
                y[i] *= k;
                z[i] *= k;
            }
        }
        depth[i] = std::clamp(depthOf(z[i]), 0.0, 1.0);
    }
    alpha *= 0.985;
    return true;
}

void GraphForceLayout::rotate(double angle)
{
    if (angle == 0) return;
    const double c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < x.size(); ++i) {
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
    const double k = shellRadius / std::max(std::sqrt(nx * nx + ny * ny), shellRadius);
    x[i] = nx * k;
    y[i] = ny * k;
    const double zz = std::sqrt(std::max(0.0, shellRadius * shellRadius - x[i] * x[i] - y[i] * y[i]));
    z[i] = std::signbit(z[i]) ? -zz : zz;
    depth[i] = depthOf(z[i]);
    vx[i] = vy[i] = vz[i] = 0;
}
