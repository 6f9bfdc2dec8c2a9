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
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype b = 0, e = text.size();
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

} // namespace QuorTableText
