#pragma once

// The diff between the connections a canvas holds and the stored connection
// rows of one kind: which edges to insert, which untagged rows to tie to the
// canvas and which of the canvas's own rows to delete.

#include "Backend/NativeSupabaseRecords.h"
#include "Canvas/CanvasSearchText.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

// A row the canvas takes over: its stored evidence with "canvas_id" added, so
// whatever else the evidence recorded stays.
struct CanvasEdgeAdopt {
    QUuid id;
    QJsonObject evidence;
    friend bool operator==(const CanvasEdgeAdopt &, const CanvasEdgeAdopt &) = default;
};

struct CanvasEdgeSyncPlan {
    QList<CanvasConnectionPair> inserts; // in the order of the desired pairs
    QList<CanvasEdgeAdopt> adopts;       // in row order
    QList<QUuid> deletes;                // in row order
    friend bool operator==(const CanvasEdgeSyncPlan &, const CanvasEdgeSyncPlan &) = default;
};

// How a stored row stands to the canvas being synced, read from its evidence.
enum class CanvasEdgeOwner {
    thisCanvas,  // "canvas_id" is this canvas's id as text, in any letter case
    noCanvas,    // no evidence, or an object without "canvas_id": may be adopted
    otherCanvas, // "canvas_id" is a text naming anything else: out of this canvas's reach
    untouchable, // evidence that is no object, or a "canvas_id" that is no text: never rewritten
};
CanvasEdgeOwner canvasEdgeOwner(const GraphSyncRow &row, const QUuid &canvasID);

// Edges are compared by parsed ids, so a card that holds an id in lower case
// matches the row the backend stores in canonical case. Undirected edges
// ignore the order of their ends. A pair whose id is no UUID matches nothing
// and lands in `inserts`, for the caller to skip. When the desired list repeats
// an edge, its first pair stands for it. `rows` are rows of one kind; their
// kind is not looked at.
CanvasEdgeSyncPlan planEdgeSync(const QList<CanvasConnectionPair> &desired, const QList<GraphSyncRow> &rows,
                                bool directional, const QUuid &canvasID);
