#include "Clock.h"

#include "Cancellation.h"
#include "WorkerTime.h"

#include <QCoroSignal>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};
// Held by a worker while it reads the shared clock and by whoever replaces it, so a
// clock taken out (and then freed) is never still being read.
std::mutex g_replacing;
} // namespace

Clock &Clock::shared()
{
    return *g_clock.load(std::memory_order_acquire);
}

void Clock::setShared(Clock *clock)
{
    const std::lock_guard lock(g_replacing);
    g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release);
}

qint64 workerMonotonicMs()
{
    const std::lock_guard lock(g_replacing);
    return g_clock.load(std::memory_order_acquire)->monotonicMs();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Emits done(true) when woken by time, done(false) when cancelled.
class ManualClockWaiter : public QObject {
    Q_OBJECT
public:
    qint64 deadline = 0;
    bool finished = false;
    void finish(bool ok)
    {
        if (finished) return;
        finished = true;
        emit done(ok);
    }
signals:
    void done(bool ok);
};

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken *token)
{
    if (token && token->isCancelled())
        co_return false;
    // On the heap: the waiter is still inside its own signal when the coroutine resumes.
    auto *waiter = new ManualClockWaiter;
    auto *timer = new QTimer(waiter);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, waiter, [waiter] { waiter->finish(true); });
    if (token)
        QObject::connect(token, &CancellationToken::cancelled, waiter, [waiter] { waiter->finish(false); });
    timer->start(duration);
    const auto result = co_await qCoro(waiter, &ManualClockWaiter::done);
    waiter->deleteLater();
    co_return result;
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

ManualClock::~ManualClock()
{
    {
        // Freed while still installed: workers go back to the system clock, not to freed memory.
        const std::lock_guard lock(g_replacing);
        Clock *self = this;
        g_clock.compare_exchange_strong(self, &g_systemClock, std::memory_order_acq_rel);
    }
    for (auto &w : m_waiters)
        if (w) w->finish(false);
}

QCoro::Task<bool> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken *token)
{
    if (token && token->isCancelled())
        co_return false;
    auto *waiter = new ManualClockWaiter;
    waiter->deadline = m_monotonic + duration.count();
    if (token)
        QObject::connect(token, &CancellationToken::cancelled, waiter, [waiter] { waiter->finish(false); });
    m_waiters.append(waiter);
    const auto result = co_await qCoro(waiter, &ManualClockWaiter::done);
    waiter->deleteLater();
    co_return result;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // Workers read the installed clock's time under this lock (workerMonotonicMs); it is
    // never held across the events the woken sleepers run.
    const auto moveTo = [this](qint64 monotonic) {
        const std::lock_guard lock(g_replacing);
        m_now = m_now.addMSecs(monotonic - m_monotonic);
        m_monotonic = monotonic;
    };
    const qint64 target = m_monotonic + by.count();
    for (;;) {
        m_waiters.removeIf([](const QPointer<ManualClockWaiter> &w) { return !w || w->finished; });
        auto next = std::min_element(m_waiters.begin(), m_waiters.end(),
                                     [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
        if (next == m_waiters.end() || (*next)->deadline > target)
            break;
        moveTo((*next)->deadline);
        QPointer<ManualClockWaiter> w = *next;
        w->finish(true);
        // Let the woken coroutine reach its next await before waking the next one.
        QCoreApplication::processEvents();
    }
    moveTo(target);
}

int ManualClock::pendingSleepers() const
{
    return int(std::count_if(m_waiters.begin(), m_waiters.end(),
                             [](const auto &w) { return w && !w->finished; }));
}

#include "Clock.moc"
