// Reads and writes of maps, arrays and texts. Every write makes at most one local item and
// places it at once, or only adds delete ranges; none throws.
#include "CanvasYDoc.h"

#include <algorithm>

namespace {
YContent contentForKind(YType::Kind kind)
{
    switch (kind) {
    case YType::Kind::Map: return YContent::type(YTypeRef::Map);
    case YType::Kind::Array: return YContent::type(YTypeRef::Array);
    case YType::Kind::Text: return YContent::type(YTypeRef::Text);
    }
    return YContent::type(YTypeRef::Map);
}

// The clock of the index-th live clock (from 0) of an item.
quint64 liveClockAt(const YDeleteSet &ds, const YItem *item, quint64 index)
{
    quint64 clock = item->id.clock;
    const quint64 end = item->id.clock + item->length();
    auto found = ds.ranges.find(item->id.client);
    if (found == ds.ranges.end()) return clock + index;
    const std::vector<YRange> &list = found->second;
    auto it = std::lower_bound(list.begin(), list.end(), clock, [](const YRange &r, quint64 c) { return r.last < c; });
    while (clock < end) {
        const quint64 liveEnd = (it != list.end() && it->first < end) ? std::max(it->first, clock) : end;
        if (index < liveEnd - clock) return clock + index;
        index -= liveEnd - clock;
        if (it == list.end() || it->first >= end) break;
        clock = it->last + 1;
        ++it;
    }
    return end; // not reached for an index below the live count
}
}

std::optional<YAny> CanvasYDoc::contentValue(const YItem &item)
{
    switch (item.content.kind) {
    case YContent::Kind::Any:
    case YContent::Kind::Json:
        if (item.content.values.empty()) return std::nullopt;
        return item.content.values.back();
    case YContent::Kind::Embed:
        return item.content.value;
    case YContent::Kind::String:
        return YAny::fromString(item.content.text);
    default:
        return std::nullopt;
    }
}

QStringList CanvasYDoc::mapKeys(const YType *type) const
{
    QStringList keys;
    for (const auto &[key, entry] : type->mapLast.entries()) {
        if (entry->length() == 0 || !isItemDeleted(*entry)) keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

YType *CanvasYDoc::childType(const YType *type, const QString &key) const
{
    const YItem *entry = type->mapLast.value(key, nullptr);
    if (!entry || entry->content.kind != YContent::Kind::Type || isItemDeleted(*entry)) return nullptr;
    return entry->createdType;
}

std::optional<YAny> CanvasYDoc::mapValue(const YType *type, const QString &key) const
{
    const YItem *entry = type->mapLast.value(key, nullptr);
    if (!entry || isItemDeleted(*entry)) return std::nullopt;
    return contentValue(*entry);
}

// Surrogate pairs count only within one item and with both halves live: a deletion that takes
// one half leaves the other as U+FFFD, which is also what other replicas read once the delete
// set has cut the item there.
QString CanvasYDoc::textString(const YType *type) const
{
    QString result;
    for (const YItem *item = type->start; item; item = item->right) {
        if (item->content.kind != YContent::Kind::String) continue;
        const QString &text = item->content.text;
        const quint64 length = item->length();
        const quint64 deleted = m_deleteSet.countDeleted(item->id.client, item->id.clock, length);
        if (deleted == length) continue;
        auto live = [&](qsizetype i) {
            return deleted == 0 || !m_deleteSet.isDeleted({item->id.client, item->id.clock + quint64(i)});
        };
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (!live(i)) continue;
            const QChar c = text.at(i);
            if (!c.isSurrogate()) {
                result += c;
            } else if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate() && live(i + 1)) {
                result += c;
                result += text.at(++i);
            } else {
                result += QChar(0xFFFD);
            }
        }
    }
    return result;
}

std::unique_ptr<YItem> CanvasYDoc::newLocalItem(YType *type, YContent content)
{
    auto item = std::make_unique<YItem>();
    item->id = {m_clientID, m_nextClock};
    item->parent = parentRef(type);
    item->content = std::move(content);
    return item;
}

bool CanvasYDoc::placeLocal(std::unique_ptr<YItem> item)
{
    const quint64 before = m_nextClock;
    m_nextClock += item->length();
    try {
        integrateItem(std::move(item));
        return true;
    } catch (const CanvasYError &) {
        m_nextClock = before;
        return false;
    }
}

void CanvasYDoc::mapSet(YType *type, const QString &key, const YAny &value)
{
    auto item = newLocalItem(type, YContent::any({value}));
    if (const YItem *current = type->mapLast.value(key, nullptr)) item->origin = current->lastId();
    item->parentSub = key;
    placeLocal(std::move(item));
}

void CanvasYDoc::mapSetType(YType *type, const QString &key, YType::Kind kind, const std::function<void(YType *)> &body)
{
    auto item = newLocalItem(type, contentForKind(kind));
    if (const YItem *current = type->mapLast.value(key, nullptr)) item->origin = current->lastId();
    item->parentSub = key;
    const YID id = item->id;
    if (!placeLocal(std::move(item))) return;
    if (YType *created = typeForItem(id); created && body) body(created);
}

void CanvasYDoc::mapDelete(YType *type, const QString &key)
{
    if (const YItem *current = type->mapLast.value(key, nullptr)) deleteItem(current);
}

void CanvasYDoc::textInsert(YType *type, qint64 offset, const QString &text)
{
    if (offset < 0 || text.isEmpty() || !type->item) return;
    auto item = std::make_unique<YItem>();
    item->id = {m_clientID, m_nextClock};
    item->parent = YParentRef::item(type->item->id);
    item->content = YContent::string(text);

    // The new text goes between two neighbours, and both are named: an insert with a left
    // neighbour but no right one would be ordered as if concurrent with every later item that
    // shares its origin, and could land after text that follows the offset.
    const quint64 target = quint64(offset);
    quint64 pos = 0;
    YItem *previous = nullptr; // the last string item passed
    bool stopped = false;
    for (YItem *x = type->start; x; x = x->right) {
        if (x->content.kind != YContent::Kind::String) continue;
        const quint64 end = pos + liveLength(x);
        if (end >= target) {
            if (pos == target) {
                if (previous) item->origin = previous->lastId();
                item->rightOrigin = x->id;
            } else if (end == target) {
                item->origin = x->lastId();
                if (x->right) item->rightOrigin = x->right->id;
            } else {
                const quint64 k = liveClockAt(m_deleteSet, x, target - pos - 1) - x->id.clock + 1;
                const YID xid = x->id;
                splitItem(x, k);
                item->origin = YID{xid.client, xid.clock + k - 1};
                item->rightOrigin = YID{xid.client, xid.clock + k};
            }
            stopped = true;
            break;
        }
        pos = end;
        previous = x;
    }
    if (!stopped) {
        if (previous) {
            item->origin = previous->lastId();
            if (previous->right) item->rightOrigin = previous->right->id;
        } else if (type->start) {
            item->rightOrigin = type->start->id;
        }
    }
    placeLocal(std::move(item));
}

void CanvasYDoc::textDelete(YType *type, qint64 lower, qint64 upper)
{
    if (lower >= upper) return;
    const quint64 from = quint64(std::max<qint64>(lower, 0));
    const quint64 to = quint64(upper);
    quint64 pos = 0;
    for (const YItem *x = type->start; x; x = x->right) {
        if (x->content.kind != YContent::Kind::String) continue;
        const quint64 end = pos + liveLength(x);
        const quint64 a = std::max(from, pos);
        const quint64 b = std::min(to, end);
        if (a < b) {
            const quint64 first = liveClockAt(m_deleteSet, x, a - pos);
            const quint64 last = liveClockAt(m_deleteSet, x, b - 1 - pos);
            m_deleteSet.add(x->id.client, first, last - first + 1);
        }
        pos = end;
        if (end >= to) break;
    }
}

void CanvasYDoc::arrayAppend(YType *type, const QStringList &values)
{
    if (values.isEmpty()) return;
    YAnyArray elements;
    elements.reserve(size_t(values.size()));
    for (const QString &value : values) elements.push_back(YAny::fromString(value));
    auto item = newLocalItem(type, YContent::any(std::move(elements)));
    if (type->end) item->origin = type->end->lastId();
    placeLocal(std::move(item));
}

void CanvasYDoc::arrayDelete(YType *type, qint64 index)
{
    if (index < 0) return;
    quint64 remaining = quint64(index);
    for (const YItem *x = type->start; x; x = x->right) {
        if (x->content.kind != YContent::Kind::Any) continue;
        const quint64 live = liveLength(x);
        if (remaining < live) {
            m_deleteSet.add(x->id.client, liveClockAt(m_deleteSet, x, remaining), 1);
            return;
        }
        remaining -= live;
    }
}
