#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class DocDocEditor;
class QWidget;
class WorkspaceVM;
struct WorkspaceRecord;

// Markdown export and print of a document. With an open editor of the document
// they write what the editor holds (unsaved edits included); otherwise they load
// the stored copy.
namespace DocDocExport {

QString sanitizedFileName(const std::optional<QString> &title);
// The mention title of an item id: a library record's title, else a folder's name.
QString mentionTitle(WorkspaceVM &vm, const QString &itemId);
QCoro::Task<std::optional<QString>> markdown(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor);
void exportSheet(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor, QWidget *parent);
void printDoc(WorkspaceVM &vm, const WorkspaceRecord &record, DocDocEditor *editor, QWidget *parent);

} // namespace DocDocExport
