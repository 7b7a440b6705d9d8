#include "DBEngine.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Output.h"
#include "Save.h"

namespace dbms {

void printFindFailure() { out() << "FAILURE TO FIND: could not locate a Relation with this name."; }

void DBEngine::createTable(std::string name) {
  relations_.emplace_back(std::move(name));
  appended();
}

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
  relations_.emplace_back(std::move(name), std::move(attributes));
  appended();
}

void DBEngine::createTable(Relation relation) {
  relations_.push_back(std::move(relation));
  appended();
}

std::vector<Relation> DBEngine::getRelations() const {
  return std::vector<Relation>(relations_.begin(), relations_.end());
}

void DBEngine::appended() {
  nextOfName_.push_back(kNoTable);
  // A stale index is rebuilt whole, the new table with it; otherwise the new
  // table joins the end of its name's chain.
  if (indexedAt_ != Relation::nameChanges()) {
    refreshIndex();
  } else {
    indexTable(relations_.size() - 1);
  }
}

void DBEngine::indexTable(std::size_t i) {
  auto [it, fresh] = byName_.try_emplace(relations_[i].tableName(), NameChain{i, i});
  if (fresh) return;
  nextOfName_[it->second.last] = i;
  it->second.last = i;
}

void DBEngine::refreshIndex() {
  std::uint64_t now = Relation::nameChanges();
  if (indexedAt_ == now) return;
  recent_ = kNoTable;
  byName_.clear();
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    nextOfName_[i] = kNoTable;
    indexTable(i);
  }
  indexedAt_ = now;
}

std::size_t DBEngine::lookUp(std::string_view name) {
  refreshIndex();
  auto it = byName_.find(name);
  if (it == byName_.end()) return kNoTable;
  recent_ = it->second.first;
  recentTable_ = &relations_[recent_];
  return recent_;
}

void DBEngine::insertValues(std::string name, std::vector<std::string> values) {
  insertRow(name, std::span<const std::string>(values));
}

void DBEngine::save() { save("savefile"); }

bool DBEngine::save(std::string stem) {
  std::string path = std::move(stem);
  path += ".txt";
  SaveContent content;
  content.size = log_.size();
  content.produce = [this](std::size_t from, std::size_t to, const SaveContent::Sink& sink) {
    return log_.read(from, to, sink);
  };
  if (writeSaveFile(path, content)) return true;
  out() << "FAILURE TO SAVE: could not write the file \"" << path << "\".\n";
  return false;
}

Relation* DBEngine::getTableFromName(std::string_view name) {
  if (Relation* r = findTable(name)) return r;
  printFindFailure();
  return relations_.empty() ? nullptr : &relations_.front();
}

Relation DBEngine::selection(std::string attributeName, std::string value, Relation table) {
  return equality(std::move(attributeName), std::move(value), std::move(table));
}

Relation DBEngine::projection(std::vector<std::string> attributeNames, Relation table) {
  // Column indexes by name, in column order, so each requested name costs
  // one lookup instead of a scan of every column.
  std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
  const std::vector<Attribute>& cols = table.attributes();
  for (std::size_t i = 0; i < cols.size(); ++i) byName[cols[i].name()].push_back(i);
  std::vector<Attribute> picked;
  for (const std::string& name : attributeNames) {
    auto it = byName.find(name);
    if (it == byName.end()) continue;
    for (std::size_t i : it->second) picked.push_back(cols[i]);
  }
  return Relation(table.tableName() + " Projection", std::move(picked));
}

void DBEngine::rename(Relation& table, std::vector<std::string> oldNames, std::vector<std::string> newNames) {
  if (oldNames.size() != newNames.size()) {
    out() << "FAILURE TO RENAME: number of attributes do not match.\n";
    return;
  }
  if (oldNames != table.getAttributeNames()) {
    out() << "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n";
    return;
  }
  // Step i renames the first column that bears oldNames[i] at that moment,
  // seeing the names the earlier steps gave. The columns bearing each name
  // are kept in order, so the first one is found without a scan. Some
  // column always bears oldNames[i]: the column at position i did before
  // the renames, and each earlier step that took a bearer of that name away
  // named oldNames[i] at an earlier position, whose column it may take.
  std::unordered_map<std::string, std::set<std::size_t>> bearers;
  for (std::size_t i = 0; i < oldNames.size(); ++i) bearers[oldNames[i]].insert(i);
  for (std::size_t i = 0; i < oldNames.size(); ++i) {
    auto it = bearers.find(oldNames[i]);
    assert(it != bearers.end() && !it->second.empty());
    std::size_t col = *it->second.begin();
    it->second.erase(it->second.begin());
    bearers[newNames[i]].insert(col);
    table.renameColumn(col, newNames[i]);
  }
}

namespace {

std::uint64_t rowHashMask = ~std::uint64_t{0};
bool wideRowSets = false;

// Rows are hashed a block at a time, a column at a time: each column is read
// front to back, and the block of hashes being mixed stays in the cache
// instead of going to memory once per column.
constexpr std::size_t kHashBlock = 2048;

// Writes the hash of rows [first, first + block.size()) of `cols` to block.
void hashRows(const std::vector<Attribute>& cols, std::size_t first, std::span<std::uint64_t> block) {
  for (std::uint64_t& x : block) x = 0x2545f4914f6cdd1dULL;
  std::size_t c = 0;
  for (; c + 2 <= cols.size(); c += 2) Attribute::mixCellHashes(cols[c], cols[c + 1], first, block);
  if (c < cols.size()) cols[c].mixCellHashes(first, block);
  for (std::uint64_t& x : block) {
    // The set indexes by the low bits and tags by the high ones: fold both.
    // One multiply is enough, as every cell's hash was multiplied already.
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ULL;
    x ^= x >> 32;
    x &= rowHashMask;
  }
}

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
    return (*cols)[c].sameCell(r, (*other.cols)[c], ro);
  }
  bool sameRun(std::size_t c, std::size_t r, const AttributeTable& other, std::size_t ro, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
      if (!sameCell(c, r + i, other, ro + i)) return false;
    }
    return true;
  }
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
      if (!cols[c].narrowCells(&x.data, &x.ends, &stored)) return false;
      x.blockStarts = stored < detail::kBlock ? 0 : stored - detail::kBlock + 1;
    }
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

  [[gnu::always_inline]] bool sameCell(std::size_t c, std::size_t r, const NarrowTable& other, std::size_t ro) const {
    const Column& x = cols_[c];
    const Column& y = other.cols_[c];
    const std::size_t bx = r == 0 ? 0 : x.ends[r - 1];
    const std::size_t by = ro == 0 ? 0 : y.ends[ro - 1];
    const std::size_t len = x.ends[r] - bx;
    if (len != y.ends[ro] - by) return false;
    const char* px = x.data + bx;
    const char* py = y.data + by;
    // One branch for the three tests: a short cell with a block readable
    // at both is compared as one block.
    if ((len <= detail::kBlock) & (bx < x.blockStarts) & (by < y.blockStarts)) return detail::sameInBlock(px, py, len);
    return detail::sameBytes(std::string_view(px, len), std::string_view(py, len));
  }

 private:
  struct Column {
    const char* data = nullptr;           // the cells' bytes, back to back
    const std::uint32_t* ends = nullptr;  // the end offset of each cell
    std::size_t blockStarts = 0;          // the offsets below it have a whole block readable
  };
  std::vector<Column> cols_;  // per column, in column order
};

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
template <class Word>
class RowSet {
 public:
  static constexpr unsigned kBits = 8 * sizeof(Word);
  static constexpr unsigned kMinTagBits = 8;

  // Whether this Word leaves enough hash beside the numbers of maxRows rows.
  static bool fits(std::size_t maxRows) { return std::bit_width(maxRows) + kMinTagBits <= kBits; }

  // REQUIRES: fits(maxRows).
  explicit RowSet(std::size_t maxRows)
      : rowBits_(static_cast<unsigned>(std::bit_width(maxRows))), rowMask_((Word{1} << rowBits_) - 1), left_(maxRows) {
    assert(fits(maxRows));
    const std::size_t cap = std::max<std::size_t>(16, std::bit_ceil(maxRows + maxRows / 3 + 1));
    slots_.assignZeros(cap);
    mask_ = cap - 1;
  }

  static constexpr std::size_t kNoSlot = ~std::size_t{0};

  // The slot a lookup of `hash` starts at, and the one after slot i.
  std::size_t home(std::uint64_t hash) const { return hash & mask_; }
  std::size_t after(std::size_t i) const { return (i + 1) & mask_; }

  // Hints that `hash` is looked up soon.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }

  // Walks the slots of `hash` from slot i on to the first that holds a row
  // with the hash's tag, and returns it with *held set to that row, which
  // the caller must compare; or, at an empty slot, returns kNoSlot, after
  // holding `row` there when kInsert. REQUIRES for an insert: fewer rows
  // held than the set was made for, row below that number.
  template <bool kInsert>
  std::size_t walk(std::uint64_t hash, std::size_t i, std::size_t row, std::size_t* held) {
    const Word tag = tagOf(hash);
    for (;; i = after(i)) {
      const Word s = slots_[i];
      if (s == 0) {
        if (kInsert) {
          assert(left_ > 0 && row < rowMask_);
          --left_;
          slots_[i] = tag | static_cast<Word>(row + 1);
        }
        return kNoSlot;
      }
      if ((s & ~rowMask_) == tag) {
        *held = rowOf(s);
        return i;
      }
    }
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
  Word tagOf(std::uint64_t hash) const { return static_cast<Word>(hash >> (64 - kBits)) & ~rowMask_; }
  std::size_t rowOf(Word slot) const { return static_cast<std::size_t>(slot & rowMask_) - 1; }

  unsigned rowBits_;       // low bits of a slot: the row number plus one
  Word rowMask_;           // those bits set
  PodVector<Word> slots_;  // the table; a power of two long
  std::size_t mask_ = 0;   // slots_.size() - 1
  std::size_t left_;       // rows that may still be inserted
};

// How far ahead of the row being decided the loops below fetch the slot its
// lookup starts at: the walk to a candidate is a short loop, and a slot
// fetched from memory takes the time of dozens of its rows. Nothing fetches
// the cells a lookup will compare with: finding the held row ahead costs a
// second walk of the slots for every row, more than it saves where the rows
// compared lie in the order of the lookups, as when one operand is mostly
// the other's rows.
constexpr std::size_t kProbeAhead = 64;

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
// cells `probe` reads, up in `set`, holding each one no equal row is held
// for when kInsert, and calls visit(r, held, found) in row order, `held`
// the number of the row held for it (base + r when found is false).
//
// A block of rows at a time, in three passes. The first walks each row's
// slots to a held row with its tag (a candidate) or to an empty slot, where
// it holds the row when kInsert. The second compares every candidate with
// its row a column at a time, so each loop keeps one column's pointers in
// registers. The third visits the rows in order; a row whose candidate was
// not equal (a tag shared by chance) walks on from there, comparing a row at
// a time. Holding a row in the first pass before the rows ahead of it in the
// block are decided is sound: a row equal to an undecided one has its hash,
// so its walk stops at the same candidate, and it is never held first.
//
// The hashes are made a block ahead of the lookups, in a ring of two blocks
// that stays in the cache, so fetching the slots of the coming lookups runs
// on across a block's end.
template <bool kInsert, class Table, class Set, class Visit>
void lookUpAll(Set& set, const Operands<Table>& ops, const std::vector<Attribute>& cols, const Table& probe,
               std::size_t rows, std::size_t base, Visit&& visit) {
  static_assert(kProbeAhead < kHashBlock);
  constexpr std::size_t kRing = 2 * kHashBlock;
  std::array<std::uint64_t, kRing> ring;
  auto hashBlock = [&](std::size_t first) {
    if (first < rows) {
      hashRows(cols, first, std::span<std::uint64_t>(ring.data() + first % kRing, std::min(kHashBlock, rows - first)));
    }
  };
  auto h = [&](std::size_t r) { return ring[r % kRing]; };
  struct Candidate {
    std::size_t row;   // the row looked up
    std::size_t slot;  // the slot of the held row it is compared with
    std::size_t held;  // that held row
    bool same;         // whether every cell compared so far is equal
  };
  PodVector<Candidate> candidates;
  candidates.resize(std::min(rows, kHashBlock));
  hashBlock(0);
  for (std::size_t first = 0; first < rows; first += kHashBlock) {
    hashBlock(first + kHashBlock);
    const std::size_t last = std::min(rows, first + kHashBlock);
    Candidate* const c0 = candidates.data();
    Candidate* c = c0;
    for (std::size_t r = first; r < last; ++r) {
      if (r + kProbeAhead < rows) set.prefetch(h(r + kProbeAhead));
      std::size_t held;
      const std::size_t slot = set.template walk<kInsert>(h(r), set.home(h(r)), base + r, &held);
      if (slot != Set::kNoSlot) *c++ = Candidate{r, slot, held, true};
    }
    const std::size_t found = static_cast<std::size_t>(c - c0);
    for (std::size_t k = 0; k < found;) {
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
      k += n;
    }
    c = c0;
    for (std::size_t r = first; r < last; ++r) {
      if (c == c0 + found || c->row != r) {
        visit(r, base + r, false);
        continue;
      }
      if (c->same) {
        visit(r, c->held, true);
      } else {
        bool isHeld;
        const std::size_t held = set.template findOrInsertFrom<kInsert>(
            h(r), set.after(c->slot), base + r, &isHeld,
            [&](std::size_t other) { return probe.equal(r, ops.tableOf(other), ops.rowIn(other)); });
        visit(r, held, isHeld);
      }
      ++c;
    }
  }
}

// The runs of a row list given in increasing order, built as the rows come:
// a row that continues the open run costs a compare and an increment.
template <class Row>
class RunList {
 public:
  explicit RunList(std::size_t maxRuns) { runs_.reserve(maxRuns); }
  // REQUIRES: r above every row added before.
  void add(std::size_t r) {
    if (r == end_ && count_ != 0) {
      ++end_;
      ++count_;
      return;
    }
    close();
    end_ = r + 1;
    count_ = 1;
  }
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

// The start of a union's or a difference's result: "TEMP" with the columns
// of `first` and its first `rows` rows (shared with it, when those are all).
Relation firstRows(const Relation& first, std::size_t rows) {
  std::vector<Attribute> cols = first.shape("TEMP").getAttributes();
  for (std::size_t c = 0; c < cols.size(); ++c) cols[c].appendCells(first.attributes()[c], 0, rows);
  return Relation("TEMP", std::move(cols));
}

}  // namespace

void faults::setRowHashMask(std::uint64_t mask) { rowHashMask = mask; }
void faults::setWideRowSets(bool wide) { wideRowSets = wide; }

namespace {

template <class Word, class Table>
Relation unionOf(const Relation& first, const Relation& second, const Table& cells1, const Table& cells2) {
  const Operands<Table> ops{cells1, cells2, first.completeRows()};
  const std::size_t rows2 = second.completeRows();
  // Every distinct row of `first`, then each row of `second` that is new:
  // the rows of `second` taken so far are held too, as a scan of the growing
  // result would meet them.
  RowSet<Word> seen(ops.rows1 + rows2);
  lookUpAll<true>(seen, ops, first.attributes(), cells1, ops.rows1, 0, [](std::size_t, std::size_t, bool) {});
  RunList<Word> taken(rows2 / 2 + 1);  // the rows of `second` that are new, numbered in it
  lookUpAll<true>(seen, ops, second.attributes(), cells2, rows2, ops.rows1,
                  [&](std::size_t r, std::size_t, bool found) {
                    if (!found) taken.add(r);
                  });
  Relation result = firstRows(first, ops.rows1);
  result.appendRuns(second, taken.runs());
  return result;
}

template <class Word, class Table>
Relation differenceOf(const Relation& first, const Relation& second, const Table& cells1, const Table& cells2) {
  const std::size_t rows1 = first.completeRows();
  const std::size_t rows2 = second.completeRows();
  // The set holds the rows of `second` only, numbered from 0: every distinct
  // one, held by its first row. A row of `first` that finds one is in
  // `second`, and clears that first row's bit in `kept`; one that finds none
  // is not in `second`, and is not held either, as no later lookup needs it.
  // A row of `second` is in `first` when its first row's bit is clear: the
  // bits are read in cache rather than in the table, and the rows of
  // `second` kept are read off them a word at a time. Only the rows that
  // repeat an earlier one, few in most tables, take another row's bit.
  const Operands<Table> held{cells2, cells2, 0};
  RowSet<Word> set(rows2);
  struct Repeat {
    Word row;    // a row of `second` equal to an earlier one
    Word first;  // the first row equal to it
  };
  PodVector<Repeat> repeats;
  lookUpAll<true>(set, held, second.attributes(), cells2, rows2, 0, [&](std::size_t r, std::size_t row, bool found) {
    if (found) repeats.push_back(Repeat{static_cast<Word>(r), static_cast<Word>(row)});
  });
  const std::size_t words = (rows2 + 63) / 64;
  PodVector<std::uint64_t> kept;  // bit r: row r of `second` is not in `first`
  kept.resize(words);
  for (std::size_t w = 0; w < words; ++w) kept[w] = ~std::uint64_t{0};
  if (rows2 % 64 != 0) kept[words - 1] >>= 64 - rows2 % 64;
  RunList<std::size_t> onlyFirst(rows1 / 2 + 1);
  lookUpAll<false>(set, held, first.attributes(), cells1, rows1, 0, [&](std::size_t r, std::size_t row, bool found) {
    if (found) {
      kept[row / 64] &= ~(std::uint64_t{1} << (row % 64));
    } else {
      onlyFirst.add(r);
    }
  });
  // A repeat's own bit was never cleared (only first rows are found); it
  // takes its first row's, which no repeat changes.
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    const Repeat& rep = repeats[i];
    const std::uint64_t bit = std::uint64_t{1} << (rep.row % 64);
    const bool keep = (kept[rep.first / 64] >> (rep.first % 64) & 1) != 0;
    kept[rep.row / 64] = keep ? kept[rep.row / 64] | bit : kept[rep.row / 64] & ~bit;
  }
  RunList<std::size_t> onlySecond(rows2 / 2 + 1);
  for (std::size_t w = 0; w < words; ++w) onlySecond.addBits(w * 64, kept[w]);
  // When `second` has none of the rows of `first`, the result starts as
  // `first` itself, sharing its cells.
  const bool allOfFirst = onlyFirst.rows() == rows1;
  if (allOfFirst) {
    Relation result = firstRows(first, rows1);
    result.appendRuns(second, onlySecond.runs());
    return result;
  }
  // Both parts at once, so that each column is sized once: growing it for
  // the second part would take fresh pages for the rest.
  Relation result = first.shape("TEMP");
  const Relation::RunsOf parts[] = {{&first, onlyFirst.runs()}, {&second, onlySecond.runs()}};
  result.appendRuns(parts);
  return result;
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

Relation DBEngine::setUnion(Relation first, Relation second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out() << "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
    return first;
  }
  const std::size_t rows = first.completeRows() + second.completeRows();
  return withCells(first, second, [&](const auto& cells1, const auto& cells2) {
    return !wideRowSets && RowSet<std::uint32_t>::fits(rows) ? unionOf<std::uint32_t>(first, second, cells1, cells2)
                                                             : unionOf<std::uint64_t>(first, second, cells1, cells2);
  });
}

Relation DBEngine::setDiff(Relation first, Relation second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out() << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
    return first;
  }
  return withCells(first, second, [&](const auto& cells1, const auto& cells2) {
    return !wideRowSets && RowSet<std::uint32_t>::fits(second.completeRows())
               ? differenceOf<std::uint32_t>(first, second, cells1, cells2)
               : differenceOf<std::uint64_t>(first, second, cells1, cells2);
  });
}

Relation DBEngine::crossProduct(Relation first, Relation second) {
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
  for (std::size_t c = 0; c < second.attributes().size(); ++c) {
    const Attribute& src = second.attributes()[c];
    for (std::size_t i = 0; i < rows1; ++i) cols[left + c].appendCells(src, 0, rows2);
  }
  return Relation("TEMP", std::move(cols));
}

}  // namespace dbms
