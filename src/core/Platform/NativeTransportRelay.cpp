#include "NativeTransportRelay.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

NativeTransportRelay::NativeTransportRelay(int a, int b, QByteArray pendingAtoB, QByteArray pendingBtoA,
                                           QObject *parent)
    : QObject(parent)
{
    m_ab.from = a;
    m_ab.to = b;
    m_ab.pending = std::move(pendingAtoB);
    m_ba.from = b;
    m_ba.to = a;
    m_ba.pending = std::move(pendingBtoA);
}

NativeTransportRelay::~NativeTransportRelay()
{
    for (Direction *d : {&m_ab, &m_ba})
        for (int &fd : d->pipe)
            if (fd >= 0)
                ::close(fd);
    if (m_ab.from >= 0)
        ::close(m_ab.from);
    if (m_ba.from >= 0)
        ::close(m_ba.from);
}

bool NativeTransportRelay::start()
{
    // Setting the size also stops the kernel from growing it.
    ::setsockopt(m_ab.from, SOL_SOCKET, SO_SNDBUF, &kClientSendBytes, sizeof kClientSendBytes);
    for (Direction *d : {&m_ab, &m_ba}) {
        if (::pipe2(d->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            finish();
            return false;
        }
        if (::fcntl(d->pipe[1], F_SETPIPE_SZ, kPipeBytes) < 0)
            ::fcntl(d->pipe[1], F_SETPIPE_SZ, kFallbackPipeBytes);
        const int capacity = ::fcntl(d->pipe[1], F_GETPIPE_SZ);
        d->capacity = capacity > 0 ? capacity : 4096;
        d->readable = new QSocketNotifier(qintptr(d->from), QSocketNotifier::Read, this);
        d->writable = new QSocketNotifier(qintptr(d->to), QSocketNotifier::Write, this);
        d->readable->setEnabled(false);
        d->writable->setEnabled(false);
        connect(d->readable, &QSocketNotifier::activated, this, [this, d] {
            d->readable->setEnabled(false);
            pump(*d);
        });
        connect(d->writable, &QSocketNotifier::activated, this, [this, d] {
            d->writable->setEnabled(false);
            if (d->to == m_ab.from)
                fitClientHop();
            pump(*d);
        });
    }
    pump(m_ab);
    pump(m_ba);
    return true;
}

void NativeTransportRelay::pump(Direction &d)
{
    // Reading from the source and writing to the destination overlap, with at
    // most one pipe-full per direction between them.
    while (!m_done) {
        while (!d.pending.isEmpty()) {
            const ssize_t n = ::send(d.to, d.pending.constData(), size_t(d.pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                d.pending.remove(0, n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                d.readable->setEnabled(false);
                d.writable->setEnabled(true);
                return;
            } else if (!(n < 0 && errno == EINTR)) {
                return finish();
            }
        }
        bool progress = false;
        if (d.inPipe > 0) {
            const ssize_t n = ::splice(d.pipe[0], nullptr, d.to, nullptr, size_t(d.inPipe),
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                d.inPipe -= n;
                d.pipeFull = false;
                progress = true;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return finish();
            }
        }
        if (!d.ended && d.inPipe < d.capacity && !d.pipeFull) {
            const ssize_t n = ::splice(d.from, nullptr, d.pipe[1], nullptr, size_t(d.capacity - d.inPipe),
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                d.inPipe += n;
                progress = true;
            } else if (n == 0) {
                d.ended = true;
                progress = true;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // No data yet, or a pipe whose slots hold small pieces is full
                // below its byte capacity. Waiting for the source to become
                // readable would then wake at once, again and again, while the
                // destination is what holds things up.
                pollfd room{d.pipe[1], POLLOUT, 0};
                d.pipeFull = ::poll(&room, 1, 0) == 0;
            } else if (errno != EINTR) {
                return finish();
            }
        }
        if (d.ended && d.inPipe == 0)
            return finish(); // everything the side sent before its end is handed over
        if (!progress) {
            d.readable->setEnabled(!d.ended && d.inPipe < d.capacity && !d.pipeFull);
            d.writable->setEnabled(d.inPipe > 0);
            return;
        }
    }
}

void NativeTransportRelay::fitClientHop()
{
    // The client's hop was full and the client has made room: the last packet
    // on that connection is the client's acknowledgement, handled on the core
    // the client reads on. The scheduler moves threads, so this is asked again
    // each time the relay waited for the client.
    int clientCore = -1;
    socklen_t length = sizeof clientCore;
    if (::getsockopt(m_ab.from, SOL_SOCKET, SO_INCOMING_CPU, &clientCore, &length) != 0 || clientCore < 0)
        return;
    const bool onOurCore = clientCore == ::sched_getcpu();
    if (onOurCore == m_clientOnOurCore)
        return;
    m_clientOnOurCore = onOurCore;
    const int bytes = onOurCore ? kClientSendBytes : kClientSendBytesAcrossCores;
    ::setsockopt(m_ab.from, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void NativeTransportRelay::finish()
{
    if (m_done)
        return;
    m_done = true;
    for (Direction *d : {&m_ab, &m_ba}) {
        if (d->readable)
            d->readable->setEnabled(false);
        if (d->writable)
            d->writable->setEnabled(false);
    }
    ::shutdown(m_ab.from, SHUT_RDWR);
    ::shutdown(m_ba.from, SHUT_RDWR);
    emit finished();
}
