#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;
class QTextLayout;

// Text measures the grid repeats on every frame: the elided form of a cell's
// text at its column's width, the advance of a choice's name, and the shaped
// lines of a drawn text. Each is a plain function of the font, the text and
// the box, so it is kept until the font changes; past a few thousand texts the
// cache starts again empty.
class TableGridTextCache {
public:
    explicit TableGridTextCache(const QFont &font);
    ~TableGridTextCache();

    // Forgets everything when `font` differs from the one measured with.
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }

    QString elided(const QString &text, Qt::TextElideMode mode, double width);
    double advance(const QString &text);
    // Entries held, for tests.
    qsizetype size() const { return m_elided.size() + m_advances.size(); }

    // Paints what `painter.drawText(rect, flags, text)` paints, in the painter's
    // font, pen and clip, with the text's lines shaped once for that box rather
    // than on every frame (shaping is most of a cell's cost). One difference:
    // under Qt::TextWordWrap a word wider than the box alone breaks at the box's
    // edge, as the in-cell editor breaks it, where the painter lets it run past.
    // Flags the grid never passes (mnemonics, tabs expanded, justification),
    // right-to-left painters and decorated fonts go through the painter itself.
    void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text);
    // Shaped texts held, for tests.
    qsizetype layoutCount() const { return m_layouts.size() + m_oldLayouts.size(); }

    static constexpr qsizetype kMaxEntries = 8192;
    // Shaped texts are larger: this many are kept, and as many again from before.
    static constexpr qsizetype kMaxLayouts = 2048;

private:
    struct ElideKey {
        QString text;
        Qt::TextElideMode mode;
        double width;
        friend bool operator==(const ElideKey &, const ElideKey &) = default;
        friend size_t qHash(const ElideKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, int(k.mode), k.width); }
    };
    struct LayoutKey {
        QString text;
        int flags;
        double width;
        double height;
        friend bool operator==(const LayoutKey &, const LayoutKey &) = default;
        friend size_t qHash(const LayoutKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, k.flags, k.width, k.height);
        }
    };
    struct Shaped;
    std::shared_ptr<const Shaped> shaped(const QFont &font, const QRectF &rect, int flags, const QString &text);

    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<ElideKey, QString> m_elided;
    QHash<QString, double> m_advances;
    // Shaped texts for the painter's font at the device's resolution.
    QFont m_layoutFont;
    int m_layoutDpi = 0;
    Qt::LayoutDirection m_layoutDirection = Qt::LeftToRight;
    QHash<LayoutKey, std::shared_ptr<const Shaped>> m_layouts;
    QHash<LayoutKey, std::shared_ptr<const Shaped>> m_oldLayouts; // the generation before: used ones move back
};
