#pragma once

#include <QString>
#include <QStringView>

// Horizontal white space: tabs and the Unicode space separators; never line breaks.
namespace DocText {

inline bool isHorizontalSpace(char32_t c)
{
    if (c == u'\t' || c == u' ') return true;
    if (c < 0x80) return false;
    return QChar::category(c) == QChar::Separator_Space;
}

inline QStringView trimHorizontalView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    // Every space separator lies in the BMP, so UTF-16 units can be tested directly.
    while (b < e && isHorizontalSpace(s.at(b).unicode())) ++b;
    while (e > b && isHorizontalSpace(s.at(e - 1).unicode())) --e;
    return s.mid(b, e - b);
}

inline QString trimHorizontal(QStringView s)
{
    return trimHorizontalView(s).toString();
}

} // namespace DocText
