/*
 * Runs an HTTP CONNECT proxy on the loopback interface, in a thread of its own, and decides
 * whether outgoing connections take the default path or are bound to a VPN tunnel interface.
 * start() creates the thread and the worker, which listens and makes one connection object per
 * client. That object reads and authenticates the request head, asks the worker for the path
 * decision, connects to the target and finally gives both descriptors to a relay. The decision
 * comes from a probe, is shared by all waiting connections and is kept for a limited time. Network
 * managers find the proxy through a factory that is asked per request.
 */
#include "NativeTransportProxy.h"

#include "NativeTransportRelay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include <net/if.h>
#include <unistd.h>
#include <sys/socket.h>

namespace {

constexpr qsizetype kHeadReadSize = 8192;
// Tested after each read that brought no blank line. Two full reads give exactly 16384 bytes and
// still pass, so the buffer can reach 24576 bytes before the client is dropped.
constexpr qsizetype kHeadLimit = 16384;
const QByteArray kBlankLine = QByteArrayLiteral("\r\n\r\n");
const QString kFallbackProbeHost = QStringLiteral("supabase.co");

// Flushes after each line, because stdout is usually block-buffered when it goes to a file or pipe
// and the lines would otherwise appear late.
void logLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool sameSecret(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the whole length instead of stopping at the first one, so the
    // running time does not reveal how many leading bytes matched.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Linux has no interface type for tunnels; these are the link types (and, for
// tap devices, the names) that VPN software uses.
struct TunnelInterface {
    QString name;
    QHostAddress address;
};

// Lists the interfaces that are up, running and not loopback, that look like tunnels by link type
// or name, and that have a usable address. The order is the one Qt reports, and confineToTunnel()
// takes the first.
QList<TunnelInterface> tunnelInterfaces()
{
    static const QList<int> tunnelLinkTypes = {
        65534, // ARPHRD_NONE: tun devices, WireGuard
        512,   // ARPHRD_PPP
        768,   // ARPHRD_TUNNEL (ipip)
        769,   // ARPHRD_TUNNEL6
        776,   // ARPHRD_SIT
        778,   // ARPHRD_IPGRE
        823,   // ARPHRD_IP6GRE
    };
    QList<TunnelInterface> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        QFile typeFile(QStringLiteral("/sys/class/net/%1/type").arg(iface.name()));
        // If the type cannot be read, -1 matches no list entry and the name prefix alone decides.
        const int linkType = typeFile.open(QIODevice::ReadOnly) ? typeFile.readAll().trimmed().toInt() : -1;
        const QString name = iface.name();
        const bool tunnel = tunnelLinkTypes.contains(linkType) || name.startsWith(u"tun") || name.startsWith(u"tap")
                            || name.startsWith(u"wg") || name.startsWith(u"ppp");
        if (!tunnel)
            continue;
        // The first IPv4 address wins, even after an IPv6 address was noted; otherwise the first
        // address that is not link-local is taken. With a link-local IPv6, a global IPv6 and an
        // IPv4 address in that order, the choice moves from none to the global one and ends at the
        // IPv4 one. An interface with only link-local IPv6 addresses is left out.
        QHostAddress chosen;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = ip;
                break;
            }
            if (chosen.isNull() && !ip.isLinkLocal())
                chosen = ip;
        }
        if (!chosen.isNull())
            result.append({name, chosen});
    }
    return result;
}

// Confines a socket to the tunnel as closely as an unprivileged process can:
// the source address always, the device itself where the kernel allows it.
bool confineToTunnel(QAbstractSocket *socket)
{
    const QList<TunnelInterface> tunnels = tunnelInterfaces();
    if (tunnels.isEmpty())
        return false;
    const TunnelInterface &tunnel = tunnels.first();
    // Has to happen before connecting, as it fixes the source address; port 0 lets the kernel pick
    // a free one. It also creates the descriptor that the device option below needs.
    if (!socket->bind(tunnel.address, 0))
        return false;
    const QByteArray device = tunnel.name.toLocal8Bit();
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                 socklen_t(device.size()));
    return true;
}

// Two TLS connections to the backend's host: one over the default path, one
// through the tunnel. The first to become ready decides.
void tlsProbe(QObject *context, const QString &host, quint16 port, std::function<void(bool)> done)
{
    // Shared by the callbacks of both sockets, which outlive this function. finished counts
    // attempts that have ended either way, and reported makes sure that done runs once.
    struct State {
        bool directReady = false;
        bool tunnelReady = false;
        int finished = 0;
        bool reported = false;
    };
    auto state = std::make_shared<State>();
    auto report = [state, done] {
        if (state->reported)
            return;
        state->reported = true;
        // True means "use the tunnel". If the direct connection is ready first, or both attempts
        // fail, the answer is false and the default path stays in use.
        done(state->tunnelReady && !state->directReady);
    };
    auto watch = [state, report](QSslSocket *socket, bool tunnel) {
        // Waits for the completed handshake, not just for a TCP connection, so a network that
        // accepts the connection but cannot present a valid certificate for the host does not
        // count as ready.
        QObject::connect(socket, &QSslSocket::encrypted, socket, [=] {
            (tunnel ? state->tunnelReady : state->directReady) = true;
            ++state->finished;
            socket->abort();
            report();
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [=] {
            // A socket may report more than one error, but must add to the count only once;
            // otherwise one failing path could pass for two.
            if (socket->property("quorrel.probeDone").toBool())
                return;
            socket->setProperty("quorrel.probeDone", true);
            // A single failure decides nothing. If the direct attempt fails first, finished is 1
            // and the probe goes on until the tunnel succeeds or fails as well.
            if (++state->finished >= 2)
                report();
        });
    };

    // Both sockets are children of the context, so deleting the context ends whatever is left of
    // the probe.
    auto *direct = new QSslSocket(context);
    watch(direct, false);
    auto *tunnel = new QSslSocket(context);
    watch(tunnel, true);
    direct->connectToHostEncrypted(host, port);
    // A tunnel socket that cannot be confined is never connected and will send no signal. The else
    // branch counts it as failed, so that a direct failure can still complete the pair.
    if (confineToTunnel(tunnel)) {
        tunnel->connectToHostEncrypted(host, port);
    } else if (++state->finished >= 2) {
        report();
    }
}

} // namespace

// ---------------------------------------------------------------------------

class TransportProxyWorker : public QObject {
    Q_OBJECT
public:
    // The owner is a plain pointer and not the QObject parent, because an object with a parent
    // cannot be moved to another thread.
    explicit TransportProxyWorker(NativeTransportProxy *owner) : m_owner(owner) {}

    quint16 listen();
    // Runs `then` with the path decision, probing first when none is kept.
    void withDecision(QObject *context, std::function<void(bool)> then);
    // Affects the next request for a decision; a probe that is already running goes on and will
    // store its own answer.
    void forgetDecision() { m_decision.reset(); }

    NativeTransportProxy *owner() const { return m_owner; }

private:
    void finishProbe(quint64 run, bool decision);

    NativeTransportProxy *m_owner;
    QTcpServer *m_server = nullptr;
    // Empty means unknown, true means bind to the tunnel and false means the default path.
    std::optional<bool> m_decision;
    QElapsedTimer m_decidedAt;
    quint64 m_probeRun = 0;
    // Set exactly while a probe runs, and parent of the probe's timer and sockets.
    QObject *m_probeContext = nullptr;
    // Each callback is stored with the object it serves, so that callbacks of connections deleted
    // during the probe are skipped.
    QList<QPair<QPointer<QObject>, std::function<void(bool)>>> m_waiting;
};

class TransportProxyConnection : public QObject {
    Q_OBJECT
public:
    TransportProxyConnection(QTcpSocket *client, TransportProxyWorker *worker);
    ~TransportProxyConnection() override;

private:
    // A connection moves from readingHead through waiting, which covers both the probe and the
    // outgoing connect, to relaying. Both earlier phases can turn to closing instead, and neither
    // relaying nor closing leads back.
    enum class Phase { readingHead, waiting, relaying, closing };

    void onClientReadable();
    void readHead();
    void respondAndClose(const QByteArray &reply);
    void openTunnel(const NativeTransportProxy::Target &target, bool confine);
    void handOver();
    void onSocketEnded(QTcpSocket *which);
    void abortBoth();
    void finishIfDone();

    TransportProxyWorker *m_worker;
    NativeTransportProxy *m_owner; // outlives the worker, whose children these are
    // Both socket pointers become null in handOver(), so code that may run later has to test for
    // the relaying phase before it uses them.
    QTcpSocket *m_client;
    QTcpSocket *m_outgoing = nullptr;
    Phase m_phase = Phase::readingHead;
    QByteArray m_buffer;
    QByteArray m_early; // bytes the client sent after its request head
    // Tells the destructor whether this object was added to the owner's count of open tunnels.
    bool m_counted = false;
};

// Must run in the worker's thread, since the server and its sockets belong to the thread that
// creates them. The system picks the port, and 0 is returned when listening fails.
quint16 TransportProxyWorker::listen()
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        logLine(QStringLiteral("[transport-proxy] NWListener creation threw"));
        delete m_server;
        m_server = nullptr;
        return 0;
    }
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("[transport-proxy] listener failed: ") + m_server->errorString());
    });
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several queued clients, so the queue is drained. The connection
        // objects are children of the worker and delete themselves when they are done.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            new TransportProxyConnection(socket, this);
    });
    logLine(QStringLiteral("[transport-proxy] listener ready on ") + QString::number(m_server->serverPort()));
    return m_server->serverPort();
}

void TransportProxyWorker::withDecision(QObject *context, std::function<void(bool)> then)
{
    const auto &options = m_owner->m_options;
    // An expired decision is dropped here, on demand, so no timer is needed and an idle proxy does
    // not probe.
    if (m_decision && m_decidedAt.isValid() && m_decidedAt.elapsed() > options.decisionLifetime.count())
        m_decision.reset();
    if (m_decision) {
        // With a kept decision the callback runs before this function returns, so callers must
        // have their own state ready before they call.
        then(*m_decision);
        return;
    }
    // Queued before the test for a running probe, so the caller that starts a probe and those that
    // join it are served the same way.
    m_waiting.append({QPointer<QObject>(context), std::move(then)});
    if (m_probeContext)
        return; // a probe is running; this tunnel waits for it with the others

    // The probe is asynchronous: tunnels that are already relaying go on meanwhile.
    const quint64 run = ++m_probeRun;
    ++m_owner->m_probeRuns;
    m_probeContext = new QObject(this);
    QPointer<TransportProxyWorker> self(this);
    // A prober may answer at once, from inside the call below. The queued hop makes finishProbe()
    // run from the event loop, after this function has returned.
    auto done = [self, run](bool decision) {
        if (self)
            QMetaObject::invokeMethod(self, [self, run, decision] { if (self) self->finishProbe(run, decision); },
                                      Qt::QueuedConnection);
    };
    // A time-out counts as "no tunnel". The timer is tied to the context and disappears with it
    // when an answer comes earlier.
    QTimer::singleShot(options.probeTimeout, m_probeContext, [done] { done(false); });
    if (options.prober) {
        options.prober(m_probeContext, done);
    } else {
        const QString host = options.probeHost.isEmpty() ? kFallbackProbeHost : options.probeHost;
        tlsProbe(m_probeContext, host, options.probePort, done);
    }
}

void TransportProxyWorker::finishProbe(quint64 run, bool decision)
{
    // The run number rejects old answers: if run 3 timed out and run 4 is active, a late answer
    // from run 3 does not match. The null test rejects a second answer from a run that is already
    // finished.
    if (run != m_probeRun || !m_probeContext)
        return; // an answer after the time-out, or of an earlier probe
    m_probeContext->deleteLater();
    m_probeContext = nullptr;
    m_decision = decision;
    m_decidedAt.start();
    // The list is taken out before any callback runs, so a new request made by a callback cannot
    // change the list being walked. The callbacks get the local value, and one that forgets the
    // kept decision does not affect the others.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, then] : waiting)
        if (context)
            then(decision);
}

// ---------------------------------------------------------------------------

TransportProxyConnection::TransportProxyConnection(QTcpSocket *client, TransportProxyWorker *worker)
    : QObject(worker), m_worker(worker), m_owner(worker->owner()), m_client(client)
{
    // Takes the socket over from the server, so that it is destroyed together with this
    // connection.
    client->setParent(this);
    connect(client, &QTcpSocket::readyRead, this, &TransportProxyConnection::onClientReadable);
    connect(client, &QTcpSocket::disconnected, this, [this] { onSocketEnded(m_client); });
    connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is followed by disconnected, which handles it; aborting here is for the
        // other errors.
        if (error != QAbstractSocket::RemoteHostClosedError)
            abortBoth();
    });
    // Data that arrived before the signals were connected would not be announced again, so a
    // queued call reads it.
    if (client->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TransportProxyConnection::onClientReadable, Qt::QueuedConnection);
}

TransportProxyConnection::~TransportProxyConnection()
{
    if (m_counted)
        --m_owner->m_openTunnels;
}

void TransportProxyConnection::onClientReadable()
{
    switch (m_phase) {
    case Phase::readingHead:
        readHead();
        break;
    case Phase::waiting:
        // The target is not connected yet. These bytes are kept in order and passed to the relay
        // later.
        m_early += m_client->readAll();
        break;
    case Phase::relaying:
        break; // handed over with the relay
    case Phase::closing:
        // Input after a refusal is read and thrown away, so it does not pile up while the reply
        // goes out.
        m_client->readAll();
        break;
    }
}

void TransportProxyConnection::readHead()
{
    while (m_phase == Phase::readingHead && m_client->bytesAvailable() > 0) {
        m_buffer += m_client->read(kHeadReadSize);
        // The search comes before the size test: a blank line in the read that
        // passes the bound still counts.
        const qsizetype end = m_buffer.indexOf(kBlankLine);
        if (end < 0) {
            if (m_buffer.size() > kHeadLimit) {
                m_phase = Phase::closing;
                m_client->abort();
                deleteLater();
            }
            continue;
        }
        // Bytes behind the blank line already belong to the tunnel, followed by what the socket
        // still holds. They are saved before the decision is requested, because the tunnel may be
        // opened within that call.
        m_early = m_buffer.mid(end + kBlankLine.size()) + m_client->readAll();
        const auto head = NativeTransportProxy::evaluateHead(m_buffer.left(end), m_worker->owner()->secret());
        m_buffer.clear();
        switch (head.verdict) {
        case NativeTransportProxy::Verdict::challenge:
            // Qt sends its credentials only after a challenge; closing makes it
            // retry on a new connection.
            respondAndClose("HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"quorrel\"\r\n"
                            "Content-Length: 0\r\nProxy-Connection: close\r\nConnection: close\r\n\r\n");
            return;
        case NativeTransportProxy::Verdict::refuse:
            respondAndClose("HTTP/1.1 405 Method Not Allowed\r\n\r\n");
            return;
        case NativeTransportProxy::Verdict::tunnel:
            // The phase changes before the call below, since openTunnel() returns without effect
            // in any other phase.
            m_phase = Phase::waiting;
            QPointer<TransportProxyConnection> self(this);
            m_worker->withDecision(this, [self, target = head.target](bool confine) {
                if (self)
                    self->openTunnel(target, confine);
            });
            return;
        }
    }
}

void TransportProxyConnection::respondAndClose(const QByteArray &reply)
{
    // Set first, so that further input is discarded. The object is deleted once the client socket
    // has disconnected.
    m_phase = Phase::closing;
    m_client->write(reply);
    m_client->disconnectFromHost(); // after the reply is written
}

void TransportProxyConnection::openTunnel(const NativeTransportProxy::Target &target, bool confine)
{
    // The client may have gone while the probe ran, in which case there is nobody left to connect
    // for.
    if (m_phase != Phase::waiting)
        return;
    m_outgoing = new QTcpSocket(this);
    if (confine && !confineToTunnel(m_outgoing))
        m_worker->forgetDecision(); // the tunnel went away; go direct and probe again next time
    connect(m_outgoing, &QTcpSocket::connected, this, &TransportProxyConnection::handOver);
    connect(m_outgoing, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_phase != Phase::waiting) {
            abortBoth();
            return;
        }
        // The target cannot be reached: the path is probed anew, and the client is told why in
        // the statuses its HTTP stack reads as "host not found" and "connection refused". A
        // connection closed without a reply would leave it waiting for its own time-out.
        m_worker->forgetDecision();
        // Leaves the outgoing socket unconnected, so that finishIfDone() can delete the object as
        // soon as the client has received its reply.
        m_outgoing->abort();
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            respondAndClose("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case QAbstractSocket::ConnectionRefusedError:
            respondAndClose("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        default:
            respondAndClose("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
    });
    connect(m_outgoing, &QTcpSocket::disconnected, this, [this] { onSocketEnded(m_outgoing); });
    // Comes after the signals are connected, so no result is missed. The target name is looked up
    // as part of this connect, which is where a host-not-found error comes from.
    m_outgoing->connectToHost(target.host, target.port);
}

void TransportProxyConnection::handOver()
{
    if (m_phase != Phase::waiting)
        return;
    // From here the kernel moves the bytes. The relay sends the reply ahead of
    // whatever the target sends, and the client's early bytes ahead of the rest,
    // so the tunnel relays from the moment it is open: waiting for the Qt
    // sockets to flush them cost turns of the event loop while the client,
    // answered, was already sending. Duplicates of the descriptors keep both
    // connections open once the Qt sockets let go of theirs.
    const int a = ::dup(int(m_client->socketDescriptor()));
    const int b = ::dup(int(m_outgoing->socketDescriptor()));
    const QByteArray fromClient = std::exchange(m_early, {}) + m_client->readAll();
    const QByteArray fromTarget = "HTTP/1.1 200 Connection Established\r\n\r\n" + m_outgoing->readAll();
    for (QTcpSocket *socket : {m_client, m_outgoing}) {
        // Without this, the abort below would emit disconnected and onSocketEnded() would tear
        // down the connection in the middle of the handover.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    m_client = nullptr;
    m_outgoing = nullptr;
    // If either duplicate failed, the other has no owner yet and must be closed here. The client
    // then sees its connection end without a reply.
    if (a < 0 || b < 0) {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
        deleteLater();
        return;
    }
    m_phase = Phase::relaying;
    // Counted from here on, so the destructor takes the tunnel off again on every path, including
    // a relay that fails to start.
    m_counted = true;
    ++m_owner->m_openTunnels;
    auto *relay = new NativeTransportRelay(a, b, fromClient, fromTarget, this);
    // Connected before start(), so that a relay ending early still gets this object deleted.
    connect(relay, &NativeTransportRelay::finished, this, &QObject::deleteLater);
    if (!relay->start())
        deleteLater();
}

// Either side ending has the same effect, so the argument is not needed. After a reply from
// respondAndClose() this is also the normal way out.
void TransportProxyConnection::onSocketEnded(QTcpSocket *)
{
    if (m_phase == Phase::relaying)
        return;
    // Ended before the relay took over: whatever was under way goes with it.
    m_phase = Phase::closing;
    if (m_outgoing)
        m_outgoing->abort();
    finishIfDone();
}

void TransportProxyConnection::abortBoth()
{
    if (m_phase == Phase::relaying)
        return;
    // abort() can emit disconnected at once and re-enter onSocketEnded(). With the phase already
    // set, the nested call only repeats harmless steps.
    m_phase = Phase::closing;
    m_client->abort();
    if (m_outgoing)
        m_outgoing->abort();
    finishIfDone();
}

// Both sockets must be unconnected before the object goes, so a reply still being written is not
// cut off. Deletion is deferred because this runs inside signals of the sockets it would destroy,
// and asking twice does no harm.
void TransportProxyConnection::finishIfDone()
{
    if (m_client->state() == QAbstractSocket::UnconnectedState
        && (!m_outgoing || m_outgoing->state() == QAbstractSocket::UnconnectedState))
        deleteLater();
}

// ---------------------------------------------------------------------------

namespace {
class TransportProxyFactory final : public QNetworkProxyFactory {
public:
    explicit TransportProxyFactory(const NativeTransportProxy *proxy) : m_proxy(proxy) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        // Evaluated per query and not at construction, so a manager created before the proxy
        // listens goes direct at first and switches over without being set up again. A null
        // pointer stands for the shared instance.
        const NativeTransportProxy &proxy = m_proxy ? *m_proxy : NativeTransportProxy::shared();
        return {proxy.networkProxy()};
    }

private:
    const NativeTransportProxy *m_proxy;
};
} // namespace

NativeTransportProxy &NativeTransportProxy::shared()
{
    // Lives until the process ends, like its thread.
    static NativeTransportProxy *proxy = new NativeTransportProxy;
    return *proxy;
}

void NativeTransportProxy::activate()
{
    shared().start();
}

// The factory keeps a plain pointer, so a proxy passed here has to outlive it. A
// QNetworkAccessManager takes ownership of the factory it is given.
QNetworkProxyFactory *NativeTransportProxy::createProxyFactory(const NativeTransportProxy *proxy)
{
    return new TransportProxyFactory(proxy);
}

NativeTransportProxy::NativeTransportProxy(QObject *parent) : NativeTransportProxy(Options(), parent) {}

NativeTransportProxy::NativeTransportProxy(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // The generator fills the buffer as eight 32-bit words, and the hex form has 64 characters.
    // Hex digits contain no colon, so the secret cannot upset the "user:password" form of the
    // credentials.
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(random.data()),
                                         reinterpret_cast<quint32 *>(random.data() + random.size()));
    m_secret = QString::fromLatin1(random.toHex());
}

NativeTransportProxy::~NativeTransportProxy()
{
    // Waiting lets the thread delete the worker and its connections first. Their destructors still
    // change the tunnel counter in this object, so its members have to exist until then.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

void NativeTransportProxy::setOptions(Options options)
{
    // Ignored after the start, because the worker then reads the options from its own thread
    // without a lock.
    if (!m_started)
        m_options = std::move(options);
}

bool NativeTransportProxy::start()
{
    // Later calls only report the state; a start that failed is not tried again.
    if (m_started)
        return isReady();
    m_started = true;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("quorrel.transport-proxy"));
    m_worker = new TransportProxyWorker(this);
    m_worker->moveToThread(m_thread);
    // The worker is deleted in its own thread as that thread ends, along with the server and the
    // connections below it.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    quint16 port = 0;
    // The caller blocks until listen() has returned, which keeps the reference to the local
    // variable valid. Called from the worker's own thread, this would deadlock.
    QMetaObject::invokeMethod(m_worker, [this, &port] { port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    if (port == 0)
        return false;
    m_port = port;
    emit readyChanged();
    return true;
}

std::optional<quint16> NativeTransportProxy::port() const
{
    const quint16 p = m_port.load();
    return p ? std::optional<quint16>(p) : std::nullopt;
}

QNetworkProxy NativeTransportProxy::networkProxy() const
{
    // Port 0 stands for "not listening". Requests then go direct instead of failing on a proxy
    // that is not there.
    const quint16 p = m_port.load();
    if (!p)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), p, userName(), m_secret);
    // Without the caching capability Qt tunnels plain HTTP through CONNECT too.
    proxy.setCapabilities(QNetworkProxy::TunnelingCapability | QNetworkProxy::HostNameLookupCapability);
    return proxy;
}

std::optional<NativeTransportProxy::Target> NativeTransportProxy::makeEndpoint(QStringView text)
{
    // "host:443" gives two pieces. A missing port gives one and a bracketed IPv6 address more than
    // two, and both are refused.
    const auto pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    QStringView digits = pieces[1];
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    // Five digits at most keep the conversion from overflowing: the largest value is 99999, and
    // the test below cuts it to the port range. Leading zeros are allowed, so "00443" is 443.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int port = digits.toInt();
    if (port > 65535)
        return std::nullopt;
    return Target{pieces[0].toString(), quint16(port)};
}

NativeTransportProxy::HeadResult NativeTransportProxy::evaluateHead(const QByteArray &head, QStringView secret)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(head);
    // A head that is not valid UTF-8 is treated as empty. It then has no credentials and ends in a
    // challenge.
    if (decoder.hasError())
        text.clear();
    const auto lines = QStringView(text).split(QStringLiteral("\r\n"));

    bool authorized = false;
    const QByteArray expected = (userName() + u':' + secret).toUtf8();
    // Starts at 1 to skip the request line. Headers that do not fit are passed over, and one
    // matching header is enough.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.left(colon).trimmed().compare(u"Proxy-Authorization", Qt::CaseInsensitive) != 0)
            continue;
        const QStringView value = line.mid(colon + 1).trimmed();
        const qsizetype space = value.indexOf(u' ');
        if (space < 0 || value.left(space).compare(u"Basic", Qt::CaseInsensitive) != 0)
            continue;
        // Strict decoding yields no value for malformed Base64, where a lenient one would skip the
        // bad characters and compare the rest.
        const auto decoded = QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && sameSecret(*decoded, expected))
            authorized = true;
    }
    // Comes before the request line is looked at, so a client without credentials gets the
    // challenge whatever it asks for.
    if (!authorized)
        return {Verdict::challenge, {}};

    const QStringView requestLine = lines.isEmpty() ? QStringView() : lines.first();
    const auto pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
    // With valid credentials, "CONNECT host:443 HTTP/1.1" gives a tunnel to host on port 443.
    // Another method or an unusable target falls through to the refusal.
    if (pieces.size() >= 2 && pieces[0].compare(u"CONNECT", Qt::CaseInsensitive) == 0)
        if (auto target = makeEndpoint(pieces[1]))
            return {Verdict::tunnel, *target};
    return {Verdict::refuse, {}};
}

#include "NativeTransportProxy.moc"
