/*
 * Compares the connections a canvas wants with the stored rows and returns a plan; nothing is
 * written here. Both sides are reduced to the same text key, and each row outside another canvas's
 * ownership tries to take its key out of a shared map. Keys still there after the row pass have no
 * row and become inserts, so that pass must run first.
 */
#include "Canvas/CanvasEdgeSync.h"

#include "Support/Json.h"

#include <QHash>
#include <optional>

namespace {

const QString kCanvasIDKey = QStringLiteral("canvas_id");

QString edgeKey(const QUuid &source, const QUuid &target, bool directional)
{
    QString a = uuidText(source);
    QString b = uuidText(target);
    // Undirected B→A and A→B both become A→B.
    if (!directional && b < a)
        std::swap(a, b);
    return a + QChar(0x2192) + b;
}

std::optional<QString> pairKey(const CanvasConnectionPair &pair, bool directional)
{
    const auto source = parseUuid(pair.source);
    const auto target = parseUuid(pair.target);
    if (!source || !target)
        return std::nullopt;
    return edgeKey(*source, *target, directional);
}

} // namespace

CanvasEdgeOwner canvasEdgeOwner(const GraphSyncRow &row, const QUuid &canvasID)
{
    if (!row.evidence || row.evidence->isNull())
        return CanvasEdgeOwner::noCanvas;
    if (!row.evidence->isObject())
        return CanvasEdgeOwner::untouchable;
    const QJsonObject evidence = row.evidence->toJson().toObject();
    const auto tag = evidence.constFind(kCanvasIDKey);
    if (tag == evidence.constEnd())
        return CanvasEdgeOwner::noCanvas;
    if (!tag->isString())
        return CanvasEdgeOwner::untouchable;
    // Text that does not parse gives an empty optional, which equals no id, so the row counts as
    // otherCanvas.
    return parseUuid(tag->toString()) == canvasID ? CanvasEdgeOwner::thisCanvas : CanvasEdgeOwner::otherCanvas;
}

CanvasEdgeSyncPlan planEdgeSync(const QList<CanvasConnectionPair> &desired, const QList<GraphSyncRow> &rows,
                                bool directional, const QUuid &canvasID)
{
    // Key → index of the first desired pair with that key; a key leaves the map
    // when a row takes it, so a second row with the same key is not desired.
    QHash<QString, qsizetype> open;
    for (qsizetype i = 0; i < desired.size(); ++i) {
        if (const auto key = pairKey(desired.at(i), directional); key && !open.contains(*key))
            open.insert(*key, i);
    }

    CanvasEdgeSyncPlan plan;
    for (const GraphSyncRow &row : rows) {
        const CanvasEdgeOwner owner = canvasEdgeOwner(row, canvasID);
        // Skipped before the key is taken, so this canvas still inserts its own edge beside
        // another canvas's row.
        if (owner == CanvasEdgeOwner::otherCanvas)
            continue;
        // An untouchable row also takes its key, which suppresses the insert although the row
        // itself stays unchanged.
        const bool wanted = open.remove(edgeKey(row.source_item_id, row.target_item_id, directional));
        if (wanted && owner == CanvasEdgeOwner::noCanvas) {
            // With noCanvas the evidence is absent, null or an object, so toObject() drops
            // nothing.
            QJsonObject evidence = row.evidence ? row.evidence->toJson().toObject() : QJsonObject();
            evidence.insert(kCanvasIDKey, uuidText(canvasID));
            plan.adopts.append(CanvasEdgeAdopt{row.id, evidence});
        } else if (!wanted && owner == CanvasEdgeOwner::thisCanvas) {
            plan.deletes.append(row.id);
        }
    }

    for (qsizetype i = 0; i < desired.size(); ++i) {
        const auto key = pairKey(desired.at(i), directional);
        // For a pair repeated at 0 and 2 the map holds 0, so only index 0 is inserted; a taken key
        // yields -1 and matches no index.
        if (!key || open.value(*key, -1) == i)
            plan.inserts.append(desired.at(i));
    }
    return plan;
}
