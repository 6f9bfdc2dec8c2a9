// Relay throughput of the loopback transport proxy against the same transfer
// made directly and through a minimal splice relay (the yardstick: the least a
// relay can do), and the cost of opening one tunnel.
#include "Platform/NativeTransportProxy.h"
#include "Platform/NativeTransportRelay.h"

#include <QCoreApplication>
#include <QThread>
#include "BenchTiming.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace {

constexpr size_t kTransfer = 64u * 1024 * 1024;

// A blocking server on its own thread: a client that sends "S" receives
// kTransfer bytes and the end of stream; any other client is simply held until
// it closes.
class SourceServer {
public:
    SourceServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SourceServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        std::vector<char> chunk(1 << 20, 'q');
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            std::thread([client, &chunk] {
                char mode = 0;
                if (::recv(client, &mode, 1, 0) == 1 && mode == 'S') {
                    size_t left = kTransfer;
                    while (left > 0) {
                        const ssize_t n = ::send(client, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        left -= size_t(n);
                    }
                } else {
                    char sink[256];
                    while (::recv(client, sink, sizeof sink, 0) > 0) {
                    }
                }
                ::close(client);
            }).detach();
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int connectTo(quint16 port);

// The peer: a blocking relay, one splice pipe of a given size, nothing else.
// relayOne() serves one client on the calling thread: it connects to the
// source, says it is ready with one byte (as the tunnel does with its 200
// reply), sends the client's first byte on with a plain write, then splices the
// source's bytes through to the client. `clientSendBytes` bounds the send buffer
// of the client's connection as the relay bounds it (0: the kernel sizes it).
class MinimalSpliceRelay {
public:
    MinimalSpliceRelay(quint16 target, int pipeBytes, int clientSendBytes)
        : m_target(target), m_pipeBytes(pipeBytes), m_clientSendBytes(clientSendBytes)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~MinimalSpliceRelay() { ::close(m_fd); }
    quint16 port() const { return m_port; }
    int pipeBytes() const { return m_granted.load(); }

    void relayOne()
    {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return;
        const int upstream = connectTo(m_target);
        if (m_clientSendBytes > 0)
            ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &m_clientSendBytes, sizeof m_clientSendBytes);
        ::send(client, "R", 1, MSG_NOSIGNAL);
        char first = 0;
        if (::recv(client, &first, 1, 0) == 1)
            ::send(upstream, &first, 1, MSG_NOSIGNAL);
        int pipe[2];
        if (::pipe(pipe) == 0) {
            ::fcntl(pipe[1], F_SETPIPE_SZ, m_pipeBytes);
            const int granted = ::fcntl(pipe[1], F_GETPIPE_SZ);
            m_granted = granted;
            for (;;) {
                const ssize_t in = ::splice(upstream, nullptr, pipe[1], nullptr, size_t(granted), SPLICE_F_MOVE);
                if (in <= 0)
                    break;
                for (ssize_t left = in; left > 0;) {
                    const ssize_t out = ::splice(pipe[0], nullptr, client, nullptr, size_t(left), SPLICE_F_MOVE);
                    if (out <= 0)
                        break;
                    left -= out;
                }
            }
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        ::close(upstream);
        ::close(client);
    }

private:
    quint16 m_target;
    int m_pipeBytes;
    int m_clientSendBytes;
    std::atomic<int> m_granted{0};
    int m_fd = -1;
    quint16 m_port = 0;
};

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return fd;
}

bool openTunnel(int fd, NativeTransportProxy &proxy, quint16 target)
{
    const QByteArray head = "CONNECT 127.0.0.1:" + QByteArray::number(target) + " HTTP/1.1\r\nProxy-Authorization: Basic "
                            + (NativeTransportProxy::userName() + u':' + proxy.secret()).toUtf8().toBase64()
                            + "\r\n\r\n";
    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
    static const QByteArray expected("HTTP/1.1 200 Connection Established\r\n\r\n");
    QByteArray reply;
    char c;
    while (reply.size() < expected.size() && ::recv(fd, &c, 1, 0) == 1)
        reply += c;
    return reply == expected;
}

size_t drain(int fd)
{
    static std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return total;
        total += size_t(n);
    }
}

// The seconds from the request to the last byte, on a connection that is
// already set up: through the tunnel (opened beforehand) or straight to the
// source. Opening a tunnel is timed on its own (BM_NewTunnel); the row compares
// how fast each path moves the bytes.
double transferSeconds(SourceServer &source, NativeTransportProxy *proxy)
{
    const int fd = connectTo(proxy ? *proxy->port() : source.port());
    if (proxy && !openTunnel(fd, *proxy, source.port())) {
        ::close(fd);
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    ::send(fd, "S", 1, MSG_NOSIGNAL);
    const size_t got = drain(fd);
    const auto end = std::chrono::steady_clock::now();
    ::close(fd);
    if (got != kTransfer)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

NativeTransportProxy &proxy()
{
    static NativeTransportProxy *p = [] {
        auto *instance = new NativeTransportProxy(
            NativeTransportProxy::Options{.prober = [](QObject *, std::function<void(bool)> done) { done(false); }});
        instance->start();
        return instance;
    }();
    return *p;
}

void BM_Direct64MiB(benchmark::State &state)
{
    SourceServer source;
    for (auto _ : state) {
        if (transferSeconds(source, nullptr) < 0)
            state.SkipWithError("transfer incomplete");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer));
}
BENCHMARK(BM_Direct64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reports the tunnel's throughput as a ratio to the direct transfer
// ("vs_direct", goal at least 0.8), measured side by side.
void BM_Tunnel64MiB(benchmark::State &state)
{
    SourceServer source;
    double direct = 0, tunnel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double d = transferSeconds(source, nullptr);
        state.ResumeTiming();
        const double t = transferSeconds(source, &proxy());
        if (d < 0 || t < 0) {
            state.SkipWithError("transfer incomplete");
            break;
        }
        direct += d;
        tunnel += t;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer));
    if (tunnel > 0)
        state.counters["vs_direct"] = direct / tunnel;
}
BENCHMARK(BM_Tunnel64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One new tunnel: connect, CONNECT with credentials, the 200 reply, close.
void BM_NewTunnel(benchmark::State &state)
{
    SourceServer source;
    for (auto _ : state) {
        const int fd = connectTo(*proxy().port());
        if (!openTunnel(fd, proxy(), source.port()))
            state.SkipWithError("tunnel refused");
        ::close(fd);
    }
}
BENCHMARK(BM_NewTunnel)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The yardstick line: medians of rounds that take the paths in turn, after
    // one round that is not counted.
    SourceServer source;
    // The yardstick asks for the pipe size and the client hop's send buffer that
    // the relay asks for, so the row compares like with like: how the relay
    // waits and splices, not what it is set to. The bound alone is worth much
    // (the bytes reach the client while still in the cache), so the same relay
    // with the kernel's buffers is shown beside it.
    constexpr int kClientHop = NativeTransportRelay::kClientSendBytes;
    MinimalSpliceRelay small(source.port(), 65536, kClientHop);
    MinimalSpliceRelay large(source.port(), NativeTransportRelay::kPipeBytes, kClientHop);
    MinimalSpliceRelay kernelBuffers(source.port(), NativeTransportRelay::kPipeBytes, 0);
    // The yardstick relays on the proxy's thread, where the tunnels are relayed:
    // a thread of its own would land on cores of its own, and the row would
    // compare where the scheduler put two threads rather than the two relays.
    QObject onProxyThread;
    onProxyThread.moveToThread(proxy().connectionThread());
    const auto throughPeer = [&](MinimalSpliceRelay &relay) {
        QMetaObject::invokeMethod(&onProxyThread, [&relay] { relay.relayOne(); }, Qt::QueuedConnection);
        const int fd = connectTo(relay.port());
        char ready = 0;
        if (::recv(fd, &ready, 1, 0) != 1) {
            ::close(fd);
            return -1.0;
        }
        const auto start = std::chrono::steady_clock::now();
        ::send(fd, "S", 1, MSG_NOSIGNAL);
        const size_t got = drain(fd);
        const auto end = std::chrono::steady_clock::now();
        ::close(fd);
        return got == kTransfer ? std::chrono::duration<double>(end - start).count() : -1.0;
    };
    std::vector<double> direct, ours, peerSmall, peerLarge, peerKernel;
    const std::function<double()> paths[] = {
        [&] { return transferSeconds(source, nullptr); },
        [&] { return transferSeconds(source, &proxy()); },
        [&] { return throughPeer(small); },
        [&] { return throughPeer(large); },
        [&] { return throughPeer(kernelBuffers); },
    };
    std::vector<double> *const results[] = {&direct, &ours, &peerSmall, &peerLarge, &peerKernel};
    constexpr int kPaths = int(std::size(paths));
    static_assert(kPaths % 2 == 1);
    // What ran just before a transfer moves its time (the sender thread's place,
    // warm buffers), so the rounds follow a Williams design: over the 2 x kPaths
    // orders every path runs right after every other path equally often. A
    // rotation made each path follow the same one in nearly every round.
    const auto pathAt = [](int round, int i) {
        // Order r of the first half: r, r + 1, r - 1, r + 2, r - 2, ... (mod n);
        // the second half takes the same orders reversed.
        const int k = round % (2 * kPaths) < kPaths ? i : kPaths - 1 - i;
        const int step = (k + 1) / 2;
        const int offset = k % 2 ? step : kPaths - step;
        return (round % kPaths + offset) % kPaths;
    };
    // Four such designs: where the source's sender thread lands moves one
    // transfer by half, and a median of ten rounds still drew that luck.
    constexpr int kRounds = 4 * 2 * kPaths;
    for (int round = -1; round < kRounds; ++round) {
        for (int i = 0; i < kPaths; ++i) {
            const int path = pathAt(std::max(round, 0), i);
            const double seconds = paths[path]();
            if (round >= 0)
                results[path]->push_back(seconds);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double d = median(direct), o = median(ours), s = median(peerSmall), l = median(peerLarge),
                 k = median(peerKernel);
    // Back to this thread before it goes (after anything still queued for it).
    QMetaObject::invokeMethod(
        &onProxyThread, [&onProxyThread, home = QThread::currentThread()] { onProxyThread.moveToThread(home); },
        Qt::BlockingQueuedConnection);
    std::printf("\nrelay of 64 MiB, medians of %d rounds in balanced orders, as a share of the direct transfer (%.1f ms):\n",
                kRounds, d * 1e3);
    std::printf("  ours %.2f (%.1f ms); minimal splice relay, %d-byte pipe %.2f, %d-byte pipe %.2f, both with the\n"
                "  client hop's %d-byte send buffer; %d-byte pipe with the kernel's buffers %.2f\n",
                d / o, o * 1e3, small.pipeBytes(), d / s, large.pipeBytes(), d / l, kClientHop, kernelBuffers.pipeBytes(),
                d / k);
    std::printf("  ours / minimal splice relay with the same %d-byte pipe and send buffer: %.2f (goal at least 1);\n"
                "  with the kernel's buffers: %.2f\n",
                large.pipeBytes(), l / o, k / o);
    benchRow("transport relay / minimal splice relay, same pipe", l / o, ">=", 1);
    return 0;
}
