#pragma once

#include <QString>
#include <QStringList>

// Libraries that start-up never needs (the script engine, PDF, printing, zip)
// are kept out of the program's own dependencies: each sits in a small module
// of its own, opened the first time something asks for it, so a start that
// never uses it neither maps nor relocates it.
//
// A module is looked for beside the executable, then in the installed layout
// (../<module dir> beside it), then, for a program inside the build tree only,
// in the build tree's module folder, so that test and bench programs living
// elsewhere in it find the modules they were built with. It is opened
// with every symbol resolved at once (a module that does not fit fails here,
// with a message) and is never closed. Any thread may ask.
namespace OnDemandModule {

// The address of `entryPoint` in the module file `fileName`, loading the module
// on the first call. Null when it cannot be found or loaded; `error` then says
// why (and the log, once).
void *resolve(const char *fileName, const char *entryPoint, QString *error = nullptr);

QString versionMismatch(const char *fileName);

// What a module's entry point `Interface *entry(int version)` returns: the
// module's object for `version`, or null when it was built for another one (or
// cannot be loaded; `error` then says why).
template <class Interface>
Interface *make(const char *fileName, const char *entryPoint, int version, QString *error = nullptr)
{
    const auto entry = reinterpret_cast<Interface *(*)(int)>(resolve(fileName, entryPoint, error));
    Interface *value = entry ? entry(version) : nullptr;
    if (entry && !value && error)
        *error = versionMismatch(fileName);
    return value;
}

// The folders a program in `executableDir` looks in for a module, in order.
QStringList searchPath(const QString &executableDir);

// The file a module was or would be loaded from; empty when there is none.
QString locate(const char *fileName);

} // namespace OnDemandModule
