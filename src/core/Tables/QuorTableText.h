#pragma once

#include "Support/TextUtil.h"

#include <QString>

// Cuts by user-perceived characters; a text with no more UTF-16 units than the
// limit cannot have more clusters, so the common short text skips the breaker.
namespace QuorTableText {

inline QString cut(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    return TextUtil::graphemeLeft(text, count);
}

inline bool longerThan(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return false;
    return TextUtil::graphemeCount(text) > count;
}

// Spaces and tabs (Unicode space separators and the tab) at both ends; line breaks stay.
inline QString trimBlanks(const QString &text)
{
    auto blank = [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return u == u' ' || u == u'\t';
        return c.category() == QChar::Separator_Space;
    };
    const qsizetype n = text.size();
    if (n == 0 || (!blank(text.at(0)) && !blank(text.at(n - 1))))
        return text;
    qsizetype b = 0, e = n;
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

} // namespace QuorTableText
