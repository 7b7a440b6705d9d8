#pragma once

// Storage of one column. Attribute holds a column's name, type text, key
// flag, declared width and cells; CellScan is the read-only view of a
// column's cells through which loops over many of them (the set operators'
// row hashes and compares) read its bytes and offsets; RowRun and RunsOf name
// the stretches of rows that appends take from their sources.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Fatal.h"
#include "PodVector.h"

namespace dbms {

class Output;

// Rows [first, first + count) of a table. The rows an operator keeps from
// an operand mostly come in long stretches, which a list of runs names in a
// few words where a list of rows takes a word per row, and which are copied
// as whole blocks of bytes.
template <class Row>
struct RowRun {
  Row first;  // the run's first row
  Row count;  // the rows it holds
};

// One source's share of an append from several sources: runs of its rows,
// taken in order. The source is a table (Relation::appendRuns) or a column
// (Attribute::appendRuns); Row is std::size_t, or std::uint32_t where the
// rows are few enough and a list of runs at half the memory pays.
template <class Source, class Row = std::size_t>
struct RunsOf {
  const Source* src;                  // the table or column the rows come from
  std::span<const RowRun<Row>> runs;  // the runs taken from it, in order
};

// The rows the runs hold together. Ends the call (indexOutOfRange(),
// Fatal.h) where a run reaches past a source of n rows: a caller's bug, which
// would read past the source's cells. `op` names the append.
template <class Row>
std::size_t checkRuns(const char* op, std::span<const RowRun<Row>> runs, std::size_t n);

class CellScan;

namespace detail {
// The largest cell end offset a column keeps in 32 bits (see faults).
#if DBMS_TEST_SEAMS
inline std::uint64_t narrowEndLimit = UINT32_MAX;
#else
// One name in both builds, though a constant here.
// NOLINTNEXTLINE(readability-identifier-naming)
inline constexpr std::uint64_t narrowEndLimit = UINT32_MAX;
#endif
}  // namespace detail

// Attribute is one column of a table: a name, a type text, a primary-key
// flag, a declared width and an ordered list of cells, one per row.
//
// Every cell is a string whatever the type says; the column never parses a
// cell or checks it against the type or the width. The type text is free text
// and matters in one place only: display() prints "(width)" after it when it
// is exactly "VARCHAR". The width is fixed at construction.
//
// The cells live back to back in one byte block, with the end offset of each
// cell in a second block, so a column of a million cells costs two
// allocations rather than a million. The offsets take 32 bits each while the
// bytes fit 4 GiB, which halves the memory a bulk load must have the kernel
// zero for them, and 64 bits from the cell that passes that size on.
//
// The accessors come in the two tiers Relation describes. The copying tier
// (getName, getType, operator[], getValues, getSize, with int indexes) is the
// column's original interface: each call returns a new value. The view tier
// (name, type, cell, cellCount, with std::size_t indexes) returns references
// and views into the column, valid until the column next changes.
//
// Copies behave as deep copies: a copy never sees a later change of the
// original, nor the original a change of the copy. Underneath, a copy shares
// the cell blocks with its original and copies them only when one of the two
// first changes its cells (copy on write), so passing a column or a table of
// a million rows by value costs a few allocations, not a pass over its
// cells. Every change of the cells goes through a member function that
// un-shares first, so a change made through a pointer to a stored column
// (Relation::getAttributeByName) reaches that column only. The share count
// is atomic, so copies may be used on other threads as deep copies could
// (DBEngine.h states the threads).
//
// Cell indexes count from 0. An index outside the cells is a caller's bug:
// the accessors stop the process with a message on standard error instead of
// reading memory that is not a cell.
class Attribute {
 public:
  // An unnamed column with an empty type text, not a key, width 0, no cells.
  Attribute() = default;
  // A column with width 0 and no cells.
  Attribute(std::string name, std::string type, bool key);
  // A column with the given declared width and no cells.
  Attribute(std::string name, std::string type, bool key, int width);

  // Appends one cell after the last. `cell` may view a cell of this column
  // (the block's growth moves it, and it is read where it went). Inline: a
  // bulk load adds cell after cell to a column it alone holds, and that
  // path skips own()'s tests.
  void addCell(std::string_view cell) { (cells_ && soleHolder() ? *cells_ : own(1, cell.size())).add(cell); }
  // addCell() where that leaves the column's byte block where it is, so
  // that every view into its cells stays valid; returns whether the cell
  // was added. It adds nothing when the block must grow, or be copied away
  // from another column that shares it. A column that never held a cell has
  // no block to view, and always adds.
  bool addCellInPlace(std::string_view cell) {
    if (!cells_) {
      addCell(cell);
      return true;
    }
    if (!soleHolder()) return false;
    Cells& c = *cells_;
    if (c.bytes.capacity() - c.bytes.size() < cell.size()) return false;
    c.add(cell);
    return true;
  }
  // Removes cell i; the cells behind it move up one place.
  // REQUIRES: 0 <= i < getSize().
  void removeCell(int i);
  // A copy of cell i. REQUIRES: 0 <= i < getSize().
  std::string operator[](int i) const;
  // Cell i without a copy; valid until the column next changes.
  // REQUIRES: 0 <= i < getSize().
  std::string_view cell(std::size_t i) const;
  // A copy of every cell, in row order.
  std::vector<std::string> getValues() const;

  std::string getName() const { return name_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  std::string getType() const { return type_; }
  const std::string& type() const { return type_; }
  bool isKey() const { return key_; }
  int getWidth() const { return width_; }
  // The number of cells.
  int getSize() const { return static_cast<int>(cellCount()); }
  std::size_t cellCount() const { return cells_ ? cells_->count() : 0; }

  // Removes every cell; name, type, key flag and width stay.
  void clearAllValues();

  // Appends the cells of every part's runs, part after part, sizing the
  // blocks once. A part's source may be this column. A column without
  // cells that takes every cell of one source as one run shares that
  // source's blocks instead, as a copy does. REQUIRES: every run lies within
  // its source's cells. Instantiated for std::uint32_t and std::size_t rows.
  template <class Row>
  void appendRuns(std::span<const RunsOf<Attribute, Row>> parts);
  // Appends cell rows[k] of src for each k, in order, sizing the blocks
  // once: the rows a selection keeps, mostly apart. src may be this column.
  // REQUIRES: every rows[k] < src.cellCount().
  void appendRows(const Attribute& src, std::span<const std::size_t> rows);
  // Appends cell i of src n times. src may be this column.
  // REQUIRES: i < src.cellCount() when n > 0.
  void appendRepeated(const Attribute& src, std::size_t i, std::size_t n);

  // The row numbers i < n, ascending, whose cell equals `value` exactly,
  // appended to *rows. REQUIRES: n <= cellCount().
  void findEqual(std::string_view value, std::size_t n, std::vector<std::size_t>* rows) const;

  // Prints the column in its display form to `out`: a line of 13 hyphens,
  // the name, the type line, an empty line, one line per cell, 13 hyphens
  // again. Without an Output, to standard output through one of the call's
  // own, flushed before it returns.
  void display(Output& out) const;
  void display() const;
  // Prints the type as every listing shows it, with no line break: the type
  // text, then "(width)" when the text is exactly "VARCHAR".
  void displayType(Output& out) const;

 private:
  friend class CellScan;
  friend class Relation;

  // appendRuns() of runs that checkRuns() passed, `cells` rows in all: a
  // table's append checks its runs once for all its columns.
  template <class Row>
  void appendCheckedRuns(std::span<const RunsOf<Attribute, Row>> parts, std::size_t cells);

  template <class End>
  void displayCells(const End* ends, std::size_t n, Output& o) const;
  // The cell blocks, shared by a column and its unchanged copies.
  // The offsets are in `narrow` while isWide is false, and in `wide` (with
  // narrow empty) from the first end past detail::narrowEndLimit on; a
  // column never goes back to narrow, short of being cleared.
  struct Cells {
    std::size_t count() const { return isWide ? wide.size() : narrow.size(); }
    std::uint64_t end(std::size_t i) const { return isWide ? wide[i] : narrow[i]; }
    // Offsets the block of the current width holds room for.
    std::size_t offsetCapacity() const { return isWide ? wide.capacity() : narrow.capacity(); }
    void pushEnd(std::uint64_t e) {
      if (!isWide && e <= detail::narrowEndLimit) {
        narrow.push_back(static_cast<std::uint32_t>(e));
      } else {
        pushWide(e);
      }
    }
    void pushWide(std::uint64_t e);
    // Appends one cell. The end is worked out before the bytes are stored:
    // read back after a store through a char pointer, the size would be
    // loaded again.
    void add(std::string_view cell) {
      const std::size_t end = bytes.size() + cell.size();
      bytes.append(cell.data(), cell.size());
      pushEnd(end);
    }
    // Makes room for `cells` more offsets, up to `last`: widened first when
    // `last` does not fit 32 bits.
    void reserveEnds(std::size_t cells, std::uint64_t last);
    // Makes room for `cells` more offsets of the current width.
    void reserveOffsets(std::size_t cells);
    // Moves the offsets to `wide`.
    void widen();
    // Calls f with a pointer to the first offset, as const std::uint32_t* or
    // const std::uint64_t*: loops over many offsets are compiled for each.
    template <class F>
    decltype(auto) visit(F&& f) const {
      return isWide ? f(static_cast<const std::uint64_t*>(wide.data()))
                    : f(static_cast<const std::uint32_t*>(narrow.data()));
    }
    // The same with room for n more offsets, written through the pointer
    // from the old count on (the count grows by n). REQUIRES: the ends to be
    // written fit the current width (reserveEnds() saw the last).
    template <class F>
    void extend(std::size_t n, F&& f) {
      if (isWide) {
        const std::size_t at = wide.size();
        wide.resize(at + n);
        f(wide.data() + at);
      } else {
        const std::size_t at = narrow.size();
        narrow.resize(at + n);
        f(narrow.data() + at);
      }
    }
    void clear();

    // Every cell's bytes, back to back, in row order. The one rule of its
    // spare room: an append that copies short cells as whole blocks
    // (detail::copyPiece, and appendRuns' fixed blocks of a run) first makes
    // the block's capacity reach a block past the cells it adds (own(cells,
    // bytes + kBlock), or the larger block), so a block copied past a cell's
    // end stays inside the block, and the next cell overwrites it; the
    // copies are handed that capacity and check it.
    detail::PodVector<char> bytes;
    detail::PodVector<std::uint32_t> narrow;  // end offset in bytes of each cell, while all fit 32 bits
    detail::PodVector<std::uint64_t> wide;    // end offset in bytes of each cell, once one does not
    bool isWide = false;                      // which of the two holds the offsets
  };

  const char* bytes() const { return cells_ ? cells_->bytes.data() : nullptr; }
  std::size_t storedBytes() const { return cells_ ? cells_->bytes.size() : 0; }
  std::size_t begin(std::size_t i) const { return i == 0 ? 0 : cells_->end(i - 1); }
  // The cells for a change: un-shared (copied when another column holds
  // them too) and with room for `cells` more cells of `bytes` more bytes.
  Cells& own(std::size_t cells, std::size_t bytes);
  // Whether no other column holds this one's blocks. REQUIRES: cells_.
  bool soleHolder() const {
    if (cells_.use_count() != 1) return false;
    // The count is read without ordering: the fence orders this column's
    // coming writes after the reads another copy made before it let go of
    // the blocks (on another thread, when copies are used from two).
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }
  void checkIndex(long long i, const char* op) const;

  std::shared_ptr<Cells> cells_;  // null while the column never held a cell
  std::string name_;              // the column's name
  std::string type_;              // the type text, verbatim ("INTEGER", "VARCHAR", "VARCHAR(20)")
  bool key_ = false;              // part of the table's primary key; stored, never enforced
  int width_ = 0;                 // declared VARCHAR width; 0 when none was declared
};

// CellScan is a read-only view of one column's cells, for loops that read
// many cells of a column that does not change meanwhile: the set operators'
// row hashes and compares. It gives the column's raw bytes and end offsets
// where they are 32-bit, compares two cells, and mixes the hashes of a
// stretch of cells into a block of row hashes (which foldRowHashes() ends);
// equal cells hash alike whichever column holds them and whatever the width
// of its offsets. It is one pointer, made and copied for free, and it and
// whatever it hands out are valid until the column next changes or is
// destroyed.
class CellScan {
 public:
  explicit CellScan(const Attribute& column) : column_(&column) {}

  // The column's bytes and 32-bit end offsets: false, with nothing set, when
  // its offsets are 64-bit. A column without cells gives null pointers. Cell
  // i runs from ends[i - 1] (0 for the first) to ends[i]; *stored bytes are
  // readable at *data, the last cell's end or more.
  bool narrowCells(const char** data, const std::uint32_t** ends, std::size_t* stored) const {
    const Attribute& a = *column_;
    if (a.cells_ && a.cells_->isWide) return false;
    *data = a.bytes();
    *ends = a.cells_ ? a.cells_->narrow.data() : nullptr;
    *stored = a.storedBytes();
    return true;
  }
  // Whether cell i equals cell j of other's column. REQUIRES: both exist.
  bool sameCell(std::size_t i, const CellScan& other, std::size_t j) const {
    const Attribute& x = *column_;
    const Attribute& y = *other.column_;
    const std::size_t b = x.begin(i);
    const std::size_t ob = y.begin(j);
    const std::size_t len = x.cells_->end(i) - b;
    if (len != y.cells_->end(j) - ob) return false;
    // Cells are short: overlapping words inline cost less than a memcmp
    // call, and unlike a loop over the last bytes they take no branch that
    // depends on the length.
    return detail::sameBytes(std::string_view(x.bytes() + b, len), std::string_view(y.bytes() + ob, len));
  }
  // Mixes a hash of cell first + k into hash[k] for every k < hash.size().
  // When `findLongest`, returns the length of the longest of those cells
  // (found in the pass over their offsets that a block of hashes makes
  // anyway, at a little more cost), else 0. REQUIRES: first + hash.size()
  // <= the column's cellCount().
  std::size_t mixCellHashes(std::size_t first, std::span<std::uint64_t> hash, bool findLongest = false) const;
  // The same as a.mixCellHashes(first, hash), then b's, in one pass; returns
  // the longest cell of a's and of b's when `findLongest`, else zeros.
  static std::pair<std::size_t, std::size_t> mixCellHashes(const CellScan& a, const CellScan& b, std::size_t first,
                                                           std::span<std::uint64_t> hash, bool findLongest = false);
  // Ends each of the row hashes that mixCellHashes() built: folds its
  // halves together, so that its low bits and its high ones each take from
  // all of it, and ANDs it with `mask`.
  static void foldRowHashes(std::span<std::uint64_t> hash, std::uint64_t mask);

 private:
  // Calls f(HashedCells) for cells [first, first + n). REQUIRES: they exist.
  template <class F>
  void hashedCells(std::size_t first, std::size_t n, F&& f) const;

  const Attribute* column_;  // the column read
};

#if DBMS_TEST_SEAMS
// A seam for tests of the 64-bit cell offsets, which a column otherwise
// takes only past 4 GiB of cells. Compiled only into builds with tests or
// fuzzers (DBMS_TEST_SEAMS), never into the library a host installs.
namespace faults {
// Columns take 64-bit offsets from the first cell that ends past `limit`
// bytes (at most, and by default, 2^32 - 1); 0 makes them wide from the
// first cell with a byte.
void setNarrowEndLimit(std::uint64_t limit);
}  // namespace faults
#endif

}  // namespace dbms
