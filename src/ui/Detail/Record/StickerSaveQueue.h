#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class UnsavedWork;

// Turns a sticker's stream of edits into few writes: only the newest whole
// state is kept, written once the user has paused, never two writes at once.
// A failed write stays pending and is retried about once a second once the
// last edit is old enough. The queue knows nothing of what a write does.
// Main thread only; time goes through Clock::shared().
class StickerSaveQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum class Status { saved, saving, error };
    Q_ENUM(Status)

    struct Payload {
        QString title;
        QString body;
        friend bool operator==(const Payload &, const Payload &) = default;
    };
    // How a write ended. A refusal is one that writing the same payload again
    // cannot change (a check of the input, a 4xx other than 401/408/429): it is
    // kept pending but not retried until the next edit or an explicit flush.
    enum class SaveResult { saved, failed, refused };
    using Save = std::function<QCoro::Task<SaveResult>(Payload)>;

    static constexpr std::chrono::milliseconds pause{800};
    static constexpr std::chrono::milliseconds hardFlushPeriod{1000};
    static constexpr std::chrono::milliseconds hardFlushAge{5000};
    // Retries of a failing write back off from once a second to once a minute.
    static constexpr std::chrono::milliseconds retryBackoffMax{60000};

    explicit StickerSaveQueue(Save save, QObject *parent = nullptr);
    ~StickerSaveQueue() override;

    Status status() const { return m_status; }
    const std::optional<Payload> &pending() const { return m_pending; }
    // The newest payload handed in, whether saved, in flight or pending.
    const std::optional<Payload> &latest() const { return m_latest; }
    // A save runs or waits its turn.
    bool isBusy() const { return m_linksWaiting > 0 || m_saving; }
    bool hardFlushRunning() const { return bool(m_hardFlushToken); }
    // The pending payload was refused: only a new edit or a flush sends it again.
    bool isRefused() const { return m_refused; }

    void schedule(const Payload &payload);
    // Saves what is pending now instead of waiting for the pause.
    void flush();
    // flush(), then ends the retry check. A later schedule() starts it again.
    void flushAndStop();

signals:
    void statusChanged();
    // A new payload was handed in.
    void scheduled();
    // Nothing pending and no save running or waiting.
    void settled();
    // A save did not store its payload; `firstOfStreak` is true for the first
    // failure since the last good save or edit, so the user is told once.
    void saveFailed(bool firstOfStreak);

private:
    void setStatus(Status status);
    void runDueSave();
    void startHardFlush();
    static QCoro::Task<void> debounce(QPointer<StickerSaveQueue> self, std::shared_ptr<CancellationToken> token);
    static QCoro::Task<void> hardFlush(QPointer<StickerSaveQueue> self, std::shared_ptr<CancellationToken> token);
    static QCoro::Task<void> runChain(QPointer<StickerSaveQueue> self);

    Save m_save;
    Status m_status = Status::saved;
    std::optional<Payload> m_pending;
    std::optional<Payload> m_latest;
    qint64 m_pendingAt = 0; // monotonic ms of the latest schedule()
    std::shared_ptr<CancellationToken> m_debounceToken;
    std::shared_ptr<CancellationToken> m_hardFlushToken;
    int m_linksWaiting = 0; // links of the chain not yet started
    bool m_saving = false;
    bool m_refused = false;
    bool m_failing = false;        // the last save failed and nothing was stored since
    qint64 m_nextRetryAt = 0;      // monotonic ms before which the check does not retry
    qint64 m_retryBackoff = 0;     // ms added after the next failure
};

// Keeps the save queue of each open or recently closed sticker. A sticker's
// editor takes its queue here and gives it back when it closes; a queue given
// back with an unsaved change stays, retrying, until that change is stored, and
// the user is told when such a retry fails. Reopening the sticker meanwhile
// hands the editor the same queue, so the change is neither lost nor overtaken
// by the older stored text.
class StickerSaveKeeper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The queue of `itemID`; `save` makes a new one when none is kept.
    StickerSaveQueue *acquire(const QUuid &itemID, const StickerSaveQueue::Save &save);
    // The editor of `itemID` is gone: save what is pending and let the queue go
    // once nothing is left to store.
    void release(const QUuid &itemID);
    StickerSaveQueue *queue(const QUuid &itemID) const { return m_queues.value(itemID).queue; }
    int count() const { return int(m_queues.size()); }

    // Reports each queue's waiting payload to `unsaved` and flushes them all when it asks.
    void setUnsavedWork(UnsavedWork *unsaved);

signals:
    // A change to a closed sticker could not be stored yet; it is retried. Once per failure streak.
    void unsavedAfterClose(const QUuid &itemID);

private:
    void dropWhenSettled(const QUuid &itemID);

    struct Entry {
        QPointer<StickerSaveQueue> queue;
        int holders = 0;
        // The user was told that a change made before the editor closed is not stored.
        bool toldAfterClose = false;
    };
    void track(const QUuid &itemID, StickerSaveQueue *queue);
    QHash<QUuid, Entry> m_queues;
    QPointer<UnsavedWork> m_unsaved;
};
