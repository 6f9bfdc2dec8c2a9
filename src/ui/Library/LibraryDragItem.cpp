/*
 * Turns a workspace record into a drag payload and back. A drag starts with fromRecord, whose item
 * toMimeData writes through toJson; a drop goes the other way, from fromMimeData to fromJson.
 * Writer and reader both walk kMembers, so a member added to that table joins both directions at
 * once.
 */
#include "Library/LibraryDragItem.h"

#include "Workspace/WorkspaceRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUuid>
#include <QtDebug>

namespace {

// The six members in wire order, next to the field each one fills.
constexpr std::pair<const char *, QString LibraryDragItem::*> kMembers[] = {
    {"id", &LibraryDragItem::id},         {"title", &LibraryDragItem::title},
    {"type", &LibraryDragItem::type},     {"url", &LibraryDragItem::url},
    {"domain", &LibraryDragItem::domain}, {"image", &LibraryDragItem::image},
};

// A JSON document holds an array or object, not a bare string, so the text is wrapped in a
// one-element array first.
QString jsonString(const QString &s)
{
    // QJsonDocument sorts an object's keys; the payload keeps field order, so each
    // member is written by hand and only the string escaping is borrowed.
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // Drops the outer brackets and keeps the quotes: ["a"] is 5 bytes, and the 3 from offset 1 are
    // "a".
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

LibraryDragItem LibraryDragItem::fromRecord(const WorkspaceRecord &record)
{
    LibraryDragItem item;
    // QUuid prints lower-case hex, hence the upper-casing.
    item.id = record.id().toString(QUuid::WithoutBraces).toUpper();
    item.title = record.title().value_or(QString());
    item.type = record.libraryKind();
    item.url = record.url().value_or(QString());
    item.domain = record.domain();
    if (const auto image = record.previewImageURL())
        item.image = image->toString(QUrl::FullyEncoded);
    return item;
}

QByteArray LibraryDragItem::toJson() const
{
    QString out = QStringLiteral("{");
    for (const auto &[key, field] : kMembers) {
        // Only the opening brace is there before the first member, so size 1 means no comma yet.
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + jsonString(this->*field);
    }
    out += QLatin1Char('}');
    return out.toUtf8();
}

std::optional<LibraryDragItem> LibraryDragItem::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    LibraryDragItem item;
    for (const auto &[key, field] : kMembers) {
        const QJsonValue value = object.value(QLatin1String(key));
        // An absent member reads as undefined and fails here too, while an empty string passes.
        if (!value.isString())
            return std::nullopt;
        item.*field = value.toString();
    }
    return item;
}

QMimeData *LibraryDragItem::toMimeData() const
{
    qInfo().noquote() << QStringLiteral("[DRAGDEBUG] provider created kind=%1 id=%2").arg(type, id);
    // Made without a parent, so the caller owns it until a drag takes it.
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), toJson());
    return data;
}

std::optional<LibraryDragItem> LibraryDragItem::fromMimeData(const QMimeData *data)
{
    const QString format = QString::fromLatin1(mimeType);
    if (!data || !data->hasFormat(format))
        return std::nullopt;
    return fromJson(data->data(format));
}
