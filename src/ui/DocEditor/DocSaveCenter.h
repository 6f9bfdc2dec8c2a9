#pragma once

#include "DocEditorBackend.h"
#include "DocEditorHistory.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <limits>
#include <memory>

class CancellationToken;
class DocSaveCenter;
class UnsavedWork;

// A complete snapshot of one document waiting to be saved.
struct DocPendingSave {
    QUuid docId;
    QString title;
    DocBlockList blocks;
};

// The saves of one document: a debounce after the last edit, a once-a-second
// retry of a snapshot still waiting 5 s after the last edit, and one save at a
// time, each sending the newest snapshot. It belongs to the save centre, not to
// an editor, so a save that fails after the editor closed is still retried.
class DocSaveOwner : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds autosaveDelay{800};
    static constexpr std::chrono::milliseconds hardFlushTick{1000};
    static constexpr qint64 retryAfterMs = 5000;
    static constexpr int maxTitleCharacters = 120;
    static constexpr int maxBodyCharacters = 500000;

    DocSaveOwner(DocSaveCenter &center, QUuid docId);
    ~DocSaveOwner() override;

    QUuid docId() const { return m_docId; }
    DocSaveState state() const { return m_state; }
    bool hasPending() const { return m_pending.has_value(); }
    const std::optional<DocPendingSave> &pending() const { return m_pending; }
    bool isSaving() const { return m_inFlight; }

    void schedule(DocPendingSave snapshot, bool immediate);
    // Stops the debounce and the retry loop and saves a waiting snapshot now.
    void flush();
    // Resolves once nothing waits and no save runs (true), or a save failed (false).
    QCoro::Task<bool> settled();

    // An editor shows this document; while none does, a failure is reported to the user.
    void attachEditor();
    void detachEditor();
    // The document loaded from the backend: a document once gone (trashed, then
    // restored) takes saves again.
    void documentLoaded();

signals:
    void stateChanged();
    // A save ended (successfully or not); tests and waiters listen.
    void saveFinished(bool ok);

private:
    void startHardFlush();
    void runDueSave();
    QCoro::Task<void> chainRun();
    QCoro::Task<bool> save(DocPendingSave job);
    void setState(DocSaveState state);
    void maybeRetire();
    void reportUnsavedWork(bool failed);

    DocSaveCenter &m_center;
    QUuid m_docId;
    DocSaveState m_state = DocSaveState::idle;
    std::optional<DocPendingSave> m_pending;
    qint64 m_pendingAtMs = 0;
    bool m_due = false;
    bool m_chainRunning = false;
    bool m_inFlight = false;
    int m_editors = 0;
    qint64 m_lastRetryMs = std::numeric_limits<qint64>::min() / 2;
    bool m_reported = false;
    std::shared_ptr<CancellationToken> m_debounceToken;
    std::shared_ptr<CancellationToken> m_hardFlushToken;
};

// A document as its recovery file keeps it, and back.
QJsonObject docRecoveryContent(const QString &title, const QList<DocBlockModel> &blocks);
std::optional<std::pair<QString, QList<DocBlockModel>>> docFromRecoveryContent(const QJsonObject &content);

// The document save owners of one signed-in workspace, by document id.
class DocSaveCenter : public QObject {
    Q_OBJECT
public:
    explicit DocSaveCenter(std::shared_ptr<DocEditorBackend> backend, QObject *parent = nullptr);
    ~DocSaveCenter() override;

    DocEditorBackend &backend() const { return *m_backend; }
    DocSaveOwner &owner(const QUuid &docId);
    DocSaveOwner *existingOwner(const QUuid &docId) const;
    // Owners with a snapshot waiting or a save running.
    QList<DocSaveOwner *> busyOwners() const;
    // Where every waiting snapshot is reported; its flush request saves them all at once.
    void setUnsavedWork(UnsavedWork *unsaved);
    UnsavedWork *unsavedWork() const;

private:
    friend class DocSaveOwner;
    void retire(DocSaveOwner *owner);

    std::shared_ptr<DocEditorBackend> m_backend;
    QHash<QUuid, DocSaveOwner *> m_owners;
    QPointer<UnsavedWork> m_unsaved;
};
