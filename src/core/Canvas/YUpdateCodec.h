#pragma once

#include "YBinary.h"
#include "YTypes.h"

#include <QJsonValue>

// Yjs update format v1: the structs of every client, then the delete set. A canvas is stored as
// the base64 text of one whole update.
namespace YUpdateCodec {

QByteArray encode(const std::map<quint64, YClientStructs> &store, const YDeleteSet &deleteSet);
// Throws CanvasYError; returns a whole update or nothing.
YDecodedUpdate decode(const QByteArray &bytes);

YContent readContent(YBinaryReader &reader, quint8 info);
void writeContent(YBinaryWriter &writer, const YContent &content);
void writeDeleteSet(YBinaryWriter &writer, const YDeleteSet &deleteSet);
YDeleteSet readDeleteSet(YBinaryReader &reader);

QString jsonString(const YAny &value);
QJsonValue jsonObject(const YAny &value);
YAny yAny(const QJsonValue &json);

// Standard base64 with "=" padding and no line breaks, both ways; anything else is refused
// with CanvasYError::invalidBase64.
QString snapshotText(const QByteArray &update);
QByteArray snapshotBytes(const QString &text);
// The same for text already in bytes, as read from a file or a pipe.
QByteArray snapshotBytes(QByteArrayView text);

} // namespace YUpdateCodec
