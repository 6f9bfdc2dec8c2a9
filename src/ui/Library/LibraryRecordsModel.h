#pragma once

#include "Support/RowListModel.h"
#include "Workspace/WorkspaceRecord.h"

struct LibraryRecordRows {
    static QUuid key(const WorkspaceRecord &record) { return record.id(); }
    static QString title(const WorkspaceRecord &record) { return record.title().value_or(QString()); }
};

// The records a library grid or list shows, in display order. Each new list the
// workspace derives becomes row-level changes, so a card keeps its place, its
// measured height and its hover while unrelated records come and go.
using LibraryRecordsModel = RowListModel<WorkspaceRecord, LibraryRecordRows>;
