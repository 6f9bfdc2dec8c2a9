#pragma once

#include "Support/RowListModel.h"
#include "Workspace/WorkspaceRecord.h"

struct LibraryRecordRows {
    static QUuid key(const WorkspaceRecord &record) { return record.id(); }
    // Copies of one library record share its item: the same key, told without reading it.
    static bool sameKey(const WorkspaceRecord &a, const WorkspaceRecord &b)
    {
        if (!a.deferred && !b.deferred && a.library.sharedWith(b.library))
            return true;
        return a.id() == b.id();
    }
    static QString title(const WorkspaceRecord &record) { return record.title().value_or(QString()); }
};

// The records a library grid or list shows, in display order. Each new list the
// workspace derives becomes row-level changes, so a card keeps its place, its
// measured height and its hover while unrelated records come and go.
using LibraryRecordsModel = RowListModel<WorkspaceRecord, LibraryRecordRows>;
