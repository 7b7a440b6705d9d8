/*
 * Carries out the work of a table kept column by column: it adds, reads, renames and removes rows
 * and columns by passing each request on to the Attribute objects in attributes_. A new name
 * normally goes through takeName(); the moves also empty the source's name in leave() and then
 * call renamedFrom() themselves, so that its watch hears of it. A form without an Output ends up
 * printing through a temporary one. Appends from another table compare column counts before the
 * first column changes.
 */
#include "Relation.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Fatal.h"
#include "Output.h"

namespace dbms {

// Kept in one place because insertFromRelation() and both insertRow() templates in the header
// report this failure.
void printSizesMismatch(Output& out) {
  out.fail(ErrorCode::kSizesMismatch, "Failure to insert: the sizes do not match.");
}

Relation::Relation(std::string name) : tableName_(std::move(name)) {}

Relation::Relation(std::string name, std::vector<Attribute> attributes)
    : tableName_(std::move(name)), attributes_(std::move(attributes)) {}

Relation::Relation(const Relation& other) : tableName_(other.tableName_), attributes_(other.attributes_) {}

Relation::Relation(Relation&& other) noexcept
    : tableName_(std::move(other.tableName_)), attributes_(std::move(other.attributes_)) {
  // The old name already sits in this table's tableName_, so the report below takes it from there.
  // leave() comes first, so the callback finds `other` under its new, empty name. A source that
  // had no name has not changed it and reports nothing.
  other.leave();
  if (!tableName_.empty()) other.renamedFrom(tableName_);
}

Relation& Relation::operator=(const Relation& other) {
  if (this == &other) return *this;
  attributes_ = other.attributes_;
  takeName(other.tableName_);
  return *this;
}

Relation& Relation::operator=(Relation&& other) noexcept {
  // Without this test a self-move would reach leave() and lose every column.
  if (this == &other) return *this;
  attributes_ = std::move(other.attributes_);
  // A local keeps the name past leave(), since two reports may need it: other's watch hears that
  // this name became empty, then takeName() tells this table's own watch about the name it gave
  // up.
  std::string name = std::move(other.tableName_);
  other.leave();
  if (!name.empty()) other.renamedFrom(name);
  takeName(std::move(name));
  return *this;
}

// A moved-from string or vector is only valid, not empty, by the letter of
// the standard: the table is made empty and nameless here, whatever the
// library did.
void Relation::leave() {
  tableName_.clear();
  attributes_.clear();
}

void Relation::renamedFrom(std::string_view oldName) {
  if (watch_.renamed != nullptr) watch_.renamed(watch_.owner, watch_.slot, oldName);
}

void Relation::setTableName(std::string name) { takeName(std::move(name)); }

void Relation::takeName(std::string name) {
  if (name == tableName_) return;
  // The table carries the new name before the watch is called, and `old` keeps the previous one
  // alive for the view handed to it.
  const std::string old = std::exchange(tableName_, std::move(name));
  renamedFrom(old);
}

void Relation::insertAttributes(std::vector<Attribute> attributes) {
  // Cell counts are not compared, so a column of another length makes the table ragged;
  // completeRows() then gives the rows that can be read whole.
  attributes_.reserve(attributes_.size() + attributes.size());
  for (Attribute& a : attributes) attributes_.push_back(std::move(a));
}

Attribute Relation::operator[](int i) const {
  if (i < 0 || i >= getSize()) indexOutOfRange("Relation::operator[]", i, getSize());
  return attributes_[static_cast<std::size_t>(i)];
}

std::vector<std::string> Relation::getTuple(int i) const {
  // Only a negative index is stopped here, before the cast would turn -1 into a huge row number.
  // The upper bound is left to each column, as their lengths may differ.
  if (i < 0) indexOutOfRange("Relation::getTuple", i, static_cast<long long>(rowCount()));
  std::vector<std::string> tuple;
  tuple.reserve(attributes_.size());
  for (const Attribute& a : attributes_) tuple.emplace_back(a.cell(static_cast<std::size_t>(i)));
  return tuple;
}

std::size_t Relation::completeRows() const {
  // Columns of 5, 3 and 4 cells give 3: n starts at 5, drops to 3 and stays there.
  std::size_t n = rowCount();
  for (const Attribute& a : attributes_) n = std::min(n, a.cellCount());
  return n;
}

std::string_view Relation::cell(std::size_t row, std::size_t column) const {
  if (column >= attributes_.size()) {
    indexOutOfRange("Relation::cell", static_cast<long long>(column), static_cast<long long>(attributes_.size()));
  }
  return attributes_[column].cell(row);
}

RowView Relation::row(std::size_t i) const {
  // This walks every column on each call, so a loop over many rows is cheaper through rows(),
  // which counts once.
  const std::size_t rows = completeRows();
  if (i >= rows) indexOutOfRange("Relation::row", static_cast<long long>(i), static_cast<long long>(rows));
  return RowView(attributes_.data(), attributes_.size(), i);
}

RowRange Relation::rows() const { return RowRange(attributes_.data(), attributes_.size(), completeRows()); }

std::vector<std::string> Relation::getAttributeNames() const {
  std::vector<std::string> names;
  names.reserve(attributes_.size());
  for (const Attribute& a : attributes_) names.push_back(a.name());
  return names;
}

Attribute* Relation::getAttributeByName(std::string_view name) {
  Output out;
  return getAttributeByName(name, out);
}

// The scan stops at the first match, so a later column with the same name can be reached only by
// its index, as in renameColumn().
Attribute* Relation::getAttributeByName(std::string_view name, Output& out) {
  for (Attribute& a : attributes_) {
    if (a.name() == name) return &a;
  }
  out.fail(ErrorCode::kNoSuchAttribute, "Failure to return: the requested attribute does not exist.");
  return nullptr;
}

void Relation::renameAttribute(std::string oldName, std::string newName) {
  Output out;
  renameAttribute(std::move(oldName), std::move(newName), out);
}

void Relation::renameAttribute(std::string oldName, std::string newName, Output& out) {
  // The new name is not compared with the other columns' names, so duplicates can arise here.
  if (Attribute* a = getAttributeByName(oldName, out)) a->setName(std::move(newName));
}

void Relation::renameColumn(std::size_t i, std::string newName) {
  if (i >= attributes_.size()) indexOutOfRange("Relation::renameColumn", static_cast<long long>(i), getSize());
  attributes_[i].setName(std::move(newName));
}

void Relation::display() const {
  Output o;
  display(o);
}

void Relation::display(Output& o) const {
  o << "--------------------------\n" << tableName_ << '\n';
  for (const Attribute& a : attributes_) a.display(o);
  o << "--------------------------\n";
}

void Relation::insertTuple(std::vector<std::string> tuple) { insertRow(std::span<const std::string>(tuple)); }

void Relation::insertTuple(std::vector<std::string> tuple, Output& out) {
  insertRow(std::span<const std::string>(tuple), out);
}

// Cells "ab", "" and "cde" become the row "abcde", cut again at offsets 0, 2 and 2. Once the first
// addCell() runs, the bytes behind `cells` may be gone, so the second loop reads only their sizes.
void Relation::insertCopied(std::size_t first, std::span<const std::string_view> cells) {
  std::size_t total = 0;
  for (std::string_view c : cells) total += c.size();
  std::string row;
  row.reserve(total);
  for (std::string_view c : cells) row.append(c);
  std::size_t at = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    attributes_[first + i].addCell(std::string_view(row).substr(at, cells[i].size()));
    at += cells[i].size();
  }
}

void Relation::insertFromRelation(Relation other) {
  Output out;
  insertFromRelation(std::move(other), out);
}

void Relation::insertFromRelation(Relation other, Output& out) {
  if (other.attributes_.size() != attributes_.size()) {
    printSizesMismatch(out);
    return;
  }
  // All names are compared before the first append, so a mismatch in the last column still leaves
  // the table unchanged.
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (other.attributes_[i].name() != attributes_[i].name()) {
      out.fail(ErrorCode::kAttributesMismatch, "Failure to insert: the attributes do not match.");
      return;
    }
  }
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    const Attribute& src = other.attributes_[i];
    // The run spans this source column's own cells, not other.rowCount(), so a ragged source is
    // appended with its lengths as they are.
    const RowRun<std::size_t> all{0, src.cellCount()};
    const RunsOf<Attribute> part[] = {{&src, std::span(&all, 1)}};
    attributes_[i].appendRuns<std::size_t>(part);
  }
}

Relation Relation::shape(std::string name) const {
  std::vector<Attribute> cols;
  cols.reserve(attributes_.size());
  for (const Attribute& a : attributes_) cols.emplace_back(a.name(), a.type(), a.isKey(), a.getWidth());
  return Relation(std::move(name), std::move(cols));
}

namespace {

// Ends the call (misuse(), Fatal.h) when a source of a table's append has
// another column count than the table: a caller's bug, which would read
// columns that are not there or leave the table ragged. `op` names the
// append.
void requireColumns(const char* op, std::size_t source, std::size_t table) {
  if (source == table) return;
  std::string problem = "the source has ";
  problem += std::to_string(source);
  problem += source == 1 ? " column, the table " : " columns, the table ";
  problem += std::to_string(table);
  misuse(op, problem);
}

}  // namespace

void Relation::appendRows(const Relation& src, std::span<const std::size_t> rows) {
  requireColumns("Relation::appendRows", src.attributes_.size(), attributes_.size());
  for (std::size_t c = 0; c < attributes_.size(); ++c) attributes_[c].appendRows(src.attributes_[c], rows);
}

template <class Row>
void Relation::appendRuns(std::span<const RunsOf<Relation, Row>> parts) {
  // Every column of a source has a cell for each of its complete rows, so
  // runs within those are checked once here instead of once per column.
  std::size_t cells = 0;
  // This pass changes nothing: a bad source ends the process before any column has grown. The sum
  // is the same for every column, so each can be given its final growth at once.
  for (const RunsOf<Relation, Row>& part : parts) {
    requireColumns("Relation::appendRuns", part.src->attributes_.size(), attributes_.size());
    cells += checkRuns<Row>("Relation::appendRuns", part.runs, part.src->completeRows());
  }
  // One list serves all columns: for each c its entries are overwritten to point at that column of
  // every source, while the runs stay the same.
  std::vector<RunsOf<Attribute, Row>> columnParts(parts.size());
  for (std::size_t c = 0; c < attributes_.size(); ++c) {
    for (std::size_t k = 0; k < parts.size(); ++k) columnParts[k] = {&parts[k].src->attributes_[c], parts[k].runs};
    attributes_[c].appendCheckedRuns(std::span<const RunsOf<Attribute, Row>>(columnParts), cells);
  }
}

// The template's body is visible only in this source file, so another row type needs its own
// instantiation here to link.
template void Relation::appendRuns<std::uint32_t>(std::span<const RunsOf<Relation, std::uint32_t>>);
template void Relation::appendRuns<std::size_t>(std::span<const RunsOf<Relation, std::size_t>>);

void Relation::removeTuple(int i) {
  Output out;
  removeTuple(i, out);
}

void Relation::removeTuple(int i, Output& out) {
  // The first column decides what counts as a row: with columns of 2 and 3 cells, index 2 is
  // refused although the second column has a cell there.
  if (i < 0 || static_cast<std::size_t>(i) >= rowCount()) {
    out.fail(ErrorCode::kIndexOutOfBounds, "Failure to delete: the requested index is out of bounds.");
    return;
  }
  // A column handed in shorter than the first has no cell i to remove.
  for (Attribute& a : attributes_) {
    if (i < a.getSize()) a.removeCell(i);
  }
}

}  // namespace dbms
