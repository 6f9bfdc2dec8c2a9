/*
 * Keeps undo and redo as two stacks of whole-document snapshots, the last entry of the past being
 * the document as it stands. reset() has to come first, because record() ignores everything while
 * the past is empty. A recorded change drops the redo stack, and step() moves one snapshot between
 * the stacks and returns the one to show.
 */
#include "DocEditorHistory.h"

#include "Support/Clock.h"

QList<DocBlockModel> docBlockValues(const DocBlockList &list)
{
    QList<DocBlockModel> values;
    values.reserve(list.size());
    for (const DocBlockRef &block : list) values.append(*block);
    return values;
}

bool docSameBlocks(const DocBlockList &a, const DocBlockList &b)
{
    if (a.size() != b.size()) return false;
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Unchanged blocks are the same shared block, so a keystroke in one
        // block of thousands compares one value.
        if (a[i] == b[i]) continue;
        if (!(*a[i] == *b[i])) return false;
    }
    return true;
}

void DocEditorHistory::reset(const Snapshot &snapshot)
{
    m_past = {snapshot};
    m_future.clear();
    m_typingAt.reset();
}

void DocEditorHistory::record(const Snapshot &snapshot, bool typing)
{
    if (m_past.isEmpty()) return;
    if (docSameBlocks(snapshot.blocks, m_past.last().blocks)) return;
    const qint64 now = Clock::shared().monotonicMs();
    // The window restarts with each key: typing in one block at 0, 300 and 600 ms makes a single
    // step.
    if (typing && m_typingAt && now - *m_typingAt < typingFoldMs && snapshot.blockID == m_past.last().blockID
        && m_past.size() > 1) {
        m_past.last() = snapshot;
        m_typingAt = now;
        m_future.clear();
        return;
    }
    // The 101 entries include the current state, which leaves 100 steps to undo.
    if (m_past.size() >= maxPast) m_past.removeFirst();
    m_past.append(snapshot);
    m_typingAt = typing ? std::optional<qint64>(now) : std::nullopt;
    m_future.clear();
}

std::optional<DocEditorHistory::Snapshot> DocEditorHistory::step(bool redo)
{
    m_typingAt.reset();
    if (!redo) {
        // The last entry is the current state, so going back needs another one beneath it.
        if (m_past.size() < 2) return std::nullopt;
        m_future.append(m_past.takeLast());
        return m_past.last();
    }
    if (m_future.isEmpty()) return std::nullopt;
    m_past.append(m_future.takeLast());
    return m_past.last();
}
