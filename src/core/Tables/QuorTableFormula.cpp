/*
 * Fills in the formula cells of table records by running a formula script on a dedicated thread,
 * and reuses values from earlier runs where a record's cells are unchanged. records() looks for a
 * kept run with the same fields and day, sends just the unmatched records through call(), and
 * merges the results back by position. call() hops to the engine thread, loads the script on first
 * use, lets invoke() exchange JSON text with it, and checks the result's shape. When the script
 * fails, callers get the stored data or a fixed fallback. m_lock serialises script use, while
 * m_cacheLock guards the list of registered caches.
 */
#include "QuorTableFormula.h"

#include "QuorTableDoc.h"
#include "Modules/ScriptEngine.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>

namespace {

using QuorTableDoc::cellsOf;

// A thrown value may come back from a call as its plain result, so every call
// goes through a JavaScript try/catch. Values cross as JSON text: one parse on
// each side beats converting value by value. The function is looked up by name
// among the globals the script declared.
const char *const kTrampoline = R"JS(var __quorTableCall = (function (global) {
    return function (name, argumentsJson) {
        var fn = global[name];
        if (typeof fn !== "function")
            return "n";
        try {
            var result = fn.apply(undefined, JSON.parse(argumentsJson));
            if (result === undefined)
                return "u";
            return "v" + JSON.stringify([result]);
        } catch (e) {
            return "e" + String(e);
        }
    };
})(this);)JS";
#define kTrampolineName QStringLiteral("__quorTableCall")

constexpr uint kEngineStackBytes = 256u * 1024 * 1024;

// An empty object passes, since it has no value that is not a string.
bool allStrings(const QJsonObject &o)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

// Checks a script result before callers convert it unchecked with toString() or toObject(). An
// empty list passes for both list shapes.
bool fits(const QJsonValue &v, QuorTableFormulaEngine::Shape shape)
{
    using Shape = QuorTableFormulaEngine::Shape;
    switch (shape) {
    case Shape::String:
        return v.isString();
    case Shape::StringObject:
        return v.isObject() && allStrings(v.toObject());
    case Shape::ObjectList:
    case Shape::StringObjectList:
        if (!v.isArray())
            return false;
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isObject() || (shape == Shape::StringObjectList && !allStrings(e.toObject())))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

// Starts the thread but does not touch the script, so a bad path shows up at the first call. The
// stack size has to be set before start() to take effect, and m_context has no parent because
// moveToThread() refuses an object that has one.
QuorTableFormulaEngine::QuorTableFormulaEngine(QString scriptPath, QString extraSource)
    : m_scriptPath(std::move(scriptPath)), m_extraSource(std::move(extraSource))
{
    m_thread.setObjectName(QStringLiteral("QuorTableFormula"));
    m_thread.setStackSize(kEngineStackBytes);
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

// The script engine is deleted on the thread that made it, which needs the event loop still
// running, so this comes before quit(). After wait() the thread has ended and m_context can be
// deleted from here. Must not run on the engine thread, where the blocking call would wait for
// itself.
QuorTableFormulaEngine::~QuorTableFormulaEngine()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_engine;
            m_engine = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QuorTableFormulaEngine &QuorTableFormulaEngine::shared()
{
    // Never destroyed: table code may still run from other threads while the process exits.
    static QuorTableFormulaEngine *engine = new QuorTableFormulaEngine(QStringLiteral(":/scripts/formula.js"));
    return *engine;
}

void QuorTableFormulaEngine::load()
{
    // Set first so that each early return below leaves the state failed; the last line alone turns
    // it into Loaded.
    m_state = State::Failed;
    QFile file(m_scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return;
    // An export statement is valid only in a module, so the text from the last one onward is cut
    // off and the rest is evaluated with its functions as globals. A script without such a line
    // counts as failed.
    const qsizetype cut = text.lastIndexOf(QStringLiteral("\nexport {"));
    if (cut < 0)
        return;
    // Held by unique_ptr until all steps succeed, so a failing step frees the engine here, on its
    // own thread.
    std::unique_ptr<ScriptEngine> engine = ScriptModule::create();
    if (!engine || !engine->evaluate(text.left(cut), m_scriptPath) || !engine->evaluate(QString::fromUtf8(kTrampoline))
        || !engine->isFunction(kTrampolineName))
        return;
    // Evaluated last, so the extra source can use what the script declared.
    if (!m_extraSource.isEmpty() && !engine->evaluate(m_extraSource))
        return;
    m_engine = engine.release();
    m_state = State::Loaded;
}

std::optional<QJsonValue> QuorTableFormulaEngine::invoke(const QString &function, const QByteArray &arguments)
{
    // The first letter of the reply tells the outcome: "v" is a value, "n" no such function, "u"
    // undefined, "e" an exception. All but "v" end as nullopt, so callers can't tell them apart.
    const std::optional<QVariant> out = m_engine->call(kTrampolineName, {function, QString::fromUtf8(arguments)});
    if (!out)
        return std::nullopt;
    const QString text = out->toString();
    if (!text.startsWith(u'v'))
        return std::nullopt;
    QJsonParseError error;
    // The script side wraps the result in a one-element array, so a bare string or number is still
    // a full JSON document. A result of "ab" arrives as v["ab"]; dropping the "v" leaves ["ab"],
    // and element 0 is the value.
    const QJsonDocument parsed = QJsonDocument::fromJson(QStringView(text).mid(1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray() || parsed.array().size() != 1)
        return std::nullopt;
    return parsed.array().at(0);
}

std::optional<QJsonValue> QuorTableFormulaEngine::call(const QString &function, const QJsonArray &arguments,
                                                       Shape shape)
{
    // Serialised on the caller's thread before the lock is taken, so large arguments don't hold up
    // other callers.
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    std::lock_guard guard(m_lock);
    std::optional<QJsonValue> result;
    // Captures locals by reference, which works because both paths below finish run before call()
    // goes on. m_state and m_engine are read and written on the engine thread alone.
    auto run = [&] {
        if (m_state == State::NotMade)
            load();
        if (m_state == State::Loaded)
            result = invoke(function, json);
    };
    // A blocking queued call from the engine thread to itself would never return, so there the
    // work runs directly.
    if (QThread::currentThread() == &m_thread)
        run();
    else
        QMetaObject::invokeMethod(m_context, run, Qt::BlockingQueuedConnection);
    if (!result || !fits(*result, shape))
        return std::nullopt;
    return result;
}

// Not a passive query: it loads the script if no call has done so yet, and blocks until that ends.
// It must be called from a thread other than the engine's.
bool QuorTableFormulaEngine::isLoaded()
{
    std::lock_guard guard(m_lock);
    bool loaded = false;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            if (m_state == State::NotMade)
                load();
            loaded = m_state == State::Loaded;
        },
        Qt::BlockingQueuedConnection);
    return loaded;
}

// One field list's values on one day, as the last run that used it left them.
// Never changed once kept: a later run keeps a new one.
struct QuorTableFormulaCache::Run {
    struct Entry {
        QJsonObject record; // as it was handed in
        QJsonObject cells;  // its cells
        QJsonObject values; // the formula values the script gave for those cells
        QJsonObject out;    // the record with those values
    };
    // Together with today this is the key of a run. The whole field objects are compared, so any
    // change to a field, not just to its formula, starts another run.
    QJsonArray fields;
    QString today;
    QList<Entry> entries;           // in the order of the last run
    QHash<QString, qsizetype> byId; // the first entry of each record id

    // A record's formula values depend on the fields, the day and its own cells
    // alone. Unchanged records share their storage with the last run's, so the
    // comparisons are mostly pointer checks. Tried in turn: the entry after the
    // last one found and the one after that (the records in the same order, with
    // one inserted or deleted before), the same position, the same id (a move).
    qsizetype find(qsizetype next, qsizetype index, const QString &id, const QJsonObject &record,
                   const QJsonObject &cells, bool *sameRecord) const
    {
        qsizetype candidates[4] = {next, next + 1, index, -1};
        if (!id.isEmpty())
            candidates[3] = byId.value(id, -1);
        for (qsizetype k : candidates) {
            if (k < 0 || k >= entries.size())
                continue;
            // All candidates are tried for an identical record before any is tried for equal
            // cells, because an identical record lets the caller take the finished output as it
            // is.
            if (entries[k].record == record) {
                *sameRecord = true;
                return k;
            }
        }
        for (qsizetype k : candidates) {
            // Equal cells in a record that differs elsewhere: the values still hold, but the
            // output must be rebuilt from the new record.
            if (k >= 0 && k < entries.size() && entries[k].cells == cells) {
                *sameRecord = false;
                return k;
            }
        }
        return -1;
    }
};

namespace {

// Makes the formula cells match values exactly: one without a value is removed, so no stale result
// stays behind. With formula ids f1 and f2, values {f1: 3} and stored cells {a: 5, f1: 1, f2: 9},
// the result is {a: 5, f1: 3}.
QJsonObject withValues(const QJsonObject &stored, const QJsonObject &values, const QStringList &formulaIds)
{
    QJsonObject record = stored;
    QJsonObject cells = cellsOf(record);
    for (const QString &id : formulaIds) {
        const auto it = values.constFind(id);
        if (it == values.constEnd())
            cells.remove(id);
        else
            cells.insert(id, *it);
    }
    record.insert(QStringLiteral("cells"), cells);
    return record;
}

constexpr qsizetype kKeptFieldLists = 4;

} // namespace

QuorTableFormulaCache::~QuorTableFormulaCache()
{
    // Null when no run was ever kept here, and then there is no registration to undo.
    if (QuorTableFormulaEngine *engine = m_engine.load())
        engine->detach(this);
}

qsizetype QuorTableFormulaCache::runCount() const
{
    std::lock_guard guard(m_lock);
    return m_runs.size();
}

// Waits for m_cacheLock, so a cache can't go away while records() walks m_caches on another
// thread.
void QuorTableFormulaEngine::detach(QuorTableFormulaCache *cache)
{
    std::lock_guard guard(m_cacheLock);
    m_caches.removeAll(cache);
}

QList<QJsonObject> QuorTableFormulaEngine::records(const QJsonObject &doc, QuorTableFormulaCache *cache)
{
    // From here on such a call acts as one without a cache: it may read this engine's registered
    // caches, and keeps nothing.
    if (cache && cache->m_engine.load() && cache->m_engine.load() != this)
        cache = nullptr; // another engine's values: this script did not compute them
    const QList<QJsonObject> fields = QuorTableDoc::fields(doc);
    const QList<QJsonObject> stored = QuorTableDoc::records(doc);
    QStringList formulaIds;
    QStringList formulas;
    bool anyFormula = false;
    for (const QJsonObject &f : fields) {
        if (f.value(u"type") != QJsonValue(QStringLiteral("formula")))
            continue;
        anyFormula = true;
        if (f.value(u"id").isString())
            formulaIds.append(f.value(u"id").toString());
        if (f.value(u"formula").isString())
            formulas.append(f.value(u"formula").toString());
    }
    if (!anyFormula)
        return stored;

    // Only cells a formula can name cross into the script. Formulas store field
    // ids verbatim, so a field whose id appears in no formula text is never read;
    // a stray match only passes a cell too many.
    QStringList passed = formulaIds;
    for (const QJsonObject &f : fields) {
        const QJsonValue id = f.value(u"id");
        if (!id.isString() || passed.contains(id.toString()))
            continue;
        for (const QString &text : formulas) {
            // A plain substring test: with ids f1 and f12, a formula naming f12 also passes f1.
            if (text.contains(id.toString())) {
                passed.append(id.toString());
                break;
            }
        }
    }

    const QJsonArray fieldArray = QuorTableDoc::toArray(fields);
    // The day is fixed here rather than in the script, so that values kept from
    // an earlier run are never from another day than the ones computed now.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QList<QJsonObject> out(stored.size());
    QList<QJsonObject> values(stored.size());
    QList<QJsonObject> cellsList(stored.size());
    QList<qsizetype> misses;
    {
        using Run = QuorTableFormulaCache::Run;
        // Shared ownership keeps the run alive after the locks are released, even if another
        // thread drops it from its cache meanwhile. It can be read without a lock because a kept
        // run never changes.
        std::shared_ptr<const Run> kept;
        auto findIn = [&](const QuorTableFormulaCache &c) {
            std::lock_guard guard(c.m_lock);
            for (const std::shared_ptr<const Run> &run : c.m_runs) {
                if (run->today == today && run->fields == fieldArray) {
                    kept = run;
                    return;
                }
            }
        };
        if (cache) {
            findIn(*cache);
        } else {
            // Lock order is m_cacheLock first, then a cache's own m_lock. The storing step at the
            // end takes them in the same order; reversing either could deadlock.
            std::lock_guard guard(m_cacheLock);
            for (const QuorTableFormulaCache *c : std::as_const(m_caches)) {
                findIn(*c);
                if (kept)
                    break;
            }
        }
        qsizetype next = 0;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const QJsonObject &record = stored[i];
            cellsList[i] = cellsOf(record);
            const QJsonValue id = record.value(u"id");
            bool sameRecord = false;
            const qsizetype k = kept ? kept->find(next, i, id.isString() ? id.toString() : QString(), record,
                                                  cellsList[i], &sameRecord)
                                     : -1;
            // A miss leaves next where it was. If A, B, C became A, X, B, C, then A moves next to
            // 1, X misses, and B is found at entry 1 straight away.
            if (k < 0) {
                misses.append(i);
                continue;
            }
            next = k + 1;
            const Run::Entry &e = kept->entries[k];
            values[i] = e.values;
            out[i] = sameRecord ? e.out : withValues(record, e.values, formulaIds);
        }
    }

    // With every record matched, as after a pure deletion or move, the script is not called at
    // all.
    if (!misses.isEmpty()) {
        QJsonArray slim;
        for (qsizetype i : misses) {
            const QJsonObject &r = stored[i];
            QJsonObject s;
            if (r.contains(u"id"))
                s.insert(QStringLiteral("id"), r.value(u"id"));
            QJsonObject cells;
            for (const QString &id : passed) {
                const auto it = cellsList[i].constFind(id);
                if (it != cellsList[i].constEnd())
                    cells.insert(id, *it);
            }
            s.insert(QStringLiteral("cells"), cells);
            slim.append(s);
        }
        m_recordsRun += misses.size();
        const QJsonObject options{{QStringLiteral("today"), today}};
        const auto result = call(QStringLiteral("formulaRecords"), QJsonArray{fieldArray, slim, options},
                                 Shape::ObjectList);
        // The stored records go back as they came and nothing is kept, so a failed run never
        // enters the cache.
        if (!result)
            return stored;
        const QJsonArray computed = result->toArray();
        // Results are matched to records by position, so a list of another length can't be
        // assigned.
        if (computed.size() != misses.size())
            return stored;
        for (qsizetype k = 0; k < misses.size(); ++k) {
            // Maps back from the short list: with misses {1, 4}, computed element 1 belongs to
            // record 4.
            const qsizetype i = misses[k];
            const QJsonObject all = cellsOf(computed.at(k).toObject());
            QJsonObject kept;
            // Only formula cells are taken from the script's answer; the other cells come from the
            // stored record.
            for (const QString &id : formulaIds) {
                const auto it = all.constFind(id);
                if (it != all.constEnd())
                    kept.insert(id, *it);
            }
            values[i] = kept;
            out[i] = withValues(stored[i], kept, formulaIds);
        }
    }

    if (!cache)
        return out;
    // Built for all records, reused ones included, and before any lock is taken. Entry i is record
    // i, which the position guesses in find() rely on.
    auto fresh = std::make_shared<QuorTableFormulaCache::Run>();
    fresh->fields = fieldArray;
    fresh->today = today;
    fresh->entries.reserve(stored.size());
    fresh->byId.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        fresh->entries.append({stored[i], cellsList[i], values[i], out[i]});
        const QJsonValue id = stored[i].value(u"id");
        // With duplicate ids the first record keeps the entry.
        if (id.isString() && !fresh->byId.contains(id.toString()))
            fresh->byId.insert(id.toString(), i);
    }
    {
        std::lock_guard registry(m_cacheLock);
        // The first kept run ties the cache to this engine and registers it once; later runs find
        // the engine set and skip this.
        if (!cache->m_engine.load()) {
            cache->m_engine.store(this);
            m_caches.append(cache);
        }
        std::lock_guard guard(cache->m_lock);
        // Drops runs from other days, which can't match again, and the run that the fresh one
        // replaces.
        cache->m_runs.removeIf([&](const std::shared_ptr<const QuorTableFormulaCache::Run> &run) {
            return run->today != today || run->fields == fieldArray;
        });
        cache->m_runs.prepend(std::move(fresh));
        // The newest run sits in front, and reusing a field list moves it there, so the one unused
        // longest is dropped. A fifth field list pushes out the last of the four.
        while (cache->m_runs.size() > kKeptFieldLists)
            cache->m_runs.removeLast();
    }
    return out;
}

// If the script gives no string, the stored formula text is returned, or an empty string when
// there is none.
QString QuorTableFormulaEngine::expression(const QJsonObject &field, const QList<QJsonObject> &fields)
{
    if (const auto result = call(QStringLiteral("editableFormula"), QJsonArray{field, QuorTableDoc::toArray(fields)},
                                 Shape::String))
        return result->toString();
    const QJsonValue stored = field.value(u"formula");
    return stored.isString() ? stored.toString() : QString();
}

QMap<QString, QString> QuorTableFormulaEngine::prepare(const QString &text, const QList<QJsonObject> &fields,
                                                       const QString &fieldId)
{
    const auto result = call(QStringLiteral("prepareFormula"),
                             QJsonArray{text, QuorTableDoc::toArray(fields), fieldId}, Shape::StringObject);
    // A failed call is reported in the same map form as a result, under the key "error", so
    // callers need no separate failure path.
    if (!result)
        return {{QStringLiteral("error"), QStringLiteral("#ERROR!")}};
    QMap<QString, QString> out;
    const QJsonObject o = result->toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

QList<QMap<QString, QString>> QuorTableFormulaEngine::fieldReferences(const QList<QJsonObject> &fields,
                                                                      const QString &fieldId)
{
    QList<QMap<QString, QString>> out;
    const auto result = call(QStringLiteral("fieldReferences"), QJsonArray{QuorTableDoc::toArray(fields), fieldId},
                             Shape::StringObjectList);
    // A failed call gives an empty list, the same as a field without references.
    if (!result)
        return out;
    for (const QJsonValue &e : result->toArray()) {
        QMap<QString, QString> entry;
        const QJsonObject o = e.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            entry.insert(it.key(), it.value().toString());
        out.append(entry);
    }
    return out;
}

namespace QuorTableFormula {

QList<QJsonObject> records(const QJsonObject &doc, QuorTableFormulaCache *cache)
{
    // Tables without formula fields, the common case, never wake the engine.
    bool anyFormula = false;
    // Checked before shared(), whose first use creates the engine object and starts its thread.
    // The engine's own records() repeats the check for those who call it directly.
    for (const QJsonObject &f : QuorTableDoc::fields(doc)) {
        if (f.value(u"type") == QJsonValue(QStringLiteral("formula"))) {
            anyFormula = true;
            break;
        }
    }
    if (!anyFormula)
        return QuorTableDoc::records(doc);
    return QuorTableFormulaEngine::shared().records(doc, cache);
}

QString expression(const QJsonObject &field, const QList<QJsonObject> &fields)
{
    return QuorTableFormulaEngine::shared().expression(field, fields);
}

QMap<QString, QString> prepare(const QString &text, const QList<QJsonObject> &fields, const QString &fieldId)
{
    return QuorTableFormulaEngine::shared().prepare(text, fields, fieldId);
}

std::optional<QJsonValue> call(const QString &function, const QJsonArray &arguments,
                               QuorTableFormulaEngine::Shape shape)
{
    return QuorTableFormulaEngine::shared().call(function, arguments, shape);
}

} // namespace QuorTableFormula
