#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Documents/DocDocEditorModel.h"
#include "Documents/DocMenuEntries.h"
#include "DocMenuTypes.h"
#include "Texts/AppIcon.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class MentionMediaCenter;
class WorkspaceVM;

namespace DocMentionSupport {

MentionDisplay display(const WorkspaceRecord &record, NativeAppLanguage language, const QString &untitled,
                       const std::function<QString(const QDateTime &)> &relative);
MentionDisplay removed(const QString &title, AppIcon icon);

} // namespace DocMentionSupport

// The workspace's records as mention candidates and chip displays for one
// document. Lookups by id go through an index rebuilt only when the
// workspace's records change, since every chip asks on every repaint.
class DocMentionDirectory : public QObject {
    Q_OBJECT
public:
    DocMentionDirectory(WorkspaceVM &vm, const QUuid &documentId, QObject *parent = nullptr);
    void setDocumentId(const QUuid &id) { m_documentId = id; }

    // Library records other than the document itself, in the workspace's order.
    QList<DocMentionRecord> mentionRecords() const;
    MentionDisplay display(const QString &itemId) const;
    // Opens a library record; trashed, missing or malformed ids do nothing.
    bool open(const QString &itemId) const;
    void prefetch(const QList<DocBlockModel> &blocks, MentionMediaCenter &media) const;

private:
    void rebuild() const;
    const WorkspaceRecord *find(const QHash<QUuid, qsizetype> &index, const QList<WorkspaceRecord> &list, const QUuid &id) const;

    WorkspaceVM &m_vm;
    QUuid m_documentId;
    mutable bool m_stale = true;
    mutable QHash<QUuid, qsizetype> m_library;
    mutable QHash<QUuid, qsizetype> m_trash;
    mutable qsizetype m_librarySize = -1;
    mutable qsizetype m_trashSize = -1;
};
