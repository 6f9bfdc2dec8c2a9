#pragma once

#include <QCache>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QThreadPool;

struct DocCodeSegment {
    QString text;
    QString cls;
    friend bool operator==(const DocCodeSegment &, const DocCodeSegment &) = default;
};
using DocCodeSegments = QList<DocCodeSegment>;

// Colours code blocks with highlight.js running in a script engine. Results
// are cached by (language, code); blocks past kLongCode characters are
// highlighted on a worker thread with an engine of its own, so a long block
// never stalls typing or scrolling. Main thread only, apart from that worker.
class DocCodeHighlight : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kLongCode = 4000;

    static DocCodeHighlight &shared();

    // The segments of the code, running the script now when they are not
    // cached; nothing when the code is empty or cannot be highlighted.
    std::optional<DocCodeSegments> segments(const QString &code, const QString &language);
    // What the cache holds, without running anything; `known` tells whether
    // the pair has been highlighted at all.
    std::optional<DocCodeSegments> cached(const QString &code, const QString &language, bool *known) const;
    // Whether segments() would run the script on this thread for a long time.
    static bool isLong(const QString &code) { return code.size() > kLongCode; }
    // Highlights on the worker and calls `done` on the main thread once the
    // result is cached; nothing happens when `context` is gone by then.
    void request(const QString &code, const QString &language, QObject *context, std::function<void()> done);

    // The script's answer as segments, or nothing when its shape is wrong or
    // its texts do not join back to the code.
    static std::optional<DocCodeSegments> accept(const QVariant &result, const QString &code);
    // The colour bucket of a class name ("" when it has none) and its colour.
    static QString bucket(const QString &cls);
    static QColor bucketColor(const QString &bucket);
    // Runs the script in a fresh engine; for the worker and for tests.
    static std::optional<DocCodeSegments> runOnce(const QString &code, const QString &language);

private:
    DocCodeHighlight();
    ~DocCodeHighlight() override;
    void store(const QString &key, const std::optional<DocCodeSegments> &value);

    class Engine;
    std::unique_ptr<Engine> m_engine;
    QCache<QString, std::optional<DocCodeSegments>> m_cache;
    QThreadPool *m_pool;
    QHash<QString, QList<std::pair<QPointer<QObject>, std::function<void()>>>> m_waiting;
};
