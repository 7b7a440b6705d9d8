#include "Attribute.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Fatal.h"
#include "Output.h"
#include "Processor.h"

#if DBMS_X86_VECTORS
#include <immintrin.h>
#endif

namespace dbms {

Attribute::Attribute(std::string name, std::string type, bool key)
    : name_(std::move(name)), type_(std::move(type)), key_(key) {}

Attribute::Attribute(std::string name, std::string type, bool key, int width)
    : name_(std::move(name)), type_(std::move(type)), key_(key), width_(width) {}

void Attribute::checkIndex(long long i, const char* op) const {
  if (i < 0 || i >= static_cast<long long>(cellCount())) {
    indexOutOfRange(op, i, static_cast<long long>(cellCount()));
  }
}

namespace {

// Short cells are copied as one block (detail::copyPiece) into the spare
// room of a column's bytes (Cells::bytes) or an output claim's slack.
using detail::kBlock;
// display() formats cells in place in windows of up to this many bytes.
constexpr std::size_t kDisplayWindow = std::size_t{1} << 16;
static_assert(kDisplayWindow <= Output::kMaxClaim, "a window must always fit one claim");

}  // namespace

#if DBMS_TEST_SEAMS
void faults::setNarrowEndLimit(std::uint64_t limit) {
  detail::narrowEndLimit = std::min<std::uint64_t>(limit, UINT32_MAX);
}
#endif

void Attribute::Cells::pushWide(std::uint64_t e) {
  if (!isWide) widen();
  wide.push_back(e);
}

void Attribute::Cells::reserveEnds(std::size_t cells, std::uint64_t last) {
  if (!isWide && last > detail::narrowEndLimit) widen();
  reserveOffsets(cells);
}

void Attribute::Cells::reserveOffsets(std::size_t cells) {
  if (isWide) {
    wide.reserve(wide.size() + cells);
  } else {
    narrow.reserve(narrow.size() + cells);
  }
}

void Attribute::Cells::widen() {
  wide.reserve(narrow.size() + 1);
  for (std::size_t i = 0; i < narrow.size(); ++i) wide.push_back(narrow[i]);
  narrow = detail::PodVector<std::uint32_t>();
  isWide = true;
}

void Attribute::Cells::clear() {
  bytes.clear();
  narrow.clear();
  wide = detail::PodVector<std::uint64_t>();
  isWide = false;
}

Attribute::Cells& Attribute::own(std::size_t cells, std::size_t bytes) {
  if (!cells_) {
    cells_ = std::make_shared<Cells>();
  } else if (!soleHolder()) {
    // Another column still reads these blocks: this one takes a copy, sized
    // once for what it is about to add, with the same width of offsets.
    auto copy = std::make_shared<Cells>();
    copy->bytes.reserve(cells_->bytes.size() + bytes);
    copy->bytes.append(cells_->bytes.data(), cells_->bytes.size());
    copy->isWide = cells_->isWide;
    if (copy->isWide) {
      copy->wide.reserve(cells_->wide.size() + cells);
      copy->wide.append(cells_->wide.data(), cells_->wide.size());
    } else {
      copy->narrow.reserve(cells_->narrow.size() + cells);
      copy->narrow.append(cells_->narrow.data(), cells_->narrow.size());
    }
    cells_ = std::move(copy);
    return *cells_;
  }
  cells_->bytes.reserve(cells_->bytes.size() + bytes);
  cells_->reserveOffsets(cells);
  return *cells_;
}

void Attribute::removeCell(int i) {
  checkIndex(i, "Attribute::removeCell");
  Cells& c = own(0, 0);
  std::size_t idx = static_cast<std::size_t>(i);
  std::size_t b = begin(idx);
  std::size_t len = c.end(idx) - b;
  c.bytes.erase(b, len);
  auto close = [idx, len](auto& ends) {
    ends.erase(idx, 1);
    for (std::size_t k = idx; k < ends.size(); ++k)
      ends[k] = static_cast<std::remove_reference_t<decltype(ends[k])>>(ends[k] - len);
  };
  if (c.isWide) {
    close(c.wide);
  } else {
    close(c.narrow);
  }
}

std::string Attribute::operator[](int i) const {
  checkIndex(i, "Attribute::operator[]");
  return std::string(cell(static_cast<std::size_t>(i)));
}

std::string_view Attribute::cell(std::size_t i) const {
  if (i >= cellCount()) indexOutOfRange("Attribute::cell", static_cast<long long>(i), getSize());
  std::size_t b = begin(i);
  return std::string_view(bytes() + b, cells_->end(i) - b);
}

std::vector<std::string> Attribute::getValues() const {
  std::vector<std::string> values;
  values.reserve(cellCount());
  for (std::size_t i = 0; i < cellCount(); ++i) values.emplace_back(cell(i));
  return values;
}

void Attribute::clearAllValues() {
  if (!cells_) return;
  if (!soleHolder()) {
    cells_.reset();  // the other holders keep the cells; nothing is copied
    return;
  }
  cells_->clear();
}

void Attribute::appendRepeated(const Attribute& src, std::size_t i, std::size_t n) {
  if (n == 0) return;
  std::string_view c = src.cell(i);
  std::string keep;
  if (src.cells_ == cells_) {
    keep.assign(c);  // own() may move or copy the blocks the cell is in
    c = keep;
  }
  const std::size_t len = c.size();
  const std::size_t total = len * n;
  Cells& cells = own(n, total);
  const std::size_t base = cells.bytes.size();
  cells.bytes.resize(base + total);
  char* dst = cells.bytes.data() + base;
  if (len != 0) {
    // One copy of the cell, then the copies double: log n memcpy calls.
    std::memcpy(dst, c.data(), len);
    for (std::size_t done = len; done < total;) {
      std::size_t k = std::min(done, total - done);
      std::memcpy(dst + done, dst, k);
      done += k;
    }
  }
  cells.reserveEnds(n, base + total);
  cells.extend(n, [&](auto* to) {
    using To = std::remove_reference_t<decltype(*to)>;
    for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<To>(base + (k + 1) * len);
  });
}

namespace {

// The copies below write into a column's byte block from `to` on, `room`
// bytes of it writable (its capacity), and read a source block of `stored`
// bytes at `from`: a cell of up to kBlock bytes goes as one block where the
// source has that many, into the spare room of the block (Cells::bytes).

// Copies the cells of rows [first, first + count) of a column (count >= 1)
// to `to` from `at` on, their bytes as one piece and their offsets, written
// to ends, moved by one amount; returns the end of the bytes copied. End may
// be narrower than SrcEnd only when every new offset fits it
// (Cells::reserveEnds).
template <class SrcEnd, class End>
std::size_t copyRun(const char* from, std::size_t stored, const SrcEnd* srcEnds, std::size_t first, std::size_t count,
                    char* to, std::size_t room, std::size_t at, End* ends) {
  const std::size_t b = first == 0 ? 0 : srcEnds[first - 1];
  const std::size_t bytes = srcEnds[first + count - 1] - b;
  detail::copyPiece(to + at, room - at, from + b, stored - b, bytes);
  const SrcEnd* e = srcEnds + first;
  const std::size_t shift = at - b;  // modulo 2^64: at may be below b
  for (std::size_t i = 0; i < count; ++i) ends[i] = static_cast<End>(e[i] + shift);
  return at + bytes;
}

// A union's or a difference's result takes many runs of a few cells, in no
// pattern of lengths: a copy whose size follows the run's would be a branch
// guessed wrong run after run. Such a run's bytes go as one block of
// kRunBlock bytes, and its offsets as kRunEnds, whatever the run holds,
// where both sides have that room; what lands past the run is overwritten
// by the next. Other runs go through copyRun(). The block is chosen for
// each column's runs (runBlockFor()): 64 bytes for short cells, up to
// kMaxRunBlock where the runs are long, so that most of them fit.
constexpr std::size_t kMaxRunBlock = 256;
constexpr std::size_t kRunEnds = 8;

// The block for runs of `bytes` bytes in all, `runs` of them: the smallest
// of 64, 128 and 256 bytes that holds twice their mean, or 256.
std::size_t runBlockFor(std::size_t bytes, std::size_t runs) {
  const std::size_t twiceMean = runs == 0 ? 0 : 2 * (bytes / runs);
  return twiceMean <= 64 ? 64 : twiceMean <= 128 ? 128 : kMaxRunBlock;
}

// How many runs ahead of the one copied copyRuns() fetches the bytes of a
// run: runs that lie apart in their source leave the processor no stream to
// follow, and each would wait for its lines in turn.
constexpr std::size_t kRunsAhead = 16;

// Copies the cells of every run to `to` from *at on and their offsets to
// *ends, and moves both past them. The source has srcCells offsets, and
// endsRoom offsets are writable from *ends on. kApart: the source's bytes
// are another block than `to`'s.
template <std::size_t kRunBlock, bool kApart, class Row, class SrcEnd, class End>
void copyRuns(std::span<const RowRun<Row>> runs, const char* from, std::size_t stored, const SrcEnd* srcEnds,
              std::size_t srcCells, char* to, std::size_t room, std::size_t* at, End** ends, std::size_t endsRoom) {
  std::size_t a = *at;
  End* e = *ends;
  const End* const endsEnd = e + endsRoom;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i + kRunsAhead < runs.size()) {
      // The lines of the block the run ahead is copied as. The address is
      // worked out as an integer: past the source's bytes, a hint is
      // harmless where a pointer is not.
      const std::size_t ahead = runs[i + kRunsAhead].first;
      const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(from) + (ahead == 0 ? 0 : srcEnds[ahead - 1]);
      for (std::size_t line = 0; line < kRunBlock; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(p + line));
      }
    }
    const RowRun<Row>& run = runs[i];
    const std::size_t first = run.first;
    const std::size_t count = run.count;
    if (count == 0) continue;
    const std::size_t b = first == 0 ? 0 : srcEnds[first - 1];
    const std::size_t bytes = srcEnds[first + count - 1] - b;
    const bool fixed = (bytes <= kRunBlock) & (stored - b >= kRunBlock) & (room - a >= kRunBlock) &
                       (count <= kRunEnds) & (srcCells - first >= kRunEnds) &
                       (endsEnd - e >= static_cast<std::ptrdiff_t>(kRunEnds));
    if (fixed) {
      if constexpr (kApart) {
        std::memcpy(to + a, from + b, kRunBlock);
      } else {
        // The source is this column, whose spare room past its cells this
        // block may read: the block is read whole before it is written, as
        // the ranges may then overlap there (never in the run's own bytes).
        // The trap: memmove() of a fixed size is a call where this copy is
        // a few moves.
        char block[kRunBlock];
        std::memcpy(block, from + b, kRunBlock);
        std::memcpy(to + a, block, kRunBlock);
      }
      const std::size_t shift = a - b;  // modulo 2^64: a may be below b
      const SrcEnd* s = srcEnds + first;
#if defined(__SSE2__)
      if constexpr (sizeof(SrcEnd) == 4 && sizeof(End) == 4) {
        // The compiler leaves this loop as a load, an add and a store per
        // offset, as it cannot tell that the source and the target do not
        // overlap.
        static_assert(kRunEnds == 8);
        const __m128i by = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(shift)));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e), _mm_add_epi32(low, by));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + 4), _mm_add_epi32(high, by));
      } else
#endif
      {
        for (std::size_t i = 0; i < kRunEnds; ++i) e[i] = static_cast<End>(s[i] + shift);
      }
      a += bytes;
    } else {
      a = copyRun(from, stored, srcEnds, first, count, to, room, a, e);
    }
    e += count;
  }
  *at = a;
  *ends = e;
}

// Copies the cell of every row to `to` from `at` on and its offset to ends.
template <class SrcEnd, class End>
void copyRows(std::span<const std::size_t> rows, const char* from, std::size_t stored, const SrcEnd* srcEnds, char* to,
              std::size_t room, std::size_t at, End* ends) {
  for (std::size_t k = 0; k < rows.size();) {
    // A run of consecutive rows (a difference keeps long stretches of an
    // operand) goes as one piece of bytes.
    const std::size_t r = rows[k];
    std::size_t run = 1;
    while (k + run < rows.size() && rows[k + run] == r + run) ++run;
    if (run > 1) {
      at = copyRun(from, stored, srcEnds, r, run, to, room, at, ends + k);
      k += run;
      continue;
    }
    // A lone row, the common case of a selection, without copyRun's loop.
    const std::size_t b = r == 0 ? 0 : srcEnds[r - 1];
    const std::size_t len = srcEnds[r] - b;
    detail::copyPiece(to + at, room - at, from + b, stored - b, len);
    at += len;
    ends[k] = static_cast<End>(at);
    ++k;
  }
}

}  // namespace

void Attribute::appendRows(const Attribute& src, std::span<const std::size_t> rows) {
  if (rows.empty()) return;
  const std::size_t n = src.cellCount();
  if (n == 0) indexOutOfRange("Attribute::appendRows", static_cast<long long>(rows[0]), 0);
  // A run of consecutive rows is sized by its two ends, as copyRows() copies
  // it.
  std::size_t total = 0;
  src.cells_->visit([&](const auto* ends) {
    for (std::size_t k = 0; k < rows.size();) {
      const std::size_t r = rows[k];
      std::size_t last = r;
      for (++k; k < rows.size() && rows[k] == last + 1; ++k) ++last;
      if (last >= n) {  // the first row past the column is the run's first or n itself
        indexOutOfRange("Attribute::appendRows", static_cast<long long>(std::max(r, n)), static_cast<long long>(n));
      }
      total += ends[last] - (r == 0 ? 0 : ends[r - 1]);
    }
  });
  Cells& c = own(rows.size(), total + kBlock);
  // src may be this column: its blocks are read after own() and the resizes
  // (which the reserve above keeps from moving them), and only below the
  // old ends.
  const char* from = src.bytes();
  const std::size_t stored = src.storedBytes();
  std::size_t at = c.bytes.size();
  c.bytes.resize(at + total);
  char* to = c.bytes.data();
  const std::size_t room = c.bytes.capacity();
  c.reserveEnds(rows.size(), at + total);
  c.extend(rows.size(), [&](auto* ends) {
    src.cells_->visit([&](const auto* srcEnds) { copyRows(rows, from, stored, srcEnds, to, room, at, ends); });
  });
}

template <class Row>
std::size_t checkRuns(const char* op, std::span<const RowRun<Row>> runs, std::size_t n) {
  std::size_t cells = 0;
  for (const RowRun<Row>& run : runs) {
    const std::size_t first = run.first;
    const std::size_t count = run.count;
    if (count > n || first > n - count) {
      // The first row past the source: the run's first, or n itself.
      indexOutOfRange(op, static_cast<long long>(std::max(first, n)), static_cast<long long>(n));
    }
    cells += count;
  }
  return cells;
}

template <class Row>
void Attribute::appendRuns(std::span<const RunsOf<Attribute, Row>> parts) {
  std::size_t cells = 0;
  for (const RunsOf<Attribute, Row>& part : parts) {
    cells += checkRuns<Row>("Attribute::appendRuns", part.runs, part.src->cellCount());
  }
  appendCheckedRuns(parts, cells);
}

template <class Row>
void Attribute::appendCheckedRuns(std::span<const RunsOf<Attribute, Row>> parts, std::size_t cells) {
  if (cells == 0) return;
  if (cellCount() == 0 && parts.size() == 1 && parts[0].runs.size() == 1 && cells == parts[0].src->cellCount()) {
    cells_ = parts[0].src->cells_;  // every cell of one source, and none of our own: share
    return;
  }
  // A source without cells has only empty runs, and no offsets to read.
  auto hasCells = [](const RunsOf<Attribute, Row>& part) { return part.src->cells_ && part.src->cellCount() != 0; };
  std::size_t total = 0;
  for (const RunsOf<Attribute, Row>& part : parts) {
    if (!hasCells(part)) continue;
    part.src->cells_->visit([&](const auto* ends) {
      for (const RowRun<Row>& run : part.runs) {
        if (run.count == 0) continue;
        const std::size_t first = run.first;
        total += ends[first + run.count - 1] - (first == 0 ? 0 : ends[first - 1]);
      }
    });
  }
  std::size_t runs = 0;
  for (const RunsOf<Attribute, Row>& part : parts) runs += part.runs.size();
  const std::size_t block = runBlockFor(total, runs);
  Cells& c = own(cells + kRunEnds, total + block);
  std::size_t at = c.bytes.size();
  c.bytes.resize(at + total);
  char* to = c.bytes.data();
  const std::size_t room = c.bytes.capacity();
  c.reserveEnds(cells + kRunEnds, at + total);
  const std::size_t endsRoom = c.offsetCapacity() - c.count();
  c.extend(cells, [&](auto* ends) {
    auto* const start = ends;
    // A source may be this column: its bytes and offsets are read after
    // own() and the resizes, and only below the old ends.
    for (const RunsOf<Attribute, Row>& part : parts) {
      if (!hasCells(part)) continue;
      const Attribute& src = *part.src;
      src.cells_->visit([&](const auto* srcEnds) {
        const std::size_t left = endsRoom - static_cast<std::size_t>(ends - start);
        const bool apart = src.cells_ != cells_;
        auto copy = [&](auto fixed) {
          auto run = [&](auto isApart) {
            copyRuns<decltype(fixed)::value, decltype(isApart)::value>(
                part.runs, src.bytes(), src.storedBytes(), srcEnds, src.cellCount(), to, room, &at, &ends, left);
          };
          if (apart) {
            run(std::true_type{});
          } else {
            run(std::false_type{});
          }
        };
        if (block == 64) {
          copy(std::integral_constant<std::size_t, 64>{});
        } else if (block == 128) {
          copy(std::integral_constant<std::size_t, 128>{});
        } else {
          copy(std::integral_constant<std::size_t, kMaxRunBlock>{});
        }
      });
    }
  });
}

template void Attribute::appendRuns<std::uint32_t>(std::span<const RunsOf<Attribute, std::uint32_t>>);
template void Attribute::appendRuns<std::size_t>(std::span<const RunsOf<Attribute, std::size_t>>);
template void Attribute::appendCheckedRuns<std::uint32_t>(std::span<const RunsOf<Attribute, std::uint32_t>>,
                                                          std::size_t);
template void Attribute::appendCheckedRuns<std::size_t>(std::span<const RunsOf<Attribute, std::size_t>>, std::size_t);
template std::size_t checkRuns<std::uint32_t>(const char*, std::span<const RowRun<std::uint32_t>>, std::size_t);
template std::size_t checkRuns<std::size_t>(const char*, std::span<const RowRun<std::size_t>>, std::size_t);

void Attribute::findEqual(std::string_view value, std::size_t n, std::vector<std::size_t>* rows) const {
  if (n > cellCount()) indexOutOfRange("Attribute::findEqual", static_cast<long long>(n) - 1, getSize());
  if (n == 0) return;
  const char* data = bytes();
  const std::size_t len = value.size();
  cells_->visit([&](const auto* e) {
    // Most cells differ in length or first byte: those cost one compare.
    // The rest are compared in words inline (sameBytes), so the loop calls
    // nothing and keeps its state in registers.
    std::uint64_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t end = e[i];
      if (end - prev == len &&
          (len == 0 || (data[prev] == value[0] && detail::sameBytes(std::string_view(data + prev, len), value)))) {
        rows->push_back(i);
      }
      prev = end;
    }
  });
}

namespace {

constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ULL;

// kLowBytes[n]: a mask of the n low bytes of a word.
constexpr auto kLowBytes = [] {
  std::array<std::uint64_t, 9> m{};
  for (std::size_t n = 1; n <= 8; ++n) m[n] = ~std::uint64_t{0} >> (64 - 8 * n);
  return m;
}();

// Bytes p[0..n) (n <= 8) as the low bytes of a word, the rest zero: the value
// a little-endian load of eight bytes masked to n gives.
std::uint64_t tailWord(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t k = 0; k < n; ++k) w |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return w;
}

std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

constexpr std::uint64_t kMulHigh = 0xc2b2ae3d27d4eb4fULL;

// The hash of the cell p[0, len), the same wherever the cell lies;
// `wordReadable` tells whether eight bytes are readable at p. The length
// goes in too, so cells are told apart however a row's bytes split between
// them ("ab", "c" and "a", "bc"). A cell of up to 16 bytes is two words, its
// first eight bytes and the rest, each padded with zeros; a longer one is
// read in whole words that stay inside it, the last one overlapping the one
// before. So only a short cell near the end of its block is read byte by
// byte, and the loops below that know every cell of a block to be short
// compute the same value with masks and no branch.
[[gnu::always_inline]] inline std::uint64_t cellHash(const char* p, std::size_t len, bool wordReadable) {
  std::uint64_t h = len * kMul;
  if (len <= 8) {
    if (std::endian::native == std::endian::little && wordReadable) return h ^ (loadWord(p) & kLowBytes[len]);
    return h ^ tailWord(p, len);
  }
  if (len <= 16) {
    // The bytes from 8 on: the cell's last word, shifted down past the ones
    // the first word holds.
    const std::uint64_t rest = std::endian::native == std::endian::little ? loadWord(p + len - 8) >> (8 * (16 - len))
                                                                          : tailWord(p + 8, len - 8);
    return h ^ loadWord(p) ^ std::rotl(rest * kMulHigh, 31);
  }
  const char* last = p + len - 8;
  for (; p < last; p += 8) h = std::rotl((h ^ loadWord(p)) * kMul, 29);
  return h ^ loadWord(last);
}

// What every cell of a block of a column is, as far as hashing goes.
enum class CellShape {
  kShort,   // under 8 bytes, with a word readable at its start
  kMedium,  // under 16 bytes, with two words readable at its start
  kAny,     // anything
};

// kHighBytes[n]: a mask of the bytes from 8 to n of a cell of n < 16 bytes,
// in the second word.
constexpr auto kHighBytes = [] {
  std::array<std::uint64_t, 16> m{};
  for (std::size_t n = 9; n < 16; ++n) m[n] = kLowBytes[n - 8];
  return m;
}();

// cellHash() for a cell of the given shape.
template <CellShape kShape>
[[gnu::always_inline]] inline std::uint64_t shapedHash(const char* p, std::size_t len, bool wordReadable) {
  if constexpr (kShape == CellShape::kShort) {
    return len * kMul ^ (loadWord(p) & kLowBytes[len]);
  } else if constexpr (kShape == CellShape::kMedium) {
    const std::uint64_t first = loadWord(p) & kLowBytes[len < 8 ? len : 8];
    const std::uint64_t rest = loadWord(p + 8) & kHighBytes[len];
    return len * kMul ^ first ^ std::rotl(rest * kMulHigh, 31);
  } else {
    return cellHash(p, len, wordReadable);
  }
}

// The multiplier of foldRowHash().
constexpr std::uint64_t kFoldMul = 0xd6e8feb86659fd93ULL;

// The end of a row's hash: the set that looks rows up indexes by the low
// bits and tags by the high ones, so both take from all. One multiply is
// enough, as every cell's hash was multiplied already.
[[gnu::always_inline]] inline std::uint64_t foldRowHash(std::uint64_t x, std::uint64_t mask) {
  x ^= x >> 32;
  x *= kFoldMul;
  x ^= x >> 32;
  return x & mask;
}

// Mixes a cell's hash into its row's.
[[gnu::always_inline]] inline std::uint64_t mixCell(std::uint64_t row, std::uint64_t cell) {
  return std::rotl(row ^ (cell * kMul), 23);
}

// The cells of one block of a column that a hash loop reads.
template <class End>
struct HashedCells {
  const End* ends;           // the end offset of each cell, from the block's first
  std::uint64_t prev;        // the block's first cell's start
  const char* data;          // the column's bytes
  std::uint64_t wordStarts;  // the offsets below it have a whole word readable
  std::uint64_t pairStarts;  // the offsets below it have two words readable

  // The lengths of the n cells from the first, ORed; where `longest` is not
  // null, *longest is set to the longest one's length too.
  std::uint64_t orLengths(std::size_t n, std::size_t* longest) const {
    if (longest == nullptr) {
      std::uint64_t lengths = ends[0] - prev;
      for (std::size_t i = 1; i < n; ++i) lengths |= static_cast<std::uint64_t>(ends[i] - ends[i - 1]);
      return lengths;
    }
    if constexpr (sizeof(End) == 4) {
      // The longest as the largest signed 32-bit word, each length with its
      // top bit flipped: the baseline vector instructions compare signed
      // words only, and the loop of an unsigned max runs a cell at a time.
      constexpr std::uint32_t kFlip = 0x80000000u;
      auto lengths = static_cast<std::uint32_t>(ends[0] - prev);
      auto most = static_cast<std::int32_t>(lengths ^ kFlip);
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t len = ends[i] - ends[i - 1];
        lengths |= len;
        most = std::max(most, static_cast<std::int32_t>(len ^ kFlip));
      }
      *longest = static_cast<std::uint32_t>(most) ^ kFlip;
      return lengths;
    } else {
      std::uint64_t lengths = ends[0] - prev;
      std::uint64_t most = lengths;
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint64_t len = ends[i] - ends[i - 1];
        lengths |= len;
        most = std::max(most, len);
      }
      *longest = static_cast<std::size_t>(most);
      return lengths;
    }
  }

  // The shape every cell of the n from the first has (and their longest in
  // *longest, where it is not null): one pass over the offsets, whose
  // lengths are ORed (so a length of 8 to 15 makes a block medium, one of
  // 16 or more any), and the last cell's start.
  CellShape shape(std::size_t n, std::size_t* longest) const {
    const std::uint64_t lengths = orLengths(n, longest);
    if (std::endian::native != std::endian::little) return CellShape::kAny;
    const std::uint64_t lastStart = n == 1 ? prev : ends[n - 2];
    if (lengths < 8 && lastStart < wordStarts) return CellShape::kShort;
    if (lengths < 16 && lastStart < pairStarts) return CellShape::kMedium;
    return CellShape::kAny;
  }

  // The next cell's hash.
  template <CellShape kShape>
  [[gnu::always_inline]] std::uint64_t next(std::size_t i) {
    const std::uint64_t end = ends[i];
    const std::uint64_t h = shapedHash<kShape>(data + prev, end - prev, prev < wordStarts);
    prev = end;
    return h;
  }
};

// Where the processor has the 512-bit vector instructions with 64-bit
// multiplies (detail::hasVectorMultiplies()), a block of cells hashes eight
// cells at a time, whatever their lengths, to the same values as the loops
// of one cell at a time, which do the rest of the block (and all of it on
// other processors). No pass over the block's offsets finds its shape
// first: the lanes take every cell as any length, and that costs less than
// the pass. The cells' words are loaded one by one: a vector gather is
// slower than the loads it replaces.
#if DBMS_X86_VECTORS
// GCC's own vector headers pass an undefined vector where an instruction
// has no masked lanes, and its flow analysis warns of that value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The n low bytes of each word of w, the rest zero (kLowBytes[n]): a word
// shifted up and back down by 64 - 8n bits, where a shift by 64 or more
// gives 0.
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline __m512i lowBytes(__m512i w, __m512i n) {
  const __m512i shift = _mm512_sub_epi64(_mm512_set1_epi64(64), _mm512_slli_epi64(n, 3));
  return _mm512_srlv_epi64(_mm512_sllv_epi64(w, shift), shift);
}

// The words at data + at[k] for the eight offsets of `at`.
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline __m512i eightWords(const char* data, __m512i at) {
  alignas(64) std::uint64_t offset[8];
  alignas(64) std::uint64_t word[8];
  _mm512_store_si512(offset, at);
  for (int k = 0; k < 8; ++k) word[k] = loadWord(data + offset[k]);
  return _mm512_load_si512(word);
}

// cellHash() of the eight cells of lengths `len` at data + `from`, each of
// any length, with a word readable at its start. A cell of over 16 bytes
// takes its words in a loop as long as the longest's: a lane whose cell has
// fewer keeps its hash through the last rounds, reading its last word again.
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline __m512i anyEightCellHashes(const char* data,
                                                                                          __m512i from, __m512i len) {
  const __m512i mul = _mm512_set1_epi64(static_cast<long long>(kMul));
  const __m512i eight = _mm512_set1_epi64(8);
  const __m512i sixteen = _mm512_set1_epi64(16);
  const __m512i h = _mm512_mullo_epi64(len, mul);
  const __mmask8 over8 = _mm512_cmpgt_epu64_mask(len, eight);
  const __mmask8 over16 = _mm512_cmpgt_epu64_mask(len, sixteen);
  const __m512i first = eightWords(data, from);
  // Up to 8 bytes: the first word, masked.
  __m512i cell = _mm512_xor_si512(h, lowBytes(first, _mm512_min_epu64(len, eight)));
  // The eight cells of a column of short cells need no more.
  if (over8 == 0) return cell;
  // The word that ends where the cell does, from its start where it has
  // fewer than eight bytes.
  const __m512i last = eightWords(
      data, _mm512_mask_add_epi64(from, _mm512_cmpge_epu64_mask(len, eight), from, _mm512_sub_epi64(len, eight)));
  // 9 to 16 bytes: the bytes from 8 on are the last word shifted down.
  const __m512i rest = _mm512_srlv_epi64(last, _mm512_slli_epi64(_mm512_sub_epi64(sixteen, len), 3));
  const __m512i medium = _mm512_xor_si512(
      _mm512_xor_si512(h, first),
      _mm512_rol_epi64(_mm512_mullo_epi64(rest, _mm512_set1_epi64(static_cast<long long>(kMulHigh))), 31));
  cell = _mm512_mask_mov_epi64(cell, over8 & static_cast<__mmask8>(~over16), medium);
  if (over16 != 0) {
    // Over 16 bytes: (len - 1) / 8 words from the start, then the last.
    const __m512i words = _mm512_maskz_srli_epi64(over16, _mm512_sub_epi64(len, _mm512_set1_epi64(1)), 3);
    const std::uint64_t rounds = _mm512_reduce_max_epu64(words);
    __m512i chain = h;
    __m512i at = from;
    for (std::uint64_t r = 0; r < rounds; ++r) {
      const __mmask8 live = _mm512_cmpgt_epu64_mask(words, _mm512_set1_epi64(static_cast<long long>(r)));
      const __m512i w = eightWords(data, at);
      chain =
          _mm512_mask_mov_epi64(chain, live, _mm512_rol_epi64(_mm512_mullo_epi64(_mm512_xor_si512(chain, w), mul), 29));
      // A lane moves on only to a word it reads next round: past its last
      // one there may be nothing to read.
      at = _mm512_mask_add_epi64(at, _mm512_cmpgt_epu64_mask(words, _mm512_set1_epi64(static_cast<long long>(r + 1))),
                                 at, eight);
    }
    cell = _mm512_mask_mov_epi64(cell, over16, _mm512_xor_si512(chain, last));
  }
  return cell;
}

// The hashes of cells i to i + 7 of `c`, and their ends in *ends, with
// *most raised to their lengths, lane by lane; `starts` are the ends of the
// eight before them, the block's first cell's start standing for cell -1's
// end.
template <class End>
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline __m512i eightCellHashes(const HashedCells<End>& c,
                                                                                       std::size_t i, __m512i starts,
                                                                                       __m512i* ends, __m512i* most) {
  if constexpr (sizeof(End) == 4) {
    *ends = _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.ends + i)));
  } else {
    *ends = _mm512_loadu_si512(c.ends + i);
  }
  // Lane k starts where lane k - 1 ends; lane 0 where the last lane before.
  const __m512i from = _mm512_alignr_epi64(*ends, starts, 7);
  const __m512i len = _mm512_sub_epi64(*ends, from);
  *most = _mm512_max_epu64(*most, len);
  return anyEightCellHashes(c.data, from, len);
}

// mixCell() of eight row hashes at h with eight cell hashes.
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline __m512i mixEightCells(__m512i rows, __m512i cells) {
  const __m512i mul = _mm512_set1_epi64(static_cast<long long>(kMul));
  return _mm512_rol_epi64(_mm512_xor_si512(rows, _mm512_mullo_epi64(cells, mul)), 23);
}

// Mixes the cells of `a`, then of `b` when kPair, into h[0, n) eight rows at
// a time, and returns how many rows it did, with the columns' `prev` moved
// past them and longest[0] (and longest[1] for b) raised to the longest of
// their cells. It stops short of a cell under 8 bytes without a word
// readable at its start, which only the last few of a column may be.
template <bool kPair, class EndA, class EndB>
[[gnu::target("avx512f,avx512dq")]] std::size_t mixEightAtATime(HashedCells<EndA>& a, HashedCells<EndB>& b,
                                                                std::uint64_t* h, std::size_t n,
                                                                std::size_t (&longest)[2]) {
  __m512i startsA = _mm512_set1_epi64(static_cast<long long>(a.prev));
  __m512i startsB = _mm512_set1_epi64(static_cast<long long>(b.prev));
  __m512i mostA = _mm512_setzero_si512();
  __m512i mostB = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Every lane's cell needs a word readable at its start; lane 7's is
    // the last of the eight starts, as cells start in order.
    if (a.ends[i + 6] >= a.wordStarts) break;
    if constexpr (kPair) {
      if (b.ends[i + 6] >= b.wordStarts) break;
    }
    __m512i endsA;
    __m512i rows = mixEightCells(_mm512_loadu_si512(h + i), eightCellHashes(a, i, startsA, &endsA, &mostA));
    startsA = endsA;
    if constexpr (kPair) {
      __m512i endsB;
      rows = mixEightCells(rows, eightCellHashes(b, i, startsB, &endsB, &mostB));
      startsB = endsB;
    }
    _mm512_storeu_si512(h + i, rows);
  }
  if (i != 0) {
    a.prev = a.ends[i - 1];
    longest[0] = std::max<std::size_t>(longest[0], _mm512_reduce_max_epu64(mostA));
    if constexpr (kPair) {
      b.prev = b.ends[i - 1];
      longest[1] = std::max<std::size_t>(longest[1], _mm512_reduce_max_epu64(mostB));
    }
  }
  return i;
}

// foldRowHash() of h[0, n) eight at a time; returns how many it did.
[[gnu::target("avx512f,avx512dq")]] std::size_t foldEightAtATime(std::uint64_t* h, std::size_t n, std::uint64_t mask) {
  const __m512i mul = _mm512_set1_epi64(static_cast<long long>(kFoldMul));
  const __m512i keep = _mm512_set1_epi64(static_cast<long long>(mask));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m512i x = _mm512_loadu_si512(h + i);
    x = _mm512_xor_si512(x, _mm512_srli_epi64(x, 32));
    x = _mm512_mullo_epi64(x, mul);
    x = _mm512_xor_si512(x, _mm512_srli_epi64(x, 32));
    _mm512_storeu_si512(h + i, _mm512_and_si512(x, keep));
  }
  return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Mixes the cells of `a`, then of `b` when kPair, into h[0, n), eight at a
// time as far as it can and the rest one at a time, each of any length;
// raises longest[0] and longest[1] to the longest cell of a and of b.
// REQUIRES: detail::hasVectorMultiplies().
template <bool kPair, class EndA, class EndB>
void mixWide(HashedCells<EndA> a, HashedCells<EndB> b, std::uint64_t* h, std::size_t n, std::size_t (&longest)[2]) {
  std::size_t i = 0;
#if DBMS_X86_VECTORS
  i = mixEightAtATime<kPair>(a, b, h, n, longest);
#endif
  for (; i < n; ++i) {
    longest[0] = std::max<std::size_t>(longest[0], a.ends[i] - a.prev);
    const std::uint64_t ha = a.template next<CellShape::kAny>(i);
    if constexpr (kPair) {
      longest[1] = std::max<std::size_t>(longest[1], b.ends[i] - b.prev);
      h[i] = mixCell(mixCell(h[i], ha), b.template next<CellShape::kAny>(i));
    } else {
      h[i] = mixCell(h[i], ha);
    }
  }
}

}  // namespace

template <class F>
void CellScan::hashedCells(std::size_t first, std::size_t n, F&& f) const {
  const Attribute& a = *column_;
  if (first + n > a.cellCount()) {
    indexOutOfRange("CellScan::mixCellHashes", static_cast<long long>(first + n) - 1, a.getSize());
  }
  const std::size_t stored = a.storedBytes();
  const std::uint64_t start = a.begin(first);
  const std::uint64_t wordStarts = stored < 8 ? 0 : stored - 7;
  const std::uint64_t pairStarts = stored < 16 ? 0 : stored - 15;
  a.cells_->visit([&](const auto* ends) {
    using End = std::remove_cv_t<std::remove_pointer_t<decltype(ends)>>;
    f(HashedCells<End>{ends + first, start, a.bytes(), wordStarts, pairStarts});
  });
}

namespace {

// Calls f(std::integral_constant<CellShape, shape>{}): a loop compiled for
// each shape.
template <class F>
void withShape(CellShape shape, F&& f) {
  switch (shape) {
    case CellShape::kShort:
      return f(std::integral_constant<CellShape, CellShape::kShort>{});
    case CellShape::kMedium:
      return f(std::integral_constant<CellShape, CellShape::kMedium>{});
    case CellShape::kAny:
      return f(std::integral_constant<CellShape, CellShape::kAny>{});
  }
}

}  // namespace

std::size_t CellScan::mixCellHashes(std::size_t first, std::span<std::uint64_t> hash, bool findLongest) const {
  if (hash.empty()) return 0;
  std::size_t longest = 0;
  hashedCells(first, hash.size(), [&](auto a) {
    if (detail::hasVectorMultiplies()) {
      std::size_t most[2] = {0, 0};
      mixWide<false>(a, a, hash.data(), hash.size(), most);
      if (findLongest) longest = most[0];
      return;
    }
    withShape(a.shape(hash.size(), findLongest ? &longest : nullptr), [&](auto sa) {
      // Local copies: the loop's state must not live where the stores of
      // hashes, words like it, might change it.
      auto x = a;
      std::uint64_t* const h = hash.data();
      const std::size_t n = hash.size();
      for (std::size_t i = 0; i < n; ++i) h[i] = mixCell(h[i], x.template next<sa()>(i));
    });
  });
  return longest;
}

// Two columns in one pass: each row's hash is loaded and stored once, and
// the loop's own work is shared.
std::pair<std::size_t, std::size_t> CellScan::mixCellHashes(const CellScan& a, const CellScan& b, std::size_t first,
                                                            std::span<std::uint64_t> hash, bool findLongest) {
  std::pair<std::size_t, std::size_t> longest{0, 0};
  if (hash.empty()) return longest;
  a.hashedCells(first, hash.size(), [&](auto ca) {
    b.hashedCells(first, hash.size(), [&](auto cb) {
      if (detail::hasVectorMultiplies()) {
        std::size_t most[2] = {0, 0};
        mixWide<true>(ca, cb, hash.data(), hash.size(), most);
        if (findLongest) longest = {most[0], most[1]};
        return;
      }
      withShape(ca.shape(hash.size(), findLongest ? &longest.first : nullptr), [&](auto sx) {
        withShape(cb.shape(hash.size(), findLongest ? &longest.second : nullptr), [&](auto sy) {
          // Local copies, as above.
          auto x = ca;
          auto y = cb;
          std::uint64_t* const h = hash.data();
          const std::size_t n = hash.size();
          for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t hx = x.template next<sx()>(i);
            h[i] = mixCell(mixCell(h[i], hx), y.template next<sy()>(i));
          }
        });
      });
    });
  });
  return longest;
}

void CellScan::foldRowHashes(std::span<std::uint64_t> hash, std::uint64_t mask) {
  std::size_t i = 0;
#if DBMS_X86_VECTORS
  if (detail::hasVectorMultiplies()) i = foldEightAtATime(hash.data(), hash.size(), mask);
#endif
  for (; i < hash.size(); ++i) hash[i] = foldRowHash(hash[i], mask);
}

void Attribute::displayType(Output& o) const {
  o << type_;
  if (type_ == "VARCHAR") o << '(' << width_ << ')';
}

void Attribute::display() const {
  Output o;
  display(o);
}

void Attribute::display(Output& o) const {
  o << "-------------\n" << name_ << '\n';
  displayType(o);
  o << "\n\n";
  // Cells go out in windows of up to kDisplayWindow bytes formatted in place,
  // a cell and its line break at a time, short cells as one block; a block
  // may run past the window's last line break, into the claim's slack.
  const std::size_t n = cellCount();
  if (n != 0) cells_->visit([&](const auto* ends) { displayCells(ends, n, o); });
  o << "-------------\n";
}

template <class End>
void Attribute::displayCells(const End* ends, std::size_t n, Output& o) const {
  const char* data = bytes();
  const std::size_t stored = storedBytes();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = begin(i);
    std::size_t j = i;
    while (j < n && (ends[j] - start) + (j - i + 1) <= kDisplayWindow) ++j;
    if (j == i) {  // a cell longer than the window goes out on its own
      o << cell(i) << '\n';
      ++i;
      continue;
    }
    const std::size_t total = (ends[j - 1] - start) + (j - i);
    char* d = detail::OutputWindow::claim(o, total);
    char* const first = d;
    std::size_t prev = start;
    // The claim's room ends kClaimSlack past the window.
    char* const roomEnd = first + total + Output::kClaimSlack;
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t len = ends[k] - prev;
      detail::copyPiece(d, static_cast<std::size_t>(roomEnd - d), data + prev, stored - prev, len);
      d += len;
      *d++ = '\n';
      prev = ends[k];
    }
    detail::OutputWindow::commit(o, static_cast<std::size_t>(d - first));
    i = j;
  }
}

}  // namespace dbms
