#include "TextMap.h"

#include <QStringList>
#include <algorithm>

namespace {
bool keyLess(const TextMap::Entry &e, QStringView key)
{
    return QStringView(e.first) < key;
}
} // namespace

TextMap::TextMap(std::initializer_list<Entry> entries)
{
    for (const Entry &e : entries)
        insert(e.first, e.second);
}

TextMap::TextMap(const QMap<QString, QString> &map)
{
    m_entries.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m_entries.append({it.key(), it.value()});
}

namespace {
// QString's order (by UTF-16 unit, a prefix first), inline: metadata keys are
// short and mostly differ in their first unit, where the library's compare
// costs a call and its setup for every pair.
bool unitsLess(const QString &a, const QString &b)
{
    const QChar *x = a.constData(), *y = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i].unicode() < y[i].unicode();
    return a.size() < b.size();
}
} // namespace

TextMap TextMap::fromWritten(std::span<Written> changes)
{
    const auto keyOrder = [](const Written &a, const Written &b) { return unitsLess(a.key, b.key); };
    if (changes.size() <= 32) {
        // A record's metadata has a handful of keys: an insertion sort, stable
        // like the general one, without the buffer that one allocates.
        for (size_t i = 1; i < changes.size(); ++i) {
            if (!keyOrder(changes[i], changes[i - 1]))
                continue;
            Written moving = std::move(changes[i]);
            size_t j = i;
            for (; j > 0 && keyOrder(moving, changes[j - 1]); --j)
                changes[j] = std::move(changes[j - 1]);
            changes[j] = std::move(moving);
        }
    } else {
        std::stable_sort(changes.begin(), changes.end(), keyOrder);
    }
    TextMap out;
    qsizetype kept = 0;
    for (size_t i = 0; i < changes.size(); ++i)
        if ((i + 1 == changes.size() || changes[i + 1].key != changes[i].key) && changes[i].value)
            ++kept;
    out.m_entries.reserve(kept);
    for (size_t i = 0; i < changes.size(); ++i) {
        if (i + 1 < changes.size() && changes[i + 1].key == changes[i].key)
            continue; // a later change of the same key decides
        if (changes[i].value)
            out.m_entries.append({std::move(changes[i].key), std::move(*changes[i].value)});
    }
    return out;
}

QMap<QString, QString> TextMap::toMap() const
{
    QMap<QString, QString> out;
    for (const Entry &e : m_entries)
        out.insert(out.cend(), e.first, e.second); // in order: each goes at the end
    return out;
}

QList<TextMap::Entry>::const_iterator TextMap::lowerBound(QStringView key) const
{
    return std::lower_bound(m_entries.cbegin(), m_entries.cend(), key, keyLess);
}

TextMap::const_iterator TextMap::constFind(QStringView key) const
{
    const auto it = lowerBound(key);
    if (it != m_entries.cend() && QStringView(it->first) == key)
        return const_iterator(it);
    return cend();
}

QString TextMap::value(QStringView key, const QString &fallback) const
{
    const auto it = constFind(key);
    return it == cend() ? fallback : it.value();
}

QStringList TextMap::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        out.append(e.first);
    return out;
}

void TextMap::insert(const QString &key, const QString &value)
{
    const qsizetype at = lowerBound(key) - m_entries.cbegin();
    if (at < m_entries.size() && m_entries.at(at).first == key)
        m_entries[at].second = value;
    else
        m_entries.insert(at, {key, value});
}

qsizetype TextMap::remove(QStringView key)
{
    const qsizetype at = lowerBound(key) - m_entries.cbegin();
    if (at < m_entries.size() && QStringView(m_entries.at(at).first) == key) {
        m_entries.remove(at);
        return 1;
    }
    return 0;
}
