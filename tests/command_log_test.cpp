// Unit tests of the command log: what is appended reads back byte for byte,
// whole and in any range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CommandLog.h"

namespace dbms {
namespace {

// The log keeps each line as the beginning it shares with the line before
// and the rest: lines that share nothing, a little, all of a shorter line,
// more than the longest beginning kept, lines longer than the stretch it
// reads back at a time, empty lines and every byte value must all read back
// exactly, whole and in any range.
TEST(CommandLog, ReadsBackEveryLineInAnyRange) {
  std::uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const std::string alphabet = std::string("ab \t\r\0\x7f\x80\xff;(\"", 12);
  detail::CommandLog log;
  std::string expected;
  std::string line;
  for (int i = 0; i < 3000; ++i) {
    line.resize(std::min<std::size_t>(line.size(), next() % 300));  // the shared beginning, at most
    std::size_t more = next() % 100;
    if (i % 500 == 7) more = 3000;                     // past the longest shared beginning
    if (i == 1500) more = (std::size_t{5} << 20) / 2;  // longer than a stretch read back
    for (std::size_t k = 0; k < more; ++k) line += alphabet[(next() >> 8) % alphabet.size()];
    if (i % 97 == 0) line.clear();
    log.append(line);
    expected += line;
    expected += '\n';
  }
  ASSERT_EQ(log.size(), expected.size());
  EXPECT_TRUE(log.text() == expected);
  // Ranges that start and end anywhere, across lines and stretches.
  for (int r = 0; r < 40; ++r) {
    std::size_t from = next() % (expected.size() + 1);
    std::size_t to = from + next() % (expected.size() - from + 1);
    if (r % 4 == 0) to = std::min(expected.size(), from + next() % 100);
    std::string got;
    ASSERT_TRUE(log.read(from, to, [&got](std::string_view bytes) {
      got.append(bytes);
      return true;
    }));
    EXPECT_TRUE(got == expected.substr(from, to - from)) << "range " << from << " to " << to;
  }
  // A sink that stops ends the reading at once.
  int calls = 0;
  EXPECT_FALSE(log.read(0, log.size(), [&calls](std::string_view) { return ++calls == 0; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dbms
