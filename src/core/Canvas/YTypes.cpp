#include "YTypes.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
// Chunks grow from 64 KiB to 2 MiB. A large canvas takes tens of megabytes of items, and touching
// them page by page costs more than building them; the 2 MiB chunks are offered to the kernel as
// huge pages, which a canvas fills in a few faults instead of thousands.
struct ItemPool {
    struct FreeBlock {
        FreeBlock *next;
    };
    static constexpr size_t kStride = (sizeof(YItem) + alignof(YItem) - 1) / alignof(YItem) * alignof(YItem);
    static constexpr size_t kFirstChunk = 64 * 1024;
    static constexpr size_t kHugeChunk = 2 * 1024 * 1024;
    FreeBlock *free = nullptr;
    std::byte *next = nullptr; // the untouched rest of the newest chunk
    std::byte *limit = nullptr;
    size_t chunkSize = kFirstChunk;

    void grow()
    {
        void *chunk = nullptr;
        if (chunkSize >= kHugeChunk) {
            chunk = std::aligned_alloc(kHugeChunk, chunkSize);
#if defined(MADV_HUGEPAGE)
            if (chunk) madvise(chunk, chunkSize, MADV_HUGEPAGE);
#endif
        } else {
            chunk = std::malloc(chunkSize);
        }
        if (!chunk) throw std::bad_alloc();
        next = static_cast<std::byte *>(chunk);
        limit = next + chunkSize / kStride * kStride;
        chunkSize = std::min(chunkSize * 2, kHugeChunk);
    }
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

// Under AddressSanitizer items use the general heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QUORREL_ITEM_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORREL_ITEM_POOL 0
#endif
#endif
#ifndef QUORREL_ITEM_POOL
#define QUORREL_ITEM_POOL 1
#endif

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

YContent YContent::deleted(quint64 length)
{
    YContent c;
    c.kind = Kind::Deleted;
    c.m_payload = length;
    return c;
}

YContent YContent::json(YAnyArray values)
{
    YContent c;
    c.kind = Kind::Json;
    c.m_payload = std::move(values);
    return c;
}

YContent YContent::binary(const QByteArray &bytes)
{
    YContent c;
    c.kind = Kind::Binary;
    c.m_payload = bytes;
    return c;
}

YContent YContent::string(const QString &text)
{
    YContent c;
    c.kind = Kind::String;
    c.m_payload = text;
    return c;
}

YContent YContent::embed(const YAny &value)
{
    YContent c;
    c.kind = Kind::Embed;
    c.m_payload = std::make_shared<const Pair>(Pair{QString(), value});
    return c;
}

YContent YContent::format(const QString &key, const YAny &value)
{
    YContent c;
    c.kind = Kind::Format;
    c.m_payload = std::make_shared<const Pair>(Pair{key, value});
    return c;
}

YContent YContent::type(YTypeRef ref)
{
    YContent c;
    c.kind = Kind::Type;
    c.typeRef = ref;
    return c;
}

YContent YContent::any(YAnyArray values)
{
    YContent c;
    c.kind = Kind::Any;
    c.m_payload = std::move(values);
    return c;
}

YContent YContent::doc(const QString &guid, const YAny &opts)
{
    YContent c;
    c.kind = Kind::Doc;
    c.m_payload = std::make_shared<const Pair>(Pair{guid, opts});
    return c;
}

quint64 YContent::deletedLength() const
{
    const quint64 *length = std::get_if<quint64>(&m_payload);
    return length ? *length : 0;
}

const YAnyArray &YContent::values() const
{
    static const YAnyArray none;
    const YAnyArray *values = std::get_if<YAnyArray>(&m_payload);
    return values ? *values : none;
}

const QByteArray &YContent::bytes() const
{
    static const QByteArray none;
    const QByteArray *bytes = std::get_if<QByteArray>(&m_payload);
    return bytes ? *bytes : none;
}

const QString &YContent::text() const
{
    static const QString none;
    if (const QString *text = std::get_if<QString>(&m_payload)) return *text;
    if (const auto *pair = std::get_if<std::shared_ptr<const Pair>>(&m_payload)) return (*pair)->text;
    return none;
}

const YAny &YContent::value() const
{
    static const YAny none;
    if (const auto *pair = std::get_if<std::shared_ptr<const Pair>>(&m_payload)) return (*pair)->value;
    return none;
}

quint64 &YContent::editDeletedLength()
{
    return std::get<quint64>(m_payload);
}

YAnyArray &YContent::editValues()
{
    return std::get<YAnyArray>(m_payload);
}

QString &YContent::editText()
{
    return std::get<QString>(m_payload);
}

quint64 YContent::length() const
{
    switch (kind) {
    case Kind::Deleted: return deletedLength();
    case Kind::Json:
    case Kind::Any: return values().size();
    case Kind::String: return quint64(text().size());
    case Kind::Binary:
    case Kind::Embed:
    case Kind::Format:
    case Kind::Type:
    case Kind::Doc: return 1;
    }
    return 0;
}

bool operator==(const YContent &a, const YContent &b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case YContent::Kind::Deleted: return a.deletedLength() == b.deletedLength();
    case YContent::Kind::Json:
    case YContent::Kind::Any: return a.values() == b.values();
    case YContent::Kind::Binary: return a.bytes() == b.bytes();
    case YContent::Kind::String: return a.text() == b.text();
    case YContent::Kind::Embed: return a.value() == b.value();
    case YContent::Kind::Format:
    case YContent::Kind::Doc: return a.text() == b.text() && a.value() == b.value();
    case YContent::Kind::Type: return a.typeRef == b.typeRef;
    }
    return false;
}

quint64 YClientStructs::nextClock() const
{
    if (structs.empty()) return 0;
    const YStruct &last = structs.back();
    return last.id.clock + last.length();
}

qsizetype YClientStructs::indexOf(quint64 clock) const
{
    const size_t n = structs.size();
    if (n == 0 || clock < structs.front().id.clock) return -1;
    size_t at = n - 1;
    if (n > 1 && clock < structs[1].id.clock) {
        // The first entry: the item of a canvas's main nested type, the parent of most others.
        at = 0;
    } else if (clock < structs.back().id.clock) {
        // Invariant: structs[lo] starts at or before the clock, structs[hi] after it.
        size_t lo = 0;
        size_t hi = n - 1;
        // Edits anchor on what was just written, at the end of the list.
        bool bracketed = false;
        for (size_t step = 1; step <= 32 && step < n; step *= 2) {
            if (structs[n - 1 - step].id.clock <= clock) {
                lo = n - 1 - step;
                bracketed = true;
                break;
            }
            hi = n - 1 - step;
        }
        if (!bracketed) {
            const size_t drift = n > m_sampledSize ? n - m_sampledSize : m_sampledSize - n;
            if (m_sampleClocks.empty() || drift > n / 16) {
                m_sampleClocks.clear();
                m_sampleClocks.reserve(n / kSampleStride + 1);
                for (size_t i = 0; i < n; i += kSampleStride) m_sampleClocks.push_back(structs[i].id.clock);
                m_sampledSize = n;
            }
            const auto sample = std::upper_bound(m_sampleClocks.begin(), m_sampleClocks.end(), clock);
            const size_t block = sample == m_sampleClocks.begin() ? 0 : size_t(sample - m_sampleClocks.begin()) - 1;
            const size_t guess = std::min(block * kSampleStride, hi - 1);
            if (structs[guess].id.clock <= clock) {
                lo = guess;
                for (size_t step = 1; lo + step < hi; step *= 2) {
                    if (structs[lo + step].id.clock > clock) {
                        hi = lo + step;
                        break;
                    }
                    lo += step;
                }
            } else {
                hi = guess;
                for (size_t step = 1; step < hi - lo; step *= 2) {
                    if (structs[hi - step].id.clock <= clock) {
                        lo = hi - step;
                        break;
                    }
                    hi -= step;
                }
            }
        }
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (structs[mid].id.clock <= clock) lo = mid;
            else hi = mid;
        }
        at = lo;
    }
    const YStruct &entry = structs[at];
    if (clock - entry.id.clock >= entry.length()) return -1;
    return qsizetype(at);
}

void YDeleteSet::add(quint64 client, quint64 clock, quint64 length)
{
    if (length == 0) return;
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    quint64 first = clock;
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
        list.erase(begin + 1, end);
    }
}

void YDeleteSet::normalize()
{
    for (auto &[client, list] : ranges) {
        auto byFirst = [](const YRange &a, const YRange &b) { return a.first < b.first; };
        if (!std::is_sorted(list.begin(), list.end(), byFirst)) std::stable_sort(list.begin(), list.end(), byFirst);
        // Merged in place: the list of a large canvas runs to megabytes.
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const YRange r = list[i];
            if (kept > 0 && (r.first <= list[kept - 1].last || r.first - 1 == list[kept - 1].last)) {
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
        count += std::min(last, it->last) - std::max(clock, it->first) + 1;
    }
    return count;
}

qsizetype YKeyIndex::find(const QString &key) const
{
    if (m_entries.size() <= kScanLimit) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) return qsizetype(i);
        }
        return -1;
    }
    return m_index.value(key, -1);
}

YItem *YKeyIndex::value(const QString &key, YItem *fallback) const
{
    const qsizetype at = find(key);
    return at < 0 ? fallback : m_entries[size_t(at)].second;
}

void YKeyIndex::insert(const QString &key, YItem *item)
{
    const qsizetype at = find(key);
    if (at >= 0) {
        m_entries[size_t(at)].second = item;
        return;
    }
    if (m_entries.empty()) m_entries.reserve(8);
    m_entries.emplace_back(key, item);
    if (m_entries.size() == kScanLimit + 1) {
        m_index.reserve(qsizetype(m_entries.size()) * 2);
        for (size_t i = 0; i < m_entries.size(); ++i) m_index.insert(m_entries[i].first, qsizetype(i));
    } else if (m_entries.size() > kScanLimit) {
        m_index.insert(key, qsizetype(m_entries.size() - 1));
    }
}

YItem *YType::firstOfKey(const QString &key) const
{
    YItem *item = mapLast.value(key, nullptr);
    while (item && item->left) item = item->left;
    return item;
}

QList<YItem *> YType::mapEntries(const QString &key) const
{
    QList<YItem *> result;
    for (YItem *item = firstOfKey(key); item; item = item->right) result.append(item);
    return result;
}

QList<YItem *> YType::sequence() const
{
    QList<YItem *> result;
    for (YItem *item = start; item; item = item->right) result.append(item);
    return result;
}
