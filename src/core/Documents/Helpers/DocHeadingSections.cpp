/*
 * Builds a heading tree and, for each block, a list of enclosing foldable blocks in one forward
 * pass, so the blocks must come in document order. One stack of open headings shapes the tree, and
 * another that also holds toggle items supplies the lists. Folding is then answered from the
 * stored lists alone.
 */
#include "DocHeadingSections.h"

#include "Documents/DocInlineCodec.h"

#include <vector>

namespace {

struct Entry {
    const DocBlockModel *block = nullptr;
    int rowDepth = 0;
    // Indices, not pointers, because the vector of entries may reallocate while it grows.
    std::vector<int> children;
};

bool isHeading(const DocBlockModel &b) { return b.type == DocBlockModel::BlockType::heading; }

DocOutlineNode makeNode(const std::vector<Entry> &entries, int index)
{
    const Entry &e = entries[size_t(index)];
    DocOutlineNode node;
    node.id = e.block->id;
    node.level = e.block->level;
    node.rowDepth = e.rowDepth;
    node.text = DocDocModel::runsPlainText(e.block->inline_);
    for (int child : e.children) node.children.append(makeNode(entries, child));
    return node;
}

} // namespace

DocHeadingSections::DocHeadingSections(const QList<DocBlockModel> &blocks)
{
    std::vector<Entry> entries;
    std::vector<int> topLevel;
    std::vector<const DocBlockModel *> containers;
    std::vector<int> headings; // indices into entries
    ancestors.reserve(blocks.size());

    for (const DocBlockModel &b : blocks) {
        while (!containers.empty()) {
            const DocBlockModel &t = *containers.back();
            if (t.depth < b.depth) break;
            if (t.depth > b.depth || (isHeading(t) && isHeading(b) && t.level >= b.level)) {
                containers.pop_back();
                continue;
            }
            break;
        }
        QList<QUuid> enclosing;
        enclosing.reserve(qsizetype(containers.size()));
        for (const DocBlockModel *c : containers) enclosing.append(c->id);
        // Stored before the block itself is pushed, so its own id is not put in its list.
        ancestors.insert(b.id, enclosing);

        while (!headings.empty()) {
            const DocBlockModel &h = *entries[size_t(headings.back())].block;
            if (h.depth < b.depth) break;
            // At equal depth a heading closes those of the same or a deeper level: after levels 1
            // and 2, a new level 2 closes the old one and stays under the level 1.
            if (h.depth > b.depth || (isHeading(b) && h.level >= b.level)) {
                headings.pop_back();
                continue;
            }
            break;
        }

        if (isHeading(b)) {
            const int index = int(entries.size());
            // The row depth counts open headings rather than levels, so a level 3 directly under a
            // level 1 gets 1.
            entries.push_back(Entry{&b, int(headings.size()), {}});
            if (headings.empty()) topLevel.push_back(index);
            else entries[size_t(headings.back())].children.push_back(index);
            headings.push_back(index);
            containers.push_back(&b);
        } else if (b.type == DocBlockModel::BlockType::toggleListItem) {
            containers.push_back(&b);
        }
    }
    // Nodes copy their children, so the tree is made only once every child list is complete.
    for (int index : topLevel) outline.append(makeNode(entries, index));
}

QSet<QUuid> DocHeadingSections::hiddenBlocks(const QSet<QUuid> &collapsed) const
{
    QSet<QUuid> hidden;
    if (collapsed.isEmpty()) return hidden;
    for (auto it = ancestors.begin(); it != ancestors.end(); ++it) {
        // One folded ancestor at any distance is enough to hide a block.
        for (const QUuid &a : it.value()) {
            if (collapsed.contains(a)) {
                hidden.insert(it.key());
                break;
            }
        }
    }
    return hidden;
}
