#include "Save.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

namespace dbms {

namespace {

using faults::SaveStep;

#if DBMS_TEST_SEAMS
faults::SaveFaultHook saveFaultHook = nullptr;
#endif

// The links a name may pass through, counted along the whole walk: the
// kernel's own limit, so that a chain the kernel follows is followed here.
constexpr int kMaxLinks = 40;
// How often a call is made in all where giving up would leave damage (a write
// in the middle of an overwrite, the removal of a temporary file's name): an
// I/O error of a network file system or a device may pass.
constexpr int kAttempts = 3;
// How many names a temporary file tries before the save gives up.
constexpr int kNameTries = 100;

// Whether the step may run; when the hook vetoes it, errno holds its error.
bool stepAllowed([[maybe_unused]] const std::string& path, [[maybe_unused]] SaveStep step) {
#if !DBMS_TEST_SEAMS
  return true;
#else
  if (saveFaultHook == nullptr) return true;
  int err = saveFaultHook(path, step);
  if (err == 0) return true;
  errno = err;
  return false;
#endif
}

// Runs the system call `call` (which returns -1 and sets errno on failure)
// as the step, again when a signal interrupted it; the seam may fail it
// first.
template <class Call>
auto sys(const std::string& path, SaveStep step, Call call) -> decltype(call()) {
  for (;;) {
    if (!stepAllowed(path, step)) {
      if (errno == EINTR) continue;
      return -1;
    }
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// A file descriptor, closed when the object goes. Nothing of a save looks at
// close(2)'s result but for devices and FIFOs: a file is synced first, and a
// directory opened with O_PATH holds no bytes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;  // -1: none
};

// Holds signals for the calling thread for the life of the object. With
// `all`, every signal that arrives from outside (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGALRM, ...) waits until the save is done; the ones a fault of
// this thread raises (SIGSEGV and its kin) cannot wait and are left alone.
// SIGPIPE and SIGXFSZ are always held, and the ones the save raised itself
// are discarded at the end: the failing write(2) already reports them as
// EPIPE and EFBIG. held() is false when the mask could not be set.
class SignalHold {
 public:
  SignalHold(const std::string& path, bool all) {
    sigset_t set;
    if (all) {
      sigfillset(&set);
      for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&set, sig);
    } else {
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      sigaddset(&set, SIGXFSZ);
    }
    if (!stepAllowed(path, SaveStep::kHoldSignals)) return;
    int err = ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    if (err != 0) {
      errno = err;
      return;
    }
    held_ = true;
    sigemptyset(&pendingBefore_);
    ::sigpending(&pendingBefore_);
  }
  ~SignalHold() {
    if (!held_) return;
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
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  bool held() const { return held_; }

 private:
  bool held_ = false;       // whether the mask was set, and must be restored
  sigset_t saved_;          // the mask to restore
  sigset_t pendingBefore_;  // signals pending before the save began
};

// Hands every byte of the content to `out`, opening it (out.begin()) just
// before the first piece arrives, or once produce() returned for content
// that has none. A producer makes what it needs before its first piece
// (SaveContent), so by the time a file is created or changed nothing is left
// to allocate. Fails when begin() or put() does, or when the producer gives
// fewer bytes than it promised.
template <class Out>
bool pour(const SaveContent& content, Out& out) {
  struct Pouring {
    Out* out;               // where the pieces go
    bool begun = false;     // whether begin() ran
    std::size_t given = 0;  // bytes handed on so far
  } pouring{&out};
  // One pointer: the function keeps it without allocating.
  Pouring* p = &pouring;
  const SaveContent::Sink sink = [p](std::string_view piece) {
    if (!p->begun) {
      p->begun = true;
      if (!p->out->begin()) return false;
    }
    p->given += piece.size();
    return piece.empty() || p->out->put(piece);
  };
  if (!content.produce(0, content.size, sink)) return false;
  if (!pouring.begun && !out.begin()) return false;
  if (pouring.given != content.size) {
    errno = EIO;
    return false;
  }
  return true;
}

// Writes every byte at the descriptor's position.
bool writeAll(const std::string& path, int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = sys(path, SaveStep::kWrite, [&] { return ::write(fd, p, n); });
    if (w < 0) return false;
    if (w == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The new size fits the file size limit, which a write past it would meet
// with EFBIG (and SIGXFSZ) half-way through.
bool withinFileSizeLimit(const std::string& path, std::size_t size) {
  rlimit limit{};
  if (sys(path, SaveStep::kLimit, [&] { return ::getrlimit(RLIMIT_FSIZE, &limit); }) != 0) return false;
  if (size <= static_cast<std::size_t>(std::numeric_limits<off_t>::max()) &&
      (limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur)) {
    return true;
  }
  errno = EFBIG;
  return false;
}

// The place of a save's target: the directory that holds it and its name
// there, found by walking the path as the kernel does.
struct Target {
  Fd dirFd;             // the directory (O_PATH); none: the working directory
  std::string name;     // the target's name in it, never a symbolic link
  bool exists = false;  // whether a file of that name exists
  struct stat st {};    // the target's status, when it exists

  int dir() const { return dirFd ? dirFd.get() : AT_FDCWD; }
};

// Walks `path` a name at a time as the kernel does for a plain open: a
// symbolic link on the way or at the end is followed (a relative one from
// its own directory, an absolute one from the root), ".." leads to the
// parent of the directory reached so far, and at most kMaxLinks links are
// followed in all. The end is a name that is no link, in a directory that
// exists.
bool findTarget(const std::string& path, Target* t) {
  std::string rest = path;  // what is left to walk, from `at`
  std::size_t at = 0;
  int links = 0;
  auto enter = [&](const char* dir) {
    int fd = sys(path, SaveStep::kOpenDirectory,
                 [&] { return ::openat(t->dir(), dir, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return false;
    t->dirFd.reset(fd);
    return true;
  };
  if (!rest.empty() && rest[0] == '/' && !enter("/")) return false;
  for (;;) {
    while (at < rest.size() && rest[at] == '/') ++at;
    if (at == rest.size()) {  // a directory, or nothing
      errno = EISDIR;
      return false;
    }
    std::size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(at, end - at);
    std::size_t next = end;
    while (next < rest.size() && rest[next] == '/') ++next;
    const bool last = next == rest.size();
    // A slash after the last name asks for a directory, which no save writes.
    const bool slash = last && end < rest.size();
    at = end;
    if (name == "." || name == "..") {
      if (last) {
        errno = EISDIR;
        return false;
      }
      if (name == ".." && !enter("..")) return false;
      continue;
    }
    struct stat st;
    if (sys(path, SaveStep::kLookUp, [&] { return ::fstatat(t->dir(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
      if (errno != ENOENT || !last || slash) return false;
      t->name = std::move(name);
      t->exists = false;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return false;
      }
      char link[PATH_MAX];
      ssize_t n =
          sys(path, SaveStep::kReadLink, [&] { return ::readlinkat(t->dir(), name.c_str(), link, sizeof link); });
      if (n < 0) return false;
      if (n == 0 || static_cast<std::size_t>(n) == sizeof link) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return false;
      }
      rest = std::string(link, static_cast<std::size_t>(n)) + rest.substr(end);
      at = 0;
      if (link[0] == '/' && !enter("/")) return false;
      continue;
    }
    if (last) {
      if (slash) {
        errno = ENOTDIR;
        return false;
      }
      t->name = std::move(name);
      t->exists = true;
      t->st = st;
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (!enter(name.c_str())) return false;
  }
}

// Whether the file carries extended attributes (an ACL is one), which a new
// file would not have. A file system without them has none; a list that
// cannot be read counts as attributes.
bool hasAttributes(const std::string& path, int fd) {
  ssize_t n = sys(path, SaveStep::kListAttributes, [&] { return ::flistxattr(fd, nullptr, 0); });
  if (n >= 0) return n > 0;
  return errno != ENOTSUP && errno != ENOSYS;
}

// Makes a finished replace durable: the directory entry is on disk once the
// directory itself is synced. Best effort; the file's bytes already are.
void syncDirectory(const std::string& path, const Target& t) {
  Fd dir(
      sys(path, SaveStep::kSyncDirectory, [&] { return ::openat(t.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir) (void)sys(path, SaveStep::kSyncDirectory, [&] { return ::fsync(dir.get()); });
}

// The temporary file of one atomic replace, in the target's directory:
// unnamed where the file system can make one (O_TMPFILE), so that a save
// killed before the end leaves nothing, and named ".dbms-save-XXXXXX"
// elsewhere. Whatever of it was not put in the target's place is removed
// when the object goes (an unnamed file simply by closing it).
class TempFile {
 public:
  TempFile(const std::string& path, const Target& target, const struct stat* old)
      : path_(path), target_(target), old_(old) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seed_ = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
            (static_cast<std::uint64_t>(::getpid()) << 42);
  }
  ~TempFile() {
    if (!named_) return;
    for (int i = 0; i < kAttempts; ++i) {
      if (sys(path_, SaveStep::kRemove, [&] { return ::unlinkat(target_.dir(), name_, 0); }) == 0 || errno == ENOENT) {
        break;
      }
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  // Whether the file had no name and none could be given to it here (no
  // /proc, and no privilege to link it by its descriptor): a named one is
  // the way.
  bool unlinkable() const { return unlinkable_; }

  // Creates the file, unnamed if `unnamed` and the file system can, and
  // gives it the old file's owner, group and mode. A new target's file gets
  // the mode and ACL a plain create gives (0666 less the umask, or the
  // directory's default ACL), from the kernel.
  bool create(bool unnamed) {
    const mode_t mode = old_ != nullptr ? 0600 : 0666;
    if (unnamed) {
      fd_.reset(sys(path_, SaveStep::kCreateUnnamed,
                    [&] { return ::openat(target_.dir(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
      // Without O_TMPFILE in the kernel the flag reads as O_DIRECTORY.
      if (!fd_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    if (!fd_) {
      for (int i = 0; i < kNameTries && !fd_; ++i) {
        nextName();
        fd_.reset(sys(path_, SaveStep::kCreate, [&] {
          return ::openat(target_.dir(), name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        }));
        if (!fd_ && errno != EEXIST) return false;
      }
      if (!fd_) return false;
      named_ = true;
    }
    return old_ == nullptr || takeOwnerAndMode();
  }

  // Puts the file in the target's place: a new target gets its name, an
  // existing one is replaced by a rename. A new target that appeared in the
  // meantime is never replaced.
  bool publish() {
    if (old_ == nullptr) {
      if (!named_) return link(target_.name.c_str());
      int r = sys(path_, SaveStep::kRename, [&] {
        return ::renameat2(target_.dir(), name_, target_.dir(), target_.name.c_str(), RENAME_NOREPLACE);
      });
      // A file system that cannot refuse to replace renames plainly.
      if (r != 0 && errno == EINVAL) {
        r = sys(path_, SaveStep::kRename,
                [&] { return ::renameat(target_.dir(), name_, target_.dir(), target_.name.c_str()); });
      }
      if (r != 0) return false;
      named_ = false;
      return true;
    }
    if (!named_) {
      // A rename needs a name: the file gets one for the moment between the
      // link and the rename.
      bool linked = false;
      for (int i = 0; i < kNameTries && !linked; ++i) {
        nextName();
        linked = link(name_);
        if (!linked && errno != EEXIST) return false;
      }
      if (!linked) return false;
      named_ = true;
    }
    if (sys(path_, SaveStep::kRename,
            [&] { return ::renameat(target_.dir(), name_, target_.dir(), target_.name.c_str()); }) != 0) {
      return false;
    }
    named_ = false;
    return true;
  }

 private:
  // The replaced file's owner, group and mode carry over, or it is written
  // in place: the file as created may differ (the directory's group), and
  // the kernel may drop a set-group-ID bit silently, so the outcome is read
  // back.
  bool takeOwnerAndMode() {
    struct stat st;
    if (sys(path_, SaveStep::kStat, [&] { return ::fstat(fd(), &st); }) != 0) return false;
    if ((st.st_uid != old_->st_uid || st.st_gid != old_->st_gid) &&
        sys(path_, SaveStep::kOwn, [&] { return ::fchown(fd(), old_->st_uid, old_->st_gid); }) != 0) {
      return false;
    }
    const mode_t mode = old_->st_mode & 07777;
    if (sys(path_, SaveStep::kMode, [&] { return ::fchmod(fd(), mode); }) != 0) return false;
    if (sys(path_, SaveStep::kStat, [&] { return ::fstat(fd(), &st); }) != 0) return false;
    if (st.st_uid != old_->st_uid || st.st_gid != old_->st_gid || (st.st_mode & 07777) != mode) {
      errno = EPERM;
      return false;
    }
    return true;
  }

  // Names the unnamed file `name` in the target's directory, through /proc
  // (as any user may) or by its descriptor (which takes a privilege).
  bool link(const char* name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd());
    if (sys(path_, SaveStep::kLink, [&] { return ::linkat(AT_FDCWD, self, target_.dir(), name, AT_SYMLINK_FOLLOW); }) ==
        0) {
      return true;
    }
    if (errno != ENOENT) return false;
    if (sys(path_, SaveStep::kLink, [&] { return ::linkat(fd(), "", target_.dir(), name, AT_EMPTY_PATH); }) == 0) {
      return true;
    }
    unlinkable_ = errno == ENOENT;
    return false;
  }

  // Puts the next of a sequence of random letters and digits in the X's.
  void nextName() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t z = (seed_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    for (std::size_t i = sizeof name_ - 7; i < sizeof name_ - 1; ++i) {
      name_[i] = kChars[z % (sizeof kChars - 1)];
      z /= sizeof kChars - 1;
    }
  }

  const std::string& path_;              // the path as the caller named it
  const Target& target_;                 // where the file goes
  const struct stat* old_;               // the file it replaces; nullptr: none
  Fd fd_;                                // the file, open for writing
  char name_[18] = ".dbms-save-XXXXXX";  // its name in the directory, while named_
  bool named_ = false;                   // whether name_ exists and is this file's
  bool unlinkable_ = false;              // see unlinkable()
  std::uint64_t seed_;                   // the state of nextName()
};

enum class Replace { kDone, kFailed, kNotHere };

// The atomic replace of the target (an existing regular file described by
// *old, or nullptr when there is none). kNotHere: the replace could not be
// set up or was refused before the target changed, and writing in place may
// still succeed.
Replace replaceAtomically(const std::string& path, const Target& target, const SaveContent& content,
                          const struct stat* old) {
  const Replace refused = old != nullptr ? Replace::kNotHere : Replace::kFailed;
  // From the create to the rename or the removal no signal may end the
  // process, or a temporary file would stay behind.
  SignalHold hold(path, true);
  if (!hold.held()) return refused;
  // Where the unnamed file, once written, cannot be named, a named one is
  // written once more; the first pass leaves nothing.
  for (bool unnamed : {true, false}) {
    TempFile tmp(path, target, old);
    struct Out {
      const std::string& path;  // as the caller named it
      TempFile& tmp;            // the file written
      bool unnamed;             // whether it is to be made unnamed
      bool created = false;     // whether it was made
      bool begin() { return created = tmp.create(unnamed); }
      bool put(std::string_view piece) { return writeAll(path, tmp.fd(), piece); }
    } out{path, tmp, unnamed};
    if (!pour(content, out)) return out.created ? Replace::kFailed : refused;
    if (sys(path, SaveStep::kSync, [&] { return ::fsync(tmp.fd()); }) != 0) return Replace::kFailed;
    if (tmp.publish()) {
      syncDirectory(path, target);
      return Replace::kDone;
    }
    if (!tmp.unlinkable()) return refused;
  }
  return refused;
}

// Rewrites the regular file open at fd with the content, once every byte of
// it is sure to fit: the file size limit was checked, and the blocks of the
// whole new range are reserved here (FALLOC_FL_KEEP_SIZE: neither the length
// nor a byte changes). The growth alone would not do: overwriting a hole of
// a sparse file takes blocks too.
bool rewriteInPlace(const std::string& path, int fd, off_t oldSize, const SaveContent& content) {
  SignalHold hold(path, true);
  if (!hold.held()) return false;
  const off_t newSize = static_cast<off_t>(content.size);
  if (newSize > 0 &&
      sys(path, SaveStep::kReserve, [&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize); }) != 0) {
    return false;
  }
  // Until a byte changed, a failure leaves the old file whole. Past that
  // only the new content is a whole file, so a failing call is tried again
  // before the save gives up.
  struct Out {
    const std::string& path;  // as the caller named it
    int fd;                   // the file, open for writing
    off_t offset = 0;         // where the next piece goes
    bool changed = false;     // whether a byte of the file changed
    bool begin() { return true; }
    bool put(std::string_view piece) {
      const char* p = piece.data();
      std::size_t n = piece.size();
      int failures = 0;
      while (n > 0) {
        ssize_t w = sys(path, SaveStep::kWrite, [&] { return ::pwrite(fd, p, n, offset); });
        if (w <= 0) {
          if (w == 0) errno = EIO;
          if (!changed || ++failures == kAttempts) return false;
          continue;
        }
        changed = true;
        failures = 0;
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
      }
      return true;
    }
  } out{path, fd};
  if (!pour(content, out)) return false;
  if (newSize < oldSize) {
    for (int failures = 0;;) {
      if (sys(path, SaveStep::kTruncate, [&] { return ::ftruncate(fd, newSize); }) == 0) break;
      if (!out.changed || ++failures == kAttempts) return false;
    }
  }
  return sys(path, SaveStep::kSync, [&] { return ::fsync(fd); }) == 0;
}

// Writes a device or FIFO: opened as a plain save opens it, then written
// from the start. It may take its time, or never finish: a signal must still
// be able to stop the program here.
bool writeStream(const std::string& path, const SaveContent& content) {
  Fd fd(sys(path, SaveStep::kOpen,
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
  if (!fd) return false;
  SignalHold hold(path, false);
  if (!hold.held()) return false;
  struct Out {
    const std::string& path;  // as the caller named it
    int fd;                   // the device or FIFO
    bool begin() { return true; }
    bool put(std::string_view piece) { return writeAll(path, fd, piece); }
  } out{path, fd.get()};
  const bool ok = pour(content, out);
  // No fsync here: the close is where a device reports its last error. Never
  // made twice: after EINTR the descriptor is gone all the same.
  const int raw = fd.release();
  if (!stepAllowed(path, SaveStep::kClose)) {
    ::close(raw);
    return false;
  }
  return ::close(raw) == 0 && ok;
}

}  // namespace

#if DBMS_TEST_SEAMS
void faults::setSaveFaultHook(SaveFaultHook hook) { saveFaultHook = hook; }
#endif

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
  // The kernel resolves the name first, exactly as for a plain open: how
  // many links it follows, and which it refuses to follow (another user's
  // link in a sticky directory, where protected_symlinks is on).
  Fd resolved(sys(path, SaveStep::kResolve, [&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); }));
  if (!resolved) {
    // Nothing there: a new file, where the walk ends in a missing name.
    Target target;
    if (errno != ENOENT || !findTarget(path, &target) || target.exists) return false;
    return withinFileSizeLimit(path, content.size) &&
           replaceAtomically(path, target, content, nullptr) == Replace::kDone;
  }
  struct stat st;
  if (sys(path, SaveStep::kStat, [&] { return ::fstat(resolved.get(), &st); }) != 0) return false;
  resolved.reset();
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISREG(st.st_mode)) return writeStream(path, content);
  if (!withinFileSizeLimit(path, content.size)) return false;
  // Opened as a plain save opens it (O_CREAT: the kernel refuses what it
  // would refuse, another user's file in a sticky directory where
  // protected_regular is on), only not truncated: the file is changed once
  // the bytes are sure to fit.
  Fd fd(sys(path, SaveStep::kOpen,
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
  if (!fd) return false;
  if (sys(path, SaveStep::kStat, [&] { return ::fstat(fd.get(), &st); }) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  // The atomic replace needs the file's name in its directory; where the
  // walk finds another file there (a name that changed meanwhile, a link
  // only the kernel can follow), it is written in place.
  Target target;
  const bool named =
      findTarget(path, &target) && target.exists && target.st.st_dev == st.st_dev && target.st.st_ino == st.st_ino;
  if (named && st.st_nlink == 1 && !hasAttributes(path, fd.get())) {
    Replace r = replaceAtomically(path, target, content, &st);
    if (r != Replace::kNotHere) return r == Replace::kDone;
  }
  return rewriteInPlace(path, fd.get(), st.st_size, content);
}

}  // namespace dbms
