/*
 * Fetches the office reader from its module, passing the interface version this side expects.
 */
#include "Modules/OfficeFiles.h"

#include "Support/OnDemandModule.h"

namespace OfficeModule {

OfficeFiles *reader(QString *error)
{
    return OnDemandModule::make<OfficeFiles>(fileName, entryPoint, interfaceVersion, error);
}

} // namespace OfficeModule
