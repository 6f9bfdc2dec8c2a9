/*
 * A snapshot moves down through three places: m_top, then m_below, then a delta in m_deltas. Each
 * delta can be undone only with the snapshot just above it, so removal works from either end but
 * not from the middle.
 */
#include "CanvasSnapshotStack.h"

#include "Support/ByteDelta.h"

void CanvasSnapshotStack::push(QByteArray snapshot)
{
    // Frees m_below while m_top is still its neighbour. After pushing A and B, pushing C stores A
    // as a delta against B, then moves B below.
    compact();
    if (m_hasTop) {
        m_below = std::move(m_top);
        m_hasBelow = true;
    }
    m_top = std::move(snapshot);
    // Encoders grow their buffer as they go; the history should not keep the slack.
    m_top.squeeze();
    m_hasTop = true;
}

void CanvasSnapshotStack::compact()
{
    if (!m_hasBelow) return;
    QByteArray delta = ByteDelta::make(m_top, m_below);
    delta.squeeze();
    m_deltas.append(std::move(delta));
    m_below.clear();
    m_hasBelow = false;
}

QByteArray CanvasSnapshotStack::takeLast()
{
    if (!m_hasTop) return {};
    // Held locally because it is both the result and the base its delta is applied to.
    QByteArray top = std::move(m_top);
    m_top.clear();
    m_hasTop = false;
    if (m_hasBelow) {
        m_top = std::move(m_below);
        m_below.clear();
        m_hasBelow = false;
        m_hasTop = true;
    } else if (!m_deltas.isEmpty()) {
        if (std::optional<QByteArray> below = ByteDelta::apply(top, m_deltas.takeLast())) {
            m_top = std::move(*below);
            m_hasTop = true;
        } else {
            // A delta that does not rebuild its snapshot leaves nothing older to rebuild either.
            m_deltas.clear();
        }
    }
    return top;
}

void CanvasSnapshotStack::removeFirst()
{
    // The oldest is the first delta, and no other delta needs it.
    if (!m_deltas.isEmpty()) {
        m_deltas.removeFirst();
    } else if (m_hasBelow) {
        m_below.clear();
        m_hasBelow = false;
    } else {
        m_top.clear();
        m_hasTop = false;
    }
}

void CanvasSnapshotStack::clear()
{
    m_top.clear();
    m_hasTop = false;
    m_below.clear();
    m_hasBelow = false;
    m_deltas.clear();
}

qint64 CanvasSnapshotStack::memoryBytes() const
{
    qint64 total = (m_hasTop ? m_top.capacity() : 0) + (m_hasBelow ? m_below.capacity() : 0);
    for (const QByteArray &delta : m_deltas) total += delta.capacity();
    return total;
}
