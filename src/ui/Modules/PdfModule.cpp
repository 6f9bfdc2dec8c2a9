/*
 * Fetches the PDF viewer through the on-demand loader, passing on its error text.
 */
#include "Modules/PdfViewer.h"

#include "Support/OnDemandModule.h"

namespace PdfModule {

PdfViewer *viewer(QString *error)
{
    return OnDemandModule::make<PdfViewer>(fileName, entryPoint, interfaceVersion, error);
}

} // namespace PdfModule
