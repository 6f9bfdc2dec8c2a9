#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

// Text keys to text values for the small free-form maps records carry (a
// library item's metadata). Held as one list sorted by key: a tree costs an
// allocation per entry to build and to free, and thousands of records are
// decoded at start. Keys, order, lookups and equality are those of
// QMap<QString, QString>; copies share the list until one is changed.
class TextMap {
public:
    using Entry = std::pair<QString, QString>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = QString;
        using difference_type = qsizetype;
        using pointer = const QString *;
        using reference = const QString &;

        const_iterator() = default;
        const QString &key() const { return m_it->first; }
        const QString &value() const { return m_it->second; }
        const QString &operator*() const { return m_it->second; }
        const QString *operator->() const { return &m_it->second; }
        const_iterator &operator++() { ++m_it; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_it; return old; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_it == b.m_it; }

    private:
        friend class TextMap;
        explicit const_iterator(QList<Entry>::const_iterator it) : m_it(it) {}
        QList<Entry>::const_iterator m_it{};
    };
    using iterator = const_iterator; // entries are changed through insert and remove only

    // One change as it was written: a value sets the key, nothing removes it.
    struct Written {
        QString key;
        std::optional<QString> value;
    };

    TextMap() = default;
    TextMap(std::initializer_list<Entry> entries); // the last of equal keys wins, as in QMap
    TextMap(const QMap<QString, QString> &map);
    // The map the changes leave when applied in order: for each key only its
    // last change counts.
    static TextMap fromWritten(std::span<Written> changes);

    QMap<QString, QString> toMap() const;

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(QStringView key) const { return constFind(key) != cend(); }
    QString value(QStringView key, const QString &fallback = QString()) const;
    const_iterator constFind(QStringView key) const;
    const_iterator find(QStringView key) const { return constFind(key); }
    // Keys given as QString or as Latin-1 literals, as to a QMap.
    bool contains(const QString &key) const { return contains(QStringView(key)); }
    QString value(const QString &key, const QString &fallback = QString()) const { return value(QStringView(key), fallback); }
    const_iterator constFind(const QString &key) const { return constFind(QStringView(key)); }
    const_iterator find(const QString &key) const { return constFind(QStringView(key)); }
    const_iterator cbegin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator cend() const { return const_iterator(m_entries.cend()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    QStringList keys() const;

    void insert(const QString &key, const QString &value);
    qsizetype remove(QStringView key);
    qsizetype remove(const QString &key) { return remove(QStringView(key)); }
    void clear() { m_entries.clear(); }

    friend bool operator==(const TextMap &a, const TextMap &b) { return a.m_entries == b.m_entries; }

private:
    // The first entry whose key is not less than `key`.
    QList<Entry>::const_iterator lowerBound(QStringView key) const;

    QList<Entry> m_entries;
};
