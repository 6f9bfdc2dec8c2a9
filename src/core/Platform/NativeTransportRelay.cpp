#include "NativeTransportRelay.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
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
    delete m_ready; // before the set it watches goes
    for (Direction *d : {&m_ab, &m_ba})
        for (int &fd : d->pipe)
            if (fd >= 0)
                ::close(fd);
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_ab.from >= 0)
        ::close(m_ab.from);
    if (m_ba.from >= 0)
        ::close(m_ba.from);
}

bool NativeTransportRelay::start()
{
    // Setting the size also stops the kernel from growing it.
    ::setsockopt(m_ab.from, SOL_SOCKET, SO_SNDBUF, &kClientSendBytes, sizeof kClientSendBytes);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        finish();
        return false;
    }
    for (Direction *d : {&m_ab, &m_ba}) {
        if (::pipe2(d->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            finish();
            return false;
        }
        if (::fcntl(d->pipe[1], F_SETPIPE_SZ, kPipeBytes) < 0)
            ::fcntl(d->pipe[1], F_SETPIPE_SZ, kFallbackPipeBytes);
        const int capacity = ::fcntl(d->pipe[1], F_GETPIPE_SZ);
        d->capacity = capacity > 0 ? capacity : 4096;
    }
    m_ready = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read, this);
    connect(m_ready, &QSocketNotifier::activated, this, &NativeTransportRelay::onReady);
    pump(m_ab);
    pump(m_ba);
    watch();
    return true;
}

void NativeTransportRelay::onReady()
{
    epoll_event events[2];
    const int count = ::epoll_wait(m_epoll, events, 2, 0);
    bool pumpAb = false, pumpBa = false;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        const uint32_t ready = events[i].events;
        // An error or a hang-up wakes both directions on that connection; the
        // next splice reports it.
        const bool readable = ready & (EPOLLIN | EPOLLERR | EPOLLHUP);
        const bool writable = ready & (EPOLLOUT | EPOLLERR | EPOLLHUP);
        Direction &reading = fd == m_ab.from ? m_ab : m_ba;
        Direction &writing = fd == m_ab.to ? m_ab : m_ba;
        if (readable && reading.wantsSource)
            (&reading == &m_ab ? pumpAb : pumpBa) = true;
        if (writable && writing.wantsDestination)
            (&writing == &m_ab ? pumpAb : pumpBa) = true;
    }
    if (pumpBa)
        pump(m_ba);
    if (pumpAb)
        pump(m_ab);
    watch();
}

void NativeTransportRelay::watch()
{
    if (m_done)
        return;
    // Each connection is watched for what the two directions through it wait
    // for, and left out while they wait for nothing: the kernel then keeps an
    // error or a hang-up for the next time it is watched.
    const struct {
        int fd;
        uint32_t wanted;
        uint32_t &watched;
    } connections[] = {
        {m_ab.from, (m_ab.wantsSource ? uint32_t(EPOLLIN) : 0u) | (m_ba.wantsDestination ? uint32_t(EPOLLOUT) : 0u),
         m_watchA},
        {m_ba.from, (m_ba.wantsSource ? uint32_t(EPOLLIN) : 0u) | (m_ab.wantsDestination ? uint32_t(EPOLLOUT) : 0u),
         m_watchB},
    };
    for (const auto &c : connections) {
        if (c.wanted == c.watched)
            continue;
        epoll_event event{};
        event.events = c.wanted;
        event.data.fd = c.fd;
        const int op = c.watched == 0 ? EPOLL_CTL_ADD : c.wanted == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
        if (::epoll_ctl(m_epoll, op, c.fd, &event) != 0)
            return finish();
        c.watched = c.wanted;
    }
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
                d.wantsSource = false;
                d.wantsDestination = true;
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
                // destination is what holds things up. An empty pipe has room.
                pollfd room{d.pipe[1], POLLOUT, 0};
                d.pipeFull = d.inPipe > 0 && ::poll(&room, 1, 0) == 0;
            } else if (errno != EINTR) {
                return finish();
            }
        }
        if (d.ended && d.inPipe == 0)
            return finish(); // everything the side sent before its end is handed over
        if (!progress) {
            d.wantsSource = !d.ended && d.inPipe < d.capacity && !d.pipeFull;
            d.wantsDestination = d.inPipe > 0;
            return;
        }
    }
}

void NativeTransportRelay::finish()
{
    if (m_done)
        return;
    m_done = true;
    if (m_ready)
        m_ready->setEnabled(false);
    ::shutdown(m_ab.from, SHUT_RDWR);
    ::shutdown(m_ba.from, SHUT_RDWR);
    emit finished();
}
