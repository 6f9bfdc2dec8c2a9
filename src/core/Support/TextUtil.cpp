/*
 * Works on text by grapheme cluster, using QTextBoundaryFinder to walk cluster boundaries while
 * taking and returning QString offsets in UTF-16 units. The functions share no state, and each
 * builds its own finder over the text it is given. Phrase search, canonical composition and
 * trimming of white space stand beside them.
 */
#include "TextUtil.h"

#include <QTextBoundaryFinder>

namespace TextUtil {

bool containsAny(const QString &text, std::initializer_list<const char16_t *> phrases)
{
    for (const char16_t *phrase : phrases)
        if (text.contains(QStringView(phrase)))
            return true;
    return false;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0, so each step lands on the end of one cluster: "e" with U+0301 has
    // its next boundary at 2 and counts as 1.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemeLeft(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        pos = next;
        ++seen;
    }
    return text.left(pos);
}

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            out.append(text.mid(start, next - start));
        start = next;
    }
    return out;
}

qsizetype graphemeBoundaryAtOrBefore(const QString &text, qsizetype utf16Offset)
{
    if (utf16Offset <= 0)
        return 0;
    if (utf16Offset >= text.size())
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Inside a cluster the finder steps back to its start: offset 2 in a flag of four units gives
    // 0.
    finder.setPosition(utf16Offset);
    if (finder.isAtBoundary())
        return utf16Offset;
    const qsizetype prev = finder.toPreviousBoundary();
    return prev < 0 ? 0 : prev;
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString trimmed(const QString &text)
{
    auto isSpace = [](QChar c) {
        return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    qsizetype b = 0, e = text.size();
    while (b < e && isSpace(text.at(b)))
        ++b;
    // Text of white space alone has b at the end already, so this loop does not run and the result
    // is empty.
    while (e > b && isSpace(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

} // namespace TextUtil
