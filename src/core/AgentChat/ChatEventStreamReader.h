#pragma once

#include "Support/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct ChatStreamPayload;

// Reads the agent chat's event stream. Not plain server-sent events: the event
// name stays in force until the next "event:" line, and the collected "data:"
// lines are dispatched as soon as they form a JSON object, without waiting for
// a blank line. CR, LF and CRLF each end a line, also when a CR ends one chunk
// and its LF starts the next.
class ChatEventStreamReader {
public:
    // Returns false to stop reading; nothing after it is dispatched. The payload
    // is an object read by the fast parser, valid only during the call: decode
    // what is kept (ChatStreamPayload) before returning.
    using Sink = std::function<bool(const QString &event, const JsonValueRef &payload)>;

    // For readers that keep only ChatStreamPayload: each payload is read in one
    // pass over its members, without a tree or key lookups.
    using PayloadSink = std::function<bool(const QString &event, const ChatStreamPayload &payload)>;

    explicit ChatEventStreamReader(Sink sink);
    explicit ChatEventStreamReader(PayloadSink sink);
    ~ChatEventStreamReader();

    // Feeds the next bytes; false once the sink has stopped the reader.
    bool feed(QByteArrayView bytes);
    // The body ended: a last line without a line break still counts.
    bool finish();
    bool stopped() const { return m_stopped; }

private:
    bool line(QByteArrayView line);
    // The payload when `text` is one JSON object; Qt's parser decides what the fast one refuses.
    bool dispatchIfObject(QByteArrayView text, bool *dispatched);
    static bool mayBeWholeObject(QByteArrayView text);

    Sink m_sink;
    QByteArray m_partial;
    bool m_afterCR = false;
    bool m_stopped = false;
    QString m_event;
    QByteArray m_eventRaw;
    QByteArray m_data; // the data lines collected so far, joined with line feeds
    bool m_hasData = false;
    JsonFastParser m_parser;
    struct Direct;
    std::unique_ptr<Direct> m_direct; // set for a PayloadSink
};

// The fields of an event's data that the chat room reads; each is read leniently
// (a value of another type counts as absent), anything else is ignored.
struct ChatStreamPayload {
    std::optional<QString> threadID;
    std::optional<QString> runID;
    std::optional<QString> label;
    QString stage;
    QString delta;
    std::optional<QJsonObject> block;
    std::optional<QJsonObject> citation;
    QJsonObject error;

    static ChatStreamPayload fromJson(const JsonReader &r);
};
