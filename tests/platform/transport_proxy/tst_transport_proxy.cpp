/*
 * Tests a local proxy that opens CONNECT tunnels, and the relay that moves bytes between a
 * tunnel's two sockets. Most tests start a proxy on a loopback port, talk to it through a raw
 * socket, curl or Qt's network manager, and check both the reply and what reached a target server.
 * The proxy asks for credentials and, before it opens a tunnel, for a probe decision, which a test
 * gives at once with answersNo() or by hand with ManualProber. The two relay tests leave the proxy
 * out and join socket pairs directly, so that they can watch buffers and wake-ups. Target servers
 * and relays live on the test's own thread, so waiting code must keep its event loop turning.
 */
#include "Platform/NativeTransportProxy.h"
#include "Platform/NativeTransportRelay.h"
#include "TestHttpsServer.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

using Target = NativeTransportProxy::Target;
using Verdict = NativeTransportProxy::Verdict;
// Lets the type be a test data column and be fetched by QFETCH.
Q_DECLARE_METATYPE(std::optional<Target>)

namespace {

// Echoes every byte back; or, for a request starting with "GET ", answers one
// small HTTP response (for plain-HTTP clients).
class EchoServer : public QObject {
public:
    EchoServer()
    {
        // Port 0 lets the system choose a free one, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++accepted;
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    // The choice between HTTP and echo is made for each chunk read, not once per
                    // connection, so echoed data must not begin a chunk with "GET ".
                    const QByteArray data = s->readAll();
                    if (data.startsWith("GET ")) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
                        // Closes only after the response just written has gone out.
                        s->disconnectFromHost();
                    } else {
                        s->write(data);
                    }
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
    // Counts connections, not requests. Tests use it to show that a refused or waiting client has
    // not reached the target.
    int accepted = 0;
};

// A test client that collects what it receives without blocking the event loop.
struct Client {
    QTcpSocket socket;
    QByteArray received;
    // Set once the connection is closed; tests wait for it when the proxy is expected to hang up.
    bool ended = false;
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { ended = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(10000); // the proxy accepts on its own thread
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the kernel now. Without it, pieces sent one after another could merge
        // in Qt's buffer and arrive as one.
        socket.flush();
    }
};

// A prober the test answers by hand.
struct ManualProber {
    // The proxy calls the prober from its own thread while the test reads the count and answers,
    // so both fields below are guarded by this.
    QMutex mutex;
    // The callback of the probe still waiting for an answer; empty when there is none.
    std::function<void(bool)> done;
    int calls = 0;
    NativeTransportProxy::Prober prober()
    {
        // The returned function points back at this object, so the prober must outlive the proxy.
        // Tests declare it first, which destroys it last.
        return [this](QObject *, std::function<void(bool)> d) {
            QMutexLocker lock(&mutex);
            ++calls;
            done = std::move(d);
        };
    }
    int callCount()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
    void answer(bool decision)
    {
        std::function<void(bool)> d;
        {
            QMutexLocker lock(&mutex);
            // Taking the callback out leaves the field empty, so a probe is answered once and a
            // further answer without a new probe fails the check below.
            d = std::exchange(done, {});
        }
        QVERIFY(d);
        // Called with the mutex released, because the callback may lead back into the prober,
        // which takes the same mutex.
        d(decision);
    }
};

// Gives one whole header line including its line end; callers that need the bare line trim it.
QByteArray authHeader(const QString &secret)
{
    return "Proxy-Authorization: Basic " + (NativeTransportProxy::userName() + u':' + secret).toUtf8().toBase64()
           + "\r\n";
}

NativeTransportProxy::Prober answersNo()
{
    // Answers inside the call itself, so tunnels do not wait. A "no" sends them over the default
    // path.
    return [](QObject *, std::function<void(bool)> done) { done(false); };
}

// Tests compare the reply with this in full, so an added header would make them fail.
const QByteArray kEstablished("HTTP/1.1 200 Connection Established\r\n\r\n");

// Two ends of one loopback TCP connection, both blocking; {-1, -1} on failure.
std::pair<int, int> tcpPair()
{
    // Connects a socket to a short-lived listener and then drops the listener. The caller owns
    // both returned descriptors and has to close them or hand them on.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is bound with port 0, and getsockname writes the port the kernel chose back into
    // it, ready for the connect.
    socklen_t len = sizeof addr;
    int ends[2] = {-1, -1};
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(listener, 1) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        // The kernel completes the handshake from the listen queue, so a blocking connect returns
        // before accept is called and one thread can do both.
        ends[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(ends[0], reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            ends[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(listener);
    // The second end is still -1 when one of the steps above failed; the first may be open already
    // and must not leak.
    if (ends[1] < 0) {
        if (ends[0] >= 0)
            ::close(ends[0]);
        return {-1, -1};
    }
    // The connecting end comes first, the accepted end second.
    return {ends[0], ends[1]};
}

// Counts the socket-notifier wake-ups of one object's notifiers.
struct WakeCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends this event to a notifier when its socket becomes ready, so each one counted is
        // one wake-up.
        if (event->type() == QEvent::SockAct)
            ++count;
        // Lets the event through: the relay has to go on working while it is watched.
        return false;
    }
};

} // namespace

// The first two tests call static functions and need no running proxy; the others open real
// sockets.
class TestTransportProxy : public QObject {
    Q_OBJECT

private slots:
    void makeEndpoint_data();
    void makeEndpoint();
    void evaluateHead_data();
    void evaluateHead();

    void directUntilStarted();
    void tunnelWithHeaderSplitAcrossWrites();
    void relayCarriesBulkAndEarlyBytes();
    void targetThatSpeaksFirstIsHeardAfterTheReply();
    void relaySleepsWhileItsPipeIsFullOfSmallPieces_data();
    void relaySleepsWhileItsPipeIsFullOfSmallPieces();
    void clientHopKeepsItsBoundWhereverTheReaderRuns_data();
    void clientHopKeepsItsBoundWhereverTheReaderRuns();
    void headerBound_data();
    void headerBound();
    void refusals_data();
    void refusals();
    void unreachableTargetIsAnsweredAndClosed();
    void qtSessionHearsOfAnUnreachableTarget_data();
    void qtSessionHearsOfAnUnreachableTarget();
    void curlAsIndependentClient();
    void qtSessionTunnelsHttpAndHttps();
    void probeRunsOnceAndAgainAfterFailure();
    void probeDoesNotStallRunningTunnels();
    void probeAgainstStalledTlsListener();

private:
    // A complete request head. The credentials line brings its own line end, so the last one added
    // here forms the blank line that closes the head.
    QByteArray connectHead(quint16 port, const QString &secret)
    {
        return "CONNECT 127.0.0.1:" + QByteArray::number(port) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               + authHeader(secret) + "\r\n";
    }
};

void TestTransportProxy::makeEndpoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Target>>("expected");
    const auto t = [](const char *h, int p) { return std::optional(Target{QString::fromLatin1(h), quint16(p)}); };
    QTest::newRow("host and port") << "example.com:443" << t("example.com", 443);
    QTest::newRow("ipv4") << "10.0.0.1:8080" << t("10.0.0.1", 8080);
    // A leading plus is accepted as part of the number, but a plus alone is not a port.
    QTest::newRow("plus sign") << "example.com:+443" << t("example.com", 443);
    // Parsing only checks the range 0 to 65535; whether a port can be connected to is decided
    // later.
    QTest::newRow("port 0") << "example.com:0" << t("example.com", 0);
    QTest::newRow("port 65535") << "example.com:65535" << t("example.com", 65535);
    QTest::newRow("no port") << "example.com" << std::optional<Target>();
    QTest::newRow("nothing after colon") << "example.com:" << std::optional<Target>();
    QTest::newRow("port 65536") << "example.com:65536" << std::optional<Target>();
    QTest::newRow("not digits") << "example.com:44x" << std::optional<Target>();
    QTest::newRow("bare plus") << "example.com:+" << std::optional<Target>();
    // More than one colon gives no endpoint, so IPv6 literals are not accepted, even in brackets.
    QTest::newRow("bracketed ipv6") << "[::1]:443" << std::optional<Target>();
    QTest::newRow("three pieces") << "a:b:443" << std::optional<Target>();
    QTest::newRow("port only") << ":443" << std::optional<Target>();
}

void TestTransportProxy::makeEndpoint()
{
    QFETCH(QString, text);
    QFETCH(std::optional<Target>, expected);
    QCOMPARE(NativeTransportProxy::makeEndpoint(text), expected);
}

void TestTransportProxy::evaluateHead_data()
{
    const QString secret = QStringLiteral("s3cret");
    // The head is judged without its closing blank line, so the line end is cut off.
    const QByteArray auth = authHeader(secret).trimmed();
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("host");
    // The verdicts travel as int, which saves declaring the enum to the meta-type system.
    const int tunnel = int(Verdict::tunnel), refuse = int(Verdict::refuse), challenge = int(Verdict::challenge);

    QTest::newRow("connect") << "CONNECT api.example.com:443 HTTP/1.1\r\n" + auth << tunnel << "api.example.com";
    QTest::newRow("lower-case method") << "connect api.example.com:443 HTTP/1.1\r\n" + auth << tunnel << "api.example.com";
    QTest::newRow("extra spaces, no version") << "CONNECT   h:443\r\n" + auth << tunnel << "h";
    // Only the header name and the scheme change case. The encoded part is cut out behind "Basic "
    // and kept as it is, because Base64 is case-sensitive.
    QTest::newRow("lower-case header and scheme")
        << "CONNECT h:443 HTTP/1.1\r\nproxy-authorization: basic " + auth.mid(auth.indexOf("Basic ") + 6) << tunnel << "h";
    // From here on the credentials are right and the request is at fault, which gives a refusal
    // and not a challenge.
    QTest::newRow("one word") << "CONNECT\r\n" + auth << refuse << "";
    QTest::newRow("GET") << "GET http://h/ HTTP/1.1\r\n" + auth << refuse << "";
    QTest::newRow("target without port") << "CONNECT h HTTP/1.1\r\n" + auth << refuse << "";
    QTest::newRow("ipv6 target") << "CONNECT [::1]:443 HTTP/1.1\r\n" + auth << refuse << "";
    QTest::newRow("port 65536") << "CONNECT h:65536 HTTP/1.1\r\n" + auth << refuse << "";
    QTest::newRow("no credentials") << QByteArray("CONNECT h:443 HTTP/1.1\r\nHost: h") << challenge << "";
    // Missing credentials win over a wrong method: the same GET with credentials is refused,
    // without them it is challenged.
    QTest::newRow("no credentials, GET") << QByteArray("GET / HTTP/1.1") << challenge << "";
    QTest::newRow("wrong secret") << "CONNECT h:443 HTTP/1.1\r\n" + authHeader(u"guess"_qs).trimmed() << challenge << "";
    QTest::newRow("other user")
        << "CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: Basic " + QByteArray("x:s3cret").toBase64() << challenge << "";
    QTest::newRow("bearer scheme") << QByteArray("CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: Bearer s3cret")
                                   << challenge << "";
    // Here the credentials stand on the request line itself. Only header lines behind the first
    // line count.
    QTest::newRow("credentials in request line only") << "CONNECT h:443 " + auth << challenge << "";
    // The credentials are correct, yet a head that is not valid UTF-8 is answered like one without
    // them.
    QTest::newRow("not UTF-8") << "CONNECT h\xff:443 HTTP/1.1\r\n" + auth << challenge << "";
}

void TestTransportProxy::evaluateHead()
{
    QFETCH(QByteArray, head);
    QFETCH(int, verdict);
    QFETCH(QString, host);
    const auto result = NativeTransportProxy::evaluateHead(head, u"s3cret");
    QCOMPARE(int(result.verdict), verdict);
    // A target means something only with the tunnel verdict, and the rows with that verdict all
    // use port 443.
    if (result.verdict == Verdict::tunnel)
        QCOMPARE(result.target, (Target{host, 443}));
}

void TestTransportProxy::directUntilStarted()
{
    NativeTransportProxy proxy({.prober = answersNo()});
    // Until it is started, the proxy tells Qt to connect directly, so requests made early still
    // work.
    QCOMPARE(proxy.networkProxy().type(), QNetworkProxy::NoProxy);
    QVERIFY(!proxy.port());
    QSignalSpy ready(&proxy, &NativeTransportProxy::readyChanged);
    QVERIFY(proxy.start());
    // The signal comes from within start(): the count is right without a turn of the event loop.
    QCOMPARE(ready.size(), 1);
    const QNetworkProxy used = proxy.networkProxy();
    QCOMPARE(used.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(used.hostName(), u"127.0.0.1"_qs);
    QCOMPARE(used.port(), *proxy.port());
    QCOMPARE(used.password(), proxy.secret());
    // Qt sends plain HTTP to a caching proxy as a GET with the full URL, which this proxy answers
    // with 405.
    QVERIFY(!(used.capabilities() & QNetworkProxy::CachingCapability)); // plain HTTP tunnels too
    QVERIFY(proxy.secret().size() >= 32);
    // Each instance makes its own secret, so credentials for one proxy do not open another.
    QVERIFY(proxy.secret() != NativeTransportProxy({}).secret());
    QVERIFY(proxy.start()); // a second start does nothing
    QCOMPARE(ready.size(), 1);
}

void TestTransportProxy::tunnelWithHeaderSplitAcrossWrites()
{
    EchoServer target;
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::ConnectedState);

    const QByteArray head = connectHead(target.port(), proxy.secret());
    // Pieces of seven bytes fall inside header names and values, and the short pause gives them a
    // chance to arrive separately. The proxy has to collect them until the blank line.
    for (qsizetype i = 0; i < head.size(); i += 7) {
        client.send(head.mid(i, 7));
        QTest::qWait(2);
    }
    QTRY_COMPARE(client.received, kEstablished);
    // Drops the reply, so that the next comparison sees tunnelled bytes only.
    client.received.clear();
    client.send("ping");
    QTRY_COMPARE(client.received, QByteArray("ping"));
    QCOMPARE(proxy.openTunnels(), 1);

    // The end of one side ends the tunnel.
    client.socket.disconnectFromHost();
    QTRY_COMPARE(proxy.openTunnels(), 0);
}

void TestTransportProxy::relayCarriesBulkAndEarlyBytes()
{
    EchoServer target;
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    // Bytes written right behind the request head reach the target too.
    client.send(connectHead(target.port(), proxy.secret()) + "early");
    QTRY_COMPARE(client.received, kEstablished + "early");
    client.received.clear();

    // The odd 17 bytes keep the total from being a multiple of the usual buffer sizes, so the last
    // transfer is a partial one.
    QByteArray bulk(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // i * 131 repeats after 256 bytes, and i >> 9 alters that pattern at each 512-byte step, so
    // neighbouring blocks that changed places would show.
    for (qsizetype i = 0; i < bulk.size(); ++i)
        bulk[i] = char((i * 131) ^ (i >> 9));
    client.send(bulk);
    // Waits on the size alone and compares the contents once at the end.
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), bulk.size(), 30000);
    QVERIFY(client.received == bulk);
}

void TestTransportProxy::targetThatSpeaksFirstIsHeardAfterTheReply()
{
    // A target that greets on accept (SMTP, SSH): its bytes may reach the proxy
    // before the client has been answered, and must still come after the reply.
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress::LocalHost, 0));
    const QByteArray greeting = "220 ready\r\n";
    connect(&target, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = target.nextPendingConnection()) {
            // Written on accept, before the target has read anything, so on the wire it comes
            // ahead of the echo of the early bytes.
            s->write(greeting);
            connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    client.send(connectHead(target.serverPort(), proxy.secret()) + "early");
    // The order is strict: the proxy's reply, then the greeting, then the echo.
    QTRY_COMPARE(client.received, kEstablished + greeting + "early");
}

void TestTransportProxy::relaySleepsWhileItsPipeIsFullOfSmallPieces_data()
{
    QTest::addColumn<bool>("senderEnds");
    QTest::newRow("more bytes waiting") << false;
    // A socket whose sender has ended stays readable for good, so a relay that went on watching it
    // with a full pipe would spin.
    QTest::newRow("the sender has ended") << true;
}

void TestTransportProxy::relaySleepsWhileItsPipeIsFullOfSmallPieces()
{
    // source -> [a] relay [b] -> sink. A pipe holds a bounded number of pieces
    // whatever their size, so one-byte segments fill it long before its byte
    // capacity; while the sink reads nothing, the relay can only wait for it.
    QFETCH(bool, senderEnds);
    // The relay gets a and b; the test keeps source and sink, the far ends.
    const auto [a, source] = tcpPair();
    const auto [b, sink] = tcpPair();
    QVERIFY(source >= 0 && sink >= 0);
    // Switches off the merging of small writes, so that each byte travels as a segment of its own
    // and takes up a place of its own in the pipe.
    const int one = 1;
    ::setsockopt(source, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // The sink's side is full before the relay starts.
    ::fcntl(a, F_SETFL, ::fcntl(a, F_GETFL) | O_NONBLOCK);
    ::fcntl(b, F_SETFL, ::fcntl(b, F_GETFL) | O_NONBLOCK);
    // Collects what the sink must receive, in order: first the filling sent here, then the single
    // bytes sent through the relay.
    QByteArray expected;
    QByteArray block(4096, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    // Sends from the relay's own end until the kernel takes no more. The sink reads nothing, so
    // its receive buffer and the send buffer of b are both full.
    for (ssize_t n; (n = ::send(b, block.constData(), size_t(block.size()), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
        expected += block.left(n);
    QVERIFY(!expected.isEmpty());

    // From here on the test does not close a and b itself; it deletes the relay and closes only
    // the far ends.
    auto *relay = new NativeTransportRelay(a, b, {}, {});
    QSignalSpy finished(relay, &NativeTransportRelay::finished);
    QVERIFY(relay->start());

    // One byte at a time, each taken by the relay before the next is sent, until
    // one stays in the socket: the pipe is out of room.
    int queued = 0;
    // The bound only keeps the loop from running for ever if the pipe should never fill.
    for (int piece = 0; piece < 100000 && queued == 0; ++piece) {
        const char c = char('a' + piece % 26);
        QCOMPARE(::send(source, &c, 1, MSG_NOSIGNAL), ssize_t(1));
        expected += c;
        // FIONREAD tells how many bytes wait unread in the relay's socket. The relay gets up to 50
        // turns of the event loop to take the byte; one that is still there after that means the
        // pipe is full, and the outer loop ends.
        for (int turn = 0; turn < 50 && (::ioctl(a, FIONREAD, &queued), queued > 0); ++turn)
            QCoreApplication::processEvents();
    }
    // Exactly one, because each earlier byte was taken before the next was sent.
    QCOMPARE(queued, 1);
    if (senderEnds)
        ::shutdown(source, SHUT_WR);

    // Nothing can move, so nothing wakes the relay.
    WakeCounter wakes;
    // Installed only after the filling, whose wake-ups are wanted and must not count.
    for (QObject *notifier : relay->findChildren<QSocketNotifier *>())
        notifier->installEventFilter(&wakes);
    for (int turn = 0; turn < 200; ++turn)
        QCoreApplication::processEvents();
    // A wake-up or two may still be under way from the last byte or the shutdown. A relay that
    // kept watching the source could be woken on each of the 200 turns.
    QVERIFY2(wakes.count <= 2, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes.count)));

    // Once the sink reads, every byte arrives in order.
    QByteArray received;
    QDeadlineTimer deadline(20000);
    char buffer[65536];
    // The relay runs on this thread, so turns of the event loop alternate with reads that do not
    // block. A negative result only means that nothing is there yet.
    while (received.size() < expected.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        const ssize_t n = ::recv(sink, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received.append(buffer, n);
        else if (n == 0)
            break;
    }
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    // An ended sender ends the relay once its bytes are out; otherwise it stays.
    if (senderEnds) {
        QTRY_COMPARE(finished.count(), 1);
        // The end of the stream has to travel to the sink as well. Until it arrives the read gives
        // -1, hence the repeated attempts.
        QTRY_COMPARE(::recv(sink, buffer, sizeof buffer, MSG_DONTWAIT), ssize_t(0));
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
    }
    delete relay;
    ::close(source);
    ::close(sink);
}

void TestTransportProxy::clientHopKeepsItsBoundWhereverTheReaderRuns_data()
{
    QTest::addColumn<bool>("readerElsewhere");
    QTest::newRow("reader on the relay's core") << false;
    QTest::newRow("reader on another core") << true;
}

void TestTransportProxy::clientHopKeepsItsBoundWhereverTheReaderRuns()
{
    // source -> [b] relay [a] -> reader, the relay on this thread. The reader
    // takes small bites, so the client hop fills and the relay waits for it
    // again and again; the kernel must not have grown the hop's buffer.
    QFETCH(bool, readerElsewhere);
    // Kept so that the thread's original set of cores can be restored at the end.
    cpu_set_t allowed;
    QVERIFY(::sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    std::vector<int> cores;
    // The process may be allowed only some of the machine's cores, so the choice is made from the
    // permitted ones.
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed))
            cores.push_back(core);
    if (readerElsewhere && cores.size() < 2)
        QSKIP("needs two cores");
    // Process id 0 means the calling thread, so each thread that runs this pins itself.
    const auto pin = [](int core) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        return ::sched_setaffinity(0, sizeof one, &one) == 0;
    };
    // Runs on every way out, a failed check included, so later tests do not inherit the pin.
    const auto unpin = qScopeGuard([&allowed] { ::sched_setaffinity(0, sizeof allowed, &allowed); });
    QVERIFY(pin(cores[0]));

    // Here a is the client's side and the bytes flow from b to a, the other way round from the
    // test before.
    const auto [a, reader] = tcpPair();
    const auto [b, source] = tcpPair();
    QVERIFY(reader >= 0 && source >= 0);
    ::fcntl(a, F_SETFL, ::fcntl(a, F_GETFL) | O_NONBLOCK);
    ::fcntl(b, F_SETFL, ::fcntl(b, F_GETFL) | O_NONBLOCK);
    auto *relay = new NativeTransportRelay(a, b, {}, {});
    QVERIFY(relay->start());

    constexpr qsizetype kBytes = 16 * 1024 * 1024;
    // A new thread inherits its creator's affinity, so the writer shares the relay's core. It
    // sends blocking and is slowed down by the relay.
    std::thread writer([source] {
        // The pattern is computed from the offset in the whole stream, not in the block, so the
        // check at the end can recompute it for each position.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype sent = 0; sent < kBytes; sent += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char(((sent + i) * 131) ^ ((sent + i) >> 11));
            // A send may take only part of the block, so the rest is offered again. An error ends
            // the thread early and shows up as missing bytes.
            for (qsizetype off = 0; off < block.size();) {
                const ssize_t n = ::send(source, block.constData() + off, size_t(block.size() - off), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                off += n;
            }
        }
    });
    QByteArray received;
    // The main loop watches this flag. It is set even when pinning fails, so the test then fails
    // on the byte count instead of waiting for the deadline.
    std::atomic<bool> done{false};
    std::thread taker([&, core = cores[readerElsewhere ? 1 : 0]] {
        if (pin(core)) {
            // Small bites keep the reader slower than the relay, which is what makes the client
            // hop fill up.
            char bite[4096];
            while (received.size() < kBytes) {
                const ssize_t n = ::recv(reader, bite, sizeof bite, 0);
                if (n <= 0)
                    break;
                received.append(bite, n);
            }
        }
        done = true;
    });
    QDeadlineTimer deadline(30000);
    // The relay only moves bytes while this thread's event loop turns, so the threads are joined
    // after the loop and not before.
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After a time-out the reader may be blocked in recv; shutting its socket down ends that call,
    // so the thread can be joined.
    if (!done)
        ::shutdown(reader, SHUT_RDWR);
    taker.join();
    writer.join();

    QCOMPARE(received.size(), kBytes);
    bool intact = true;
    // Only this thread uses the buffer now, as the reader has been joined.
    for (qsizetype i = 0; i < kBytes && intact; ++i)
        intact = received[i] == char((i * 131) ^ (i >> 11));
    QVERIFY(intact);
    // The kernel reports twice the size asked for: room for its own bookkeeping.
    int sendBuffer = 0;
    socklen_t length = sizeof sendBuffer;
    QVERIFY(::getsockopt(a, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) == 0);
    // Read after the transfer, when a socket with automatic sizing would have had 16 MiB of
    // traffic to grow on. Exactly twice the requested size means that the bound held.
    QCOMPARE(sendBuffer, 2 * NativeTransportRelay::kClientSendBytes);
    delete relay;
    ::close(reader);
    ::close(source);
}

void TestTransportProxy::headerBound_data()
{
    QTest::addColumn<int>("bytesBeforeBlankLine");
    QTest::addColumn<bool>("sendBlankLine");
    // The limit counts the bytes before the blank line, so a head of just 16384 still passes
    // although its terminator comes on top.
    QTest::newRow("exactly 16384, then the blank line") << 16384 << true;
    QTest::newRow("20000 without a blank line") << 20000 << false;
}

void TestTransportProxy::headerBound()
{
    QFETCH(int, bytesBeforeBlankLine);
    QFETCH(bool, sendBlankLine);
    EchoServer target;
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());

    QByteArray head = "CONNECT 127.0.0.1:" + QByteArray::number(target.port()) + " HTTP/1.1\r\n"
                      + authHeader(proxy.secret()) + "X-Fill: ";
    // Fills the last header's value up to the wanted total, counting the secret and the port
    // number, whose lengths may vary.
    head += QByteArray(bytesBeforeBlankLine - head.size(), 'x');
    QCOMPARE(head.size(), bytesBeforeBlankLine);
    client.send(head);
    if (sendBlankLine) {
        // Gives the proxy time to see the full 16384 bytes without an end, so that it would show
        // here if it gave up at the limit and not beyond it.
        QTest::qWait(20);
        // The first line end closes the filler header and the second makes the blank line.
        client.send("\r\n\r\n");
        QTRY_COMPARE(client.received, kEstablished);
    } else {
        QTRY_VERIFY(client.ended);
        QCOMPARE(client.received, QByteArray()); // cancelled without a reply
    }
}

void TestTransportProxy::refusals_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("withSecret");
    QTest::addColumn<QByteArray>("statusLine");
    // The heads lack their closing blank line; the test adds it behind the optional credentials.
    QTest::newRow("no secret") << QByteArray("CONNECT 127.0.0.1:9 HTTP/1.1\r\n") << false
                               << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n");
    // Sent with the right secret, as the answer would otherwise be 407 and say nothing about the
    // method.
    QTest::newRow("plain HTTP request") << QByteArray("GET http://127.0.0.1:9/ HTTP/1.1\r\n") << true
                                        << QByteArray("HTTP/1.1 405 Method Not Allowed\r\n");
    QTest::newRow("bad target") << QByteArray("CONNECT 127.0.0.1 HTTP/1.1\r\n") << true
                                << QByteArray("HTTP/1.1 405 Method Not Allowed\r\n");
}

void TestTransportProxy::refusals()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, withSecret);
    QFETCH(QByteArray, statusLine);
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    client.send(head + (withSecret ? authHeader(proxy.secret()) : QByteArray()) + "\r\n");
    // Waiting for the close, not for the first bytes, makes sure that the whole reply has arrived.
    QTRY_VERIFY(client.ended);
    QVERIFY2(client.received.startsWith(statusLine), client.received.constData());
    if (!withSecret)
        QVERIFY(client.received.contains("\r\nProxy-Authenticate: Basic realm=\"quorrel\"\r\n"));
    // A refused request must not cost a probe: the head is judged before the path is looked into.
    QCOMPARE(proxy.probeRuns(), 0);
}

void TestTransportProxy::unreachableTargetIsAnsweredAndClosed()
{
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        // The system hands out a free port and the listener is gone at the end of the block, so
        // nothing accepts connections there and they are refused at once.
        closedPort = gone.serverPort();
    }
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    client.send(connectHead(closedPort, proxy.secret()));
    QTRY_VERIFY(client.ended);
    QVERIFY2(client.received.startsWith("HTTP/1.1 503 "), client.received.constData());
}

// The client behind the proxy learns why its target cannot be reached as it would without
// the proxy, at once: a connection closed without a word leaves the session waiting for the
// request's time-out, which at start-up keeps every load of an offline user waiting.
void TestTransportProxy::qtSessionHearsOfAnUnreachableTarget_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QNetworkReply::NetworkError>("expected");
    QTest::newRow("connection refused") << QStringLiteral("127.0.0.1") << QNetworkReply::ConnectionRefusedError;
    // The top-level domain .invalid is reserved and does not resolve, so the lookup fails on any
    // network.
    QTest::newRow("name not resolving") << QStringLiteral("quorrel-target.invalid") << QNetworkReply::HostNotFoundError;
}

void TestTransportProxy::qtSessionHearsOfAnUnreachableTarget()
{
    QFETCH(QString, host);
    QFETCH(QNetworkReply::NetworkError, expected);
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    NativeTransportProxy proxy({.prober = answersNo()});
    QNetworkAccessManager manager;
    // Installed before the proxy runs. The factory looks at the proxy when a request is made, so
    // requests after start() do go through it.
    manager.setProxyFactory(NativeTransportProxy::createProxyFactory(&proxy));
    QVERIFY(proxy.start());
    // Plain HTTP is tunnelled too, so both schemes must report the same error.
    for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        QNetworkRequest request(QUrl(QStringLiteral("%1://%2:%3/rest").arg(scheme, host).arg(closedPort)));
        // Ended by the time-out, the reply would say "cancelled".
        request.setTransferTimeout(20000);
        QNetworkReply *reply = manager.get(request);
        // Waits longer than the request's own time-out, so a silent proxy shows up as the wrong
        // error and not as an unfinished reply.
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        reply->deleteLater();
        QCOMPARE(reply->error(), expected);
    }
}

void TestTransportProxy::curlAsIndependentClient()
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");
    EchoServer target;
    NativeTransportProxy proxy({.prober = answersNo()});
    QVERIFY(proxy.start());
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(*proxy.port());
    const QString targetUrl = QStringLiteral("http://127.0.0.1:%1/hello").arg(target.port());

    const auto runCurl = [](const QStringList &args) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        // The target server lives on this thread: keep its event loop turning.
        (void)QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000);
        // -1 stands for a curl that was still running after the wait, so it cannot be taken for
        // success.
        return std::make_pair(curl.state() == QProcess::NotRunning ? curl.exitCode() : -1,
                              curl.readAllStandardOutput());
    };
    // With -p curl opens a CONNECT tunnel even for an http URL; its usual GET to a proxy would be
    // refused here.
    const auto [okCode, okOut] = runCurl({QStringLiteral("-sS"), QStringLiteral("--noproxy"), QString(),
                                          QStringLiteral("-p"), QStringLiteral("-x"), proxyUrl,
                                          QStringLiteral("--proxy-user"),
                                          NativeTransportProxy::userName() + u':' + proxy.secret(), targetUrl});
    QCOMPARE(okCode, 0);
    QCOMPARE(okOut, QByteArray("hello"));

    // The same call without credentials has to fail and print nothing.
    const auto [deniedCode, deniedOut] = runCurl({QStringLiteral("-sS"), QStringLiteral("--noproxy"), QString(),
                                                  QStringLiteral("-p"), QStringLiteral("-x"), proxyUrl, targetUrl});
    QVERIFY(deniedCode != 0);
    QCOMPARE(deniedOut, QByteArray());
    // The one connection belongs to the first run; the denied one did not get as far as the
    // target.
    QCOMPARE(target.accepted, 1);
}

void TestTransportProxy::qtSessionTunnelsHttpAndHttps()
{
    EchoServer plain;
    TestHttpsServer secure;
    secure.setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, "{}"); });
    NativeTransportProxy proxy({.prober = answersNo()});
    QNetworkAccessManager manager;
    manager.setProxyFactory(NativeTransportProxy::createProxyFactory(&proxy));
    QVERIFY(proxy.start());

    const auto get = [&](const QUrl &url) {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
        // Deletion waits for the event loop, so the reply can still be read on the next line.
        reply->deleteLater();
        return std::make_pair(reply->error(), reply->readAll());
    };
    // The target answers "hello" only to data that starts with "GET ", so this body shows that the
    // request reached it through the tunnel.
    const auto [httpError, httpBody] = get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(plain.port())));
    QCOMPARE(httpError, QNetworkReply::NoError);
    QCOMPARE(httpBody, QByteArray("hello"));
    const auto [httpsError, httpsBody] = get(secure.baseUrl().resolved(QUrl(QStringLiteral("/rest"))));
    QCOMPARE(httpsError, QNetworkReply::NoError);
    QCOMPARE(httpsBody, QByteArray("{}"));
    QCOMPARE(plain.accepted, 1);
    QCOMPARE(secure.requests().size(), 1);
}

void TestTransportProxy::probeRunsOnceAndAgainAfterFailure()
{
    EchoServer target;
    ManualProber prober;
    NativeTransportProxy proxy({.prober = prober.prober()});
    QVERIFY(proxy.start());

    Client first(*proxy.port());
    first.send(connectHead(target.port(), proxy.secret()));
    QTRY_COMPARE(prober.callCount(), 1);
    // The request has been read and the probe asked for, but the target must not be contacted
    // before the answer.
    QCOMPARE(target.accepted, 0); // the tunnel waits for the decision
    prober.answer(false);
    QTRY_COMPARE(first.received, kEstablished);

    // The decision is kept: later tunnels, even after the first ended, do not probe.
    first.socket.disconnectFromHost();
    Client second(*proxy.port());
    second.send(connectHead(target.port(), proxy.secret()));
    QTRY_COMPARE(second.received, kEstablished);
    // Still one call: the second tunnel used the stored decision without asking again.
    QCOMPARE(prober.callCount(), 1);
    QCOMPARE(proxy.probeRuns(), 1);

    // A connection that cannot be opened makes the next tunnel probe again.
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    // This tunnel uses the stored decision as well; it is its failure to connect that discards the
    // decision.
    Client failing(*proxy.port());
    failing.send(connectHead(closedPort, proxy.secret()));
    QTRY_VERIFY(failing.ended);
    Client third(*proxy.port());
    third.send(connectHead(target.port(), proxy.secret()));
    QTRY_COMPARE(prober.callCount(), 2);
    // Without an answer the third tunnel would go on waiting, as the first one did.
    prober.answer(false);
    QTRY_COMPARE(third.received, kEstablished);
}

void TestTransportProxy::probeDoesNotStallRunningTunnels()
{
    EchoServer target;
    ManualProber prober;
    // Five minutes keep the probe's own time-out from answering in place of the test.
    NativeTransportProxy proxy({.probeTimeout = std::chrono::minutes(5), .prober = prober.prober()});
    QVERIFY(proxy.start());
    Client running(*proxy.port());
    running.send(connectHead(target.port(), proxy.secret()));
    QTRY_COMPARE(prober.callCount(), 1);
    prober.answer(false);
    QTRY_COMPARE(running.received, kEstablished);
    running.received.clear();

    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    // Fails on purpose, to discard the stored decision while the first tunnel stays open.
    Client failing(*proxy.port());
    failing.send(connectHead(closedPort, proxy.secret()));
    QTRY_VERIFY(failing.ended);

    // A second probe is under way and unanswered; the open tunnel keeps relaying
    // and two new tunnels wait for the one probe together.
    Client waitingA(*proxy.port()), waitingB(*proxy.port());
    waitingA.send(connectHead(target.port(), proxy.secret()));
    waitingB.send(connectHead(target.port(), proxy.secret()));
    QTRY_COMPARE(prober.callCount(), 2);
    // Sent while the second probe has no answer, so a proxy that blocked its thread on the probe
    // would not echo it.
    running.send("still flowing");
    QTRY_COMPARE(running.received, QByteArray("still flowing"));
    QCOMPARE(waitingA.received, QByteArray());

    prober.answer(false);
    QTRY_COMPARE(waitingA.received, kEstablished);
    QTRY_COMPARE(waitingB.received, kEstablished);
    // One answer released both waiting tunnels, so they shared the probe and did not queue up one
    // each.
    QCOMPARE(prober.callCount(), 2);
}

void TestTransportProxy::probeAgainstStalledTlsListener()
{
    // Accepts the probe's TCP connections and never answers its TLS hello.
    QTcpServer stalled;
    QVERIFY(stalled.listen(QHostAddress::LocalHost, 0));
    // Keeps the accepted connections open and unanswered, and later shows that the probe did come
    // here.
    QList<QTcpSocket *> held;
    connect(&stalled, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = stalled.nextPendingConnection())
            held.append(s);
    });
    EchoServer target;
    // No prober is given, so the proxy runs its built-in probe, against the stalled listener and
    // with a limit of 300 ms.
    NativeTransportProxy proxy({.probeHost = QStringLiteral("127.0.0.1"),
                                .probePort = stalled.serverPort(),
                                .probeTimeout = std::chrono::milliseconds(300)});
    QVERIFY(proxy.start());
    Client client(*proxy.port());
    client.send(connectHead(target.port(), proxy.secret()));
    // Neither probe connection becomes ready; the bounded wait ends with "no"
    // and the tunnel opens over the default path.
    QTRY_COMPARE(client.received, kEstablished);
    // Proves that the "no" came from a probe that really connected here, and not from one that
    // never started.
    QVERIFY(!held.isEmpty());
    QCOMPARE(proxy.probeRuns(), 1);
    client.received.clear();
    client.send("over the default path");
    QTRY_COMPARE(client.received, QByteArray("over the default path"));
}

// The application object created here provides the event loop that the servers on the test's
// thread depend on.
QTEST_MAIN(TestTransportProxy)
#include "tst_transport_proxy.moc"
