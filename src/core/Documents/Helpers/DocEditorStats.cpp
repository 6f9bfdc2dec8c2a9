/*
 * Counts words in one pass over UTF-16 units and derives the reading time from the total. A
 * starting character consumes the whole run that continues it, so "don't" adds one word.
 */
#include "DocEditorStats.h"

#include <QStringView>

namespace {

bool startsWord(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool continuesWord(char16_t c)
{
    return startsWord(c) || c == u'\'' || c == u'\u2019' || c == u'-';
}

bool isIdeographic(char32_t c)
{
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF);
}

} // namespace

DocDocStats::Counts DocDocStats::count(const QString &text)
{
    qint64 words = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text.at(i).unicode();
        if (startsWord(c)) {
            ++words;
            ++i;
            while (i < n && continuesWord(text.at(i).unicode())) ++i;
            continue;
        }
        // Every counted range lies in the BMP; surrogates never count.
        if (isIdeographic(c)) ++words;
        ++i;
    }
    Counts counts;
    counts.words = int(words);
    // Adding 219 rounds the division up: 220 words give 1 minute and 221 give 2. No words give 0,
    // which the lower bound raises to 1.
    counts.minutes = std::max<int>(1, int((words + 219) / 220));
    return counts;
}
