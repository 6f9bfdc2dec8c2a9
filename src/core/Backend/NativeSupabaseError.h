#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

enum class L : quint16;

// The one error of the backend client. A `server` error carries the sentence shown
// to the user and, beside it, what the server actually said: the tests for a lost
// session, for an old database and for a missing folder column look at the raw
// code and text, which the sentence no longer contains.
class NativeSupabaseError : public std::exception {
public:
    enum class Kind {
        server,
        notConfigured,
        notAuthenticated,
        invalidResponse,
        taskTitleRequired,
        readLaterURLRequired,
        taskURLRequiredForFavorite,
        favoriteFolderRequired,
        favoriteFolderNameRequired,
        favoriteFolderDefaultDelete,
        favoriteFolderNestingUnavailable,
        oauthPreparationFailed,
        oauthCallbackInvalid,
        oauthVerificationExpired,
        oauthAuthorizationCodeMissing,
    };

    // What a failed reply's body said, before it became a sentence.
    struct ServerDetail {
        std::optional<QString> code; // "error_code", else "code", else "error"
        QString text;                // "message", "msg" and "error_description", joined with spaces
    };

    explicit NativeSupabaseError(Kind kind) : m_kind(kind) {}
    static NativeSupabaseError server(int statusCode, const QString &message, ServerDetail detail = {});
    // A refusal the client makes itself, said from the text tables when it is read; safe to
    // raise on a worker thread, which must not read the interface language.
    static NativeSupabaseError server(int statusCode, L sentence);

    Kind kind() const { return m_kind; }
    bool isServer() const { return m_kind == Kind::server; }
    int statusCode() const { return m_statusCode; }
    // The sentence made from the reply body (server errors only).
    const QString &message() const { return m_message; }
    const ServerDetail &serverDetail() const { return m_detail; }
    std::optional<L> sentenceKey() const { return m_sentence; }

    // The sentence for the user; always present.
    QString errorDescription() const;
    const char *what() const noexcept override;

    // Lower-cased sentence, raw code and raw text together: what the marker tests search.
    QString searchableText() const;

private:
    Kind m_kind;
    int m_statusCode = 0;
    QString m_message;
    ServerDetail m_detail;
    std::optional<L> m_sentence;
    mutable QByteArray m_what;
};
