/*
 * Sends one writing request to the server function and turns the reply into handler calls.
 * `stream` posts the JSON, then hands arriving bytes to a shared `DocAgentEventReader` if the
 * content type is an event stream, or collects them as an error body if not. In the reader, `feed`
 * cuts bytes into lines, `line` gathers them into an event and `dispatch` calls the matching
 * handler. Once the reader has ended, through `done`, `error` or a cancelled token, it takes no
 * more bytes and `stream` adds no report of its own.
 */
#include "DocAgentStream.h"

#include "Backend/NativeConfig.h"
#include "Helpers/DocTextTrim.h"
#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"
#include "Support/NetworkAwait.h"
#include "Texts/AppCopy.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// What the user reads when the writing assistant's service refuses: a known code's sentence, else
// `fallback`, in the interface language. The service's own words go to the log, not the screen.
QString refusal(const QJsonValue &error, L fallback)
{
    // A value that is missing or not an object becomes an empty object here, so the code is empty
    // and the caller's `fallback` sentence is used.
    const QJsonObject o = error.toObject();
    const QString code = o.value(u"code").toString();
    if (o.value(u"message").isString())
        qInfo().noquote() << "[DocAgent] refused:" << code << o.value(u"message").toString();
    if (code == u"consent_required")
        return copy(L::outsideAiHeld);
    return copy(fallback);
}

} // namespace

QString DocAgentEventReader::endedEarlyMessage()
{
    return copy(L::docAgentStreamEnded);
}

bool DocAgentEventReader::feed(QByteArrayView bytes)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size() && !m_ended; ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        // Skipping matters because an empty line closes an event: with "data: a" + CR at the end
        // of one chunk and LF at the start of the next, counting the LF as a line would dispatch
        // the event before its remaining data lines arrive.
        if (c == '\n' && m_afterCR && i == from && m_partial.isEmpty()) {
            // The LF of a CRLF whose CR ended the previous line (maybe in the previous chunk).
            m_afterCR = false;
            from = i + 1;
            continue;
        }
        m_partial.append(bytes.sliced(from, i - from));
        from = i + 1;
        m_afterCR = c == '\r';
        const QByteArray whole = std::exchange(m_partial, QByteArray());
        line(whole);
    }
    // The unfinished tail is kept as raw bytes and decoded only once its line is complete, so a
    // UTF-8 character split between two chunks survives.
    if (!m_ended && from < bytes.size()) {
        m_partial.append(bytes.sliced(from));
        m_afterCR = false;
    }
    return !m_ended;
}

void DocAgentEventReader::line(QByteArrayView raw)
{
    const QString text = QString::fromUtf8(raw);
    if (text.startsWith(u"event:")) {
        m_event = DocText::trimHorizontal(QStringView(text).mid(6));
        return;
    }
    if (text.startsWith(u"data:")) {
        m_data.append(DocText::trimHorizontal(QStringView(text).mid(5)));
        return;
    }
    // Other fields and comment lines end here unread. So does a blank line with no data before it,
    // which leaves the event name in place.
    if (!text.isEmpty() || m_data.isEmpty())
        return;
    const QString payload = m_data.join(QLatin1Char('\n'));
    // Cleared before parsing, so a payload that fails to parse cannot mix with the next event's
    // data.
    m_data.clear();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return; // dropped; the event name stays for the next payload
    const QString event = std::exchange(m_event, QStringLiteral("message"));
    dispatch(event, doc.object());
    // The handler just called may have cancelled the request; setting `m_ended` stops the loop in
    // `feed` before the next line of the same chunk.
    if (!m_ended && keepGoing && !keepGoing())
        m_ended = true;
}

// Names not listed here, "message" among them, are ignored. The two closing events set `m_ended`
// before calling out, so the stream counts as ended even when no handler is set, and a `done`
// without string content reports an empty string.
void DocAgentEventReader::dispatch(const QString &event, const QJsonObject &payload)
{
    if (event == u"delta") {
        const QJsonValue delta = payload.value(u"delta");
        if (delta.isString() && m_handlers.onDelta)
            m_handlers.onDelta(delta.toString());
    } else if (event == u"context") {
        const QJsonValue to = payload.value(u"to_model");
        if (payload.value(u"status") == QJsonValue(u"fallback"_qs) && to.isString() && m_handlers.onFallback)
            m_handlers.onFallback(to.toString());
    } else if (event == u"done") {
        m_ended = true;
        const QJsonValue content = payload.value(u"content");
        if (m_handlers.onDone)
            m_handlers.onDone(content.isString() ? content.toString() : QString());
    } else if (event == u"error") {
        m_ended = true;
        if (m_handlers.onError)
            m_handlers.onError(refusal(payload.value(u"error"), L::docGenerationFailed));
    }
}

QJsonObject DocAgentRequest::toJson(const QUuid &idempotencyKey) const
{
    // QUuid prints its hex digits in lower case, hence the conversion.
    const auto upper = [](const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    QJsonArray refs;
    for (const QUuid &id : referenceIds)
        refs.append(upper(id));
    return QJsonObject{
        {u"doc_id"_qs, upper(docId)},
        {u"instruction"_qs, instruction},
        {u"selection_markdown"_qs, selectionMarkdown},
        {u"anchor_markdown"_qs, anchorMarkdown},
        {u"structure"_qs, structure},
        {u"mode"_qs, mode},
        {u"reference_item_ids"_qs, refs},
        {u"locale"_qs, locale},
        {u"idempotency_key"_qs, upper(idempotencyKey)},
    };
}

QString DocAgentClient::errorMessageOfBody(const QByteArray &body)
{
    // A body that is not JSON parses to a null document, whose empty object leads to the
    // `docAgentUnavailable` sentence.
    return refusal(QJsonDocument::fromJson(body).object().value(u"error"), L::docAgentUnavailable);
}

bool DocAgentClient::isEventStream(const QByteArray &contentType)
{
    return contentType.contains("text/event-stream");
}

namespace {

QString transportMessage(const QNetworkReply *reply)
{
    const NativeNetworkError e = NativeNetworkError::fromReply(reply, false);
    switch (e.kind()) {
    case NativeNetworkError::Kind::TimedOut: return copy(L::docAgentTimedOut);
    case NativeNetworkError::Kind::NotConnected: return copy(L::docAgentOffline);
    default: return reply->errorString();
    }
}

} // namespace

// The request, token text, handlers and cancellation token are taken by value because the
// coroutine still needs its own copies after `co_await`, when the caller's may be gone.
QCoro::Task<void> DocAgentClient::stream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                                         std::shared_ptr<CancellationToken> token, QNetworkAccessManager *network)
{
    const std::optional<QUrl> base = NativeConfig::supabaseURL();
    if (!base) {
        if (handlers.onError)
            handlers.onError(copy(L::docAgentConfigError));
        co_return;
    }
    QUrl url = *base;
    QString path = url.path();
    // A base path of "/" or "/x/" becomes "" or "/x", so the joined path has no double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/functions/v1/doc-assist"));

    QNetworkRequest req(url);
    // An idle limit: Qt restarts it whenever bytes arrive.
    req.setTransferTimeout(idleTimeoutMs);
    req.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    req.setRawHeader("apikey", NativeConfig::supabaseAnonKey().value_or(QString()).toUtf8());
    req.setRawHeader("Content-Type", "application/json");
    req.setRawHeader("Accept", "text/event-stream");
    const QByteArray body = QJsonDocument(request.toJson(QUuid::createUuid())).toJson(QJsonDocument::Compact);

    if (token && token->isCancelled())
        co_return;
    QNetworkAccessManager *nam = network ? network : NativeNetwork::session();
    QNetworkReply *reply = nam->post(req, body);
    // Every `co_return` below releases the reply through this deleter. `deleteLater` is used
    // because the reply may still be emitting a signal when the coroutine resumes.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Shared between the slots and the coroutine: the reply outlives the coroutine until
    // `deleteLater` takes effect, so its slots must not point into the coroutine's frame.
    struct Read {
        bool decided = false;
        bool eventStream = false;
        QByteArray otherBody;
    };
    auto read = std::make_shared<Read>();
    auto reader = std::make_shared<DocAgentEventReader>(handlers);
    reader->keepGoing = [token] { return !token || !token->isCancelled(); };
    auto onBytes = [reply, read, reader]() {
        if (!read->decided) {
            read->decided = true;
            read->eventStream = isEventStream(reply->rawHeader("Content-Type"));
        }
        const QByteArray bytes = reply->readAll();
        if (read->eventStream) {
            if (!reader->ended())
                reader->feed(bytes);
            // The server may hold the connection open after the closing event, so it is cut here
            // rather than left to the idle limit.
            if (reader->ended() && reply->isRunning())
                reply->abort();
        } else if (read->otherBody.size() < (1 << 20)) {
            read->otherBody.append(bytes);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, onBytes);
    // QNetworkReply answers header names in any letter case.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, read] {
        if (!read->decided && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            read->decided = true;
            read->eventStream = isEventStream(reply->rawHeader("Content-Type"));
        }
    });

    co_await awaitReply(reply, token.get());
    // Bytes still buffered when the wait ends may hold the closing event, so they are read before
    // the outcome is judged.
    if (reply->isOpen() && reply->bytesAvailable() > 0)
        onBytes();
    if (token && token->isCancelled())
        co_return;
    // Must come before the error checks: the `abort` in `onBytes` leaves OperationCanceledError
    // (5), which would otherwise count as a broken connection after a finished result.
    if (reader->ended())
        co_return;
    const bool replied = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Codes below 200 are the connection's own failures (closed, timed out, TLS); the
    // ones above mirror the HTTP status, which does not decide anything here.
    const bool broken = reply->error() != QNetworkReply::NoError && int(reply->error()) < 200;
    // A reply that is no event stream but got a status goes on to the body branch even if it was
    // cut off; a half-received JSON body does not parse and gives the general sentence.
    if (!replied || (read->eventStream && broken)) {
        if (handlers.onError)
            handlers.onError(transportMessage(reply));
        co_return;
    }
    if (!read->decided)
        read->eventStream = isEventStream(reply->rawHeader("Content-Type"));
    if (!read->eventStream) {
        if (handlers.onError)
            handlers.onError(errorMessageOfBody(read->otherBody));
        co_return;
    }
    // The stream closed normally but without `done` or `error`; the caller still gets one final
    // report.
    if (handlers.onError)
        handlers.onError(DocAgentEventReader::endedEarlyMessage());
}
