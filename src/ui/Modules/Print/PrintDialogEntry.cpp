// The module quorrel_print.so: PrintDialog over Qt's print support.
#include "Modules/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>
#include <memory>

namespace {

class QtPrintDialog final : public PrintDialog {
public:
    void open(QWidget *parent, Render render, std::function<void(bool printed)> done) override
    {
        // The printer must outlive this call, since the dialog answers later; the finished handler
        // takes ownership of it.
        auto *printer = new QPrinter(QPrinter::HighResolution);
        auto *dialog = new QPrintDialog(printer, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [printer, render = std::move(render), done = std::move(done)](int result) {
                             // Frees the printer when the handler ends, after rendering, and also
                             // when the user cancelled.
                             std::unique_ptr<QPrinter> owned(printer);
                             const bool accepted = result == QDialog::Accepted;
                             // Rendering comes before `done`, so the pages are already painted
                             // when the caller hears of it.
                             if (accepted && render)
                                 render(printer, printer->pageRect(QPrinter::DevicePixel).size());
                             if (done)
                                 done(accepted);
                         });
        dialog->open();
    }
};

} // namespace

// One static instance serves every call, so callers must not delete it. A version other than
// interfaceVersion gets null.
extern "C" Q_DECL_EXPORT PrintDialog *quorrel_print_dialog(int version)
{
    static QtPrintDialog dialog;
    return version == PrintModule::interfaceVersion ? &dialog : nullptr;
}
