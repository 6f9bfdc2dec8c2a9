#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>
#include <exception>
#include <optional>
#include <type_traits>

// Runs a coroutine to its end in a nested event loop and keeps its result or its
// exception (QCoro::waitFor would hang on an exception).
template <class T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
    template <class E>
    const E *errorAs() const
    {
        if (!error) return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            static thread_local std::optional<E> kept;
            kept.emplace(e);
            return &*kept;
        } catch (...) {
            return nullptr;
        }
    }
};

namespace TestRunDetail {
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *out, bool *done, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace TestRunDetail

template <class T>
Outcome<T> run(QCoro::Task<T> task)
{
    Outcome<T> out;
    bool done = false;
    QEventLoop loop;
    TestRunDetail::capture(std::move(task), &out, &done, &loop);
    if (!done)
        loop.exec();
    return out;
}

// Lets the event loop run until `done` holds; false after a minute (a guard
// against a hang, not a measure of speed).
inline bool waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer guard(60000);
    while (!done()) {
        if (guard.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
