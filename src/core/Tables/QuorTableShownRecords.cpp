#include "QuorTableShownRecords.h"

#include "QuorTableDoc.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

QuorTableShownRecords::QuorTableShownRecords(QObject *parent)
    : QObject(parent), m_watcher(new QFutureWatcher<QList<QJsonObject>>(this))
{
    connect(m_watcher, &QFutureWatcher<QList<QJsonObject>>::finished, this, &QuorTableShownRecords::finished);
}

QuorTableShownRecords::~QuorTableShownRecords()
{
    // The run holds only its own copy of the document; waiting keeps the engine's
    // queue from outliving the watcher that would read its result.
    m_watcher->waitForFinished();
}

bool QuorTableShownRecords::hasFormulaField(const QJsonObject &doc)
{
    for (const QJsonObject &f : QuorTableDoc::fields(doc)) {
        if (f.value(u"type") == QJsonValue(QStringLiteral("formula")))
            return true;
    }
    return false;
}

void QuorTableShownRecords::request(const QJsonObject &doc, qint64 revision, std::shared_ptr<QuorTableFormulaCache> cache)
{
    if (!hasFormulaField(doc)) {
        // A run in flight is older than this one: drop its result when it lands.
        m_waiting.reset();
        m_runningRevision = -1;
        m_records = QuorTableDoc::filteredRecords(doc);
        m_document = doc;
        m_revision = revision;
        emit updated();
        return;
    }
    // The newest request waits for the run in flight, or else for the loop to turn: the
    // edit's own frame is painted before the run starts taking a core and memory from it.
    m_waiting = Waiting{doc, revision, std::move(cache)};
    if (m_running || m_startQueued)
        return;
    m_startQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_startQueued = false;
            if (m_running || !m_waiting)
                return;
            Waiting next = std::move(*m_waiting);
            m_waiting.reset();
            start(next.doc, next.revision, std::move(next.cache));
        },
        Qt::QueuedConnection);
}

void QuorTableShownRecords::start(const QJsonObject &doc, qint64 revision, std::shared_ptr<QuorTableFormulaCache> cache)
{
    m_running = true;
    m_runningRevision = revision;
    m_runningDocument = doc;
    // A record made as the last published run made it is handed back as that run's own
    // object: whoever shows them sees at a glance (shared storage) which records
    // changed, and reads only those, while the comparison stays off the main thread.
    m_watcher->setFuture(QtConcurrent::run([doc, cache, previous = m_records] {
        QList<QJsonObject> records = QuorTableDoc::filteredRecords(doc, cache.get());
        for (qsizetype i = 0; i < records.size() && i < previous.size(); ++i) {
            if (records.at(i) == previous.at(i))
                records[i] = previous.at(i);
        }
        return records;
    }));
}

void QuorTableShownRecords::finished()
{
    const QList<QJsonObject> result = m_watcher->future().result();
    m_running = false;
    const bool publish = m_runningRevision > m_revision;
    if (publish) {
        m_records = result;
        m_document = m_runningDocument;
        m_revision = m_runningRevision;
    }
    if (m_waiting) {
        Waiting next = std::move(*m_waiting);
        m_waiting.reset();
        start(next.doc, next.revision, std::move(next.cache));
    }
    if (publish)
        emit updated();
}
