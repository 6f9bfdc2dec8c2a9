#include "TextMap.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

namespace {
// QString's order (by UTF-16 unit, a prefix first), inline: metadata keys are
// short and mostly differ in their first unit, where the library's compare
// costs a call and its setup for every pair.
bool unitsLess(QStringView a, QStringView b)
{
    const QChar *x = a.data(), *y = b.data();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i].unicode() < y[i].unicode();
    return a.size() < b.size();
}

bool keyLess(const TextMap::Entry &e, QStringView key)
{
    return unitsLess(e.first, key);
}

bool sameUnits(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0);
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
// The changes that decide a map (the last change of each key), as indexes into
// the changes in the order of their keys.
using Deciding = QVarLengthArray<qint32, 16>;

Deciding decidingChanges(std::span<const TextMap::Written> changes)
{
    Deciding order;
    order.resize(qsizetype(changes.size()));
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = qint32(i);
    const auto keyOrder = [&changes](qint32 a, qint32 b) { return unitsLess(changes[size_t(a)].key, changes[size_t(b)].key); };
    // Stable, so that of equal keys the last written stays last.
    if (changes.size() <= 32) {
        // A record's metadata has a handful of keys: an insertion sort, without
        // the buffer the general one allocates.
        for (qsizetype i = 1; i < order.size(); ++i) {
            const qint32 moving = order[i];
            qsizetype j = i;
            for (; j > 0 && keyOrder(moving, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), keyOrder);
    }
    Deciding deciding;
    for (qsizetype k = 0; k < order.size(); ++k)
        if (k + 1 == order.size() || changes[size_t(order[k + 1])].key != changes[size_t(order[k])].key)
            deciding.append(order[k]);
    return deciding;
}

// The rows of one reply write the same metadata keys in the same order, and the
// decode hands out each short key as one shared text: while every key is the
// very text it was last time, the last time's order is used again. The cache
// holds those texts, so none of them is freed and its memory given to another
// text while it is compared with.
struct LastKeys {
    QList<QString> keys;
    Deciding deciding;
};

bool sameTexts(std::span<const TextMap::Written> changes, const QList<QString> &keys)
{
    if (qsizetype(changes.size()) != keys.size())
        return false;
    for (size_t i = 0; i < changes.size(); ++i) {
        const QString &k = keys[qsizetype(i)];
        if (changes[i].key.constData() != k.constData() || changes[i].key.size() != k.size())
            return false;
    }
    return true;
}
} // namespace

TextMap TextMap::fromWritten(std::span<Written> changes)
{
    thread_local LastKeys last;
    if (!sameTexts(changes, last.keys)) {
        last.deciding = decidingChanges(changes);
        last.keys.clear();
        last.keys.reserve(qsizetype(changes.size()));
        for (const Written &w : changes)
            last.keys.append(w.key);
    }
    TextMap out;
    qsizetype kept = 0;
    for (const qint32 i : std::as_const(last.deciding))
        kept += changes[size_t(i)].value ? 1 : 0;
    // Sized once to the very entries, then each moved into its place: cheaper than
    // appending them one by one.
    out.m_entries.reserve(kept);
    out.m_entries.resize(kept);
    Entry *e = out.m_entries.data();
    for (const qint32 i : std::as_const(last.deciding)) {
        Written &w = changes[size_t(i)];
        if (w.value) {
            e->first = std::move(w.key);
            e->second = std::move(*w.value);
            ++e;
        }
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
    if (it != m_entries.cend() && sameUnits(it->first, key))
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
