/*
 * Looks up targets for a mention while the user types. Each call cancels the search before it,
 * waits out a short pause and only then asks the server, so quick typing leads to one request.
 */
#include "AgentChat/NativeChatRoom.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"

#include <QJsonArray>

// No query clears the results; an empty text is still searched.
void NativeChatRoom::searchMentions(const std::optional<QString> &query)
{
    cancelTask(m_mentionTask);
    if (!query) {
        setMentionResults({});
        return;
    }
    const QString text = TextUtil::trimmed(TextUtil::graphemeLeft(*query, 80));
    m_mentionTask = newTask();
    // The coroutine holds its own handle, so it notices its cancellation after m_mentionTask has
    // moved on.
    mentionSearch(text, m_mentionTask);
}

QCoro::Task<void> NativeChatRoom::mentionSearch(QString query, ChatTaskHandle task)
{
    const Life alive = life();
    co_await Clock::shared().sleep(std::chrono::milliseconds(mentionDebounceMs), task.get());
    if (alive.expired() || task->isCancelled())
        co_return;
    QJsonValue reply;
    try {
        reply = co_await api(QStringLiteral("rest/v1/rpc/search_agent_mention_targets"), chatBody(QStringLiteral("p_query"), QJsonValue(query), QStringLiteral("p_limit"), QJsonValue(12)),
                             {}, {}, task);
    } catch (...) {
        // An outdated search must not clear the results of a newer one.
        if (alive.expired() || task->isCancelled())
            co_return;
        setMentionResults({});
        co_return;
    }
    if (alive.expired() || task->isCancelled())
        co_return;
    // Collected after the reply, so targets attached during the search are left out too.
    QSet<QString> attached;
    for (const Row &r : std::as_const(m_references))
        if (r.value(u"id").isString())
            attached.insert(r.value(u"id").toString());
    QList<Row> kept;
    if (reply.isArray())
        for (const QJsonValue &v : reply.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonValue id = v.toObject().value(u"id");
            if (!id.isString() || !attached.contains(id.toString()))
                kept.append(v.toObject());
        }
    setMentionResults(kept);
}
