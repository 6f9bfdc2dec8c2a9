#pragma once

#include "YAny.h"

#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// One clock unit of one client.
struct YID {
    quint64 client = 0;
    quint64 clock = 0;

    friend bool operator==(const YID &a, const YID &b) = default;
    friend auto operator<=>(const YID &a, const YID &b) = default;
};

inline size_t qHash(const YID &id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.client, id.clock);
}

enum class YTypeRef : quint8 { Array = 0, Map = 1, Text = 2 };

// What an item holds. The case order is the wire numbering (deleted = 1 ... doc = 9).
// A canvas loads hundreds of thousands of these inside its items, so each kind keeps only its own
// payload; the rare kinds with two parts (embed, format, doc) share theirs out of line.
struct YContent {
    enum class Kind : quint8 { Deleted = 1, Json, Binary, String, Embed, Format, Type, Any, Doc };

    Kind kind = Kind::Any;
    YTypeRef typeRef = YTypeRef::Map; // type

    static YContent deleted(quint64 length);
    static YContent json(YAnyArray values);
    static YContent binary(const QByteArray &bytes);
    static YContent string(const QString &text);
    static YContent embed(const YAny &value);
    static YContent format(const QString &key, const YAny &value);
    static YContent type(YTypeRef ref);
    static YContent any(YAnyArray values);
    static YContent doc(const QString &guid, const YAny &opts);

    // Payload reads; each gives an empty value for a kind without it.
    quint64 deletedLength() const;       // deleted
    const YAnyArray &values() const;     // json, any
    const QByteArray &bytes() const;     // binary
    const QString &text() const;         // string; format key; doc guid
    const YAny &value() const;           // embed; format value; doc opts
    // In-place edits of a kind's own payload (cuts and joins); the kind must match.
    quint64 &editDeletedLength();
    YAnyArray &editValues();
    QString &editText();

    // The number of clocks an item with this content occupies.
    quint64 length() const;
    // Items of these kinds count towards array indexes and text offsets.
    bool isCountable() const { return kind != Kind::Deleted && kind != Kind::Format; }

    friend bool operator==(const YContent &a, const YContent &b);

private:
    struct Pair {
        QString text;
        YAny value;
    };
    std::variant<YAnyArray, quint64, QString, QByteArray, std::shared_ptr<const Pair>> m_payload;
};

// Where an item lives: a root type known by name, or the nested type that an item created.
struct YParentRef {
    enum class Kind { Root, Id };
    Kind kind = Kind::Root;
    QString name;
    YID id;

    static YParentRef root(const QString &name) { return {Kind::Root, name, {}}; }
    static YParentRef item(YID id) { return {Kind::Id, {}, id}; }

    friend bool operator==(const YParentRef &a, const YParentRef &b)
    {
        return a.kind == b.kind && (a.kind == Kind::Root ? a.name == b.name : a.id == b.id);
    }
};

class YType;

struct YItem {
    // What a lookup by clock and the loading order read of every item comes first, so that it
    // shares a cache line or two: loading reaches items in no particular order.
    YID id;
    YContent content;
    bool placed = false;
    // Whole items are deleted: a deletion cuts items at its ends first, as every replica does.
    bool deleted = false;
    quint8 integrationMark = 0;

    std::optional<YID> origin;      // last clock of the left neighbour at creation
    std::optional<YID> rightOrigin; // first clock of the right neighbour at creation
    std::optional<YParentRef> parent;
    std::optional<QString> parentSub; // the map key

    quint64 length() const { return content.length(); }
    YID lastId() const { return {id.client, id.clock + length() - 1}; }

    // Placement inside the document; not part of the item's identity. Each key of a type and its
    // sequence are doubly linked lists, in the order the conflict rule gives.
    YItem *left = nullptr;
    YItem *right = nullptr;
    YType *parentType = nullptr;
    YType *createdType = nullptr; // the nested type a placed item of type content made

    // Items come and go by the hundred thousand when a canvas loads; a per-thread free list of
    // item-sized blocks keeps that off the general heap, whose trimming and refaulting between
    // documents otherwise dominates loading.
    static void *operator new(size_t size);
    static void operator delete(void *pointer, size_t size) noexcept;
};

// One entry of a client's store list: a gc run (no item) or an item.
struct YStruct {
    YID id;
    quint64 gcLength = 0;
    std::unique_ptr<YItem> item;

    static YStruct gc(YID id, quint64 length) { return {id, length, nullptr}; }
    static YStruct fromItem(std::unique_ptr<YItem> item)
    {
        const YID id = item->id;
        return {id, 0, std::move(item)};
    }
    bool isGC() const { return !item; }
    quint64 length() const { return item ? item->length() : gcLength; }
};

struct YClientStructs {
    quint64 client = 0;
    std::vector<YStruct> structs; // ascending clocks, each starting where the previous one ends

    quint64 nextClock() const;
    // Index of the entry whose clock range holds the clock, or -1.
    qsizetype indexOf(quint64 clock) const;

private:
    // Loading looks up origins all over a client's list; a binary search over the whole list is a
    // cache miss a step. The first clocks of every kSampleStride-th entry, small enough to stay in
    // cache, narrow a lookup to a few neighbouring entries. They are only a guess: entries inserted
    // or removed since they were taken shift the answer, and the search walks out to it.
    static constexpr size_t kSampleStride = 16;
    mutable std::vector<quint64> m_sampleClocks;
    mutable size_t m_sampledSize = 0;
};

struct YRange {
    quint64 first = 0;
    quint64 last = 0; // included
    friend bool operator==(const YRange &, const YRange &) = default;
};

// Deleted clock ranges per client. Each client's list is kept sorted and merged as ranges are
// added, so a lookup is a binary search whatever order the ranges came in.
struct YDeleteSet {
    std::map<quint64, std::vector<YRange>> ranges;

    void add(quint64 client, quint64 clock, quint64 length);
    void normalize();
    bool isDeleted(YID id) const;
    // Number of deleted clocks of the client within clock ..< clock + length.
    quint64 countDeleted(quint64 client, quint64 clock, quint64 length) const;
    bool isEmpty() const { return ranges.empty(); }
};

// The current entry of each key of a type. Most types hold a handful of keys, found by a short
// scan; a hash index is built only once a type grows past that (a canvas's root map).
class YKeyIndex {
public:
    YItem *value(const QString &key, YItem *fallback = nullptr) const;
    void insert(const QString &key, YItem *item);
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // In the order keys were first set.
    const std::vector<std::pair<QString, YItem *>> &entries() const { return m_entries; }

private:
    static constexpr size_t kScanLimit = 12;
    qsizetype find(const QString &key) const;

    std::vector<std::pair<QString, YItem *>> m_entries;
    QHash<QString, qsizetype> m_index;
};

// A shared type: a map, array or text. Its identity is how the document knows its roots.
class YType {
public:
    enum class Kind { Map, Array, Text };

    YType(Kind kind, YItem *item) : kind(kind), item(item) {}

    Kind kind;
    YItem *item; // the item whose type content made it; none for a root

    // Current (last) entry of every key ever set; earlier entries hang off its left links.
    YKeyIndex mapLast;
    // First item of the sequence (array elements, text characters, keyless items of a root).
    YItem *start = nullptr;
    YItem *end = nullptr; // last item of the sequence, so appends need no walk
    QString rootName;     // the name a root type is registered under

    // The items of one key in order, the last being the current entry.
    QList<YItem *> mapEntries(const QString &key) const;
    QList<YItem *> sequence() const;
    YItem *firstOfKey(const QString &key) const;
};

struct YDecodedUpdate {
    std::map<quint64, YClientStructs> structs;
    YDeleteSet deleteSet;
};
