#include "DBEngine.h"

#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Console.h"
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
  byName_.clear();
  for (std::size_t i = 0; i < relations_.size(); ++i) {
    nextOfName_[i] = kNoTable;
    indexTable(i);
  }
  indexedAt_ = now;
}

std::size_t DBEngine::firstNamed(std::string_view name) {
  refreshIndex();
  auto it = byName_.find(name);
  return it == byName_.end() ? kNoTable : it->second.first;
}

void DBEngine::insertValues(std::string name, std::vector<std::string> values) {
  insertRow(name, std::span<const std::string>(values));
}

void DBEngine::storeCommands(std::string_view line) {
  log_.append(line.data(), line.size());
  log_.push_back('\n');
}

void DBEngine::save() { save("savefile"); }

bool DBEngine::save(std::string stem) {
  std::string path = std::move(stem);
  path += ".txt";
  if (writeSaveFile(path, commandLog())) return true;
  out() << "FAILURE TO SAVE: could not write the file \"" << path << "\".\n";
  return false;
}

Relation* DBEngine::findTable(std::string_view name) {
  std::size_t i = firstNamed(name);
  return i == kNoTable ? nullptr : &relations_[i];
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
  // are kept in order, so the first one is found without a scan.
  std::unordered_map<std::string, std::set<std::size_t>> bearers;
  for (std::size_t i = 0; i < oldNames.size(); ++i) bearers[oldNames[i]].insert(i);
  for (std::size_t i = 0; i < oldNames.size(); ++i) {
    auto it = bearers.find(oldNames[i]);
    if (it == bearers.end() || it->second.empty()) {
      table.getAttributeByName(oldNames[i]);  // prints the lookup's message
      continue;
    }
    std::size_t col = *it->second.begin();
    it->second.erase(it->second.begin());
    bearers[newNames[i]].insert(col);
    table.renameColumn(col, newNames[i]);
  }
}

namespace {

std::size_t hashRow(const std::vector<Attribute>& cols, std::size_t r) {
  std::size_t h = 0x9e3779b97f4a7c15ULL;
  std::hash<std::string_view> hs;
  for (const Attribute& a : cols) h = (h ^ hs(a.cell(r))) * 0x100000001b3ULL + (h >> 29);
  // The table below indexes by the low bits: fold the high ones in.
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 29;
  return h | 1;  // 0 marks an empty slot
}

bool equalRows(const std::vector<Attribute>& a, std::size_t ra, const std::vector<Attribute>& b, std::size_t rb) {
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c].cell(ra) != b[c].cell(rb)) return false;
  }
  return true;
}

// A hash set of row numbers of one list of columns, comparing rows cell by
// cell. It answers "is there an equal row?" in expected constant time, so
// union and difference give exactly the rows of their nested-loop
// definitions, in the same order, in linear time. The columns may gain cells
// while the set is in use; the set holds row numbers, not cells.
//
// Each distinct row is held once, by its first row number: a lookup then
// compares with one row per hash value, however often a row repeats (holding
// every copy would make each lookup of a row that repeats n times walk n
// entries, and a table of equal rows quadratic).
class RowSet {
 public:
  RowSet(const std::vector<Attribute>& cols, std::size_t expectedRows) : cols_(cols) { rehash(expectedRows); }

  // Whether row r of `cols` (as many columns as ours) equals a held row.
  bool contains(const std::vector<Attribute>& cols, std::size_t r) const {
    std::size_t h = hashRow(cols, r);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.hash == 0) return false;
      if (s.hash == h && equalRows(cols, r, cols_, s.row)) return true;
    }
  }
  // Holds row r of our own columns, unless an equal row is held already.
  void insert(std::size_t r) {
    std::size_t h = hashRow(cols_, r);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.hash == h && equalRows(cols_, r, cols_, s.row)) return;
      if (s.hash == 0) {
        s = Slot{h, r};
        if (++used_ * 2 > slots_.size()) rehash(used_ * 2);
        return;
      }
    }
  }

 private:
  struct Slot {
    std::size_t hash;  // hashRow() of the row; 0 for an empty slot
    std::size_t row;   // the first row number of a distinct row
  };

  // Open addressing with linear probing, at most half full: one flat array
  // instead of a heap node per row.
  void rehash(std::size_t rows) {
    std::size_t cap = 16;
    while (cap < rows * 2) cap <<= 1;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{0, 0});
    mask_ = cap - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].hash != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  const std::vector<Attribute>& cols_;  // the columns whose rows are held
  std::vector<Slot> slots_;             // the table; a power of two long
  std::size_t mask_ = 0;                // slots_.size() - 1
  std::size_t used_ = 0;                // slots holding a row
};

std::vector<Attribute> emptyCopies(const std::vector<Attribute>& cols) {
  std::vector<Attribute> result;
  result.reserve(cols.size());
  for (const Attribute& a : cols) result.emplace_back(a.name(), a.type(), a.isKey(), a.getWidth());
  return result;
}

void appendRow(std::vector<Attribute>& dst, const std::vector<Attribute>& src, std::size_t r) {
  for (std::size_t c = 0; c < src.size(); ++c) dst[c].appendCells(src[c], r, 1);
}

}  // namespace

Relation DBEngine::setUnion(Relation first, Relation second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out() << "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
    return first;
  }
  std::size_t rows1 = first.completeRows();
  std::size_t rows2 = second.completeRows();
  std::vector<Attribute> cols = emptyCopies(first.attributes());
  for (std::size_t c = 0; c < cols.size(); ++c) cols[c].appendCells(first.attributes()[c], 0, rows1);
  RowSet seen(cols, rows1 + rows2);
  for (std::size_t r = 0; r < rows1; ++r) seen.insert(r);
  // Rows of `second` appended so far take part in the test, as they would in
  // a scan of the growing result.
  std::size_t count = rows1;
  for (std::size_t r = 0; r < rows2; ++r) {
    if (seen.contains(second.attributes(), r)) continue;
    appendRow(cols, second.attributes(), r);
    seen.insert(count++);
  }
  return Relation("TEMP", std::move(cols));
}

Relation DBEngine::setDiff(Relation first, Relation second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    out() << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
    return first;
  }
  std::size_t rows1 = first.completeRows();
  std::size_t rows2 = second.completeRows();
  const std::vector<Attribute>& a = first.attributes();
  const std::vector<Attribute>& b = second.attributes();
  RowSet inFirst(a, rows1);
  for (std::size_t r = 0; r < rows1; ++r) inFirst.insert(r);
  RowSet inSecond(b, rows2);
  for (std::size_t r = 0; r < rows2; ++r) inSecond.insert(r);
  std::vector<Attribute> cols = emptyCopies(a);
  for (std::size_t r = 0; r < rows1; ++r) {
    if (!inSecond.contains(a, r)) appendRow(cols, a, r);
  }
  for (std::size_t r = 0; r < rows2; ++r) {
    if (!inFirst.contains(b, r)) appendRow(cols, b, r);
  }
  return Relation("TEMP", std::move(cols));
}

Relation DBEngine::crossProduct(Relation first, Relation second) {
  std::size_t rows1 = first.completeRows();
  std::size_t rows2 = second.completeRows();
  std::vector<Attribute> cols = emptyCopies(first.attributes());
  std::vector<Attribute> right = emptyCopies(second.attributes());
  for (Attribute& c : right) cols.push_back(std::move(c));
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
