#pragma once

#include <QObject>

// Cancels the work it is handed to: aborts a running network reply, ends a
// sleep early. One token may serve several awaits; cancel is sticky.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled) return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Thrown where an awaited operation ended because its token was cancelled.
struct CancelledError {};
