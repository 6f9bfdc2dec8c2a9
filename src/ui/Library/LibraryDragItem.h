#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;
struct WorkspaceRecord;

// What a dragged library card or row carries: six texts, enough for a folder row to
// move the item and for an editor to link it without asking the store. The wire form
// is one compact JSON object; every reader in the app decodes exactly that.
struct LibraryDragItem {
    QString id; // upper-case canonical form, no braces
    QString title;
    QString type; // the library item's kind, "link" for records without one
    QString url;
    QString domain;
    QString image; // preview image address

    static constexpr const char *mimeType = "application/x-quorrel-library-item";

    static LibraryDragItem fromRecord(const WorkspaceRecord &record);

    // Compact, members in the order id, title, type, url, domain, image.
    QByteArray toJson() const;
    // All six members must be present and be strings; members it does not know are ignored.
    static std::optional<LibraryDragItem> fromJson(const QByteArray &json);

    // A new drag's data, offered under the one library-item format only (no text or URL
    // fallback, so a text field never swallows the payload). Logs one diagnostic line.
    QMimeData *toMimeData() const;
    static std::optional<LibraryDragItem> fromMimeData(const QMimeData *data);

    friend bool operator==(const LibraryDragItem &, const LibraryDragItem &) = default;
};
