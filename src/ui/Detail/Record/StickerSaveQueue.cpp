#include "StickerSaveQueue.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"

StickerSaveQueue::StickerSaveQueue(Save save, QObject *parent) : QObject(parent), m_save(std::move(save))
{
    m_pendingAt = Clock::shared().monotonicMs();
}

StickerSaveQueue::~StickerSaveQueue()
{
    // A payload still pending now is not saved: the keeper holds a queue until
    // nothing is left, so only a signed-out workspace gets here with one.
    if (m_debounceToken)
        m_debounceToken->cancel();
    if (m_hardFlushToken)
        m_hardFlushToken->cancel();
}

void StickerSaveQueue::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void StickerSaveQueue::schedule(const Payload &payload)
{
    m_pending = payload;
    m_latest = payload;
    m_pendingAt = Clock::shared().monotonicMs();
    if (m_debounceToken)
        m_debounceToken->cancel();
    m_debounceToken = std::make_shared<CancellationToken>();
    debounce(QPointer<StickerSaveQueue>(this), m_debounceToken);
    startHardFlush();
}

QCoro::Task<void> StickerSaveQueue::debounce(QPointer<StickerSaveQueue> self, std::shared_ptr<CancellationToken> token)
{
    co_await Clock::shared().sleep(pause, token.get());
    // A newer edit restarted the pause, or the queue went away.
    if (token->isCancelled() || !self)
        co_return;
    self->runDueSave();
}

void StickerSaveQueue::startHardFlush()
{
    if (m_hardFlushToken)
        return;
    m_hardFlushToken = std::make_shared<CancellationToken>();
    hardFlush(QPointer<StickerSaveQueue>(this), m_hardFlushToken);
}

QCoro::Task<void> StickerSaveQueue::hardFlush(QPointer<StickerSaveQueue> self, std::shared_ptr<CancellationToken> token)
{
    for (;;) {
        co_await Clock::shared().sleep(hardFlushPeriod, token.get());
        if (token->isCancelled() || !self)
            co_return;
        if (self->m_pending && Clock::shared().monotonicMs() - self->m_pendingAt >= hardFlushAge.count())
            self->runDueSave();
    }
}

void StickerSaveQueue::runDueSave()
{
    if (!m_pending)
        return;
    ++m_linksWaiting;
    // One runner works the links off in order; a link appended while it runs
    // waits for the save in flight, as a link waits for its predecessor.
    if (m_linksWaiting == 1 && !m_saving)
        runChain(QPointer<StickerSaveQueue>(this));
}

QCoro::Task<void> StickerSaveQueue::runChain(QPointer<StickerSaveQueue> self)
{
    while (self && self->m_linksWaiting > 0) {
        --self->m_linksWaiting;
        // A link takes the newest state when it starts; an earlier link may have taken it.
        if (!self->m_pending)
            continue;
        const Payload payload = *std::exchange(self->m_pending, std::nullopt);
        self->m_saving = true;
        self->setStatus(Status::saving);
        Save save = self->m_save; // the queue may go while the save runs
        const bool ok = co_await save(payload);
        if (!self)
            co_return;
        self->m_saving = false;
        if (ok) {
            self->setStatus(self->m_pending ? Status::saving : Status::saved);
        } else {
            // The failed state comes back unless a newer one arrived meanwhile;
            // its age stays, so the retry check may pick it up.
            if (!self->m_pending)
                self->m_pending = payload;
            self->setStatus(Status::error);
            emit self->saveFailed();
        }
    }
    if (self && !self->m_pending && !self->isBusy())
        emit self->settled();
}

void StickerSaveQueue::flush()
{
    if (m_debounceToken) {
        m_debounceToken->cancel();
        m_debounceToken.reset();
    }
    runDueSave();
}

void StickerSaveQueue::flushAndStop()
{
    flush();
    if (m_hardFlushToken) {
        m_hardFlushToken->cancel();
        m_hardFlushToken.reset();
    }
}

// ---- Keeper ----

StickerSaveQueue *StickerSaveKeeper::acquire(const QUuid &itemID, const StickerSaveQueue::Save &save)
{
    Entry &entry = m_queues[itemID];
    if (!entry.queue) {
        auto *queue = new StickerSaveQueue(save, this);
        entry.queue = queue;
        connect(queue, &StickerSaveQueue::settled, this, [this, itemID] { dropWhenSettled(itemID); });
        connect(queue, &StickerSaveQueue::saveFailed, this, [this, itemID] {
            if (m_queues.value(itemID).holders == 0)
                emit unsavedAfterClose(itemID);
        });
    }
    ++entry.holders;
    return entry.queue;
}

void StickerSaveKeeper::release(const QUuid &itemID)
{
    auto it = m_queues.find(itemID);
    if (it == m_queues.end() || it->holders == 0)
        return;
    if (--it->holders > 0)
        return;
    StickerSaveQueue *queue = it->queue;
    if (!queue) {
        m_queues.erase(it);
        return;
    }
    // The retry check keeps running: it is what stores a change that failed
    // after its editor closed.
    queue->flush();
    if (!queue->pending() && !queue->isBusy())
        dropWhenSettled(itemID);
}

void StickerSaveKeeper::dropWhenSettled(const QUuid &itemID)
{
    auto it = m_queues.find(itemID);
    if (it == m_queues.end() || it->holders > 0)
        return;
    StickerSaveQueue *queue = it->queue;
    m_queues.erase(it);
    if (queue) {
        queue->flushAndStop();
        queue->disconnect(this);
        queue->deleteLater();
    }
}
