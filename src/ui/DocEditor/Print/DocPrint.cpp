#include "DocPrint.h"

#include "Documents/Helpers/DocBlockTypography.h"
#include "Modules/PrintDialog.h"

#include <QSizeF>

bool docPrintMarkdown(const QString &markdown, QWidget *parent, std::function<void(bool printed)> done, QString *error)
{
    PrintDialog *dialog = PrintModule::dialog(error);
    if (!dialog)
        return false;
    dialog->open(
        parent,
        [markdown](QPagedPaintDevice *printer, const QSizeF &pageSize) {
            // An image link in the Markdown must never make the print read a local file.
            DocSafeHtmlDocument document;
            document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
            document.setPageSize(pageSize);
            document.print(printer);
        },
        std::move(done));
    return true;
}
