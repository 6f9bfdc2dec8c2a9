#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

// A script engine for the table formulas and the code highlighter. The engine
// itself lives in the module quorrel_script.so (the only code that sees Qt's
// script engine), loaded by the first ScriptModule::create().
//
// An engine belongs to the thread that made it: use and delete it there.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    // Runs `source` at global scope; false when it does not parse or throws.
    virtual bool evaluate(const QString &source, const QString &fileName = {}) = 0;
    // Whether the global at `path` (property names joined by dots) is a function.
    virtual bool isFunction(const QString &path) = 0;
    // Calls the function at `path` with string arguments: its result as a variant
    // (arrays as lists, objects as maps, undefined as an invalid variant), or
    // nothing when there is no such function or it threw.
    virtual std::optional<QVariant> call(const QString &path, const QStringList &arguments) = 0;
};

namespace ScriptModule {

// Raised whenever ScriptEngine changes; the module refuses another.
inline constexpr int interfaceVersion = 1;
// The function the module exports: a new engine for `interfaceVersion`, or null.
inline constexpr char entryPoint[] = "quorrel_script_engine";
inline constexpr char fileName[] = "quorrel_script.so";

// A new engine, loading the module on the first call; null when it cannot be
// loaded (`error` then says why).
std::unique_ptr<ScriptEngine> create(QString *error = nullptr);

} // namespace ScriptModule
