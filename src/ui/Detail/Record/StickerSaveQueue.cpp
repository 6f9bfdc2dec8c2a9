#include "StickerSaveQueue.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Store/UnsavedWork.h"

#include <QJsonObject>
#include <algorithm>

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
    // A new edit may be stored where the refused one was not; and it is worth telling about again.
    m_refused = false;
    m_failing = false;
    m_nextRetryAt = 0;
    m_retryBackoff = 0;
    // An edit waits from its first keystroke: the chip never says "Saved" over it.
    if (m_status == Status::saved)
        setStatus(Status::saving);
    emit scheduled();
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
        const qint64 now = Clock::shared().monotonicMs();
        if (self->m_pending && !self->m_refused && now - self->m_pendingAt >= hardFlushAge.count()
            && now >= self->m_nextRetryAt)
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
        const SaveResult result = co_await save(payload);
        if (!self)
            co_return;
        self->m_saving = false;
        if (result == SaveResult::saved) {
            self->m_failing = false;
            self->m_retryBackoff = 0;
            self->m_nextRetryAt = 0;
            self->setStatus(self->m_pending ? Status::saving : Status::saved);
        } else {
            // The failed state comes back unless a newer one arrived meanwhile;
            // its age stays, so the retry check may pick it up.
            const bool newer = self->m_pending.has_value();
            if (!newer) {
                self->m_pending = payload;
                self->m_refused = result == SaveResult::refused;
            }
            const qint64 now = Clock::shared().monotonicMs();
            self->m_retryBackoff = self->m_retryBackoff == 0
                                       ? hardFlushPeriod.count()
                                       : std::min<qint64>(self->m_retryBackoff * 2, retryBackoffMax.count());
            self->m_nextRetryAt = now + self->m_retryBackoff;
            self->setStatus(Status::error);
            const bool first = !self->m_failing;
            self->m_failing = true;
            emit self->saveFailed(first);
        }
    }
    if (self && !self->m_pending && !self->isBusy())
        emit self->settled();
}

void StickerSaveQueue::flush()
{
    // Asked for explicitly (the retry button, quitting): a refused payload goes once more too.
    m_refused = false;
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
        // Told once per change: a failure already shown by the editor's chip is
        // told again when it outlives the editor, since the chip is gone.
        connect(queue, &StickerSaveQueue::saveFailed, this, [this, itemID](bool first) {
            auto it = m_queues.find(itemID);
            if (it == m_queues.end() || it->holders > 0 || (!first && it->toldAfterClose))
                return;
            it->toldAfterClose = true;
            emit unsavedAfterClose(itemID);
        });
        connect(queue, &StickerSaveQueue::scheduled, this, [this, itemID] {
            if (auto it = m_queues.find(itemID); it != m_queues.end())
                it->toldAfterClose = false;
        });
        track(itemID, queue);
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
    if (queue && m_unsaved && !queue->pending() && !queue->isBusy())
        m_unsaved->markClean(UnsavedWork::sticker, itemID);
    if (queue) {
        queue->flushAndStop();
        queue->disconnect(this);
        queue->deleteLater();
    }
}

void StickerSaveKeeper::setUnsavedWork(UnsavedWork *unsaved)
{
    if (m_unsaved)
        disconnect(m_unsaved, nullptr, this, nullptr);
    m_unsaved = unsaved;
    if (!unsaved)
        return;
    connect(unsaved, &UnsavedWork::flushRequested, this, [this] {
        for (const Entry &entry : std::as_const(m_queues))
            if (entry.queue && (entry.queue->pending() || entry.queue->isBusy()))
                entry.queue->flush();
    });
}

void StickerSaveKeeper::track(const QUuid &itemID, StickerSaveQueue *queue)
{
    QPointer<StickerSaveQueue> guard(queue);
    connect(queue, &StickerSaveQueue::scheduled, this, [this, itemID, guard] {
        if (!m_unsaved || !guard || !guard->latest())
            return;
        const StickerSaveQueue::Payload latest = *guard->latest();
        const QString shown = latest.title.trimmed().isEmpty() ? latest.body.trimmed().section(QLatin1Char('\n'), 0, 0)
                                                               : latest.title.trimmed();
        m_unsaved->markDirty(UnsavedWork::sticker, itemID, shown, [latest] {
            return QJsonObject{{QStringLiteral("title"), latest.title}, {QStringLiteral("body"), latest.body}};
        });
    });
    connect(queue, &StickerSaveQueue::saveFailed, this, [this, itemID] {
        if (m_unsaved)
            m_unsaved->markFailed(UnsavedWork::sticker, itemID);
    });
    connect(queue, &StickerSaveQueue::statusChanged, this, [this, itemID, guard] {
        if (m_unsaved && guard && guard->status() == StickerSaveQueue::Status::saving)
            m_unsaved->markSaving(UnsavedWork::sticker, itemID);
    });
    connect(queue, &StickerSaveQueue::settled, this, [this, itemID] {
        if (m_unsaved)
            m_unsaved->markClean(UnsavedWork::sticker, itemID);
    });
}
