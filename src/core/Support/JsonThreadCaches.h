#pragma once

#include <cstddef>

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
