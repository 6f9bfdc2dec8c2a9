#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QString>
#include <optional>

// The typed shortcuts of block text, as pure rules over the text before the
// caret: Markdown block prefixes, inline marks closed at the end of the text,
// and the "/" and "@" menu triggers.
namespace DocBlockEditing {

struct PrefixMatch {
    DocBlockModel::BlockType type = DocBlockModel::BlockType::paragraph;
    bool checked = false;   // check items
    int level = 1;          // headings
    QString language;       // code blocks, normalized
};
// The block type a whole prefix (the text before the caret) asks for.
std::optional<PrefixMatch> matchPrefix(const QString &prefix);
// Only a paragraph converts, or a list item retyping its own marker (which removes it).
bool mayConvert(const DocBlockModel &block, DocBlockModel::BlockType target);
// The block after the conversion: its type fields set, runs left to the caller.
void applyPrefix(DocBlockModel &block, const PrefixMatch &match);

enum class Mark { Bold, Strike, Code };
struct InlineMatch {
    Mark mark = Mark::Bold;
    int innerStart = 0;   // UTF-16 offset of the enclosed text
    int innerLength = 0;
    int delimiterLength = 0;
};
// A mark closed by the delimiter that ends the text; none for an empty or
// delimited-again inner text, or a text of two characters or fewer.
std::optional<InlineMatch> matchInline(const QString &text);

struct Trigger {
    QChar character;
    QString query;
    int location = 0; // the trigger character, UTF-16
    int length = 0;   // trigger and query, UTF-16
};
// The open trigger ending at `caret`, looking back at most 48 UTF-16 units.
std::optional<Trigger> matchTrigger(const QString &text, int caret);

} // namespace DocBlockEditing
