#include "QuorTableSession.h"

#include "QuorTableDoc.h"
#include "QuorTableFormula.h"
#include "Support/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

QuorTableSession::QuorTableSession(QObject *parent)
    : QObject(parent), m_formulaCache(std::make_shared<QuorTableFormulaCache>())
{
}

void QuorTableSession::bumpRevision()
{
    ++m_revision;
    emit revisionChanged();
}

void QuorTableSession::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    emit readOnlyChanged();
}

qint64 QuorTableSession::measuredSize(const QJsonObject &doc)
{
    const QJsonValue recordsValue = doc.value(u"records");
    if (!recordsValue.isArray())
        return QuorTableDoc::jsonSize(doc);
    const QJsonArray records = recordsValue.toArray();
    QJsonObject shell = doc;
    shell.insert(QStringLiteral("records"), QJsonArray());
    // The shell (fields, views) is as large as when it last was equal: equal JSON values
    // write the same compact text. A keystroke in a cell leaves it as it was, and
    // comparing it costs a small part of writing it.
    if (m_shellBytes < 0 || shell != m_shell) {
        m_shellBytes = QuorTableDoc::jsonSize(shell);
        m_shell = shell;
    }
    // Compact JSON writes a value the same wherever it stands, so the whole is the
    // shell with an empty list, each record, and the commas between them.
    qint64 total = m_shellBytes + std::max<qsizetype>(records.size() - 1, 0);
    // A record is looked for at its own position first (an edit leaves every other
    // record where it was, sharing its storage, so the check is a pointer compare),
    // then by id (records added, deleted or moved before it).
    QHash<QString, qsizetype> byId;
    bool indexed = false;
    auto kept = [&](qsizetype at, const QJsonObject &record) -> const RecordSize * {
        if (at >= 0 && at < m_recordSizes.size() && m_recordSizes[at].isObject && m_recordSizes[at].record == record)
            return &m_recordSizes[at];
        return nullptr;
    };
    // As many records as last time (a cell edit): the sizes are rewritten where they stand,
    // only at the positions whose record changed. Every kept size is of an equal record,
    // so one rewritten before a later record looks for it by id is only measured again.
    const bool inPlace = records.size() == m_recordSizes.size();
    QList<RecordSize> next;
    if (!inPlace)
        next.reserve(records.size());
    const auto keep = [&](qsizetype i, RecordSize size) {
        total += size.bytes;
        if (inPlace)
            m_recordSizes[i] = std::move(size);
        else
            next.append(std::move(size));
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonValue value = records.at(i);
        if (!value.isObject()) {
            keep(i, {QJsonObject(), QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2, false});
            continue;
        }
        const QJsonObject record = value.toObject();
        const RecordSize *cached = kept(i, record);
        if (inPlace && cached) {
            total += cached->bytes; // at its own position, as it was
            continue;
        }
        if (!cached) {
            const QJsonValue idValue = record.value(u"id");
            // A record edited where it stands keeps its id there: only a record
            // that came from elsewhere is looked for by id.
            const bool editedInPlace = i < m_recordSizes.size() && m_recordSizes[i].isObject
                && m_recordSizes[i].record.value(u"id") == idValue;
            if (idValue.isString() && !editedInPlace) {
                if (!indexed) {
                    indexed = true;
                    byId.reserve(m_recordSizes.size());
                    for (qsizetype k = 0; k < m_recordSizes.size(); ++k) {
                        const QJsonValue id = m_recordSizes[k].record.value(u"id");
                        if (m_recordSizes[k].isObject && id.isString() && !byId.contains(id.toString()))
                            byId.insert(id.toString(), k);
                    }
                }
                cached = kept(byId.value(idValue.toString(), -1), record);
            }
        }
        const qint64 bytes = cached ? cached->bytes : QuorTableDoc::jsonSize(record);
        keep(i, {record, bytes, true});
    }
    if (!inPlace)
        m_recordSizes = std::move(next);
    return total;
}

bool QuorTableSession::mutate(const std::optional<QString> &key, const Edit &edit)
{
    if (m_readOnly)
        return false;
    QJsonObject copy = m_document;
    edit(copy);
    if (copy == m_document)
        return false;
    const qint64 bytes = measuredSize(copy);
    if (bytes < 0 || bytes > kMaxDocumentBytes) {
        if (!limitErrorText.isEmpty())
            setError(limitErrorText);
        if (!statusErrorText.isEmpty())
            setStatus(statusErrorText);
        return false;
    }
    if (!m_error.isEmpty())
        setError(QString());
    const QDateTime now = Clock::shared().now();
    const bool merge = key && m_lastEditKey && *key == *m_lastEditKey && m_lastEditTime.isValid()
        && m_lastEditTime.msecsTo(now) <= kMergeWindowMs;
    if (!merge) {
        m_past.append({m_document, m_currentBytes});
        m_pastBytes += m_currentBytes;
        while (!m_past.isEmpty() && (m_past.size() > kMaxHistoryEntries || m_pastBytes > kMaxHistoryBytes))
            m_pastBytes -= m_past.takeFirst().bytes;
    }
    m_lastEditKey = key;
    m_lastEditTime = now;
    m_future.clear();
    m_futureBytes = 0;
    m_document = copy;
    m_cachedVisibleRecords.reset();
    m_cachedVisibleCount.reset();
    m_currentBytes = bytes;
    bumpRevision();
    return true;
}

void QuorTableSession::step(QList<HistoryEntry> &source, qint64 &sourceTotal, QList<HistoryEntry> &target,
                            qint64 &targetTotal)
{
    if (m_readOnly || source.isEmpty())
        return;
    const HistoryEntry entry = source.takeLast();
    sourceTotal -= entry.bytes;
    target.append({m_document, m_currentBytes});
    targetTotal += m_currentBytes;
    m_document = entry.doc;
    m_cachedVisibleRecords.reset();
    m_cachedVisibleCount.reset();
    m_currentBytes = entry.bytes;
    m_lastEditKey.reset();
    syncQuery();
    bumpRevision();
}

void QuorTableSession::undo()
{
    step(m_past, m_pastBytes, m_future, m_futureBytes);
}

void QuorTableSession::redo()
{
    step(m_future, m_futureBytes, m_past, m_pastBytes);
}

void QuorTableSession::addField(const QString &name, std::optional<qsizetype> boundary)
{
    QSet<QString> before;
    for (const QJsonObject &f : QuorTableDoc::fields(m_document))
        before.insert(f.value(u"id").toString());
    mutate(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::addField(doc, name, boundary); });
    std::optional<QString> added;
    for (const QJsonObject &f : QuorTableDoc::fields(m_document)) {
        const QJsonValue id = f.value(u"id");
        if (id.isString() && (before.isEmpty() || !before.contains(id.toString()))) {
            added = id.toString();
            break;
        }
    }
    setFocusField(added);
}

void QuorTableSession::addRecord(const std::optional<QString> &beforeId, const std::optional<QString> &fieldId)
{
    QSet<QString> before;
    for (const QJsonObject &r : QuorTableDoc::records(m_document)) {
        const QJsonValue id = r.value(u"id");
        if (id.isString())
            before.insert(id.toString());
    }
    mutate(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::addRecord(doc, beforeId); });
    std::optional<QString> added;
    for (const QJsonObject &r : QuorTableDoc::records(m_document)) {
        const QJsonValue id = r.value(u"id");
        if (id.isString() && (before.isEmpty() || !before.contains(id.toString()))) {
            added = id.toString();
            break;
        }
    }
    if (!added)
        return;
    std::optional<QString> field = fieldId;
    if (!field) {
        const QList<QJsonObject> shown = QuorTableDoc::visibleFields(m_document);
        if (!shown.isEmpty() && shown.first().value(u"id").isString())
            field = shown.first().value(u"id").toString();
    }
    if (!field)
        return;
    setFocusCell(*added + u':' + *field);
}

void QuorTableSession::replace(const QJsonObject &document, bool remember)
{
    if (remember) {
        mutate(std::nullopt, [&](QJsonObject &doc) { doc = document; });
        return;
    }
    m_document = document;
    m_cachedVisibleRecords.reset();
    m_cachedVisibleCount.reset();
    m_currentBytes = std::max<qint64>(measuredSize(document), 0);
    syncQuery();
    m_past.clear();
    m_future.clear();
    m_pastBytes = 0;
    m_futureBytes = 0;
    // A fresh document starts a fresh stream: a keyed edit right after a reload
    // must be its own undo step, or the reload would absorb it.
    m_lastEditKey.reset();
    bumpRevision();
}

void QuorTableSession::syncQuery()
{
    const QJsonValue q = QuorTableDoc::view(m_document).value(u"query");
    setQuery(q.isString() ? q.toString() : QString());
}

void QuorTableSession::clearFilters()
{
    mutate(std::nullopt, [](QJsonObject &doc) {
        QJsonObject v = QuorTableDoc::view(doc);
        v.insert(QStringLiteral("query"), QString());
        v.insert(QStringLiteral("filters"), QJsonArray{});
        QuorTableDoc::replaceView(v, doc);
    });
    setQuery(QString());
}

const QList<QJsonObject> &QuorTableSession::visibleRecords()
{
    if (!m_cachedVisibleRecords)
        m_cachedVisibleRecords = QuorTableDoc::filteredRecords(m_document, m_formulaCache.get());
    return *m_cachedVisibleRecords;
}

qsizetype QuorTableSession::visibleCount()
{
    if (m_cachedVisibleRecords)
        return m_cachedVisibleRecords->size();
    if (!m_cachedVisibleCount) {
        m_cachedVisibleCount = QuorTableDoc::showsEveryRecord(m_document)
            ? QuorTableDoc::recordCount(m_document)
            : QuorTableDoc::filteredOrder(m_document, m_formulaCache.get()).size();
    }
    return *m_cachedVisibleCount;
}
