#include "SetOperators.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "Output.h"
#include "Processor.h"

#if DBMS_X86_VECTORS
#include <immintrin.h>
#endif

namespace dbms {

using detail::PodVector;

using detail::RowSet;
using detail::RunList;

namespace {

// Sets bits [0, n) of the words at `words`, (n + 63) / 64 of them, and
// clears the rest of the last: a bit for each of n rows, all of them in.
void setRowBits(std::uint64_t* words, std::size_t n) {
  const std::size_t count = (n + 63) / 64;
  std::fill_n(words, count, ~std::uint64_t{0});
  if (n % 64 != 0) words[count - 1] >>= 64 - n % 64;
}

// The most columns a table may have for its rows to go through hash
// partitions (see PartSide below): their length bytes fit two words.
constexpr std::size_t kMaxEntryColumns = 8;

// Rows are hashed a block at a time, a column at a time: each column is read
// front to back, and the block of hashes being mixed stays in the cache
// instead of going to memory once per column.
constexpr std::size_t kHashBlock = 2048;

// Writes the hash of rows [first, first + block.size()) of `cols`, ANDed
// with `mask` (RowSetOptions::hashMask), to block, and raises longest[c] to
// the longest cell of column c among those rows, for every c where longest
// is not empty (it then has an element per column).
void hashRows(const std::vector<Attribute>& cols, std::size_t first, std::span<std::uint64_t> block, std::uint64_t mask,
              std::span<std::size_t> longest) {
  for (std::uint64_t& x : block) x = 0x2545f4914f6cdd1dULL;
  const bool find = !longest.empty();
  auto raise = [&](std::size_t c, std::size_t n) {
    if (find) longest[c] = std::max(longest[c], n);
  };
  std::size_t c = 0;
  for (; c + 2 <= cols.size(); c += 2) {
    const auto [x, y] = CellScan::mixCellHashes(CellScan(cols[c]), CellScan(cols[c + 1]), first, block, find);
    raise(c, x);
    raise(c + 1, y);
  }
  if (c < cols.size()) raise(c, CellScan(cols[c]).mixCellHashes(first, block, find));
  CellScan::foldRowHashes(block, mask);
}

// Packed copies of held rows (see RowSet), numbered in the order they were
// added. Copy k is the cells' lengths, a 32-bit word per column, then their
// bytes back to back; kBlock bytes are readable from any cell's start, so a
// short cell is compared as one block.
class PackedRows {
 public:
  PackedRows() { starts_.push_back(0); }
  // Room for a copy of `bytes` bytes at the end; returns where it goes.
  char* open(std::size_t bytes) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + bytes + detail::kBlock);
    std::memset(bytes_.data() + at + bytes, 0, detail::kBlock);
    bytes_.resize(at + bytes);
    starts_.push_back(static_cast<std::size_t>(at + bytes));
    longest_ = std::max(longest_, bytes);
    return bytes_.data() + at;
  }
  const char* copy(std::size_t k) const { return bytes_.data() + starts_[k]; }
  // The copies made.
  std::size_t count() const { return starts_.size() - 1; }
  // The bytes of the longest copy.
  std::size_t longest() const { return longest_; }

 private:
  PodVector<char> bytes_;          // the copies, back to back
  PodVector<std::size_t> starts_;  // where copy k starts; the last is the end of the bytes
  std::size_t longest_ = 0;        // the bytes of the longest copy
};

// Copies of every row of a table, of the columns whose cells are short, each
// in a cache line of its own: row k is at k * stride, a stride of 16, 32 or
// 64 bytes that divides a line, so a row found at random costs one line
// where its cells lie in two lines per column. A copy is the copied cells'
// lengths, a byte per column, then their bytes back to back; what its
// stride holds past them is left from writing it, and a whole stride (with
// a line's more past the last row) is readable from any copy's start. The
// columns too long for the line (a note beside short keys, say) are
// compared with their own cells; where the line has room, it ends with
// where those cells start and how long they are, so that a compare goes to
// their bytes at once instead of first waiting for their offsets.
class LineRows {
 public:
  static constexpr std::size_t kMaxStride = 64;
  // The smallest of 16, 32 and 64 bytes that holds n <= 64: a row's stride,
  // and the block a cell of at most n bytes is copied as.
  static std::size_t widthFor(std::size_t n) { return n <= 16 ? 16 : n <= 32 ? 32 : 64; }
  // Copies `width` bytes, a widthFor() block, from `from` to `to`: a few
  // moves each, where a copy of a size known only at run time is a call.
  [[gnu::always_inline]] static void copyBlock(char* to, const char* from, std::size_t width) {
    if (width == 16) {
      std::memcpy(to, from, 16);
    } else if (width == 32) {
      std::memcpy(to, from, 32);
    } else {
      std::memcpy(to, from, 64);
    }
  }
  // Room for `rows` rows of `stride` bytes of the columns `copied`, in
  // place of what it held, the columns `rest` left out; returns where row 0
  // goes, at the start of a line, or null (and holds nothing) where memory
  // is short: the copies only save time.
  char* open(std::size_t rows, std::size_t stride, std::vector<std::uint32_t> copied,
             std::vector<std::uint32_t> longest, std::vector<std::uint32_t> rest, bool restInLine) {
    stride_ = 0;
    restInLine_ = restInLine;
    if (!bytes_.tryAssignFresh(rows * stride + kMaxStride + detail::kBlock)) return nullptr;
    stride_ = stride;
    copied_ = std::move(copied);
    longest_ = std::move(longest);
    rest_ = std::move(rest);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes_.data());
    skip_ = ((at + kMaxStride - 1) & ~(kMaxStride - 1)) - at;
    const std::size_t end = skip_ + rows * stride;
    std::memset(bytes_.data() + end, 0, bytes_.size() - end);
    return bytes_.data() + skip_;
  }
  bool made() const { return stride_ != 0; }
  const char* row(std::size_t k) const { return bytes_.data() + skip_ + k * stride_; }
  std::span<const std::uint32_t> copied() const { return copied_; }
  std::size_t stride() const { return stride_; }
  // The longest cell of each column copied, in the order of copied().
  std::span<const std::uint32_t> longest() const { return longest_; }
  std::span<const std::uint32_t> rest() const { return rest_; }
  // The bytes that say where a left-out cell of a row lies, in its line:
  // its start in its column's bytes (32 bits), then its length (a byte).
  static constexpr std::size_t kRestCell = 5;
  // Whether each line ends with those bytes for each of rest(), in their
  // order, and where in the line they start.
  bool restInLine() const { return restInLine_; }
  std::size_t restAt() const { return stride_ - kRestCell * rest_.size(); }

 private:
  PodVector<char> bytes_;               // the rows, after skip_ bytes that align the first
  std::size_t skip_ = 0;                // bytes before row 0
  std::size_t stride_ = 0;              // bytes from one row to the next; 0 until open()
  std::vector<std::uint32_t> copied_;   // the columns copied, in column order, as a copy holds them
  std::vector<std::uint32_t> longest_;  // the longest cell of each of them
  std::vector<std::uint32_t> rest_;     // the other columns, in column order
  bool restInLine_ = false;             // whether the lines end with where rest_'s cells lie
};

// A row to compare with a copy of a row (NarrowTable::compareCopies and
// compareLines).
struct CopyProbe {
  std::size_t row;   // the row of the table that compares
  const char* copy;  // the copy: its cells' lengths, then their bytes
  bool same;         // whether the row equals the copy in the columns compared so far
};

// The cells of a table as the lookups below read them, against another
// table of the same kind: whether row r equals row ro (equal), whether their
// cells of column c are equal (sameCell), and whether the n cells of column c
// from r on equal those from ro on (sameRun). AttributeTable asks each column
// for every cell. NarrowTable, for the common table whose columns all keep
// 32-bit end offsets, holds each column's bytes and offsets as plain
// pointers, found once per operation: a cell then costs a few loads, where a
// column's own accessors find its storage and its offsets' width again for
// every cell.
struct AttributeTable {
  const std::vector<Attribute>* cols;  // the table's columns

  bool equal(std::size_t r, const AttributeTable& other, std::size_t ro) const {
    for (std::size_t c = 0; c < cols->size(); ++c) {
      if (!sameCell(c, r, other, ro)) return false;
    }
    return true;
  }
  bool sameCell(std::size_t c, std::size_t r, const AttributeTable& other, std::size_t ro) const {
    return CellScan((*cols)[c]).sameCell(r, CellScan((*other.cols)[c]), ro);
  }
  bool sameRun(std::size_t c, std::size_t r, const AttributeTable& other, std::size_t ro, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
      if (!sameCell(c, r + i, other, ro + i)) return false;
    }
    return true;
  }
  // Tables with 64-bit offsets are rare: their rows are not fetched ahead,
  // nor copied packed.
  static constexpr bool kPacks = false;
  void fetchEnds(std::size_t) const {}
  void fetchCells(std::size_t) const {}
  void pack(std::size_t, PackedRows*) const {}
  std::size_t footprint(std::size_t) const { return 0; }
  bool copyLines(std::size_t, std::span<const std::size_t>, LineRows*) const { return false; }
  void compareCopies(std::span<CopyProbe>, std::size_t) const {}
  void compareLines(std::span<CopyProbe>, const LineRows&) const {}
  void fetchEndsOf(std::size_t, std::span<const std::uint32_t>) const {}
  void fetchCellsOf(std::size_t, std::span<const std::uint32_t>) const {}
};

class NarrowTable {
 public:
  // The table's columns read through plain pointers, or false when one of
  // them keeps 64-bit offsets. The columns must not change while it is used.
  static bool of(const std::vector<Attribute>& cols, NarrowTable* table) {
    table->cols_.resize(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) {
      Column& x = table->cols_[c];
      std::size_t stored;
      if (!CellScan(cols[c]).narrowCells(&x.data, &x.ends, &stored)) return false;
      x.blockStarts = stored < detail::kBlock ? 0 : stored - detail::kBlock + 1;
      x.stored = stored;
    }
    table->all_.resize(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) table->all_[c] = static_cast<std::uint32_t>(c);
    return true;
  }

  [[gnu::always_inline]] bool equal(std::size_t r, const NarrowTable& other, std::size_t ro) const {
    for (std::size_t c = 0; c < cols_.size(); ++c) {
      if (!sameCell(c, r, other, ro)) return false;
    }
    return true;
  }

  // Whether cells [r, r + n) of column c equal cells [ro, ro + n) of the
  // other table's: the same offsets from the stretch's start, and the same
  // bytes, compared whole.
  bool sameRun(std::size_t c, std::size_t r, const NarrowTable& other, std::size_t ro, std::size_t n) const {
    const Column& x = cols_[c];
    const Column& y = other.cols_[c];
    const std::uint32_t* ex = x.ends + r;
    const std::uint32_t* ey = y.ends + ro;
    const std::uint32_t bx = r == 0 ? 0 : ex[-1];
    const std::uint32_t by = ro == 0 ? 0 : ey[-1];
    const std::uint32_t bytes = ex[n - 1] - bx;
    if (bytes != ey[n - 1] - by) return false;
    // ex[i] - bx == ey[i] - by for every i, modulo 2^32 as the offsets are.
    const std::uint32_t shift = bx - by;
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) differ |= (ex[i] - ey[i]) ^ shift;
    return differ == 0 && (bytes == 0 || std::memcmp(x.data + bx, y.data + by, bytes) == 0);
  }

  // Hints that row r is compared soon: first its cells' end offsets, then,
  // once those have come, the bytes they point at. The addresses are worked
  // out as integers, as a hint to an address past a column's bytes is
  // harmless where a pointer to it is not. The trap: the compiler counts a
  // hint as no effect at all, and drops a loop of hints whose addresses come
  // from loads (or hints a simpler address); the empty volatile asm on the
  // loaded offset is an effect it must keep, with the loads it needs.
  void fetchEnds(std::size_t r) const { fetchEndsOf(r, all_); }
  void fetchCells(std::size_t r) const { fetchCellsOf(r, all_); }
  void fetchEndsOf(std::size_t r, std::span<const std::uint32_t> columns) const {
    for (const std::uint32_t c : columns) {
      const Column& x = cols_[c];
      __builtin_prefetch(x.ends + r);
      if (r != 0) __builtin_prefetch(x.ends + r - 1);
    }
  }
  void fetchCellsOf(std::size_t r, std::span<const std::uint32_t> columns) const {
    for (const std::uint32_t c : columns) {
      std::uint32_t b;
      const std::size_t n = cellOf(c, r, &b);
      fetchPiece(c, b, n);
    }
  }
  // The length of row r's cell in column c, with *b set to its start in the
  // column's bytes.
  [[gnu::always_inline]] std::size_t cellOf(std::size_t c, std::size_t r, std::uint32_t* b) const {
    return cols_[c].cellOf(r, b);
  }
  // Hints that the n bytes of column c from offset b on are compared soon,
  // as a cell. A short cell is compared as one block from its start
  // (sameCell), which may run into the line after the cell's own: that line
  // is fetched too.
  void fetchPiece(std::size_t c, std::uintptr_t b, std::size_t n) const {
    asm volatile("" : "+r"(b));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(cols_[c].data) + b;
    const std::uintptr_t end = begin + std::max(n, detail::kBlock);
    __builtin_prefetch(reinterpret_cast<const void*>(begin));
    for (std::uintptr_t line = (begin | 63) + 1; line < end; line += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
  }

  static constexpr bool kPacks = true;

  // Appends a packed copy of row r to *rows, as compareCopies() reads it:
  // its cells' lengths, 32 bits per column, then their bytes back to back
  // (copyLines() lays out a line copy the same way, with a byte per
  // length). PackedRows keeps kBlock bytes of room past the copy: a short
  // cell goes as one block, which may write past it.
  void pack(std::size_t r, PackedRows* rows) const {
    std::size_t bytes = sizeof(std::uint32_t) * cols_.size();
    for (std::size_t k = 0; k < cols_.size(); ++k) {
      std::uint32_t b;
      bytes += cellOf(k, r, &b);
    }
    char* const start = rows->open(bytes);
    const std::size_t room = bytes + detail::kBlock;
    char* cells = start + sizeof(std::uint32_t) * cols_.size();
    for (std::size_t k = 0; k < cols_.size(); ++k) {
      const Column& x = cols_[k];
      std::uint32_t b;
      const auto len = static_cast<std::uint32_t>(cellOf(k, r, &b));
      std::memcpy(start + k * sizeof len, &len, sizeof len);
      detail::copyPiece(cells, room - static_cast<std::size_t>(cells - start), x.data + b,
                        b < x.blockStarts ? detail::kBlock : len, len);
      cells += len;
    }
  }
  // The bytes that rows [0, rows) take in their columns, offsets included.
  std::size_t footprint(std::size_t rows) const {
    std::size_t bytes = 4 * cols_.size() * rows;
    for (const Column& x : cols_) bytes += rows == 0 ? 0 : x.ends[rows - 1];
    return bytes;
  }
  // Makes *out hold a copy of each of rows [0, rows), row k of row k, of
  // the narrowest columns whose longest cells fit LineRows::kMaxStride
  // together (with a length byte each), and returns true; or returns false,
  // with *out holding nothing, when those are not more than half the
  // columns (each compare would still wait on the lines of the others) or
  // memory is short. `known` is the longest cell of each column among those
  // rows, where the caller has it (the rows' hashes find it), or empty.
  bool copyLines(std::size_t rows, std::span<const std::size_t> known, LineRows* out) const {
    std::vector<std::uint32_t> longestOf(cols_.size());            // each column's longest cell
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byWidth;  // a column's longest cell, and the column
    for (std::uint32_t c = 0; c < cols_.size(); ++c) {
      const Column& x = cols_[c];
      std::uint32_t longest = 0, before = 0;
      if (!known.empty()) {
        // A cell of these columns ends at a 32-bit offset.
        longest = static_cast<std::uint32_t>(known[c]);
      } else {
        for (std::size_t r = 0; r < rows; ++r) {
          longest = std::max(longest, x.ends[r] - before);
          before = x.ends[r];
        }
      }
      longestOf[c] = longest;
      byWidth.push_back({longest, c});
    }
    std::sort(byWidth.begin(), byWidth.end());
    std::size_t widest = 0, taken = 0;
    std::vector<bool> copied(cols_.size(), false);
    for (; taken < byWidth.size() && widest + byWidth[taken].first + 1 <= LineRows::kMaxStride; ++taken) {
      widest += byWidth[taken].first + 1;
      copied[byWidth[taken].second] = true;
    }
    if (2 * taken <= cols_.size()) return false;
    std::vector<std::uint32_t> in, longest, rest;
    for (std::uint32_t c = 0; c < cols_.size(); ++c) (copied[c] ? in : rest).push_back(c);
    for (const std::uint32_t c : in) longest.push_back(longestOf[c]);
    // The left-out cells' places go in too where the line has room and
    // their lengths fit the byte.
    const std::size_t restBytes = LineRows::kRestCell * rest.size();
    bool restInLine = !rest.empty() && widest + restBytes <= LineRows::kMaxStride;
    for (const std::uint32_t c : rest) restInLine &= longestOf[c] <= 255;
    const std::size_t stride = LineRows::widthFor(widest + (restInLine ? restBytes : 0));
    char* const base = out->open(rows, stride, std::move(in), std::move(longest), std::move(rest), restInLine);
    if (base == nullptr) return false;
    withColumns(out->copied().size(), [&](auto columns) { writeLines<columns()>(rows, base, *out); });
    return true;
  }
  // Calls f(std::integral_constant<std::size_t, n>{}) where n, a count of
  // columns, is at most kUnrolled, and f(std::integral_constant<std::size_t,
  // 0>{}) otherwise: the loops over the columns of the common tables are
  // compiled for their count, and then unroll with the columns' pointers
  // held in locals, where a loop over a count known only at run time loads
  // each column's pointers again for every row.
  static constexpr std::size_t kUnrolled = 8;
  template <class F>
  static void withColumns(std::size_t n, F&& f) {
    withColumnsOf(n, f, std::make_index_sequence<kUnrolled>{});
  }
  template <class F, std::size_t... kCount>
  static void withColumnsOf(std::size_t n, F& f, std::index_sequence<kCount...>) {
    // Tried in order until one matches: a call per block of rows, not per row.
    const bool unrolled = ((n == kCount + 1 && (f(std::integral_constant<std::size_t, kCount + 1>{}), true)) || ...);
    if (!unrolled) f(std::integral_constant<std::size_t, 0>{});
  }
  // The line copies of rows [0, rows) for copyLines(), into `out`, opened
  // with row 0 at `base`, for kColumns copied columns (0: any number). Each
  // cell goes as one fixed block that holds its column's longest (a whole
  // line at most) where that many bytes are readable and writable, which
  // costs no branch on its length; the block's spill past the cell is
  // overwritten by what follows, or left in the stride's spare bytes.
  template <std::size_t kColumns>
  void writeLines(std::size_t rows, char* base, const LineRows& out) const {
    const std::span<const std::uint32_t> columns = out.copied();
    const std::size_t n = kColumns == 0 ? columns.size() : kColumns;
    constexpr std::size_t kMost = kColumns == 0 ? LineRows::kMaxStride : kColumns;
    // The columns' pointers are held here, and each cell's start is the end
    // before it, kept from the row before: the copy's stores are of chars,
    // which may alias anything, so the compiler would load them again from
    // cols_ for every cell.
    std::array<const char*, kMost> data;
    std::array<const std::uint32_t*, kMost> ends;
    std::array<std::size_t, kMost> blockStarts;  // a cell's start below it has kBlock bytes readable
    std::array<std::size_t, kMost> width;        // the block a cell of the column goes as
    std::array<std::size_t, kMost> widthStarts;  // a cell's start below it has `width` bytes readable
    std::array<std::uint32_t, kMost> before{};
    for (std::size_t k = 0; k < n; ++k) {
      const Column& x = cols_[columns[k]];
      data[k] = x.data;
      ends[k] = x.ends;
      blockStarts[k] = x.blockStarts;
      width[k] = LineRows::widthFor(out.longest()[k]);
      widthStarts[k] = x.stored < width[k] ? 0 : x.stored - width[k] + 1;
    }
    const std::span<const std::uint32_t> restColumns = out.rest();
    const std::size_t m = out.restInLine() ? restColumns.size() : 0;
    const std::size_t restAt = out.restAt();
    std::array<const std::uint32_t*, LineRows::kMaxStride> restEnds;
    std::array<std::uint32_t, LineRows::kMaxStride> restBefore{};
    for (std::size_t j = 0; j < m; ++j) restEnds[j] = cols_[restColumns[j]].ends;
    const std::size_t stride = out.stride();
    // After the cells, whose last block may have run over these bytes.
    auto writeRest = [&](std::size_t r, char* to) {
      for (std::size_t j = 0; j < m; ++j) {
        const std::uint32_t b = restBefore[j];
        restBefore[j] = restEnds[j][r];
        char* const place = to + restAt + LineRows::kRestCell * j;
        std::memcpy(place, &b, sizeof b);
        place[sizeof b] = static_cast<char>(restBefore[j] - b);
      }
    };
    // A block from a cell in row r's stride ends before the stride of row r
    // + 1 + kMaxStride / stride; LineRows keeps less room than that past
    // the last row, whose rows go a piece at a time below.
    const std::size_t spill = 1 + LineRows::kMaxStride / stride;
    const std::size_t fixedRows = rows > spill ? rows - spill : 0;
    const std::size_t room = rows * stride + detail::kBlock;
    for (std::size_t r = 0; r < rows; ++r) {
      char* const to = base + r * stride;
      char* cells = to + n;
      const bool fixed = r < fixedRows;
#pragma GCC unroll 8
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t b = before[k];
        before[k] = ends[k][r];
        const std::uint32_t len = before[k] - b;
        to[k] = static_cast<char>(len);
        if (fixed && b < widthStarts[k]) {
          LineRows::copyBlock(cells, data[k] + b, width[k]);
        } else {
          // Near the end of the copies, or of the column's bytes.
          detail::copyPiece(cells, room - static_cast<std::size_t>(cells - base), data[k] + b,
                            b < blockStarts[k] ? detail::kBlock : len, len);
        }
        cells += len;
      }
      writeRest(r, to);
    }
  }
  // Sets p.same for every p in `probes` to whether the cells of row p.row
  // equal p.copy, a packed copy (PackedRows) of at most `copyBytes` bytes:
  // the cells' lengths, 32 bits per column, then their bytes back to back.
  // A row at a time, all its columns (compiled for their count, see
  // withColumns()), with the copies of the rows ahead fetched meanwhile.
  void compareCopies(std::span<CopyProbe> probes, std::size_t copyBytes) const {
    withColumns(cols_.size(), [&](auto columns) { compareCopiesOf<columns()>(probes, copyBytes); });
  }
  // compareCopies() of tables of kColumns columns, or of any number for 0.
  template <std::size_t kColumns>
  void compareCopiesOf(std::span<CopyProbe> probes, std::size_t copyBytes) const {
    constexpr std::size_t kAhead = 64;
    // Every line a copy may take is fetched: as many as the longest copy
    // spans from any start in its line, its last cell's block included. The
    // copies of many rows with long cells outgrow the nearest caches, and a
    // line not fetched ahead is a wait in the compare. Past kMaxFetch bytes
    // the rest has time to come while the first lines are compared.
    constexpr std::size_t kMaxFetch = 512;
    const std::size_t reach = std::min(copyBytes + detail::kBlock, kMaxFetch) + 63;
    const std::size_t n = kColumns == 0 ? cols_.size() : kColumns;
    std::array<Column, kColumns> local;
    for (std::size_t k = 0; k < kColumns; ++k) local[k] = cols_[k];
    const Column* const columns = kColumns == 0 ? cols_.data() : local.data();
    const std::size_t lengths = sizeof(std::uint32_t) * n;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (i + kAhead < probes.size()) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(probes[i + kAhead].copy);
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        for (std::size_t off = 64; off < reach; off += 64) __builtin_prefetch(reinterpret_cast<const void*>(at + off));
      }
      CopyProbe& p = probes[i];
      const std::size_t r = p.row;
      const char* cells = p.copy + lengths;
      bool same = true;
#pragma GCC unroll 8
      for (std::size_t k = 0; k < n; ++k) {
        const Column& x = columns[k];
        std::uint32_t b;
        const std::size_t len = x.cellOf(r, &b);
        std::uint32_t held;
        std::memcpy(&held, p.copy + k * sizeof held, sizeof held);
        // The copy's cell is `held` bytes whatever this row's cell holds, so
        // the walk through the copy stays inside it.
        same &= len == held && detail::samePiece(x.data + b, cells, len, b < x.blockStarts);
        cells += held;
      }
      p.same = same;
    }
  }

  // Sets p.same for every p in `probes` to whether the cells of row p.row
  // in lines.copied() equal its line copy p.copy. The row is laid out in a
  // line of its own as a copy would be, and the two lines are compared
  // whole, over the bytes the row takes: the lengths come first, so rows
  // whose cells split differently differ there. A row with a cell longer
  // than any the copies hold equals none of them.
  void compareLines(std::span<CopyProbe> probes, const LineRows& lines) const {
    constexpr std::size_t kAhead = 64;
    constexpr std::size_t kLine = LineRows::kMaxStride;
    // Rows are laid out a batch at a time, then compared: a compare that
    // read a row just written would wait for the stores of its cells, which
    // it overlaps, to reach the cache.
    constexpr std::size_t kBatch = 16;
    const std::span<const std::uint32_t> copied = lines.copied();
    const std::span<const std::uint32_t> longest = lines.longest();
    const std::size_t stride = lines.stride();
    // Each row, with room past it for the fixed copy of its last cell and
    // for the compare of a whole line.
    alignas(16) char rows[kBatch][2 * kLine] = {};
    std::array<std::size_t, kBatch> used;  // the bytes of each row, or 0 where it cannot be equal
    for (std::size_t first = 0; first < probes.size(); first += kBatch) {
      const std::size_t n = std::min(kBatch, probes.size() - first);
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t i = first + j;
        if (i + kAhead < probes.size()) __builtin_prefetch(probes[i + kAhead].copy);
        const std::size_t r = probes[i].row;
        char* const row = rows[j];
        std::size_t at = copied.size();
        for (std::size_t k = 0; k < copied.size(); ++k) {
          const Column& x = cols_[copied[k]];
          std::uint32_t b;
          const std::size_t len = cellOf(copied[k], r, &b);
          if (len > longest[k]) {
            at = 0;
            break;
          }
          row[k] = static_cast<char>(len);
          // A cell goes as a fixed block that holds the column's longest,
          // where that many bytes are readable.
          const std::size_t width = LineRows::widthFor(longest[k]);
          if (b + width <= x.stored) {
            LineRows::copyBlock(row + at, x.data + b, width);
          } else {
            detail::copyBytes(row + at, x.data + b, len);
          }
          at += len;
        }
        used[j] = at;
      }
      for (std::size_t j = 0; j < n; ++j) {
        CopyProbe& p = probes[first + j];
        p.same = used[j] != 0 && detail::sameInLine(rows[j], p.copy, used[j], stride);
      }
    }
  }

  [[gnu::always_inline]] bool sameCell(std::size_t c, std::size_t r, const NarrowTable& other, std::size_t ro) const {
    std::uint32_t by;
    const std::size_t n = other.cellOf(c, ro, &by);
    return sameAsPiece(c, r, other, by, n);
  }
  // Whether the cell of row r in column c is the n bytes of the other
  // table's column c from offset b on, a cell of that column.
  [[gnu::always_inline]] bool sameAsPiece(std::size_t c, std::size_t r, const NarrowTable& other, std::size_t b,
                                          std::size_t n) const {
    const Column& x = cols_[c];
    const Column& y = other.cols_[c];
    std::uint32_t bx;
    if (cellOf(c, r, &bx) != n) return false;
    return detail::samePiece(x.data + bx, y.data + b, n, (bx < x.blockStarts) & (b < y.blockStarts));
  }

  // Writes row r as a partition entry of kStride bytes at `to`: the low 32
  // bits of its hash, a length byte per column, its cells back to back,
  // zeros, and in its last four bytes the row's number, so that equal rows
  // give equal entries but for the number, and unequal ones different
  // entries (the lengths tell where each cell ends). A cell goes as one
  // block where a whole block is readable from its start, and the zeros as
  // blocks: either may write up to kBlock - 1 bytes past the entry, into the
  // next one, which is written after it.
  // REQUIRES: the row fits (entryBytes() of its cells at most kStride).
  template <std::size_t kStride>
  [[gnu::always_inline]] void writeEntry(std::size_t r, std::uint64_t hash, char* to) const {
    const auto low = static_cast<std::uint32_t>(hash);
    std::memcpy(to, &low, sizeof low);
    std::size_t at = sizeof low + cols_.size();
    for (std::size_t c = 0; c < cols_.size(); ++c) {
      const Column& x = cols_[c];
      std::uint32_t b;
      const std::size_t len = x.cellOf(r, &b);
      to[sizeof low + c] = static_cast<char>(len);
      detail::copyPiece(to + at, kStride + detail::kBlock - at, x.data + b, b < x.blockStarts ? detail::kBlock : len,
                        len);
      at += len;
    }
    for (; at < kStride; at += detail::kBlock) std::memset(to + at, 0, detail::kBlock);
    const auto number = static_cast<std::uint32_t>(r);
    std::memcpy(to + kStride - sizeof number, &number, sizeof number);
  }
  // writeEntry() of rows [first, first + n), row first + i at to[i], in order.
  template <std::size_t kStride>
  void writeEntries(std::size_t first, std::size_t n, const std::uint64_t* hash, char* const* to) const {
    for (std::size_t i = 0; i < n; ++i) writeEntry<kStride>(first + i, hash[i], to[i]);
  }
#if DBMS_X86_VECTORS
  // writeEntries() with masked vector loads, which read a cell's bytes and
  // nothing around them, and one store per entry that bypasses the caches:
  // the entries are read back only once every row is written, by which time
  // they would have left the caches anyway. Compiled for each count of
  // columns (withColumns()), whose pointers it holds in locals. REQUIRES:
  // each to[i] aligned to kStride, at most kMaxEntryColumns columns, and
  // detail::hasMaskedByteVectors().
  template <std::size_t kStride>
  void writeEntriesWide(std::size_t first, std::size_t n, const std::uint64_t* hash, char* const* to) const {
    withColumns(cols_.size(), [&](auto columns) { writeEntriesWideOf<kStride, columns()>(first, n, hash, to); });
  }
  template <std::size_t kStride, std::size_t kColumns>
  [[gnu::target("avx512f,avx512bw,avx512vl")]] void writeEntriesWideOf(std::size_t first, std::size_t n,
                                                                       const std::uint64_t* hash,
                                                                       char* const* to) const {
    const std::size_t columns = kColumns == 0 ? cols_.size() : kColumns;
    constexpr std::size_t kMost = kColumns == 0 ? kMaxEntryColumns : kColumns;
    std::array<const char*, kMost> data;
    std::array<const std::uint32_t*, kMost> ends;
    for (std::size_t c = 0; c < columns; ++c) {
      data[c] = cols_[c].data;
      ends[c] = cols_[c].ends;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t r = first + i;
      // Each cell is read from `at` bytes before it, of which only the
      // cell's are loaded (mask[c]): an address before the column's bytes is
      // never touched.
      std::array<const void*, kMost> from{};
      std::array<std::uint64_t, kMost> mask{};
      std::size_t at = 4 + columns;
      // The length bytes: four go in the first word, after the hash, and
      // the rest in the next, before the cells.
      std::uint64_t lengths = 0;
#pragma GCC unroll 8
      for (std::size_t c = 0; c < columns; ++c) {
        const std::uint32_t b = r == 0 ? 0 : ends[c][r - 1];
        const std::size_t len = ends[c][r] - b;
        lengths |= std::uint64_t{static_cast<std::uint8_t>(len)} << (8 * c);
        from[c] = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(data[c]) + b - at);
        mask[c] = ((std::uint64_t{1} << len) - 1) << at;
        at += len;
      }
      const auto head = static_cast<long long>(static_cast<std::uint32_t>(hash[i]) | lengths << 32);
      const auto tail = static_cast<long long>(lengths >> 32);
      if constexpr (kStride == 32) {
        __m256i v = _mm256_set_epi64x(0, 0, tail, head);
#pragma GCC unroll 8
        for (std::size_t c = 0; c < columns; ++c) {
          v = _mm256_or_si256(v, _mm256_maskz_loadu_epi8(static_cast<__mmask32>(mask[c]), from[c]));
        }
        v = _mm256_mask_set1_epi32(v, 1u << 7, static_cast<int>(r));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to[i]), v);
      } else {
        __m512i v = _mm512_set_epi64(0, 0, 0, 0, 0, 0, tail, head);
#pragma GCC unroll 8
        for (std::size_t c = 0; c < columns; ++c) v = _mm512_or_si512(v, _mm512_maskz_loadu_epi8(mask[c], from[c]));
        v = _mm512_mask_set1_epi32(v, 1u << 15, static_cast<int>(r));
        _mm512_stream_si512(reinterpret_cast<__m512i*>(to[i]), v);
      }
    }
  }
#endif

 private:
  struct Column {
    const char* data = nullptr;           // the cells' bytes, back to back
    const std::uint32_t* ends = nullptr;  // the end offset of each cell
    std::size_t blockStarts = 0;          // the offsets below it have a whole block readable
    std::size_t stored = 0;               // the bytes of data

    // NarrowTable::cellOf() of this column, for loops that hold columns of
    // their own.
    [[gnu::always_inline]] std::size_t cellOf(std::size_t r, std::uint32_t* b) const {
      *b = r == 0 ? 0 : ends[r - 1];
      return ends[r] - *b;
    }
  };
  std::vector<Column> cols_;        // per column, in column order
  std::vector<std::uint32_t> all_;  // 0, 1, ... for each column
};

// How far ahead of the row being decided the loops below fetch the slot its
// lookup starts at: the walk to a candidate is a short loop, and a slot
// fetched from memory takes the time of dozens of its rows. The cells of
// the held rows are fetched later, in the compare pass (see lookUpAll), where
// the walks have found them: finding them ahead here would cost a second walk
// of the slots for every row.
constexpr std::size_t kProbeAhead = 64;
// How many candidates ahead of the one compared the lookups fetch the bytes
// of the held rows (and twice as far their end offsets).
constexpr std::size_t kCompareAhead = 32;

// The packed copies that the lookups of one union or difference compare
// held rows with, in place of the rows' own cells (see lookUpAll).
struct HeldCopies {
  PackedRows some;            // of the held rows found again and again (see RowSet)
  LineRows all;               // once made: copy k of held row k, for each k below `copyable`
  bool tried = false;         // whether `all` was tried (it is not made for long rows)
  std::size_t copyable = 0;   // held rows [0, copyable) are rows [0, copyable) of one table
  std::size_t scattered = 0;  // candidates so far that `all` would have served (see lookUpAll)
  std::size_t served = 0;     // candidates so far compared with their copy in `some`
  // The longest cell of each column among held rows [0, copyable), found by
  // their hashes once their lookups are done; empty until then, when `all`
  // is sized by a pass of its own.
  std::vector<std::size_t> longest;

  // Whether `all` is to be made now, after a block of `looked` lookups that
  // tracked (see lookUpAll), of which `found` found candidates it would have
  // served, with `left` rows still to look up: once such candidates add up
  // to a sixty-fourth of the rows it would copy, and the lookups left,
  // finding them at the block's rate, would add a sixteenth more. Each
  // candidate found before the copies are made waits on its row's cells,
  // so a little evidence is enough. The rate is a tracked block's, not the
  // mean so far: a block that does not track counts every candidate however
  // often its held row repeats, and where rows repeat, the first meetings
  // of the distinct rows come early, after which packed copies serve them.
  // Nor once the packed copies made are an eighth of those candidates or
  // more: the held rows repeat, the candidates were their first meetings,
  // and packed copies will serve the rest from a block of distinct rows
  // that stays in the cache, where line copies would hold every row.
  bool due(std::size_t found, std::size_t looked, std::size_t left) const {
    if (tried || copyable == 0 || left == 0) return false;
    const double held = static_cast<double>(copyable);
    return 64 * static_cast<double>(scattered) >= held && 8 * some.count() < scattered &&
           16 * static_cast<double>(found) * static_cast<double>(left) >= static_cast<double>(looked) * held;
  }
};

// Where the rows a set holds live, numbered across two tables (see RowSet):
// a union's two operands, or a difference's `second` twice with rows1 0.
template <class Table>
struct Operands {
  const Table& a;     // the cells of `first`
  const Table& b;     // the cells of `second`
  std::size_t rows1;  // the rows of `first` (its complete rows)

  // Where held row `row` lives.
  const Table& tableOf(std::size_t row) const { return row < rows1 ? a : b; }
  std::size_t rowIn(std::size_t row) const { return row < rows1 ? row : row - rows1; }
};

// Looks the first `rows` rows of `cols` (row r numbered base + r), whose
// cells `probe` reads, up in `set`, their hashes ANDed with
// options.hashMask, holding each one no equal row is held for when kInsert.
// It calls onFound(r, held) for each row r for which an equal row `held` is
// held, and onMissing(from, bits) for the others, with bit k of `bits` set
// for row from + k, a word for each 64 rows. Both go in row order, but a
// block's found rows come before its words.
//
// A block of rows at a time, in three passes. The first walks each row's
// slots to a held row with its tag (a candidate) or to an empty slot, where
// it holds the row when kInsert. The second compares every candidate with
// its row a column at a time, so each loop keeps one column's pointers in
// registers. The third reports the rows in order; a row whose candidate was
// not equal (a tag shared by chance) walks on from there, comparing a row at
// a time. Holding a row in the first pass before the rows ahead of it in the
// block are decided is sound: a row equal to an undecided one has its hash,
// so its walk stops at the same candidate, and it is never held first.
// `copies` holds the packed copies of the rows held in `set` (see RowSet),
// made and compared in the second pass, and the line copies of the held
// rows of one table, made between two blocks (see below); any candidate may
// be compared with its held row's own cells instead, as a copy is equal to
// its row.
//
// The hashes are made a block ahead of the lookups, in a ring of two blocks
// that stays in the cache, so fetching the slots of the coming lookups runs
// on across a block's end.
template <bool kInsert, class Table, class Set, class Found, class Missing>
void lookUpAll(Set& set, HeldCopies& copies, const Operands<Table>& ops, const std::vector<Attribute>& cols,
               const Table& probe, std::size_t rows, std::size_t base, const RowSetOptions& options, Found&& onFound,
               Missing&& onMissing) {
  static_assert(kProbeAhead < kHashBlock);
  constexpr std::size_t kRing = 2 * kHashBlock;
  std::array<std::uint64_t, kRing> ring;
  // When these rows are the held rows that may get line copies (those of
  // the table that held row 0 lives in), their hashes find each column's
  // longest cell on the way, which saves copyLines() a pass over their
  // offsets.
  const bool ofCopyable = Table::kPacks && &probe == &ops.tableOf(0) && rows == copies.copyable;
  std::vector<std::size_t> longest(ofCopyable ? cols.size() : 0);  // for copies.longest, when ofCopyable
  auto hashBlock = [&](std::size_t first) {
    if (first < rows) {
      hashRows(cols, first, std::span<std::uint64_t>(ring.data() + first % kRing, std::min(kHashBlock, rows - first)),
               options.hashMask, longest);
    }
  };
  auto h = [&](std::size_t r) { return ring[r % kRing]; };
  struct Candidate {
    std::size_t row;     // the row looked up
    std::size_t slot;    // the slot of the held row it is compared with
    std::size_t held;    // that held row, or kNoRow (below) until found equal where it has a packed copy
    std::uint32_t copy;  // the number of its packed copy in copies.some, or Set::kNoCopy
    bool same;           // whether every cell compared so far is equal
    bool metBefore;      // whether the held row is worth a packed copy once found equal (see below)
    bool inAll;          // whether it is compared with its copy in copies.all
  };
  // The block's candidates, after a sentinel whose row and held row no
  // candidate follows: kNoRow + 1 is no row's number.
  constexpr std::size_t kNoRow = ~std::size_t{0} - 1;
  PodVector<Candidate> candidates;
  candidates.resize(std::min(rows, kHashBlock) + 1);
  candidates[0] = Candidate{kNoRow, 0, kNoRow, Set::kNoCopy, true, false, false};
  hashBlock(0);
  // Whether the block being decided tracks the held rows its lookups meet,
  // to give those found again packed copies (see RowSet), and compares with
  // the copies made; a block that does not skips both, and compares with
  // the held rows' own cells. A block tracks while the last one found at
  // least one candidate in kUsefulShare met before or copied, and otherwise
  // once every kRetrack blocks, so rows without repeats pay for tracking in
  // a few blocks only. The held rows' own lookups always track: each
  // candidate they find is a repeat within their operand (or a tag shared by
  // chance), which only tracking gives a packed copy, and an operand without
  // repeats finds few candidates to pay for. A block that did not track
  // would also leave the rows it meets unmet, so that the next that tracks
  // finds few met before, and stops tracking, however much the rows repeat.
  constexpr std::size_t kUsefulShare = 16;
  constexpr std::size_t kRetrack = 8;
  bool track = Table::kPacks;
  std::size_t untracked = 0;  // blocks since the last that tracked
  Candidate* const c0 = candidates.data() + 1;
  // The candidates of a block compared with copies, and where each is in
  // the block's candidates: line copies, then packed copies.
  PodVector<CopyProbe> lineProbes, packedProbes;
  PodVector<std::uint32_t> lineAt, packedAt;
  if constexpr (Table::kPacks) {
    for (PodVector<CopyProbe>* v : {&lineProbes, &packedProbes}) v->resize(candidates.size());
    for (PodVector<std::uint32_t>* v : {&lineAt, &packedAt}) v->resize(candidates.size());
  }
  // What a block that tracks found among its candidates.
  struct Tally {
    std::size_t useful = 0;  // met before, or with a packed copy
    std::size_t served = 0;  // with a packed copy
  };
  // The first two passes over rows [first, last); returns the candidates
  // found, and adds to *tally when tracking.
  auto decide = [&](auto tracking, std::size_t first, std::size_t last, Tally* tally) {
    constexpr bool kTrack = decltype(tracking)::value && Table::kPacks;
    Candidate* c = c0;
    if constexpr (!kInsert && !kTrack) {
      // Lookups that hold nothing and track nothing take no branch on
      // whether a row has a candidate (see RowSet::lookUp()): each row's
      // candidate is written, and kept by moving past it only when it is
      // one. c[-1] is the candidate before, or a sentinel that no row
      // follows. The line copies of the candidates are fetched once all are
      // known: a fetch in this loop would wait there for the slot that gives
      // its row.
      const bool lines = Table::kPacks && copies.all.made();
      const std::size_t copyable = copies.copyable;
      std::size_t scattered = 0;
      for (std::size_t r = first; r < last; ++r) {
        if (r + kProbeAhead < rows) set.prefetch(h(r + kProbeAhead));
        std::size_t held;
        bool hit;
        const std::size_t slot = set.lookUp(h(r), &held, &hit);
        const bool follows = (c[-1].row + 1 == r) & (c[-1].held + 1 == held);
        const bool inAll = lines & !follows & (held < copyable);
        scattered += static_cast<std::size_t>(hit & !follows & !inAll & (held < copyable));
        *c = Candidate{r, slot, held, Set::kNoCopy, true, false, inAll};
        c += static_cast<std::size_t>(hit);
      }
      copies.scattered += scattered;
      if (lines) {
        for (const Candidate* e = c0; e != c; ++e) {
          if (e->inAll) __builtin_prefetch(copies.all.row(e->held));
        }
      }
    } else {
      for (std::size_t r = first; r < last; ++r) {
        if (r + kProbeAhead < rows) set.prefetch(h(r + kProbeAhead));
        const std::size_t slot = set.template walkTo<kInsert>(h(r), set.home(h(r)), base + r);
        if (slot == Set::kNoSlot) continue;
        if constexpr (kTrack) {
          // A held row with a packed copy is compared with the copy, and
          // its number is read only once the row is found equal (the third
          // pass): finding it here would make the walk wait on the list of
          // the copies' rows. With no held row, the candidate starts no
          // stretch, and follows none.
          if (const std::uint32_t copy = set.copyAt(slot); copy != Set::kNoCopy) {
            ++tally->useful;
            ++tally->served;
            *c++ = Candidate{r, slot, kNoRow, copy, true, false, false};
            continue;
          }
        }
        const std::size_t held = set.heldAt(slot);
        // A candidate that follows the one before it, row and held row alike,
        // is compared as part of their stretch (below), never with a copy: it
        // does not meet() its held row.
        if (c[-1].row + 1 == r && c[-1].held + 1 == held) {
          *c++ = Candidate{r, slot, held, Set::kNoCopy, true, false, false};
        } else if (Table::kPacks && copies.all.made() && held < copies.copyable) {
          // Fetched now, a block's candidates ahead of its compare.
          __builtin_prefetch(copies.all.row(held));
          *c++ = Candidate{r, slot, held, Set::kNoCopy, true, false, true};
        } else if (!kTrack) {
          copies.scattered += held < copies.copyable;
          *c++ = Candidate{r, slot, held, Set::kNoCopy, true, false, false};
        } else {
          // The row has no packed copy (see above). A held row that the
          // lookups of its own operand meet is a repeat within it, likely
          // found again where rows repeat many times: it gets its copy once
          // found equal, as long as the copies made serve at least one
          // candidate in eight for each copy. Where they do not (rows that
          // come exactly twice, whose copies no later lookup reads), it
          // waits for a second meeting like any other row, and counts
          // towards the line copies meanwhile. A row of the other operand
          // always waits: a row found once in it (a shuffled part of the
          // other) would be copied for nothing.
          bool worth;
          set.meet(slot, &worth);
          worth |= kInsert && held >= base && set.mayPack() && copies.some.count() <= 8 * copies.served;
          tally->useful += worth;
          copies.scattered += (held < copies.copyable) & !worth;
          *c++ = Candidate{r, slot, held, Set::kNoCopy, true, worth, false};
        }
      }
    }
    const std::size_t found = static_cast<std::size_t>(c - c0);
    // The candidates with a copy go first, a list for each kind of copy:
    // those with a line copy a row's line at a time (NarrowTable::
    // compareLines), those with a packed copy a row at a time (NarrowTable::
    // compareCopies). No copy is made before they are done, so the copies
    // they read stay where they are.
    auto withCopy = [&](const Candidate& e) {
      return (Table::kPacks && e.inAll) || (kTrack && e.copy != Set::kNoCopy);
    };
    if constexpr (Table::kPacks) {
      std::size_t lines = 0, packed = 0;
      for (std::size_t k = 0; k < found; ++k) {
        const Candidate& e = c0[k];
        if (e.inAll) {
          const char* copy = copies.all.row(e.held);
          lineProbes[lines] = CopyProbe{e.row, copy, true};
          lineAt[lines++] = static_cast<std::uint32_t>(k);
        } else if (kTrack && e.copy != Set::kNoCopy) {
          const char* copy = copies.some.copy(e.copy);
          packedProbes[packed] = CopyProbe{e.row, copy, true};
          packedAt[packed++] = static_cast<std::uint32_t>(k);
        }
      }
      probe.compareLines(std::span(lineProbes.data(), lines), copies.all);
      // The columns the line copies leave out, for the candidates still
      // equal: their held rows' cells are fetched ahead as in the compares
      // below.
      if (!copies.all.rest().empty()) {
        const Table& heldTable = ops.tableOf(0);
        const std::span<const std::uint32_t> rest = copies.all.rest();
        // Where the held row's left-out cell j lies: in its line copy, in
        // the cache since the compare above, where the lines have room for
        // it; otherwise in its column's end offsets, which are fetched
        // ahead of its bytes.
        const bool inLine = copies.all.restInLine();
        const std::size_t restAt = copies.all.restAt();
        auto restCell = [&](std::size_t i, std::size_t j, std::uint32_t* b) -> std::size_t {
          if (!inLine) return heldTable.cellOf(rest[j], c0[lineAt[i]].held, b);
          const char* at = lineProbes[i].copy + restAt + LineRows::kRestCell * j;
          std::memcpy(b, at, sizeof *b);
          return static_cast<unsigned char>(at[sizeof *b]);
        };
        std::size_t endsAt = 0, cellsAt = 0;
        for (std::size_t i = 0; i < lines; ++i) {
          for (const std::size_t to = inLine ? 0 : std::min(lines, i + 2 * kCompareAhead); endsAt < to; ++endsAt) {
            if (lineProbes[endsAt].same) heldTable.fetchEndsOf(c0[lineAt[endsAt]].held, rest);
          }
          for (const std::size_t to = std::min(lines, i + kCompareAhead); cellsAt < to; ++cellsAt) {
            if (!lineProbes[cellsAt].same) continue;
            for (std::size_t j = 0; j < rest.size(); ++j) {
              std::uint32_t b;
              const std::size_t n = restCell(cellsAt, j, &b);
              heldTable.fetchPiece(rest[j], b, n);
            }
          }
          CopyProbe& p = lineProbes[i];
          if (!p.same) continue;
          for (std::size_t j = 0; j < rest.size(); ++j) {
            std::uint32_t b;
            const std::size_t n = restCell(i, j, &b);
            p.same &= probe.sameAsPiece(rest[j], p.row, heldTable, b, n);
          }
        }
      }
      probe.compareCopies(std::span(packedProbes.data(), packed), copies.some.longest());
      for (std::size_t i = 0; i < lines; ++i) c0[lineAt[i]].same = lineProbes[i].same;
      for (std::size_t i = 0; i < packed; ++i) c0[packedAt[i]].same = packedProbes[i].same;
    }
    // The held rows the other candidates are compared with lie anywhere in
    // their table: each costs a wait for its offsets and then for its bytes,
    // one pair per column. Both are fetched ahead of the compares, the
    // offsets twice as far ahead as the bytes, whose addresses they give, so
    // that the waits of many candidates overlap. A candidate whose held row
    // follows the one before it needs no hint: its cells follow too.
    std::size_t endsFetched = 0, cellsFetched = 0;
    auto continues = [&](std::size_t k) { return k != 0 && c0[k].held == c0[k - 1].held + 1; };
    auto fetchAhead = [&](std::size_t k) {
      for (const std::size_t to = std::min(found, k + 2 * kCompareAhead); endsFetched < to; ++endsFetched) {
        const Candidate& e = c0[endsFetched];
        if (!withCopy(e) && !continues(endsFetched)) ops.tableOf(e.held).fetchEnds(ops.rowIn(e.held));
      }
      for (const std::size_t to = std::min(found, k + kCompareAhead); cellsFetched < to; ++cellsFetched) {
        const Candidate& e = c0[cellsFetched];
        if (!withCopy(e) && !continues(cellsFetched)) ops.tableOf(e.held).fetchCells(ops.rowIn(e.held));
      }
    };
    for (std::size_t k = 0; k < found;) {
      if (withCopy(c0[k])) {
        ++k;
        continue;
      }
      fetchAhead(k);
      // The candidates from k on that pair consecutive rows with consecutive
      // held rows of one table, as when one operand holds a stretch of the
      // other: their cells are compared a column's stretch at a time.
      const Candidate& a = c0[k];
      const bool inFirst = a.held < ops.rows1;
      std::size_t n = 1;
      while (k + n < found && c0[k + n].row == a.row + n && c0[k + n].held == a.held + n &&
             (c0[k + n].held < ops.rows1) == inFirst) {
        ++n;
      }
      const Table& other = ops.tableOf(a.held);
      const std::size_t ro = ops.rowIn(a.held);
      for (std::size_t col = 0; col < cols.size(); ++col) {
        if (n > 1 && probe.sameRun(col, a.row, other, ro, n)) continue;
        for (std::size_t i = 0; i < n; ++i) c0[k + i].same &= probe.sameCell(col, a.row + i, other, ro + i);
      }
      // A held row met before (or a repeat within its own operand) and now
      // found equal, not as part of a stretch, is likely found again: it
      // gets its packed copy (unless a candidate before this one in the
      // block made it).
      if constexpr (kTrack) {
        if (n == 1 && a.metBefore && a.same && set.copyAt(a.slot) == Set::kNoCopy) {
          set.pack(a.slot);
          other.pack(ro, &copies.some);
        }
      }
      k += n;
    }
    return found;
  };
  for (std::size_t first = 0; first < rows; first += kHashBlock) {
    hashBlock(first + kHashBlock);
    const std::size_t last = std::min(rows, first + kHashBlock);
    std::size_t found;
    Tally tally;
    const std::size_t scatteredBefore = copies.scattered;
    bool unserved = false;  // whether the block tracked, and packed copies served few of its candidates
    if (track) {
      found = decide(std::true_type{}, first, last, &tally);
      copies.served += tally.served;
      track = ofCopyable || tally.useful * kUsefulShare >= found;
      unserved = tally.served * kUsefulShare < found;
      untracked = 0;
    } else {
      found = decide(std::false_type{}, first, last, &tally);
      track = ++untracked == kRetrack;
    }
    // Rows that find a candidate at random in a large table (as when one
    // operand holds a shuffled part of the other) wait on a line or two of
    // each of its columns. Once such candidates are many enough, a block
    // that tracked found packed copies serving few of its candidates, and
    // the lookups still to come are likely to find more (HeldCopies::due()),
    // the held rows that can be copied (when they take
    // RowSetOptions::lineCopiesFrom bytes or more) get line copies at once,
    // in one pass through their table, and from then on a candidate among
    // them waits on one line, and on the cells of the few columns too long
    // for it, if any (see NarrowTable::copyLines); where most columns are
    // too long, rows keep being compared with their cells. A row repeated
    // throughout (found again and again) counts only once, as it gets a copy
    // of its own in copies.some, so tables of few distinct rows never pay
    // for the pass.
    if constexpr (Table::kPacks) {
      if (unserved && copies.due(copies.scattered - scatteredBefore, last - first, rows - last)) {
        const Table& held = ops.tableOf(0);
        if (held.footprint(copies.copyable) >= options.lineCopiesFrom) {
          held.copyLines(copies.copyable, copies.longest, &copies.all);
        }
        copies.tried = true;
      }
    }
    // The third pass: each row found equal to a held row is reported, and
    // the others are listed a word of 64 rows at a time. A row that finds a
    // candidate does so at random in scattered data, so a test per row of
    // whether it has one would be a branch guessed wrong half the time; a
    // bit cleared per found row costs no guess. Blocks start at multiples of
    // kHashBlock, so their words are aligned on 64 rows.
    std::array<std::uint64_t, kHashBlock / 64> missing;
    const std::size_t words = (last - first + 63) / 64;
    setRowBits(missing.data(), last - first);
    std::size_t reported = 0;
    for (const Candidate* c = c0; c != c0 + found; ++c) {
      const std::size_t r = c->row;
      std::size_t held = c->held;
      if (!c->same) {
        bool isHeld;
        held = set.template findOrInsertFrom<kInsert>(
            h(r), set.after(c->slot), base + r, &isHeld,
            [&](std::size_t other) { return probe.equal(r, ops.tableOf(other), ops.rowIn(other)); });
        if (!isHeld) continue;
      } else if (held == kNoRow) {
        held = set.rowOfCopy(c->copy);
      }
      missing[(r - first) / 64] &= ~(std::uint64_t{1} << ((r - first) % 64));
      onFound(r, held);
      ++reported;
    }
    for (std::size_t w = 0; w < words; ++w) onMissing(first + 64 * w, missing[w]);
    // The held rows' own lookups find their repeats. Where they are a
    // quarter of a block, rows repeat enough for the slots to give up tag
    // bits for the flags that let them get packed copies (RowSet::
    // addFlags()), which the next blocks give them, as these lookups always
    // track.
    if (ofCopyable && set.mayAddFlags() && 4 * reported >= last - first) set.addFlags();
  }
  if (ofCopyable) copies.longest = std::move(longest);
}

// The start of a union's or a difference's result: "TEMP" with the columns
// of `first` and its first `rows` rows (shared with it, when those are all).
Relation firstRows(const Relation& first, std::size_t rows) {
  Relation result = first.shape("TEMP");
  const RowRun<std::size_t> run{0, rows};
  const RunsOf<Relation> part[] = {{&first, std::span(&run, 1)}};
  result.appendRuns<std::size_t>(part);
  return result;
}

// A union's result: every row of `first`, then the rows of `second` listed
// in taken.
template <class Word>
Relation unionResult(const Relation& first, const Relation& second, std::size_t rows1, RunList<Word>& taken) {
  Relation result = firstRows(first, rows1);
  const RunsOf<Relation, Word> part[] = {{&second, taken.runs()}};
  result.appendRuns<Word>(part);
  return result;
}

// A difference's result: the rows of `first` listed in onlyFirst, then those
// of `second` in onlySecond.
template <class Word>
Relation differenceResult(const Relation& first, const Relation& second, std::size_t rows1, RunList<Word>& onlyFirst,
                          RunList<Word>& onlySecond) {
  // When `second` has none of the rows of `first`, the result starts as
  // `first` itself, sharing its cells.
  const bool allOfFirst = onlyFirst.rows() == rows1;
  if (allOfFirst) {
    Relation result = firstRows(first, rows1);
    const RunsOf<Relation, Word> part[] = {{&second, onlySecond.runs()}};
    result.appendRuns<Word>(part);
    return result;
  }
  // Both parts at once, so that each column is sized once: growing it for
  // the second part would take fresh pages for the rest.
  Relation result = first.shape("TEMP");
  const RunsOf<Relation, Word> parts[] = {{&first, onlyFirst.runs()}, {&second, onlySecond.runs()}};
  result.appendRuns<Word>(parts);
  return result;
}

// Union and difference of operands whose held rows repeat, and unions whose
// second operand's rows lie in the first out of order, through hash
// partitions. The lookups above read a slot and a held row for every row, at
// random in a set and columns that outgrow the caches; where most rows repeat
// a held one, most of them are compared with it too, and where the rows
// found lie out of order, each waits on its held row. Partitions lay every
// row of both operands out as an entry of 32 or 64 bytes
// (NarrowTable::writeEntry()), in one of 2^bits parts chosen by the top bits
// of its hash, each part's entries in row order; then each part is decided in
// a set of its own, small enough to stay in the second-level cache with the
// part's entries. Every row is written once and read back in order, and the
// compares read entries in the cache. Each entry ends with its row's number,
// by which a part's set marks the rows it decides in a bit per row. Rows of
// one part are decided in row order, as the lookups decide them, so the
// results are the same rows in the same order.
//
// A part's entries lie in chunks of kChunkEntries entries, taken from one
// block in the order the parts fill them, so that each part is written in
// order and no part needs room for more than its rows. A chunk has one entry
// more, which takes what its last entry's blocks write past it.
constexpr std::size_t kChunkEntries = 256;
// The entries of one part, kStride bytes each, numbered in the part: entry
// i is entry i % kChunkEntries of chunk chunkOf[i / kChunkEntries].
template <std::size_t kStride>
struct PartEntries {
  static constexpr std::size_t kChunkBytes = (kChunkEntries + 1) * kStride;
  const char* chunks;            // the operand's first chunk
  const std::uint32_t* chunkOf;  // the part's chunks, in order

  const char* operator[](std::size_t i) const {
    return chunks + chunkOf[i / kChunkEntries] * kChunkBytes + (i % kChunkEntries) * kStride;
  }
};
// An operand laid out in parts (layOut()), and what the parts' sets decided
// of its rows.
struct PartSide {
  PodVector<char> block;                            // the chunks, with a stride's room to align them
  char* chunks = nullptr;                           // the first chunk, aligned to the stride
  std::vector<std::vector<std::uint32_t>> chunkOf;  // each part's chunks, in order
  std::vector<std::uint32_t> count;                 // the entries of each part
  PodVector<std::uint64_t> decided;                 // bit r set: the operator keeps row r

  // Calls f(i, entry) for each entry of part k, in order. The entries
  // were stored past the caches, and chunks lie apart: while it goes
  // through a chunk, it fetches the one after it, the part's next or the
  // next part's first, an entry for each entry.
  template <std::size_t kStride, class F>
  void forEach(std::size_t k, F&& f) const {
    constexpr std::size_t kChunkBytes = PartEntries<kStride>::kChunkBytes;
    const std::size_t n = count[k];
    const std::vector<std::uint32_t>& mine = chunkOf[k];
    for (std::size_t c = 0, i = 0; i < n; ++c) {
      const char* e = chunks + mine[c] * kChunkBytes;
      const char* ahead = c + 1 < mine.size()                                 ? chunks + mine[c + 1] * kChunkBytes
                          : k + 1 < chunkOf.size() && !chunkOf[k + 1].empty() ? chunks + chunkOf[k + 1][0] * kChunkBytes
                                                                              : nullptr;
      const std::size_t end = std::min(n, i + kChunkEntries);
      for (; i < end; ++i, e += kStride) {
        if (ahead != nullptr) {
          __builtin_prefetch(ahead);
          ahead += kStride;
        }
        f(static_cast<std::uint32_t>(i), e);
      }
    }
  }
  // Clears `decided`, a bit for each of `rows` rows.
  void undecide(std::size_t rows) { decided.assignZeros((rows + 63) / 64); }
  // Sets row `row`'s bit in `decided`.
  void decide(std::uint32_t row) { decided[row / 64] |= std::uint64_t{1} << (row % 64); }
  // Sets row `row`'s bit in `decided` when `keep`, without a branch: where
  // rows are kept in no pattern, the processor would guess one wrong for
  // every other row.
  void decideIf(bool keep, std::uint32_t row) { decided[row / 64] |= std::uint64_t{keep} << (row % 64); }
};

// The rows a part of a partition aims at, both operands together: with the
// entries and its set, a part then takes about half of a second-level cache
// of a megabyte.
constexpr std::size_t kPartRows = 8192;
// The bytes (cells and end offsets) the held rows must take before they go
// through partitions where they repeat: below it they stay in the caches.
constexpr std::size_t kPartitionsFrom = std::size_t{1} << 20;
// The most bytes the entries of both operands may take. The blocks a call
// frees are kept for the next one only up to a bound (see freeBlock() in
// PodVector.h): past it, each call would have the kernel provide fresh
// pages for its entries, which costs about as much as writing them, and the
// one set serves rows that repeat that often from the caches.
constexpr std::size_t kMostPartitionBytes = std::size_t{128} << 20;
// Parts are numbered in 16 bits, and a part's set numbers its entries in 16
// bits (with 0 for an empty slot).
constexpr int kMostPartBits = 12;
constexpr std::size_t kMostPartEntries = 0xfffe;

// The bytes of a partition entry of a row whose column c holds a cell of
// longest[c] bytes: the hash's four, a length byte per column, the cells,
// the row's number.
std::size_t entryBytes(std::span<const std::size_t> longest) {
  std::size_t bytes = 8 + longest.size();
  for (const std::size_t n : longest) bytes += n;
  return bytes;
}

// Lays rows [0, rows) of `cols`, whose cells `cells` reads, out in `side`,
// in 2^bits parts, their hashes ANDed with `mask`: a block of rows is hashed
// and then written, while its cells are in the cache. Returns false, with
// `side` unusable, when a block's longest cells do not fit kStride bytes or
// memory is short.
template <std::size_t kStride, bool kWide>
bool layOut(const std::vector<Attribute>& cols, const NarrowTable& cells, std::size_t rows, int bits,
            std::uint64_t mask, PartSide* side) {
  const std::size_t parts = std::size_t{1} << bits;
  constexpr std::size_t kChunkBytes = PartEntries<kStride>::kChunkBytes;
  // Every part may leave its last chunk all but empty.
  const std::size_t most = rows / kChunkEntries + parts;
  if (!side->block.tryAssignFresh(most * kChunkBytes + kStride)) return false;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(side->block.data());
  side->chunks = side->block.data() + ((kStride - at % kStride) % kStride);
  side->chunkOf.assign(parts, {});
  side->count.assign(parts, 0);
  std::vector<char*> next(parts, nullptr);  // where each part's next entry goes, in its last chunk
  std::uint32_t taken = 0;                  // the chunks handed out
  std::array<std::uint64_t, kHashBlock> hash;
  std::array<char*, kHashBlock> to;               // where each row of a block goes
  std::vector<std::size_t> longest(cols.size());  // each column's longest cell so far
  for (std::size_t first = 0; first < rows; first += kHashBlock) {
    const std::size_t n = std::min(kHashBlock, rows - first);
    hashRows(cols, first, std::span(hash.data(), n), mask, longest);
    if (entryBytes(longest) > kStride) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = bits == 0 ? 0 : static_cast<std::size_t>(hash[i] >> (64 - bits));
      if (side->count[k]++ % kChunkEntries == 0) {
        side->chunkOf[k].push_back(taken);
        next[k] = side->chunks + taken++ * kChunkBytes;
      }
      to[i] = next[k];
      next[k] += kStride;
    }
#if DBMS_X86_VECTORS
    if constexpr (kWide) {
      cells.writeEntriesWide<kStride>(first, n, hash.data(), to.data());
      continue;
    }
#endif
    cells.writeEntries<kStride>(first, n, hash.data(), to.data());
  }
#if DBMS_X86_VECTORS
  // The entries were stored past the caches; reading them back must see them.
  if constexpr (kWide) _mm_sfence();
#endif
  return true;
}

// The set of one part: a slot holds an entry's number in its part plus one
// in its low 16 bits (0: empty), and bits 16 to 31 of its hash above them, so
// that most unequal entries are told apart without a compare. Linear
// probing, at most half full.
class PartSet {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Empties the set, with room for `entries` entries.
  void reset(std::size_t entries) {
    std::size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    slots_.assign(slots, 0);
    mask_ = slots - 1;
  }
  // The entry held that `same(number)` finds equal, walking from the home
  // slot of `low` (an entry's first 32 bits); or kNone, after holding
  // `number` at the empty slot that ends the walk when kInsert. REQUIRES:
  // number < kMostPartEntries.
  template <bool kInsert, class Same>
  std::uint32_t find(std::uint32_t low, std::uint32_t number, Same&& same) {
    const std::uint32_t tag = low & 0xffff0000u;
    for (std::size_t j = low & mask_;; j = (j + 1) & mask_) {
      const std::uint32_t s = slots_[j];
      if (s == 0) {
        if (kInsert) slots_[j] = tag | (number + 1);
        return kNone;
      }
      if ((s & 0xffff0000u) == tag && same((s & 0xffffu) - 1)) return (s & 0xffffu) - 1;
    }
  }

 private:
  std::vector<std::uint32_t> slots_;  // as above
  std::size_t mask_ = 0;              // the slots' count minus one
};

// Whether the entries at x and y, of kStride bytes, hold the same row: every
// byte but the row's number, the last four (the hash's are equal for equal
// rows).
template <std::size_t kStride>
[[gnu::always_inline]] inline bool sameEntry(const char* x, const char* y) {
  return detail::sameInLine(x, y, kStride - 4, kStride);
}
// The number of an entry's row, and (below) the low 32 bits of its hash.
[[gnu::always_inline]] inline std::uint32_t numberOf(const char* entry, std::size_t stride) {
  std::uint32_t number;
  std::memcpy(&number, entry + stride - sizeof number, sizeof number);
  return number;
}
[[gnu::always_inline]] inline std::uint32_t lowOf(const char* entry) {
  std::uint32_t low;
  std::memcpy(&low, entry, sizeof low);
  return low;
}

// Whether the first block of rows [0, rows) of `cols` repeats many of its
// rows, as judged by their hashes: a sixteenth or more of them, where most
// are distinct (rows that are few, each repeated many times, stay in the
// caches, where the lookups serve them well).
bool firstBlockRepeats(const std::vector<Attribute>& cols, std::size_t rows, std::uint64_t mask) {
  const std::size_t n = std::min(rows, kHashBlock);
  std::array<std::uint64_t, kHashBlock> hash;
  hashRows(cols, 0, std::span(hash.data(), n), mask, {});
  // The hashes seen, with the low bit set so that none is 0 (an empty slot).
  std::array<std::uint64_t, 2 * kHashBlock> seen{};
  std::size_t repeats = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t h = hash[i] | 1;
    for (std::size_t j = h & (seen.size() - 1);; j = (j + 1) & (seen.size() - 1)) {
      if (seen[j] == 0) {
        seen[j] = h;
        break;
      }
      if (seen[j] == h) {
        ++repeats;
        break;
      }
    }
  }
  return 16 * repeats >= n && 2 * repeats <= n;
}

// Whether the rows of `probe` that `held` holds too lie in `held` out of
// order, as judged by the hashes of a sample: kSpots runs of kSpotRows rows
// spread evenly over `held` (whose cells `cells` reads), met by the first
// kProbeRows rows of `probe`. In order (one operand a run of the other's
// rows, as appending to a table leaves them), the lookups read the held rows
// front to back, and the one set serves them at the pace of memory; out of
// order, each lookup waits on a held row at random, and partitions, which
// read every row in order, serve them sooner. Where the sample meets too few
// rows to tell, they count as in order. REQUIRES: heldRows < 2^32.
bool probesLandScattered(const std::vector<Attribute>& held, const NarrowTable& cells, std::size_t heldRows,
                         const std::vector<Attribute>& probe, std::size_t probeRows, std::uint64_t mask) {
  constexpr std::size_t kSpots = 256;
  constexpr std::size_t kSpotRows = 16;
  constexpr std::size_t kProbeRows = 4 * kHashBlock;
  // Fewer rows met than this leave their order to chance.
  constexpr std::size_t kFewestMet = 8;
  const std::size_t spacing = std::max(kSpotRows, (heldRows + kSpots - 1) / kSpots);
  // The spots lie in memory, each a few lines a column: their offsets are
  // fetched, then their cells, so that the misses overlap.
  for (std::size_t first = 0; first < heldRows; first += spacing) {
    cells.fetchEnds(first);
    cells.fetchEnds(std::min(heldRows, first + kSpotRows) - 1);
  }
  for (std::size_t first = 0; first < heldRows; first += spacing) {
    for (std::size_t r = first; r < std::min(heldRows, first + kSpotRows); r += kSpotRows / 4) cells.fetchCells(r);
  }
  // The sample: slot j holds bits 33 to 63 of a row's hash, with the top bit
  // set so that no slot holding a row is 0 (empty), above its row's number.
  constexpr std::size_t kSlots = 2 * kSpots * kSpotRows;
  std::vector<std::uint64_t> seen(kSlots, 0);
  // The slot that holds the row of hash h, or the empty one where it would go.
  auto slotOf = [&](std::uint64_t h) {
    const std::uint64_t tag = (h >> 33) | 0x80000000u;
    std::size_t j = h & (kSlots - 1);
    while (seen[j] != 0 && seen[j] >> 32 != tag) j = (j + 1) & (kSlots - 1);
    return std::pair(j, tag);
  };
  std::array<std::uint64_t, kHashBlock> hash;
  for (std::size_t first = 0; first < heldRows; first += spacing) {
    const std::size_t n = std::min(kSpotRows, heldRows - first);
    hashRows(held, first, std::span(hash.data(), n), mask, {});
    for (std::size_t i = 0; i < n; ++i) {
      const auto [j, tag] = slotOf(hash[i]);
      if (seen[j] == 0) seen[j] = tag << 32 | (first + i);
    }
  }
  // A row met counts as in order when it lies after the one met before it.
  std::size_t met = 0;
  std::size_t inOrder = 0;
  std::uint64_t last = 0;
  const std::size_t probed = std::min(probeRows, kProbeRows);
  for (std::size_t first = 0; first < probed; first += kHashBlock) {
    const std::size_t n = std::min(kHashBlock, probed - first);
    hashRows(probe, first, std::span(hash.data(), n), mask, {});
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t s = seen[slotOf(hash[i]).first];
      if (s == 0) continue;
      const std::uint64_t row = s & 0xffffffffu;
      if (met++ > 0 && row > last) ++inOrder;
      last = row;
    }
  }
  return met >= kFewestMet && 4 * inOrder < 3 * (met - 1);
}

// Lays both operands out in *side1 and *side2 for a union (heldIsFirst: it
// holds the rows of `first`) or a difference (which holds those of
// `second`), where `options` and the rows call for it
// (RowSetOptions::partitions); returns the entries' stride, or 0 where the
// operands take the one set.
std::size_t partitionsFor(const Relation& first, const Relation& second, const NarrowTable& cells1,
                          const NarrowTable& cells2, std::size_t rows1, std::size_t rows2, bool heldIsFirst,
                          const RowSetOptions& options, PartSide* side1, PartSide* side2) {
  using Partitions = RowSetOptions::Partitions;
  const std::vector<Attribute>& cols = first.attributes();
  // An entry numbers its row in 32 bits.
  constexpr std::size_t kMostRows = std::numeric_limits<std::uint32_t>::max();
  if (options.partitions == Partitions::kNever || cols.empty() || cols.size() > kMaxEntryColumns || rows1 > kMostRows ||
      rows2 > kMostRows) {
    return 0;
  }
  // Whether the rows must yet be found to land out of order.
  bool lookForScattered = false;
  if (options.partitions == Partitions::kWhereReadsScatter) {
    const NarrowTable& held = heldIsFirst ? cells1 : cells2;
    const std::size_t heldRows = heldIsFirst ? rows1 : rows2;
    const Relation& heldTable = heldIsFirst ? first : second;
    const std::size_t heldBytes = held.footprint(heldRows);
    if (heldBytes < kPartitionsFrom) return 0;
    // Rows that land out of order are looked for only where the look costs
    // little beside the lookups (RowSetOptions::scatteredFrom), and where
    // the entries could fit. A difference keeps the one set for them:
    // through its parts, which decide the rows of both operands, it took
    // about as long as through its lookups, and would pay for the look.
    if (!firstBlockRepeats(heldTable.attributes(), heldRows, options.hashMask)) {
      lookForScattered =
          heldIsFirst && heldBytes >= options.scatteredFrom && (rows1 + rows2) * 32 <= kMostPartitionBytes;
      if (!lookForScattered) return 0;
    }
  }
  // The stride that the first block of each operand fits; a later block
  // that does not fit sends both operands to the one set.
  std::vector<std::size_t> longest(cols.size());
  std::array<std::uint64_t, kHashBlock> hash;
  hashRows(cols, 0, std::span(hash.data(), std::min(rows1, kHashBlock)), options.hashMask, longest);
  hashRows(second.attributes(), 0, std::span(hash.data(), std::min(rows2, kHashBlock)), options.hashMask, longest);
  const std::size_t bytes = entryBytes(longest);
  const std::size_t stride = bytes <= 32 ? 32 : bytes <= 64 ? 64 : 0;
  if (stride == 0 || (rows1 + rows2) * stride > kMostPartitionBytes) return 0;
  if (lookForScattered &&
      !probesLandScattered(first.attributes(), cells1, rows1, second.attributes(), rows2, options.hashMask)) {
    return 0;
  }
  const std::size_t total = rows1 + rows2;
  int bits = 0;
  while (bits < kMostPartBits && (total >> bits) > kPartRows) ++bits;
  const std::size_t parts = std::size_t{1} << bits;
  auto lay = [&](auto stride, auto wide) {
    return layOut<decltype(stride)::value, decltype(wide)::value>(cols, cells1, rows1, bits, options.hashMask, side1) &&
           layOut<decltype(stride)::value, decltype(wide)::value>(second.attributes(), cells2, rows2, bits,
                                                                  options.hashMask, side2);
  };
  using S32 = std::integral_constant<std::size_t, 32>;
  using S64 = std::integral_constant<std::size_t, 64>;
  const bool wide = options.vectorEntries && detail::hasMaskedByteVectors();
  const bool laid = stride == 32 ? (wide ? lay(S32{}, std::true_type{}) : lay(S32{}, std::false_type{}))
                                 : (wide ? lay(S64{}, std::true_type{}) : lay(S64{}, std::false_type{}));
  if (!laid) return 0;
  // A part's set numbers its entries in 16 bits: rows whose hashes put more
  // in one part (many copies of a few rows) take the one set.
  for (std::size_t k = 0; k < parts; ++k) {
    if (side1->count[k] + side2->count[k] > kMostPartEntries) return 0;
  }
  return stride;
}

// Lists in *runs, in row order, the rows whose bits are set in `bits` (row
// r's is bit r % 64 of bits[r / 64]).
template <class Word>
void listRows(const PodVector<std::uint64_t>& bits, RunList<Word>* runs) {
  for (std::size_t w = 0; w < bits.size(); ++w) runs->addBits(w * 64, bits[w]);
}

// A union through partitions: decides each row of `second` that equals no
// row of `first` and no earlier row of `second`.
template <std::size_t kStride>
void unionParts(const PartSide& side1, PartSide& side2, std::size_t rows2) {
  PartSet set;
  side2.undecide(rows2);
  for (std::size_t k = 0; k < side1.count.size(); ++k) {
    const std::uint32_t n1 = side1.count[k];
    const std::uint32_t n2 = side2.count[k];
    // Entries of `first` are numbered from 0, those of `second` after them.
    const PartEntries<kStride> held1{side1.chunks, side1.chunkOf[k].data()};
    const PartEntries<kStride> held2{side2.chunks, side2.chunkOf[k].data()};
    auto entryOf = [&](std::uint32_t i) { return i < n1 ? held1[i] : held2[i - n1]; };
    set.reset(n1 + n2);
    side1.template forEach<kStride>(k, [&](std::uint32_t i, const char* e) {
      set.find<true>(lowOf(e), i, [&](std::uint32_t j) { return sameEntry<kStride>(entryOf(j), e); });
    });
    side2.template forEach<kStride>(k, [&](std::uint32_t i, const char* e) {
      if (set.find<true>(lowOf(e), n1 + i, [&](std::uint32_t j) { return sameEntry<kStride>(entryOf(j), e); }) ==
          PartSet::kNone) {
        side2.decide(numberOf(e, kStride));
      }
    });
  }
}

// A difference through partitions: decides each row of `first` that equals
// no row of `second`, and each row of `second` that equals none of `first`.
template <std::size_t kStride>
void differenceParts(PartSide& side1, PartSide& side2, std::size_t rows1, std::size_t rows2) {
  PartSet set;
  side1.undecide(rows1);
  side2.undecide(rows2);
  std::vector<std::uint32_t> firstOf;  // for each entry of `second` in the part, the first entry equal to it
  std::vector<std::uint32_t> rowOf;    // for each entry of `second` in the part, its row
  // For each first entry of `second`, whether an entry of `first` equals
  // it; one more, which the entries of `first` that find none mark.
  std::vector<std::uint8_t> met;
  for (std::size_t k = 0; k < side1.count.size(); ++k) {
    const std::uint32_t n2 = side2.count[k];
    set.reset(n2);
    firstOf.resize(n2);
    rowOf.resize(n2);
    met.assign(n2 + 1, 0);
    const PartEntries<kStride> held{side2.chunks, side2.chunkOf[k].data()};
    side2.template forEach<kStride>(k, [&](std::uint32_t i, const char* e) {
      const std::uint32_t j =
          set.find<true>(lowOf(e), i, [&](std::uint32_t h) { return sameEntry<kStride>(held[h], e); });
      firstOf[i] = j == PartSet::kNone ? i : j;
      rowOf[i] = numberOf(e, kStride);
    });
    side1.template forEach<kStride>(k, [&](std::uint32_t, const char* e) {
      const std::uint32_t j =
          set.find<false>(lowOf(e), 0, [&](std::uint32_t h) { return sameEntry<kStride>(held[h], e); });
      const bool none = j == PartSet::kNone;
      side1.decideIf(none, numberOf(e, kStride));
      met[none ? n2 : j] = 1;
    });
    for (std::uint32_t i = 0; i < n2; ++i) side2.decideIf(met[firstOf[i]] == 0, rowOf[i]);
  }
}

template <class Word, class Table>
Relation unionRows(const Relation& first, const Relation& second, const Table& cells1, const Table& cells2,
                   const RowSetOptions& options) {
  const Operands<Table> ops{cells1, cells2, first.completeRows()};
  const std::size_t rows2 = second.completeRows();
  if constexpr (std::is_same_v<Table, NarrowTable>) {
    PartSide side1, side2;
    if (const std::size_t stride =
            partitionsFor(first, second, cells1, cells2, ops.rows1, rows2, true, options, &side1, &side2)) {
      if (stride == 32) {
        unionParts<32>(side1, side2, rows2);
      } else {
        unionParts<64>(side1, side2, rows2);
      }
      RunList<Word> taken(rows2 / 2 + 1);
      listRows(side2.decided, &taken);
      return unionResult(first, second, ops.rows1, taken);
    }
  }
  // Every distinct row of `first`, then each row of `second` that is new:
  // the rows of `second` taken so far are held too, as a scan of the growing
  // result would meet them.
  RowSet<Word> seen(ops.rows1 + rows2, !options.flagsWhenRepeated);
  HeldCopies copies;  // of the rows held in `seen`
  copies.copyable = ops.rows1;
  auto none = [](auto, auto) {};
  lookUpAll<true>(seen, copies, ops, first.attributes(), cells1, ops.rows1, 0, options, none, none);
  RunList<Word> taken(rows2 / 2 + 1);  // the rows of `second` that are new, numbered in it
  lookUpAll<true>(seen, copies, ops, second.attributes(), cells2, rows2, ops.rows1, options, none,
                  [&](std::size_t from, std::uint64_t bits) { taken.addBits(from, bits); });
  return unionResult(first, second, ops.rows1, taken);
}

template <class Word, class Table>
Relation differenceRows(const Relation& first, const Relation& second, const Table& cells1, const Table& cells2,
                        const RowSetOptions& options) {
  const std::size_t rows1 = first.completeRows();
  const std::size_t rows2 = second.completeRows();
  if constexpr (std::is_same_v<Table, NarrowTable>) {
    PartSide side1, side2;
    if (const std::size_t stride =
            partitionsFor(first, second, cells1, cells2, rows1, rows2, false, options, &side1, &side2)) {
      if (stride == 32) {
        differenceParts<32>(side1, side2, rows1, rows2);
      } else {
        differenceParts<64>(side1, side2, rows1, rows2);
      }
      RunList<Word> onlyFirst(rows1 / 2 + 1);
      RunList<Word> onlySecond(rows2 / 2 + 1);
      listRows(side1.decided, &onlyFirst);
      listRows(side2.decided, &onlySecond);
      return differenceResult(first, second, rows1, onlyFirst, onlySecond);
    }
  }
  // The set holds the rows of `second` only, numbered from 0: every distinct
  // one, held by its first row. A row of `first` that finds one is in
  // `second`, and clears that first row's bit in `kept`; one that finds none
  // is not in `second`, and is not held either, as no later lookup needs it.
  // A row of `second` is in `first` when its first row's bit is clear: the
  // bits are read in cache rather than in the table, and the rows of
  // `second` kept are read off them a word at a time. Only the rows that
  // repeat an earlier one, few in most tables, take another row's bit.
  const Operands<Table> held{cells2, cells2, 0};
  RowSet<Word> set(rows2, !options.flagsWhenRepeated);
  HeldCopies copies;  // of the rows held in `set`
  copies.copyable = rows2;
  struct Repeat {
    Word row;    // a row of `second` equal to an earlier one
    Word first;  // the first row equal to it
  };
  // Room for the most repeats there can be, taken at once. A list that
  // grows takes fresh pages, which the host provides slowly, for each part
  // it grows by; one block of this size is only mapped, costs nothing past
  // the repeats written, and in a loop of differences is a block freed by
  // the one before (see PodVector.h).
  PodVector<Repeat> repeats;
  repeats.reserve(rows2);
  lookUpAll<true>(
      set, copies, held, second.attributes(), cells2, rows2, 0, options,
      [&](std::size_t r, std::size_t row) {
        repeats.push_back(Repeat{static_cast<Word>(r), static_cast<Word>(row)});
      },
      [](std::size_t, std::uint64_t) {});
  const std::size_t words = (rows2 + 63) / 64;
  PodVector<std::uint64_t> kept;  // bit r: row r of `second` is not in `first`
  kept.resize(words);
  setRowBits(kept.data(), rows2);
  RunList<Word> onlyFirst(rows1 / 2 + 1);  // rows1 fits a Word too (see differenceOf)
  lookUpAll<false>(
      set, copies, held, first.attributes(), cells1, rows1, 0, options,
      [&](std::size_t, std::size_t row) { kept[row / 64] &= ~(std::uint64_t{1} << (row % 64)); },
      [&](std::size_t from, std::uint64_t bits) { onlyFirst.addBits(from, bits); });
  // A repeat's own bit was never cleared (only first rows are found); it
  // takes its first row's, which no repeat changes. The repeats come in row
  // order, so those of one word are set in a register and the word is
  // written once: a store per repeat would make each wait for the one
  // before it, which wrote the same word.
  for (std::size_t i = 0; i < repeats.size();) {
    const std::size_t w = repeats[i].row / 64;
    std::uint64_t word = kept[w];
    for (; i < repeats.size() && repeats[i].row / 64 == w; ++i) {
      const Repeat& rep = repeats[i];
      const unsigned at = rep.row % 64;
      const std::uint64_t keep = kept[rep.first / 64] >> (rep.first % 64) & 1;
      word = (word & ~(std::uint64_t{1} << at)) | keep << at;
    }
    kept[w] = word;
  }
  RunList<Word> onlySecond(rows2 / 2 + 1);
  listRows(kept, &onlySecond);
  return differenceResult(first, second, rows1, onlyFirst, onlySecond);
}

// Calls f with the cells of both operands as NarrowTable where every column
// of both keeps 32-bit offsets, as AttributeTable otherwise.
template <class F>
Relation withCells(const Relation& first, const Relation& second, F&& f) {
  NarrowTable narrow1, narrow2;
  if (NarrowTable::of(first.attributes(), &narrow1) && NarrowTable::of(second.attributes(), &narrow2)) {
    return f(narrow1, narrow2);
  }
  return f(AttributeTable{&first.attributes()}, AttributeTable{&second.attributes()});
}

}  // namespace

Relation unionOf(Relation first, Relation second, const RowSetOptions& options) {
  Output out;
  return unionOf(std::move(first), std::move(second), out, options);
}

Relation unionOf(Relation first, Relation second, Output& out, const RowSetOptions& options) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out.fail(ErrorCode::kNotUnionCompatible,
             "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n");
    return first;
  }
  const std::size_t rows = first.completeRows() + second.completeRows();
  return withCells(first, second, [&](const auto& cells1, const auto& cells2) {
    return !options.wideSlots && RowSet<std::uint32_t>::fits(rows)
               ? unionRows<std::uint32_t>(first, second, cells1, cells2, options)
               : unionRows<std::uint64_t>(first, second, cells1, cells2, options);
  });
}

Relation differenceOf(Relation first, Relation second, const RowSetOptions& options) {
  Output out;
  return differenceOf(std::move(first), std::move(second), out, options);
}

Relation differenceOf(Relation first, Relation second, Output& out, const RowSetOptions& options) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out.fail(ErrorCode::kNotUnionCompatible,
             "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n");
    return first;
  }
  return withCells(first, second, [&](const auto& cells1, const auto& cells2) {
    // The rows of the result are listed in Words, the rows of `first` too.
    const bool narrow = !options.wideSlots && RowSet<std::uint32_t>::fits(second.completeRows()) &&
                        first.completeRows() <= std::numeric_limits<std::uint32_t>::max();
    return narrow ? differenceRows<std::uint32_t>(first, second, cells1, cells2, options)
                  : differenceRows<std::uint64_t>(first, second, cells1, cells2, options);
  });
}

Relation productOf(Relation first, Relation second) {
  std::size_t rows1 = first.completeRows();
  std::size_t rows2 = second.completeRows();
  std::vector<Attribute> cols = first.shape("TEMP").getAttributes();
  for (Attribute& c : second.shape("").getAttributes()) cols.push_back(std::move(c));
  // Row i * rows2 + j is row i of first followed by row j of second. Built a
  // column at a time: each cell of a left column repeats rows2 times in a
  // row, and each right column repeats whole rows1 times.
  std::size_t left = first.attributes().size();
  for (std::size_t c = 0; c < left; ++c) {
    const Attribute& src = first.attributes()[c];
    for (std::size_t i = 0; i < rows1; ++i) cols[c].appendRepeated(src, i, rows2);
  }
  const RowRun<std::size_t> all{0, rows2};
  for (std::size_t c = 0; c < second.attributes().size(); ++c) {
    const RunsOf<Attribute> part[] = {{&second.attributes()[c], std::span(&all, 1)}};
    for (std::size_t i = 0; i < rows1; ++i) cols[left + c].appendRuns<std::size_t>(part);
  }
  return Relation("TEMP", std::move(cols));
}

}  // namespace dbms
