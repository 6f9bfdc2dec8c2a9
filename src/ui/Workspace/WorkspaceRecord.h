#pragma once

#include "Backend/NativeModels.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

// A payload shared between the copies of a record: lists of records are copied,
// filtered and sorted on every keystroke, and a copy must not copy the item.
// Reads like an optional; equal when both are absent or the values are equal.
template <class T>
class SharedPayload {
public:
    SharedPayload() = default;
    SharedPayload(std::nullopt_t) {}
    SharedPayload(const T &value) : m_value(std::make_shared<const T>(value)) {}
    // Shares a value that lives elsewhere (e.g. an element of a list kept alive by the pointer).
    explicit SharedPayload(std::shared_ptr<const T> value) : m_value(std::move(value)) {}
    explicit operator bool() const { return bool(m_value); }
    // Both copies of one value (not merely equal values).
    bool sharedWith(const SharedPayload &other) const { return m_value && m_value == other.m_value; }
    bool has_value() const { return bool(m_value); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    friend bool operator==(const SharedPayload &a, const SharedPayload &b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && *a.m_value == *b.m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};

// The one row of the workspace: a read-later or to-do item, a library item or a
// trash entry, with the folders that hold a library item. Built afresh from the
// store's lists and never sent anywhere; every value a view shows is derived here.
struct WorkspaceRecord {
    enum class Kind { later, todo, library, trash };

    Kind kind = Kind::library;
    SharedPayload<DeferredItem> deferred;
    SharedPayload<NativeLibraryItem> library;
    SharedPayload<NativeTrashEntry> trash;
    QSet<QUuid> folderIds;        // library records only
    bool searchBestMatch = false; // takes no part in equality

    static WorkspaceRecord ofDeferred(const DeferredItem &item);
    static WorkspaceRecord ofLibrary(const NativeLibraryItem &item, QSet<QUuid> folderIds = {});
    static WorkspaceRecord ofLibrary(std::shared_ptr<const NativeLibraryItem> item, QSet<QUuid> folderIds = {});
    static WorkspaceRecord ofTrash(const NativeTrashEntry &entry);

    // A record without a payload has no stable identity: a new id on every read.
    QUuid id() const;
    std::optional<QString> title() const;
    std::optional<QString> url() const;
    QString domain() const;
    std::optional<QString> documentType() const;
    std::optional<QUrl> fullPreviewImageURL() const;
    std::optional<QUrl> previewImageURL() const;
    std::optional<QString> source() const;
    std::optional<QString> note() const;
    std::optional<QDateTime> createdAt() const;
    // The library item's kind, "link" without a library item.
    QString libraryKind() const { return library ? library->kind : QStringLiteral("link"); }

    friend bool operator==(const WorkspaceRecord &a, const WorkspaceRecord &b);
};

QString rawValue(WorkspaceRecord::Kind kind);
std::optional<WorkspaceRecord::Kind> workspaceRecordKindFromRawValue(QStringView raw);
