#pragma once

#include <cstddef>
#include <memory>

namespace Json {

// Sets up the calling thread's JSON reading caches now rather than at its first
// read. Their first use registers them for clean-up at thread exit, which takes
// the dynamic loader's lock: a thread about to read while another one loads
// libraries sets them up before that load starts, instead of waiting it out.
void prepareThreadCaches();

// The input capacity of the parsers the calling thread keeps for its next reads.
size_t keptParserCapacity();

} // namespace Json

namespace JsonNumber {

// The calling thread's texts of recent numbers (see toText); prepareThreadCaches
// sets it up with the others.
void prepareThreadCache();

} // namespace JsonNumber

namespace JsonDetail {

// A thread's cache, made at its first use on that thread. Only the pointer is
// thread-local: every thread of the process carries the whole thread-local storage
// of the program, and most threads never read JSON.
template <class T>
T &threadCache(std::unique_ptr<T> &slot)
{
    if (!slot) [[unlikely]]
        slot = std::make_unique<T>();
    return *slot;
}

} // namespace JsonDetail
