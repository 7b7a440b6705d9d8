#pragma once

// Union, difference and cross product: the operators that combine the rows
// of two whole tables, and the row set on which union and difference give
// exactly the rows of their nested-loop definitions in expected linear time.
// Built on storage alone; the engine's setUnion, setDiff and crossProduct
// hand their operands here, and this unit reads and changes nothing else.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Attribute.h"
#include "PodVector.h"
#include "Relation.h"

namespace dbms {

// How union and difference hold their rows. The defaults are the engine's;
// tests pass others to reach, on a few rows, the paths that real data
// reaches rarely or only at sizes no test can afford.
struct RowSetOptions {
  // Every row hash is ANDed with it: 0 gives every row the same hash and 1
  // two hashes, so that every lookup must tell rows apart by their cells.
  std::uint64_t hashMask = ~std::uint64_t{0};
  // Hold rows in 64-bit slots, and list the rows of the result in 64-bit
  // numbers, whatever the size of the operands; otherwise only a union of
  // 2^24 rows or more together, or a difference whose `second` has that
  // many (or whose `first` has 2^32 rows or more), uses them.
  bool wideSlots = false;
  // How many bytes (cells and end offsets) the held rows of an operand must
  // take before they get copies of a cache line each, once many rows find
  // their equal rows among them in scattered order: an operand that fits a
  // second-level cache (a megabyte, on the machines we measure) serves a
  // row read at random too soon to pay for a pass through it, but past it
  // each such row waits on the third-level cache, for a line or two of each
  // column. 0 lets an operand of any size get them.
  std::size_t lineCopiesFrom = std::size_t{1} << 20;
  // Hold rows without the two flag bits that let rows found again get packed
  // copies until the holding operand's own lookups find a block of many
  // repeats, whatever room the slots have: the path of sets of 2^22 to 2^23
  // rows in 32-bit slots, which have room for the flags only at the cost of
  // a bit of tag (see detail::RowSet).
  bool flagsWhenRepeated = false;
  // When union and difference lay every row of both operands out in hash
  // partitions, each decided in a set of its own that fits the caches,
  // instead of looking them up in one set: where the held operand takes a
  // megabyte or more and the lookups would read most held rows at random
  // (the first block of its rows repeats many of them, or, for a union, a
  // sample of the rows of `second` that `first` holds too lies in it out of
  // order), always, or never. Either way only tables of at most 8 columns with
  // 32-bit cell offsets whose rows fit 56 bytes with a byte per cell can;
  // the others, and operands whose parts come out too uneven, take the one
  // set.
  enum class Partitions { kWhereReadsScatter, kAlways, kNever };
  Partitions partitions = Partitions::kWhereReadsScatter;
  // Lay the partitions' rows out with the processor's masked vector loads
  // where it has them; false: as processors without them do.
  bool vectorEntries = true;
  // How many bytes (cells and end offsets) the held rows of a union must
  // take before it looks for rows of `second` that lie in `first` out of
  // order (see `partitions`): the look reads a few hundred spots of `first`
  // from memory, which would weigh on the lookups of smaller operands, in
  // order or not. Below a megabyte no operand takes the partitions anyway.
  std::size_t scatteredFrom = std::size_t{16} << 20;
};

// The three operators take their tables by value, so the caller's tables
// (and catalogue tables copied from) never change, and return a new table
// named "TEMP". Result columns are copies: name, type text, key flag and
// width (key flags are copied, never enforced). Rows are equal when they
// hold the same cells position by position, compared as exact strings. An
// operand whose columns hold different numbers of cells counts only the rows
// that every column has a cell for (Relation::completeRows()); no cell beyond
// its shortest column is read. A table without columns has no rows.
//
// Union and difference need union-compatible operands: equal ordered lists
// of column names (types, key flags and widths are not compared). Without
// that they print, to `out` (without one: to standard output, as Relation's
// calls do), respectively,
//   "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n"
//   "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n"
// and return `first` as passed, under its own name. Otherwise the result
// is "TEMP" with the columns of `first`, and nothing is printed; two
// tables without columns give "TEMP" without columns. Both give exactly
// the rows, in exactly the order, of a scan of every row against every
// row, in expected linear time, whatever `options` say.

// Union: every row of `first`, in order and with its repetitions, then each
// row of `second` that equals no row of `first` and no earlier row of
// `second`, in the order of `second`.
Relation unionOf(Relation first, Relation second, Output& out, const RowSetOptions& options = {});
Relation unionOf(Relation first, Relation second, const RowSetOptions& options = {});
// Difference: the rows of `first` that `second` lacks, in the order of
// `first`, then the rows of `second` that `first` lacks, in the order of
// `second`. Each row is tested against the other operand as passed, so a
// row repeated in one table and absent from the other keeps its
// repetitions.
Relation differenceOf(Relation first, Relation second, Output& out, const RowSetOptions& options = {});
Relation differenceOf(Relation first, Relation second, const RowSetOptions& options = {});
// Cross product: "TEMP" with the columns of `first` then those of `second`,
// names unchanged (a shared name occurs twice; a lookup finds the column of
// `first`). Row i * n2 + j, for n2 the rows of `second`, is row i of `first`
// followed by row j of `second`; duplicates are kept. An operand without
// rows, or without columns, gives no rows. Prints nothing.
Relation productOf(Relation first, Relation second);

// The machinery of union and difference, for the operators above and for
// their tests.
namespace detail {

// A set of rows that answers "is an equal row held?" in expected constant
// time, so that union and difference give exactly the rows of their
// nested-loop definitions, in the same order, in linear time. The set holds
// row numbers and hashes only: the caller numbers the rows it holds (a union
// numbers row r of `first` r and row r of `second` rows1 + r; a difference
// holds the rows of `second` alone) and compares rows cell by cell in its
// `same(held row)`.
//
// Each slot is one Word: the row number plus one in its low bits (0 marks an
// empty slot) and the top bits of the row's hash above them, so most unequal
// rows are told apart without reading a cell. A 32-bit Word halves the
// table, which is read at random, for operands small enough to leave it
// kMinTagBits of hash. The table is sized once, for the most rows the caller
// will hold, and stays at most three quarters full, so it never grows
// (inserting more rows than it was made for is a bug). Each distinct row is
// held once, by the first number inserted for it, so a lookup compares with
// one row per hash value however often a row repeats.
//
// A held row that lookups find again and again (a row repeated throughout
// the other operand) may get a packed copy of its cells, kept by the caller,
// which a compare reads in a line or two where the row's own cells lie in
// two lines per column. Two flag bits between a slot's row number and its
// tag say so, where the Word leaves kMinTagBits of tag beside them, or
// kMinFlaggedTagBits once the caller asks for them (else no row is packed):
// `met` once a lookup's walk stopped at the row (meet()), and `packed` once
// it has its copy (pack()), when the low bits hold the copy's number in
// place of the row's; the set keeps the row of every copy, so walk() and
// findOrInsertFrom() always give rows.
template <class Word>
class RowSet {
 public:
  static constexpr unsigned kBits = 8 * sizeof(Word);
  static constexpr unsigned kMinTagBits = 8;
  // Where the flags would leave fewer than kMinTagBits of tag, the set
  // starts without them and takes them from the tag when asked
  // (addFlags()), as long as kMinFlaggedTagBits stay: a tag of 7 bits still
  // tells 127 of 128 unequal rows apart without a read, and without the
  // flags every repeat compares with its held row's own cells, which at
  // 2^22 rows and more lie far from the caches. A tag that gave up bits for
  // rows that do not repeat would only cost compares.
  static constexpr unsigned kMinFlaggedTagBits = kMinTagBits - 1;

  // Whether this Word leaves enough hash beside the numbers of maxRows rows.
  static bool fits(std::size_t maxRows) { return std::bit_width(maxRows) + kMinTagBits <= kBits; }

  // REQUIRES: fits(maxRows). With flagsAtOnce false the set starts without
  // its flags however much room they have, as a large one does.
  explicit RowSet(std::size_t maxRows, bool flagsAtOnce = true)
      : rowBits_(static_cast<unsigned>(std::bit_width(maxRows))), rowMask_((Word{1} << rowBits_) - 1), left_(maxRows) {
    assert(fits(maxRows));
    flaggable_ = rowBits_ + kMinFlaggedTagBits + 2 <= kBits;
    tagMask_ = static_cast<Word>(~rowMask_);
    const std::size_t cap = std::max<std::size_t>(16, std::bit_ceil(maxRows + maxRows / 3 + 1));
    slots_.assignZeros(cap);
    mask_ = cap - 1;
    // The slots are all empty: the flags take no pass over them.
    if (flagsAtOnce && rowBits_ + kMinTagBits + 2 <= kBits) useFlagBits();
  }

  // Whether the slots have room for the flags and do not have them yet.
  bool mayAddFlags() const { return flaggable_ && metBit_ == 0; }
  // Gives the slots their flags, taken from the low bits of the tag of every
  // row held (a pass over the table), so that rows met again can get packed
  // copies (meet(), pack()). Does nothing unless mayAddFlags().
  void addFlags() {
    if (!mayAddFlags()) return;
    useFlagBits();
    const auto withoutFlags = static_cast<Word>(~(metBit_ | packedBit_));
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i] &= withoutFlags;
  }

  static constexpr std::size_t kNoSlot = ~std::size_t{0};

  // The slot a lookup of `hash` starts at, and the one after slot i.
  std::size_t home(std::uint64_t hash) const { return hash & mask_; }
  std::size_t after(std::size_t i) const { return (i + 1) & mask_; }

  // Hints that `hash` is looked up soon. A walk reads the home slot and
  // often the few after it, which lie in the next line where the home slot
  // is among the last three of its own: that line is fetched too (the same
  // line for most slots, which costs nothing more). The address is worked
  // out as an integer, as the slots after the last one are not the table's.
  void prefetch(std::uint64_t hash) const {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slots_.data() + home(hash));
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 3 * sizeof(Word)));
  }

  // Walks the slots of `hash` from slot i on to the first that holds a row
  // with the hash's tag, and returns it with *held set to that row, which
  // the caller must compare; or, at an empty slot, returns kNoSlot, after
  // holding `row` there when kInsert. REQUIRES for an insert: fewer rows
  // held than the set was made for, row below that number.
  template <bool kInsert>
  std::size_t walk(std::uint64_t hash, std::size_t i, std::size_t row, std::size_t* held) {
    i = walkTo<kInsert>(hash, i, row);
    if (i != kNoSlot) *held = heldAt(i);
    return i;
  }
  // walk() without finding the held row, which heldAt() gives: for a row
  // with a packed copy that is a read of the copies' rows, which a caller
  // that compares with the copy needs only once the row is found equal.
  template <bool kInsert>
  std::size_t walkTo(std::uint64_t hash, std::size_t i, std::size_t row) {
    const Word tag = tagOf(hash);
    bool found;
    i = stopFrom(tag, i, &found);
    if (!found) {
      if (kInsert) {
        assert(left_ > 0 && row < rowMask_);
        --left_;
        slots_[i] = tag | static_cast<Word>(row + 1);
      }
      return kNoSlot;
    }
    return i;
  }
  // The row held at slot i (one walk() or walkTo() returned).
  std::size_t heldAt(std::size_t i) const { return rowOf(slots_[i]); }

  // Walks the slots of `hash` from its home slot as walk() does, holding
  // nothing, and returns the slot it stops at: with *hit true and *held set
  // to the row there, which has the hash's tag and which the caller must
  // compare; or, with *hit false, an empty slot (and *held a number of no
  // row). Where it stops within the home slot and the three after it, as
  // most walks do, the four are read and tested at once, without a branch
  // on where it stops: a walk's loop ends at an empty slot or at a tag in no
  // pattern where rows are found at random (half of a shuffled operand,
  // say), and the processor guesses that end wrong row after row. The
  // caller should take no branch on *hit either.
  std::size_t lookUp(std::uint64_t hash, std::size_t* held, bool* hit) const {
    const Word tag = tagOf(hash);
    std::size_t at = home(hash);
    bool found = false;
    bool decided = false;
#if defined(__SSE2__)
    if constexpr (sizeof(Word) == 4) {
      if (at + 4 <= slots_.size()) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots_.data() + at));
        const __m128i tags = _mm_and_si128(four, _mm_set1_epi32(static_cast<int>(tagMask_)));
        const auto bitsOf = [](__m128i lanes) {
          return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(lanes)));
        };
        const unsigned empty = bitsOf(_mm_cmpeq_epi32(four, _mm_setzero_si128()));
        // An empty slot has tag 0, which a hash may have too.
        const unsigned same = bitsOf(_mm_cmpeq_epi32(tags, _mm_set1_epi32(static_cast<int>(tag)))) & ~empty;
        const unsigned stop = empty | same;
        if (stop != 0) [[likely]] {
          const auto k = static_cast<unsigned>(std::countr_zero(stop));
          at += k;
          found = ((same >> k) & 1) != 0;
          decided = true;
        } else {
          at += 4;
        }
      }
    }
#endif
    if (!decided) at = stopFrom(tag, at, &found);
    *held = rowOf(slots_[at]);
    *hit = found;
    return at;
  }

  static constexpr std::uint32_t kNoCopy = ~std::uint32_t{0};

  // The number of the packed copy of the row held at slot i (a slot walk()
  // returned), or kNoCopy when it has none.
  std::uint32_t copyAt(std::size_t i) const {
    const Word s = slots_[i];
    return (s & packedBit_) != 0 ? static_cast<std::uint32_t>((s & rowMask_) - 1) : kNoCopy;
  }
  // Whether a row may still get a packed copy: the slots have their flags,
  // and the copies' numbers fit 32 bits.
  bool mayPack() const { return metBit_ != 0 && copyRows_.size() < kNoCopy; }
  // Records that a lookup met the row held at slot i (its tag matched), and
  // returns the number of the row's packed copy, or kNoCopy with *worth set
  // when a lookup met it before, as when a copy is worth making should the
  // row be equal. *worth stays false unless mayPack().
  std::uint32_t meet(std::size_t i, bool* worth) {
    *worth = false;
    if (metBit_ == 0) return kNoCopy;
    Word& s = slots_[i];
    if ((s & packedBit_) != 0) return static_cast<std::uint32_t>((s & rowMask_) - 1);
    if ((s & metBit_) != 0) {
      *worth = mayPack();
    } else {
      s |= metBit_;
    }
    return kNoCopy;
  }
  // The held row of packed copy `copy` (a number copyAt() returned).
  std::size_t rowOfCopy(std::uint32_t copy) const { return static_cast<std::size_t>(copyRows_[copy]); }
  // Notes that the row held at slot i now has a packed copy, and returns the
  // copy's number: the copies are numbered 0, 1, ... in the order of the
  // calls. REQUIRES: mayPack(), and copyAt(i) is kNoCopy.
  std::uint32_t pack(std::size_t i) {
    Word& s = slots_[i];
    assert(mayPack() && (s & packedBit_) == 0);
    const std::size_t copy = copyRows_.size();
    copyRows_.push_back(static_cast<Word>(rowOf(s)));
    s = (s & tagMask_) | metBit_ | packedBit_ | static_cast<Word>(copy + 1);
    return static_cast<std::uint32_t>(copy);
  }

  // The held row with this hash for which same(held row) is true, looked
  // for from slot i on, with *found set; when there is none, *found is
  // false and `row` is returned, held when kInsert.
  template <bool kInsert, class Same>
  std::size_t findOrInsertFrom(std::uint64_t hash, std::size_t i, std::size_t row, bool* found, Same&& same) {
    for (;; i = after(i)) {
      std::size_t held;
      i = walk<kInsert>(hash, i, row, &held);
      if (i == kNoSlot) {
        *found = false;
        return row;
      }
      if (same(held)) {
        *found = true;
        return held;
      }
    }
  }

 private:
  Word tagOf(std::uint64_t hash) const { return static_cast<Word>(hash >> (64 - kBits)) & tagMask_; }
  // The first slot from i on that is empty (*found false) or holds a row
  // with `tag` (*found true).
  std::size_t stopFrom(Word tag, std::size_t i, bool* found) const {
    for (;; i = after(i)) {
      const Word s = slots_[i];
      if (s == 0) {
        *found = false;
        return i;
      }
      if ((s & tagMask_) == tag) {
        *found = true;
        return i;
      }
    }
  }
  // The two bits above the row number become the flags, and leave the tag.
  void useFlagBits() {
    metBit_ = Word{1} << rowBits_;
    packedBit_ = Word{1} << (rowBits_ + 1);
    tagMask_ = static_cast<Word>(~(rowMask_ | metBit_ | packedBit_));
  }
  std::size_t rowOf(Word slot) const {
    const std::size_t low = static_cast<std::size_t>(slot & rowMask_) - 1;
    return (slot & packedBit_) != 0 ? static_cast<std::size_t>(copyRows_[low]) : low;
  }

  unsigned rowBits_;          // low bits of a slot: the row number (or copy number) plus one
  Word rowMask_;              // those bits set
  bool flaggable_ = false;    // whether the slots have room for the flags
  Word metBit_ = 0;           // the flag `met`, or 0 where the slots have no flag bits
  Word packedBit_ = 0;        // the flag `packed`, or 0 likewise
  Word tagMask_ = 0;          // the bits of a slot that hold its tag
  PodVector<Word> copyRows_;  // the held row of each packed copy
  PodVector<Word> slots_;     // the table; a power of two long
  std::size_t mask_ = 0;      // slots_.size() - 1
  std::size_t left_;          // rows that may still be inserted
};

// The runs of a row list given in increasing order, built as the rows come:
// a stretch that continues the open run costs a compare and an addition.
template <class Row>
class RunList {
 public:
  explicit RunList(std::size_t maxRuns) { runs_.reserve(maxRuns); }
  // Adds rows [first, first + count). REQUIRES: first above every row added
  // before.
  void addRange(std::size_t first, std::size_t count) {
    if (count == 0) return;
    if (first == end_ && count_ != 0) {
      end_ += count;
      count_ += count;
      return;
    }
    close();
    end_ = first + count;
    count_ = count;
  }
  // Adds row base + k for every bit k set in `bits`, a stretch of set bits
  // at a time. REQUIRES: base above every row added before.
  void addBits(std::size_t base, std::uint64_t bits) {
    while (bits != 0) {
      const unsigned from = static_cast<unsigned>(std::countr_zero(bits));
      const std::uint64_t rest = bits >> from;
      const unsigned ones = rest == ~std::uint64_t{0} ? 64 - from : static_cast<unsigned>(std::countr_one(rest));
      addRange(base + from, ones);
      if (from + ones >= 64) return;
      bits &= ~std::uint64_t{0} << (from + ones);
    }
  }
  // The rows added, as runs in order.
  std::span<const RowRun<Row>> runs() {
    close();
    return std::span<const RowRun<Row>>(runs_.data(), runs_.size());
  }
  std::size_t rows() const { return rows_ + count_; }

 private:
  void close() {
    if (count_ == 0) return;
    runs_.push_back(RowRun<Row>{static_cast<Row>(end_ - count_), static_cast<Row>(count_)});
    rows_ += count_;
    count_ = 0;
  }

  PodVector<RowRun<Row>> runs_;  // the runs closed so far
  std::size_t end_ = 0;          // one past the open run's last row
  std::size_t count_ = 0;        // the open run's rows; 0 when none is open
  std::size_t rows_ = 0;         // the rows of the closed runs
};

}  // namespace detail

}  // namespace dbms
