#pragma once

#include "DocEditorTypes.h"

#include <QDateTime>
#include <QList>
#include <memory>
#include <optional>

// A document's blocks with each block shared, so a snapshot of thousands of
// blocks is a list of pointers and two snapshots compare by identity first.
using DocBlockRef = std::shared_ptr<const DocBlockModel>;
using DocBlockList = QList<DocBlockRef>;

QList<DocBlockModel> docBlockValues(const DocBlockList &list);
// Equal when every block is the same shared block or an equal value.
bool docSameBlocks(const DocBlockList &a, const DocBlockList &b);

// Undo and redo of a document as whole-document snapshots; keystrokes typed in
// one block within 0.4 s fold into one step.
class DocEditorHistory {
public:
    static constexpr qint64 typingFoldMs = 400;
    static constexpr int maxPast = 101;

    struct Snapshot {
        DocBlockList blocks;
        std::optional<QUuid> blockID;
        std::optional<qsizetype> caret;
    };

    void reset(const Snapshot &snapshot);
    void record(const Snapshot &snapshot, bool typing);
    std::optional<Snapshot> step(bool redo);

    const QList<Snapshot> &past() const { return m_past; }
    const QList<Snapshot> &future() const { return m_future; }
    const std::optional<qint64> &typingAt() const { return m_typingAt; }
    // The next typing edit starts a step of its own (focus moved to another block).
    void clearTypingAt() { m_typingAt.reset(); }

private:
    QList<Snapshot> m_past;
    QList<Snapshot> m_future;
    std::optional<qint64> m_typingAt; // Clock::monotonicMs of the last typed snapshot
};
