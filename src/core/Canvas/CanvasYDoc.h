#pragma once

#include "CanvasYError.h"
#include "YAny.h"
#include "YTypes.h"

#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The CRDT document of one canvas: maps, arrays and texts as shared types, a store of structs per
// client and a delete set. Reads and writes Yjs updates (see YUpdateCodec) and orders concurrent
// inserts the way Yjs does. Main thread only; no events or undo of its own. Each write and each
// load is one change: when it ends, a collecting document (the default) drops the content of what
// the change deleted, keeping only its length, and joins neighbouring deleted items, so that a
// saved canvas does not carry every text it ever held.
class CanvasYDoc {
public:
    // Uses this machine's client number from the user settings, drawing one on first use.
    CanvasYDoc();
    explicit CanvasYDoc(quint64 clientID, bool collectGarbage = true);
    ~CanvasYDoc();
    CanvasYDoc(const CanvasYDoc &) = delete;
    CanvasYDoc &operator=(const CanvasYDoc &) = delete;

    static constexpr const char *kClientKey = "quorrel.canvasYClient";
    static quint64 machineClientID();

    quint64 clientID() const { return m_clientID; }
    quint64 nextClock() const { return m_nextClock; }
    const std::map<quint64, YClientStructs> &store() const { return m_store; }
    const YDeleteSet &deleteSet() const { return m_deleteSet; }
    // Counts as a change: what is done with the set is not known here.
    YDeleteSet &deleteSet()
    {
        noteChange();
        return m_deleteSet;
    }
    // Names the document's present state among every state of every document of this process: it
    // moves on with each write, load, cut of an item and access to the delete set, so two reads of
    // it that agree mean an encoding taken at the first still holds (and nothing for another document).
    quint64 changeStamp() const { return m_changeStamp; }
    const std::map<QString, std::unique_ptr<YType>> &rootTypes() const { return m_rootTypes; }

    // Loads a whole decoded update into this (empty) document. A failure leaves the document
    // partly filled; throw it away.
    void integrate(YDecodedUpdate update);
    void advanceClock();

    bool isItemDeleted(const YItem &item) const { return item.deleted; }
    bool isDeleted(YID id) const { return m_deleteSet.isDeleted(id); }

    // Places one item and keeps it.
    void integrateItem(std::unique_ptr<YItem> item);
    YParentRef parentRef(YType *type);
    // Cuts an item at an offset within its content; the right part becomes a new item after it.
    // Returns the right part, or nothing when the offset is not strictly inside the item.
    YItem *splitItem(YItem *item, quint64 offset);

    YItem *structItem(YID id) const;
    // The same, trying first an item that held the id once and may have been cut since.
    YItem *holderOf(YID id, YItem *guess) const;
    YType *resolveType(const YParentRef &parent);
    // The nested type made by the item with this id (types by item id).
    YType *typeForItem(YID id) const;

    // Shared-type reads.
    YType *rootMap(const QString &name);
    QStringList mapKeys(const YType *type) const;
    YType *childType(const YType *type, const QString &key) const;
    YType *childType(const YType *type, const YKeyIndex::Key &key) const;
    std::optional<YAny> mapValue(const YType *type, const QString &key) const;
    std::optional<YAny> mapValue(const YType *type, const YKeyIndex::Key &key) const;
    QString textString(const YType *type) const;
    // Offsets in a text count every live character, embed and nested type, as other replicas
    // count them; the string above holds the characters only.
    qint64 textLength(const YType *type) const;
    static std::optional<YAny> contentValue(const YItem &item);

    // Shared-type writes. None throws; a write that cannot be placed changes nothing.
    void mapSet(YType *type, const QString &key, const YAny &value);
    void mapSetType(YType *type, const QString &key, YType::Kind kind, const std::function<void(YType *)> &body = {});
    void mapDelete(YType *type, const QString &key);
    void textInsert(YType *type, qint64 offset, const QString &text);
    void textDelete(YType *type, qint64 lower, qint64 upper);
    void arrayAppend(YType *type, const QStringList &values);
    // Before the live entry at the index; at the end when there is none.
    void arrayInsert(YType *type, qint64 index, const QStringList &values);
    void arrayDelete(YType *type, qint64 index);

private:
    void noteChange();
    void placeItem(YItem *item);
    // Left is the item holding the origin, already cut to end there.
    YItem *findLeft(YItem *item, YType *parentType, YItem *left, YItem *right);
    void registerTypeChild(YItem *item);
    void appendToStore(std::unique_ptr<YItem> item);
    void inheritParent(YItem *item, const YItem *origin, const YItem *right);
    // Recorded: the item's clocks are in the delete set already (what the item holds is not).
    void markDeleted(YItem *item, bool recorded = false);
    void deleteClocks(quint64 client, quint64 clock, quint64 length, bool recorded = false);
    void endChange();
    void mergeDeleted(YClientStructs &list, qsizetype low, qsizetype high);
    bool placeLocal(std::unique_ptr<YItem> item);
    std::unique_ptr<YItem> newLocalItem(YType *type, YContent content);

    quint64 m_clientID = 0;
    quint64 m_changeStamp = 0;
    bool m_collectGarbage = true;
    std::vector<YItem *, YLargeAllocator<YItem *>> m_deletedNow; // deleted by the change under way
    quint64 m_nextClock = 0;
    std::map<quint64, YClientStructs> m_store;
    YDeleteSet m_deleteSet;
    std::map<QString, std::unique_ptr<YType>> m_rootTypes;
    std::vector<std::unique_ptr<YType>> m_nestedTypes;
};
