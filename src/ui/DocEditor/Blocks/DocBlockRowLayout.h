#pragma once

#include "DocBlockStyle.h"
#include "Documents/DocDocEditorModel.h"

#include <QPointF>

// Where the pieces of a block row go, as numbers a test can read: the indent,
// the heading spacing, the markers' numbering and the places of the drag
// handle and the disclosure caret. All in logical pixels from the row's top
// leading corner. `Blocks` is any sequence with size() and operator[] of
// DocBlockModel (a list, or the editor's blocks); `i` is the block's index.
namespace DocBlockRowLayout {

constexpr qreal kIndentStep = 20;
constexpr qreal kTextColumn = 48;
constexpr qreal kTrailing = 24;
constexpr qreal kVertical = 4;
constexpr qreal kMarkerColumn = 24;

// One more than the run of numbered items of its depth right before it; any
// other block (a deeper one too) ends the run.
template <typename Blocks> int numberFor(const Blocks &blocks, int i)
{
    if (i <= 0 || i >= int(blocks.size())) return 1;
    const int depth = blocks[i].depth;
    int n = 1;
    for (int j = i - 1; j >= 0; --j) {
        if (blocks[j].type != DocBlockModel::BlockType::numberedListItem || blocks[j].depth != depth) break;
        ++n;
    }
    return n;
}

// A block followed directly by a deeper one.
template <typename Blocks> bool hasChildren(const Blocks &blocks, int i)
{
    if (i < 0 || i + 1 >= int(blocks.size())) return false;
    return blocks[i + 1].depth > blocks[i].depth;
}

// An empty bullet that only carries deeper items is not drawn.
template <typename Blocks> bool isHiddenBlankBullet(const Blocks &blocks, int i)
{
    if (i < 0 || i >= int(blocks.size())) return false;
    const DocBlockModel &b = blocks[i];
    return b.type == DocBlockModel::BlockType::bulletListItem && b.inline_.isEmpty() && hasChildren(blocks, i);
}

// Extra space above a heading that is not the document's first block.
inline qreal headingTopPadding(const DocBlockModel &block, bool first)
{
    if (block.type != DocBlockModel::BlockType::heading || first) return 0;
    switch (block.level) {
    case 1: return 32;
    case 2: return 24;
    case 3: return 20;
    default: return 16;
    }
}

// The row's indent: where the marker column (or the text, without a marker) starts.
inline qreal leadingPadding(const DocBlockModel &block)
{
    return block.depth * kIndentStep + kTextColumn;
}

inline qreal topPadding(const DocBlockModel &block, bool first)
{
    return headingTopPadding(block, first) + kVertical;
}

inline bool hasMarkerColumn(const DocBlockModel &block)
{
    using T = DocBlockModel::BlockType;
    return block.type == T::bulletListItem || block.type == T::numberedListItem || block.type == T::checkListItem;
}

// Top leading corner of the 20 × 24 drag handle, centred on the first line.
inline QPointF handleOrigin(const DocBlockModel &block, bool first)
{
    using T = DocBlockModel::BlockType;
    const qreal l = DocBlockStyle::lineHeight(block);
    const qreal extra = block.type == T::table ? 36 : block.type == T::codeBlock ? 16 : 0;
    const qreal gap = (block.type == T::table || block.isFoldable()) ? 48 : 24;
    return {leadingPadding(block) - gap, 0.5 * l + topPadding(block, first) + extra - 12};
}

// Top leading corner of the 20-wide disclosure caret, as high as the first line.
inline QPointF caretOrigin(const DocBlockModel &block, bool first)
{
    return {leadingPadding(block) - 24, topPadding(block, first)};
}

} // namespace DocBlockRowLayout
