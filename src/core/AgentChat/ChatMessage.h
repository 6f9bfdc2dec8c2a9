#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <QByteArray>
#include <QJsonValue>
#include <QPair>
#include <exception>
#include <initializer_list>
#include <utility>
#include <optional>

// One transcript message. Blocks and citations stay JSON objects: the server
// owns their shape, the room reads only the keys it acts on.
struct ChatMessage {
    QString id;
    QString role;
    QString content;
    QList<QJsonObject> blocks;
    QList<QJsonObject> citations;
    QString createdAt;
    std::optional<int> feedback;

    // A stored `agent_messages` row; mistyped keys count as missing, never fail.
    static ChatMessage fromRow(const QJsonObject &row);
    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

struct ChatArtifactPreview {
    QUuid id;
    QString title;
    QString content;
    friend bool operator==(const ChatArtifactPreview &, const ChatArtifactPreview &) = default;
};

// Failures the chat makes itself: 1 a JSON call refused, 2 a turn answered
// without an event stream, 3 a "run.failed" event (with the server's code).
class ChatError : public std::exception {
public:
    ChatError(int code, QString description, QString serverCode = {})
        : m_code(code), m_description(std::move(description)), m_serverCode(std::move(serverCode)),
          m_what(m_description.toUtf8())
    {
    }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const QString &serverCode() const { return m_serverCode; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_description;
    QString m_serverCode;
    QByteArray m_what;
};

// What the user reads when the chat service refuses: a known code's sentence, else the
// sentence of the failure (1, 2 or 3 as above), both in the interface language. The
// service words its own messages in one or two languages; they go to the log, not the screen.
QString chatRefusalSentence(int failure, const QString &serverCode, const QString &serverMessage);

// Request bodies built outside coroutine bodies: GCC 12 cannot keep braced lists
// of string literals in a coroutine frame.
QJsonObject chatBody(const QString &k1, const QJsonValue &v1);
QJsonObject chatBody(const QString &k1, const QJsonValue &v1, const QString &k2, const QJsonValue &v2);
QJsonObject chatBody(const QString &k1, const QJsonValue &v1, const QString &k2, const QJsonValue &v2, const QString &k3, const QJsonValue &v3);
QList<QPair<QByteArray, QByteArray>> preferMergeDuplicates();

