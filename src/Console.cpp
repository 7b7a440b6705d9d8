#include "Console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace dbms {

Output::Output(int fd) : fd_(fd), buf_(new char[kCapacity]) {}

Output::~Output() { flush(); }

void Output::drain(const char* data, std::size_t n) {
  while (n > 0 && !failed_) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by someone else: wait until it
        // takes bytes again rather than spin or drop them.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // A closed pipe (with SIGPIPE ignored), a full disk, a revoked
      // terminal: nothing printed from here on can reach anyone, and there is
      // nowhere to report it. The sink drops this and every later byte.
      failed_ = true;
      return;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Output::writeSlow(std::string_view bytes) {
  if (direct_) {
    if (!bytes.empty()) receive_(bytes);
    return;
  }
  if (bytes.size() > kCapacity - used_) {
    flush();
    // A piece larger than the whole buffer goes straight out: copying it in
    // slices would only add work.
    if (bytes.size() >= kCapacity) {
      drain(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void Output::putSlow(char c) {
  if (direct_) {
    receive_(std::string_view(&c, 1));
    return;
  }
  if (used_ == kCapacity) flush();
  buf_[used_++] = c;
}

Output& Output::operator<<(long long v) {
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, v);
  write(std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)));
  return *this;
}

void Output::flush() {
  if (used_ == 0) return;
  drain(buf_.get(), used_);
  used_ = 0;
}

OutputSink Output::setSink(OutputSink sink) {
  flush();
  OutputSink previous(fd_, std::move(receive_));
  fd_ = sink.fd_;
  receive_ = std::move(sink.receive_);
  direct_ = static_cast<bool>(receive_);
  failed_ = false;
  return previous;
}

void outOfMemory() {
  // A second exhaustion while flushing (the sink itself not yet built, say)
  // must not loop: it only says so and ends.
  static bool ending = false;
  if (!ending) {
    ending = true;
    out().flush();
  }
  static const char kMsg[] = "dbms: out of memory\n";
  (void)!::write(STDERR_FILENO, kMsg, sizeof kMsg - 1);
  // No destructors and no exit handlers: they may allocate, and everything
  // worth keeping is flushed.
  ::_exit(kOutOfMemoryStatus);
}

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
