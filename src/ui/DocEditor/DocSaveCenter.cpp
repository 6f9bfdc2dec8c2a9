#include "DocSaveCenter.h"

#include "Backend/NativeModels.h"
#include "Documents/DocInlineCodec.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Store/UnsavedWork.h"

#include <QJsonArray>

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace {

NativeDocSavePayload payloadOf(const DocPendingSave &job)
{
    const QList<DocBlockModel> blocks = docBlockValues(job.blocks);
    NativeDocSavePayload payload;
    const QString title = job.title.trimmed();
    if (!title.isEmpty()) payload.title = TextUtil::graphemeLeft(title, DocSaveOwner::maxTitleCharacters);
    payload.body_text = TextUtil::graphemeLeft(DocDocModel::plainText(blocks), DocSaveOwner::maxBodyCharacters);
    payload.doc_blocks = DocBlockModel::toStored(blocks);
    return payload;
}

// The name the library shows for the document: its title, else its first line of text. Read
// block by block, as it is asked on every edit and the first line is nearly always in the first.
QString shownTitle(const DocPendingSave &job)
{
    const QString title = job.title.trimmed();
    if (!title.isEmpty()) return title;
    for (const DocBlockRef &block : job.blocks) {
        if (!block) continue;
        const QString line = NativeLibraryItem::firstDocLine(DocDocModel::plainText({*block}));
        if (!line.isEmpty()) return line;
    }
    return {};
}

} // namespace

// ---- Owner ----

DocSaveOwner::DocSaveOwner(DocSaveCenter &center, QUuid docId) : QObject(&center), m_center(center), m_docId(docId)
{
}

DocSaveOwner::~DocSaveOwner()
{
    if (m_debounceToken) m_debounceToken->cancel();
    if (m_hardFlushToken) m_hardFlushToken->cancel();
}

void DocSaveOwner::setState(DocSaveState state)
{
    if (m_state == state) return;
    m_state = state;
    emit stateChanged();
}

void DocSaveOwner::schedule(DocPendingSave snapshot, bool immediate)
{
    // The document is gone: nothing will ever take these changes.
    if (m_state == DocSaveState::gone) return;
    m_pending = std::move(snapshot);
    m_pendingAtMs = Clock::shared().monotonicMs();
    reportUnsavedWork(false);
    // From the first keystroke the chip says the change is on its way, never "Saved".
    if (m_state != DocSaveState::error) setState(DocSaveState::saving);
    if (m_debounceToken) m_debounceToken->cancel();
    m_debounceToken.reset();
    if (immediate) {
        runDueSave();
    } else {
        m_debounceToken = std::make_shared<CancellationToken>();
        auto wait = [](QPointer<DocSaveOwner> self, std::shared_ptr<CancellationToken> token) -> QCoro::Task<void> {
            const bool slept = co_await Clock::shared().sleep(autosaveDelay, token.get());
            // A later edit restarted the wait, or the owner went away.
            if (!slept || token->isCancelled() || !self) co_return;
            self->runDueSave();
        };
        wait(QPointer<DocSaveOwner>(this), m_debounceToken);
    }
    startHardFlush();
}

void DocSaveOwner::startHardFlush()
{
    if (m_hardFlushToken && !m_hardFlushToken->isCancelled()) return;
    m_hardFlushToken = std::make_shared<CancellationToken>();
    auto loop = [](QPointer<DocSaveOwner> self, std::shared_ptr<CancellationToken> token) -> QCoro::Task<void> {
        for (;;) {
            const bool slept = co_await Clock::shared().sleep(hardFlushTick, token.get());
            if (!slept || token->isCancelled() || !self) co_return;
            if (!self->m_pending) continue;
            // Retry a snapshot that still waits 5 s after the last edit, then every
            // 5 s, so a failing backend is not asked every second for ever.
            const qint64 now = Clock::shared().monotonicMs();
            if (now - self->m_pendingAtMs >= retryAfterMs && now - self->m_lastRetryMs >= retryAfterMs) {
                self->m_lastRetryMs = now;
                self->runDueSave();
            }
        }
    };
    loop(QPointer<DocSaveOwner>(this), m_hardFlushToken);
}

void DocSaveOwner::flush()
{
    if (m_debounceToken) m_debounceToken->cancel();
    m_debounceToken.reset();
    if (m_hardFlushToken) m_hardFlushToken->cancel();
    m_hardFlushToken.reset();
    if (m_pending) runDueSave();
}

void DocSaveOwner::runDueSave()
{
    if (!m_pending) return;
    m_due = true;
    if (m_chainRunning) return; // the running chain takes the newest snapshot after its save
    chainRun();
}

QCoro::Task<void> DocSaveOwner::chainRun()
{
    QPointer<DocSaveOwner> self(this);
    m_chainRunning = true;
    while (self && self->m_due && self->m_pending) {
        self->m_due = false;
        DocPendingSave job = std::move(*self->m_pending);
        self->m_pending.reset();
        co_await self->save(std::move(job));
    }
    // The owner went away while a save was in flight (the centre closed).
    if (!self) co_return;
    m_chainRunning = false;
    maybeRetire();
}

QCoro::Task<bool> DocSaveOwner::save(DocPendingSave job)
{
    QPointer<DocSaveOwner> self(this);
    DocEditorBackend &backend = m_center.backend();
    NativeDocSavePayload payload = payloadOf(job);
    const QUuid docId = job.docId;
    m_inFlight = true;
    setState(DocSaveState::saving);
    if (UnsavedWork *unsaved = m_center.unsavedWork()) unsaved->markSaving(UnsavedWork::document, docId);
    const DocSaveOutcome outcome = co_await backend.saveBlocks(docId, std::move(payload));
    // Only the centre's teardown deletes a busy owner; its result has no one to tell.
    if (!self) co_return false;
    m_inFlight = false;
    switch (outcome) {
    case DocSaveOutcome::saved:
        m_lastRetryMs = std::numeric_limits<qint64>::min() / 2;
        m_reported = false;
        setState(m_pending ? DocSaveState::saving : DocSaveState::saved);
        if (!m_pending)
            if (UnsavedWork *unsaved = m_center.unsavedWork()) unsaved->markClean(UnsavedWork::document, docId);
        backend.didSave(docId);
        emit saveFinished(true);
        co_return true;
    case DocSaveOutcome::failed:
        // A newer waiting snapshot already holds everything this one held.
        if (!m_pending) m_pending = job;
        setState(DocSaveState::error);
        reportUnsavedWork(true);
        // The retry loop may have been stopped by a flush (the editor closed):
        // the changes still wait, so keep retrying.
        startHardFlush();
        if (m_editors == 0 && !m_reported) {
            m_reported = true;
            backend.reportUnsaved(docId, shownTitle(job), false);
        }
        emit saveFinished(false);
        co_return false;
    case DocSaveOutcome::gone:
        // Nothing will take the changes now; the registry keeps them (the newest
        // snapshot when one waits) for the recovery file.
        if (m_pending) job = *m_pending;
        m_pending = job;
        reportUnsavedWork(true);
        m_pending.reset();
        m_due = false;
        if (m_debounceToken) m_debounceToken->cancel();
        if (m_hardFlushToken) m_hardFlushToken->cancel();
        setState(DocSaveState::gone);
        if (m_editors == 0) backend.reportUnsaved(docId, shownTitle(job), true);
        emit saveFinished(false);
        co_return false;
    }
    co_return false;
}

QCoro::Task<bool> DocSaveOwner::settled()
{
    QPointer<DocSaveOwner> self(this);
    while (self && (self->m_pending || self->m_chainRunning)) {
        if (self->m_state == DocSaveState::error || self->m_state == DocSaveState::gone) co_return false;
        co_await qCoro(self.data(), &DocSaveOwner::saveFinished);
    }
    co_return self && self->m_state != DocSaveState::error && self->m_state != DocSaveState::gone;
}

void DocSaveOwner::attachEditor()
{
    ++m_editors;
    m_reported = false;
}

void DocSaveOwner::detachEditor()
{
    m_editors = std::max(0, m_editors - 1);
    // The last editor closes on changes that failed to save: say so once.
    if (m_editors == 0 && m_pending && m_state == DocSaveState::error && !m_reported) {
        m_reported = true;
        m_center.backend().reportUnsaved(m_docId, shownTitle(*m_pending), false);
    }
    maybeRetire();
}

void DocSaveOwner::documentLoaded()
{
    if (m_state == DocSaveState::gone) setState(DocSaveState::idle);
}

void DocSaveOwner::reportUnsavedWork(bool failed)
{
    UnsavedWork *unsaved = m_center.unsavedWork();
    if (!unsaved || !m_pending) return;
    const DocPendingSave snapshot = *m_pending;
    unsaved->markDirty(UnsavedWork::document, m_docId, shownTitle(snapshot), [snapshot] {
        return docRecoveryContent(snapshot.title, docBlockValues(snapshot.blocks));
    });
    if (failed) unsaved->markFailed(UnsavedWork::document, m_docId);
}

void DocSaveOwner::maybeRetire()
{
    if (m_editors > 0 || m_pending || m_chainRunning) return;
    m_center.retire(this);
}

// ---- Centre ----

DocSaveCenter::DocSaveCenter(std::shared_ptr<DocEditorBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

DocSaveCenter::~DocSaveCenter() = default;

UnsavedWork *DocSaveCenter::unsavedWork() const
{
    return m_unsaved;
}

void DocSaveCenter::setUnsavedWork(UnsavedWork *unsaved)
{
    if (m_unsaved) disconnect(m_unsaved, nullptr, this, nullptr);
    m_unsaved = unsaved;
    if (!unsaved) return;
    connect(unsaved, &UnsavedWork::flushRequested, this, [this] {
        for (DocSaveOwner *owner : std::as_const(m_owners))
            if (owner->hasPending()) owner->flush();
    });
}

QJsonObject docRecoveryContent(const QString &title, const QList<DocBlockModel> &blocks)
{
    QJsonArray stored;
    for (const NativeDocBlock &block : DocBlockModel::toStored(blocks)) stored.append(block.toJson(JsonDateStyle::Iso8601));
    return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("blocks"), stored}};
}

std::optional<std::pair<QString, QList<DocBlockModel>>> docFromRecoveryContent(const QJsonObject &content)
{
    const QJsonValue blocksValue = content.value(QStringLiteral("blocks"));
    if (!blocksValue.isArray()) return std::nullopt;
    QList<NativeDocBlock> stored;
    try {
        for (const QJsonValue &value : blocksValue.toArray())
            stored.append(NativeDocBlock::fromJson(JsonReader(value.toObject(), JsonDateStyle::Iso8601)));
    } catch (...) {
        return std::nullopt;
    }
    return std::make_pair(content.value(QStringLiteral("title")).toString(), DocBlockModel::fromStored(stored));
}

DocSaveOwner &DocSaveCenter::owner(const QUuid &docId)
{
    if (auto *existing = m_owners.value(docId)) return *existing;
    auto *created = new DocSaveOwner(*this, docId);
    m_owners.insert(docId, created);
    return *created;
}

DocSaveOwner *DocSaveCenter::existingOwner(const QUuid &docId) const
{
    return m_owners.value(docId);
}

QList<DocSaveOwner *> DocSaveCenter::busyOwners() const
{
    QList<DocSaveOwner *> busy;
    for (DocSaveOwner *owner : m_owners)
        if (owner->hasPending() || owner->isSaving()) busy.append(owner);
    return busy;
}

void DocSaveCenter::retire(DocSaveOwner *owner)
{
    // A gone document keeps its owner, so a later editor of the same id shows it.
    if (owner->state() == DocSaveState::gone) return;
    m_owners.remove(owner->docId());
    owner->deleteLater();
}
