/*
 * Runs queued coroutine writes one after another: append starts the loop only when none is active,
 * and idle waits for the signal sent once the queue is empty.
 */
#include "QuorTableWriteChain.h"

#include <QCoroSignal>
#include <QPointer>

QuorTableWriteChain::QuorTableWriteChain(QObject *parent) : QObject(parent) {}

void QuorTableWriteChain::append(Write write)
{
    m_pending.append(std::move(write));
    if (!m_running)
        run();
}

QCoro::Task<void> QuorTableWriteChain::run()
{
    m_running = true;
    QPointer<QuorTableWriteChain> self(this);
    while (self && !self->m_pending.isEmpty()) {
        // The local keeps the closure and its captures alive until the awaited coroutine ends.
        Write write = self->m_pending.takeFirst();
        co_await write();
    }
    // The store that owns the chain went away: nothing left to report to.
    if (!self)
        co_return;
    m_running = false;
    emit drained();
}

QCoro::Task<void> QuorTableWriteChain::idle()
{
    if (!isBusy())
        co_return;
    co_await qCoro(this, &QuorTableWriteChain::drained);
}
