#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>

// The writes of one table, run one at a time in the order they were appended.
// It belongs to the store, not to an editor screen: writes outlive the screen
// that scheduled them, and a screen opened on the same table must load only
// after they have landed, or its first write meets a revision that moved.
class QuorTableWriteChain : public QObject {
    Q_OBJECT
public:
    using Write = std::function<QCoro::Task<void>()>;

    explicit QuorTableWriteChain(QObject *parent = nullptr);

    // Runs `write` after every write appended before it has finished.
    void append(Write write);
    // A write is queued or running.
    bool isBusy() const { return m_running || !m_pending.isEmpty(); }
    // Completes once no write is queued or running (at once when idle).
    QCoro::Task<void> idle();

signals:
    void drained();

private:
    QCoro::Task<void> run();

    QList<Write> m_pending;
    bool m_running = false;
};
