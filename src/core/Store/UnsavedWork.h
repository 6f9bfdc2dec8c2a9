#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

class NativeAppState;

// Everything typed that the backend does not hold yet, for one store. Each save
// owner (documents, canvases, tables, stickers, renames, the sheets) marks its
// item dirty from the first keystroke, not when its debounce fires, and clean
// once the backend answered with the newest content. Quitting, closing the
// window, the session ending and signing out ask this one place whether
// anything waits, flush every owner at once and wait for the replies.
//
// What still waits when the process must end anyway goes to a recovery file
// per user and item (written atomically), which the item's editor offers back
// at the next start of the same account. Nothing else reads or sends it.
class UnsavedWork : public QObject {
    Q_OBJECT
public:
    // The registry of this store, made on first use and owned by the store.
    static UnsavedWork &of(NativeAppState &store);
    explicit UnsavedWork(QObject *parent = nullptr);

    // The kinds of thing that wait, as the recovery files name them.
    static inline const QString document = QStringLiteral("document");
    static inline const QString canvas = QStringLiteral("canvas");
    static inline const QString table = QStringLiteral("table");
    static inline const QString sticker = QStringLiteral("sticker");
    static inline const QString title = QStringLiteral("title");
    static inline const QString sheet = QStringLiteral("sheet");
    // A canvas's connections, sent after its save: waited for, never written to a recovery file.
    static inline const QString connections = QStringLiteral("connections");
    // Text that only its user sends (TypedUnsaved): listed, never flushed, never written to a recovery file.
    static inline const QString draft = QStringLiteral("draft");

    struct Item {
        QString kind;
        QUuid id;
        QString title; // what the unsaved list shows
        // The last save was refused or failed and is not being retried right now.
        bool failed = false;
        // The content as the editor would restore it; called only to write a recovery file.
        std::function<QJsonObject()> content;
    };

    // An edit waits (or a newer one replaced it). Keeps a failure mark until the next save starts (markSaving).
    void markDirty(const QString &kind, QUuid id, const QString &title, std::function<QJsonObject()> content);
    // A save of the item ended without storing it; it still waits.
    void markFailed(const QString &kind, QUuid id);
    // A save of the item started again.
    void markSaving(const QString &kind, QUuid id);
    // The backend holds the newest content.
    void markClean(const QString &kind, QUuid id);

    // The sign-in ended: what waited belonged to it (and went to its recovery files).
    void clear();
    bool isDirty(const QString &kind, QUuid id) const;
    int count() const { return int(m_items.size()); }
    QList<Item> items() const { return m_items.values(); }
    // One line per waiting item, in the order the list shows them.
    QStringList titles() const;

    // Every owner saves what waits now instead of waiting for its pause.
    void flushAll();
    // flushAll(), then completes with true once nothing waits, or false when
    // every waiting item failed or `bound` ran out (time through Clock::shared()).
    QCoro::Task<bool> flushAndWait(std::chrono::milliseconds bound = defaultBound);
    static constexpr std::chrono::milliseconds defaultBound{10000};
    // A flushAndWait waits: a save that follows another one (a canvas's connections)
    // starts at once instead of after its own pause.
    bool isFlushing() const { return m_flushing > 0; }

    // ---- Leaving ----
    // Quitting and signing out go through the window's gate, which saves what
    // waits (showing that it does) before it lets them proceed. Without a gate
    // (no window, tests of the store) they proceed at once.
    enum class Leaving { quit, signOut };
    using Gate = std::function<void(Leaving, std::function<void()> proceed)>;
    void setGate(Gate gate) { m_gate = std::move(gate); }
    void whenSaved(Leaving leaving, std::function<void()> proceed);

    // ---- Recovery files ----
    // Writes what waits for `userID`; returns how many files were written.
    int writeRecovery(const QUuid &userID);
    static QString recoveryFolder(const QUuid &userID);
    static std::optional<QJsonObject> readRecovery(const QUuid &userID, const QString &kind, QUuid id);
    static void discardRecovery(const QUuid &userID, const QString &kind, QUuid id);

signals:
    void changed();
    // Owners listen and start their waiting saves at once.
    void flushRequested();

private:
    static QString keyOf(const QString &kind, QUuid id);
    QMap<QString, Item> m_items;
    int m_flushing = 0;
    Gate m_gate;
    QUuid m_recoveryUser; // whose recovery files this run wrote
    QPointer<NativeAppState> m_store;
};

// Text typed where only its user can send it: a chat message not sent yet, an
// instruction for the writing assistant not run yet. It waits from the first
// keystroke until it is sent or emptied, so that leaving lists it and asks. A
// flush has nothing to send for it (sending a message or running the assistant
// is the user's choice), so every flush counts it failed at once and the wait
// does not sit on it. Nothing of it goes to a recovery file.
class TypedUnsaved : public QObject {
    Q_OBJECT
public:
    TypedUnsaved(UnsavedWork &unsaved, QObject *parent);
    ~TypedUnsaved() override;

    // What the field holds now and could still send: it waits while not blank,
    // listed by its first line.
    void setText(const QString &text);

private:
    QPointer<UnsavedWork> m_unsaved;
    QUuid m_id = QUuid::createUuid();
};
