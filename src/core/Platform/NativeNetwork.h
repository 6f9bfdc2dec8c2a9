#pragma once

#include <QByteArray>
#include <QFuture>
#include <QNetworkReply>
#include <QString>
#include <exception>

class QNetworkAccessManager;

// The process-wide network session every backend request goes through. Made on
// first use, on the main thread, without a disk cache; kept behind this accessor
// so that the transport in front of it can change without touching its callers.
class NativeNetwork {
public:
    NativeNetwork() = delete;
    static QNetworkAccessManager *session();

    // The TLS library (a plugin, the crypto library and its set-up: mostly dynamic linking, tens of
    // milliseconds) is loaded on a worker at start-up; the first https request would otherwise load
    // it on the interface thread, in the middle of building the first frame. `expectTlsLoad`
    // (interface thread) says a load is coming, before any request can go out; `loadTls` (any
    // thread) loads and ends what was expected; a request made meanwhile waits for `tlsLoad`.
    static void expectTlsLoad();
    static void loadTls();
    // Finished unless an expected load is still under way.
    static QFuture<void> tlsLoad();
};

// A failure of the network layer itself (no reply status to speak of), passed
// through the backend client unchanged.
class NativeNetworkError : public std::exception {
public:
    enum class Kind {
        NotConnected, // the machine has no network
        TimedOut,     // the request's idle time-out ran out
        Cancelled,    // the caller cancelled
        Other,        // refused, host not found, TLS failure...
    };

    NativeNetworkError(Kind kind, QNetworkReply::NetworkError code, QString detail);
    // Classifies a finished reply; `cancelledByCaller` tells a cancel from a time-out,
    // which Qt reports with the same error code.
    static NativeNetworkError fromReply(const QNetworkReply *reply, bool cancelledByCaller);

    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_code;
    QString m_detail;
    QByteArray m_what;
};
