/*
 * Recognizes typed shortcuts in plain text and reports what they ask for. For a block prefix the
 * steps are matchPrefix, then mayConvert, then applyPrefix, which alone changes a block; inline
 * marks and menu triggers come back as offsets for the caller to act on. No state is kept between
 * calls apart from the compiled patterns.
 */
#include "DocBlockEditing.h"

#include "DocCodeLanguages.h"

#include <QRegularExpression>

using BlockType = DocBlockModel::BlockType;

std::optional<DocBlockEditing::PrefixMatch> DocBlockEditing::matchPrefix(const QString &prefix)
{
    // The anchors make each pattern cover the whole prefix, and each ends in a space, so the
    // shortcut fires when the space is typed: "12. " matches, while "12." and "a 12. " do not.
    static const QRegularExpression numbered(QStringLiteral("\\A[0-9]+\\. \\z"));
    static const QRegularExpression bullet(QStringLiteral("\\A[-•] \\z"));
    static const QRegularExpression check(QStringLiteral("\\A\\[[ xX]?\\] \\z"));
    static const QRegularExpression heading(QStringLiteral("\\A#{1,4} \\z"));
    static const QRegularExpression code(QStringLiteral("\\A```[a-zA-Z0-9+#_-]* \\z"));
    PrefixMatch m;
    if (numbered.match(prefix).hasMatch()) {
        m.type = BlockType::numberedListItem;
    } else if (bullet.match(prefix).hasMatch() || prefix == QStringLiteral("* ")) {
        m.type = BlockType::bulletListItem;
    } else if (check.match(prefix).hasMatch()) {
        m.type = BlockType::checkListItem;
        // The pattern allows at most one character between the brackets, so finding an x is
        // enough: "[x] " and "[X] " are checked, "[] " and "[ ] " are not.
        m.checked = prefix.contains(u'x', Qt::CaseInsensitive);
    } else if (prefix == QStringLiteral("> ")) {
        m.type = BlockType::quote;
    } else if (heading.match(prefix).hasMatch()) {
        m.type = BlockType::heading;
        // The size counts the trailing space, so "### " has size 4 and gives level 3.
        m.level = std::clamp(int(prefix.size()) - 1, 1, 4);
    } else if (code.match(prefix).hasMatch()) {
        m.type = BlockType::codeBlock;
        // "```cpp " is trimmed to "```cpp" and loses its three backticks, leaving "cpp"; a bare
        // fence passes an empty word on.
        const QString word = prefix.trimmed().mid(3).trimmed();
        m.language = DocCodeLanguages::normalize(word);
    } else {
        return std::nullopt;
    }
    return m;
}

bool DocBlockEditing::mayConvert(const DocBlockModel &block, BlockType target)
{
    return block.type == BlockType::paragraph || (block.type == target && block.isList());
}

void DocBlockEditing::applyPrefix(DocBlockModel &block, const PrefixMatch &match)
{
    block.type = match.type;
    switch (match.type) {
    case BlockType::checkListItem:
        block.checked = match.checked;
        break;
    case BlockType::heading:
        block.level = match.level;
        block.isToggleable = true;
        break;
    case BlockType::codeBlock:
        block.language = match.language;
        break;
    default:
        break;
    }
}

std::optional<DocBlockEditing::InlineMatch> DocBlockEditing::matchInline(const QString &text)
{
    if (text.size() <= 2) return std::nullopt;
    static const struct {
        const char16_t *delimiter;
        Mark mark;
    } rules[] = {{u"**", Mark::Bold}, {u"~~", Mark::Strike}, {u"`", Mark::Code}};
    for (const auto &rule : rules) {
        const QString d = QString::fromUtf16(rule.delimiter);
        if (!text.endsWith(d)) continue;
        const QString body = text.left(text.size() - d.size());
        // The nearest opening delimiter wins. For "a **b**" the body is "a **b", the delimiter is
        // found at 2, and the inner text "b" starts at 4 with length 1.
        const qsizetype open = body.lastIndexOf(d);
        if (open < 0) continue;
        const QString inner = body.mid(open + d.size());
        if (inner.isEmpty() || inner.contains(d)) continue;
        return InlineMatch{rule.mark, int(open + d.size()), int(inner.size()), int(d.size())};
    }
    return std::nullopt;
}

std::optional<DocBlockEditing::Trigger> DocBlockEditing::matchTrigger(const QString &text, int caret)
{
    if (caret <= 0 || caret > text.size()) return std::nullopt;
    const int start = std::max(0, caret - 48);
    const QString window = text.mid(start, caret - start);
    static const QRegularExpression slash(QStringLiteral("/([^/\\s]{0,40})\\z"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression at(QStringLiteral("@([^\\s@]{0,32})\\z"), QRegularExpression::UseUnicodePropertiesOption);
    QChar character = u'/';
    // The slash is tried first and wins when both could match: "@a/b" gives the trigger "/" with
    // the query "b".
    QRegularExpressionMatch m = slash.match(window);
    if (!m.hasMatch()) {
        m = at.match(window);
        character = u'@';
    }
    if (!m.hasMatch()) return std::nullopt;
    const QString query = m.captured(1);
    // The location counts from the start of the full text, not of the window. For "hi /ta" with
    // the caret at 6 the query has 2 units, so the location is 3 and the length 3.
    return Trigger{character, query, caret - int(query.size()) - 1, int(query.size()) + 1};
}
