#pragma once

#include "YAny.h"

#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <array>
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

class YType;

// What an item holds. The case order is the wire numbering (deleted = 1 ... doc = 9), and the
// payload's alternative is the kind: a canvas loads hundreds of thousands of these inside its
// items, so each kind keeps only its own payload and no separate tag; the rare kinds with two
// parts (embed, format, doc) share theirs out of line.
struct YContent {
    enum class Kind : quint8 { Deleted = 1, Json, Binary, String, Embed, Format, Type, Any, Doc };

    YContent() = default; // an empty any

    static YContent deleted(quint64 length, YType *formerType = nullptr);
    static YContent json(YAnyArray values);
    static YContent binary(const QByteArray &bytes);
    static YContent string(const QString &text);
    static YContent embed(const YAny &value);
    static YContent format(const QString &key, const YAny &value);
    static YContent type(YTypeRef ref);
    static YContent any(YAnyArray values);
    static YContent doc(const QString &guid, const YAny &opts);

    Kind kind() const { return Kind(m_payload.index() + 1); }
    YTypeRef typeRef() const; // type

    // Payload reads; each gives an empty value for a kind without it.
    quint64 deletedLength() const;       // deleted
    const YAnyArray &values() const;     // json, any
    const QByteArray &bytes() const;     // binary
    const QString &text() const;         // string; format key; doc guid
    const YAny &value() const;           // embed; format value; doc opts
    // The nested type a placed type content made. Collection turns the content into a deleted
    // one that keeps the type, so that items still arriving for it find it (emptied).
    YType *createdType() const;
    void setCreatedType(YType *type); // type
    // In-place edits of a kind's own payload (cuts and joins); the kind must match.
    quint64 &editDeletedLength();
    YAnyArray &editValues();
    QString &editText();

    // The number of clocks an item with this content occupies.
    quint64 length() const;
    // Items of these kinds count towards array indexes and text offsets.
    bool isCountable() const { return kind() != Kind::Deleted && kind() != Kind::Format; }

    friend bool operator==(const YContent &a, const YContent &b);

private:
    struct Pair {
        QString text;
        YAny value;
    };
    struct DeletedPayload {
        quint64 length = 0;
        YType *formerType = nullptr;
    };
    struct TypePayload {
        YType *created = nullptr;
        YTypeRef ref = YTypeRef::Map;
    };
    using Shared = std::shared_ptr<const Pair>;
    // In kind order: the alternative's index is the kind's number less one.
    using Payload = std::variant<DeletedPayload, YAnyArray, QByteArray, QString, Shared, Shared, TypePayload, YAnyArray, Shared>;
    template <Kind K>
    static constexpr size_t at = size_t(K) - 1;
    template <Kind K>
    const auto *get() const { return std::get_if<at<K>>(&m_payload); }
    template <Kind K>
    auto *get() { return std::get_if<at<K>>(&m_payload); }
    const Pair *pair() const;

    Payload m_payload{std::in_place_index<at<Kind::Any>>};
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

// A parent as written on the wire, shared by every item of one update that names it: the items
// of a block all name the same one. Counted without atomics; a document and what it holds live
// on one thread at a time.
class YParentHandle {
public:
    YParentHandle() = default;
    explicit YParentHandle(YParentRef ref) : d(new Shared{1, std::move(ref)}) {}
    YParentHandle(const YParentHandle &other) : d(other.d)
    {
        if (d) ++d->refs;
    }
    YParentHandle(YParentHandle &&other) noexcept : d(std::exchange(other.d, nullptr)) {}
    YParentHandle &operator=(YParentHandle other) noexcept
    {
        std::swap(d, other.d);
        return *this;
    }
    ~YParentHandle()
    {
        if (d && --d->refs == 0) delete d;
    }
    const YParentRef *get() const { return d ? &d->ref : nullptr; }

private:
    struct Shared {
        quint32 refs;
        YParentRef ref;
    };
    Shared *d = nullptr;
};

struct YItem {
    // What a lookup by clock and the loading order read of every item comes first: loading
    // reaches items in no particular order, and an item spans few cache lines.
    YID id;
    bool placed = false;
    // Whole items are deleted: a deletion cuts items at its ends first, as every replica does.
    bool deleted = false;
    quint8 integrationMark = 0;

private:
    bool m_hasOrigin = false;
    bool m_hasRightOrigin = false;
    bool m_hasParentSub = false;
    // A map's lookup compares the keys of its entries and then reads the matching entry's content:
    // the key sits between the flags and the content, so both mostly fall in one or two cache lines.
    QString m_parentSub;

public:
    YContent content;

    // Placement inside the document; not part of the item's identity. Each key of a type and its
    // sequence are doubly linked lists, in the order the conflict rule gives.
    YItem *left = nullptr;
    YItem *right = nullptr;
    // Where the item lives, once placed (set earlier for local writes). Items that name no parent
    // on the wire take their neighbour's.
    YType *parentType = nullptr;

    // Last clock of the left neighbour at creation.
    std::optional<YID> origin() const { return m_hasOrigin ? std::optional<YID>(m_origin) : std::nullopt; }
    bool hasOrigin() const { return m_hasOrigin; }
    const YID &originId() const { return m_origin; } // only with an origin
    void setOrigin(std::optional<YID> id)
    {
        m_hasOrigin = id.has_value();
        m_origin = id.value_or(YID{});
    }
    // First clock of the right neighbour at creation.
    std::optional<YID> rightOrigin() const { return m_hasRightOrigin ? std::optional<YID>(m_rightOrigin) : std::nullopt; }
    bool hasRightOrigin() const { return m_hasRightOrigin; }
    const YID &rightOriginId() const { return m_rightOrigin; } // only with a right origin
    void setRightOrigin(std::optional<YID> id)
    {
        m_hasRightOrigin = id.has_value();
        m_rightOrigin = id.value_or(YID{});
    }
    // The map key, or none for sequence items.
    const QString *parentSub() const { return m_hasParentSub ? &m_parentSub : nullptr; }
    void setParentSub(const QString &key)
    {
        m_hasParentSub = true;
        m_parentSub = key;
    }
    void setParentSub(const std::optional<QString> &key)
    {
        m_hasParentSub = key.has_value();
        m_parentSub = key.value_or(QString());
    }
    // The parent named on the wire, if any.
    const YParentRef *parent() const { return m_parent.get(); }
    const YParentHandle &parentHandle() const { return m_parent; }
    void setParent(YParentHandle handle) { m_parent = std::move(handle); }
    void setParent(const std::optional<YParentRef> &ref) { m_parent = ref ? YParentHandle(*ref) : YParentHandle(); }

    YType *createdType() const { return content.createdType(); }
    quint64 length() const { return content.length(); }
    YID lastId() const { return {id.client, id.clock + length() - 1}; }

    // Items come and go by the hundred thousand when a canvas loads; a per-thread free list of
    // item-sized blocks keeps that off the general heap, whose trimming and refaulting between
    // documents otherwise dominates loading.
    static void *operator new(size_t size);
    static void operator delete(void *pointer, size_t size) noexcept;

private:
    YID m_origin;
    YID m_rightOrigin;
    YParentHandle m_parent;
};

// Memory for the lists a large canvas fills by the megabyte: from 256 KiB up it is set aside in
// 2 MiB-aligned blocks offered to the kernel as huge pages, which a load then fills in a few faults
// instead of hundreds.
void *yLargeAllocate(size_t bytes);
void yLargeFree(void *pointer, size_t bytes) noexcept;

template <class T>
struct YLargeAllocator {
    using value_type = T;
    YLargeAllocator() = default;
    template <class U>
    YLargeAllocator(const YLargeAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n) { return static_cast<T *>(yLargeAllocate(n * sizeof(T))); }
    void deallocate(T *pointer, size_t n) noexcept { yLargeFree(pointer, n * sizeof(T)); }
    friend bool operator==(const YLargeAllocator &, const YLargeAllocator &) { return true; }
};

// One entry of a client's store list: a gc run or an item it owns. Two words: a canvas has hundreds
// of thousands, and lookups by clock search them.
class YStruct {
public:
    quint64 clock = 0;

    // Lengths stay below 2^63 (loading refuses clocks past that).
    static YStruct gc(quint64 clock, quint64 length)
    {
        YStruct entry;
        entry.clock = clock;
        entry.setGC(length);
        return entry;
    }
    static YStruct fromItem(std::unique_ptr<YItem> item)
    {
        YStruct entry;
        entry.clock = item->id.clock;
        entry.m_bits = reinterpret_cast<quintptr>(item.release());
        return entry;
    }
    YStruct() = default;
    YStruct(YStruct &&other) noexcept : clock(other.clock), m_bits(std::exchange(other.m_bits, kEmptyGC)) {}
    YStruct &operator=(YStruct &&other) noexcept
    {
        if (this != &other) {
            dropItem();
            clock = other.clock;
            m_bits = std::exchange(other.m_bits, kEmptyGC);
        }
        return *this;
    }
    ~YStruct() { dropItem(); }

    bool isGC() const { return m_bits & 1; }
    YItem *item() const { return isGC() ? nullptr : reinterpret_cast<YItem *>(m_bits); }
    quint64 gcLength() const { return isGC() ? quint64(m_bits >> 1) : 0; }
    // Makes the entry a gc run of this length; an item it held is deleted.
    void setGC(quint64 length)
    {
        dropItem();
        m_bits = quintptr(length << 1) | 1;
    }
    quint64 length() const { return isGC() ? gcLength() : item()->length(); }

private:
    static constexpr quintptr kEmptyGC = 1;
    void dropItem()
    {
        if (!isGC()) delete item();
        m_bits = kEmptyGC;
    }
    // An item (aligned, so the low bit is clear), or a gc run's length shifted left with it set.
    quintptr m_bits = kEmptyGC;
};
static_assert(sizeof(quintptr) == sizeof(quint64), "gc lengths are kept in a pointer's word");

using YStructList = std::vector<YStruct, YLargeAllocator<YStruct>>;

struct YClientStructs {
    quint64 client = 0;
    YStructList structs; // ascending clocks, each starting where the previous one ends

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
// scan; past that an open-addressed table of entry numbers finds them (a canvas's root map, or a
// map of hundreds of thousands of keys, which a load sizes up front). Keys are not copied: every
// entry is an item of that key, which holds it.
class YKeyIndex {
public:
    using Entries = std::vector<YItem *, YLargeAllocator<YItem *>>;

    YItem *value(const QString &key, YItem *fallback = nullptr) const;
    // A key with its hash worked out once, for a reader that looks the same keys up in many maps.
    struct Key {
        explicit Key(QString name);
        QString name;
        quint32 hash;
    };
    YItem *value(const Key &key, YItem *fallback = nullptr) const;
    // The item must be one of the key's.
    void insert(const QString &key, YItem *item);
    // Room for this many keys in all.
    void reserve(size_t keys);
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

    // Each key with its current entry, in the order keys were first set.
    class Range {
    public:
        class Iterator {
        public:
            explicit Iterator(Entries::const_iterator at) : m_at(at) {}
            std::pair<const QString &, YItem *> operator*() const { return {*(*m_at)->parentSub(), *m_at}; }
            Iterator &operator++()
            {
                ++m_at;
                return *this;
            }
            friend bool operator==(const Iterator &a, const Iterator &b) { return a.m_at == b.m_at; }

        private:
            Entries::const_iterator m_at;
        };
        explicit Range(const Entries &entries) : m_entries(entries) {}
        Iterator begin() const { return Iterator(m_entries.begin()); }
        Iterator end() const { return Iterator(m_entries.end()); }

    private:
        const Entries &m_entries;
    };
    Range entries() const { return Range(m_entries); }
    // The entries alone, in the same order.
    const Entries &items() const { return m_entries; }

private:
    static constexpr size_t kScanLimit = 12;
    // A lookup compares hashes before it reads an entry's key: the entries' items and their keys'
    // texts lie all over the heap, and a canvas projection that read the key of every entry it
    // passed missed the caches at each, a dozen per lookup on a block of a dozen properties.
    struct Slot {
        quint32 hash = 0;
        quint32 entry = 0; // entry number + 1; 0 for an empty slot
        YItem *item = nullptr; // the entry itself, so that a hit reads no entry list
    };
    // The slot holding the key, or the empty slot where it would go.
    size_t slotOf(const QString &key, quint32 hash) const;
    // The entry number of the key while scanning, or -1.
    qsizetype scanFor(const QString &key, quint32 hash) const;
    void rehash(size_t slotCount);
    static const QString &keyOf(const YItem *item);

    Entries m_entries;
    std::vector<Slot, YLargeAllocator<Slot>> m_slots; // a power of two long, at most half full; empty while scanning
    // While scanning: the hash of each entry's key, beside the index that the lookup reads already.
    std::array<quint32, kScanLimit> m_scanHashes{};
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
