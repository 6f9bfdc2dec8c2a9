/*
 * Sends a question to the assistant and follows the answer to its end. A new question is built
 * into a request body, kept in m_pending and then started through the same path as a retry, so
 * both send identical data. runTurn posts that body, feeds the incoming bytes to the event reader
 * and lets handle apply each event to the placeholder message with id "stream". If the stream
 * breaks off while the thread is known, the stored run is polled instead. m_generation tells
 * whether the room still shows the same conversation, and m_work tells which turn owns the busy
 * state.
 */
#include "AgentChat/ChatConsent.h"
#include "AgentChat/ChatEventStreamReader.h"
#include "AgentChat/NativeChatRoom.h"

#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/NetworkAwait.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
QString newUpperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A chip without a type counts as a library item.
QString targetType(const QJsonObject &chip)
{
    return chip.value(u"target_type").isString() ? chip.value(u"target_type").toString() : QStringLiteral("item");
}

// How a turn's reply ended, decided while its bytes were read.
struct TurnRead {
    // Set from the Content-Type header when the reply is first looked at.
    bool eventStream = false;
    bool completed = false;  // "run.completed" arrived
    bool stale = false;      // the room switched away: change nothing
    bool cancelled = false;
    // Set by the watchdog just before it aborts, so the abort is reported as a time-out and not as
    // a plain network error.
    bool idleTimedOut = false;
    // Holds what handle threw until runTurn can rethrow it.
    std::exception_ptr failure;
    QByteArray errorBody;    // a reply that is not an event stream, up to 16,000 characters
    // Marks an abort made on purpose for length, so its network error is not taken for a lost
    // connection.
    bool errorBodyFull = false;
};
} // namespace

// Returns the local id of a newly added message. A retry returns nothing, even when it starts a
// turn.
std::optional<QString> NativeChatRoom::send(bool retry)
{
    if (m_busy || m_loading)
        return std::nullopt;
    if (outsideAiAllowed && !outsideAiAllowed()) {
        // Nothing leaves and nothing typed is taken from the composer.
        m_heldRetry = retry;
        if (!m_waitingForConsent) {
            m_waitingForConsent = true;
            emit waitingForConsentChanged();
        }
        return std::nullopt;
    }
    if (m_waitingForConsent) {
        m_waitingForConsent = false;
        emit waitingForConsentChanged();
    }
    // Chips without text are sent with a standard prompt, so the query is never empty in that
    // case.
    QString query = TextUtil::trimmed(m_draft);
    if (query.isEmpty() && !m_references.isEmpty())
        query = AC::t(AC::Key::referencePrompt);

    if (!retry) {
        if (query.isEmpty())
            return std::nullopt;
        // Returns before the draft is cleared, so a text that is too long stays in the composer.
        if (TextUtil::graphemeCount(query) > maxQueryCharacters) {
            setError(AC::t(AC::Key::tooLong));
            return std::nullopt;
        }
        std::optional<ChatFolderContext> folder;
        // The surrounding folder is added only when no chip was chosen and the question matches
        // the folder pattern; explicit references take its place.
        if (m_references.isEmpty() && folderContext) {
            if (auto f = folderContext()) {
                const QRegularExpression *re = folderQueryRegExp();
                if (re && re->match(query).hasMatch())
                    folder = f;
            }
        }
        QJsonArray itemIDs, folderIDs, deferredIDs;
        QList<QJsonObject> blocks;
        for (const QJsonObject &chip : std::as_const(m_references)) {
            const QString type = targetType(chip);
            const QJsonValue id = chip.value(u"id");
            const QString idText = id.isString() ? id.toString() : QString();
            const QString title = chip.value(u"title").isString() ? chip.value(u"title").toString() : QString();
            if (type == QLatin1String("folder")) {
                if (!id.isUndefined()) folderIDs.append(id);
                blocks.append(QJsonObject{{"type", "folder_reference"}, {"version", 1}, {"folder_id", idText}, {"title", title}});
            } else if (type == QLatin1String("deferred")) {
                if (!id.isUndefined()) deferredIDs.append(id);
                blocks.append(QJsonObject{{"type", "deferred_reference"}, {"version", 1}, {"item_id", idText}, {"title", title}});
            } else {
                // A chip of some other type still shows as a block in the message, but its id is
                // not sent.
                if (type == QLatin1String("item") && !id.isUndefined()) itemIDs.append(id);
                blocks.append(QJsonObject{{"type", "library_reference"}, {"version", 1}, {"item_id", idText}, {"title", title}});
            }
        }
        if (folder) {
            folderIDs.append(folder->id);
            blocks.append(QJsonObject{{"type", "folder_reference"}, {"version", 1}, {"folder_id", folder->id}, {"title", folder->title}});
        }
        // The idempotency key is made once per question and stays in m_pending, so a retry repeats
        // it and the server can recognise the same question. Any language other than English is
        // sent as "zh-CN".
        QJsonObject body{{"query", query},
                         {"idempotency_key", newUpperUuid()},
                         {"chat_model", m_chatModel},
                         {"canvas_actions", true},
                         {"include_personal", true},
                         {"include_web", true},
                         {"locale", NativeLocalization::currentLanguage().apiCode() == QLatin1String("en") ? "en" : "zh-CN"},
                         {"reference_item_ids", itemIDs},
                         {"reference_folder_ids", folderIDs},
                         {"reference_deferred_ids", deferredIDs}};
        // Left out for the first question of a conversation; handle takes the new thread's id from
        // the stream.
        if (m_threadID)
            body.insert(u"thread_id", *m_threadID);
        if (panelContext)
            if (auto panel = panelContext())
                body.insert(u"panel_item_id", *panel);
        m_pending = body;

        const QString localID = QStringLiteral("local-") + newUpperUuid();
        ChatMessage user;
        user.id = localID;
        user.role = QStringLiteral("user");
        user.content = query;
        user.blocks = blocks;
        QList<ChatMessage> next = m_messages;
        next.append(user);
        setMessages(std::move(next));
        // Text and chips are saved before the composer is emptied, so a failed turn can put them
        // back.
        m_failedDraft = query;
        m_failedReferences = m_references;
        setDraft(QString());
        setReferences({});
        setLastSentLocalID(localID);
        // The second pass skips the building above and starts the turn from m_pending.
        send(true);
        return localID;
    }

    // Nothing can be retried before a first question or after a completed turn, which clears
    // m_pending.
    if (!m_pending)
        return std::nullopt;
    // A placeholder left by an earlier turn is dropped, so that id "stream" names one message
    // only.
    if (!m_messages.isEmpty() && m_messages.last().id == QLatin1String("stream")) {
        QList<ChatMessage> next = m_messages;
        next.removeLast();
        setMessages(std::move(next));
    }
    ++m_turnSerial;
    setBusy(true);
    setError(QString());
    m_stopRequested = false;
    m_runID.reset();
    m_watchedRun.reset();
    setProgressIfDifferent(AC::t(AC::Key::thinking));
    // Must come before the new placeholder is filled, or text from the last turn would be revealed
    // in it.
    resetReveal();
    ChatMessage placeholder;
    placeholder.id = QStringLiteral("stream");
    placeholder.role = QStringLiteral("assistant");
    QList<ChatMessage> next = m_messages;
    next.append(placeholder);
    setMessages(std::move(next));
    // Set before the call because the coroutine starts running at once, and later steps compare
    // m_work with their own task.
    m_work = newTask();
    runTurn(*m_pending, m_generation, m_work);
    return std::nullopt;
}

// Runs one turn in three stages: read the reply, settle how it ended, then either finish the turn
// or report the failure. Takes its arguments by value because they must outlive the caller across
// the awaits.
QCoro::Task<void> NativeChatRoom::runTurn(QJsonObject body, QUuid generation, ChatTaskHandle task)
{
    const Life alive = life();
    // The life test comes first, since m_generation cannot be read once the room is gone.
    const auto current = [this, alive, generation] { return !alive.expired() && m_generation == generation; };
    auto read = std::make_shared<TurnRead>();

    try {
        QNetworkRequest req = co_await request(QStringLiteral("functions/v1/agent-chat"), body, {}, task);
        if (!current())
            co_return;
        req.setRawHeader("Accept", "text/event-stream");
        // The idle time-out below is ours, measured on the shared clock.
        req.setTransferTimeout(0);
        QNetworkReply *reply = NativeNetwork::session()->post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // Deleted through the event loop, because the reply may still be delivering signals when
        // this scope ends.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });

        auto lastBytesMs = std::make_shared<qint64>(Clock::shared().monotonicMs());
        // Returning false ends the reading. That happens on cancellation, when the room has moved
        // on, when handle throws, and after "run.completed".
        auto reader = std::make_shared<ChatEventStreamReader>([this, alive, generation, task, read, reply](const QString &event, const ChatStreamPayload &payload) {
            if (task->isCancelled()) {
                read->cancelled = true;
                return false;
            }
            if (alive.expired() || m_generation != generation) {
                read->stale = true;
                return false;
            }
            try {
                handle(event, payload);
            } catch (...) {
                // An exception must not pass through Qt's signal delivery, so it is stored and
                // rethrown after the await.
                read->failure = std::current_exception();
                return false;
            }
            if (event == QLatin1String("run.completed")) {
                read->completed = true;
                return false;
            }
            return true;
        });
        auto headerSeen = std::make_shared<bool>(false);
        auto onBytes = [reply, read, reader, lastBytesMs, headerSeen]() {
            // Decided once, because the header tells whether the body is events or an error text.
            if (!*headerSeen) {
                *headerSeen = true;
                read->eventStream = reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(QLatin1String("text/event-stream"));
            }
            *lastBytesMs = Clock::shared().monotonicMs();
            if (!reply->isOpen())
                return;
            const QByteArray bytes = reply->readAll();
            if (read->eventStream) {
                // This also runs once after the reply has ended, when there is nothing left to
                // abort.
                if (!reader->feed(bytes) && reply->isRunning())
                    reply->abort();
            } else if (!read->errorBodyFull) {
                read->errorBody.append(bytes);
                // Line breaks do not count towards the limit. Exactly 16000 characters still pass;
                // one more stops the download.
                QByteArray joined = read->errorBody;
                joined.replace("\r", "").replace("\n", "");
                if (QString::fromUtf8(joined).size() > 16000) {
                    read->errorBodyFull = true;
                    reply->abort();
                }
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, onBytes);

        // Idle watchdog: no bytes for 60 s ends the turn with a time-out.
        auto watchdog = std::make_shared<CancellationToken>();
        // Everything is passed as a parameter because a coroutine lambda's captures die with the
        // temporary lambda, while parameters live in the coroutine frame.
        [](QNetworkReply *r, std::shared_ptr<qint64> last, std::shared_ptr<CancellationToken> stop, std::shared_ptr<TurnRead> rd) -> QCoro::Task<void> {
            QPointer<QNetworkReply> guard(r);
            for (;;) {
                // Sleeps until the time-out would fall due. With a limit of 60 s and the last
                // bytes at 50 s, it wakes at 60 s, finds only 10 s of silence and sleeps 50 s
                // more, until 110 s.
                const qint64 due = *last + streamIdleTimeoutMs - Clock::shared().monotonicMs();
                if (!co_await Clock::shared().sleep(std::chrono::milliseconds(qMax<qint64>(1, due)), stop.get()))
                    co_return;
                if (!guard)
                    co_return;
                if (Clock::shared().monotonicMs() - *last >= streamIdleTimeoutMs) {
                    rd->idleTimedOut = true;
                    guard->abort();
                    co_return;
                }
            }
        }(reply, lastBytesMs, watchdog, read);

        co_await awaitReply(reply, task.get());
        watchdog->cancel();
        // Picks up bytes that no signal announced. A reply without a body never signals at all, so
        // its header is looked at here.
        if (reply->bytesAvailable() > 0 || !*headerSeen)
            onBytes();
        // The reader is told about the end only if nothing has settled the turn yet.
        if (read->eventStream && !read->completed && !read->stale && !read->failure && !read->cancelled)
            reader->finish();
        if (!alive.expired() && task->isCancelled())
            read->cancelled = true;

        // The order matters: an outdated turn may change nothing, and an abort of our own also
        // leaves a network error, so its true cause is tested before that error is looked at.
        if (read->stale || !current())
            co_return;
        if (read->cancelled)
            throw CancelledError{};
        if (read->failure)
            std::rethrow_exception(read->failure);
        if (read->idleTimedOut)
            throw NativeNetworkError(NativeNetworkError::Kind::TimedOut, QNetworkReply::TimeoutError, QStringLiteral("stream idle"));

        // No HTTP status means the server was never heard, which is a network failure. Otherwise
        // the body is read as {"error": {"code": ..., "message": ...}}; a body that is not JSON
        // leaves both texts empty.
        if (!read->eventStream) {
            if (!read->errorBodyFull && reply->error() != QNetworkReply::NoError &&
                !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                throw NativeNetworkError::fromReply(reply, wasCancelledByToken(reply));
            QByteArray joined = read->errorBody;
            joined.replace("\r", "").replace("\n", "");
            const QJsonObject refusal = QJsonDocument::fromJson(joined).object().value(u"error").toObject();
            throw ChatError(2, chatRefusalSentence(2, refusal.value(u"code").toString(), refusal.value(u"message").toString()));
        }

        if (!read->completed) {
            // A reply that broke off with a network error before the end is a failure
            // only while no thread is known; with one, the stored run decides.
            if (!m_threadID) {
                if (reply->error() != QNetworkReply::NoError && reply->error() != QNetworkReply::OperationCanceledError)
                    throw NativeNetworkError::fromReply(reply, false);
                throw NativeNetworkError(NativeNetworkError::Kind::Other, QNetworkReply::RemoteHostClosedError,
                                         QStringLiteral("connection lost"));
            }
            // Shows all the text received so far before the polling starts.
            flushReveal();
            while (!task->isCancelled() && current()) {
                if (!co_await Clock::shared().sleep(std::chrono::milliseconds(followIntervalMs), task.get()))
                    break;
                if (!current() || m_work != task)
                    co_return; // a newer turn owns the room's busy state now
                if (!m_threadID)
                    break;
                co_await snapshot(*m_threadID, task);
                if (!current())
                    co_return;
                // The room is no longer busy, so the followed run has ended and the normal
                // completion below applies.
                if (!m_busy)
                    break;
                if (runLooksStuck()) {
                    failStuckRun();
                    co_return;
                }
            }
            if (!current())
                co_return;
            // A cancelled sleep also leaves the loop, and must not pass for a completed turn.
            if (task->isCancelled())
                throw CancelledError{};
        }

        // Completion.
        flushReveal();
        // The question has been answered, so it can no longer be retried.
        m_pending.reset();
        setBusy(false);
        // This and the table check read the message with id "stream", so they run before the
        // snapshot below fetches the stored thread.
        if (streamedCompletedAction(m_messages) && onLibraryChange)
            onLibraryChange();
        for (const QString &id : updatedTableIDs(m_messages))
            if (onTableUpdated)
                onTableUpdated(id);
        if (!current())
            co_return;
        // Nothing needs to go back into the composer after a success.
        m_failedDraft.clear();
        m_failedReferences.clear();
        if (ChatTuningConsent::noteCompletedRun())
            emit chatTuningConsentPromptDue();
        if (m_threadID) {
            co_await snapshot(*m_threadID, task);
            if (!current())
                co_return;
            // The stored run may trail the stream by a moment; follow it to its
            // end rather than leave the room busy with nobody polling.
            // Only while no newer turn owns `busy`.
            while (m_busy && m_threadID && !task->isCancelled() && m_work == task) {
                if (runLooksStuck()) {
                    failStuckRun();
                    break;
                }
                if (!co_await Clock::shared().sleep(std::chrono::milliseconds(followIntervalMs), task.get()))
                    break;
                if (!current() || !m_threadID || m_work != task)
                    co_return;
                co_await snapshot(*m_threadID, task);
                if (!current())
                    co_return;
            }
        }
        co_await loadHistory();
        co_return;
    } catch (...) {
        // A cancelled or outdated turn ends silently, so a CancelledError from above is not shown
        // to the user.
        if (!current() || task->isCancelled())
            co_return;
        const std::exception_ptr error = std::current_exception();
        flushReveal();
        const std::optional<ChatError> chat = chatError(error);
        const QString serverCode = chat ? chat->serverCode() : QString();
        // The server reports a run already under way in this thread, so the thread is opened
        // instead of showing an error.
        if (serverCode == QLatin1String("active_run") && m_threadID) {
            open(*m_threadID);
            co_return;
        }
        setBusy(false);
        setError(describe(error));
        // Chips and text are put back separately, each only if the user has not entered something
        // new meanwhile.
        if (m_references.isEmpty() && !m_failedReferences.isEmpty())
            setReferences(m_failedReferences);
        if (TextUtil::trimmed(m_draft).isEmpty() && !m_failedDraft.isEmpty())
            setDraft(m_failedDraft);
        m_failedDraft.clear();
        m_failedReferences.clear();
        if (m_threadID)
            loadHistory();
    }
}

// Applies one stream event to the room. Ids and progress are taken in even without a placeholder;
// content needs one. A failed run is thrown as a ChatError, which the reader's callback stores for
// runTurn.
void NativeChatRoom::handle(const QString &event, const ChatStreamPayload &payload)
{
    if (payload.threadID && (!m_threadID || *m_threadID != *payload.threadID)) {
        m_threadID = *payload.threadID;
        if (event == QLatin1String("run.started")) {
            const QJsonValue thread(*payload.threadID);
            // A thread that is not in the list yet triggers a reload, which is not awaited so that
            // the stream goes on.
            const bool known = std::any_of(m_history.cbegin(), m_history.cend(),
                                           [&](const Row &r) { return r.value(u"id") == thread; });
            if (!known)
                loadHistory();
        }
    }
    if (payload.runID)
        m_runID = *payload.runID;
    // The user asked to stop before the run had started; the run id taken from the event above is
    // now there for stop to use.
    if (event == QLatin1String("run.started") && m_stopRequested)
        stop();
    if (event == QLatin1String("progress") && payload.label) {
        const QString &stage = payload.stage;
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        QString text;
        // If this language has its own "chat.thinking" text, the stage picks a translated label
        // and an unknown stage falls back to the general one. Otherwise the server's label is
        // shown as it is.
        if (NativeLocalization::workspaceTranslation(QStringLiteral("chat.thinking"), language)) {
            const auto staged = NativeLocalization::workspaceTranslation(QStringLiteral("chat.progress.") + stage, language);
            text = staged ? *staged : AC::t(AC::Key::thinking);
        } else {
            text = *payload.label;
        }
        setProgressIfDifferent(text);
    }
    const int index = placeholderIndex();
    if (index < 0)
        return;
    if (event == QLatin1String("message.delta")) {
        // New text only extends the target; the reveal loop moves it into the message.
        m_revealTarget += payload.delta;
        startReveal();
    } else if (event == QLatin1String("card") || event == QLatin1String("block")) {
        if (payload.block) {
            QList<ChatMessage> next = m_messages;
            next[index].blocks.append(*payload.block);
            setMessages(std::move(next));
        }
    } else if (event == QLatin1String("citation")) {
        if (payload.citation) {
            QList<ChatMessage> next = m_messages;
            next[index].citations.append(*payload.citation);
            setMessages(std::move(next));
        }
    } else if (event == QLatin1String("run.failed")) {
        const QJsonObject &error = payload.error;
        const QString code = error.value(u"code").toString();
        // The code travels with the error, so runTurn can recognise "active_run".
        throw ChatError(3, chatRefusalSentence(3, code, error.value(u"message").toString()), code);
    }
}
