#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

// Column widths and row heights of the grid with their running sums. Row
// heights are cached per record, keyed by the record's cells and the widths of
// its columns: typing in one cell measures that one row again, and only a
// width change measures every row.
class TableGridLayout {
public:
    static constexpr double kMinWidth = 160;
    static constexpr double kMaxWidth = 1600;

    // Widths from the fields' stored widths (live ones first), widened to fill `availableWidth`.
    void setFields(const QList<QJsonObject> &fields, const QHash<QString, double> &liveWidths, double availableWidth);
    void setRecords(const QList<QJsonObject> &records, const QHash<QString, double> &liveHeights);

    const QList<double> &widths() const { return m_widths; }
    const QList<double> &heights() const { return m_heights; }
    // Running sums starting at 0: n + 1 values for n columns (rows).
    const QList<double> &columnEdges() const { return m_columnEdges; }
    const QList<double> &rowOffsets() const { return m_rowOffsets; }
    double totalWidth() const { return m_columnEdges.isEmpty() ? 0 : m_columnEdges.last(); }
    double totalHeight() const { return m_rowOffsets.isEmpty() ? 0 : m_rowOffsets.last(); }
    // The column (row) whose span holds the content coordinate, clamped to the
    // last one; -1 when there is none.
    int columnAt(double x) const;
    int rowAt(double y) const;
    double columnEdge(int i) const;
    double rowOffset(int i) const;

    // How many rows were measured, for tests of the cache.
    qint64 measuredRows() const { return m_measured; }

private:
    struct CachedHeight {
        QJsonObject record;
        QList<double> widths;
        double height = 0;
    };

    QList<QJsonObject> m_fields;
    QList<double> m_widths;
    QList<double> m_heights;
    QList<double> m_columnEdges{0};
    QList<double> m_rowOffsets{0};
    QHash<QString, CachedHeight> m_heightCache;
    QList<QJsonObject> m_lastRecords; // what the heights were last set from
    QList<double> m_lastWidths;
    bool m_lastLiveEmpty = false;
    qint64 m_measured = 0;
};
