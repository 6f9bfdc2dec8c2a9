#pragma once

#include "Canvas/CanvasSearchText.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <memory>

class NativeAppState;

// Every canvas save, connection sync and rename runs through here, one store beside it. A view
// model that goes away hands its unsent change over and the save still happens; a view model that
// opens the same canvas meanwhile waits for it before loading, so it never loads the revision
// the save is about to replace (its next edit would meet a conflict that is not one).
class CanvasSaveRegistry : public QObject {
    Q_OBJECT
public:
    // The registry of this store, made on first use and owned by the store.
    static CanvasSaveRegistry &of(NativeAppState &store);

    struct Outcome {
        enum class Kind { saved, conflict, failed };
        Kind kind = Kind::failed;
        qint64 revision = 0; // the new stored revision when saved
    };

    // One save at a time per canvas: a save asked for while another runs waits for it.
    QCoro::Task<Outcome> save(QUuid canvasID, QByteArray snapshot, QString contentText, qint64 revision);
    // A change whose view model went away. With afterRunning, a save of the same canvas was still
    // on its way: this one follows it with the revision it stored, and is dropped when that save
    // met a conflict. A clean save is followed by the connection sync of these pairs.
    void handOver(QUuid canvasID, QByteArray snapshot, QString contentText, qint64 revision, bool afterRunning,
                  QList<CanvasConnectionPair> manualPairs, QList<CanvasConnectionPair> featuredPairs);
    void handOverTitle(QUuid canvasID, QString title);
    // At most one sync per canvas runs; one asked for meanwhile runs once after it, with the
    // newest pairs. It waits in the unsaved-work registry until it has landed; one that failed
    // is sent again when leaving flushes.
    void requestSync(QUuid canvasID, QList<CanvasConnectionPair> manualPairs, QList<CanvasConnectionPair> featuredPairs);

    bool isBusy(QUuid canvasID) const;
    bool isSyncRunning(QUuid canvasID) const;
    // Returns once no save of the canvas runs or waits (at once when none does).
    QCoro::Task<void> waitIdle(QUuid canvasID);

signals:
    void idle(QUuid canvasID);
    void turnEnded(QUuid canvasID);

private:
    struct Entry {
        int busy = 0;         // saves running or waiting for their turn
        bool running = false; // a request is out
        std::optional<Outcome> last;
        bool syncRunning = false;
        bool syncQueued = false;
        bool syncFailed = false; // the last sync did not land; its pairs are kept
        QList<CanvasConnectionPair> manualPairs;
        QList<CanvasConnectionPair> featuredPairs;
    };
    explicit CanvasSaveRegistry(NativeAppState &store);
    Entry &entry(QUuid canvasID) { return m_entries[canvasID]; }
    void release(QUuid canvasID);
    void handedOverSaveEnded(QUuid canvasID, const Outcome &outcome, const QList<CanvasConnectionPair> &manualPairs,
                             const QList<CanvasConnectionPair> &featuredPairs);
    QCoro::Task<void> runHandOver(QUuid canvasID, QByteArray snapshot, QString contentText, qint64 revision,
                                  bool afterRunning, QList<CanvasConnectionPair> manualPairs,
                                  QList<CanvasConnectionPair> featuredPairs);
    QCoro::Task<void> runSync(QUuid canvasID);
    QString canvasTitle(QUuid canvasID) const;

    NativeAppState &m_store;
    QHash<QUuid, Entry> m_entries;
};
