/*
 * Converts a document between its stored form, a tree of blocks, and the editor's form, a flat
 * list where each block carries its depth. `fromStored` walks the tree parents first, and the list
 * version of `toStored` rebuilds it from the depths with a stack of open ancestors. The switches
 * in `blockFromStored` and in the single-block `toStored` mirror each other: a prop handled in
 * only one of them is lost or reset on the next round trip. Missing or unusable props fall back to
 * defaults on loading, and several values are checked again on saving.
 */
#include "DocDocEditorModel.h"

#include "DocInlineCodec.h"
#include "Support/JsonNumber.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Props = QMap<QString, NativeJSONValue>;

struct TypeName {
    DocBlockModel::BlockType type;
    const char16_t *name;
};

// Read in both directions, so a new block type needs an entry here: without one `typeName` stores
// it as "paragraph", and its stored name loads as a paragraph.
constexpr TypeName kTypeNames[] = {
    {DocBlockModel::BlockType::paragraph, u"paragraph"},
    {DocBlockModel::BlockType::heading, u"heading"},
    {DocBlockModel::BlockType::bulletListItem, u"bulletListItem"},
    {DocBlockModel::BlockType::numberedListItem, u"numberedListItem"},
    {DocBlockModel::BlockType::checkListItem, u"checkListItem"},
    {DocBlockModel::BlockType::quote, u"quote"},
    {DocBlockModel::BlockType::codeBlock, u"codeBlock"},
    {DocBlockModel::BlockType::image, u"image"},
    {DocBlockModel::BlockType::divider, u"divider"},
    {DocBlockModel::BlockType::callout, u"callout"},
    {DocBlockModel::BlockType::toggleListItem, u"toggleListItem"},
    {DocBlockModel::BlockType::table, u"table"},
};

// Types that may own nested blocks when the tree is rebuilt. Paragraphs, code blocks, images,
// dividers and tables are absent, so a block indented under one of them is stored at the top
// level.
constexpr const char16_t *kParentKinds[] = {
    u"bulletListItem", u"numberedListItem", u"checkListItem", u"quote",
    u"heading", u"callout", u"toggleListItem",
};

// Gives nothing both for a missing prop and for one without a text value; callers choose the
// default.
std::optional<QString> textOf(const std::optional<Props> &props, const QString &key)
{
    if (!props) return std::nullopt;
    const auto it = props->constFind(key);
    if (it == props->constEnd()) return std::nullopt;
    return it.value().stringValue();
}

// Numbers count as flags too: 1 is true and 0 is false. A string such as "true" gives false, as
// does a missing prop.
bool flagOf(const std::optional<Props> &props, const QString &key)
{
    if (!props) return false;
    const auto it = props->constFind(key);
    if (it == props->constEnd()) return false;
    const NativeJSONValue &v = it.value();
    if (v.isBool()) return v.toBool();
    if (v.isNumber()) return v.toDouble() != 0;
    return false;
}

// Sizes must be finite and above zero; 0, -5 or a string all mean that no size is set.
std::optional<double> positiveNumber(const QJsonValue &v)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    return d;
}

// Accepts several stored shapes: a bare string, number or boolean, or an object whose `content` is
// a list of inline nodes or a string. Null and other shapes give an empty cell. Saving writes just
// the object shape, so a bare cell changes form on the next save.
DocTableCell cellRuns(const NativeJSONValue &cell)
{
    const QJsonValue v = cell.toJson();
    switch (v.type()) {
    case QJsonValue::Bool:
    case QJsonValue::Double: return {DocInline::plain(*cell.stringValue())};
    case QJsonValue::String:
        if (v.toString().isEmpty()) return {};
        return {DocInline::plain(v.toString())};
    case QJsonValue::Object: {
        const QJsonValue c = v.toObject().value(QLatin1String("content"));
        DocTableCell out;
        if (c.isArray()) {
            for (const QJsonValue &node : c.toArray()) DocDocModel::appendRunsOfNode(node, out);
        } else if (c.isString() && !c.toString().isEmpty()) {
            out.append(DocInline::plain(c.toString()));
        }
        return out;
    }
    default: return {};
    }
}

DocBlockModel blockFromStored(const NativeDocBlock &stored, int depth)
{
    using T = DocBlockModel::BlockType;
    // An unknown type name loads as a paragraph, and is saved as one from then on.
    const T type = DocBlockModel::typeFromName(stored.type).value_or(T::paragraph);
    DocBlockModel b(type, {});
    b.depth = depth;
    // Levels outside the range move to the nearest end: 0 becomes 1 and 7 becomes 4. Level and
    // both flags are read for every type, but saved only for headings and check list items.
    b.level = int(std::clamp<qint64>(stored.level(), 1, 4));
    b.isToggleable = flagOf(stored.props, QStringLiteral("isToggleable"));
    b.checked = flagOf(stored.props, QStringLiteral("checked"));
    switch (type) {
    case T::codeBlock:
        b.language = textOf(stored.props, QStringLiteral("language")).value_or(QString());
        b.code = DocDocModel::plainInlineText(stored.content);
        break;
    case T::image: {
        b.imageURL = textOf(stored.props, QStringLiteral("url")).value_or(QString());
        b.caption = textOf(stored.props, QStringLiteral("caption")).value_or(QString());
        if (stored.props) {
            const auto it = stored.props->constFind(QStringLiteral("previewWidth"));
            if (it != stored.props->constEnd()) b.previewWidth = positiveNumber(it.value().toJson());
        }
        break;
    }
    case T::divider: break;
    case T::table: {
        const auto rows = stored.tableRows();
        if (!rows.isEmpty()) {
            // Column widths are taken from the first row alone. A cell without a width still adds
            // an empty entry, so the position in `widths` stays the column number.
            for (const NativeJSONValue &cell : rows.first()) {
                std::optional<double> w;
                const QJsonValue cv = cell.toJson();
                if (cv.isObject()) {
                    const QJsonValue p = cv.toObject().value(QLatin1String("props"));
                    if (p.isObject()) w = positiveNumber(p.toObject().value(QLatin1String("colwidth")));
                }
                b.widths.append(w);
            }
        }
        if (stored.props) {
            const auto it = stored.props->constFind(QStringLiteral("rowheights"));
            if (it != stored.props->constEnd() && it.value().isArray()) {
                // An unusable height is kept as an empty entry, not skipped, so that each later
                // height stays with its own row.
                for (const QJsonValue &h : it.value().toJson().toArray()) b.heights.append(positiveNumber(h));
            }
        }
        for (const auto &row : rows) {
            DocTableRow r;
            r.reserve(row.size());
            // Rows keep their stored lengths here, even when uneven; `normalizedRows` evens them
            // out on saving.
            for (const NativeJSONValue &cell : row) r.append(cellRuns(cell));
            b.rows.append(r);
        }
        break;
    }
    case T::callout: {
        b.inline_ = DocDocModel::inlineRuns(stored.content);
        b.backgroundColor = textOf(stored.props, QStringLiteral("backgroundColor")).value_or(QStringLiteral("default"));
        const QString emoji = textOf(stored.props, QStringLiteral("emoji")).value_or(QString());
        // Covers a missing emoji and an empty one alike; `toStored` applies the same replacement.
        b.emoji = emoji.isEmpty() ? QStringLiteral("💡") : emoji;
        break;
    }
    default: b.inline_ = DocDocModel::inlineRuns(stored.content); break;
    }
    return b;
}

// Appends a block before its children, one level deeper for each nesting step. If A holds B, B
// holds C, and D follows A, the list is A, B, C, D with depths 0, 1, 2, 0. `toStored` depends on
// this order to find parents.
void visit(const QList<NativeDocBlock> &blocks, int depth, QList<DocBlockModel> &out)
{
    for (const NativeDocBlock &stored : blocks) {
        out.append(blockFromStored(stored, depth));
        if (stored.children && !stored.children->isEmpty()) visit(*stored.children, depth + 1, out);
    }
}

// Children are kept as positions in the node vector, not pointers, so they stay valid while the
// vector grows.
struct TreeNode {
    NativeDocBlock block;
    std::vector<int> children;
};

// Moves the block out of its node, so each index may be visited once only. That holds because
// `toStored` puts every index either in `roots` or in a single parent's list.
NativeDocBlock materialize(std::vector<TreeNode> &nodes, int index)
{
    TreeNode &node = nodes[size_t(index)];
    NativeDocBlock b = std::move(node.block);
    if (!node.children.empty()) {
        QList<NativeDocBlock> kids;
        kids.reserve(qsizetype(node.children.size()));
        for (int child : node.children) kids.append(materialize(nodes, child));
        b.children = std::move(kids);
    }
    return b;
}

} // namespace

std::optional<DocRunFormat> DocRunFormat::of(const DocInline &run)
{
    // A mention has no text format of its own to report, so the caller gets nothing rather than a
    // default format.
    if (run.isMention()) return std::nullopt;
    return DocRunFormat{run.bold, run.italic, run.underline, run.strike, run.code, run.link, run.textColor,
                        run.backgroundColor};
}

const QStringList &DocBlockModel::calloutEmojis()
{
    static const QStringList emojis = {
        QStringLiteral("💡"), QStringLiteral("ℹ️"), QStringLiteral("🔥"), QStringLiteral("❗"), QStringLiteral("⚠️"),
        QStringLiteral("🚫"), QStringLiteral("📌"), QStringLiteral("🎯"), QStringLiteral("✅"), QStringLiteral("📝"),
    };
    return emojis;
}

// Two rows of three empty cells, standing in for a table that has no rows.
const QList<DocTableRow> &DocBlockModel::defaultTableRows()
{
    static const QList<DocTableRow> rows = {DocTableRow(3), DocTableRow(3)};
    return rows;
}

QString DocBlockModel::typeName(BlockType type)
{
    for (const auto &t : kTypeNames)
        if (t.type == type) return QString::fromUtf16(t.name);
    return QStringLiteral("paragraph");
}

std::optional<DocBlockModel::BlockType> DocBlockModel::typeFromName(const QString &name)
{
    for (const auto &t : kTypeNames)
        if (name == QStringView(t.name)) return t.type;
    return std::nullopt;
}

bool DocBlockModel::mayHoldChildren(const QString &storedType)
{
    for (const auto *k : kParentKinds)
        if (storedType == QStringView(k)) return true;
    return false;
}

// A table counts as having text even when all its cells are empty, and an image counts by its URL,
// not its caption. A divider gets no runs on loading and so gives false.
bool DocBlockModel::hasText() const
{
    switch (type) {
    case BlockType::table: return true;
    case BlockType::image: return !imageURL.isEmpty();
    case BlockType::codeBlock: return !code.isEmpty();
    default: return !inline_.isEmpty();
    }
}

bool DocBlockModel::isList() const
{
    return type == BlockType::bulletListItem || type == BlockType::numberedListItem
        || type == BlockType::checkListItem || type == BlockType::toggleListItem;
}

bool DocBlockModel::isFoldable() const
{
    return (type == BlockType::heading && isToggleable) || type == BlockType::toggleListItem;
}

// Works on a copy and pads short rows with empty cells: rows of 2 and 4 cells both come out with
// 4. The count starts at 1, so a table whose rows are all empty still gets one column.
QList<DocTableRow> DocBlockModel::normalizedRows() const
{
    QList<DocTableRow> out = rows.isEmpty() ? defaultTableRows() : rows;
    qsizetype columns = 1;
    for (const auto &row : out) columns = std::max(columns, row.size());
    for (auto &row : out)
        while (row.size() < columns) row.append(DocTableCell());
    return out;
}

bool DocBlockModel::isTreePlainText(const QString &text)
{
    if (text.isEmpty()) return false;
    static const QString branches = QStringLiteral("├└┌┬┴┼");
    // A single corner or branch character directly followed by U+2500 is enough, so "├── src"
    // matches at its first two characters. The loop stops one short of the end because it looks at
    // pairs.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i + 1) == QChar(0x2500) && branches.contains(text.at(i))) return true;
    }
    // Without such a pair, the text passes only if it consists of vertical bars and white space,
    // like the "│" lines that join branches in a drawn tree. Any other character rules it out.
    for (const QChar c : text) {
        if (c != QChar(0x2502) && c != QChar(0x2503) && !c.isSpace()) return false;
    }
    return true;
}

QList<DocBlockModel> DocBlockModel::fromStored(const QList<NativeDocBlock> &blocks)
{
    QList<DocBlockModel> out;
    out.reserve(blocks.size());
    visit(blocks, 0, out);
    return out;
}

// Stores the block alone; its children are attached later by `materialize`, since the flat model
// knows only a depth.
NativeDocBlock DocBlockModel::toStored(int numberInRun) const
{
    Q_UNUSED(numberInRun);
    NativeDocBlock s;
    s.type = typeName(type);
    switch (type) {
    case BlockType::paragraph:
    case BlockType::bulletListItem:
    case BlockType::numberedListItem:
    case BlockType::quote:
    case BlockType::toggleListItem:
        s.content = DocDocModel::content(inline_);
        break;
    case BlockType::heading:
        // Clamped again because the level may have changed in the editor since loading.
        s.props = Props{{QStringLiteral("level"), NativeJSONValue(std::clamp(level, 1, 4))},
                        {QStringLiteral("isToggleable"), NativeJSONValue(isToggleable)}};
        s.content = DocDocModel::content(inline_);
        break;
    case BlockType::checkListItem:
        s.props = Props{{QStringLiteral("checked"), NativeJSONValue(checked)}};
        s.content = DocDocModel::content(inline_);
        break;
    case BlockType::codeBlock:
        s.props = Props{{QStringLiteral("language"), NativeJSONValue(language)}};
        s.content = NativeJSONValue(code);
        break;
    case BlockType::image: {
        Props p{{QStringLiteral("url"), NativeJSONValue(imageURL)}, {QStringLiteral("caption"), NativeJSONValue(caption)}};
        // Only a usable width is written, as a whole number: 320.6 is stored as 321. Otherwise the
        // prop is left out, and loading finds no width.
        if (previewWidth && std::isfinite(*previewWidth) && *previewWidth > 0)
            p.insert(QStringLiteral("previewWidth"), NativeJSONValue(std::round(*previewWidth)));
        s.props = p;
        break;
    }
    case BlockType::divider: break;
    case BlockType::callout:
        s.props = Props{{QStringLiteral("backgroundColor"),
                         NativeJSONValue(backgroundColor.isEmpty() ? QStringLiteral("default") : backgroundColor)},
                        {QStringLiteral("emoji"), NativeJSONValue(emoji.isEmpty() ? QStringLiteral("💡") : emoji)}};
        s.content = DocDocModel::content(inline_);
        break;
    case BlockType::table: {
        if (!heights.isEmpty()) {
            QJsonArray hs;
            for (const auto &h : heights) {
                // Heights belong to rows by position, so a gap is written as null: 40, none, 60
                // becomes [40, null, 60], which loads back the same way.
                if (h && std::isfinite(*h) && *h > 0) hs.append(*h);
                else hs.append(QJsonValue(QJsonValue::Null));
            }
            s.props = Props{{QStringLiteral("rowheights"), NativeJSONValue::fromJson(hs)}};
        }
        QJsonArray rowsJson;
        for (const DocTableRow &row : normalizedRows()) {
            QJsonArray cells;
            for (qsizetype c = 0; c < row.size(); ++c) {
                QJsonObject cell;
                cell.insert(QStringLiteral("content"), DocDocModel::contentArray(row.at(c)));
                // The column's width is repeated in each row's cell, although loading reads only
                // the first row. Columns past the end of `widths` get no props.
                if (c < widths.size()) {
                    const auto &w = widths.at(c);
                    if (w && std::isfinite(*w) && *w > 0)
                        cell.insert(QStringLiteral("props"), QJsonObject{{QStringLiteral("colwidth"), *w}});
                }
                cells.append(cell);
            }
            rowsJson.append(QJsonObject{{QStringLiteral("cells"), cells}});
        }
        s.content = NativeJSONValue::fromJson(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("tableContent")}, {QStringLiteral("rows"), rowsJson}});
        break;
    }
    }
    return s;
}

// The stack holds the latest block at each open level. For list items A, B, C, D with depths 0, 1,
// 2, 1, B goes under A and C under B; D then takes `stack[0]`, which is A, as its parent, and the
// stack is cut to A before D is pushed.
QList<NativeDocBlock> DocBlockModel::toStored(const QList<DocBlockModel> &blocks)
{
    std::vector<TreeNode> nodes;
    nodes.reserve(size_t(blocks.size()));
    std::vector<int> roots;
    std::vector<int> stack;
    int numberInRun = 0;
    for (const DocBlockModel &b : blocks) {
        numberInRun = b.type == BlockType::numberedListItem ? numberInRun + 1 : 0;
        const int index = int(nodes.size());
        nodes.push_back(TreeNode{b.toStored(numberInRun), {}});
        // A negative depth counts as 0, since it is used as a stack position below.
        const qsizetype d = std::max(0, b.depth);
        // The parent sits at `d - 1`. If the stack is too short, as for a depth 3 block right
        // after a depth 0 one, or that parent may not hold children, the block becomes a root: it
        // keeps its place in the order but loses its indent when loaded again.
        if (d > 0 && qsizetype(stack.size()) >= d
            && mayHoldChildren(nodes[size_t(stack[size_t(d - 1)])].block.type)) {
            nodes[size_t(stack[size_t(d - 1)])].children.push_back(index);
        } else {
            roots.push_back(index);
        }
        // Closes levels as deep as this block or deeper before pushing it, so that a later block
        // cannot attach to a finished branch. Blocks made into roots are pushed as well, and may
        // become parents of deeper ones that follow.
        if (qsizetype(stack.size()) > d) stack.resize(size_t(d));
        stack.push_back(index);
    }
    QList<NativeDocBlock> out;
    out.reserve(qsizetype(roots.size()));
    // Trees are assembled only after all links are known, because `materialize` copies finished
    // children into their parent. Roots were collected in list order, so the document's order is
    // kept.
    for (int r : roots) out.append(materialize(nodes, r));
    return out;
}
