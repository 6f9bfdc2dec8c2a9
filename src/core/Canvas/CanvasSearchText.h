#pragma once

#include "CanvasRender.h"

#include <QList>
#include <QUuid>
#include <functional>
#include <optional>

// Two library item ids joined on a canvas, as the canvas's stored connections are kept in step.
struct CanvasConnectionPair {
    QString source;
    QString target;
    friend bool operator==(const CanvasConnectionPair &, const CanvasConnectionPair &) = default;
};

// What a canvas contributes to search and to the library's connections, read from its render model.
namespace CanvasSearchText {

using ItemTitle = std::function<std::optional<QString>(const QString &itemID)>;

// Note titles and paragraphs, card titles and free texts, trimmed, without repeats, one per line.
QString plainText(const CanvasRenderModel &model, const ItemTitle &itemTitle);
// Item pairs that connectors between two cards join, first connector's direction, each pair once.
QList<CanvasConnectionPair> manualConnections(const CanvasRenderModel &model);
// (canvas, item) for every distinct item shown as a card, except the canvas itself.
QList<CanvasConnectionPair> featuredConnections(const CanvasRenderModel &model, const QUuid &canvasID);

} // namespace CanvasSearchText
