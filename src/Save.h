#pragma once

// Writing a save file: the bytes of a save (the command log, produced a
// stretch at a time) become the whole content of a named file, so that a
// failure at any point leaves the old file as it was and nothing beside it.
// It knows nothing of tables or statements; the engine hands it a name and
// the content.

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
// The name is resolved as a plain open resolves it: the kernel follows the
// links (as many as it follows, 40, counted along the whole way, and none that
// it refuses to follow), and a target that such an open would refuse (a
// directory, a file the process may not write, a missing directory, a name
// with a NUL byte) is refused here too. The way to write is then chosen per
// target:
//   - Atomic replace, when the target does not exist, or is a regular file
//     with one link, no extended attributes (an ACL is one) and an owner,
//     group and mode that the new file can take: the bytes go to a temporary
//     file in the target's directory, which is synced, given the target's
//     owner, group and mode (a new file gets what a plain create gives it:
//     0666 less the umask, or the directory's default ACL) and put in the
//     target's place; the directory is synced after. The temporary file has
//     no name (O_TMPFILE) until it is whole, so a save killed by SIGKILL
//     leaves nothing; where the file system cannot make one it is named
//     ".dbms-save-XXXXXX". A reader sees the old content or the whole new one.
//   - In place, for every other existing regular file: one with a second hard
//     link (both names must see the new content), one with extended
//     attributes (which a new file would not have), one whose owner, group or
//     mode a new file of this process cannot take (another user's file, as
//     anyone but root), one in a directory where no file can be created, or
//     one that the rename may not replace (another user's file in a sticky
//     directory). Before a byte changes, the save makes sure that every byte
//     can be written: the new size is within the file size limit, and the
//     blocks of the whole new range, the holes of a sparse file included, are
//     reserved (fallocate(2)). What cannot be made sure (a file system without
//     fallocate, say) fails with the file untouched. Then the file is
//     overwritten from its start, cut to the new length and synced; a write
//     that fails once the first byte changed is tried again, as only the new
//     content is whole by then. Only an I/O error that persists in the middle
//     of the overwrite can leave it damaged, as it would a plain save.
//   - Device nodes, FIFOs and sockets are only ever opened and written (a
//     FIFO's open waits for its reader, as a plain save does), never
//     created, replaced, synced or removed. A socket cannot be opened, so a
//     save to one fails.
// Nothing is allocated once a file has been created or changed: running out
// of memory during a save (which ends the program through its new handler)
// leaves the old file and no other file.
//
// Faults: while a temporary file exists, or a regular file is being written
// in place, the asynchronous signals are held for the calling thread (SIGINT,
// SIGTERM, SIGHUP and the like arrive once the save is done, so none leaves a
// temporary file or a half-written file behind), and SIGXFSZ and SIGPIPE that
// the save itself raises are discarded: a file size limit or a FIFO whose
// reader went away makes the save fail instead of ending the process. No
// process-wide setting (the umask, the signal mask of other threads) changes.
//
// Returns true when every byte was written. On failure it returns false and
// prints nothing (the caller reports it); every temporary file is removed
// and a regular target keeps its earlier content. errno is not meaningful.
bool writeSaveFile(const std::string& path, std::string_view bytes);

// The bytes of a save that are made as they are written, so that they never
// need to be whole in memory: `size` bytes, of which produce(from, to, sink)
// hands [from, to) to sink, in order and in pieces, and returns false as
// soon as sink does (true otherwise). writeSaveFile() asks for the whole
// range, once per way of writing it tries. produce() must allocate what it
// needs before it first calls sink and nothing after: writeSaveFile() creates
// and changes files only from the first piece on (or once produce() returned,
// for content of no bytes), so that memory that runs out leaves every file as
// it was.
struct SaveContent {
  // Receives one piece; the view is valid during the call only.
  using Sink = std::function<bool(std::string_view piece)>;
  std::size_t size = 0;
  std::function<bool(std::size_t from, std::size_t to, const Sink& sink)> produce;
};
// The same for bytes that are made as they are written.
bool writeSaveFile(const std::string& path, const SaveContent& content);

// A seam for tests of the failure paths of a save and for the fuzzer, which
// must not scatter files. The hook is compiled only into builds with tests
// or fuzzers (DBMS_TEST_SEAMS), never into the library a host installs.
namespace faults {

// The system calls of a save at which the seam can make it fail, in the order
// a save meets them. A step is asked for before each call, so that a step can
// come more than once in one save.
enum class SaveStep : int {
  kResolve,         // open(2) the name with O_PATH: the kernel follows its links
  kStat,            // fstat(2) of an open file (the resolved name, the target, the temporary file)
  kLookUp,          // fstatat(2) of one name on the walk to the target, no link followed
  kReadLink,        // readlinkat(2) of a symbolic link met on that walk
  kOpenDirectory,   // open a directory of that walk (O_PATH)
  kLimit,           // getrlimit(2) of the file size limit
  kOpen,            // open the existing target for writing, without truncating it
  kListAttributes,  // flistxattr(2) of the target
  kHoldSignals,     // pthread_sigmask(3) that holds the signals
  kCreateUnnamed,   // create the unnamed temporary file (O_TMPFILE)
  kCreate,          // create the named temporary file ".dbms-save-XXXXXX"
  kOwn,             // fchown(2) of the temporary file to the target's owner and group
  kMode,            // fchmod(2) of the temporary file to the target's mode
  kReserve,         // fallocate(2) of the bytes to be written (in place)
  kWrite,           // each write(2) or pwrite(2)
  kTruncate,        // cut the file to its new length (in place)
  kSync,            // fsync(2) of the file
  kLink,            // linkat(2) that names the unnamed temporary file
  kRename,          // rename(2) of the named temporary file over the target
  kRemove,          // unlinkat(2) of a temporary file's name that was not renamed
  kSyncDirectory,   // open and fsync(2) of the target's directory after the replace
  kClose,           // close(2) of a device or FIFO after its bytes (files are synced instead)
  kStepCount        // not a step: how many there are
};

#if DBMS_TEST_SEAMS
// Called before each step with the path as the caller named it and the
// step; a non-zero result makes the step fail with that errno value, as the
// system call would. nullptr (the default): no faults.
using SaveFaultHook = int (*)(const std::string& path, SaveStep step);
void setSaveFaultHook(SaveFaultHook hook);
#endif

}  // namespace faults

}  // namespace dbms
