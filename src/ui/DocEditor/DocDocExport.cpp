/*
 * Turns a document into Markdown and either writes it to a file the user picks or prints it. Both
 * ways get their text from markdown(), which prefers the blocks on screen, then changes waiting to
 * be saved, then the stored blocks. The work runs in coroutines nobody waits for, so the
 * workspace, editor and window are held by guarded pointers and the workspace is checked again
 * after the text arrives. A missing text or a failed write or print ends in alert().
 */
#include "DocDocExport.h"

#include "DocDocEditor.h"
#include "DocSaveCenter.h"
#include "DocWorkspaceBackend.h"
#include "Documents/DocDocToMarkdown.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Print/DocPrint.h"
#include "Store/NativeAppState.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"
#include "Workspace/WorkspaceVM.h"

#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>

namespace {

QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// A failed export or print says so in a notice over the window, opened without a
// nested event loop; with no window left, as a toast.
void alert(QPointer<QWidget> parent, WorkspaceVM *vm, const QString &message)
{
    if (!parent || !parent->window()) {
        if (vm) vm->showToast(message);
        return;
    }
    auto *sheet = new NoticeSheet(QString(), message, parent->window());
    sheet->setObjectName(u"docExportAlert"_qs);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace

namespace DocDocExport {

// Forbidden characters become dashes, spaces and tabs at the ends go, and at most 80 UTF-16 units
// stay: "  Plan: Q3/Q4 " gives "Plan- Q3-Q4". A missing or blank title gives "doc", so the name is
// never empty.
QString sanitizedFileName(const std::optional<QString> &title)
{
    QString name = title.value_or(QString());
    static const QString forbidden = u"\\/:*?\"<>|"_qs;
    for (QChar &c : name)
        if (forbidden.contains(c)) c = u'-';
    qsizetype from = 0, to = name.size();
    while (from < to && (name[from] == u' ' || name[from] == u'\t')) ++from;
    while (to > from && (name[to - 1] == u' ' || name[to - 1] == u'\t')) --to;
    name = name.mid(from, to - from).left(80);
    return name.isEmpty() ? u"doc"_qs : name;
}

// Looks among the library records first, then the folders. An id that does not parse, or that
// matches neither, gives an empty string.
QString mentionTitle(WorkspaceVM &vm, const QString &itemId)
{
    const QUuid id(itemId);
    if (id.isNull()) return {};
    for (const WorkspaceRecord &record : vm.libraryRecords())
        if (record.id() == id) return record.title().value_or(QString());
    for (const auto &folder : vm.appState().folders())
        if (folder.id == id) return folder.name;
    return {};
}

// Both parameters are references used across a suspension, so the caller must keep the record
// alive until the result arrives; the callers here hold a copy in their own coroutine. The result
// is empty only when the stored blocks could not be loaded or the workspace went away meanwhile.
QCoro::Task<std::optional<QString>> markdown(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor)
{
    QPointer<WorkspaceVM> guard(&vm);
    const auto titleOf = [guard](const QString &itemId) { return guard ? mentionTitle(*guard, itemId) : QString(); };
    // An editor that is still loading, or that has moved to another document, does not hold this
    // record's text and is passed over.
    if (editor && editor->loadState() == DocLoadState::ready && editor->docId() == record.id())
        co_return DocDocToMarkdown::convert(DocBlockModel::toStored(editor->blocks()), titleOf);
    DocSaveCenter &center = DocWorkspaceBackend::saveCenter(vm);
    // Changes still waiting for this document are what the user last saw.
    if (DocSaveOwner *owner = center.existingOwner(record.id()); owner && owner->pending())
        co_return DocDocToMarkdown::convert(DocBlockModel::toStored(docBlockValues(owner->pending()->blocks)),
                                            titleOf);
    const std::optional<QList<NativeDocBlock>> stored = co_await center.backend().loadBlocks(record.id());
    if (!stored || !guard) co_return std::nullopt;
    co_return DocDocToMarkdown::convert(*stored, titleOf);
}

void exportSheet(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(u"Markdown (*.md)"_qs);
    dialog->setDefaultSuffix(u"md"_qs);
    // The title as the editor has it now: a document named since the view was built goes by its new name.
    const bool live = editor && editor->loadState() == DocLoadState::ready && editor->docId() == record.id();
    // Without a live editor the library's stored title is used where there is one, else the
    // record's own title.
    const std::optional<QString> title = live ? std::optional<QString>(editor->title())
                                              : (record.library ? record.library->title : record.title());
    dialog->selectFile(sanitizedFileName(title) + u".md"_qs);
    QPointer<WorkspaceVM> vmGuard(&vm);
    QPointer<DocDocEditor> editorGuard(editor);
    QPointer<QWidget> parentGuard(parent);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [vmGuard, editorGuard, parentGuard, record](const QString &path) {
        if (!vmGuard || path.isEmpty()) return;
        // The lambda captures nothing and takes everything by value: parameters are copied into
        // the coroutine's frame, while captures would die with the closure when the slot returns.
        auto write = [](QPointer<WorkspaceVM> vm, QPointer<DocDocEditor> editor, QPointer<QWidget> parent,
                        WorkspaceRecord record, QString path) -> QCoro::Task<void> {
            // A failed save only warns; the export goes on with the text at hand. The coroutine
            // runs at once up to its first wait, so the workspace checked above is still there.
            if (editor && editor->saveState() == DocSaveState::error) vm->showToast(text(L::docSaveError));
            const std::optional<QString> markdownText = co_await markdown(*vm, record, editor.data());
            if (!vm) co_return;
            if (!markdownText) {
                alert(parent, vm.data(), text(L::dataError));
                co_return;
            }
            // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
            // export leaves an existing file as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(markdownText->toUtf8()) < 0 || !file.commit())
                alert(parent, vm.data(), file.errorString());
        };
        write(vmGuard, editorGuard, parentGuard, record, path);
    });
    dialog->open();
}

void printDoc(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor, QWidget *parent)
{
    auto run = [](QPointer<WorkspaceVM> vm, QPointer<DocDocEditor> editor, WorkspaceRecord record,
                  QPointer<QWidget> parent) -> QCoro::Task<void> {
        if (editor && editor->saveState() == DocSaveState::error) vm->showToast(text(L::docSaveError));
        const std::optional<QString> markdownText = co_await markdown(*vm, record, editor.data());
        // Printing needs a window to work from, so it stops quietly when that is gone, whereas an
        // export still writes its file.
        if (!vm || !parent) co_return;
        if (!markdownText) {
            alert(parent, vm.data(), text(L::dataError));
            co_return;
        }
        QString unavailable;
        // On a refusal the print call fills in the reason, which becomes the notice's message.
        if (!docPrintMarkdown(*markdownText, parent, {}, &unavailable))
            alert(parent, vm.data(), unavailable);
    };
    run(QPointer<WorkspaceVM>(&vm), QPointer<DocDocEditor>(editor), record, QPointer<QWidget>(parent));
}

} // namespace DocDocExport
