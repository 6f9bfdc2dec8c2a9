/*
 * Shows a chat thread from the backend and follows its newest run until that run ends, with
 * switching, stopping and retrying around it. open() cancels the current work task and starts
 * loadThread(), which repeats snapshot() while the room is busy; idlePollLoop() calls the same
 * snapshot() while it is not. The coroutines share the room's members, so after a wait they check
 * that the room still exists. Before applying what they read, they compare thread, turn or
 * generation with the values noted at their start, and drop results that belong to an earlier
 * state.
 */
#include "AgentChat/NativeChatRoom.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QJsonArray>
#include <QUrl>

namespace {
// A reply that is not an array gives an empty list, and entries that are not objects are skipped:
// [{...}, 3] gives one row. Callers must test isEmpty() before first().
QList<QJsonObject> objectRows(const QJsonValue &reply)
{
    QList<QJsonObject> rows;
    if (!reply.isArray())
        return rows;
    for (const QJsonValue &v : reply.toArray())
        if (v.isObject())
            rows.append(v.toObject());
    return rows;
}

} // namespace

// Builds one line per message so that two transcripts can be compared cheaply. A message "a" with
// 5 graphemes, 2 blocks, no citations, no feedback and one card status "done" gives
// "a|5|2|0|-|done". The text counts by its length, not its wording.
QString NativeChatRoom::transcriptSignature(const QList<ChatMessage> &messages)
{
    QStringList lines;
    lines.reserve(messages.size());
    for (const ChatMessage &m : messages) {
        QStringList statuses;
        for (const QJsonObject &card : m.blocks)
            if (card.value(u"action_status").isString())
                statuses.append(card.value(u"action_status").toString());
        lines.append(QStringList{m.id, QString::number(TextUtil::graphemeCount(m.content)), QString::number(m.blocks.size()),
                                 QString::number(m.citations.size()),
                                 m.feedback ? QString::number(*m.feedback) : QStringLiteral("-"), statuses.join(QLatin1Char(','))}
                         .join(QLatin1Char('|')));
    }
    return lines.join(QLatin1Char('\n'));
}

// Restarts the stuck timer only when the run or its status changes. Repeated snapshots with the
// same pair leave m_watchedSinceMs alone, so the waiting time adds up across polls; a move from
// queued to running starts it again.
void NativeChatRoom::noteRunStatus(const std::optional<QString> &runID, const QString &status)
{
    const qint64 now = Clock::shared().monotonicMs();
    if (m_watchedRun != runID || m_watchedStatus != status) {
        m_watchedRun = runID;
        m_watchedStatus = status;
        m_watchedSinceMs = now;
    }
}

// Reaching stuckRunMs exactly already counts as stuck. An idle room is never stuck, however old
// the last status is.
bool NativeChatRoom::runLooksStuck() const
{
    return m_busy && Clock::shared().monotonicMs() - m_watchedSinceMs >= stuckRunMs;
}

// m_runID stays set, so a later retry() first asks the server what became of this run instead of
// sending again at once.
void NativeChatRoom::failStuckRun()
{
    // The server never moved the run on; show it as failed so the retry is offered.
    flushReveal();
    setBusy(false);
    setProgressIfDifferent(QString());
    setError(AC::t(AC::Key::replyFailed));
}

// Reads messages, newest run and title, applies them together, then fetches the state of the
// proposals named in the cards and merges it in. A failed read of messages, run or proposals is
// thrown to the caller. A null task is accepted and simply cannot be cancelled.
QCoro::Task<void> NativeChatRoom::snapshot(QString threadID, ChatTaskHandle task)
{
    // Taken before the first await: the room may be destroyed while a request is under way, and no
    // member may be touched once this has expired.
    const Life alive = life();
    if (!isUuidText(threadID))
        co_return; // never put a foreign text into a filter
    // A turn sent while this snapshot was loading owns busy, runID and the
    // transcript; what was read before it began is stale.
    const quint64 turn = m_turnSerial;
    const QString id = queryValue(threadID);
    const QJsonValue messageReply = co_await api(QStringLiteral("rest/v1/agent_messages?thread_id=eq.") + id +
                                                     QStringLiteral("&select=id,role,content,blocks,citations,created_at,agent_message_feedback(rating)&order=sequence.asc"),
                                                 std::nullopt, {}, {}, task);
    if (alive.expired())
        co_return;
    const QJsonValue runReply = co_await api(QStringLiteral("rest/v1/agent_runs?thread_id=eq.") + id +
                                                 QStringLiteral("&select=id,status,outcome&order=created_at.desc&limit=1"),
                                             std::nullopt, {}, {}, task);
    if (alive.expired())
        co_return;
    // The title is optional: if its read fails, the old title stays and the snapshot goes on with
    // the messages and the run.
    try {
        const QJsonValue titleReply = co_await api(QStringLiteral("rest/v1/agent_threads?id=eq.") + id + QStringLiteral("&deleted_at=is.null&select=title"),
                                                   std::nullopt, {}, {}, task);
        if (alive.expired())
            co_return;
        const QList<QJsonObject> rows = objectRows(titleReply);
        if (!rows.isEmpty() && rows.first().value(u"title").isString()) {
            const QString title = rows.first().value(u"title").toString();
            if (!title.isEmpty() && title != m_threadTitle)
                setThreadTitle(title);
        }
    } catch (...) {
        if (alive.expired())
            co_return;
    }
    // The catch above also swallows a cancellation, so it is raised again here before anything is
    // applied.
    if (task && task->isCancelled())
        throw CancelledError{};
    // With turn 4 noted at the start and m_turnSerial now 5, the messages and run status just read
    // are dropped.
    if (!m_threadID || *m_threadID != threadID || m_turnSerial != turn)
        co_return;

    const QList<QJsonObject> runs = objectRows(runReply);
    const QString status = runs.isEmpty() ? QString() : runs.first().value(u"status").toString();
    // Any other status, and the empty one used when the thread has no run, counts as finished. An
    // active status therefore implies that runs has a first row, which the next step relies on.
    const bool active = status == QLatin1String("queued") || status == QLatin1String("running");
    if (active && runs.first().value(u"id").isString())
        m_runID = runs.first().value(u"id").toString();
    else
        m_runID.reset();
    // Must happen on each applied snapshot, as loadThread() asks runLooksStuck() right after it.
    noteRunStatus(m_runID, status);
    // A progress text already on show is kept while the run is active; the general one only fills
    // an empty place.
    if (active && m_progress.isEmpty())
        setProgress(AC::t(AC::Key::thinking));
    else if (!active && !m_progress.isEmpty())
        setProgress(QString());

    QList<ChatMessage> loaded;
    for (const QJsonObject &row : objectRows(messageReply))
        loaded.append(ChatMessage::fromRow(row));
    // Equal signatures leave the list untouched. Card statuses merged in further down count too,
    // so rows that still carry an older status are set and merged afresh.
    if (transcriptSignature(loaded) != transcriptSignature(m_messages))
        setMessages(loaded);
    setBusy(active);
    // Nothing was awaited since the last check; this one covers the room going away during the
    // setters above.
    if (alive.expired())
        co_return;

    // Only UUID texts are collected, because they become part of the filter in the next request.
    // Cards without a usable id are left as they are.
    QStringList proposalIDs;
    for (const ChatMessage &m : std::as_const(m_messages))
        for (const QJsonObject &card : m.blocks)
            if (card.value(u"proposal_id").isString() && isUuidText(card.value(u"proposal_id").toString()))
                proposalIDs.append(card.value(u"proposal_id").toString());
    if (proposalIDs.isEmpty())
        co_return;
    QStringList encoded;
    for (const QString &p : std::as_const(proposalIDs))
        encoded.append(queryValue(p));
    // One request covers all cards: ids a and b give the filter id=in.(a,b).
    const QJsonValue proposalReply = co_await api(QStringLiteral("rest/v1/agent_action_proposals?id=in.(") + encoded.join(QLatin1Char(',')) +
                                                      QStringLiteral(")&select=id,status,result,artifact_id"),
                                                  std::nullopt, {}, {}, task);
    if (alive.expired())
        co_return;
    if (task && task->isCancelled())
        throw CancelledError{};
    // The proposal request was another wait, so thread and turn are compared again before the
    // cards are changed.
    if (!m_threadID || *m_threadID != threadID || m_turnSerial != turn)
        co_return;
    const QList<QJsonObject> proposals = objectRows(proposalReply);
    // The merge works on a copy, so the room's list changes once, at the end, and not card by
    // card.
    QList<ChatMessage> next = m_messages;
    const qsizetype count = next.size();
    for (qsizetype i = 0; i < count; ++i) {
        for (QJsonObject &card : next[i].blocks) {
            const QJsonValue pid = card.value(u"proposal_id");
            if (!pid.isString())
                continue;
            for (const QJsonObject &row : proposals) {
                if (row.value(u"id").toVariant().toString() != pid.toString())
                    continue;
                // The proposal row overrules the card: a field missing from the row is removed
                // from the card, while a JSON null is copied as null. The artifact id differs: it
                // is only replaced by a text and never removed. A card without a matching row
                // keeps its values.
                if (row.contains(u"status") && !row.value(u"status").isUndefined())
                    card.insert(u"action_status", row.value(u"status"));
                else
                    card.remove(u"action_status");
                if (row.contains(u"result"))
                    card.insert(u"action_result", row.value(u"result"));
                else
                    card.remove(u"action_result");
                if (row.value(u"artifact_id").isString())
                    card.insert(u"artifact_id", row.value(u"artifact_id"));
                break;
            }
        }
    }
    setMessages(std::move(next));
}

// Cancels the old work and renews the generation first, so that a stopTask() or retryTask() still
// waiting for its reply sees that the room has moved on.
void NativeChatRoom::open(const QString &id)
{
    cancelTask(m_work);
    m_generation = QUuid::createUuid();
    m_threadID = id;
    loadUsage();
    m_pending.reset();
    setMessages({});
    setThreadTitle(QString());
    resetReveal();
    setError(QString());
    setLoading(true);
    // The stuck timer starts at opening, so a run that was already old gets the full stuckRunMs
    // from now.
    m_watchedRun.reset();
    m_watchedStatus.clear();
    m_watchedSinceMs = Clock::shared().monotonicMs();
    // The handle is stored before the coroutine starts, so that a later open(), newChat() or stop
    // can cancel it.
    m_work = newTask();
    loadThread(id, m_work);
}

// Ends when the run is finished, looks stuck, or the task is cancelled. Unlike snapshot(), it
// needs a task that is not null.
QCoro::Task<void> NativeChatRoom::loadThread(QString id, ChatTaskHandle task)
{
    const Life alive = life();
    try {
        // Another kind of id skips the title request, and snapshot() returns for it without a
        // request as well.
        if (isUuidText(id)) {
            const QJsonValue titleReply = co_await api(QStringLiteral("rest/v1/agent_threads?id=eq.") + queryValue(id) +
                                                           QStringLiteral("&deleted_at=is.null&select=title"),
                                                       std::nullopt, {}, {}, task);
            if (alive.expired())
                co_return;
            const QList<QJsonObject> rows = objectRows(titleReply);
            if (!rows.isEmpty())
                setThreadTitle(rows.first().value(u"title").toString());
        }
        if (task->isCancelled())
            co_return;
        for (;;) {
            co_await snapshot(id, task);
            if (alive.expired())
                co_return;
            setLoading(false);
            if (m_busy) {
                if (runLooksStuck()) {
                    failStuckRun();
                    co_return;
                }
                // A sleep cut short goes to the catch below, which leaves quietly when the task
                // was cancelled.
                if (!co_await Clock::shared().sleep(std::chrono::milliseconds(followIntervalMs), task.get()))
                    throw CancelledError{};
                if (alive.expired())
                    co_return;
            }
            // Busy is read again after the sleep, since other code may have ended the turn
            // meanwhile.
            if (!m_busy || task->isCancelled())
                break;
        }
    } catch (...) {
        // A cancelled task must not write anything: whoever cancelled it may already have put
        // another thread in the room. Other failures are shown and end both busy and loading, or
        // the room would appear to work forever.
        if (alive.expired() || task->isCancelled())
            co_return;
        setError(describe(std::current_exception()));
        setBusy(false);
        setLoading(false);
    }
}

void NativeChatRoom::newChat()
{
    // Must come before m_runID is reset. The request is not awaited, so the room empties at once.
    if (m_busy && m_runID)
        cancelRunQuietly(*m_runID);
    cancelTask(m_work);
    m_generation = QUuid::createUuid();
    setMessages({});
    m_threadID.reset();
    m_runID.reset();
    m_pending.reset();
    setThreadTitle(QString());
    resetReveal();
    setDraft(QString());
    setError(QString());
    setReferences({});
    setBusy(false);
    setLoading(false);
    m_failedDraft.clear();
    m_failedReferences.clear();
}

// Uses a task of its own, so cancelling m_work does not abort the request. Errors are dropped
// because the room has left this run, and no member is touched after the wait.
QCoro::Task<void> NativeChatRoom::cancelRunQuietly(QString runID)
{
    try {
        co_await api(QStringLiteral("rest/v1/rpc/request_agent_run_cancel"), chatBody(QStringLiteral("p_run_id"), QJsonValue(runID)), {}, {}, newTask());
    } catch (...) {
    }
}

// Without a run id there is nothing to cancel on the server yet; the request is only noted in
// m_stopRequested and shown as progress.
void NativeChatRoom::stop()
{
    m_stopRequested = true;
    if (m_runID) {
        stopTask(*m_runID, m_threadID, m_generation);
        return;
    }
    setProgressIfDifferent(AC::t(AC::Key::stopping));
}

// Local following ends only after the server accepted the cancel. If that request fails, the error
// is shown and m_work keeps running.
QCoro::Task<void> NativeChatRoom::stopTask(QString runID, std::optional<QString> threadID, QUuid generation)
{
    const Life alive = life();
    try {
        co_await api(QStringLiteral("rest/v1/rpc/request_agent_run_cancel"), chatBody(QStringLiteral("p_run_id"), QJsonValue(runID)), {}, {}, newTask());
    } catch (...) {
        if (alive.expired())
            co_return;
        setError(describe(std::current_exception()));
        co_return;
    }
    if (alive.expired())
        co_return;
    // The user may have switched threads while the cancel was in flight: then
    // the room shows something else, which this stop must leave alone.
    if (m_generation != generation || m_threadID != threadID)
        co_return;
    cancelTask(m_work);
    m_pending.reset();
    // open() does not clear busy itself. The snapshot it leads to sets busy again if the server
    // still reports the run as active.
    setBusy(false);
    if (threadID)
        open(*threadID);
}

// Calling it again while a handle exists does nothing, so two loops never poll side by side.
void NativeChatRoom::startIdlePolling()
{
    if (m_idlePoll)
        return;
    m_idlePoll = newTask();
    idlePollLoop(m_idlePoll);
}

// Resetting the handle is what allows a new start; the old loop holds its own copy and sees the
// cancellation there.
void NativeChatRoom::stopIdlePolling()
{
    cancelTask(m_idlePoll);
    m_idlePoll.reset();
}

// Waits first, then refreshes only when a thread is open and neither a run nor a load is under
// way, since loadThread() does the reading then. A failed snapshot is ignored and the next
// interval tries again.
QCoro::Task<void> NativeChatRoom::idlePollLoop(ChatTaskHandle task)
{
    const Life alive = life();
    for (;;) {
        co_await Clock::shared().sleep(std::chrono::milliseconds(idlePollIntervalMs), task.get());
        if (alive.expired() || task->isCancelled())
            co_return;
        if (!m_busy && !m_loading && m_threadID) {
            try {
                co_await snapshot(*m_threadID, task);
            } catch (...) {
            }
            if (alive.expired())
                co_return;
            co_await loadHistory();
            if (alive.expired())
                co_return;
        }
        if (task->isCancelled())
            co_return;
    }
}

void NativeChatRoom::retry()
{
    if (m_busy)
        return;
    retryTask(m_generation);
}

// Asks about the known run before sending again. If it is queued, running or completed, the thread
// is reopened, which avoids asking the same question twice; with another status the turn is sent
// again. A failed status request shows its error and sends nothing.
QCoro::Task<void> NativeChatRoom::retryTask(QUuid generation)
{
    const Life alive = life();
    if (!m_runID) {
        if (m_generation == generation)
            send(true);
        co_return;
    }
    // Stays null when the run id is not a UUID; that gives no rows, and the turn is sent with its
    // pending body unchanged.
    QJsonValue reply;
    try {
        if (isUuidText(*m_runID))
            reply = co_await api(QStringLiteral("rest/v1/agent_runs?id=eq.") + queryValue(*m_runID) + QStringLiteral("&select=status"),
                                 std::nullopt, {}, {}, newTask());
    } catch (...) {
        if (alive.expired())
            co_return;
        setError(describe(std::current_exception()));
        co_return;
    }
    if (alive.expired() || m_generation != generation)
        co_return;
    const QList<QJsonObject> rows = objectRows(reply);
    if (!rows.isEmpty() && rows.first().value(u"status").isString()) {
        const QString status = rows.first().value(u"status").toString();
        if ((status == QLatin1String("queued") || status == QLatin1String("running") || status == QLatin1String("completed")) && m_threadID) {
            open(*m_threadID);
            co_return;
        }
        // The old run is over, so the repeat needs a new key; with the old one it would count as
        // the same request.
        if (m_pending)
            m_pending->insert(u"idempotency_key", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (m_threadID && m_pending)
            m_pending->insert(u"thread_id", *m_threadID);
    }
    if (m_generation == generation)
        send(true);
}
