/*
 * Holds the state of one pointer gesture as a variant, so a gesture carries only its own data and
 * starting another discards the old. A default-made Kind is None, the first alternative.
 */
#pragma once

#include "CanvasScene.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>
#include <variant>

// The pointer gesture in progress; points in world units unless named view.
namespace CanvasDrag {

struct None {};
// The two points use different units: startView is in view coordinates, startCenter in world
// units.
struct Pan {
    QPointF startView;
    QPointF startCenter;
};
struct Marquee {
    QPointF start;
    QPointF current;
};
struct Move {
    QList<QString> ids;
    QPointF startWorld;
    QHash<QString, CanvasRect> originals;
    // Starts false with each new gesture, as does the flag in Resize, so the state never carries
    // over from an earlier drag.
    bool undoPushed = false;
};
struct Resize {
    QString id;
    CanvasScene::Corner handle = CanvasScene::Corner::se;
    CanvasRect startRect;
    QPointF startWorld;
    bool undoPushed = false;
};
enum class CreateKind { Sticky, Text, Frame };
struct Create {
    CreateKind kind = CreateKind::Sticky;
    QPointF start;
    QPointF current;
};
struct Freehand {
    QList<QPointF> points;
};
struct Connect {
    QString fromID;
    std::optional<QString> fromSide;
    QPointF current;
};
struct Reconnect {
    QString connectorID;
    QString which; // "source" or "target"
    QPointF startWorld;
    QPointF current;
};
struct Erase {};

using Kind = std::variant<None, Pan, Marquee, Move, Resize, Create, Freehand, Connect, Reconnect, Erase>;

// The rect two corner points span.
inline QRectF spanned(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

} // namespace CanvasDrag
