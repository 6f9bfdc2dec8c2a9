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

bool countsInText(const YItem *item)
{
    return !item->deleted && item->content.isCountable();
}

// Format values compare as the reference compares them: plain values by value, arrays and objects
// element by element, one level deep.
bool sameFormatValue(const YAny &a, const YAny &b)
{
    auto plainEqual = [](const YAny &x, const YAny &y) {
        if (x.kind() == YAny::Kind::Array || x.kind() == YAny::Kind::Object || x.kind() == YAny::Kind::Data) return false;
        if (x.doubleValue() && y.doubleValue()) return *x.doubleValue() == *y.doubleValue();
        return x == y;
    };
    if (a.kind() == YAny::Kind::Array && b.kind() == YAny::Kind::Array) {
        const YAnyArray &x = a.array();
        const YAnyArray &y = b.array();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!plainEqual(x[i], y[i])) return false;
        }
        return true;
    }
    if (a.kind() == YAny::Kind::Object && b.kind() == YAny::Kind::Object) {
        const YAnyObject &x = a.object();
        const YAnyObject &y = b.object();
        if (x.size() != y.size()) return false;
        for (const auto &[key, value] : x) {
            auto found = y.find(key);
            if (found == y.end() || !plainEqual(value, found->second)) return false;
        }
        return true;
    }
    return plainEqual(a, b);
}
}

std::optional<YAny> CanvasYDoc::contentValue(const YItem &item)
{
    switch (item.content.kind()) {
    case YContent::Kind::Any:
    case YContent::Kind::Json:
        if (item.content.values().empty()) return std::nullopt;
        return item.content.values().back();
    case YContent::Kind::Embed:
        return item.content.value();
    case YContent::Kind::String:
        return YAny::fromString(item.content.text());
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

namespace {
template <class Key>
YType *childOf(const CanvasYDoc &doc, const YType *type, const Key &key)
{
    const YItem *entry = type->mapLast.value(key, nullptr);
    if (!entry || entry->content.kind() != YContent::Kind::Type || doc.isItemDeleted(*entry)) return nullptr;
    return entry->createdType();
}

template <class Key>
std::optional<YAny> valueOf(const CanvasYDoc &doc, const YType *type, const Key &key)
{
    const YItem *entry = type->mapLast.value(key, nullptr);
    if (!entry || doc.isItemDeleted(*entry)) return std::nullopt;
    return CanvasYDoc::contentValue(*entry);
}
} // namespace

YType *CanvasYDoc::childType(const YType *type, const QString &key) const { return childOf(*this, type, key); }

YType *CanvasYDoc::childType(const YType *type, const YKeyIndex::Key &key) const { return childOf(*this, type, key); }

std::optional<YAny> CanvasYDoc::mapValue(const YType *type, const QString &key) const { return valueOf(*this, type, key); }

std::optional<YAny> CanvasYDoc::mapValue(const YType *type, const YKeyIndex::Key &key) const
{
    return valueOf(*this, type, key);
}

// Surrogate pairs count only within one item and with both halves live: a deletion that takes
// one half leaves the other as U+FFFD, which is also what other replicas read once the delete
// set has cut the item there.
QString CanvasYDoc::textString(const YType *type) const
{
    // A pair cut by a deletion or a split leaves lone halves: each reads as U+FFFD.
    const auto hasLoneHalf = [](const QString &text) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (!text[i].isSurrogate()) continue;
            if (!text[i].isHighSurrogate() || i + 1 == n || !text[i + 1].isLowSurrogate()) return true;
            ++i;
        }
        return false;
    };
    QString result;
    for (const YItem *item = type->start; item; item = item->right) {
        if (item->content.kind() != YContent::Kind::String || item->deleted) continue;
        const QString &text = item->content.text();
        const qsizetype n = text.size();
        const qsizetype at = result.size();
        // The text of one whole piece is shared rather than copied: most texts are one item, and
        // a projection reads every text of the canvas.
        result += text;
        if (!hasLoneHalf(text)) continue;
        QChar *out = result.data() + at;
        for (qsizetype i = 0; i < n; ++i) {
            if (!out[i].isSurrogate()) continue;
            if (out[i].isHighSurrogate() && i + 1 < n && out[i + 1].isLowSurrogate()) {
                ++i;
            } else {
                out[i] = QChar(0xFFFD);
            }
        }
    }
    return result;
}

qint64 CanvasYDoc::textLength(const YType *type) const
{
    qint64 length = 0;
    for (const YItem *item = type->start; item; item = item->right) {
        if (countsInText(item)) length += qint64(item->length());
    }
    return length;
}

std::unique_ptr<YItem> CanvasYDoc::newLocalItem(YType *type, YContent content)
{
    auto item = std::make_unique<YItem>();
    item->id = {m_clientID, m_nextClock};
    item->parentType = type; // resolved when placed
    item->content = std::move(content);
    return item;
}

bool CanvasYDoc::placeLocal(std::unique_ptr<YItem> item)
{
    const quint64 before = m_nextClock;
    m_nextClock += item->length();
    try {
        // A type this document does not own is written to as its reference resolves here.
        item->parentType = resolveType(parentRef(item->parentType));
        integrateItem(std::move(item));
        endChange();
        return true;
    } catch (const CanvasYError &) {
        m_nextClock = before;
        endChange();
        return false;
    }
}

void CanvasYDoc::mapSet(YType *type, const QString &key, const YAny &value)
{
    auto item = newLocalItem(type, YContent::any({value}));
    if (const YItem *current = type->mapLast.value(key, nullptr)) item->setOrigin(current->lastId());
    item->setParentSub(key);
    placeLocal(std::move(item));
}

void CanvasYDoc::mapSetType(YType *type, const QString &key, YType::Kind kind, const std::function<void(YType *)> &body)
{
    auto item = newLocalItem(type, contentForKind(kind));
    if (const YItem *current = type->mapLast.value(key, nullptr)) item->setOrigin(current->lastId());
    item->setParentSub(key);
    const YID id = item->id;
    if (!placeLocal(std::move(item))) return;
    if (YType *created = typeForItem(id); created && body) body(created);
}

void CanvasYDoc::mapDelete(YType *type, const QString &key)
{
    if (YItem *current = type->mapLast.value(key, nullptr)) markDeleted(current);
    endChange();
}

// The new text is anchored on the items directly beside it, deleted or not, found the way the
// reference finds them for an insert without attributes: the walk to the offset follows the
// formats it passes, and the insert then moves over deleted items and formats that change nothing
// there. Another anchor would let replicas that receive the same inserts in other orders read
// different texts, or show the text inside a format range the reference would keep it out of.
void CanvasYDoc::textInsert(YType *type, qint64 offset, const QString &text)
{
    if (offset < 0 || text.isEmpty() || !type->item) return;
    auto item = std::make_unique<YItem>();
    item->id = {m_clientID, m_nextClock};
    item->parentType = type; // resolved when placed
    item->content = YContent::string(text);

    const quint64 target = quint64(offset);
    YItem *left = nullptr;
    YItem *right = type->start;
    std::vector<std::pair<QString, YAny>> attributes;
    auto attribute = [&](const QString &key) -> YAny {
        for (const auto &[k, v] : attributes) {
            if (k == key) return v;
        }
        return YAny::null();
    };
    if (target > 0) {
        quint64 count = target;
        while (right && count > 0) {
            if (right->content.kind() == YContent::Kind::Format) {
                if (!right->deleted) {
                    std::erase_if(attributes, [&](const auto &entry) { return entry.first == right->content.text(); });
                    if (!right->content.value().isNull()) attributes.emplace_back(right->content.text(), right->content.value());
                }
            } else if (!right->deleted) {
                if (count < right->length()) splitItem(right, count);
                count -= std::min(count, right->length());
            }
            left = right;
            right = right->right;
        }
    }
    while (right && (right->deleted || (right->content.kind() == YContent::Kind::Format
                                        && sameFormatValue(attribute(right->content.text()), right->content.value())))) {
        left = right;
        right = right->right;
    }
    if (left) item->setOrigin(left->lastId());
    if (right) item->setRightOrigin(right->id);
    placeLocal(std::move(item));
}

void CanvasYDoc::textDelete(YType *type, qint64 lower, qint64 upper)
{
    if (lower >= upper) return;
    const quint64 from = quint64(std::max<qint64>(lower, 0));
    const quint64 to = quint64(upper);
    quint64 pos = 0;
    for (YItem *x = type->start; x && pos < to; x = x->right) {
        if (!countsInText(x)) continue;
        const quint64 end = pos + x->length();
        if (end > from) {
            if (pos < from) {
                x = splitItem(x, from - pos);
                pos = from;
            }
            if (end > to) splitItem(x, to - pos);
            pos += x->length();
            markDeleted(x);
            continue;
        }
        pos = end;
    }
    endChange();
}

void CanvasYDoc::arrayAppend(YType *type, const QStringList &values)
{
    if (values.isEmpty()) return;
    YAnyArray elements;
    elements.reserve(size_t(values.size()));
    for (const QString &value : values) elements.push_back(YAny::fromString(value));
    auto item = newLocalItem(type, YContent::any(std::move(elements)));
    if (type->end) item->setOrigin(type->end->lastId());
    placeLocal(std::move(item));
}

void CanvasYDoc::arrayInsert(YType *type, qint64 index, const QStringList &values)
{
    if (values.isEmpty() || index < 0) return;
    YItem *right = nullptr;
    quint64 remaining = quint64(index);
    for (YItem *x = type->start; x && !right; x = x->right) {
        if (x->content.kind() != YContent::Kind::Any || x->deleted) continue;
        for (quint64 i = 0; i < x->length(); ++i) {
            if (isDeleted({x->id.client, x->id.clock + i})) continue;
            if (remaining > 0) {
                --remaining;
                continue;
            }
            right = i > 0 ? splitItem(x, i) : x;
            break;
        }
    }
    if (!right) {
        arrayAppend(type, values);
        return;
    }
    YAnyArray elements;
    elements.reserve(size_t(values.size()));
    for (const QString &value : values) elements.push_back(YAny::fromString(value));
    auto item = newLocalItem(type, YContent::any(std::move(elements)));
    if (right->left) item->setOrigin(right->left->lastId());
    item->setRightOrigin(right->id);
    placeLocal(std::move(item));
}

void CanvasYDoc::arrayDelete(YType *type, qint64 index)
{
    if (index < 0) return;
    quint64 remaining = quint64(index);
    for (YItem *x = type->start; x; x = x->right) {
        if (x->content.kind() != YContent::Kind::Any || x->deleted) continue;
        if (remaining < x->length()) {
            deleteClocks(x->id.client, x->id.clock + remaining, 1);
            endChange();
            return;
        }
        remaining -= x->length();
    }
}
