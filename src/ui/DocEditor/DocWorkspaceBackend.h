#pragma once

#include "DocEditorBackend.h"
#include "DocDocEditor.h"

#include <QPointer>

class DocSaveCenter;
class WorkspaceVM;
struct WorkspaceRecord;

// The editor's backend over the workspace: every call through the store's
// session retry, failures told by the toast of the workspace.
class DocWorkspaceBackend final : public DocEditorBackend {
public:
    explicit DocWorkspaceBackend(WorkspaceVM &vm);

    QCoro::Task<std::optional<QList<NativeDocBlock>>> loadBlocks(QUuid docId) override;
    QCoro::Task<DocSaveOutcome> saveBlocks(QUuid docId, NativeDocSavePayload payload) override;
    QCoro::Task<std::optional<QUuid>> createDoc(QString title) override;
    void didSave(QUuid docId) override;
    void reportUnsaved(QUuid docId, const QString &title, bool gone) override;

    // The workspace's save centre (made on first use, lives as long as the view model).
    static DocSaveCenter &saveCenter(WorkspaceVM &vm);
    // The document of a doc record: its stored title, not the display title
    // (which falls back to the first line).
    static DocEditorDocument documentOf(const WorkspaceRecord &record);

private:
    QPointer<WorkspaceVM> m_vm;
};
