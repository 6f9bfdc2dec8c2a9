#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringView>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkProxyFactory;
class QThread;
class TransportProxyWorker;

// An HTTP CONNECT proxy on 127.0.0.1 that the program runs for its own network
// session. It opens every outgoing TCP connection itself, so it can confine them
// to a tunnel interface (a VPN) when a probe shows that only the tunnel reaches
// the backend. It serves only this process: every request must carry the
// per-process secret, and plain HTTP reaches it tunnelled too (the proxy that
// the session gets has no caching capability).
//
// The listener, every connection and the probe live on the proxy's own thread.
class NativeTransportProxy : public QObject {
    Q_OBJECT
public:
    // Gives the path decision (true: confine outgoing connections to the tunnel
    // interface) through `done`, on the proxy's thread; later calls are ignored.
    using Prober = std::function<void(QObject *context, std::function<void(bool)> done)>;

    struct Options {
        QString probeHost;   // empty: the backend service's generic domain
        quint16 probePort = 443;
        std::chrono::milliseconds probeTimeout{10000};
        // A decision is kept this long, and forgotten sooner when an outgoing
        // connection cannot be opened (the network may have changed).
        std::chrono::milliseconds decisionLifetime{std::chrono::minutes(10)};
        Prober prober; // empty: the TLS probe of probeHost
    };

    struct Target {
        QString host;
        quint16 port = 0;
        bool operator==(const Target &) const = default;
    };
    enum class Verdict { tunnel, refuse, challenge };
    struct HeadResult {
        Verdict verdict = Verdict::refuse;
        Target target;
    };

    // The process-wide proxy; its options may be set until it is activated.
    static NativeTransportProxy &shared();
    static void activate();
    // A factory for the shared session and the image manager: the proxy once it
    // listens, direct before that (or when it never does). nullptr: the shared proxy.
    static QNetworkProxyFactory *createProxyFactory(const NativeTransportProxy *proxy = nullptr);

    explicit NativeTransportProxy(QObject *parent = nullptr);
    explicit NativeTransportProxy(Options options, QObject *parent = nullptr);
    ~NativeTransportProxy() override;

    void setOptions(Options options); // before start()
    // Synchronous: returns once the listener listens (true) or could not be created.
    bool start();
    bool isReady() const { return m_port.load() != 0; }
    std::optional<quint16> port() const;
    QString secret() const { return m_secret; }
    static QString userName() { return QStringLiteral("quorrel"); }
    // NoProxy until ready; then the loopback proxy with this process's credentials.
    QNetworkProxy networkProxy() const;

    // Pure helpers of the request parser.
    static std::optional<Target> makeEndpoint(QStringView text);
    static HeadResult evaluateHead(const QByteArray &head, QStringView secret);

    // Diagnostics for tests and the benchmark (thread-safe).
    int probeRuns() const { return m_probeRuns.load(); }
    int openTunnels() const { return m_openTunnels.load(); }
    // The thread every connection and relay runs on, once started. The
    // benchmark runs its yardstick relay there too, so both meet the same
    // scheduling: the same core, the same neighbours.
    QThread *connectionThread() const { return m_thread; }

signals:
    void readyChanged();

private:
    friend class TransportProxyWorker;
    friend class TransportProxyConnection;

    Options m_options;
    QString m_secret;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_probeRuns{0};
    std::atomic<int> m_openTunnels{0};
    bool m_started = false;
    QThread *m_thread = nullptr;
    TransportProxyWorker *m_worker = nullptr;
};
