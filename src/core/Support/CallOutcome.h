#pragma once

#include <exception>
#include <optional>

// A call's result or its error, kept as a value: the caller decides after the
// wait what a failure means, and one failure never stops the calls after it.
template <class T>
struct CallOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct CallOutcome<void> {
    std::exception_ptr error;
};
