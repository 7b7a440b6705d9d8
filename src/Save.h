#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dbms {

// writeSaveFile() makes `bytes` the whole content of the file `path` (relative
// to the working directory, symbolic links followed) and writes what a plain
// "create or truncate, then write" would write, without its two faults: a
// failure never leaves a half-written file where a whole one stood, and a
// save never replaces what a plain save would only have written to.
//
// The way to write is chosen per target:
//   - Atomic replace, when the target does not exist, or is a regular file
//     with one link whose owner, group and mode the new file can take: the
//     bytes go to a temporary file ".dbms-save-XXXXXX" beside the target,
//     which is synced, given the target's owner, group and mode (a new file
//     gets 0666 less the umask) and renamed over it; the directory is synced
//     after. A reader sees the old content or the whole new one.
//   - In place, for every other existing target: a regular file with a
//     second hard link (both names must see the new content), one whose
//     owner, group or mode a new file of this process cannot take (another
//     user's file, as anyone but root), one in a directory where no file can
//     be created (read-only), or one that the rename may not replace (another
//     user's file in a sticky directory). The file is opened without creating or truncating it, the
//     bytes beyond its old length are reserved (fallocate(2)) and written
//     first, then the rest is overwritten, the file cut to the new length and
//     synced. A full disk or a file size limit is met before the first old
//     byte is overwritten; the file is then cut back and keeps its old
//     content. Only an I/O error in the middle of the overwrite can leave it
//     damaged, as it would a plain save.
//   - Device nodes, FIFOs and sockets are only ever opened and written (a
//     FIFO's open waits for its reader, as a plain save does), never
//     created, replaced, synced or removed. A socket cannot be opened, so a
//     save to one fails.
// A target that a plain open for writing would refuse (a directory, a file
// the process may not write, a missing directory, a name with a NUL byte) is
// refused here too.
//
// Faults: while a temporary file exists, or a regular file is being written
// in place, the asynchronous signals are held (SIGINT, SIGTERM, SIGHUP and
// the like arrive once the save is done, so none leaves a temporary file or
// a half-written file behind), and SIGXFSZ and SIGPIPE that the save itself
// raises are discarded: a file size limit or a FIFO whose reader went away
// makes the save fail instead of ending the process.
//
// Returns true when every byte was written. On failure it returns false and
// prints nothing (the caller reports it); every temporary file is removed
// and a regular target keeps its earlier content. errno is not meaningful.
bool writeSaveFile(const std::string& path, std::string_view bytes);

// The bytes of a save that are made as they are written, so that they never
// need to be whole in memory: `size` bytes, of which produce(from, to, sink)
// hands [from, to) to sink, in order and in pieces, and returns false as
// soon as sink does (true otherwise). writeSaveFile() may ask for a range
// more than once, and for a later range before an earlier one.
struct SaveContent {
  // Receives one piece; the view is valid during the call only.
  using Sink = std::function<bool(std::string_view piece)>;
  std::size_t size = 0;
  std::function<bool(std::size_t from, std::size_t to, const Sink& sink)> produce;
};
// The same for bytes that are made as they are written.
bool writeSaveFile(const std::string& path, const SaveContent& content);

// A seam for tests of the failure paths of a save and for the fuzzer, which
// must not scatter files. Not for production use.
namespace faults {

// The steps of a save at which the seam can make it fail.
enum class SaveStep : int {
  kCreate,    // create the temporary file (atomic replace)
  kOpen,      // open the existing target (in place)
  kReserve,   // reserve the bytes beyond the old length (in place, regular file)
  kWrite,     // each write(2)
  kTruncate,  // cut the file to its new length (in place, regular file)
  kSync,      // fsync(2) of the file
  kRename,    // rename(2) of the temporary file over the target
};

// Called before each step with the path as the caller named it and the
// step; a non-zero result makes the step fail with that errno value, as the
// system call would. nullptr (the default): no faults.
using SaveFaultHook = int (*)(const std::string& path, SaveStep step);
void setSaveFaultHook(SaveFaultHook hook);

}  // namespace faults

}  // namespace dbms
