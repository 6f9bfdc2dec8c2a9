/*
 * Holds the storage and lookup code under a document's types. Items come from a per-thread pool
 * and large blocks from a per-thread cache, both built on 2 MiB pages. YContent keeps one payload
 * per kind, with readers that fall back to a default and editors that demand the right kind.
 * Client lists are searched by clock and delete sets by range, and both searches depend on sorted
 * entries. YKeyIndex maps a key to an item, which YType then follows through its left and right
 * links.
 */
#include "YTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kHugePage = 2 * 1024 * 1024;

// A block of whole huge pages, offered to the kernel as such.
void *hugeBlock(size_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
    // up: 3 MiB becomes 4 MiB.
    void *block = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
#if defined(MADV_HUGEPAGE)
    // Only a hint: its result is ignored, and the block works just as well on ordinary pages.
    if (block) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

// Items live in 2 MiB chunks. A large canvas takes tens of megabytes of items, and touching them
// page by page costs more than building them: offered as huge pages, a chunk is filled in one
// fault instead of hundreds. A thread that ever holds an item keeps one such chunk.
struct ItemPool {
    // The link of a free block lives in the dead item's own memory, so the free list costs no
    // extra space.
    struct FreeBlock {
        FreeBlock *next;
    };
    static constexpr size_t kStride = (sizeof(YItem) + alignof(YItem) - 1) / alignof(YItem) * alignof(YItem);
    FreeBlock *free = nullptr;
    // Both pointers start out null and therefore equal, so the first take() grows the pool.
    std::byte *next = nullptr; // the untouched rest of the newest chunk
    std::byte *limit = nullptr;

    void grow()
    {
        void *chunk = hugeBlock(kHugePage);
        if (!chunk) throw std::bad_alloc();
        next = static_cast<std::byte *>(chunk);
        // The limit falls on a whole number of strides, so next meets it exactly. With a stride of
        // 96, a chunk would give 21845 blocks and leave its last 32 bytes unused.
        limit = next + kHugePage / kStride * kStride;
    }
    // Prefers the block freed last, then carves from the newest chunk. The memory is raw and may
    // still hold an old item's bytes.
    void *take()
    {
        if (free) {
            FreeBlock *block = free;
            free = block->next;
            return block;
        }
        if (next == limit) grow();
        void *block = next;
        next += kStride;
        return block;
    }
    // The block joins the calling thread's list, whichever thread took it. That works because
    // chunks are never released, so a block stays valid even when its chunk came from another
    // pool.
    void give(void *pointer)
    {
        auto *block = static_cast<FreeBlock *>(pointer);
        block->next = free;
        free = block;
    }
};
// Never torn down: a document still alive at thread exit may return its items after that.
ItemPool &itemPool()
{
    thread_local ItemPool *pool = new ItemPool;
    return *pool;
}
}

namespace {
// Requests below this go to malloc; from here on they take whole huge pages and may be cached when
// freed.
constexpr size_t kLarge = 256 * 1024;

// Blocks given back are kept for the next document of the same size (a canvas loaded again, a
// benchmark's rounds): a block returned to the system is faulted in afresh on its next use.
struct HugeBlockCache {
    static constexpr int kSlots = 4;
    static constexpr size_t kKeptBytes = 64 * 1024 * 1024;
    void *blocks[kSlots] = {};
    size_t sizes[kSlots] = {};
    // The sum of sizes over the occupied slots. A slot's size means something only while its block
    // is not null.
    size_t kept = 0;

    // Matches the exact size only, so a larger cached block is not handed out for a smaller
    // request. On a hit the slot is emptied and the caller owns the block.
    void *take(size_t size)
    {
        for (int i = 0; i < kSlots; ++i) {
            if (blocks[i] && sizes[i] == size) {
                kept -= size;
                return std::exchange(blocks[i], nullptr);
            }
        }
        return nullptr;
    }
    // Takes ownership only when it returns true; otherwise the caller must free the block. With 40
    // MiB kept, a block of 30 MiB is refused because 70 exceeds the 64 MiB cap.
    bool keep(void *block, size_t size)
    {
        if (kept + size > kKeptBytes) return false;
        for (int i = 0; i < kSlots; ++i) {
            if (!blocks[i]) {
                blocks[i] = block;
                sizes[i] = size;
                kept += size;
                return true;
            }
        }
        return false;
    }
};
// Never torn down, like the item pool.
HugeBlockCache &hugeBlockCache()
{
    thread_local HugeBlockCache *cache = new HugeBlockCache;
    return *cache;
}

// Allocation and release must round alike, since the rounded size is what the cache matches on.
// 300 KiB and 1 MiB both become 2 MiB and can reuse each other's blocks.
size_t wholeHugePages(size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
}

void *yLargeAllocate(size_t bytes)
{
    void *block = nullptr;
    if (bytes < kLarge) {
        block = std::malloc(bytes);
    } else {
        const size_t size = wholeHugePages(bytes);
        block = hugeBlockCache().take(size);
        if (!block) block = hugeBlock(size);
    }
    if (!block) throw std::bad_alloc();
    return block;
}

// The byte count must be the one passed to yLargeAllocate: it alone tells a plain malloc block
// from a huge one and sets the size the block is filed under. std::free is right for both kinds.
void yLargeFree(void *pointer, size_t bytes) noexcept
{
    if (pointer && bytes >= kLarge && hugeBlockCache().keep(pointer, wholeHugePages(bytes))) return;
    std::free(pointer);
}

// Under AddressSanitizer items use the general heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QUORREL_ITEM_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORREL_ITEM_POOL 0
#endif
#endif
#ifndef QUORREL_ITEM_POOL
// Always defined as 0 or 1, so the operators below can test it in an ordinary condition.
#define QUORREL_ITEM_POOL 1
#endif

// Only requests of exactly one YItem fit the pool's blocks; any other size goes to the general
// heap. operator delete repeats the same test, and the two must stay in step or a block would
// return to the wrong allocator.
void *YItem::operator new(size_t size)
{
    if (!QUORREL_ITEM_POOL || size != sizeof(YItem)) return ::operator new(size);
    return itemPool().take();
}

void YItem::operator delete(void *pointer, size_t size) noexcept
{
    if (!pointer) return;
    if (!QUORREL_ITEM_POOL || size != sizeof(YItem)) {
        ::operator delete(pointer);
        return;
    }
    itemPool().give(pointer);
}

// Keeps the type the item held before deletion, so createdType() can still reach it.
YContent YContent::deleted(quint64 length, YType *formerType)
{
    YContent c;
    c.m_payload.emplace<at<Kind::Deleted>>(DeletedPayload{length, formerType});
    return c;
}

YContent YContent::json(YAnyArray values)
{
    YContent c;
    // Json and Any both carry a YAnyArray, so the alternative is picked by its kind and not by its
    // C++ type.
    c.m_payload.emplace<at<Kind::Json>>(std::move(values));
    return c;
}

YContent YContent::binary(const QByteArray &bytes)
{
    YContent c;
    c.m_payload.emplace<at<Kind::Binary>>(bytes);
    return c;
}

YContent YContent::string(const QString &text)
{
    YContent c;
    c.m_payload.emplace<at<Kind::String>>(text);
    return c;
}

YContent YContent::embed(const YAny &value)
{
    YContent c;
    // Embed, Format and Doc share one shape, an immutable Pair behind a shared pointer, so copying
    // the content copies no text or value. An embed has no key and leaves the text empty.
    c.m_payload.emplace<at<Kind::Embed>>(std::make_shared<const Pair>(Pair{QString(), value}));
    return c;
}

YContent YContent::format(const QString &key, const YAny &value)
{
    YContent c;
    c.m_payload.emplace<at<Kind::Format>>(std::make_shared<const Pair>(Pair{key, value}));
    return c;
}

YContent YContent::type(YTypeRef ref)
{
    YContent c;
    // The created type is still null here; setCreatedType() fills it in later.
    c.m_payload.emplace<at<Kind::Type>>(TypePayload{nullptr, ref});
    return c;
}

YContent YContent::any(YAnyArray values)
{
    YContent c;
    c.m_payload.emplace<at<Kind::Any>>(std::move(values));
    return c;
}

YContent YContent::doc(const QString &guid, const YAny &opts)
{
    YContent c;
    c.m_payload.emplace<at<Kind::Doc>>(std::make_shared<const Pair>(Pair{guid, opts}));
    return c;
}

// Null for every kind that holds no Pair, which text() and value() turn into their defaults.
const YContent::Pair *YContent::pair() const
{
    switch (kind()) {
    case Kind::Embed: return get<Kind::Embed>()->get();
    case Kind::Format: return get<Kind::Format>()->get();
    case Kind::Doc: return get<Kind::Doc>()->get();
    default: return nullptr;
    }
}

YTypeRef YContent::typeRef() const
{
    const TypePayload *type = get<Kind::Type>();
    // Other kinds also answer Map, so check kind() before relying on the result.
    return type ? type->ref : YTypeRef::Map;
}

quint64 YContent::deletedLength() const
{
    const DeletedPayload *deleted = get<Kind::Deleted>();
    return deleted ? deleted->length : 0;
}

const YAnyArray &YContent::values() const
{
    // The shared empty array lets this return a reference for every kind without a copy; the
    // sibling getters do the same.
    static const YAnyArray none;
    if (const YAnyArray *values = get<Kind::Any>()) return *values;
    if (const YAnyArray *values = get<Kind::Json>()) return *values;
    return none;
}

const QByteArray &YContent::bytes() const
{
    static const QByteArray none;
    const QByteArray *bytes = get<Kind::Binary>();
    return bytes ? *bytes : none;
}

// Gives the string itself, the key of a Format or the guid of a Doc. An Embed and all remaining
// kinds give an empty text.
const QString &YContent::text() const
{
    static const QString none;
    if (const QString *text = get<Kind::String>()) return *text;
    if (const Pair *shared = pair()) return shared->text;
    return none;
}

const YAny &YContent::value() const
{
    static const YAny none;
    const Pair *shared = pair();
    return shared ? shared->value : none;
}

YType *YContent::createdType() const
{
    if (const TypePayload *type = get<Kind::Type>()) return type->created;
    if (const DeletedPayload *deleted = get<Kind::Deleted>()) return deleted->formerType;
    return nullptr;
}

void YContent::setCreatedType(YType *type)
{
    // std::get throws std::bad_variant_access when the content is of another kind; the edit
    // functions below behave the same way.
    std::get<at<Kind::Type>>(m_payload).created = type;
}

quint64 &YContent::editDeletedLength()
{
    return std::get<at<Kind::Deleted>>(m_payload).length;
}

YAnyArray &YContent::editValues()
{
    if (YAnyArray *values = get<Kind::Any>()) return *values;
    return std::get<at<Kind::Json>>(m_payload);
}

QString &YContent::editText()
{
    return std::get<at<Kind::String>>(m_payload);
}

// The number of clock values the content takes up. Text counts UTF-16 units, so a character
// outside the basic plane counts as two.
quint64 YContent::length() const
{
    switch (kind()) {
    case Kind::Deleted: return get<Kind::Deleted>()->length;
    case Kind::Json: return get<Kind::Json>()->size();
    case Kind::Any: return get<Kind::Any>()->size();
    case Kind::String: return quint64(get<Kind::String>()->size());
    case Kind::Binary:
    case Kind::Embed:
    case Kind::Format:
    case Kind::Type:
    case Kind::Doc: return 1;
    }
    return 0;
}

// Compares what the content says, not what it is linked to: the created or former type pointer is
// ignored. Json and Any with equal values still differ, because their kinds do.
bool operator==(const YContent &a, const YContent &b)
{
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case YContent::Kind::Deleted: return a.deletedLength() == b.deletedLength();
    case YContent::Kind::Json:
    case YContent::Kind::Any: return a.values() == b.values();
    case YContent::Kind::Binary: return a.bytes() == b.bytes();
    case YContent::Kind::String: return a.text() == b.text();
    case YContent::Kind::Embed: return a.value() == b.value();
    case YContent::Kind::Format:
    case YContent::Kind::Doc: return a.text() == b.text() && a.value() == b.value();
    case YContent::Kind::Type: return a.typeRef() == b.typeRef();
    }
    return false;
}

quint64 YClientStructs::nextClock() const
{
    if (structs.empty()) return 0;
    const YStruct &last = structs.back();
    // The clock just past the last entry: one that starts at 10 with length 3 gives 13.
    return last.clock + last.length();
}

// Finds the entry whose clock span contains the given clock, or -1 when it lies before the first
// or past the end. The checks run from cheap to costly: the ends, a few steps back from the tail,
// then sampled clocks and a bisection. The list must be sorted by clock.
qsizetype YClientStructs::indexOf(quint64 clock) const
{
    const size_t n = structs.size();
    if (n == 0 || clock < structs.front().clock) return -1;
    size_t at = n - 1;
    if (n > 1 && clock < structs[1].clock) {
        // The first entry: the item of a canvas's main nested type, the parent of most others.
        at = 0;
    } else if (clock < structs.back().clock) {
        // Invariant: structs[lo] starts at or before the clock, structs[hi] after it.
        size_t lo = 0;
        size_t hi = n - 1;
        // Edits anchor on what was just written, at the end of the list.
        bool bracketed = false;
        // Doubles the distance from the end: with 100 entries it probes 98, 97, 95, 91, 83 and 67.
        // Each miss still pulls hi closer.
        for (size_t step = 1; step <= 32 && step < n; step *= 2) {
            if (structs[n - 1 - step].clock <= clock) {
                lo = n - 1 - step;
                bracketed = true;
                break;
            }
            hi = n - 1 - step;
        }
        if (!bracketed) {
            const size_t drift = n > m_sampledSize ? n - m_sampledSize : m_sampledSize - n;
            // The samples are rebuilt only once the list has changed by more than a sixteenth of
            // its size. In between they may be stale, which is harmless because they yield only a
            // guess that is checked against the real clocks. The refill happens inside a const
            // method, so lookups on one list must not run at the same time.
            if (m_sampleClocks.empty() || drift > n / 16) {
                m_sampleClocks.clear();
                m_sampleClocks.reserve(n / kSampleStride + 1);
                for (size_t i = 0; i < n; i += kSampleStride) m_sampleClocks.push_back(structs[i].clock);
                m_sampledSize = n;
            }
            const auto sample = std::upper_bound(m_sampleClocks.begin(), m_sampleClocks.end(), clock);
            const size_t block = sample == m_sampleClocks.begin() ? 0 : size_t(sample - m_sampleClocks.begin()) - 1;
            // Staying below hi keeps a stale sample from pointing past the bracket or the list.
            const size_t guess = std::min(block * kSampleStride, hi - 1);
            if (structs[guess].clock <= clock) {
                lo = guess;
                // Gallops right in growing steps: from 160 it looks at 161, 163, 167 and 175. lo
                // and hi move only after a comparison, so the invariant holds.
                for (size_t step = 1; lo + step < hi; step *= 2) {
                    if (structs[lo + step].clock > clock) {
                        hi = lo + step;
                        break;
                    }
                    lo += step;
                }
            } else {
                hi = guess;
                // The mirror image to the left. If no step finds an earlier entry, lo stays 0,
                // which is known to start at or before the clock.
                for (size_t step = 1; step < hi - lo; step *= 2) {
                    if (structs[hi - step].clock <= clock) {
                        lo = hi - step;
                        break;
                    }
                    hi -= step;
                }
            }
        }
        // Ends with hi directly after lo, so lo is the last entry that starts at or before the
        // clock.
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (structs[mid].clock <= clock) lo = mid;
            else hi = mid;
        }
        at = lo;
    }
    // Entries follow each other without gaps, so only the last one's end needs its length: a
    // lookup then touches no item.
    if (at == n - 1 && clock - structs[at].clock >= structs[at].length()) return -1;
    return qsizetype(at);
}

// Adds a range while keeping the client's list sorted, disjoint and without touching neighbours.
// Both ends are inclusive. Adding clock 5, length 5 to [0,4] and [10,14] touches both and leaves
// the single range [0,14].
void YDeleteSet::add(quint64 client, quint64 clock, quint64 length)
{
    if (length == 0) return;
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    quint64 first = clock;
    // An end beyond 64 bits is capped at the maximum instead of wrapping around. The tests against
    // kMax below likewise keep last + 1 from wrapping to 0.
    quint64 last = length - 1 > kMax - clock ? kMax : clock + length - 1;
    std::vector<YRange> &list = ranges[client];
    // Common case: ranges arrive in clock order.
    if (list.empty() || (list.back().last != kMax && list.back().last + 1 < first)) {
        list.push_back({first, last});
        return;
    }
    // The first range that overlaps or touches [first, last], or lies after it.
    auto begin = std::lower_bound(list.begin(), list.end(), first, [](const YRange &r, quint64 f) {
        return r.last < f && r.last + 1 < f;
    });
    auto end = begin;
    while (end != list.end() && (end->first <= last || (last != kMax && end->first == last + 1))) {
        first = std::min(first, end->first);
        last = std::max(last, end->last);
        ++end;
    }
    if (begin == end) {
        list.insert(begin, {first, last});
    } else {
        *begin = {first, last};
        // The merged range has replaced the first one it absorbed; the others it covers are
        // removed here.
        list.erase(begin + 1, end);
    }
}

// Restores the order and gaps the binary searches in this class need, for lists whose ranges were
// not put in through add(). Clients left without a range are dropped.
void YDeleteSet::normalize()
{
    for (auto &[client, list] : ranges) {
        auto byFirst = [](const YRange &a, const YRange &b) { return a.first < b.first; };
        if (!std::is_sorted(list.begin(), list.end(), byFirst)) std::stable_sort(list.begin(), list.end(), byFirst);
        // Merged in place: the list of a large canvas runs to megabytes.
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const YRange r = list[i];
            // When r.first is 0 the first comparison already holds, so r.first - 1 never wraps.
            // [0,4] and [5,9] touch and become [0,9].
            if (kept > 0 && (r.first <= list[kept - 1].last || r.first - 1 == list[kept - 1].last)) {
                // The larger end is kept because r may lie wholly inside the previous range.
                list[kept - 1].last = std::max(list[kept - 1].last, r.last);
            } else {
                list[kept++] = r;
            }
        }
        list.resize(kept);
    }
    std::erase_if(ranges, [](const auto &entry) { return entry.second.empty(); });
}

bool YDeleteSet::isDeleted(YID id) const
{
    auto found = ranges.find(id.client);
    if (found == ranges.end()) return false;
    const std::vector<YRange> &list = found->second;
    // Finds the first range that starts after the clock; only the one before it can contain the
    // clock. With [3,5] and [9,9], clock 6 lands on [3,5] and is not deleted.
    auto it = std::upper_bound(list.begin(), list.end(), id.clock,
                               [](quint64 c, const YRange &r) { return c < r.first; });
    if (it == list.begin()) return false;
    --it;
    return id.clock <= it->last;
}

quint64 YDeleteSet::countDeleted(quint64 client, quint64 clock, quint64 length) const
{
    if (length == 0) return 0;
    auto found = ranges.find(client);
    if (found == ranges.end()) return 0;
    const std::vector<YRange> &list = found->second;
    const quint64 last = clock + length - 1;
    auto it = std::lower_bound(list.begin(), list.end(), clock,
                               [](const YRange &r, quint64 c) { return r.last < c; });
    quint64 count = 0;
    for (; it != list.end() && it->first <= last; ++it) {
        // Counts only the overlap with each range. For clocks 5 to 10 against [3,5] and [9,12]
        // that is 1 + 2 = 3.
        count += std::min(last, it->last) - std::max(clock, it->first) + 1;
    }
    return count;
}

namespace {
// The fixed seed makes a key hash alike in every index, so a hash kept in a Key can be used with
// any of them. Both halves of a 64-bit hash are folded into the result.
quint32 keyHash(const QString &key)
{
    const size_t h = qHash(key, 0);
    return quint32(h ^ (h >> 32));
}
}

// The index stores no key text but reads it from the item, so an indexed item must stay alive and
// keep its parentSub.
const QString &YKeyIndex::keyOf(const YItem *item)
{
    Q_ASSERT(item->parentSub());
    return *item->parentSub();
}

namespace {
// Key equality as QString's, without the general comparison's dispatch: the keys of one update
// share their text, and a lookup by a matching hash nearly always compares equal keys.
bool sameKey(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    if (n != b.size()) return false;
    const QChar *x = a.constData(), *y = b.constData();
    return x == y || std::memcmp(x, y, size_t(n) * sizeof(QChar)) == 0;
}
}

// Linear probing from the hash's home slot, wrapping at the end, up to the key or the first empty
// slot. The slot count must be a power of two for the mask, and one slot must be empty or a
// missing key would loop forever; insert() keeps at least half empty.
size_t YKeyIndex::slotOf(const QString &key, quint32 hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot &slot = m_slots[at];
        if (slot.entry == 0 || (slot.hash == hash && sameKey(keyOf(slot.item), key))) return at;
    }
}

// Serves a small index that has no slots yet. m_scanHashes runs parallel to m_entries, and
// comparing hashes first avoids most text comparisons.
qsizetype YKeyIndex::scanFor(const QString &key, quint32 hash) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_scanHashes[i] == hash && sameKey(keyOf(m_entries[i]), key)) return qsizetype(i);
    }
    return -1;
}

void YKeyIndex::rehash(size_t slotCount)
{
    // Slots keep their keys' hashes, so growing hashes no key again.
    std::vector<Slot, YLargeAllocator<Slot>> old = std::move(m_slots);
    m_slots.assign(slotCount, Slot{});
    const size_t mask = slotCount - 1;
    // Needs no key comparison, since the entries being placed already have distinct keys.
    auto place = [&](Slot slot) {
        size_t at = slot.hash & mask;
        while (m_slots[at].entry != 0) at = (at + 1) & mask;
        m_slots[at] = slot;
    };
    if (old.empty()) {
        // Leaving the scan: its hashes hold every entry's key but the one being added.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const quint32 hash = i < kScanLimit ? m_scanHashes[i] : keyHash(keyOf(m_entries[i]));
            // The entry number is the position plus one, because 0 marks an empty slot.
            place({hash, quint32(i + 1), m_entries[i]});
        }
    } else {
        for (const Slot &slot : old) {
            if (slot.entry != 0) place(slot);
        }
    }
}

void YKeyIndex::reserve(size_t keys)
{
    m_entries.reserve(keys);
    if (keys <= kScanLimit) return;
    size_t slotCount = 32;
    while (slotCount < keys * 2) slotCount *= 2;
    // At least twice the keys, so filling up to that number triggers no further rehash: 100 keys
    // give 256 slots. The table never shrinks.
    if (slotCount > m_slots.size()) rehash(slotCount);
}

// Hashes the member, since the parameter of the same name has been moved from. This needs name to
// be declared before hash.
YKeyIndex::Key::Key(QString name) : name(std::move(name)), hash(keyHash(this->name)) {}

YItem *YKeyIndex::value(const Key &key, YItem *fallback) const
{
    if (m_slots.empty()) {
        const qsizetype at = scanFor(key.name, key.hash);
        return at < 0 ? fallback : m_entries[size_t(at)];
    }
    const Slot &slot = m_slots[slotOf(key.name, key.hash)];
    return slot.entry == 0 ? fallback : slot.item;
}

YItem *YKeyIndex::value(const QString &key, YItem *fallback) const
{
    const quint32 hash = keyHash(key);
    if (m_slots.empty()) {
        const qsizetype at = scanFor(key, hash);
        return at < 0 ? fallback : m_entries[size_t(at)];
    }
    const Slot &slot = m_slots[slotOf(key, hash)];
    return slot.entry == 0 ? fallback : slot.item;
}

// Adds the item or replaces the one stored for the key; a replacement keeps its position in
// m_entries.
void YKeyIndex::insert(const QString &key, YItem *item)
{
    Q_ASSERT(item->parentSub() && *item->parentSub() == key);
    const quint32 hash = keyHash(key);
    if (m_slots.empty()) {
        if (const qsizetype at = scanFor(key, hash); at >= 0) {
            m_entries[size_t(at)] = item;
            return;
        }
        if (m_entries.empty()) m_entries.reserve(8);
        // The entry that overflows the scan has no place for its hash, which is why rehash()
        // computes that one again.
        if (m_entries.size() < kScanLimit) m_scanHashes[m_entries.size()] = hash;
        m_entries.push_back(item);
        if (m_entries.size() > kScanLimit) rehash(64);
        return;
    }
    size_t at = slotOf(key, hash);
    if (m_slots[at].entry != 0) {
        // The item is held both in the entry list and in the slot, so both must change together.
        m_entries[m_slots[at].entry - 1] = item;
        m_slots[at].item = item;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_slots.size()) {
        rehash(m_slots.size() * 2);
        // Growing moves the keys to new places, so the slot found before is no longer right. With
        // 64 slots, the 33rd key doubles the table.
        at = slotOf(key, hash);
    }
    m_entries.push_back(item);
    m_slots[at] = {hash, quint32(m_entries.size()), item};
}

// The index leads to one item of the key's chain, and the left links lead from there to its start.
// An unknown key gives null.
YItem *YType::firstOfKey(const QString &key) const
{
    YItem *item = mapLast.value(key, nullptr);
    while (item && item->left) item = item->left;
    return item;
}

// Lists the whole chain from left to right without filtering, so deleted items are included if
// they are still linked.
QList<YItem *> YType::mapEntries(const QString &key) const
{
    QList<YItem *> result;
    for (YItem *item = firstOfKey(key); item; item = item->right) result.append(item);
    return result;
}

// A snapshot of the linked items: later edits do not change the list, and the pointers in it are
// not owned.
QList<YItem *> YType::sequence() const
{
    QList<YItem *> result;
    for (YItem *item = start; item; item = item->right) result.append(item);
    return result;
}
