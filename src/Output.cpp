#include "Output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "Fatal.h"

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

Output& detail::makeStandardOutput() {
  static Output sink(1);  // standard output
  // Registered only now that the buffer exists: a fault while it was being
  // made had nothing to flush, and must not build it again.
  setFatalFlush([] { sink.flush(); });
  return sink;
}

}  // namespace dbms
