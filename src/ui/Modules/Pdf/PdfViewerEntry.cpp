// The module quorrel_pdf.so: PdfViewer over Qt's PDF view.
#include "Modules/PdfViewer.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>

namespace {

class QtPdfViewer final : public PdfViewer {
public:
    QWidget *createView(QWidget *parent) override
    {
        auto *view = new QPdfView(parent);
        view->setObjectName(QStringLiteral("previewPdf"));
        view->setPageMode(QPdfView::PageMode::MultiPage);
        view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        return view;
    }

    QObject *show(QWidget *view, const QByteArray &data, QObject *owner) override
    {
        auto *document = new QPdfDocument(owner);
        // The buffer is the document's child, so it outlives the document's reads.
        auto *buffer = new QBuffer(document);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        document->load(buffer);
        static_cast<QPdfView *>(view)->setDocument(document);
        return document;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT PdfViewer *quorrel_pdf_viewer(int version)
{
    static QtPdfViewer viewer;
    return version == PdfModule::interfaceVersion ? &viewer : nullptr;
}
