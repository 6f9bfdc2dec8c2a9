#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class CancellationToken;
class QuorTableSession;
class TableEditorStore;

// The content a write sends. Compared by value: a QJsonObject that shares its
// data with the other compares at once, and serialising a large table on every
// keystroke only to compare it would stall typing.
struct TableFingerprint {
    QString title;
    QJsonObject document;
    friend bool operator==(const TableFingerprint &, const TableFingerprint &) = default;
};

// Loading a table and writing it back: a debounced, revision-guarded write
// chain that tells a real conflict from a revision that only moved. Holds no
// widget, so the whole save road is tested headless.
//
// The revision, the saved and queued content and the conflict flag live in a
// state shared with the writes in flight: writes finish after the screen is
// gone, and a conflict found by a write the screen did not wait for still
// reaches the screen.
class TableEditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly NOTIFY readOnlyChanged)
public:
    enum class ReadOnlyReason {
        none,
        loading,    // the first load has not answered yet
        loadFailed, // the first load failed: nothing may be saved over the stored row
        // The stored table changed elsewhere: editing goes on locally and nothing is
        // written (the edits wait in the unsaved-work registry) until a reload discards them.
        conflict,
    };

    struct SaveState {
        std::optional<QString> remoteRevision;
        std::optional<TableFingerprint> savedFingerprint;
        std::optional<TableFingerprint> queuedFingerprint;
        bool saveConflicted = false;
        QString navigationTitle;
        // The screen's controller while it lives: a write that ends in a conflict
        // after the screen stopped waiting for it still turns the screen read-only.
        QPointer<TableEditorController> owner;
    };

    static constexpr int kDebounceMs = 800;

    // Without an item id (a record that is not a library item) nothing loads and nothing is written.
    TableEditorController(std::shared_ptr<TableEditorStore> store, QuorTableSession &session,
                          std::optional<QUuid> itemId, QObject *parent = nullptr);
    // Writes what is pending at once; the write outlives this object.
    ~TableEditorController() override;

    QuorTableSession &session() const { return m_session; }
    std::optional<QUuid> itemId() const { return m_itemId; }
    const SaveState &saveState() const { return *m_state; }

    // The first load (waits for writes of an earlier screen on the same table).
    QCoro::Task<void> load(std::optional<TableFingerprint> ifUnchanged = std::nullopt);
    void scheduleSave(bool immediate);
    // The session's fixed texts (its status, its refusals) again in the interface language:
    // each was worded in the language of its moment.
    void followLanguage();
    // After the agent changed the table: never over unsaved edits.
    QCoro::Task<void> reloadFromRemote();
    // The read-only state's offer: loads the stored table over whatever this
    // editor holds. The caller has warned about unsaved edits (hasUnsavedEdits).
    QCoro::Task<void> reloadDiscardingEdits();

    TableFingerprint currentFingerprint() const;
    bool hasUnsavedEdits() const;
    ReadOnlyReason readOnlyReason() const { return m_readOnlyReason; }
    bool isReadOnly() const
    {
        return m_readOnlyReason != ReadOnlyReason::none && m_readOnlyReason != ReadOnlyReason::conflict;
    }
    bool isLoading() const { return m_loading; }

    // What a forced end kept of this table for this account, read when the table has
    // loaded. Restoring puts it into the editor as an edit and saves it at once; either
    // choice deletes the file.
    bool hasRecovery() const { return m_recovery.has_value(); }
    void restoreRecovery();
    void discardRecovery();

signals:
    void readOnlyChanged();
    void loadingChanged();
    void recoveryChanged();

private:
    QCoro::Task<void> debounce(bool immediate, TableFingerprint fingerprint, std::shared_ptr<CancellationToken> token);
    static QCoro::Task<void> write(std::shared_ptr<TableEditorStore> store, QPointer<QuorTableSession> session,
                                   std::shared_ptr<SaveState> state, QUuid id, TableFingerprint content);
    static QCoro::Task<QString> guardedSave(std::shared_ptr<TableEditorStore> store, std::shared_ptr<SaveState> state,
                                            QUuid id, TableFingerprint content);
    void setReadOnlyReason(ReadOnlyReason reason);
    void setLoading(bool loading);
    void refreshReadOnly();
    void readRecovery();

    std::shared_ptr<TableEditorStore> m_store;
    QuorTableSession &m_session;
    std::optional<QUuid> m_itemId;
    std::shared_ptr<SaveState> m_state;
    std::shared_ptr<CancellationToken> m_pendingSave;
    ReadOnlyReason m_readOnlyReason = ReadOnlyReason::loading;
    bool m_loading = false;
    int m_loadGeneration = 0;
    std::optional<TableFingerprint> m_recovery;
};
