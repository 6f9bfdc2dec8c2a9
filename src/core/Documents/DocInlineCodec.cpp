/*
 * Converts between the editor's flat list of inline runs and the nested JSON nodes kept in a
 * stored document, and derives plain text from either form. Writing turns each run into one node;
 * reading walks the nodes recursively and flattens links, so a link becomes a property of the runs
 * inside it. Reading is tolerant: scalars are coerced to text, and nodes of an unknown type add
 * nothing. Nothing here keeps state between calls.
 */
#include "DocInlineCodec.h"

#include "Documents/Helpers/DocTextTrim.h"
#include "Support/JsonNumber.h"
#include "Support/TextUtil.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Writer and readers share these strings, so changing one would leave content that is already
// stored unread. kText serves both as a type value and as the key holding the text.
const QString kType = QStringLiteral("type");
const QString kText = QStringLiteral("text");
const QString kStyles = QStringLiteral("styles");
const QString kLink = QStringLiteral("link");
const QString kHref = QStringLiteral("href");
const QString kContent = QStringLiteral("content");
const QString kMention = QStringLiteral("mention");
const QString kProps = QStringLiteral("props");
const QString kItemId = QStringLiteral("itemId");

// Numbers and booleans are accepted as text; null, arrays, objects and a missing key give no
// value, which lets a caller tell "absent" from an empty string.
std::optional<QString> textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return JsonNumber::toText(v.toDouble());
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return std::nullopt;
    }
}

// A boolean or a non-zero number counts as set. A string does not, so a stored "true" in quotes
// reads as false.
bool flagOf(const QJsonObject &styles, const QString &key)
{
    const QJsonValue v = styles.value(key);
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    return false;
}

// Only styles that are on are written. A missing key reads back as false or as no colour, so the
// round trip loses nothing.
QJsonObject stylesOf(const DocInline &run)
{
    QJsonObject s;
    if (run.bold) s.insert(QStringLiteral("bold"), true);
    if (run.italic) s.insert(QStringLiteral("italic"), true);
    if (run.strike) s.insert(QStringLiteral("strike"), true);
    if (run.code) s.insert(QStringLiteral("code"), true);
    if (run.underline) s.insert(QStringLiteral("underline"), true);
    if (run.textColor) s.insert(QStringLiteral("textColor"), *run.textColor);
    if (run.backgroundColor) s.insert(QStringLiteral("backgroundColor"), *run.backgroundColor);
    return s;
}

QJsonObject textNode(const DocInline &run)
{
    QJsonObject o;
    o.insert(kType, kText);
    o.insert(kText, run.text);
    o.insert(kStyles, stylesOf(run));
    return o;
}

// Declared ahead because the two functions call each other: a link element holds a value, and that
// value may hold further elements.
QString plainOfElement(const QJsonValue &v);

// A bare number or boolean gives no text at this level, while the same scalar as an array element
// goes through plainOfElement and is turned into text.
QString plainOfValue(const QJsonValue &v)
{
    if (v.isArray()) {
        QString out;
        for (const QJsonValue &e : v.toArray()) out += plainOfElement(e);
        return out;
    }
    if (v.isObject()) return plainOfElement(v);
    if (v.isString()) return v.toString();
    return {};
}

// Mentions and unknown types yield an empty string, so a chip leaves no trace in the plain text.
QString plainOfElement(const QJsonValue &v)
{
    if (!v.isObject()) return textOf(v).value_or(QString());
    const QJsonObject o = v.toObject();
    const QString type = textOf(o.value(kType)).value_or(QString());
    if (type == kText) return textOf(o.value(kText)).value_or(QString());
    if (type == kLink) {
        const QJsonValue c = o.value(kContent);
        return c.isUndefined() ? QString() : plainOfValue(c);
    }
    return {};
}

} // namespace

// Each linked run gets a link node of its own with a single text node inside; neighbours sharing a
// target are not merged. The mention test comes first, so only the item id of a mention is
// written, never its styles or link.
QJsonArray DocDocModel::contentArray(const DocInlineRuns &runs)
{
    QJsonArray out;
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            QJsonObject props;
            props.insert(kItemId, run.itemId());
            QJsonObject o;
            o.insert(kType, kMention);
            o.insert(kProps, props);
            out.append(o);
        } else if (!run.link) {
            out.append(textNode(run));
        } else {
            QJsonObject o;
            o.insert(kType, kLink);
            o.insert(kHref, *run.link);
            o.insert(kContent, QJsonArray{textNode(run)});
            out.append(o);
        }
    }
    return out;
}

NativeJSONValue DocDocModel::content(const DocInlineRuns &runs)
{
    return NativeJSONValue::fromJson(contentArray(runs));
}

// Appends to out and never clears it, so a caller can collect several nodes into one list.
void DocDocModel::appendRunsOfNode(const QJsonValue &node, DocInlineRuns &out)
{
    if (!node.isObject()) {
        if (const auto t = textOf(node)) out.append(DocInline::plain(*t));
        return;
    }
    const QJsonObject o = node.toObject();
    const QString type = textOf(o.value(kType)).value_or(QString());
    if (type == kText) {
        DocInline run = DocInline::plain(textOf(o.value(kText)).value_or(QString()));
        const QJsonValue sv = o.value(kStyles);
        if (sv.isObject()) {
            const QJsonObject s = sv.toObject();
            run.bold = flagOf(s, QStringLiteral("bold"));
            run.italic = flagOf(s, QStringLiteral("italic"));
            run.strike = flagOf(s, QStringLiteral("strike"));
            run.code = flagOf(s, QStringLiteral("code"));
            run.underline = flagOf(s, QStringLiteral("underline"));
            run.textColor = textOf(s.value(QStringLiteral("textColor")));
            run.backgroundColor = textOf(s.value(QStringLiteral("backgroundColor")));
        }
        out.append(run);
    } else if (type == kLink) {
        // A link without content has nothing to show and adds no run, even if it has a target.
        if (!o.contains(kContent)) return;
        const std::optional<QString> target = textOf(o.value(kHref));
        const QJsonValue c = o.value(kContent);
        // Children are gathered in a separate list so that the target below touches only this
        // link's runs, not those already in out.
        DocInlineRuns inner;
        if (c.isArray()) {
            for (const QJsonValue &e : c.toArray()) appendRunsOfNode(e, inner);
        } else {
            appendRunsOfNode(c, inner);
        }
        // Runs whose text trims to nothing stay unlinked, as do mentions. For nested links the
        // outer target replaces the inner one, since this loop runs after the recursion. With no
        // usable href the target is empty and the text survives as ordinary text.
        for (DocInline &run : inner) {
            if (run.isText() && !DocText::trimHorizontalView(run.text).isEmpty()) run.link = target;
        }
        out.append(inner);
    } else if (type == kMention) {
        QString id;
        const QJsonValue props = o.value(kProps);
        if (props.isObject()) id = textOf(props.toObject().value(kItemId)).value_or(QString());
        out.append(DocInline::mention(id));
    }
}

// Content is expected to be an array or a plain string; any other JSON value gives no runs. An
// empty string also gives none, rather than one empty run.
DocInlineRuns DocDocModel::inlineRuns(const std::optional<NativeJSONValue> &content)
{
    DocInlineRuns out;
    if (!content) return out;
    const QJsonValue v = content->toJson();
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        out.reserve(a.size());
        for (const QJsonValue &e : a) appendRunsOfNode(e, out);
    } else if (v.isString()) {
        if (!v.toString().isEmpty()) out.append(DocInline::plain(v.toString()));
    }
    return out;
}

QString DocDocModel::plainInlineText(const std::optional<NativeJSONValue> &content)
{
    if (!content) return {};
    return plainOfValue(content->toJson());
}

// Mentions are skipped here although they take one unit in DocInlineFormat::unitCount, so offsets
// into this text do not match format ranges once a chip precedes them.
QString DocDocModel::runsPlainText(const DocInlineRuns &runs)
{
    QString out;
    for (const DocInline &run : runs)
        if (run.isText()) out += run.text;
    return out;
}

QString DocDocModel::plainText(const QList<DocBlockModel> &blocks)
{
    QStringList parts;
    for (const DocBlockModel &b : blocks) {
        QString text;
        switch (b.type) {
        // Cells are joined by " | " and rows by line breaks, so a 2 by 2 table gives "a | b" and
        // "c | d" on two lines.
        case DocBlockModel::BlockType::table: {
            QStringList lines;
            for (const DocTableRow &row : b.normalizedRows()) {
                QStringList cells;
                for (const DocTableCell &cell : row) cells.append(runsPlainText(cell));
                lines.append(cells.join(QStringLiteral(" | ")));
            }
            text = lines.join(u'\n');
            break;
        }
        case DocBlockModel::BlockType::image: break;
        case DocBlockModel::BlockType::codeBlock: text = b.code; break;
        default: text = runsPlainText(b.inline_); break;
        }
        const QString trimmed = DocText::trimHorizontal(text);
        if (!trimmed.isEmpty()) parts.append(trimmed);
        // The caption is added untrimmed and independently of the text, so an image with a caption
        // still contributes a line.
        if (!b.caption.isEmpty()) parts.append(b.caption);
    }
    return parts.join(u'\n');
}

std::optional<QString> docSafeLinkHref(const QString &href)
{
    const QString t = TextUtil::trimmed(href);
    if (t.isEmpty()) return std::nullopt;
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return t;
    return std::nullopt;
}
