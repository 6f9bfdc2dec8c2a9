/*
 * Computes column widths and row heights, keeps their running sums, and answers which column or
 * row lies at a coordinate by binary search in those sums. setFields has to run before setRecords,
 * because rows are measured with the stored fields and widths. After a change of widths or fields,
 * the row heights stay as they were until setRecords is called again.
 */
#include "TableGridLayout.h"

#include "Tables/QuorTableDoc.h"

#include <algorithm>

namespace {

QList<double> prefix(const QList<double> &sizes)
{
    QList<double> sums;
    sums.reserve(sizes.size() + 1);
    double total = 0;
    sums.append(0);
    for (double s : sizes) {
        total += s;
        sums.append(total);
    }
    return sums;
}

int spanAt(const QList<double> &sums, double v)
{
    const int n = int(sums.size()) - 1;
    if (n <= 0)
        return -1;
    // The first boundary past v, less one: the span [sums[i], sums[i+1]) holding v.
    const auto it = std::upper_bound(sums.begin(), sums.end(), v);
    // With sums 0, 160, 360, v = 200 finds 360 at index 2 and gives span 1; v = 160 also gives 1,
    // as a boundary belongs to the span it opens. Values before 0 clamp to the first span, values
    // past the end to the last.
    const int i = int(it - sums.begin()) - 1;
    return std::clamp(i, 0, n - 1);
}

} // namespace

void TableGridLayout::setFields(const QList<QJsonObject> &fields, const QHash<QString, double> &liveWidths,
                                double availableWidth)
{
    if (fields != m_fields) {
        m_heightCache.clear(); // a type or a field's presence changes what a row measures
        // The shortcut in setRecords compares records and widths but not fields. Left in place, it
        // would keep old heights when a field changed its type at the same width.
        m_lastRecords.clear();
    }
    m_fields = fields;
    QList<double> widths;
    widths.reserve(fields.size());
    double sum = 0;
    for (const QJsonObject &f : fields) {
        const QJsonValue id = f.value(u"id");
        double w = kMinWidth;
        // A live width is taken as it is; a stored one is clamped to the allowed range, and a
        // field with neither gets the minimum.
        if (id.isString() && liveWidths.contains(id.toString()))
            w = liveWidths.value(id.toString());
        else if (f.value(u"width").isDouble())
            w = std::clamp(f.value(u"width").toDouble(), kMinWidth, kMaxWidth);
        widths.append(w);
        sum += w;
    }
    if (!widths.isEmpty() && availableWidth > sum) {
        // Spare room is shared equally: widths 160 and 300 in 600 become 230 and 370. This may
        // take a column past kMaxWidth. The widened values are what rows are measured with, so a
        // change in available width can cause every row to be measured again.
        const double extra = (availableWidth - sum) / double(widths.size());
        for (double &w : widths)
            w += extra;
    }
    m_widths = widths;
    m_columnEdges = prefix(m_widths);
}

void TableGridLayout::setRecords(const QList<QJsonObject> &records, const QHash<QString, double> &liveHeights)
{
    QList<double> heights;
    heights.reserve(records.size());
    // A record the last call measured at the same place, at the same widths and
    // with no live heights, keeps its height without a lookup.
    const bool sameBasis = liveHeights.isEmpty() && m_lastLiveEmpty && m_lastWidths == m_widths;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &r = records[i];
        if (sameBasis && i < m_lastRecords.size() && m_lastRecords[i] == r) {
            // m_heights still holds the previous call's result here, which is why the new heights
            // are collected in a local list. It runs parallel to m_lastRecords, as both are
            // replaced together at the end.
            heights.append(m_heights[i]);
            continue;
        }
        const QJsonValue idValue = r.value(u"id");
        const QString id = idValue.isString() ? idValue.toString() : QString();
        if (!id.isEmpty() && liveHeights.contains(id)) {
            heights.append(liveHeights.value(id));
            continue;
        }
        // Records without a string id share the empty key; comparing the whole record below keeps
        // one from taking another's height.
        CachedHeight &cached = m_heightCache[id];
        if (cached.widths != m_widths || cached.record != r) {
            cached.record = r;
            cached.widths = m_widths;
            cached.height = QuorTableDoc::contentRowHeight(r, m_fields, m_widths);
            ++m_measured;
        }
        heights.append(cached.height);
    }
    m_heights = heights;
    m_rowOffsets = prefix(m_heights);
    m_lastRecords = records;
    m_lastWidths = m_widths;
    // Heights set while a live height was in force may not be measured ones, so the next call must
    // not reuse them by position.
    m_lastLiveEmpty = liveHeights.isEmpty();
}

int TableGridLayout::columnAt(double x) const
{
    return spanAt(m_columnEdges, x);
}

int TableGridLayout::rowAt(double y) const
{
    return spanAt(m_rowOffsets, y);
}

// Index n, one past the last column, is valid and gives the total width; indexes beyond either end
// are clamped.
double TableGridLayout::columnEdge(int i) const
{
    if (m_columnEdges.isEmpty())
        return 0;
    return m_columnEdges.value(std::clamp<qsizetype>(i, 0, m_columnEdges.size() - 1));
}

double TableGridLayout::rowOffset(int i) const
{
    if (m_rowOffsets.isEmpty())
        return 0;
    return m_rowOffsets.value(std::clamp<qsizetype>(i, 0, m_rowOffsets.size() - 1));
}
