// The module quorrel_script.so: ScriptEngine over Qt's JavaScript engine.
#include "Modules/ScriptEngine.h"

#include <QJSEngine>
#include <QJSValue>

namespace {

class JsEngine final : public ScriptEngine {
public:
    JsEngine()
        // A call's thrown value can come back as its plain result, unflagged: every
        // call goes through a try/catch that says which it was.
        : m_guard(m_js.evaluate(QStringLiteral("(function (fn, args) {"
                                               "  try { return { ok: true, value: fn.apply(undefined, args) }; }"
                                               "  catch (e) { return { ok: false }; } })")))
    {
    }

    bool evaluate(const QString &source, const QString &fileName) override
    {
        // A thrown value that is not an Error comes back unflagged too; only the
        // stack trace of an uncaught exception tells it from a result.
        QStringList thrownAt;
        const QJSValue result = m_js.evaluate(source, fileName, 1, &thrownAt);
        return !failed(result) && thrownAt.isEmpty();
    }

    bool isFunction(const QString &path) override { return lookup(path).isCallable(); }

    std::optional<QVariant> call(const QString &path, const QStringList &arguments) override
    {
        // A pending exception of an earlier call must not spoil this one.
        if (m_js.hasError())
            m_js.catchError();
        const QJSValue fn = lookup(path);
        if (!fn.isCallable())
            return std::nullopt;
        QJSValue values = m_js.newArray(uint(arguments.size()));
        for (qsizetype i = 0; i < arguments.size(); ++i)
            values.setProperty(quint32(i), arguments.at(i));
        const QJSValue outcome = m_guard.call({fn, values});
        if (failed(outcome) || !outcome.property(QStringLiteral("ok")).toBool())
            return std::nullopt;
        return outcome.property(QStringLiteral("value")).toVariant();
    }

private:
    bool failed(const QJSValue &result)
    {
        if (!result.isError() && !m_js.hasError())
            return false;
        if (m_js.hasError())
            m_js.catchError();
        return true;
    }

    QJSValue lookup(const QString &path)
    {
        QJSValue value = m_js.globalObject();
        for (const QStringView name : QStringView(path).split(u'.'))
            value = value.property(name.toString());
        return value;
    }

    QJSEngine m_js;
    QJSValue m_guard;
};

} // namespace

extern "C" Q_DECL_EXPORT ScriptEngine *quorrel_script_engine(int version)
{
    return version == ScriptModule::interfaceVersion ? new JsEngine : nullptr;
}
