/*
 * Turns code into coloured segments by calling a script function, and remembers each answer by
 * language and code. segments() works at once on the caller's thread with the engine held by the
 * object, while request() sends the job to a single pool thread with another engine and reports
 * back through callbacks. Both paths end in accept(), which checks the script's answer, and in
 * store(), which also records failures so that segments() does not try them again. Class names in
 * the segments become colours in two steps, through bucket() and then bucketColor().
 */
#include "DocCodeHighlight.h"

#include "DesignSystem/GeneratedColors.h"
#include "Modules/ScriptEngine.h"
#include "Support/FutureEnd.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent>

// One script engine with highlight.js and the entry point loaded. An engine
// belongs to the thread that made it, so the worker keeps its own.
class DocCodeHighlight::Engine {
public:
    Engine()
        : m_js(ScriptModule::create())
    {
        if (!m_js)
            return;
        // The library looks for a module object and logs through the console.
        m_js->evaluate(QStringLiteral("var exports = {}; var console = { log: function () {}, warn: function () {}, error: function () {} };"));
        // If either file cannot be opened or evaluated, loading stops with `m_ready` false, and
        // every later run() on this engine answers nothing.
        for (const char *path : {":/highlight/highlight.min.js", ":/scripts/highlight-entry.js"}) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly)) return;
            if (!m_js->evaluate(QString::fromUtf8(file.readAll()), QString::fromLatin1(path))) return;
        }
        // Scripts that evaluate without error may still not define the entry point, so readiness
        // rests on the function itself.
        m_ready = m_js->isFunction(highlightFunction());
    }

    std::optional<DocCodeSegments> run(const QString &code, const QString &language)
    {
        if (!m_ready || code.isEmpty()) return std::nullopt;
        const std::optional<QVariant> result = m_js->call(highlightFunction(), {code, language});
        if (!result) return std::nullopt;
        return accept(*result, code);
    }

private:
    static QString highlightFunction() { return QStringLiteral("__quorHighlight.highlight"); }

    std::unique_ptr<ScriptEngine> m_js;
    bool m_ready = false;
};

namespace {

QString cacheKey(const QString &code, const QString &language)
{
    // The null character marks where the language ends. Without it, language "c" with code "sx"
    // and language "cs" with code "x" would share the key "csx".
    return language + QChar(0) + code;
}

} // namespace

DocCodeHighlight &DocCodeHighlight::shared()
{
    // Never deleted, so the destructor does not run at exit.
    static DocCodeHighlight *instance = new DocCodeHighlight;
    return *instance;
}

DocCodeHighlight::DocCodeHighlight()
    : m_pool(new QThreadPool(this))
{
    // Bounded by characters of code held, so a few huge blocks cannot grow it without end.
    m_cache.setMaxCost(4 * 1024 * 1024);
    // With one thread the jobs run one after another, and just one worker engine is needed.
    m_pool->setMaxThreadCount(1);
    // A negative timeout keeps the idle thread alive. If it expired, its thread-local engine would
    // go with it and the next job would have to load both scripts again.
    m_pool->setExpiryTimeout(-1);
    // The worker's engine must go down on its own thread before the application does.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QObject::destroyed, m_pool, [pool = m_pool] { pool->waitForDone(); });
}

DocCodeHighlight::~DocCodeHighlight() = default;

std::optional<DocCodeSegments> DocCodeHighlight::cached(const QString &code, const QString &language, bool *known) const
{
    const auto *hit = m_cache.object(cacheKey(code, language));
    // Separates three cases: a hit with segments, a hit holding nothing because highlighting
    // failed, and no hit because the pair was not tried or has been evicted. Empty code counts as
    // known, since there is nothing to run.
    if (known) *known = hit != nullptr || code.isEmpty();
    return hit ? *hit : std::nullopt;
}

void DocCodeHighlight::store(const QString &key, const std::optional<DocCodeSegments> &value)
{
    // The cache owns the new object and charges it the key's length: "cpp" with 96 characters of
    // code costs 3 + 1 + 96 = 100. A key longer than the whole limit is not kept at all.
    m_cache.insert(key, new std::optional<DocCodeSegments>(value), std::max<qsizetype>(1, key.size()));
}

std::optional<DocCodeSegments> DocCodeHighlight::segments(const QString &code, const QString &language)
{
    if (code.isEmpty()) return std::nullopt;
    bool known = false;
    auto hit = cached(code, language, &known);
    // A remembered failure returns here too, as nothing, without running the script again.
    if (known) return hit;
    // Built on first need, so the first uncached call also pays for loading the scripts.
    if (!m_engine) m_engine = std::make_unique<Engine>();
    auto result = m_engine->run(code, language);
    store(cacheKey(code, language), result);
    return result;
}

std::optional<DocCodeSegments> DocCodeHighlight::runOnce(const QString &code, const QString &language)
{
    // One engine per worker thread, made on first use there and torn down with the thread.
    thread_local std::unique_ptr<Engine> engine;
    if (!engine) engine = std::make_unique<Engine>();
    return engine->run(code, language);
}

void DocCodeHighlight::request(const QString &code, const QString &language, QObject *context, std::function<void()> done)
{
    const QString key = cacheKey(code, language);
    // Callers asking for the same pair share one list. The first entry starts the job; later ones
    // are only appended and are served by the same result.
    auto &waiting = m_waiting[key];
    waiting.append({QPointer<QObject>(context), std::move(done)});
    if (waiting.size() > 1) return;  // already on its way
    whenFutureEnds(QtConcurrent::run(m_pool, [code, language] { return runOnce(code, language); }), this,
                   [this, key](const std::optional<DocCodeSegments> &result) {
                       // Stored before the callbacks run, so that they can fetch the result with
                       // cached().
                       store(key, result);
                       // Taking the list out first lets a callback request the same pair again:
                       // that starts a new job and does not alter the list being walked.
                       const auto callers = m_waiting.take(key);
                       for (const auto &[ctx, fn] : callers)
                           if (ctx && fn) fn();
                   });
}

std::optional<DocCodeSegments> DocCodeHighlight::accept(const QVariant &result, const QString &code)
{
    if (result.typeId() != QMetaType::QVariantList) return std::nullopt;
    DocCodeSegments out;
    QString joined;
    joined.reserve(code.size());
    for (const QVariant &item : result.toList()) {
        if (item.typeId() != QMetaType::QVariantMap) return std::nullopt;
        const QVariantMap map = item.toMap();
        const QVariant text = map.value(QStringLiteral("text"));
        // The text is required, while a missing or non-string class just leaves the segment
        // without one.
        if (map.isEmpty() || text.typeId() != QMetaType::QString) return std::nullopt;
        const QVariant cls = map.value(QStringLiteral("cls"));
        out.append({text.toString(), cls.typeId() == QMetaType::QString ? cls.toString() : QString()});
        joined += out.last().text;
    }
    // The pieces must rebuild the code exactly, or colours would land on the wrong characters.
    // "int" and " x" pass for "int x"; an empty list for non-empty code is refused.
    if (joined != code) return std::nullopt;
    return out;
}

QString DocCodeHighlight::bucket(const QString &cls)
{
    static const QHash<QString, QString> table = [] {
        const QList<std::pair<const char *, QStringList>> rows = {
            {"comment", {"comment", "quote", "cdata"}},
            {"keyword", {"keyword", "selector-tag", "doctag", "meta", "deletion"}},
            {"string", {"string", "regexp", "char", "template-variable", "template-tag"}},
            {"number", {"number", "literal", "symbol", "bullet", "link"}},
            {"function", {"title", "function_", "section"}},
            {"attr", {"attr", "attribute", "variable", "selector-attr", "selector-class", "selector-id", "selector-pseudo"}},
            {"builtin", {"built_in", "type", "class", "params"}},
            {"tag", {"tag", "name", "addition"}},
        };
        QHash<QString, QString> t;
        // Turns the rows around so that each class name points to its bucket: "regexp" gives
        // "string". The lookup is exact, so "Keyword" or a name with a prefix gives an empty
        // string.
        for (const auto &[b, names] : rows)
            for (const QString &n : names) t.insert(n, QString::fromLatin1(b));
        return t;
    }();
    return table.value(cls);
}

QColor DocCodeHighlight::bucketColor(const QString &bucket)
{
    static const QHash<QString, QString> palette = {
        {QStringLiteral("comment"), QStringLiteral("#8b949e")}, {QStringLiteral("keyword"), QStringLiteral("#ff7b72")},
        {QStringLiteral("string"), QStringLiteral("#a5d6ff")},  {QStringLiteral("function"), QStringLiteral("#d2a8ff")},
        {QStringLiteral("number"), QStringLiteral("#79c0ff")},  {QStringLiteral("tag"), QStringLiteral("#7ee787")},
        {QStringLiteral("attr"), QStringLiteral("#79c0ff")},    {QStringLiteral("builtin"), QStringLiteral("#ffa657")},
    };
    const auto it = palette.constFind(bucket);
    // An unknown or empty bucket gives an invalid colour, which callers can detect with isValid().
    return it == palette.constEnd() ? QColor() : colorFromHex(*it);
}
