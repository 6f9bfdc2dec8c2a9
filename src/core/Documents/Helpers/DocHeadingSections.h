#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QHash>
#include <QSet>

// One heading of the outline.
struct DocOutlineNode {
    QUuid id;
    int level = 1;
    int rowDepth = 0;
    QString text;
    QList<DocOutlineNode> children;

    friend bool operator==(const DocOutlineNode &, const DocOutlineNode &) = default;
};

// The heading outline of a block list and, for every block, the foldable
// containers (headings and toggle list items) that enclose it, outermost first.
struct DocHeadingSections {
    QList<DocOutlineNode> outline;
    QHash<QUuid, QList<QUuid>> ancestors;

    DocHeadingSections() = default;
    explicit DocHeadingSections(const QList<DocBlockModel> &blocks);

    // The blocks hidden under the given folded containers.
    QSet<QUuid> hiddenBlocks(const QSet<QUuid> &collapsed) const;
};
