/*
 * Scans the text of one block from left to right and builds a JSON array of text and link nodes.
 * At each position the markup rules are tried in a fixed order; when none matches, the character
 * joins a buffer of literal text. That buffer has to be flushed before a node is appended, or the
 * output would lose its order. Styled spans and link labels go to a new parser over the inner
 * view, which starts with the merged styles and a nesting count one higher.
 */
#include "DocDocMarkdownInline.h"

#include "DocTextTrim.h"
#include "Documents/DocInlineCodec.h"

#include <vector>

namespace {

using Styles = DocDocMarkdownInline::Styles;

// Marks nest by recursion; a hostile text could nest links thousands deep, so
// below this depth the inner text is kept literal instead.
constexpr int kMaxNesting = 48;

// The four ranges cover printable ASCII except space, digits and letters. So "\*" gives a bare
// "*", while "C:\temp" keeps its backslash because "t" is not in them.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Joins a surrogate pair so that a letter outside the BMP is still classed as a letter. The start
// of the text counts as a space, which lets an underscore there open emphasis.
char32_t codePointBefore(QStringView s, qsizetype j)
{
    if (j <= 0) return U' ';
    const QChar lo = s.at(j - 1);
    if (lo.isLowSurrogate() && j >= 2 && s.at(j - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(j - 2), lo);
    return lo.unicode();
}

char32_t codePointAt(QStringView s, qsizetype j)
{
    if (j >= s.size()) return U' ';
    const QChar hi = s.at(j);
    if (hi.isHighSurrogate() && j + 1 < s.size() && s.at(j + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(hi, s.at(j + 1));
    return hi.unicode();
}

bool isLetterOrNumber(char32_t c) { return QChar::isLetterOrNumber(c); }
bool isWordy(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }

// The label is a view into the parsed text and lives only as long as that text. The end is the
// index just past the closing parenthesis, where the scan resumes.
struct LinkSpan {
    QStringView label;
    QString target;
    qsizetype end = 0;
};

class InlineParser {
public:
    InlineParser(QStringView text, Styles styles, int nesting) : s(text), styles(styles), nesting(nesting) {}

    QJsonArray run()
    {
        const qsizetype n = s.size();
        if (nesting > kMaxNesting) {
            pending = s.toString();
            flush();
            return out;
        }
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s.at(i);
            // 1. Escape: only ASCII punctuation, so paths and other backslashes survive.
            if (c == u'\\' && i + 1 < n && isAsciiPunctuation(s.at(i + 1))) {
                pending += s.at(i + 1);
                i += 2;
                continue;
            }
            // 2. Code span.
            if (c == u'`') {
                // The span ends at the next backtick and its content is not parsed, so marks
                // inside it stay as typed. Without a second backtick the character falls through
                // to the literal buffer.
                const qsizetype j = s.indexOf(u'`', i + 1);
                if (j >= 0) {
                    flush();
                    Styles st = styles;
                    st.code = true;
                    appendText(s.mid(i + 1, j - i - 1).toString(), st);
                    i = j + 1;
                    continue;
                }
            }
            // 3./4. Strong and strike-through; a pair with nothing between stays literal.
            if ((c == u'*' || c == u'~') && i + 1 < n && s.at(i + 1) == c) {
                const QStringView mark = s.mid(i, 2);
                // For "**a**" at 0 the closing pair is found at 3, the inner text is "a" and the
                // scan resumes at 5. For "****" the pair is found at 2, which leaves nothing
                // between, so the stars stay literal.
                const qsizetype j = s.indexOf(mark, i + 2);
                if (j > i + 2) {
                    flush();
                    Styles st = styles;
                    if (c == u'*') st.bold = true;
                    else st.strike = true;
                    appendNested(s.mid(i + 2, j - i - 2), st);
                    i = j + 2;
                    continue;
                }
            }
            // 5. Emphasis with "*".
            if (c == u'*') {
                // Also reached when the strong rule failed. In "**a*" the first star finds its
                // neighbour at once and stays literal, then the second one pairs with the last and
                // makes "a" italic.
                const qsizetype j = s.indexOf(u'*', i + 1);
                if (j > i + 1) {
                    flush();
                    Styles st = styles;
                    st.italic = true;
                    appendNested(s.mid(i + 1, j - i - 1), st);
                    i = j + 1;
                    continue;
                }
            }
            // 6. Emphasis with "_", never opened inside a word.
            if (c == u'_') {
                const char32_t before = codePointBefore(s, i);
                // Keeps names such as "snake_case" whole, since the underscore there follows a
                // letter.
                if (!isLetterOrNumber(before) && before != U'_') {
                    const qsizetype j = findUnderscore(i + 1);
                    if (j > i + 1) {
                        flush();
                        Styles st = styles;
                        st.italic = true;
                        appendNested(s.mid(i + 1, j - i - 1), st);
                        i = j + 1;
                        continue;
                    }
                }
            }
            // 7. Image inside text: shown as a link with a picture sign.
            if (c == u'!' && i + 1 < n && s.at(i + 1) == u'[') {
                if (const auto span = linkSpan(i + 1)) {
                    flush();
                    // The label is taken as raw text, so marks inside it are not parsed, unlike
                    // the label of a link.
                    QJsonObject text = textNode(QStringLiteral("🖼 ") + span->label.toString(), styles);
                    if (const auto href = docSafeLinkHref(span->target)) {
                        out.append(linkNode(*href, QJsonArray{text}));
                    } else {
                        out.append(text);
                    }
                    i = span->end;
                    continue;
                }
            }
            // 8. Link.
            if (c == u'[') {
                const auto span = linkSpan(i);
                if (!span) {
                    pending += c;
                    i += 1;
                    continue;
                }
                flush();
                // The label inherits the current styles, so a link inside bold text has a bold
                // label.
                const QJsonArray label = InlineParser(span->label, styles, nesting + 1).run();
                if (const auto href = docSafeLinkHref(span->target)) {
                    out.append(linkNode(*href, label));
                } else {
                    // Without a usable address the label's own nodes are spliced in, which keeps
                    // the words and their styles and drops only the link.
                    for (const QJsonValue &v : label) out.append(v);
                }
                i = span->end;
                continue;
            }
            pending += c;
            i += 1;
        }
        flush();
        return out;
    }

private:
    static QJsonObject textNode(const QString &text, Styles st)
    {
        QJsonObject o;
        o.insert(QStringLiteral("type"), QStringLiteral("text"));
        o.insert(QStringLiteral("text"), text);
        o.insert(QStringLiteral("styles"), DocDocMarkdownInline::stylesObject(st));
        return o;
    }
    static QJsonObject linkNode(const QString &href, const QJsonArray &content)
    {
        QJsonObject o;
        o.insert(QStringLiteral("type"), QStringLiteral("link"));
        o.insert(QStringLiteral("href"), href);
        o.insert(QStringLiteral("content"), content);
        return o;
    }
    void appendText(const QString &text, Styles st) { out.append(textNode(text, st)); }
    void appendNested(QStringView inner, Styles st)
    {
        for (const QJsonValue &v : InlineParser(inner, st, nesting + 1).run()) out.append(v);
    }
    void flush()
    {
        if (pending.isEmpty()) return;
        appendText(pending, styles);
        pending.clear();
    }

    // Finds the underscore that closes emphasis whose inner text begins at start, or -1. When that
    // text begins with a wordy character, an underscore between two wordy characters is passed
    // over: in "_a_b_" the one at 2 is skipped and the one at 4 closes, giving "a_b".
    qsizetype findUnderscore(qsizetype start) const
    {
        if (start >= s.size()) return -1;
        const bool firstWordy = isWordy(codePointAt(s, start));
        for (qsizetype j = s.indexOf(u'_', start); j >= 0; j = s.indexOf(u'_', j + 1)) {
            if (!isWordy(codePointBefore(s, j)) || !isWordy(codePointAt(s, j + 1)) || !firstWordy) return j;
        }
        return -1;
    }

    // Matching "]" for every "[", found once per text so a long run of
    // unmatched brackets stays linear.
    qsizetype matchingBracket(qsizetype a)
    {
        // An empty table means it has not been built yet; the caller has already seen a bracket,
        // so the text has at least one character. Each "]" closes the latest open "[": in "[a[b]"
        // the bracket at 2 maps to 4 and the one at 0 keeps -1.
        if (matches.empty()) {
            matches.assign(size_t(s.size()), -1);
            std::vector<qsizetype> open;
            for (qsizetype k = 0; k < s.size(); ++k) {
                if (s.at(k) == u'[') {
                    open.push_back(k);
                } else if (s.at(k) == u']' && !open.empty()) {
                    matches[size_t(open.back())] = k;
                    open.pop_back();
                }
            }
        }
        return matches[size_t(a)];
    }

    // Reads a link whose "[" stands at a, or returns nothing so the bracket stays literal. For
    // "[a](b)" the label closes at 2, the target is "b" and the end is 6. An empty label, an empty
    // target or anything between "]" and "(" is refused.
    std::optional<LinkSpan> linkSpan(qsizetype a)
    {
        const qsizetype n = s.size();
        if (a >= n || s.at(a) != u'[') return std::nullopt;
        const qsizetype m = matchingBracket(a);
        if (m < 0 || m <= a + 1) return std::nullopt;
        if (m + 2 >= n || s.at(m + 1) != u'(') return std::nullopt;
        const qsizetype close = s.indexOf(u')', m + 2);
        if (close < 0 || close == m + 2) return std::nullopt;
        const QStringView target = DocText::trimHorizontalView(s.mid(m + 2, close - m - 2));
        // Spaces around the target were trimmed before this test, so only one inside it refuses
        // the link.
        if (target.isEmpty() || target.contains(u' ')) return std::nullopt;
        return LinkSpan{s.mid(a + 1, m - a - 1), target.toString(), close + 1};
    }

    QStringView s;
    Styles styles;
    int nesting = 0;
    QJsonArray out;
    QString pending;
    std::vector<qsizetype> matches;
};

} // namespace

// Only styles that are set are written, so plain text gets an empty object.
QJsonObject DocDocMarkdownInline::stylesObject(Styles st)
{
    QJsonObject o;
    if (st.bold) o.insert(QStringLiteral("bold"), true);
    if (st.italic) o.insert(QStringLiteral("italic"), true);
    if (st.strike) o.insert(QStringLiteral("strike"), true);
    if (st.code) o.insert(QStringLiteral("code"), true);
    return o;
}

QJsonArray DocDocMarkdownInline::nodeArray(QStringView text, Styles styles)
{
    return InlineParser(text, styles, 0).run();
}

QList<NativeJSONValue> DocDocMarkdownInline::nodes(const QString &text, Styles styles)
{
    QList<NativeJSONValue> out;
    for (const QJsonValue &v : nodeArray(text, styles)) out.append(NativeJSONValue::fromJson(v));
    return out;
}
