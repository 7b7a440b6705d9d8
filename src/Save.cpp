#include "Save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

namespace dbms {

namespace {

using faults::SaveStep;

faults::SaveFaultHook saveFaultHook = nullptr;

// Whether the step may run; when the hook vetoes it, errno holds its error.
bool stepAllowed(const std::string& path, SaveStep step) {
  if (saveFaultHook == nullptr) return true;
  int err = saveFaultHook(path, step);
  if (err == 0) return true;
  errno = err;
  return false;
}

// Holds signals for the life of the object. With `all`, every signal that
// arrives from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, ...) waits
// until the save is done; the ones a fault of this thread raises (SIGSEGV and
// its kin) cannot wait and are left alone. SIGPIPE and SIGXFSZ are always
// held, and the ones the save raised itself are discarded at the end: the
// failing write(2) already reports them as EPIPE and EFBIG.
class SignalHold {
 public:
  explicit SignalHold(bool all) {
    sigset_t set;
    if (all) {
      sigfillset(&set);
      for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&set, sig);
    } else {
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      sigaddset(&set, SIGXFSZ);
    }
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
    sigemptyset(&pendingBefore_);
    ::sigpending(&pendingBefore_);
  }
  ~SignalHold() {
    sigset_t now;
    sigemptyset(&now);
    ::sigpending(&now);
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&now, sig) == 1 && sigismember(&pendingBefore_, sig) != 1) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        timespec zero{0, 0};
        (void)::sigtimedwait(&one, nullptr, &zero);
      }
    }
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;          // the mask to restore
  sigset_t pendingBefore_;  // signals pending before the save began
};

// Writes every byte at the descriptor's position (offset < 0) or at `offset`.
bool writeAll(const std::string& path, int fd, const char* p, std::size_t n, off_t offset) {
  while (n > 0) {
    if (!stepAllowed(path, SaveStep::kWrite)) return false;
    ssize_t w = offset < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    if (offset >= 0) offset += w;
  }
  return true;
}

// Writes bytes [from, to) of the content at the descriptor's position
// (offset < 0) or at `offset`.
bool writeRange(const std::string& path, int fd, const SaveContent& content, std::size_t from, std::size_t to,
                off_t offset) {
  return content.produce(from, to, [&](std::string_view piece) {
    if (!writeAll(path, fd, piece.data(), piece.size(), offset)) return false;
    if (offset >= 0) offset += static_cast<off_t>(piece.size());
    return true;
  });
}

bool syncFile(const std::string& path, int fd) { return stepAllowed(path, SaveStep::kSync) && ::fsync(fd) == 0; }

// Makes a finished rename durable: the directory entry is on disk once the
// directory itself is synced. Best effort; the file's bytes already are.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The file that a plain open of `path` would write: symbolic links are
// followed (a relative one from the link's own directory), so a save through
// a link writes the linked file and the link stays. Gives up after 40 links,
// as the kernel does.
bool followLinks(std::string path, std::string* target) {
  for (int i = 0; i < 40; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = std::move(path);
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) return false;
    std::string next(link, static_cast<std::size_t>(n));
    if (next.front() != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    path = std::move(next);
  }
  return false;
}

enum class Replace { kDone, kFailed, kNotHere };

// The atomic replace of `target` (an existing regular file described by
// *old, or nullptr when there is none). kNotHere: the replace could not be
// set up or was refused before the target changed, and writing in place may
// still succeed.
Replace replaceAtomically(const std::string& path, const std::string& target, const SaveContent& content,
                          const struct stat* old) {
  const Replace refused = old != nullptr ? Replace::kNotHere : Replace::kFailed;
  // The temporary file has a short name of its own in the target's
  // directory, so a target name near the length limit still fits, and the
  // rename stays within one file system.
  std::string dir = target.substr(0, target.rfind('/') + 1);  // "" or ends in '/'
  std::string tmp = dir + ".dbms-save-XXXXXX";
  // From the create to the rename or the unlink no signal may end the
  // process, or the temporary file would stay behind.
  SignalHold hold(true);
  if (!stepAllowed(path, SaveStep::kCreate)) return refused;
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return refused;
  auto discard = [&](Replace r) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return r;
  };
  // mkstemp makes the file private and ours. A replaced file's owner, group
  // and mode carry over, or it is written in place; a new file gets the mode
  // a plain create would give it.
  mode_t mode;
  if (old != nullptr) {
    if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      return discard(Replace::kNotHere);
    }
    mode = old->st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0 && old != nullptr) return discard(Replace::kNotHere);
  if (!writeRange(path, fd, content, 0, content.size, -1) || !syncFile(path, fd)) return discard(Replace::kFailed);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Replace::kFailed;
  }
  if (!stepAllowed(path, SaveStep::kRename) || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return refused;
  }
  syncDirectory(dir);
  return Replace::kDone;
}

// Rewrites the regular file open at fd with the content, reserving and
// writing the growth before any old byte is overwritten.
bool rewriteRegular(const std::string& path, int fd, off_t oldSize, const SaveContent& content) {
  const off_t newSize = static_cast<off_t>(content.size);
  const std::size_t head = newSize < oldSize ? content.size : static_cast<std::size_t>(oldSize);
  if (newSize > oldSize) {
    auto cutBack = [&] {
      (void)::ftruncate(fd, oldSize);
      return false;
    };
    if (!stepAllowed(path, SaveStep::kReserve)) return cutBack();
    // Without fallocate(2) on this file system the write of the growth
    // below still claims its blocks before the old bytes are touched.
    if (::fallocate(fd, 0, oldSize, newSize - oldSize) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      return cutBack();
    }
    if (!writeRange(path, fd, content, head, content.size, oldSize)) return cutBack();
  }
  if (!writeRange(path, fd, content, 0, head, 0)) return false;
  if (newSize < oldSize && (!stepAllowed(path, SaveStep::kTruncate) || ::ftruncate(fd, newSize) != 0)) return false;
  return syncFile(path, fd);
}

// Writes an existing target where it stands.
bool writeInPlace(const std::string& path, const std::string& target, const SaveContent& content) {
  if (!stepAllowed(path, SaveStep::kOpen)) return false;
  int fd;
  do {
    // Neither created nor truncated: the file is changed only once the
    // bytes are sure to fit. A FIFO's open waits for a reader, and may be
    // interrupted by a signal meanwhile.
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    SignalHold hold(true);
    bool ok = rewriteRegular(path, fd, st.st_size, content);
    return ::close(fd) == 0 && ok;
  }
  // A device or FIFO may take its time, or never finish: a signal must still
  // be able to stop the program here.
  SignalHold hold(false);
  bool ok = writeRange(path, fd, content, 0, content.size, -1);
  return ::close(fd) == 0 && ok;
}

}  // namespace

void faults::setSaveFaultHook(SaveFaultHook hook) { saveFaultHook = hook; }

bool writeSaveFile(const std::string& path, std::string_view bytes) {
  SaveContent content;
  content.size = bytes.size();
  content.produce = [bytes](std::size_t from, std::size_t to, const SaveContent::Sink& sink) {
    return from == to || sink(bytes.substr(from, to - from));
  };
  return writeSaveFile(path, content);
}

bool writeSaveFile(const std::string& path, const SaveContent& content) {
  // A name with a NUL byte cannot be handed to the file system: cut at the
  // NUL it would name another file.
  if (path.find('\0') != std::string::npos) return false;
  std::string target;
  if (!followLinks(path, &target)) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    return errno == ENOENT && replaceAtomically(path, target, content, nullptr) == Replace::kDone;
  }
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode)) {
    // A plain open refuses a file the process may not write; a rename would
    // replace it all the same, so ask first (root may write anything).
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    if (st.st_nlink == 1) {
      Replace r = replaceAtomically(path, target, content, &st);
      if (r != Replace::kNotHere) return r == Replace::kDone;
    }
  }
  return writeInPlace(path, target, content);
}

}  // namespace dbms
