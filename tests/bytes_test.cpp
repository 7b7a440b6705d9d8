// Unit tests of the byte helpers that the storage and the set operators
// compare and copy cells with, against memcmp() as the plain reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Bytes.h"

namespace dbms {
namespace {

// Two pieces of n bytes, each in a buffer of exactly the bytes a compare may
// read (n, or a whole block where one is asked for), so that the address
// sanitizer reports any read past them. A change made at every position in
// turn, inside the piece and past its end, checks that each byte inside is
// looked at and none outside decides.
TEST(Bytes, PiecesCompareAsMemcmpAtEveryLength) {
  for (const bool blocks : {false, true}) {
    for (std::size_t n = 0; n <= 8 * detail::kBlock + 40; ++n) {
      SCOPED_TRACE(testing::Message() << "n " << n << (blocks ? ", blocks" : ""));
      const std::size_t size = blocks ? std::max(n, detail::kBlock) : n;
      std::vector<char> a(size), b(size);
      for (std::size_t i = 0; i < size; ++i) a[i] = b[i] = static_cast<char>('a' + i % 23);
      EXPECT_TRUE(detail::samePiece(a.data(), b.data(), n, blocks));
      for (std::size_t i = 0; i < size; ++i) {
        b[i] ^= 1;
        const bool reference = std::memcmp(a.data(), b.data(), n) == 0;
        EXPECT_EQ(detail::samePiece(a.data(), b.data(), n, blocks), reference) << "changed at " << i;
        if (n > detail::kBlock && n <= 8 * detail::kBlock) {
          EXPECT_EQ(detail::sameMedium(a.data(), b.data(), n), reference) << "changed at " << i;
        }
        b[i] ^= 1;
      }
    }
  }
}

}  // namespace
}  // namespace dbms
