#pragma once

#include <QByteArray>
#include <QObject>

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
    // Takes ownership of both non-blocking descriptors. The pending bytes were
    // already read from one side and go to the other first. `a` is the local
    // client's connection (a loopback hop), `b` the one to the far end.
    NativeTransportRelay(int a, int b, QByteArray pendingAtoB, QByteArray pendingBtoA, QObject *parent = nullptr);
    ~NativeTransportRelay() override;

    // False when the pipes cannot be made; the descriptors are then closed.
    bool start();

    // Pipe sizes asked for, largest first: a 1 MiB pipe moves a bulk transfer in
    // far fewer wake-ups; a system whose limit (fs.pipe-max-size) refuses it gets 64 KiB.
    static constexpr int kPipeBytes = 1 << 20;
    static constexpr int kFallbackPipeBytes = 65536;

    // The send buffer of the client's loopback connection. Left to itself the
    // kernel grows it to megabytes, and the bytes queued there go cold in the
    // cache before the client copies them out: a bulk download through the
    // relay then took 1.5 to 2 times as long as with this bound. A loopback
    // hop needs no more to keep the client fed; the far end's connection keeps
    // the buffers the kernel sizes for its round trip.
    static constexpr int kClientSendBytes = 256 * 1024;
    // The bound while the client reads on another core than the relay. There
    // the bytes cross cores anyway, and each refill is a hand-off that wakes
    // the other core: with the smaller bound the relay and the client took
    // turns in small steps, and a download on two cores ran 5 to 20% slower
    // than through a blocking relay with the kernel's buffers. Where the relay
    // shares its core with the far end's sender, it hands the client bytes only
    // in its own turns, and each turn must leave the client enough to read
    // until the next: with 512 KiB the download ran at 0.5 to 0.9 of the
    // blocking relay's speed. Of 512 KiB, 2, 3 and 4 MiB, 2 MiB kept up in that
    // placement without losing where the client shares its core with the
    // sender instead (4 MiB lost there). The kernel caps it at net.core.wmem_max.
    static constexpr int kClientSendBytesAcrossCores = 8 * kClientSendBytes;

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
        QSocketNotifier *readable = nullptr; // on `from`
        QSocketNotifier *writable = nullptr; // on `to`
    };

    void pump(Direction &d);
    void finish();
    void fitClientHop();

    Direction m_ab;
    Direction m_ba;
    bool m_done = false;
    bool m_clientOnOurCore = true; // what the client hop's bound is set for
};
