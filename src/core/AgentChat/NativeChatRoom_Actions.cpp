/*
 * Sends the user's answer to a proposal card and writes the outcome back into the chat. The
 * proposal id ties the steps together: it blocks a second answer while one is under way, and it
 * finds the cards to update once the server replies. Two further methods read finished actions
 * from the message with id "stream", so that a turn which has just ended can tell the rest of the
 * app what changed.
 */
#include "AgentChat/NativeChatRoom.h"
#include "Texts/AppCopy.h"

#include <QJsonArray>

namespace {
// Searches from the back because a turn's placeholder is appended last; -1 means there is none.
int streamIndex(const QList<ChatMessage> &messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).id == QLatin1String("stream"))
            return int(i);
    return -1;
}
} // namespace

QCoro::Task<void> NativeChatRoom::action(QJsonObject block, QString decision)
{
    // The room may be destroyed during the await or inside a callback, so this handle is tested
    // before members are touched again.
    const Life alive = life();
    if (!block.value(u"proposal_id").isString())
        co_return;
    const QString id = block.value(u"proposal_id").toString();
    if (m_pendingActions.contains(id))
        co_return;
    {
        QSet<QString> next = m_pendingActions;
        next.insert(id);
        setPendingActions(next);
    }
    // "adjust" goes out as "cancel", while decision keeps the user's choice for the draft filled
    // in at the end.
    const QString sent = decision == QLatin1String("adjust") ? QStringLiteral("cancel") : decision;
    QJsonValue replyValue;
    try {
        replyValue = co_await api(QStringLiteral("rest/v1/rpc/respond_to_agent_proposal"),
                                  chatBody(QStringLiteral("p_proposal_id"), QJsonValue(id), QStringLiteral("p_decision"), QJsonValue(sent)), {}, {}, newTask());
    } catch (...) {
        if (alive.expired())
            co_return;
        setError(describe(std::current_exception()));
        QSet<QString> next = m_pendingActions;
        next.remove(id);
        setPendingActions(next);
        co_return;
    }
    if (alive.expired())
        co_return;
    const std::optional<QJsonObject> reply = replyValue.isObject() ? std::optional(replyValue.toObject()) : std::nullopt;
    const QString replyStatus = reply && reply->value(u"status").isString() ? reply->value(u"status").toString() : QString();

    // Copied after the await, so messages that came in meanwhile are kept.
    QList<ChatMessage> next = m_messages;
    bool changed = false;
    for (ChatMessage &m : next) {
        for (QJsonObject &card : m.blocks) {
            if (!card.value(u"proposal_id").isString() || card.value(u"proposal_id").toString() != id)
                continue;
            // An earlier result is removed when the reply is not an object, so old details never
            // stand beside the new status.
            if (reply)
                card.insert(u"action_result", *reply);
            else
                card.remove(u"action_result");
            if (reply && reply->contains(u"saved_library_item_id"))
                card.insert(u"saved_library_item_id", reply->value(u"saved_library_item_id"));
            else
                card.remove(u"saved_library_item_id");
            // A status text from the server wins; without one, "confirm" gives "completed" and any
            // other decision gives "cancelled".
            if (!replyStatus.isEmpty() || (reply && reply->value(u"status").isString()))
                card.insert(u"action_status", replyStatus);
            else
                card.insert(u"action_status", decision == QLatin1String("confirm") ? QStringLiteral("completed") : QStringLiteral("cancelled"));
            changed = true;
        }
    }
    if (changed)
        setMessages(std::move(next));

    // Callbacks need "completed" from the server itself; the fallback status put on the card does
    // not trigger them.
    if (decision == QLatin1String("confirm") && replyStatus == QLatin1String("completed")) {
        if (onLibraryChange)
            onLibraryChange();
        if (alive.expired())
            co_return;
        if (block.value(u"target_id").isString()) {
            const QString target = block.value(u"target_id").toString();
            const QString type = block.value(u"action_type").toString();
            if (type == QLatin1String("edit_table")) {
                if (onTableUpdated)
                    onTableUpdated(target);
            } else if (type == QLatin1String("edit_canvas") && isUuidText(target)) {
                emit agentCanvasUpdated(QUuid(target));
            }
        }
        if (alive.expired())
            co_return;
    }
    if (decision == QLatin1String("adjust"))
        setDraft(AC::t(AC::Key::adjustPlan) +
                 block.value(u"summary").toString());
    // Read again, since other proposals may have been added during the call.
    QSet<QString> pendingNext = m_pendingActions;
    pendingNext.remove(id);
    setPendingActions(pendingNext);
}

// A card counts as completed by its own status or by the status inside its action_result.
bool NativeChatRoom::streamedCompletedAction(const QList<ChatMessage> &messages)
{
    const int index = streamIndex(messages);
    if (index < 0)
        return false;
    for (const QJsonObject &card : messages.at(index).blocks) {
        if (card.value(u"action_status").toString() == QLatin1String("completed"))
            return true;
        const QJsonValue result = card.value(u"action_result");
        if (result.isObject() && result.toObject().value(u"status").toString() == QLatin1String("completed"))
            return true;
    }
    return false;
}

// Keeps card order and repeats, so a table edited by two completed cards is listed twice.
QStringList NativeChatRoom::updatedTableIDs(const QList<ChatMessage> &messages)
{
    QStringList ids;
    const int index = streamIndex(messages);
    if (index < 0)
        return ids;
    for (const QJsonObject &card : messages.at(index).blocks) {
        if (!card.value(u"action_type").isString() || !card.value(u"action_status").isString() || !card.value(u"target_id").isString())
            continue;
        if (card.value(u"action_type").toString() == QLatin1String("edit_table") &&
            card.value(u"action_status").toString() == QLatin1String("completed"))
            ids.append(card.value(u"target_id").toString());
    }
    return ids;
}
