#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class ScriptEngine;
class QuorTableFormulaEngine;

// The formula values of one open table's last runs (a few field lists: the
// table and its undo steps), so that an edit runs the script over the records
// it changed. The table's session holds it, so the values go when the table
// closes. Any thread may use it; the engine it is used with must outlive it.
class QuorTableFormulaCache {
public:
    QuorTableFormulaCache() = default;
    ~QuorTableFormulaCache();
    QuorTableFormulaCache(const QuorTableFormulaCache &) = delete;
    QuorTableFormulaCache &operator=(const QuorTableFormulaCache &) = delete;

    // Runs kept, for tests.
    qsizetype runCount() const;

private:
    friend class QuorTableFormulaEngine;
    struct Run;
    mutable std::mutex m_lock;
    QList<std::shared_ptr<const Run>> m_runs;
    std::atomic<QuorTableFormulaEngine *> m_engine = nullptr; // the engine that filled it, which also reads it for callers without one
};

// One loaded formula script in its own script engine. The engine lives on a
// dedicated thread with a large stack (deep formulas recurse, and a script
// engine may only be used on the thread that made it); every call is
// marshalled there and serialised by one lock, so any thread may call.
//
// The engine is made by the first call and never again: a script that fails
// to load stays failed for the life of this object.
class QuorTableFormulaEngine {
public:
    enum class Shape {
        String,           // a string
        StringObjectList, // a list of objects whose values are all strings
        ObjectList,       // a list of objects
        StringObject,     // an object whose values are all strings
    };

    // `scriptPath` is a file or resource path; `extraSource` is evaluated after
    // the script (benchmarks add their baseline there).
    explicit QuorTableFormulaEngine(QString scriptPath, QString extraSource = {});
    ~QuorTableFormulaEngine();
    QuorTableFormulaEngine(const QuorTableFormulaEngine &) = delete;
    QuorTableFormulaEngine &operator=(const QuorTableFormulaEngine &) = delete;

    // The process-wide engine over the shipped script ":/scripts/formula.js".
    static QuorTableFormulaEngine &shared();

    // The result in the expected shape, or nothing: no engine, a missing
    // function, a thrown exception or a result of another shape.
    std::optional<QJsonValue> call(const QString &function, const QJsonArray &arguments, Shape shape);
    bool isLoaded();

    // The records with their formula values. Values kept in `cache` for the
    // same fields, day and cells are reused and this run is kept there: an edit
    // runs the script over the records it changed, not the table. Without a
    // cache the values kept for the open tables are read and nothing is kept.
    QList<QJsonObject> records(const QJsonObject &doc, QuorTableFormulaCache *cache = nullptr);
    // How many records went through the script since this engine was made, for tests of the reuse.
    qint64 recordsRun() const { return m_recordsRun; }
    QString expression(const QJsonObject &field, const QList<QJsonObject> &fields);
    QMap<QString, QString> prepare(const QString &text, const QList<QJsonObject> &fields, const QString &fieldId);
    QList<QMap<QString, QString>> fieldReferences(const QList<QJsonObject> &fields, const QString &fieldId);

private:
    enum class State { NotMade, Loaded, Failed };
    void load();                                     // on the engine thread
    std::optional<QJsonValue> invoke(const QString &function, const QByteArray &arguments); // on the engine thread
    friend class QuorTableFormulaCache;
    void detach(QuorTableFormulaCache *cache);

    QString m_scriptPath;
    QString m_extraSource;
    std::mutex m_lock;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread; calls are queued to it
    ScriptEngine *m_engine = nullptr; // made and deleted on m_thread
    State m_state = State::NotMade;
    // The live caches this engine filled: read by callers without a cache (a save's body text).
    std::mutex m_cacheLock;
    QList<QuorTableFormulaCache *> m_caches;
    std::atomic<qint64> m_recordsRun = 0;
};

// The formula bridge of the table model, over the shared engine.
namespace QuorTableFormula {

QList<QJsonObject> records(const QJsonObject &doc, QuorTableFormulaCache *cache = nullptr);
QString expression(const QJsonObject &field, const QList<QJsonObject> &fields);
QMap<QString, QString> prepare(const QString &text, const QList<QJsonObject> &fields, const QString &fieldId);
std::optional<QJsonValue> call(const QString &function, const QJsonArray &arguments,
                               QuorTableFormulaEngine::Shape shape);

} // namespace QuorTableFormula
