#pragma once

#include "DevSchema.h"

#include <QJsonValue>
#include <QVariant>

// Conversions between JSON (the wire), text (query values) and the stored form,
// with the errors the hosted database gives for input of the wrong type.
namespace DevValues {
QVariant fromJson(const DevTable &table, const DevColumn &column, const QJsonValue &value);
QVariant fromText(const DevTable &table, const DevColumn &column, const QString &text);
QJsonValue toJson(const DevColumn &column, const QVariant &stored);
QString normalUuid(const QString &text); // lower-case canonical form, or empty when not a UUID
QString newUuid();
QString jsonText(const QJsonValue &value);
QJsonValue parseJsonText(const QString &text);
} // namespace DevValues
