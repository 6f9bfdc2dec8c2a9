#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class SingleFlightSignal : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// Work that must not overlap (token refresh, user-data load, saves): the first
// caller starts it, callers that arrive while it runs join the same run and get
// its result or its exception. A QCoro::Task can be awaited only once, so the
// joiners wait on a signal instead of on the task.
//
// The owner may go away while a run is in flight: the run then finishes on its
// own state and touches nothing of the owner's.
template <class T>
class SingleFlight {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        std::optional<Stored> result;
        std::exception_ptr error;
        bool done = false;
        SingleFlightSignal signal;
    };
    using Slot = std::shared_ptr<std::shared_ptr<State>>;

public:
    SingleFlight() : m_slot(std::make_shared<std::shared_ptr<State>>()) {}
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    bool isRunning() const { return bool(*m_slot); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> work)
    {
        Slot slot = m_slot;
        if (auto running = *slot) {
            if (!running->done)
                co_await qCoro(&running->signal, &SingleFlightSignal::finished);
            co_return finish(running);
        }
        auto state = std::make_shared<State>();
        *slot = state;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work();
                state->result = true;
            } else {
                state->result = co_await work();
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (*slot == state)
            slot->reset();
        emit state->signal.finished();
        co_return finish(state);
    }

private:
    static T finish(const std::shared_ptr<State> &state)
    {
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            return *state->result;
    }

    Slot m_slot;
};

// Newest-request-wins: each start takes a number; a result is applied only if
// its number is still the newest, so a slow earlier reply cannot overwrite a
// later one.
class Generation {
public:
    quint64 next() { return ++m_value; }
    quint64 current() const { return m_value; }
    bool isCurrent(quint64 g) const { return g == m_value; }
    void invalidate() { ++m_value; }

private:
    quint64 m_value = 0;
};
