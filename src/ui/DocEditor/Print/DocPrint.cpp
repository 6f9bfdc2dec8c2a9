#include "DocPrint.h"

#include "Documents/Helpers/DocBlockTypography.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

void docPrintMarkdown(const QString &markdown, QWidget *parent, std::function<void(bool printed)> done)
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    auto *dialog = new QPrintDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, markdown, done](int result) {
        std::unique_ptr<QPrinter> owned(printer);
        if (result != QDialog::Accepted) {
            if (done) done(false);
            return;
        }
        // An image link in the Markdown must never make the print read a local file.
        DocSafeHtmlDocument document;
        document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
        document.setPageSize(printer->pageRect(QPrinter::DevicePixel).size());
        document.print(printer);
        if (done) done(true);
    });
    dialog->open();
}
