#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PodVector.h"

namespace dbms {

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
// allocations rather than a million. Copies are deep.
//
// The accessors come in the two tiers Relation describes. The copying tier
// (getName, getType, operator[], getValues, getSize, with int indexes) is the
// column's original interface: each call returns a new value. The view tier
// (name, type, cell, cellCount, with std::size_t indexes) returns references
// and views into the column, valid until the column next changes.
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

  // Appends one cell after the last.
  void addCell(std::string_view cell);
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
  int getSize() const { return static_cast<int>(ends_.size()); }
  std::size_t cellCount() const { return ends_.size(); }

  // Removes every cell; name, type, key flag and width stay.
  void clearAllValues();

  // Appends cells [first, first + count) of src, in order.
  // REQUIRES: first + count <= src.cellCount().
  void appendCells(const Attribute& src, std::size_t first, std::size_t count);
  // Appends cell i of src n times.
  void appendRepeated(const Attribute& src, std::size_t i, std::size_t n);

  // Prints the column in its display form: a line of 13 hyphens, the name,
  // the type line, an empty line, one line per cell, 13 hyphens again.
  void display() const;
  // Prints the type as every listing shows it, with no line break: the type
  // text, then "(width)" when the text is exactly "VARCHAR".
  void displayType() const;

 private:
  std::size_t begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  void checkIndex(long long i, const char* op) const;

  PodVector<char> bytes_;          // every cell's bytes, back to back, in row order
  PodVector<std::uint64_t> ends_;  // end offset in bytes_ of each cell
  std::string name_;               // the column's name
  std::string type_;               // the type text, verbatim ("INTEGER", "VARCHAR", "VARCHAR(20)")
  bool key_ = false;               // part of the table's primary key; stored, never enforced
  int width_ = 0;                  // declared VARCHAR width; 0 when none was declared
};

// Ends the process after a caller broke an index precondition: flushes what
// was printed, names the operation on standard error and aborts.
[[noreturn]] void indexOutOfRange(const char* op, long long index, long long size);

}  // namespace dbms
