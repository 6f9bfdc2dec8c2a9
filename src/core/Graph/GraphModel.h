#pragma once

#include "Support/Json.h"
#include "Support/NativeJSONValue.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// One stored connection between two library items: an edge of the graph and a
// link between cards on a canvas. Only ever read; new connections are sent with
// their own request body.
struct CanvasConnection {
    QUuid id;
    QUuid sourceItemId;
    QUuid targetItemId;
    QString kind; // "mention", "manual", "featured", "semantic", "ai_typed", or any other text
    std::optional<double> weight;
    std::optional<QString> explanation;
    std::optional<NativeJSONValue> evidence; // null reads as none, not as the JSON null
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;

    static CanvasConnection fromJson(const JsonReader &r);
    friend bool operator==(const CanvasConnection &, const CanvasConnection &) = default;
};

template <>
struct JsonCodec<CanvasConnection> {
    static CanvasConnection decode(const JsonValueRef &v)
    {
        if (!v.isObject()) JsonDetail::typeMismatch("object", v);
        return CanvasConnection::fromJson(JsonReader(v));
    }
};
