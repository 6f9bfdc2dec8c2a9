#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

// Text measures the grid repeats on every frame: the elided form of a cell's
// text at its column's width, and the advance of a choice's name. Each is a
// plain function of the font, the text and the width, so it is kept until the
// font changes; past a few thousand texts the cache starts again empty.
class TableGridTextCache {
public:
    explicit TableGridTextCache(const QFont &font);

    // Forgets everything when `font` differs from the one measured with.
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }

    QString elided(const QString &text, Qt::TextElideMode mode, double width);
    double advance(const QString &text);
    // Entries held, for tests.
    qsizetype size() const { return m_elided.size() + m_advances.size(); }

    static constexpr qsizetype kMaxEntries = 8192;

private:
    struct ElideKey {
        QString text;
        Qt::TextElideMode mode;
        double width;
        friend bool operator==(const ElideKey &, const ElideKey &) = default;
        friend size_t qHash(const ElideKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, int(k.mode), k.width); }
    };

    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<ElideKey, QString> m_elided;
    QHash<QString, double> m_advances;
};
