/*
 * Writes stored blocks and the editor's inline runs as Markdown. convert drives a Writer, whose
 * renderList appends the lines of each block, calls itself for nested children and gets their text
 * from inlineOfArray, which escapes what would read back as a mark. convert then joins the lines,
 * limits blank lines and trims the ends. Blank lines in top-level code must outlast that step, so
 * the Writer fills them with a marker character that convert takes out last. inlineMarkdown is a
 * separate path for formatted runs and uses the same escaping.
 */
#include "DocDocToMarkdown.h"

#include "Documents/Helpers/DocTextTrim.h"
#include "Support/JsonNumber.h"
#include "Support/TextUtil.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Numbers and booleans count as text too. Null, arrays, objects and absent keys give nullopt,
// which leaves the fallback to the caller.
std::optional<QString> textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return JsonNumber::toText(v.toDouble());
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return std::nullopt;
    }
}

std::optional<QString> propText(const NativeDocBlock &b, const QString &key)
{
    if (!b.props) return std::nullopt;
    const auto it = b.props->constFind(key);
    if (it == b.props->constEnd()) return std::nullopt;
    return it.value().stringValue();
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The backslash is not listed because escape handles it by its own flag. Having "*" here also
// covers "* " bullets at a line start.
bool isInlineMark(QChar c)
{
    switch (c.unicode()) {
    case u'`': case u'*': case u'_': case u'[': case u']': case u'~': case u'<': return true;
    default: return false;
    }
}

// Backslashes before the characters that would read back as inline marks (and
// before backslashes themselves, so they survive), then before line starts
// that would read back as a heading, quote or bullet.
QString escape(const QString &text, bool escapeBackslash)
{
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    bool lineStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (lineStart) {
            // At the end of the text next is a null character, so a lone "#" or "-" stays as it
            // is. "# a" gets a backslash, "#tag" does not.
            const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
            if ((c == u'#' && (next == u'#' || next == u' ' || next == u'\t')) || c == u'>'
                || ((c == u'-' || c == u'+') && (next == u' ' || next == u'\t')))
                out += u'\\';
        }
        // None of the line-start characters above is an inline mark, so a character gets one
        // backslash at most.
        if (isInlineMark(c) || (escapeBackslash && c == u'\\')) out += u'\\';
        out += c;
        // A "##" at a line start is one match; the second "#" is not a line start.
        lineStart = isLineTerminator(c);
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') {
            out += text.at(++i);
            lineStart = true;
        }
    }
    return out;
}

class Writer {
public:
    explicit Writer(const DocDocToMarkdown::MentionTitle &mentionTitle) : mentionTitle(&mentionTitle) {}

    // Appends to lines without clearing them. A block type not named here writes nothing.
    void renderList(const QList<NativeDocBlock> &blocks, int depth, QStringList &lines)
    {
        const QString indent(2 * depth, u' ');
        // Local to the call, so a nested numbered list starts again at 1.
        int counter = 0;
        for (const NativeDocBlock &b : blocks) {
            const QString &type = b.type;
            if (type == u"heading") {
                const QString text = inlineText(b.content);
                lines.append(QString());
                // Limited to 1 to 4, the same range that blocksFromMarkdown produces.
                const int level = int(std::clamp<qint64>(b.level(), 1, 4));
                lines.append(QString(level, u'#') + u' ' + text);
            } else if (type == u"paragraph") {
                const QString text = inlineText(b.content);
                // The blank line keeps paragraphs apart, since the reader joins text lines that
                // follow each other directly.
                lines.append(QString());
                lines.append(indent + text);
            } else if (type == u"quote" || type == u"callout") {
                QString first = inlineText(b.content);
                if (type == u"callout") {
                    const QString emoji = propText(b, QStringLiteral("emoji")).value_or(QStringLiteral("💡"));
                    // A missing emoji falls back to the default, while an empty one adds nothing,
                    // not even the space.
                    if (!emoji.isEmpty()) first = emoji + u' ' + first;
                }
                lines.append(QString());
                // Children are rendered into a list of their own so that their lines can be
                // prefixed before they join the output.
                QStringList elements{first};
                if (b.children) renderList(*b.children, depth + 1, elements);
                for (const QString &e : elements) {
                    // Skips the blank lines that renderList puts before nested blocks; they would
                    // otherwise come out as bare ">" lines.
                    if (!e.isEmpty()) lines.append(DocText::trimHorizontal(QString(indent + QStringLiteral("> ") + e)));
                }
            } else if (type == u"bulletListItem" || type == u"toggleListItem") {
                lines.append(indent + QStringLiteral("- ") + inlineText(b.content));
                // Children land two spaces further in, and that larger indent is what makes
                // parseListItems nest them again.
                if (b.children) renderList(*b.children, depth + 1, lines);
            } else if (type == u"checkListItem") {
                bool checked = false;
                if (b.props) {
                    const NativeJSONValue v = b.props->value(QStringLiteral("checked"));
                    // A number other than 0 counts as checked; a string such as "true" does not.
                    checked = (v.isBool() && v.toBool()) || (v.isNumber() && v.toDouble() != 0);
                }
                lines.append(indent + (checked ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + inlineText(b.content));
                if (b.children) renderList(*b.children, depth + 1, lines);
            } else if (type == u"numberedListItem") {
                ++counter;
                lines.append(indent + QString::number(counter) + QStringLiteral(". ") + inlineText(b.content));
                if (b.children) renderList(*b.children, depth + 1, lines);
            } else if (type == u"codeBlock") {
                const QString language = propText(b, QStringLiteral("language")).value_or(QString());
                // Code content is one string, not an array of inline nodes, so it bypasses
                // inlineText and is not escaped.
                const QString code = b.content ? b.content->stringValue().value_or(QString()) : QString();
                lines.append(QString());
                lines.append(indent + QStringLiteral("```") + language);
                // Only depth 0 needs the marker. Deeper down a blank code line holds the spaces of
                // the indent, which already break up a row of line feeds.
                for (const QString &piece : code.split(u'\n')) {
                    // Blank code lines are content: the blank-line collapse must not reach them.
                    lines.append(piece.isEmpty() && indent.isEmpty() ? verbatimBlank() : indent + piece);
                }
                lines.append(indent + QStringLiteral("```"));
            } else if (type == u"divider") {
                // Without the blank line, common Markdown readers take text right above "---" as a
                // heading.
                lines.append(QString());
                lines.append(indent + QStringLiteral("---"));
            } else if (type == u"image") {
                // parseParagraph does not stop at an image line, so without the blank line a
                // paragraph above would take it in.
                lines.append(QString());
                lines.append(indent + QStringLiteral("![") + propText(b, QStringLiteral("caption")).value_or(QString())
                             + QStringLiteral("](") + propText(b, QStringLiteral("url")).value_or(QString()) + u')');
            } else if (type == u"table") {
                renderTable(b, indent, lines);
            }
        }
    }

    QString inlineText(const std::optional<NativeJSONValue> &content)
    {
        // Only an array holds inline nodes; other content gives empty text.
        if (!content || !content->isArray()) return {};
        return inlineOfArray(content->toJson().toArray());
    }

    QString inlineOfArray(const QJsonArray &array)
    {
        QString out;
        for (const QJsonValue &e : array) {
            if (!e.isObject()) continue;
            const QJsonObject o = e.toObject();
            const QString type = textOf(o.value(QLatin1String("type"))).value_or(QString());
            if (type == u"text") {
                out += escape(textOf(o.value(QLatin1String("text"))).value_or(QString()), true);
            } else if (type == u"link") {
                const QString href = textOf(o.value(QLatin1String("href"))).value_or(QString());
                const QJsonValue c = o.value(QLatin1String("content"));
                QString label = c.isArray() ? inlineOfArray(c.toArray()) : QString();
                label.replace(u'\n', u' ');
                // The recursive call has already escaped the label, so only the address that
                // stands in for an empty label is escaped here.
                if (label.isEmpty()) label = escape(href, true);
                out += u'[' + label + QStringLiteral("](") + href + u')';
            } else if (type == u"mention") {
                QString id;
                const QJsonValue props = o.value(QLatin1String("props"));
                if (props.isObject()) id = textOf(props.toObject().value(QLatin1String("itemId"))).value_or(QString());
                // Without a callback, or with an empty title, the mention is left out altogether.
                const QString title = *mentionTitle ? (*mentionTitle)(id) : QString();
                if (!title.isEmpty()) out += u'@' + title;
            }
        }
        return out;
    }

    void renderTable(const NativeDocBlock &b, const QString &pad, QStringList &lines)
    {
        const auto rows = b.tableRows();
        if (rows.isEmpty()) return;
        qsizetype columns = 0;
        for (const auto &r : rows) columns = std::max(columns, r.size());
        // Sets the table off from a paragraph above, which would otherwise take in its rows when
        // read back.
        lines.append(QString());
        bool first = true;
        for (const auto &row : rows) {
            QStringList cells;
            for (qsizetype c = 0; c < columns; ++c) {
                // Short rows are filled up to the widest one, so they have as many cells as the
                // separator row.
                if (c >= row.size()) {
                    cells.append(QStringLiteral(" "));
                    continue;
                }
                QString text;
                const QJsonValue cell = row.at(c).toJson();
                if (cell.isObject()) {
                    const QJsonValue content = cell.toObject().value(QLatin1String("content"));
                    if (content.isArray()) text = inlineOfArray(content.toArray());
                }
                // A line feed inside a cell would cut the row in two.
                text.replace(u'\n', u' ');
                // Done after the inline escaping because splitTableRow undoes it before the inline
                // pass: "a|b" is written as "a\|b" and comes back as one cell.
                text.replace(u'|', QStringLiteral("\\|"));
                cells.append(DocText::trimHorizontal(text));
            }
            lines.append(pad + QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
            // The first row serves as the header. Three dashes per column are the fewest that
            // isSeparatorCell accepts.
            if (first) {
                lines.append(pad + QStringLiteral("| ") + QStringList(columns, QStringLiteral("---")).join(QStringLiteral(" | "))
                             + QStringLiteral(" |"));
                first = false;
            }
        }
        // Without a blank line a following list item holding "|" would be read
        // back as one more table row.
        lines.append(QString());
    }

    // Stands for a blank line inside code until the collapse is done; a
    // private-use character the document does not contain.
    QString verbatimBlank()
    {
        // Counted so that convert can tell these markers from the same character in the document's
        // own text.
        ++blanksWritten;
        return QString(blankMarker);
    }
    QChar blankMarker = QChar(0xE000);
    qsizetype blanksWritten = 0;

private:
    // A pointer because convert assigns a fresh Writer, which a reference member would rule out.
    // The callback is not owned and must outlive the Writer.
    const DocDocToMarkdown::MentionTitle *mentionTitle;
};

} // namespace

QString DocDocToMarkdown::escapeText(const QString &text)
{
    return escape(text, true);
}

// The fence is one backtick longer than the longest run inside, so no inner run can close it
// early: two in a row inside call for three outside.
QString DocDocToMarkdown::wrapCodeSpan(const QString &text)
{
    if (!text.contains(u'`')) return u'`' + text + u'`';
    qsizetype longest = 0, current = 0;
    for (const QChar c : text) {
        current = c == u'`' ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    const QString fence(longest + 1, u'`');
    // Keeps a backtick at either end from merging with the fence. The space goes on both sides
    // because Markdown readers strip it only as a pair.
    const QString spacer = (text.startsWith(u'`') || text.endsWith(u'`')) ? QStringLiteral(" ") : QString();
    return fence + spacer + text + spacer + fence;
}

QString DocDocToMarkdown::convert(const QList<NativeDocBlock> &blocks, const MentionTitle &mentionTitle)
{
    QStringList lines;
    QString text;
    Writer writer(mentionTitle);
    // Renders with one private-use character after another until the text holds it just as often
    // as blanks were written, which means the document has none of its own. Without blank code
    // lines the first round is enough.
    for (char16_t marker = 0xE000; marker <= 0xF8FF; ++marker) {
        lines.clear();
        // The fresh Writer also sets blanksWritten back to 0 for this round.
        writer = Writer(mentionTitle);
        writer.blankMarker = QChar(marker);
        writer.renderList(blocks, 0, lines);
        text = lines.join(u'\n');
        // Another marker when the document itself holds this one.
        if (writer.blanksWritten == 0 || text.count(writer.blankMarker) == writer.blanksWritten) break;
    }
    const bool hasVerbatimBlank = writer.blanksWritten > 0;
    // Never more than one blank line in a row.
    QString collapsed;
    collapsed.reserve(text.size());
    qsizetype feeds = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            // Two line feeds in a row make one blank line; further ones are dropped. A marker
            // resets the count, so code with two blank lines between "a" and "b" keeps both.
            if (++feeds <= 2) collapsed += c;
            continue;
        }
        feeds = 0;
        collapsed += c;
    }
    QString out = TextUtil::trimmed(collapsed);
    // The markers may go only after the collapse, or the blank code lines would be squeezed with
    // the rest.
    if (hasVerbatimBlank) out.remove(writer.blankMarker);
    // If nothing was rendered the result stays empty, without a closing line feed.
    if (!lines.isEmpty()) out += u'\n';
    return out;
}

// Wraps each run by its own format and does not merge neighbours. Underline and colours are not
// written.
QString DocDocToMarkdown::inlineMarkdown(const DocInlineRuns &runs, const MentionTitle &mentionTitle)
{
    QString out;
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            const QString title = mentionTitle ? mentionTitle(run.itemId()) : QString();
            if (!title.isEmpty()) out += u'@' + title;
            continue;
        }
        // Code spans are read back raw, so a backslash inside code stays single.
        const QString escaped = escape(run.text, !run.code);
        // An empty bold run would otherwise leave a bare "****" behind.
        if (escaped.isEmpty()) continue;
        // Wrapped from the inside out. Code comes first, since marks within a code span would be
        // read as text. An italic and bold "a" becomes "*a*" and then "***a***".
        QString wrapped = escaped;
        if (run.code) wrapped = wrapCodeSpan(wrapped);
        if (run.strike) wrapped = QStringLiteral("~~") + wrapped + QStringLiteral("~~");
        if (run.italic) wrapped = u'*' + wrapped + u'*';
        if (run.bold) wrapped = QStringLiteral("**") + wrapped + QStringLiteral("**");
        if (run.link) {
            QString label;
            label.reserve(wrapped.size());
            // A row of line feeds becomes one space, because a blank line would break the link
            // apart: "a", two feeds and "b" give "a b".
            bool inFeeds = false;
            for (const QChar c : wrapped) {
                if (c == u'\n') {
                    if (!inFeeds) label += u' ';
                    inFeeds = true;
                } else {
                    inFeeds = false;
                    label += c;
                }
            }
            out += u'[' + label + QStringLiteral("](") + *run.link + u')';
        } else {
            out += wrapped;
        }
    }
    return out;
}
