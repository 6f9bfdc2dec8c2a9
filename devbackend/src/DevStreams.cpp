/*
 * Answers agent chat turns and document assistance with event streams composed from the user's own
 * library, and carries out the changes a chat turn has proposed. A handler checks the request,
 * reads the rows it needs, composes the whole text and turns it into a list of named events;
 * streamInShape then frames them into the chunks of a stream plan. A shape stored for a function
 * changes how its next stream is delivered, for instance cut short or held. A chat turn is
 * recorded as running before its stream starts, and the finish callback stores the reply and
 * closes the run. Proposed changes are only recorded during the turn and take effect when
 * applyProposal receives a confirmation.
 */
#include "DevBackend.h"
#include "DevRest.h"
#include "DevSearch.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace {
// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two. Exactly 8000 is accepted.
constexpr int kMaxQueryCharacters = 8000;

// Reads one row by id and gives an empty object when there is none, which the callers take as not
// found. The table must be one the schema knows, because the result of the lookup is dereferenced
// at once. Pass a narrower select when the row may carry a large text.
QJsonObject rowOf(DevDb &db, const QString &uid, const char *table, const QString &id, const QString &select = QStringLiteral("*"))
{
    DevRestEngine engine(db, *DevSchema::table(QLatin1String(table), DevSchemaSwitches{}), uid, DevSchemaSwitches{});
    const QJsonArray rows = engine.fetch(engine.parseSelect(select), QStringLiteral("id = ?"), {id});
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

// Inserts one row and reads it back to learn its id, which the callers here do not supply. The
// table name must be known to the schema, as for rowOf.
QString insertRow(DevDb &db, const QString &uid, const char *table, const QJsonObject &row)
{
    DevRestEngine engine(db, *DevSchema::table(QLatin1String(table), DevSchemaSwitches{}), uid, DevSchemaSwitches{});
    const auto rowids = engine.insert(QJsonArray{row}, DevRestEngine::Resolution::None, {});
    return engine.fetchRowids(engine.parseSelect(QStringLiteral("*")), rowids).first().toObject().value("id").toString();
}

// The most ids one reference array may name: far more than anyone attaches to one turn, few enough that
// reading each of them stays a matter of milliseconds.
constexpr qsizetype kMaxReferenceIds = 1000;

// The ids of a reference array, each once, in the order first named. Refused past the bound before any is read.
QStringList uuidList(const QJsonObject &body, QLatin1String key)
{
    // A missing key or a value that is no array gives an empty list. The bound applies to the
    // entries as sent, before repeated ones are dropped, and exactly 1000 pass.
    const QJsonArray values = body.value(key).toArray();
    if (values.size() > kMaxReferenceIds)
        throw DevError::function(413, "too_large", QStringLiteral("%1 names more than %2 ids, the most this function takes")
                                                       .arg(key, QLocale(QLocale::English).toString(kMaxReferenceIds)));
    QStringList ids;
    QSet<QString> seen;
    seen.reserve(values.size());
    for (const QJsonValue &v : values) {
        // Going through normalUuid first lets two spellings of one id count as the same. Entries
        // that are no valid id are dropped without an error.
        const QString id = DevValues::normalUuid(v.toString());
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    return ids;
}

// Pieces of a few words, so that the answer arrives the way a model writes it;
// joined they give the text back exactly.
QStringList deltas(const QString &text)
{
    QStringList out;
    QString current;
    for (const QChar c : text) {
        current += c;
        const bool wordEnd = c == QLatin1Char(' ') || c == QLatin1Char('\n');
        // A piece ends at a space or line break once it has 12 characters, so "From your library,
        // about" starts with "From your library, ", which is 19 long. Text without spaces, such as
        // Chinese, is cut at 24. The surrogate test lets a piece grow to 25 rather than split a
        // character in two.
        if ((current.size() >= 12 && wordEnd) || (current.size() >= 24 && !c.isHighSurrogate())) {
            out << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

// Collapses white space and then cuts just after the first sentence mark. A mark at index 159
// still counts with the default limit and gives 160 characters; if it comes later or is missing,
// the first 160 characters are returned without one. The result is never longer than maxLength.
QString firstSentence(const QString &text, int maxLength = 160)
{
    const QString simple = text.simplified();
    const qsizetype cut = simple.indexOf(QRegularExpression(QStringLiteral("[.!?。！？]")));
    return (cut >= 0 && cut < maxLength) ? simple.left(cut + 1) : simple.left(maxLength);
}

// Takes the shortest text between the first pair of quote marks: rename it to "Plan B" gives Plan
// B. The two marks need not be of one kind, but they must stand on the same line, as the dot does
// not match a line break. An empty result means nothing was quoted.
QString quoted(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("[\"“「](.+?)[\"”」]"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Writes one server-sent event: its name, its data and the blank line that ends it. The shapes
// crlf and cr change the line ending, and the other shapes use a plain newline.
QByteArray frame(const QString &name, const QJsonObject &payload, const QString &shape)
{
    const QByteArray eol = shape == QLatin1String("crlf") ? "\r\n" : shape == QLatin1String("cr") ? "\r" : "\n";
    QByteArray out = "event: " + name.toUtf8() + eol;
    if (shape == QLatin1String("multiline")) {
        // A reader joins several data lines with newlines, and between JSON tokens these are mere
        // white space, so the payload parses as before. Line breaks inside strings are escaped by
        // JSON and cannot split a value here.
        for (const QByteArray &line : QJsonDocument(payload).toJson(QJsonDocument::Indented).trimmed().split('\n'))
            out += "data: " + line + eol;
    } else {
        out += "data: " + QJsonDocument(payload).toJson(QJsonDocument::Compact) + eol;
    }
    return out + eol;
}

// A document as an outline: its title, a summary from its first sentence, a point per paragraph.
QString restructured(const QString &title, const QString &text, bool zh)
{
    const QStringList paragraphs = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString content = QStringLiteral("# %1\n\n## %2\n\n%3\n\n## %4\n\n")
                          .arg(title.isEmpty() ? (zh ? QStringLiteral("文档") : QStringLiteral("Document")) : title,
                               zh ? QStringLiteral("概要") : QStringLiteral("Summary"),
                               firstSentence(paragraphs.join(QLatin1Char(' '))), zh ? QStringLiteral("要点") : QStringLiteral("Points"));
    // The first paragraph feeds the summary and is not repeated as a point. The text "A. B", "C",
    // "D" on three lines gives the summary "A." and the points C and D.
    for (const QString &p : paragraphs.mid(1))
        content += QStringLiteral("- %1\n").arg(p.trimmed());
    return content;
}

QList<QPair<QString, QJsonObject>> docAssistEvents(QString content, bool fallback)
{
    // Trimmed before the pieces are cut, so that the deltas joined together equal the content sent
    // with "done".
    content = content.trimmed();
    QList<QPair<QString, QJsonObject>> events;
    events.append({"context", QJsonObject{{"status", "started"}, {"model", "quorrel-local"}}});
    if (fallback)
        events.append({"context", QJsonObject{{"status", "fallback"}, {"to_model", "quorrel-local-mini"}}});
    for (const QString &piece : deltas(content))
        events.append({"delta", QJsonObject{{"delta", piece}}});
    events.append({"done", QJsonObject{{"content", content}}});
    return events;
}

// The events as the stream plan of the given shape; touches nothing of the server, so a worker may make it.
DevHttpResponse streamInShape(const QString &shape, const QList<QPair<QString, QJsonObject>> &events,
                              std::function<bool()> stopRequested = {}, std::function<void(bool)> finish = {})
{
    // No stream will run in these shapes, so finish has to be called here. For a chat turn it
    // closes the run; left as running, that run would make handleAgentChat refuse the next turn in
    // the thread.
    if (shape == QLatin1String("error_200") || shape == QLatin1String("error_500")) {
        if (finish)
            finish(true);
        return DevHttpResponse::json(shape == QLatin1String("error_200") ? 200 : 500,
                                     QJsonObject{{"error", QJsonObject{{"code", "injected"}, {"message", "The local backend was told to fail this stream"}}}});
    }
    auto plan = std::make_shared<DevStreamPlan>();
    // Half of the events rounded down, but at least one: of 9 events 4 are sent. The list must
    // therefore not be empty.
    const qsizetype count = shape == QLatin1String("early_close") ? qMax<qsizetype>(1, events.size() / 2) : events.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray bytes = frame(events.at(i).first, events.at(i).second, shape);
        if (shape == QLatin1String("split")) {
            // Cut inside the data line, so a reader must join the writes.
            const qsizetype mid = bytes.indexOf("data:") + 10;
            plan->chunks << bytes.left(mid) << bytes.mid(mid);
        } else {
            plan->chunks << bytes;
        }
    }
    plan->abortAtEnd = shape == QLatin1String("early_close");
    // Holds once one chunk is out, which for a chat turn is run.started.
    if (shape == QLatin1String("hold"))
        plan->holdAt = 1;
    // The reply has begun: its first piece is out when the stream stops to wait.
    if (shape == QLatin1String("hold_reply"))
        for (qsizetype i = 0; i < events.size() && plan->holdAt < 0; ++i)
            if (events.at(i).first == QLatin1String("message.delta"))
                plan->holdAt = int(i) + 1;
    plan->stopRequested = std::move(stopRequested);
    plan->finish = std::move(finish);
    DevHttpResponse r;
    r.status = 200;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream; charset=utf-8")));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    r.stream = plan;
    return r;
}
} // namespace

// take() removes the entry, so a stored shape applies to one stream and the following one is plain
// again.
QString DevBackend::takeStreamShape(const QString &function)
{
    return m_streamShapes.take(function);
}

// Takes the stored shape and builds the plan in the same call, on the calling thread. Work that is
// to be planned on a worker has to take the shape beforehand, as handleDocAssist does.
DevHttpResponse DevBackend::eventStream(const QString &function, const QList<QPair<QString, QJsonObject>> &events,
                                        std::function<bool()> stopRequested, std::function<void(bool)> finish)
{
    return streamInShape(takeStreamShape(function), events, std::move(stopRequested), std::move(finish));
}

// Runs one chat turn. The checks that can end it early come first: the thread, a repeat of an
// earlier turn, a run still active. Then the thread, the run and the user's message are stored,
// and the answer is composed in full before its first event is sent. The assistant's message is
// not stored here but by the finish callback.
DevHttpResponse DevBackend::handleAgentChat(const QJsonObject &body, const DevCaller &caller)
{
    requireOutsideAiConsent(caller.uid);
    const QString uid = caller.uid;
    const QString query = body.value("query").toString().trimmed();
    if (query.isEmpty())
        throw DevError::function(400, "empty_query", "The message is empty");
    if (query.size() > kMaxQueryCharacters)
        throw DevError::function(400, "too_long", "Please keep messages under 8,000 characters.");
    // Anything but "en", including no locale at all, is answered in Chinese.
    const bool zh = body.value("locale").toString() != QLatin1String("en");
    const QString key = body.value("idempotency_key").toString();

    QString threadId;
    // The presence of the key decides, not its value. A null or malformed id is answered with 404
    // and does not start a new thread.
    if (body.contains("thread_id")) {
        threadId = DevValues::normalUuid(body.value("thread_id").toString());
        if (threadId.isEmpty() || rowOf(m_db, uid, "agent_threads", threadId).value("deleted_at").isString() ||
            rowOf(m_db, uid, "agent_threads", threadId).isEmpty())
            throw DevError::function(404, "not_found", "Thread not found");
    }
    // The same turn sent again: point the client at what that run stored.
    if (!key.isEmpty()) {
        const auto previous = m_db.row(QStringLiteral("SELECT id, thread_id, status FROM agent_runs WHERE user_id = ? AND idempotency_key = ?"), {uid, key});
        if (previous) {
            const QJsonObject ids{{"thread_id", previous->value(1).toString()}, {"run_id", previous->value(0).toString()}};
            QList<QPair<QString, QJsonObject>> events{{"run.started", ids}};
            const QString status = previous->value(2).toString();
            // The earlier run is reported by its ids alone, without its text, and nothing new is
            // stored. A run in a state other than running or queued, a cancelled one included, is
            // reported as completed.
            if (status == QLatin1String("running") || status == QLatin1String("queued")) {
                QJsonObject failed = ids;
                failed.insert("error", QJsonObject{{"code", "active_run"}, {"message", "This turn is still running"}});
                events.append({"run.failed", failed});
            } else {
                events.append({"run.completed", ids});
            }
            return eventStream(QStringLiteral("agent-chat"), events);
        }
    }
    // One run at a time keeps the message numbers apart. A running turn stores its reply later
    // under sequence + 2, a number that a second turn reading the highest one meanwhile would give
    // to its own user message.
    if (!threadId.isEmpty()) {
        const auto active = m_db.row(QStringLiteral("SELECT id FROM agent_runs WHERE thread_id = ? AND user_id = ? AND status IN ('queued', 'running')"),
                                     {threadId, uid});
        if (active) {
            const QJsonObject failed{{"thread_id", threadId}, {"run_id", active->value(0).toString()},
                                     {"error", QJsonObject{{"code", "active_run"}, {"message", zh ? "这个对话正在回复中" : "A reply is already running in this thread"}}}};
            return eventStream(QStringLiteral("agent-chat"), {{"run.failed", failed}});
        }
    }

    const QString now = DevTime::nowText();
    if (threadId.isEmpty())
        threadId = insertRow(m_db, uid, "agent_threads", QJsonObject{{"title", query.left(40)}, {"last_message_at", now}});
    else
        m_db.run(QStringLiteral("UPDATE agent_threads SET last_message_at = ?, updated_at = ? WHERE id = ?"), {now, now, threadId});
    // A new thread gives 0, so the user's message becomes 1 and the reply 2. The reply's number is
    // fixed now and carried into finish.
    const qint64 sequence = m_db.scalar(QStringLiteral("SELECT COALESCE(MAX(sequence), 0) FROM agent_messages WHERE thread_id = ?"), {threadId}).toLongLong();
    // The run counts as running from this point until finish updates it. An absent key is stored
    // as null, in line with the lookup above, which is skipped for an empty key.
    const QString runId = insertRow(m_db, uid, "agent_runs", QJsonObject{{"thread_id", threadId}, {"status", "running"},
                                                                        {"idempotency_key", key.isEmpty() ? QJsonValue() : QJsonValue(key)}});
    insertRow(m_db, uid, "agent_messages", QJsonObject{{"thread_id", threadId}, {"run_id", runId}, {"role", "user"},
                                                       {"content", query}, {"sequence", sequence + 1}});

    // What the answer draws on: the references, else a search of the library.
    QJsonArray items;
    for (const QString &id : uuidList(body, QLatin1String("reference_item_ids"))) {
        // Ids that lead to no row, or to a deleted item, are passed over, so one stale reference
        // does not fail the turn.
        const QJsonObject item = rowOf(m_db, uid, "library_items", id);
        if (!item.isEmpty() && item.value("deleted_at").isNull())
            items.append(item);
    }
    for (const QString &folder : uuidList(body, QLatin1String("reference_folder_ids")))
        for (const QJsonValue &v : devSearchLibrary(m_db, uid, QString(), folder, QString(), 5, 0, false))
            items.append(v);
    QStringList deferredLines;
    for (const QString &id : uuidList(body, QLatin1String("reference_deferred_ids"))) {
        const QJsonObject d = rowOf(m_db, uid, "deferred_items", id);
        if (!d.isEmpty())
            deferredLines << QStringLiteral("- %1").arg(d.value("title").toString().isEmpty() ? d.value("url").toString() : d.value("title").toString());
    }
    // The search by the message's own words is a fallback: once a reference has yielded anything,
    // the answer keeps to what the user pointed at.
    if (items.isEmpty() && deferredLines.isEmpty())
        items = devSearchLibrary(m_db, uid, query, QString(), QString(), 3, 0, true);

    QList<QPair<QString, QJsonObject>> events;
    const QJsonObject ids{{"thread_id", threadId}, {"run_id", runId}};
    // Adds the thread and run ids to an event's own fields, so that a client can assign each event
    // without remembering run.started.
    auto withIds = [&ids](QJsonObject o) {
        for (auto it = ids.begin(); it != ids.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    events.append({"run.started", ids});
    events.append({"progress", withIds({{"label", zh ? "正在检索收藏库" : "Searching your library"}, {"stage", "searching"}})});

    QString answer;
    QJsonArray blocks, citations;
    if (items.isEmpty() && deferredLines.isEmpty()) {
        answer = zh ? QStringLiteral("收藏库里还没有关于“%1”的内容。收藏几篇相关的网页后再问我吧。").arg(query)
                    : QStringLiteral("I could not find anything about “%1” in your library yet. Save a few pages on the topic and ask again.").arg(query);
    } else {
        answer = zh ? QStringLiteral("根据你的收藏，关于“%1”：\n\n").arg(query) : QStringLiteral("From your library, about “%1”:\n\n").arg(query);
        for (const QJsonValue &v : items) {
            const QJsonObject item = v.toObject();
            const QString title = item.value("title").toString().isEmpty() ? item.value("source_domain").toString() : item.value("title").toString();
            // The summary kept in the metadata is preferred and the item's text stands in when it
            // is empty; either way only the first sentence is used.
            const QString summary = firstSentence(item.value("metadata").toObject().value("summary").toString().isEmpty()
                                                      ? item.value("body_text").toString()
                                                      : item.value("metadata").toObject().value("summary").toString());
            answer += QStringLiteral("- **%1**%2\n").arg(title, summary.isEmpty() ? QString() : QStringLiteral(" — ") + summary);
            blocks.append(QJsonObject{{"type", "library_card"}, {"item_id", item.value("id")}, {"title", title},
                                      {"kind", item.value("kind")}, {"url", item.value("source_url")},
                                      {"domain", item.value("source_domain")}, {"image_url", item.value("image_url")}});
            citations.append(QJsonObject{{"type", "library"}, {"item_id", item.value("id")}, {"title", title},
                                         {"url", item.value("source_url")}});
        }
        for (const QString &line : deferredLines)
            answer += line + QLatin1Char('\n');
    }

    // A turn that asks for a change of a table or an item's title gets a proposal to confirm.
    const QJsonObject target = items.isEmpty() ? QJsonObject() : items.first().toObject();
    const QString wanted = quoted(query);
    // The word boundaries keep "grow" or "rows" from counting as "row". The verb has to come
    // before "row" and on the same line.
    static const QRegularExpression addRow(QStringLiteral("\\b(add|append)\\b.*\\brow\\b|添加.*行|加一行"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rename(QStringLiteral("\\brename\\b|重命名|改名"), QRegularExpression::CaseInsensitiveOption);
    QJsonObject proposal;
    // A proposal needs a quoted text, which becomes the new row or the new title. With a table in
    // first place, Add a row "Milk" gives edit_table with add_row set to Milk. The row test comes
    // first, so a message that matches both patterns on a table is taken as a new row.
    if (!wanted.isEmpty() && target.value("kind").toString() == QLatin1String("table") && addRow.match(query).hasMatch())
        proposal = {{"action_type", "edit_table"}, {"target_id", target.value("id")},
                    {"summary", zh ? QStringLiteral("在“%1”中添加一行“%2”").arg(target.value("title").toString(), wanted)
                                   : QStringLiteral("Add a row “%1” to %2").arg(wanted, target.value("title").toString())},
                    {"payload", QJsonObject{{"add_row", wanted}}}};
    else if (!wanted.isEmpty() && !target.isEmpty() && rename.match(query).hasMatch())
        proposal = {{"action_type", "rename_item"}, {"target_id", target.value("id")},
                    {"summary", zh ? QStringLiteral("把“%1”重命名为“%2”").arg(target.value("title").toString(), wanted)
                                   : QStringLiteral("Rename “%1” to “%2”").arg(target.value("title").toString(), wanted)},
                    {"payload", QJsonObject{{"title", wanted}}}};
    if (!proposal.isEmpty()) {
        // Nothing in the library changes here. The payload is stored as target_id and change, the
        // two keys applyProposal reads, so both places have to agree on them.
        const QString proposalId = insertRow(m_db, uid, "agent_action_proposals",
                                             QJsonObject{{"thread_id", threadId}, {"run_id", runId}, {"action_type", proposal.value("action_type")},
                                                         {"payload", QJsonObject{{"target_id", proposal.value("target_id")},
                                                                                 {"change", proposal.value("payload")}}}});
        blocks.append(QJsonObject{{"type", "confirmation_card"}, {"proposal_id", proposalId}, {"action_type", proposal.value("action_type")},
                                  {"target_id", proposal.value("target_id")}, {"summary", proposal.value("summary")},
                                  {"action_status", "pending"}});
        // This has to come before the answer is cut into deltas, or the question to confirm would
        // be missing from the stream.
        answer += QLatin1Char('\n') + (zh ? QStringLiteral("确认后我会执行：") : QStringLiteral("Confirm and I will do it: ")) +
                  proposal.value("summary").toString();
    }

    events.append({"progress", withIds({{"label", zh ? "正在撰写回答" : "Writing the answer"}, {"stage", "writing"}})});
    for (const QString &piece : deltas(answer))
        events.append({"message.delta", withIds({{"delta", piece}})});
    for (const QJsonValue &b : blocks)
        events.append({"card", withIds({{"block", b}})});
    for (const QJsonValue &c : citations)
        events.append({"citation", withIds({{"citation", c}})});
    events.append({"run.completed", ids});

    // The run finishes with its stream; a stop in between keeps what was said so far.
    QPointer<DevBackend> self(this);
    auto stop = [self, runId] {
        // Cancelling works through the database: once the run's status has been set to cancelled,
        // the next call of this check sees it.
        return self && self->m_db.scalar(QStringLiteral("SELECT status FROM agent_runs WHERE id = ?"), {runId}).toString() == QLatin1String("cancelled");
    };
    // The items themselves (their whole texts) are not kept for the stream's lifetime: only how many there were.
    auto finish = [self, uid, threadId, runId, answer, blocks, citations, sequence, itemsUsed = items.size()](bool completed) {
        if (!self)
            return;
        const QString done = DevTime::nowText();
        // An interrupted reply keeps the first half of its text, so 100 characters of an answer of
        // 200, and loses its cards and citations.
        const QString content = completed ? answer : answer.left(answer.size() / 2);
        insertRow(self->m_db, uid, "agent_messages",
                  QJsonObject{{"thread_id", threadId}, {"run_id", runId}, {"role", "assistant"}, {"content", content},
                              {"blocks", completed ? blocks : QJsonArray()}, {"citations", completed ? citations : QJsonArray()},
                              {"sequence", sequence + 2}});
        // The CASE leaves a cancelled run cancelled. Any other becomes completed, which also frees
        // the thread for the next turn.
        self->m_db.run(QStringLiteral("UPDATE agent_runs SET status = CASE WHEN status = 'cancelled' THEN status ELSE 'completed' END, "
                                      "outcome = ?, completed_at = ?, updated_at = ? WHERE id = ?"),
                       {DevValues::jsonText(QJsonObject{{"items_used", itemsUsed}}), done, done, runId});
        self->m_db.run(QStringLiteral("UPDATE agent_threads SET last_message_at = ?, updated_at = ? WHERE id = ?"), {done, done, threadId});
    };
    return eventStream(QStringLiteral("agent-chat"), events, stop, finish);
}

// Decides a pending proposal once. A later call gives back the stored result and changes nothing,
// so a repeated confirmation cannot add a row twice. Another user's proposal is answered like one
// that does not exist.
QJsonObject DevBackend::applyProposal(const QString &uid, const QString &proposalId, const QString &decision)
{
    const auto row = m_db.row(QStringLiteral("SELECT status, result, action_type, payload FROM agent_action_proposals WHERE id = ? AND user_id = ?"),
                              {proposalId, uid});
    if (!row)
        throw DevError::rest(404, "P0002", "proposal not found");
    if (row->value(0).toString() != QLatin1String("pending")) {
        QJsonObject result = DevValues::parseJsonText(row->value(1).toString()).toObject();
        result.insert("status", row->value(0).toString());
        return result;
    }
    QJsonObject result{{"proposal_id", proposalId}};
    QString status = QStringLiteral("cancelled");
    // Only the exact word "confirm" carries out the change; any other decision cancels the
    // proposal.
    if (decision == QLatin1String("confirm")) {
        const QJsonObject payload = DevValues::parseJsonText(row->value(3).toString()).toObject();
        const QString targetId = DevValues::normalUuid(payload.value("target_id").toString());
        const QJsonObject change = payload.value("change").toObject();
        // The item is read again at this point, because it may have been deleted or changed since
        // the proposal was made.
        const QJsonObject target = targetId.isEmpty() ? QJsonObject() : rowOf(m_db, uid, "library_items", targetId);
        const QString type = row->value(2).toString();
        status = QStringLiteral("completed");
        if (type == QLatin1String("edit_table") || type == QLatin1String("rename_item")) {
            if (target.isEmpty() || !target.value("deleted_at").isNull()) {
                status = QStringLiteral("failed");
                result.insert("message", "The item no longer exists");
            } else if (type == QLatin1String("edit_table")) {
                QJsonObject doc = target.value("table_document").toObject();
                // The text goes into the cell of the first field, and the new record has no cells
                // for the other fields.
                const QString fieldId = doc.value("fields").toArray().first().toObject().value("id").toString();
                QJsonArray records = doc.value("records").toArray();
                records.append(QJsonObject{{"id", DevValues::newUuid()}, {"cells", QJsonObject{{fieldId, change.value("add_row")}}}});
                // QJsonArray is a value, so the appended record exists only in this copy until the
                // array is put back into the document.
                doc.insert("records", records);
                // The text is added to the body as a new line as well, so that the item's plain
                // text and its table both contain it.
                const QString text = target.value("body_text").toString() + QLatin1Char('\n') + change.value("add_row").toString();
                m_db.run(QStringLiteral("UPDATE library_items SET table_document = ?, body_text = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
                         {DevValues::jsonText(doc), text, DevTime::nowText(), targetId, uid});
                result.insert("target_id", targetId);
            } else {
                m_db.run(QStringLiteral("UPDATE library_items SET title = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
                         {change.value("title").toString(), DevTime::nowText(), targetId, uid});
                result.insert("target_id", targetId);
                result.insert("saved_library_item_id", targetId);
            }
        }
    }
    // The status is written into the result and into its own column, so the answer now and the one
    // to a repeated call agree.
    result.insert("status", status);
    m_db.run(QStringLiteral("UPDATE agent_action_proposals SET status = ?, result = ?, updated_at = ? WHERE id = ?"),
             {status, DevValues::jsonText(result), DevTime::nowText(), proposalId});
    return result;
}

// Answers in one of three ways: an outline of the document, a rewrite of the selection, or a new
// passage after the anchor. The document itself is not changed; the text goes back to the client
// as events.
DevHttpResponse DevBackend::handleDocAssist(const QJsonObject &body, const DevCaller &caller)
{
    requireOutsideAiConsent(caller.uid);
    const QString uid = caller.uid;
    const QString docId = DevValues::normalUuid(body.value("doc_id").toString());
    // Not its text: a document may hold tens of megabytes, and only the restructuring reads it, bounded.
    const QJsonObject doc = docId.isEmpty() ? QJsonObject() : rowOf(m_db, uid, "library_items", docId, QStringLiteral("id,kind,title,deleted_at"));
    // A malformed id, an unknown one, an item of another kind and a deleted document get the same
    // answer.
    if (doc.isEmpty() || doc.value("kind").toString() != QLatin1String("doc") || !doc.value("deleted_at").isNull())
        throw DevError::function(404, "not_found", "Document not found");
    const QString instruction = body.value("instruction").toString().trimmed();
    if (instruction.isEmpty())
        throw DevError::function(400, "empty_instruction", "The instruction is empty");
    // Chinese has to be asked for as "zh-CN" here and anything else is answered in English, the
    // opposite default to that of handleAgentChat.
    const bool zh = body.value("locale").toString() == QLatin1String("zh-CN");
    const QString selection = body.value("selection_markdown").toString();
    const QString lower = instruction.toLower();

    const bool fallback = lower.contains(QLatin1String("fallback"));
    if (body.value("mode").toString() == QLatin1String("restructure")) {
        // The stream plans from the first characters of the document only, and on a worker: a document of
        // tens of megabytes neither stalls other clients nor is held whole for the stream's lifetime.
        const QString text = m_db.scalar(QStringLiteral("SELECT substr(body_text, 1, ?) FROM library_items WHERE id = ? AND user_id = ?"),
                                         {qint64(m_maxPlanCharacters), docId, uid})
                                 .toString();
        const QString title = doc.value("title").toString();
        // Taken here and not in the worker, because taking it changes the backend's own state.
        const QString shape = takeStreamShape(QStringLiteral("doc-assist"));
        DevHttpResponse planned;
        // The lambda holds copies and no pointer to the backend, so it may run on another thread.
        // The stored text is already limited to m_maxPlanCharacters, which bounds both its work
        // and its memory.
        planned.background = [shape, title, text, zh, fallback] {
            return streamInShape(shape, docAssistEvents(restructured(title, text, zh), fallback));
        };
        return planned;
    }
    QString content;
    if (!selection.trimmed().isEmpty()) {
        // A deterministic rewrite of the selection, steered by a few words of the instruction.
        QStringList paragraphs = selection.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        for (QString &p : paragraphs) {
            // Line breaks inside a paragraph collapse into spaces, while the blank lines between
            // paragraphs are restored by the join below. Shortening runs before the change of
            // case, so an instruction can ask for both.
            p = p.simplified();
            if (lower.contains(QLatin1String("short")) || instruction.contains(QStringLiteral("精简")) || instruction.contains(QStringLiteral("缩短")))
                p = firstSentence(p, 400);
            if (lower.contains(QLatin1String("upper")))
                p = p.toUpper();
            if (!p.isEmpty() && p.at(0).isLower())
                p[0] = p.at(0).toUpper();
        }
        if (lower.contains(QLatin1String("list")) || lower.contains(QLatin1String("bullet")) || instruction.contains(QStringLiteral("列表"))) {
            QStringList items;
            for (const QString &p : paragraphs)
                for (QString sentence : p.split(QRegularExpression(QStringLiteral("(?<=[.!?。！？])\\s*")), Qt::SkipEmptyParts)) {
                    sentence = sentence.trimmed();
                    if (!sentence.isEmpty() && sentence.at(0).isLower())
                        sentence[0] = sentence.at(0).toUpper();
                    items << QStringLiteral("- ") + sentence;
                }
            content = items.join(QLatin1Char('\n'));
        } else {
            content = paragraphs.join(QStringLiteral("\n\n"));
        }
    } else {
        // A continuation after the anchor, drawing on the referenced items.
        content = zh ? QStringLiteral("关于“%1”：\n\n").arg(instruction) : QStringLiteral("On “%1”:\n\n").arg(instruction);
        const QString anchor = body.value("anchor_markdown").toString().simplified();
        // The brackets around the choice of language make arg apply to either text. The anchor is
        // quoted by at most its first 60 characters.
        if (!anchor.isEmpty())
            content += (zh ? QStringLiteral("接着上文（%1），") : QStringLiteral("Following on from “%1”, ")).arg(anchor.left(60));
        content += zh ? QStringLiteral("这里是一段可以继续编辑的草稿。\n") : QStringLiteral("here is a draft to keep editing.\n");
        for (const QString &id : uuidList(body, QLatin1String("reference_item_ids"))) {
            const QJsonObject item = rowOf(m_db, uid, "library_items", id);
            if (item.isEmpty())
                continue;
            content += QStringLiteral("\n- **%1**: %2").arg(item.value("title").toString(), firstSentence(item.value("body_text").toString()));
        }
    }
    return eventStream(QStringLiteral("doc-assist"), docAssistEvents(content, fallback));
}
