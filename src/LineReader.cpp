#include "LineReader.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Fatal.h"
#include "Output.h"

namespace dbms {

LineReader::GuardedBlock::~GuardedBlock() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
}

void LineReader::GuardedBlock::reserve(std::size_t n) {
  if (n <= size_) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t usable = (n + page - 1) / page * page;
  void* map = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) outOfMemory();
  char* guard = static_cast<char*>(map) + usable;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    // A host's fault handler may throw out of outOfMemory(): the new
    // mapping must not outlive the failed call.
    ::munmap(map, usable + page);
    outOfMemory();
  }
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = map;
  mapped_ = usable + page;
  end_ = guard;
  size_ = usable;
}

// The padding is never written: reads go into the kCapacity bytes before it,
// so whatever a line's reader takes from it is the zeros of a fresh mapping.
LineReader::LineReader(int fd, Output* flushBeforeWait) : fd_(fd), flushBeforeWait_(flushBeforeWait) {
  block_.reserve(kCapacity + kLinePadding);
  buf_ = block_.end() - kLinePadding - kCapacity;
}

bool LineReader::fill() {
  // Only a read that would block is worth a flush: a script's input is
  // already waiting, a person's is not.
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 && flushBeforeWait_ != nullptr) flushBeforeWait_->flush();
  for (;;) {
    ssize_t r = ::read(fd_, buf_, kCapacity);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by someone else: no line yet is not
      // the end of the input. Wait for it, as Output waits for room.
      if (flushBeforeWait_ != nullptr) flushBeforeWait_->flush();
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, -1) >= 0) continue;
    }
    if (r < 0 && errno == EINTR) {  // the read or the wait for it
      if (!interruptible_) continue;
      interrupted_ = true;
      return false;
    }
    if (r <= 0) {
      eof_ = true;
      begin_ = end_ = 0;
      return false;
    }
    // A short read goes to the end of the buffer, so that its last line's
    // padding is the one before the guard page (a full read is there
    // already). The bytes are few, and in the cache.
    const std::size_t n = static_cast<std::size_t>(r);
    if (n < kCapacity) std::memmove(buf_ + kCapacity - n, buf_, n);
    begin_ = kCapacity - n;
    end_ = kCapacity;
    return true;
  }
}

std::string_view LineReader::placeCarried() {
  const std::size_t n = carry_.size();
  if (n + kLinePadding > carried_.size()) carried_.reserve(std::max(n + kLinePadding, 2 * carried_.size()));
  char* padding = carried_.end() - kLinePadding;
  std::memcpy(padding - n, carry_.data(), n);
  std::memset(padding, 0, kLinePadding);  // an earlier, longer line's bytes
  return std::string_view(padding - n, n);
}

bool LineReader::nextSlow(std::string_view* line) {
  carry_.clear();
  interrupted_ = false;
  bool any = false;  // a byte of this line was seen in an earlier read
  for (;;) {
    if (begin_ == end_) {
      if (eof_ || !fill()) {
        if (interrupted_) carry_.clear();  // the abandoned start of a line
        *line = placeCarried();
        return any && !interrupted_;
      }
    }
    const char* start = buf_ + begin_;
    std::size_t avail = end_ - begin_;
    const void* nl = std::memchr(start, '\n', avail);
    if (nl != nullptr) {
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      begin_ += n + 1;
      if (!any) {
        *line = std::string_view(start, n);  // the common case: no copy
        return true;
      }
      carry_.append(start, n);
      *line = placeCarried();
      return true;
    }
    carry_.append(start, avail);
    begin_ = end_;
    any = true;
  }
}

bool LineReader::next(std::string* line) {
  std::string_view view;
  bool got = nextView(&view);
  line->assign(view);
  return got;
}

}  // namespace dbms
