/*
 * Turns stored rows into ChatMessage values and builds the chat's small request bodies, an extra
 * header list and refusal sentences. The row reader replaces missing or mistyped fields with
 * defaults, and each longer chatBody form builds on the shorter one, so a repeated key keeps its
 * last value.
 */
#include "AgentChat/ChatMessage.h"

#include "Texts/AppCopy.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace {
// A value that is not an array gives an empty list, and elements that are not objects are dropped,
// so the result can be shorter than the array.
QList<QJsonObject> objects(const QJsonValue &v)
{
    QList<QJsonObject> out;
    if (!v.isArray())
        return out;
    for (const QJsonValue &e : v.toArray())
        if (e.isObject())
            out.append(e.toObject());
    return out;
}
} // namespace

ChatMessage ChatMessage::fromRow(const QJsonObject &row)
{
    ChatMessage m;
    // The transcript model keys its rows by this id. Without a string id a random one is made, so
    // converting such a row twice gives two different ids.
    m.id = row.value(u"id").isString() ? row.value(u"id").toString() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.role = row.value(u"role").isString() ? row.value(u"role").toString() : QStringLiteral("assistant");
    m.content = row.value(u"content").toString();
    m.blocks = objects(row.value(u"blocks"));
    m.citations = objects(row.value(u"citations"));
    m.createdAt = row.value(u"created_at").toString();
    const QList<QJsonObject> feedback = objects(row.value(u"agent_message_feedback"));
    if (!feedback.isEmpty()) {
        const QJsonValue rating = feedback.first().value(u"rating");
        // Only whole numbers count: 4.5 truncates to 4, the comparison fails and feedback stays
        // unset.
        if (rating.isDouble() && rating.toDouble() == double(qint64(rating.toDouble())))
            m.feedback = int(rating.toDouble());
    }
    return m;
}

QJsonObject chatBody(const QString &k1, const QJsonValue &v1)
{
    QJsonObject o;
    o.insert(k1, v1);
    return o;
}

QJsonObject chatBody(const QString &k1, const QJsonValue &v1, const QString &k2, const QJsonValue &v2)
{
    QJsonObject o = chatBody(k1, v1);
    o.insert(k2, v2);
    return o;
}

QJsonObject chatBody(const QString &k1, const QJsonValue &v1, const QString &k2, const QJsonValue &v2, const QString &k3, const QJsonValue &v3)
{
    QJsonObject o = chatBody(k1, v1, k2, v2);
    o.insert(k3, v3);
    return o;
}

QList<QPair<QByteArray, QByteArray>> preferMergeDuplicates()
{
    return {{QByteArrayLiteral("Prefer"), QByteArrayLiteral("resolution=merge-duplicates")}};
}

// The server's code wins over the failure number: failure 3 with "too_long" gives the too-long
// sentence. Failure 1 takes the default branch.
QString chatRefusalSentence(int failure, const QString &serverCode, const QString &serverMessage)
{
    if (!serverMessage.isEmpty())
        qInfo().noquote() << "[Chat] refused:" << serverCode << serverMessage;
    if (serverCode == u"too_long")
        return AC::t(AC::Key::tooLong);
    if (serverCode == u"consent_required")
        return copy(L::outsideAiHeld);
    switch (failure) {
    case 2: return AC::t(AC::Key::feedbackError);
    case 3: return AC::t(AC::Key::replyFailed);
    default: return AC::t(AC::Key::connectFailed);
    }
}
