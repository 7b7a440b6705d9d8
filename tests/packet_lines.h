#pragma once

// Input for a LineReader in reads of the caller's choosing, for the tests
// and the fuzzer: each piece queued is what one read(2) of the reader gets,
// because a SOCK_SEQPACKET socket keeps the pieces apart. A line sent whole
// in a read of its own is the last line of that read, with the reader's
// padding and then its guard page after it; a line sent in pieces is put
// together from several reads, as a line that spans the reads of a long
// input is.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "LineReader.h"

namespace dbms::test {

// PacketLines owns a connected pair of sockets and a LineReader on one end;
// pieces are written to the other. A piece must hold 1 to kMaxPiece bytes
// (an empty one would read as the end of input, a longer one would be cut by
// the reader's read), and the pieces queued and not yet read must stay few
// (a few dozen): the socket holds them until the reader takes them, and a
// write to a full socket would wait for a reader that never comes.
class PacketLines {
 public:
  static constexpr std::size_t kMaxPiece = 4096;

  PacketLines() : PacketLines(makePair()) {}
  ~PacketLines() {
    ::close(write_);
    ::close(read_);
  }
  PacketLines(const PacketLines&) = delete;
  PacketLines& operator=(const PacketLines&) = delete;

  // Queues one read's bytes.
  void queue(std::string_view piece) {
    if (piece.empty() || piece.size() > kMaxPiece) std::abort();
    if (::write(write_, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
  }
  // Queues `bytes` in reads of at most `piece` bytes each.
  void queueInPieces(std::string_view bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) queue(bytes.substr(at, piece));
  }
  // After the pieces queued, the reader meets the end of input.
  void end() { ::shutdown(write_, SHUT_WR); }

  LineReader& reader() { return reader_; }

 private:
  struct Pair {
    int read;
    int write;
  };
  static Pair makePair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    return {fds[0], fds[1]};
  }
  explicit PacketLines(Pair p) : read_(p.read), write_(p.write), reader_(p.read) {}

  int read_;           // the reader's end
  int write_;          // where pieces are written
  LineReader reader_;  // the lines of read_
};

}  // namespace dbms::test
