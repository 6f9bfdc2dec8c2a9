#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

// User-perceived characters (grapheme clusters) and normalisation. QString
// positions are UTF-16 units; these helpers are for the places that count what
// a person sees as one character (an emoji with its joiners, a flag, a letter
// with its combining marks).
namespace TextUtil {

// Whether any of the phrases occurs in `text` (as written; callers lower-case first).
bool containsAny(const QString &text, std::initializer_list<const char16_t *> phrases);
qsizetype graphemeCount(const QString &text);
// The first `count` grapheme clusters of `text`.
QString graphemeLeft(const QString &text, qsizetype count);
// The text split into its grapheme clusters.
QStringList graphemes(const QString &text);
// UTF-16 offset of the cluster boundary at or before `utf16Offset`.
qsizetype graphemeBoundaryAtOrBefore(const QString &text, qsizetype utf16Offset);

// Canonical composition, for comparisons that must not see "é" and "e\u0301" as different.
QString nfc(const QString &text);

// Trims white space and line breaks at both ends (including U+0085, U+2028, U+2029).
QString trimmed(const QString &text);

} // namespace TextUtil
