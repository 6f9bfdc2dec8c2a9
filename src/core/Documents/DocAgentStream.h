#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QCoroTask>
#include <functional>
#include <memory>

class CancellationToken;
class QNetworkAccessManager;

// What the writing assistant's stream reports. At most one of onDone and
// onError is called per request, and nothing after it.
struct DocAgentHandlers {
    std::function<void(const QString &)> onDelta;
    std::function<void(const QString &)> onFallback;
    std::function<void(const QString &)> onDone;
    std::function<void(const QString &)> onError;
};

// Plain server-sent events: data lines gather until a blank line, the event
// name falls back to "message" after each handled event but survives a payload
// that is not a JSON object. CR, LF and CRLF end lines, also when a CR ends one
// chunk and its LF starts the next.
class DocAgentEventReader {
public:
    explicit DocAgentEventReader(DocAgentHandlers handlers) : m_handlers(std::move(handlers)) {}

    // False once `done` or `error` ended the stream, or `keepGoing` said stop.
    bool feed(QByteArrayView bytes);
    bool ended() const { return m_ended; }

    // Asked after each dispatched event; a cancelled request stops the reading.
    std::function<bool()> keepGoing;

    static QString endedEarlyMessage();

private:
    void line(QByteArrayView line);
    void dispatch(const QString &event, const QJsonObject &payload);

    DocAgentHandlers m_handlers;
    QByteArray m_partial;
    bool m_afterCR = false;
    bool m_ended = false;
    QString m_event = QStringLiteral("message");
    QStringList m_data;
};

// The request of the writing assistant's server function.
struct DocAgentRequest {
    QUuid docId;
    QString instruction;
    QString selectionMarkdown;
    QString anchorMarkdown;
    QString structure;
    QString mode;               // "restructure" or empty
    QList<QUuid> referenceIds;
    QString locale;             // "en" or "zh-CN"

    // Every call draws its own idempotency key; ids go out upper case.
    QJsonObject toJson(const QUuid &idempotencyKey) const;
};

namespace DocAgentClient {

inline constexpr int idleTimeoutMs = 60000;

// The reply's Content-Type decides: an event stream is read whatever the
// status; anything else is a failure whose message comes from error.message.
QString errorMessageOfBody(const QByteArray &body);
bool isEventStream(const QByteArray &contentType);

// Never throws; every outcome reaches `handlers`. A cancelled token ends the
// call without a report.
QCoro::Task<void> stream(DocAgentRequest request, QString accessToken, DocAgentHandlers handlers,
                         std::shared_ptr<CancellationToken> token,
                         QNetworkAccessManager *network = nullptr);

} // namespace DocAgentClient
