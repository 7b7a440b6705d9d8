#include "Output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "Fatal.h"

namespace dbms {

Output::Output(OutputSink sink) : fd_(sink.fd_), receive_(std::move(sink.receive_)), direct_(bool(receive_)) {}

Output::~Output() { flush(); }

// A new Output to standard output, then given other's state: one home for
// what a move carries.
Output::Output(Output&& other) noexcept : Output() { *this = std::move(other); }

Output& Output::operator=(Output&& other) noexcept {
  if (this == &other) return *this;
  flush();
  fd_ = other.fd_;
  receive_ = std::move(other.receive_);
  buf_ = std::move(other.buf_);
  used_ = other.used_;
  nested_ = std::move(other.nested_);
  direct_ = other.direct_;
  failed_ = other.failed_;
  delivering_ = other.delivering_;
  refused_ = other.refused_;
  error_ = std::move(other.error_);
  other.reset();
  return *this;
}

void Output::reset() {
  fd_ = 1;
  receive_ = nullptr;
  buf_.reset();
  used_ = kCapacity;
  nested_.reset();
  direct_ = false;
  failed_ = false;
  delivering_ = false;
  refused_ = 0;
  error_.reset();
}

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

void Output::makeRoom() {
  if (buf_ == nullptr) {
    buf_.reset(new char[kCapacity]);
    used_ = 0;
    return;
  }
  flush();
}

// While the callback runs, used_ is kCapacity, so that every piece printed
// from inside it takes the slow paths, which drop it; a scope guard puts
// used_ back even when the callback throws.
void Output::deliver(std::string_view bytes) {
  if (delivering_) {
    ++refused_;
    return;
  }
  struct Running {
    Output& o;
    std::size_t used;
    ~Running() {
      o.delivering_ = false;
      o.used_ = used;
    }
  } running{*this, used_};
  delivering_ = true;
  used_ = kCapacity;
  receive_(bytes);
}

void Output::writeSlow(std::string_view bytes) {
  if (direct_) {
    if (!bytes.empty()) deliver(bytes);
    return;
  }
  // A piece as large as the whole buffer goes straight out: copying it in
  // slices would only add work.
  if (bytes.size() >= kCapacity) {
    flush();
    drain(bytes.data(), bytes.size());
    return;
  }
  makeRoom();
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void Output::putSlow(char c) {
  if (direct_) {
    deliver(std::string_view(&c, 1));
    return;
  }
  makeRoom();
  buf_[used_++] = c;
}

char* Output::claimSlow() {
  if (delivering_) {
    // A claim from inside the callback formats into a window of its own,
    // whose bytes commit() then drops: the buffer holds the piece being
    // delivered.
    if (nested_ == nullptr) nested_.reset(new char[kCapacity]);
    return nested_.get();
  }
  makeRoom();  // leaves used_ at 0, even after a failed write
  return buf_.get();
}

void Output::commitDirect(std::size_t n) {
  if (delivering_) {
    ++refused_;
    return;
  }
  deliver(std::string_view(buf_.get(), n));
}

Output& Output::operator<<(long long v) {
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, v);
  write(std::string_view(digits, static_cast<std::size_t>(res.ptr - digits)));
  return *this;
}

void Output::flush() {
  if (direct_ || buf_ == nullptr || used_ == 0) return;
  drain(buf_.get(), used_);
  used_ = 0;
}

OutputSink Output::setSink(OutputSink sink) {
  if (delivering_) misuse("Output::setSink", "called from inside the Output's own callback");
  flush();
  OutputSink previous(fd_, std::move(receive_));
  fd_ = sink.fd_;
  receive_ = std::move(sink.receive_);
  direct_ = static_cast<bool>(receive_);
  failed_ = false;
  // A callback holds nothing back; a descriptor starts with an empty buffer.
  if (buf_ != nullptr) used_ = 0;
  return previous;
}

void Output::fail(ErrorCode code, std::string_view message) {
  if (error_) {
    error_->code = code;
    error_->message.assign(message);
  } else {
    error_.emplace(EngineError{code, std::string(message)});
  }
  write(message);
}

}  // namespace dbms
