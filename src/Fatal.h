#pragma once

// The faults that no library call can recover from on its own: memory that
// cannot be had, and a caller's misuse (an index outside a table, operands
// whose columns do not match a bulk append). Each ends in one place here. By
// default the process ends as a program would want it to: pending output is
// flushed through a hook that the program registers for its engine's output,
// one line goes to standard error, and the status is kOutOfMemoryStatus or
// an abort. A host that must not lose its process installs a handler of its
// own. This unit sits below every other but the byte helpers: it knows
// nothing of output, and keeps no Output of its own, only the hook it is
// given.

#include <string_view>

namespace dbms {

// The exit status of a process that ran out of memory.
inline constexpr int kOutOfMemoryStatus = 3;

// What the fatal ends call to hand over pending output before they write to
// standard error: flush(context), on the thread of the failing call. It must
// allocate nothing. The program registers one for the Output of its engine
// (Output::fatalFlush()); a library host that buffers output registers one
// of its own, or none.
struct FatalFlush {
  void (*flush)(void* context);  // called once, at the first fatal end
  void* context;                 // handed to flush
};
// Registers `hook` (nullptr: none) and returns the one it replaces. The hook
// is used where it is, not copied: it must stay alive, and what it flushes
// must stay in place, while it is registered. Safe from any thread.
const FatalFlush* setFatalFlush(const FatalFlush* hook);

// The kinds of fault a handler is told of.
enum class Fault {
  kOutOfMemory,  // an allocation failed
  kMisuse,       // a caller broke a precondition of the library
};

// A host's own end for faults. It receives the kind and the line the
// default end would write to standard error (line break included; the view
// lives during the call only). It may end the process its own way, or throw
// to unwind out of the library call that failed: preconditions are checked
// before anything changes, so after a misuse every table is as it was; after
// an out-of-memory a table the call was changing may hold some of the
// change, and is best dropped. If the handler returns, the default end
// follows, since the call cannot go on. It runs on the thread of the failing
// call and must not call back into the library on that thread.
using FaultHandler = void (*)(Fault fault, std::string_view message);
// Installs `handler` for the whole process (nullptr restores the default
// ends) and returns the one it replaces. Safe from any thread; meant to be
// set once, before engines are used.
FaultHandler setFaultHandler(FaultHandler handler);

// The one end of a call that ran out of memory, wherever it happened (the
// program installs it as the operator new handler; PodVector's blocks call it
// when they cannot grow). By default it flushes through the hook, so nothing
// printed so far is lost, writes "dbms: out of memory" and a line break to
// standard error and ends the process with kOutOfMemoryStatus, without
// running destructors or exit handlers. It allocates nothing.
[[noreturn]] void outOfMemory();

// The end of a call whose caller passed an index outside `size` elements:
// the message names the operation, the index and the valid range. By
// default it flushes, writes the message to standard error and aborts.
[[noreturn]] void indexOutOfRange(const char* op, long long index, long long size);

// The end of any other broken precondition: "dbms: OP: PROBLEM", handled as
// indexOutOfRange() is.
[[noreturn]] void misuse(const char* op, std::string_view problem);

}  // namespace dbms
