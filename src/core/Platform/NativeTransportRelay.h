#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>

class QSocketNotifier;

// Relays bytes both ways between two connected TCP sockets of the transport
// proxy inside the kernel (splice through one pipe per direction), so a
// tunnel costs little more than the direct transfer. One pipe-full per
// direction is in flight: the slower side holds the faster one back.
// There is no half-close: when either side ends, the bytes it sent before are
// handed over and then both connections end.
class NativeTransportRelay : public QObject {
    Q_OBJECT
public:
    // Takes ownership of both non-blocking descriptors. The pending bytes go to
    // the named side before anything spliced: bytes already read from the other
    // side, or the proxy's own reply. `a` is the local client's connection (a
    // loopback hop), `b` the one to the far end.
    NativeTransportRelay(int a, int b, QByteArray pendingAtoB, QByteArray pendingBtoA, QObject *parent = nullptr);
    ~NativeTransportRelay() override;

    // False when the pipes cannot be made; the descriptors are then closed.
    bool start();

    // Pipe sizes asked for, largest first: a 1 MiB pipe moves a bulk transfer in
    // far fewer wake-ups; a system whose limit (fs.pipe-max-size) refuses it gets 64 KiB.
    static constexpr int kPipeBytes = 1 << 20;
    static constexpr int kFallbackPipeBytes = 65536;

    // The send buffer of the client's loopback connection, wherever the client
    // reads. Left to itself the kernel grows it to megabytes, and the bytes
    // queued there go cold in the cache before the client copies them out: a
    // bulk download through the relay then took 1.5 to 2 times as long as with
    // this bound, on the relay's core and on another alike (a 2 MiB bound for a
    // client on another core ran at 0.6 to 0.75 of this one's speed, 512 KiB
    // no faster than this). A loopback hop needs no more to keep the client
    // fed; the far end's connection keeps the buffers the kernel sizes for its
    // round trip.
    static constexpr int kClientSendBytes = 256 * 1024;

signals:
    void finished();

private:
    struct Direction {
        int from = -1;
        int to = -1;
        int pipe[2] = {-1, -1};
        qint64 inPipe = 0;
        qint64 capacity = 0;
        bool pipeFull = false; // out of slots before bytes: every piece spliced in takes one
        QByteArray pending;
        bool ended = false;
        bool wantsSource = false;      // waits for `from` to become readable
        bool wantsDestination = false; // waits for `to` to become writable
    };

    void onReady();
    void pump(Direction &d);
    void watch();
    void finish();

    Direction m_ab;
    Direction m_ba;
    // One epoll set watches both connections and one notifier, always armed,
    // watches the set. What a direction waits for changes with one call, and
    // only when it changes: re-arming a notifier on every wake-up cost an
    // allocation, a write to wake the event loop and an extra turn of it.
    int m_epoll = -1;
    QSocketNotifier *m_ready = nullptr;
    uint32_t m_watchA = 0; // what the set watches on `a` (m_ab.from)
    uint32_t m_watchB = 0; // and on `b`
    bool m_done = false;
};
