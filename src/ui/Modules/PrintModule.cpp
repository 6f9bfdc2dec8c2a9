/*
 * Creates the print dialog through OnDemandModule, handing the caller's error pointer along.
 */
#include "Modules/PrintDialog.h"

#include "Support/OnDemandModule.h"

namespace PrintModule {

PrintDialog *dialog(QString *error)
{
    return OnDemandModule::make<PrintDialog>(fileName, entryPoint, interfaceVersion, error);
}

} // namespace PrintModule
