#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Output.h"

namespace dbms {

// The buffer's padding is zeroed once: whatever a line's reader takes from
// it is defined, and reads never change it.
LineReader::LineReader(int fd) : fd_(fd), buf_(new char[kCapacity + kLinePadding]()) {}

bool LineReader::fill() {
  // Only a read that would block is worth a flush: a script's input is
  // already waiting, a person's is not.
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) out().flush();
  for (;;) {
    ssize_t r = ::read(fd_, buf_.get(), kCapacity);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by someone else: no line yet is not
      // the end of the input. Wait for it, as Output waits for room.
      out().flush();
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
    begin_ = 0;
    end_ = static_cast<std::size_t>(r);
    return true;
  }
}

std::string_view LineReader::padded() {
  const std::size_t n = carry_.size();
  carry_.append(kLinePadding, '\0');
  return std::string_view(carry_.data(), n);
}

bool LineReader::nextSlow(std::string_view* line) {
  carry_.clear();
  interrupted_ = false;
  bool any = false;  // a byte of this line was seen in an earlier read
  for (;;) {
    if (begin_ == end_) {
      if (eof_ || !fill()) {
        if (interrupted_) carry_.clear();  // the abandoned start of a line
        *line = padded();
        return any && !interrupted_;
      }
    }
    const char* start = buf_.get() + begin_;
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
      *line = padded();
      return true;
    }
    carry_.append(start, avail);
    begin_ = end_;
    any = true;
  }
}

bool LineReader::next(std::string* line) {
  std::string_view view;
  bool got = next(&view);
  line->assign(view);
  return got;
}

}  // namespace dbms
