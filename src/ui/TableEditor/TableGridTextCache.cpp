#include "TableGridTextCache.h"

TableGridTextCache::TableGridTextCache(const QFont &font) : m_font(font), m_metrics(font) {}

void TableGridTextCache::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_elided.clear();
    m_advances.clear();
}

QString TableGridTextCache::elided(const QString &text, Qt::TextElideMode mode, double width)
{
    ElideKey key{text, mode, width};
    const auto it = m_elided.constFind(key);
    if (it != m_elided.cend())
        return *it;
    if (m_elided.size() >= kMaxEntries)
        m_elided.clear();
    QString out = m_metrics.elidedText(text, mode, width);
    m_elided.insert(std::move(key), out);
    return out;
}

double TableGridTextCache::advance(const QString &text)
{
    const auto it = m_advances.constFind(text);
    if (it != m_advances.cend())
        return *it;
    if (m_advances.size() >= kMaxEntries)
        m_advances.clear();
    const double w = m_metrics.horizontalAdvance(text);
    m_advances.insert(text, w);
    return w;
}
