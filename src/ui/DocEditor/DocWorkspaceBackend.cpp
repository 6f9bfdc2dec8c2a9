/*
 * Carries the editor's loads, saves and new documents to the app state behind a workspace view
 * model. Loading and saving hand a client call to withSessionRetry() and turn what it throws into
 * a plain result, so the editor sees an empty optional or a DocSaveOutcome. The view model is held
 * weakly and checked on entry to each of these operations. The static helpers tie one save centre
 * to a view model and build the editor's document from a record.
 */
#include "DocWorkspaceBackend.h"

#include "Backend/NativeSupabaseClient.h"
#include "Backend/NativeSupabaseError.h"
#include "DocEditorCopy.h"
#include "DocSaveCenter.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"
#include "Workspace/WorkspaceVM.h"

DocWorkspaceBackend::DocWorkspaceBackend(WorkspaceVM &vm) : m_vm(&vm) {}

QCoro::Task<std::optional<QList<NativeDocBlock>>> DocWorkspaceBackend::loadBlocks(QUuid docId)
{
    QPointer<WorkspaceVM> vm = m_vm;
    if (!vm) co_return std::nullopt;
    std::function<QCoro::Task<QList<NativeDocBlock>>(NativeSupabaseClient &)> call =
        [docId](NativeSupabaseClient &client) { return client.loadDocBlocks(docId); };
    try {
        co_return co_await vm->appState().withSessionRetry<QList<NativeDocBlock>>(std::move(call));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<DocSaveOutcome> DocWorkspaceBackend::saveBlocks(QUuid docId, NativeDocSavePayload payload)
{
    QPointer<WorkspaceVM> vm = m_vm;
    if (!vm) co_return DocSaveOutcome::failed;
    // The id and the payload are captured by value, so the call owns its data while suspended and
    // can be run again unchanged.
    std::function<QCoro::Task<void>(NativeSupabaseClient &)> call =
        [docId, payload](NativeSupabaseClient &client) { return client.saveDocBlocks(docId, payload); };
    try {
        co_await vm->appState().withSessionRetry<void>(std::move(call));
        co_return DocSaveOutcome::saved;
    } catch (const NativeSupabaseError &error) {
        // The update reached no row: the document was trashed or deleted elsewhere.
        co_return error.kind() == NativeSupabaseError::Kind::invalidResponse ? DocSaveOutcome::gone
                                                                             : DocSaveOutcome::failed;
    } catch (...) {
        co_return DocSaveOutcome::failed;
    }
}

QCoro::Task<std::optional<QUuid>> DocWorkspaceBackend::createDoc(QString title)
{
    // This copy lives in the coroutine, so the check after the await works even if this backend
    // has gone by then.
    QPointer<WorkspaceVM> vm = m_vm;
    if (!vm) co_return std::nullopt;
    // The active folder wins, then the first in the list; with neither, the id passed on stays
    // null.
    QUuid folder;
    if (vm->activeFolderId())
        folder = *vm->activeFolderId();
    else if (!vm->appState().folders().isEmpty())
        folder = vm->appState().folders().first().id;
    const std::optional<NativeLibraryItem> item = co_await vm->appState().createDoc(folder);
    if (!vm || !item) co_return std::nullopt;
    // An empty title skips the rename and leaves the document as createDoc() made it.
    if (!title.isEmpty()) co_await vm->appState().renameDoc(*item, title);
    co_return item->id;
}

void DocWorkspaceBackend::didSave(QUuid)
{
    if (m_vm) m_vm->refresh();
}

void DocWorkspaceBackend::reportUnsaved(QUuid, const QString &title, bool gone)
{
    if (!m_vm) return;
    const NativeAppLanguage lang = NativeLocalization::currentLanguage();
    QString name = title.trimmed();
    // A title of blanks only counts as untitled too.
    if (name.isEmpty()) name = WorkspaceCopy::t(L::docUntitled, lang);
    m_vm->showToast(docEditorText(gone ? DocEditorCopyKey::unsavedGone : DocEditorCopyKey::unsavedChanges).replace(u"{q}"_qs, name));
}

DocSaveCenter &DocWorkspaceBackend::saveCenter(WorkspaceVM &vm)
{
    // The centre is looked up among the direct children, so giving it the view model as parent
    // below is what makes the next call find it again.
    if (auto *center = vm.findChild<DocSaveCenter *>(QString(), Qt::FindDirectChildrenOnly)) return *center;
    auto *center = new DocSaveCenter(std::make_shared<DocWorkspaceBackend>(vm), &vm);
    center->setUnsavedWork(&UnsavedWork::of(vm.appState()));
    return *center;
}

DocEditorDocument DocWorkspaceBackend::documentOf(const WorkspaceRecord &record)
{
    DocEditorDocument document;
    document.id = record.id();
    // Without a library part only the id is filled in.
    if (record.library) {
        document.title = record.library->title;
        document.bodyText = record.library->bodyText.value_or(QString());
    }
    return document;
}
