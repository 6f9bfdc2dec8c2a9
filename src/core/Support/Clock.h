#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>

class CancellationToken;

// Wall time, monotonic time and sleeps, behind one seam so that tests drive
// time (debounces, session expiry, retries) without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // Completes with true after `duration`, or with false as soon as the token
    // is cancelled (or was already).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken *token = nullptr) = 0;

    // The process-wide clock; the system clock unless a test installed another.
    static Clock &shared();
    static void setShared(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken *token = nullptr) override;
};

class ManualClockWaiter;

// A clock that moves only when told to; sleepers wake in deadline order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken *token = nullptr) override;

    // Moves time forward, waking every sleeper whose deadline is reached and
    // letting each woken coroutine run before the next deadline.
    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &t) { m_now = t; }
    int pendingSleepers() const;

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
    QList<QPointer<ManualClockWaiter>> m_waiters;
};
