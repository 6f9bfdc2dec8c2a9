#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

template <class T> class QFutureWatcher;
class QuorTableFormulaCache;

// The records a table's view shows (filtered, searched, sorted, with formula
// values), kept per document revision. A table with formula fields is run
// off the main thread: the formula engine takes long enough over a large
// table that waiting for it on every keystroke would stall typing. The newest
// request wins; an older run still in flight is never published after it.
class QuorTableShownRecords : public QObject {
    Q_OBJECT
public:
    explicit QuorTableShownRecords(QObject *parent = nullptr);
    ~QuorTableShownRecords() override;

    // Computes the shown records of `doc` at `revision`: at once when the table
    // has no formula field, else in the background, reading and keeping formula
    // values in `cache` (the table's own, which the run holds until it ends),
    // started once the event loop turns.
    void request(const QJsonObject &doc, qint64 revision, std::shared_ptr<QuorTableFormulaCache> cache = {});
    // The last finished run.
    const QList<QJsonObject> &records() const { return m_records; }
    // The document that run read: the stored records the shown ones were made from.
    const QJsonObject &document() const { return m_document; }
    qint64 revision() const { return m_revision; }
    // A background run is in flight or waiting.
    bool isRunning() const { return m_running || m_waiting.has_value(); }

    static bool hasFormulaField(const QJsonObject &doc);

signals:
    void updated();

private:
    void start(const QJsonObject &doc, qint64 revision, std::shared_ptr<QuorTableFormulaCache> cache);
    void finished();

    QList<QJsonObject> m_records;
    QJsonObject m_document;
    qint64 m_revision = -1;
    QJsonObject m_runningDocument;
    bool m_running = false;
    qint64 m_runningRevision = -1;
    struct Waiting {
        QJsonObject doc;
        qint64 revision = -1;
        std::shared_ptr<QuorTableFormulaCache> cache;
    };
    std::optional<Waiting> m_waiting;
    bool m_startQueued = false;
    QFutureWatcher<QList<QJsonObject>> *m_watcher = nullptr;
};
