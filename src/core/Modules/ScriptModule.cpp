/*
 * Fetches a new script engine from its module and makes the caller its owner.
 */
#include "Modules/ScriptEngine.h"

#include "Support/OnDemandModule.h"

namespace ScriptModule {

std::unique_ptr<ScriptEngine> create(QString *error)
{
    return std::unique_ptr<ScriptEngine>(
        OnDemandModule::make<ScriptEngine>(fileName, entryPoint, interfaceVersion, error));
}

} // namespace ScriptModule
