#pragma once

#include "Support/Json.h"
#include "Support/NativeJSONValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>

// Reply records of the table calls and the pure steps around them. The calls
// themselves go through the backend client's request pipeline.

struct TableLoad {
    QString updatedAt;
    std::optional<QString> title;
    NativeJSONValue tableDocument; // JSON null stays the null value

    static TableLoad fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct TableRevision {
    QString updatedAt;

    static TableRevision fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

struct TableImportResult {
    QString text;

    static TableImportResult fromJson(const JsonReader &r);
    QJsonObject toJson(JsonDateStyle style) const;
};

// What a load gives the editor: the repaired document and the revision to save against.
struct QuorLoadedTable {
    QString title;
    QJsonObject document;
    QString revision;
};

// A save refused because the stored table no longer has the revision it was loaded at.
class QuorTableSaveError : public std::exception {
public:
    enum class Kind { Conflict };
    explicit QuorTableSaveError(Kind kind = Kind::Conflict) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "table save conflict"; }

private:
    Kind m_kind;
};

namespace QuorTableClientSupport {

// The "updated_at" filter of a save, query-encoded, with "+" (the time zone
// sign) sent as "%2B" since query encoding leaves it and servers read it as a blank.
QString revisionFilter(const QString &revision);

// Request bodies, each key spelled once. Ids travel as upper-case UUID text.
QJsonObject createBody(const QUuid &userId, const QJsonObject &document);  // one element of the insert's array
QJsonObject saveBody(const QString &title, const QJsonObject &document);   // title cut to 120 characters
QJsonObject folderLinkBody(const QUuid &folderId, const QUuid &itemId);     // sort order 0
QJsonObject importBody(const std::optional<QString> &url, const std::optional<QByteArray> &xlsx);

// A loaded "table_document" as the document to edit: an object repaired, a
// list replaced by a new table with a "Name" field; anything else throws JsonDecodeError.
QJsonObject loadedDocument(const NativeJSONValue &value);

} // namespace QuorTableClientSupport
