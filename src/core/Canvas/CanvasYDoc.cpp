#include "CanvasYDoc.h"

#include "Platform/UserSettings.h"

#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <set>

namespace {
// Orphaned: loaded into a parent that is collected or deleted; it becomes a gc run of its length.
enum Mark : quint8 { Unvisited = 0, OnStack = 1, Done = 2, Failed = 3, Dropped = 4, Orphaned = 5 };

QString idText(YID id)
{
    return QStringLiteral("(%1,%2)").arg(id.client).arg(id.clock);
}

YType::Kind kindFor(YTypeRef ref)
{
    switch (ref) {
    case YTypeRef::Array: return YType::Kind::Array;
    case YTypeRef::Map: return YType::Kind::Map;
    case YTypeRef::Text: return YType::Kind::Text;
    }
    return YType::Kind::Map;
}

// Keeps a lone high surrogate from ending the left side (or a low one from starting the right): a cut
// inside a pair turns both halves into U+FFFD, as the reference implementation does.
void repairCut(QString &left, QString &right)
{
    if (!left.isEmpty() && left.back().isHighSurrogate()) {
        left.back() = QChar(0xFFFD);
        if (!right.isEmpty()) right.front() = QChar(0xFFFD);
    }
}
}

quint64 CanvasYDoc::machineClientID()
{
    UserSettings &settings = UserSettings::shared();
    const QString key = QString::fromLatin1(kClientKey);
    const QVariant stored = settings.value(key);
    if (stored.isValid()) {
        bool ok = false;
        const quint64 value = stored.toULongLong(&ok);
        const QString text = stored.toString().trimmed();
        if (ok && !text.startsWith(u'-')) return value;
    }
    const quint64 drawn = QRandomGenerator::global()->bounded(quint64(4294967295ULL));
    settings.setValue(key, QVariant::fromValue<quint64>(drawn));
    return drawn;
}

namespace {
std::atomic<quint64> g_lastChangeStamp{0};
}

CanvasYDoc::CanvasYDoc() : m_clientID(machineClientID()) { noteChange(); }

CanvasYDoc::CanvasYDoc(quint64 clientID, bool collectGarbage) : m_clientID(clientID), m_collectGarbage(collectGarbage)
{
    noteChange();
}

void CanvasYDoc::noteChange()
{
    m_changeStamp = g_lastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

CanvasYDoc::~CanvasYDoc() = default;

YItem *CanvasYDoc::structItem(YID id) const
{
    auto found = m_store.find(id.client);
    if (found == m_store.end()) return nullptr;
    const qsizetype index = found->second.indexOf(id.clock);
    if (index < 0) return nullptr;
    return found->second.structs[size_t(index)].item();
}

YItem *CanvasYDoc::holderOf(YID id, YItem *guess) const
{
    if (guess && guess->id.client == id.client && id.clock >= guess->id.clock && id.clock - guess->id.clock < guess->length()) {
        return guess;
    }
    return structItem(id);
}

YType *CanvasYDoc::rootMap(const QString &name)
{
    auto found = m_rootTypes.find(name);
    if (found != m_rootTypes.end()) return found->second.get();
    auto type = std::make_unique<YType>(YType::Kind::Map, nullptr);
    type->rootName = name;
    YType *result = type.get();
    m_rootTypes.emplace(name, std::move(type));
    return result;
}

YType *CanvasYDoc::typeForItem(YID id) const
{
    // Type contents take one clock, so the item holding the id starts there.
    const YItem *item = structItem(id);
    return item && item->id == id ? item->createdType() : nullptr;
}

YType *CanvasYDoc::resolveType(const YParentRef &parent)
{
    if (parent.kind == YParentRef::Kind::Root) return rootMap(parent.name);
    YType *type = typeForItem(parent.id);
    if (!type) throw CanvasYError::malformed(QStringLiteral("parent type not integrated"));
    return type;
}

YParentRef CanvasYDoc::parentRef(YType *type)
{
    if (type->item) return YParentRef::item(type->item->id);
    auto found = m_rootTypes.find(type->rootName);
    if (!type->rootName.isNull() && found != m_rootTypes.end() && found->second.get() == type) {
        return YParentRef::root(type->rootName);
    }
    // A type this document does not own still gets a placeable reference.
    rootMap(QStringLiteral("blocks"));
    return YParentRef::root(QStringLiteral("blocks"));
}

void CanvasYDoc::registerTypeChild(YItem *item)
{
    if (item->content.kind() != YContent::Kind::Type) return;
    auto type = std::make_unique<YType>(kindFor(item->content.typeRef()), item);
    item->content.setCreatedType(type.get());
    m_nestedTypes.push_back(std::move(type));
}

void CanvasYDoc::appendToStore(std::unique_ptr<YItem> item)
{
    YClientStructs &list = m_store[item->id.client];
    list.client = item->id.client;
    list.structs.push_back(YStruct::fromItem(std::move(item)));
}

// Deleting a nested type deletes the current entries of everything it holds, as the reference
// does; its collection then drops them altogether.
void CanvasYDoc::markDeleted(YItem *item, bool recorded)
{
    if (item->deleted) return;
    item->deleted = true;
    if (!recorded) m_deleteSet.add(item->id.client, item->id.clock, item->length());
    m_deletedNow.push_back(item);
    if (YType *type = item->createdType()) {
        for (YItem *child = type->start; child; child = child->right) markDeleted(child);
        for (const auto &[key, entry] : type->mapLast.entries()) markDeleted(entry);
    }
}

void CanvasYDoc::deleteClocks(quint64 client, quint64 clock, quint64 length, bool recorded)
{
    auto found = m_store.find(client);
    if (found == m_store.end() || length == 0) return;
    YStructList &structs = found->second.structs;
    const quint64 end = clock + length;
    const qsizetype holder = found->second.indexOf(clock);
    size_t i = 0;
    if (holder >= 0) {
        i = size_t(holder);
    } else {
        auto first = std::upper_bound(structs.begin(), structs.end(), clock,
                                      [](quint64 c, const YStruct &s) { return c < s.clock; });
        i = first == structs.begin() ? 0 : size_t(first - structs.begin()) - 1;
    }
    for (; i < structs.size() && structs[i].clock < end; ++i) {
        YItem *item = structs[i].item();
        if (!item || item->deleted || item->id.clock + item->length() <= clock) continue;
        if (item->id.clock < clock) {
            splitItem(item, clock - item->id.clock); // the right part is the next entry
            continue;
        }
        if (item->id.clock + item->length() > end) splitItem(item, end - item->id.clock);
        markDeleted(item, recorded);
    }
}

void CanvasYDoc::endChange()
{
    noteChange();
    if (m_deletedNow.empty()) return;
    // The clock window of each client that the change touched, where neighbours may now join.
    // Taken before collection, which frees the items inside deleted types.
    std::map<quint64, std::pair<quint64, quint64>> windows;
    auto window = windows.end();
    auto widen = [&](quint64 client, quint64 clock, quint64 length) {
        if (window == windows.end() || window->first != client) {
            window = windows.try_emplace(client, clock, clock + length - 1).first;
        }
        window->second.first = std::min(window->second.first, clock);
        window->second.second = std::max(window->second.second, clock + length - 1);
    };
    for (const YItem *item : m_deletedNow) widen(item->id.client, item->id.clock, item->length());

    if (m_collectGarbage) {
        // Everything inside a deleted type goes, down to gc runs; the deleted items themselves keep
        // their place and length so that items anchored on them still find their neighbours.
        std::vector<YItem *> dropped;
        std::vector<YType *> types;
        for (YItem *item : m_deletedNow) {
            if (item->createdType() && item->content.kind() == YContent::Kind::Type) types.push_back(item->createdType());
        }
        while (!types.empty()) {
            YType *type = types.back();
            types.pop_back();
            auto drop = [&](YItem *child) {
                if (child->integrationMark == Dropped) return;
                child->integrationMark = Dropped;
                dropped.push_back(child);
                if (child->createdType() && child->content.kind() == YContent::Kind::Type) types.push_back(child->createdType());
            };
            for (YItem *child = type->start; child; child = child->right) drop(child);
            for (const auto &[key, entry] : type->mapLast.entries()) {
                for (YItem *child = entry; child; child = child->left) drop(child);
            }
            type->start = type->end = nullptr;
            type->mapLast = YKeyIndex();
        }
        for (YItem *item : m_deletedNow) {
            if (item->integrationMark == Dropped || item->content.kind() == YContent::Kind::Deleted) continue;
            item->content = YContent::deleted(item->length(), item->createdType());
        }
        for (YItem *child : dropped) {
            YClientStructs &list = m_store[child->id.client];
            const qsizetype index = list.indexOf(child->id.clock);
            if (index < 0 || list.structs[size_t(index)].item() != child) continue;
            YStruct &entry = list.structs[size_t(index)];
            const quint64 length = child->length();
            entry.setGC(length); // deletes the item
            widen(list.client, entry.clock, length);
        }
    }
    m_deletedNow.clear();

    // Neighbouring deleted items join as in the reference, one sweep over each client's window.
    for (const auto &[client, range] : windows) {
        YClientStructs &list = m_store[client];
        const qsizetype low = list.indexOf(range.first);
        const qsizetype high = list.indexOf(range.second);
        if (low < 0 || high < 0) continue;
        mergeDeleted(list, low, std::min(high + 1, qsizetype(list.structs.size()) - 1));
    }
}

void CanvasYDoc::mergeDeleted(YClientStructs &list, qsizetype low, qsizetype high)
{
    YStructList &structs = list.structs;
    bool merged = false;
    qsizetype r = high;
    for (qsizetype l = high - 1; l >= std::max<qsizetype>(low - 1, 0); r = l, --l) {
        YStruct &left = structs[size_t(l)];
        YStruct &right = structs[size_t(r)];
        if (left.isGC() && right.isGC()) {
            left.setGC(left.gcLength() + right.gcLength());
            right.setGC(0);
            merged = true;
            continue;
        }
        YItem *a = left.item();
        YItem *b = right.item();
        if (!a || !b || !a->deleted || !b->deleted || a->content.kind() != YContent::Kind::Deleted
            || b->content.kind() != YContent::Kind::Deleted || a->right != b || !b->hasOrigin() || b->originId() != a->lastId()
            || a->rightOrigin() != b->rightOrigin()) {
            continue;
        }
        a->content.editDeletedLength() += b->content.deletedLength();
        a->right = b->right;
        if (b->right) {
            b->right->left = a;
        } else if (b->parentType) {
            if (const QString *key = b->parentSub()) {
                if (b->parentType->mapLast.value(*key) == b) b->parentType->mapLast.insert(*key, a);
            } else if (b->parentType->end == b) {
                b->parentType->end = a;
            }
        }
        right.setGC(0);
        merged = true;
    }
    if (merged) std::erase_if(structs, [](const YStruct &entry) { return entry.length() == 0; });
}

YItem *CanvasYDoc::splitItem(YItem *item, quint64 offset)
{
    const quint64 length = item->length();
    if (offset == 0 || offset >= length) return nullptr;
    noteChange();
    YContent rightContent;
    switch (item->content.kind()) {
    case YContent::Kind::String: {
        QString right = item->content.text().mid(qsizetype(offset));
        item->content.editText().truncate(qsizetype(offset));
        repairCut(item->content.editText(), right);
        rightContent = YContent::string(right);
        break;
    }
    case YContent::Kind::Any:
    case YContent::Kind::Json: {
        YAnyArray &values = item->content.editValues();
        YAnyArray right(values.begin() + qsizetype(offset), values.end());
        values.erase(values.begin() + qsizetype(offset), values.end());
        rightContent = item->content.kind() == YContent::Kind::Any ? YContent::any(std::move(right))
                                                                 : YContent::json(std::move(right));
        break;
    }
    case YContent::Kind::Deleted:
        rightContent = YContent::deleted(length - offset);
        item->content.editDeletedLength() = offset;
        break;
    default:
        return nullptr;
    }

    auto rightItem = std::make_unique<YItem>();
    YItem *right = rightItem.get();
    right->id = {item->id.client, item->id.clock + offset};
    right->setOrigin(YID{item->id.client, item->id.clock + offset - 1});
    right->setRightOrigin(item->rightOrigin());
    right->setParent(item->parentHandle());
    if (const QString *key = item->parentSub()) right->setParentSub(*key);
    right->content = std::move(rightContent);
    right->parentType = item->parentType;
    right->placed = item->placed;
    right->deleted = item->deleted;
    right->integrationMark = item->integrationMark;
    if (item->placed) {
        right->left = item;
        right->right = item->right;
        if (item->right) {
            item->right->left = right;
        } else if (item->parentType) {
            if (const QString *key = item->parentSub()) item->parentType->mapLast.insert(*key, right);
            else item->parentType->end = right;
        }
        item->right = right;
    }

    YClientStructs &list = m_store[item->id.client];
    const qsizetype index = list.indexOf(item->id.clock);
    if (index >= 0 && list.structs[size_t(index)].item() == item) {
        list.structs.insert(list.structs.begin() + index + 1, YStruct::fromItem(std::move(rightItem)));
    } else {
        // Not in the store (never the case for placed items): keep the part alive there anyway.
        list.client = item->id.client;
        list.structs.push_back(YStruct::fromItem(std::move(rightItem)));
    }
    return right;
}

YItem *CanvasYDoc::findLeft(YItem *item, YType *parentType, YItem *left, YItem *right)
{
    YItem *o = left ? left->right
                    : (item->parentSub() ? parentType->firstOfKey(*item->parentSub()) : parentType->start);
    if (o == right) return left;
    // Sets stay tiny: they only grow while concurrent inserts at one place are scanned.
    QSet<const YItem *> itemsBeforeOrigin;
    QSet<const YItem *> conflictingItems;
    while (o && o != right) {
        itemsBeforeOrigin.insert(o);
        conflictingItems.insert(o);
        if (o->origin() == item->origin()) {
            if (o->id.client < item->id.client) {
                left = o;
                conflictingItems.clear();
            } else if (o->rightOrigin() == item->rightOrigin()) {
                break;
            }
        } else if (o->hasOrigin()) {
            const YItem *holder = structItem(o->originId());
            if (!holder || !itemsBeforeOrigin.contains(holder)) break;
            if (!conflictingItems.contains(holder)) {
                left = o;
                conflictingItems.clear();
            }
        } else {
            break;
        }
        o = o->right;
    }
    return left;
}

namespace {
bool sameList(const YItem *a, const YType *type, const QString *key)
{
    const QString *own = a->parentSub();
    return a->parentType == type && (own && key ? *own == *key : own == key);
}
}

void CanvasYDoc::integrateItem(std::unique_ptr<YItem> owned)
{
    noteChange();
    YItem *item = owned.get();
    // A client's clocks run without gaps or repeats; anything else would corrupt the encoding.
    auto found = m_store.find(item->id.client);
    const quint64 next = found == m_store.end() ? 0 : found->second.nextClock();
    if (item->id.clock != next || item->length() == 0) {
        throw CanvasYError::malformed(QStringLiteral("struct does not continue its client"));
    }
    placeItem(item);
    appendToStore(std::move(owned));
}

// Items are split at their origins first so that the origin is the last clock of the left
// neighbour and the right origin the first clock of the right one; without that, concurrent
// inserts into the middle of a merged run land elsewhere than in every other replica.
void CanvasYDoc::placeItem(YItem *item)
{
    // A parent named on the wire decides; otherwise the one a local write or a neighbour gave.
    YType *type = item->parent() ? resolveType(*item->parent()) : item->parentType;
    if (!type) throw CanvasYError::malformed(QStringLiteral("struct without resolvable parent"));
    const QString *key = item->parentSub();

    // An item still being loaded keeps the holders of its origins in its links (see integrate).
    YItem *const leftGuess = item->placed ? nullptr : item->left;
    YItem *const rightGuess = item->placed ? nullptr : item->right;
    YItem *left = nullptr;
    if (item->hasOrigin()) {
        left = holderOf(item->originId(), leftGuess);
        if (left) {
            if (!left->placed || !sameList(left, type, key)) {
                throw CanvasYError::malformed(QStringLiteral("origins disagree on parent"));
            }
            splitItem(left, item->originId().clock - left->id.clock + 1);
        }
    }
    YItem *right = nullptr;
    if (item->hasRightOrigin()) {
        right = holderOf(item->rightOriginId(), rightGuess);
        if (right) {
            if (YItem *cut = splitItem(right, item->rightOriginId().clock - right->id.clock)) right = cut;
            // A right origin elsewhere only bounds the scan; it is never met.
            if (!right->placed || !sameList(right, type, key)) right = nullptr;
        }
    }

    // Cutting at a right origin inside the left neighbour moves the origin's clock to the new part.
    if (left && item->originId().clock - left->id.clock >= left->length()) left = structItem(item->originId());
    left = findLeft(item, type, left, right);

    item->left = left;
    if (left) {
        item->right = left->right;
        left->right = item;
    } else if (key) {
        item->right = type->firstOfKey(*key);
    } else {
        item->right = type->start;
        type->start = item;
    }
    item->parentType = type;
    item->placed = true;
    if (item->right) {
        item->right->left = item;
    } else if (key) {
        type->mapLast.insert(*key, item);
        // The new current entry of the key replaces the one before it.
        if (left) markDeleted(left);
    } else {
        type->end = item;
    }
    // A concurrent entry that lost to a later one is not the key's value; nothing lives in a
    // deleted type.
    if ((key && item->right) || (type->item && type->item->deleted)) markDeleted(item);

    registerTypeChild(item);
}

// An item written after its left or right neighbour carries no parent on the wire; it lives where
// that neighbour lives, as long as both neighbours agree.
void CanvasYDoc::inheritParent(YItem *item, const YItem *origin, const YItem *right)
{
    const YItem *source = origin ? origin : right;
    if (!source) return;
    if (origin && right && right->parentType != origin->parentType) {
        throw CanvasYError::malformed(QStringLiteral("origins disagree on parent"));
    }
    item->parentType = source->parentType;
    if (!item->parentSub()) {
        if (const QString *key = source->parentSub()) item->setParentSub(*key);
    }
}

void CanvasYDoc::integrate(YDecodedUpdate update)
{
    noteChange();
    if (!m_store.empty()) {
        // Meant for an empty document: start over rather than leave types pointing at dropped items.
        m_rootTypes.clear();
        m_nestedTypes.clear();
        m_store.clear();
    }
    for (auto &[client, list] : update.structs) {
        list.client = client;
        m_store[client] = std::move(list);
    }
    m_deleteSet = std::move(update.deleteSet);

    // Highest client first, as the reference does: concurrent inserts at one place then meet
    // their conflicts from the right side, and each conflict scan stops at its first step.
    // Set aside once for every struct: growing by doubling touches twice the memory, and fresh
    // memory is what a large load pays most for; pages never written cost nothing.
    size_t structCount = 0;
    for (const auto &[client, list] : m_store) structCount += list.structs.size();
    std::vector<YItem *, YLargeAllocator<YItem *>> pending;
    pending.reserve(structCount);
    m_deletedNow.reserve(m_deletedNow.size() + structCount);
    // Keys that a root map gains, counted by the parent their first entries name, so that a map of
    // many keys sizes its index once instead of growing it step by step.
    std::map<QString, size_t> rootKeys;
    const YParentRef *counting = nullptr;
    size_t counted = 0;
    auto countRootKeys = [&](const YParentRef *parent) {
        if (counting) rootKeys[counting->name] += counted;
        counting = parent;
        counted = 0;
    };
    for (auto it = m_store.rbegin(); it != m_store.rend(); ++it) {
        for (YStruct &entry : it->second.structs) {
            if (YItem *item = entry.item()) {
                item->integrationMark = Unvisited;
                if (item->placed) continue;
                pending.push_back(item);
                const YParentRef *parent = item->parent();
                if (parent && parent->kind == YParentRef::Kind::Root && item->parentSub()) {
                    if (parent != counting) countRootKeys(parent);
                    ++counted;
                }
            }
        }
    }
    countRootKeys(nullptr);
    for (const auto &[name, keys] : rootKeys) {
        YType *root = rootMap(name);
        root->mapLast.reserve(size_t(root->mapLast.size()) + keys);
    }

    // Places items in an order where origins, right origins and parent types come first. The
    // result does not depend on which such order is taken. An explicit stack keeps deep chains
    // off the call stack; a cycle or a missing dependency marks the items that wait on it.
    // Until an item is placed its links hold the items found holding its origins, which saves
    // placement the lookups; they are checked before use, since cuts can move a clock.
    // An item whose neighbour or parent is collected (a gc run), or whose parent is a deleted item that holds
    // no type any more, was written into a type another client deleted meanwhile. Updates merged without a
    // document carry such items; like the reference, they load as deleted content of their length, and so does
    // whatever was written after them. A missing struct still makes the update incomplete, as there.
    // Worst first: Never, then Wait, then Orphan.
    enum class Need { Ready, Orphan, Wait, Never };
    auto collected = [this](YID id) {
        auto found = m_store.find(id.client);
        if (found == m_store.end()) return false;
        const qsizetype index = found->second.indexOf(id.clock);
        return index >= 0 && found->second.structs[size_t(index)].isGC();
    };
    auto dependency = [this, &collected](YItem *item, YItem *&waitFor) {
        auto holder = [&](const YID &id, YItem *&guess, YItem *&wait) -> Need {
            YItem *other = holderOf(id, guess);
            guess = other;
            if (!other) return collected(id) ? Need::Orphan : Need::Never;
            if (other->integrationMark == Failed) return Need::Never;
            if (other->integrationMark == Orphaned) return Need::Orphan;
            if (other->placed) return Need::Ready;
            wait = other;
            return Need::Wait;
        };
        // An item names its parent only when it has no neighbours; else it inherits theirs.
        auto parentNeed = [&](const YParentRef *parent, YItem *&wait) -> Need {
            if (!parent || parent->kind != YParentRef::Kind::Id || typeForItem(parent->id)) return Need::Ready;
            YItem *parentItem = structItem(parent->id);
            if (!parentItem) return collected(parent->id) ? Need::Orphan : Need::Never;
            if (parentItem->integrationMark == Failed) return Need::Never;
            if (parentItem->integrationMark == Orphaned) return Need::Orphan;
            if (parentItem->placed) return parentItem->content.kind() == YContent::Kind::Deleted ? Need::Orphan : Need::Never;
            wait = parentItem;
            return Need::Wait;
        };
        YItem *waits[3] = {nullptr, nullptr, nullptr};
        const Need needs[3] = {item->hasOrigin() ? holder(item->originId(), item->left, waits[0]) : Need::Ready,
                               item->hasRightOrigin() ? holder(item->rightOriginId(), item->right, waits[1]) : Need::Ready,
                               parentNeed(item->parent(), waits[2])};
        const Need need = std::max({needs[0], needs[1], needs[2]});
        for (int i = 0; i < 3 && need == Need::Wait; ++i)
            if (needs[i] == Need::Wait) {
                waitFor = waits[i];
                break;
            }
        return need;
    };

    std::vector<YItem *> stack;
    for (YItem *first : pending) {
        if (first->placed || first->integrationMark == Failed) continue;
        first->integrationMark = OnStack;
        stack.push_back(first);
        while (!stack.empty()) {
            YItem *item = stack.back();
            YItem *waitFor = nullptr;
            const Need need = dependency(item, waitFor);
            if (need == Need::Ready) {
                if (!item->parent()) inheritParent(item, item->hasOrigin() ? item->left : nullptr, item->hasRightOrigin() ? item->right : nullptr);
                placeItem(item); // already in the store
                item->integrationMark = Done;
                stack.pop_back();
            } else if (need == Need::Orphan) {
                item->integrationMark = Orphaned;
                stack.pop_back();
            } else if (need == Need::Never || waitFor->integrationMark == OnStack) {
                item->integrationMark = Failed;
                stack.pop_back();
            } else {
                waitFor->integrationMark = OnStack;
                stack.push_back(waitFor);
            }
        }
    }

    qsizetype remaining = 0;
    QStringList firstIds;
    std::vector<YID> orphans;
    for (YItem *item : pending) {
        if (item->placed) continue;
        if (item->integrationMark == Orphaned) {
            orphans.push_back(item->id);
            continue;
        }
        ++remaining;
        if (firstIds.size() < 3) firstIds.append(idText(item->id));
    }
    if (remaining > 0) {
        throw CanvasYError::incompleteUpdate(QString::number(remaining) + QStringLiteral(" structs unresolvable: ")
                                             + firstIds.join(u','));
    }
    if (!orphans.empty()) {
        // Nothing placed links to an orphan, so it can go now, before the items it would leave dangling are read.
        std::erase_if(pending, [](const YItem *item) { return item->integrationMark == Orphaned; });
        std::set<quint64> clients;
        for (const YID id : orphans) {
            YClientStructs &list = m_store[id.client];
            YStruct &entry = list.structs[size_t(list.indexOf(id.clock))];
            const quint64 length = entry.length();
            entry.setGC(length); // deletes the item
            m_deleteSet.add(id.client, id.clock, length);
            clients.insert(id.client);
        }
        m_deleteSet.normalize();
        for (const quint64 client : clients) {
            YClientStructs &list = m_store[client];
            mergeDeleted(list, 0, qsizetype(list.structs.size()) - 1);
        }
    }

    // The delete set cuts items at its ends; deleted content, and what deleted types hold, is
    // deleted item by item.
    const YDeleteSet ranges = m_deleteSet;
    for (const auto &[client, list] : ranges.ranges) {
        // These clocks are in the delete set already; adding each item again was a search apiece.
        for (const YRange &range : list) deleteClocks(client, range.first, range.last - range.first + 1, true);
    }
    for (YItem *item : pending) {
        if (item->content.kind() == YContent::Kind::Deleted) markDeleted(item);
    }
    for (YItem *item : pending) item->integrationMark = Unvisited;
    endChange();
}

void CanvasYDoc::advanceClock()
{
    auto found = m_store.find(m_clientID);
    if (found == m_store.end()) return;
    m_nextClock = std::max(m_nextClock, found->second.nextClock());
}
