/*
 * Keeps the list of chat threads in step with the server and stores message ratings. Deleting,
 * pinning and reordering change m_history first and send the request afterwards; if it fails, the
 * error is shown and loadHistory fetches the server's list again. Renaming waits for the server
 * before anything changes locally. Loaded rows pass through sortedHistory, and historySignature
 * decides whether the result differs enough to replace the current list.
 */
#include "AgentChat/NativeChatRoom.h"

#include "Support/Clock.h"
#include "Support/IsoDate.h"
#include "Support/TextUtil.h"

#include <QJsonArray>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace {
// A missing or null pinned_at both mean unpinned, which lets togglePin simply remove the key.
bool isPinned(const QJsonObject &row)
{
    return row.value(u"pinned_at").isString();
}

// No number is kept apart from 0, because a row without a position sorts after those that have
// one.
std::optional<double> sortOrder(const QJsonObject &row)
{
    const QJsonValue v = row.value(u"sort_order");
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

// Only whole-second UTC texts are read, as the server's own filter writes them;
// a text with a fraction falls through to the next key.
std::optional<QDateTime> plainIso(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return IsoDate::parse(text);
}

// The first readable key wins. With last_message_at "2024-05-01T10:00:00.5Z" and created_at
// "2024-05-01T09:00:00Z", the fraction rules out the former and the row counts as active at 09:00.
// The result is 0 when no key can be read.
double lastActive(const QJsonObject &row)
{
    for (const char16_t *key : {u"pinned_at", u"last_message_at", u"created_at"}) {
        const QJsonValue v = row.value(QStringView(key));
        if (v.isString())
            if (auto t = plainIso(v.toString()))
                return IsoDate::toReferenceSeconds(*t);
    }
    return 0;
}

// Whole numbers are written without a fraction, so 3.0 gives "3" and 2.5 gives "2.5"; equal
// positions therefore give equal signatures.
QString numberText(double d)
{
    if (d == double(qint64(d)))
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

std::optional<QString> rowID(const QJsonObject &row)
{
    return row.value(u"id").isString() ? std::optional(row.value(u"id").toString()) : std::nullopt;
}

} // namespace

// Encodes characters that would otherwise end or split a query parameter: "a&b" becomes "a%26b".
QString NativeChatRoom::queryValue(const QString &value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}

// Pinned rows come first, then rows with a position in rising order, then rows without one, latest
// activity first. Unpinned rows with positions 2, 1 and none thus come out as 1, 2, none. Equal
// positions are also settled by activity, and full ties keep their incoming order.
QList<NativeChatRoom::Row> NativeChatRoom::sortedHistory(QList<Row> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        const bool pa = isPinned(a), pb = isPinned(b);
        if (pa != pb)
            return pa;
        const auto sa = sortOrder(a), sb = sortOrder(b);
        if (sa && sb && *sa != *sb)
            return *sa < *sb;
        if (bool(sa) != bool(sb))
            return bool(sa);
        return lastActive(a) > lastActive(b);
    });
    return rows;
}

// Covers row order, id, title, pin time and position. A newer last_message_at alone does not
// change it unless the row moves, so a reload that brings nothing visible leaves the list alone.
QString NativeChatRoom::historySignature(const QList<Row> &rows)
{
    QStringList lines;
    for (const Row &r : rows) {
        const auto order = sortOrder(r);
        lines.append(r.value(u"id").toString() + QLatin1Char('|') + r.value(u"title").toString() + QLatin1Char('|') +
                     r.value(u"pinned_at").toString() + QLatin1Char('|') + (order ? numberText(*order) : QString()));
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<void> NativeChatRoom::loadHistory()
{
    const Life alive = life();
    // 2592000 seconds are 30 days. Pinned threads are fetched whatever their age; others need a
    // message or a creation time within that span.
    const QString since = IsoDate::format(Clock::shared().now().addSecs(-2592000));
    const QString path = QStringLiteral("rest/v1/agent_threads?select=id,title,pinned_at,last_message_at,created_at,sort_order"
                                        "&status=eq.active&deleted_at=is.null&or=(pinned_at.not.is.null,last_message_at.gte.") +
                         since + QStringLiteral(",created_at.gte.") + since +
                         QStringLiteral(")&order=pinned_at.desc.nullslast,last_message_at.desc.nullslast,created_at.desc&limit=80");
    QJsonValue reply;
    try {
        reply = co_await api(path, std::nullopt, {}, {}, newTask());
    } catch (...) {
        if (alive.expired())
            co_return;
        setError(describe(std::current_exception()));
        co_return;
    }
    if (alive.expired())
        co_return;
    QList<Row> rows;
    if (reply.isArray())
        for (const QJsonValue &v : reply.toArray())
            if (v.isObject())
                rows.append(v.toObject());
    // Sorted again here because the query's own order does not take sort_order into account.
    rows = sortedHistory(std::move(rows));
    if (historySignature(rows) != historySignature(m_history))
        setHistory(std::move(rows));
}

// Without deleteThread this switches the pin instead of deleting.
QCoro::Task<void> NativeChatRoom::changeThread(Row row, bool deleteThread)
{
    if (!deleteThread) {
        co_await togglePin(row);
        co_return;
    }
    const Life alive = life();
    const auto id = rowID(row);
    if (!id || !isUuidText(*id))
        co_return;
    QList<Row> kept;
    for (const Row &r : std::as_const(m_history))
        if (!(r.value(u"id").isString() && r.value(u"id").toString() == *id))
            kept.append(r);
    // The row disappears before the server answers; a failed call brings it back through the
    // reload below.
    setHistory(kept);
    // Leaves the deleted thread if it is the open one. With no thread open the comparison is
    // false, since id holds a value here.
    if (m_threadID == id)
        newChat();
    std::exception_ptr failure;
    try {
        co_await api(QStringLiteral("rest/v1/rpc/delete_my_agent_thread"), chatBody(QStringLiteral("p_thread_id"), QJsonValue(*id)), {}, {}, newTask());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || alive.expired())
        co_return;
    // Putting back a copy taken before the call would undo what other
    // operations changed meanwhile; the server's list is the truth.
    setError(describe(failure));
    co_await loadHistory();
}

QCoro::Task<void> NativeChatRoom::togglePin(Row row)
{
    const Life alive = life();
    const auto id = rowID(row);
    if (!id || !isUuidText(*id))
        co_return;
    std::exception_ptr failure;
    // The direction comes from the row passed in: a pinned row sends null, which clears the pin,
    // and an unpinned one sends the current time.
    const QJsonValue value = isPinned(row) ? QJsonValue(QJsonValue::Null) : QJsonValue(IsoDate::format(Clock::shared().now()));
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (m_history.at(i).value(u"id").isString() && m_history.at(i).value(u"id").toString() == *id) {
            QList<Row> next = m_history;
            if (value.isString())
                next[i].insert(u"pinned_at", value);
            else
                next[i].remove(u"pinned_at");
            setHistory(next);
            break;
        }
    }
    try {
        co_await api(QStringLiteral("rest/v1/agent_threads?id=eq.") + queryValue(*id), chatBody(QStringLiteral("pinned_at"), QJsonValue(value)),
                     QStringLiteral("PATCH"), {}, newTask());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || alive.expired())
        co_return;
    setError(describe(failure));
    co_await loadHistory();
}

QCoro::Task<void> NativeChatRoom::renameThread(Row row, QString title)
{
    const Life alive = life();
    const auto id = rowID(row);
    if (!id || !isUuidText(*id))
        co_return;
    // Trimmed first and then cut to 60 graphemes, so leading spaces do not use up the limit. A
    // title of spaces alone changes nothing.
    const QString cut = TextUtil::graphemeLeft(TextUtil::trimmed(title), 60);
    if (cut.isEmpty())
        co_return;
    try {
        co_await api(QStringLiteral("rest/v1/agent_threads?id=eq.") + queryValue(*id), chatBody(QStringLiteral("title"), QJsonValue(cut)),
                     QStringLiteral("PATCH"), {}, newTask());
    } catch (...) {
        if (alive.expired())
            co_return;
        setError(describe(std::current_exception()));
        co_return;
    }
    if (alive.expired())
        co_return;
    // The open thread's header shows the new title now, not only when the thread is opened again.
    if (m_threadID == *id && m_threadTitle != cut)
        setThreadTitle(cut);
    co_await loadHistory();
}

// Moves one unpinned thread next to another and numbers the whole list afresh. Pinned rows can be
// neither moved nor used as a target, because they stay in front of the rest.
QCoro::Task<void> NativeChatRoom::reorderThread(QString movingID, QString targetID, bool before)
{
    const Life alive = life();
    const auto findRow = [&](const QString &id) -> const Row * {
        for (const Row &r : std::as_const(m_history))
            if (r.value(u"id").isString() && r.value(u"id").toString() == id)
                return &r;
        return nullptr;
    };
    const Row *moving = findRow(movingID);
    if (!moving || isPinned(*moving))
        co_return;
    const Row *target = findRow(targetID);
    if (!target || isPinned(*target))
        co_return;
    QList<Row> pinned, unpinned;
    for (const Row &r : std::as_const(m_history))
        (isPinned(r) ? pinned : unpinned).append(r);
    // Reads unpinned by reference, so the same search gives the target's new index once the moving
    // row is taken out.
    const auto indexOf = [&](const QString &id) {
        for (qsizetype i = 0; i < unpinned.size(); ++i)
            if (unpinned.at(i).value(u"id").isString() && unpinned.at(i).value(u"id").toString() == id)
                return i;
        return qsizetype(-1);
    };
    const qsizetype from = indexOf(movingID);
    const qsizetype to = indexOf(targetID);
    if (from < 0 || to < 0 || from == to)
        co_return;
    const Row row = unpinned.takeAt(from);
    // Taking a row out can shift the target. To move A after C in A, B, C, D: removing A leaves B,
    // C, D with C at 1, and inserting at 2 gives B, C, A, D.
    const qsizetype targetNow = indexOf(targetID);
    unpinned.insert(before ? targetNow : targetNow + 1, row);
    QList<Row> next = pinned + unpinned;
    setHistory(next);

    // All positions are written at once; the operation ends when every one has.
    std::vector<QCoro::Task<QJsonValue>> calls;
    int position = 0;
    for (const Row &r : std::as_const(next)) {
        const auto id = rowID(r);
        if (!id)
            continue;
        // Counted before the UUID test, so a row that cannot be written still uses up its number.
        // With two pinned rows in front, the first unpinned one gets 3.
        ++position;
        if (!isUuidText(*id))
            continue;
        calls.push_back(api(QStringLiteral("rest/v1/agent_threads?id=eq.") + queryValue(*id) + QStringLiteral("&deleted_at=is.null"),
                         chatBody(QStringLiteral("sort_order"), QJsonValue(position)), QStringLiteral("PATCH"), {}, newTask()));
    }
    std::exception_ptr firstFailure;
    for (auto &call : calls) {
        try {
            // Every call is awaited even after one has failed, so the reload below cannot overtake
            // a position still being written.
            co_await std::move(call);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (alive.expired() || !firstFailure)
        co_return;
    setError(describe(firstFailure));
    co_await loadHistory();
}

// No rating deletes the stored one. Without an open thread or a message id nothing is sent.
QCoro::Task<void> NativeChatRoom::setFeedback(QString messageID, std::optional<int> rating)
{
    const Life alive = life();
    if (!m_threadID || messageID.isEmpty())
        co_return;
    const QString thread = *m_threadID;
    std::exception_ptr failure;
    try {
        if (!rating)
            co_await api(QStringLiteral("rest/v1/agent_message_feedback?message_id=eq.") + queryValue(messageID), std::nullopt,
                         QStringLiteral("DELETE"), {}, newTask());
        else
            co_await api(QStringLiteral("rest/v1/agent_message_feedback?on_conflict=user_id,message_id"),
                         chatBody(QStringLiteral("thread_id"), QJsonValue(thread), QStringLiteral("message_id"), QJsonValue(messageID), QStringLiteral("rating"), QJsonValue(*rating)), QStringLiteral("POST"),
                         preferMergeDuplicates(), newTask());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || alive.expired())
        co_return;
    setError(describe(failure));
    co_await loadHistory();
}
