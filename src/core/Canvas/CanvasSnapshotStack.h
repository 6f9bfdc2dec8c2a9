#pragma once

#include <QByteArray>
#include <QList>

// The undo or redo history of a canvas: whole encoded documents, oldest first. Only the newest is
// kept whole; each older one is kept as what it differs by from the one after it (ByteDelta), so
// sixty steps of a large canvas take one document and sixty small deltas. Taking the newest
// rebuilds the one before it from its delta, which gives back exactly the bytes that were pushed.
// The delta of the step below a new one is worked out by compact(), which the owner calls once the
// command that pushed is done, so that a command does not wait for it; until then that step is
// kept whole too.
class CanvasSnapshotStack {
public:
    qsizetype size() const { return m_deltas.size() + (m_hasBelow ? 1 : 0) + (m_hasTop ? 1 : 0); }
    bool isEmpty() const { return !m_hasTop; }
    // The newest snapshot, whole.
    const QByteArray &last() const { return m_top; }

    void push(QByteArray snapshot);
    // Removes and returns the newest snapshot; the one before it becomes the newest.
    QByteArray takeLast();
    // Drops the oldest snapshot.
    void removeFirst();
    void clear();
    // Keeps the step below the newest as its delta.
    void compact();

    // Bytes held, reserved room included.
    qint64 memoryBytes() const;

private:
    QByteArray m_top;
    bool m_hasTop = false;
    // The step below the newest while it is still whole (pushed since the last compact()).
    QByteArray m_below;
    bool m_hasBelow = false;
    // m_deltas[i] turns snapshot i + 1 into snapshot i (the next after the last is m_below, or m_top).
    QList<QByteArray> m_deltas;
};
