/*
 * Rebuilds a list of runs without a given range, walking them with a running position and copying
 * what lies outside it.
 */
#include "DocInlineRange.h"

#include <algorithm>

DocInlineRuns DocDocModel::removing(qsizetype location, qsizetype length, const DocInlineRuns &runs)
{
    const qsizetype start = location;
    const qsizetype end = location + length;
    qsizetype position = 0;
    DocInlineRuns out;
    out.reserve(runs.size());
    for (const DocInline &run : runs) {
        if (run.isMention()) {
            if (position < start || position >= end) out.append(run);
            position += 1;
            continue;
        }
        const qsizetype n = run.text.size();
        // Both cuts are clamped to the run, so a run outside the range stays whole. Removing 2
        // units at 3 from "abcdef" keeps "abc" and "f".
        const qsizetype keepHead = std::clamp<qsizetype>(start - position, 0, n);
        const qsizetype tailFrom = std::clamp<qsizetype>(end - position, 0, n);
        const QString joined = run.text.left(keepHead) + run.text.mid(tailFrom);
        if (!joined.isEmpty()) {
            DocInline kept = run;
            kept.text = joined;
            out.append(kept);
        }
        position += n;
    }
    return out;
}
