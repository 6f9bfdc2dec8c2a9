#pragma once

#include "Backend/NativeSupabaseError.h"
#include "Platform/NativeNetwork.h"
#include "Support/Cancellation.h"

#include <QString>
#include <exception>
#include <optional>

// A failed call as a value. `from` is the one place where an exception becomes one:
// callers look at its kind and show its sentence, they never rethrow to find out.
struct OperationError {
    enum class Kind {
        backend,   // the backend client's own error (a server reply, a missing session, a check)
        network,   // the network layer failed before a reply could be read
        cancelled, // a cancelled token or reply: never recorded, never shown
        other,     // anything else (a reply that did not decode, ...)
    };

    Kind kind = Kind::other;
    std::optional<NativeSupabaseError> backend;
    std::optional<NativeNetworkError::Kind> network;
    // The sentence for the user.
    QString message;

    bool isCancellation() const { return kind == Kind::cancelled; }
    // A spent or refused session: the caller refreshes it once, or the session ends.
    bool isAuthenticationFailure() const;
    // Sending the same request again may succeed: the network, a server error, a
    // time-out, a rate limit or a spent session. A check of the input or another
    // 4xx refusal answers the same every time.
    bool isRetryable() const;
    // The backend has no folder nesting (an older database): a folder call falls back.
    bool isMissingParentID() const;

    static OperationError from(const std::exception_ptr &error);
    template <class E>
    static OperationError from(const E &error) { return from(std::make_exception_ptr(error)); }
};

// What an operation that a screen started came to: success, or the error it met
// (the same error the store published, when it publishes one).
struct OperationOutcome {
    std::optional<OperationError> error;

    bool succeeded() const { return !error; }
    explicit operator bool() const { return succeeded(); }
    // The sentence to show; empty on success and for a cancellation.
    QString message() const { return error && !error->isCancellation() ? error->message : QString(); }

    static OperationOutcome success() { return {}; }
    // The call did nothing this caller should report (dropped, superseded, or its store gone).
    static OperationOutcome cancelled() { return failure(OperationError::from(std::make_exception_ptr(CancelledError{}))); }
    static OperationOutcome failure(OperationError error) { return OperationOutcome{std::move(error)}; }
    static OperationOutcome failure(const std::exception_ptr &error) { return failure(OperationError::from(error)); }
};
