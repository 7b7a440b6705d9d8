#pragma once

// The two ends of the process that no caller can recover from: memory that
// cannot be had, and a caller's index outside a table. Both first flush what
// was printed through a hook that the output unit registers once its buffer
// exists, so this unit, below every other but the byte helpers, knows
// nothing of output, and a fault while output itself is being built ends on
// the same path without touching it.

namespace dbms {

// The exit status of a process that ran out of memory.
inline constexpr int kOutOfMemoryStatus = 3;

// What the fatal ends call to hand over pending output before they write to
// standard error. It must allocate nothing.
using FatalFlush = void (*)();
// Registers the flush hook (nullptr: none). Safe from any thread.
void setFatalFlush(FatalFlush flush);

// The one end of a process that ran out of memory, wherever it happened (the
// program installs it as the operator new handler; PodVector's blocks call it
// when they cannot grow): flushes through the hook, so nothing printed so far
// is lost, writes "dbms: out of memory" and a line break to standard error
// and ends the process with kOutOfMemoryStatus, without running destructors
// or exit handlers. It allocates nothing.
[[noreturn]] void outOfMemory();

// Ends the process after a caller broke an index precondition: flushes
// through the hook, names the operation, the index and the valid range on
// standard error and aborts.
[[noreturn]] void indexOutOfRange(const char* op, long long index, long long size);

}  // namespace dbms
