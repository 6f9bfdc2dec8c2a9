/*
 * Cuts and copies text runs by storage offset, where a mention counts as one unit and text counts
 * its UTF-16 units. Both functions walk the runs once, keeping the offset at which the current run
 * starts.
 */
#include "DocEditorText.h"

namespace DocEditorText {

std::pair<DocInlineRuns, DocInlineRuns> split(const DocInlineRuns &runs, qsizetype offset)
{
    DocInlineRuns head, tail;
    qsizetype at = 0;
    for (const DocInline &run : runs) {
        const qsizetype length = run.isMention() ? 1 : run.text.size();
        // A run that ends exactly at the offset goes whole to the head. A mention is one unit
        // long, so it fits this case or the next and is never cut.
        if (at + length <= offset) {
            head.append(run);
        } else if (at >= offset) {
            tail.append(run);
        } else {
            DocInline left = run, right = run;
            left.text = run.text.left(offset - at);
            right.text = run.text.mid(offset - at);
            head.append(left);
            tail.append(right);
        }
        at += length;
    }
    return {head, tail};
}

QString slice(const DocInlineRuns &runs, qsizetype from, qsizetype to,
              const std::function<QString(const QString &itemId)> &mention)
{
    QString out;
    qsizetype at = 0;
    for (const DocInline &run : runs) {
        const qsizetype length = run.isMention() ? 1 : run.text.size();
        // For runs "abc" and "de", the range 2 to 4 takes "c" from the first and "d" from the
        // second.
        const qsizetype a = std::max(from, at), b = std::min(to, at + length);
        if (a < b) {
            if (run.isMention())
                out += mention ? mention(run.itemId()) : QString(QChar(0xFFFC));
            else
                out += run.text.mid(a - at, b - a);
        }
        at += length;
        if (at >= to) break;
    }
    return out;
}

} // namespace DocEditorText
