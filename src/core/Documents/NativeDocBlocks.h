#pragma once

#include "Support/Json.h"
#include "Support/NativeJSONValue.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// One block of a document's stored tree, exactly as the backend row keeps it.
struct NativeDocBlock {
    QString type;
    std::optional<QMap<QString, NativeJSONValue>> props;
    std::optional<NativeJSONValue> content;
    std::optional<QList<NativeDocBlock>> children;

    // Heading level as stored: 1 when absent or unreadable; not yet clamped.
    qint64 level() const;
    // The "cells" arrays of a table's content rows; malformed rows are skipped.
    QList<QList<NativeJSONValue>> tableRows() const;

    // Throws JsonDecodeError for a missing "type" or a wrongly shaped props/children.
    static NativeDocBlock fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;

    friend bool operator==(const NativeDocBlock &, const NativeDocBlock &) = default;
};

// The document load reply row.
struct NativeDocBlockRow {
    std::optional<QList<NativeDocBlock>> doc_blocks;

    static NativeDocBlockRow fromJson(const JsonReader &r);
};

// The document save body.
struct NativeDocSavePayload {
    std::optional<QString> title;
    QString body_text;
    QList<NativeDocBlock> doc_blocks;

    QJsonObject toJson(JsonDateStyle style) const;
};
