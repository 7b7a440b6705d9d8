#pragma once

// Storage of one table: Relation, a name and an ordered list of columns
// (Attribute.h) whose cells at one index form a row, with its printed form
// and the failure messages of its row operations, and RowView and RowRange,
// which read rows as views into the table without copies.

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"
#include "Output.h"

namespace dbms {

// Relation is one table: a name and an ordered list of columns. It is stored
// column by column; row (or tuple) i is the i-th cell of every column, and the
// row count is the number of cells of the first column (0 without columns).
//
// Rows added with insertTuple() or insertFromRelation() and removed with
// removeTuple() keep every column the same length. Columns handed in whole
// (the constructor, insertAttributes()) are taken as they are, cells included.
//
// A Relation is a plain value: copies behave as deep ones (their columns
// share cells until one side changes, see Attribute; threads: DBEngine.h). Its accessors come in two
// tiers. The copying tier (getTableName, operator[], getTuple, getAttributes,
// getAttributeNames, getSize) is the table's original interface and stays as
// it is: each call returns a new value that the caller owns. The view tier
// (tableName, attributes, cell, row, rows) hands out references and
// std::string_view views into the stored table instead, at no cost; a view
// stays valid until the table next changes (a row or column added or
// removed, a name set, an assignment) or is destroyed. getAttributeByName()
// sits apart: it gives access to the stored column, to change it.
//
// Indexes: the copying tier takes int, as it always has. The view tier takes
// std::size_t for rows and columns alike, the type of the counts it is
// compared with (rowCount(), completeRows(), attributes().size(), and
// Attribute::cellCount()), so a loop over them needs no cast. An index
// outside the table is a caller's bug in both tiers: the accessor stops the
// process with a message on standard error instead of reading past the cells.
//
// Names and cells compare as exact strings. Failures print a fixed message
// with no line break after it and leave the table unchanged. Every call that
// prints has two forms: one that prints to the Output it is given (an
// engine's, engine.output(), which also records the failure, see Output),
// and one without, which prints to standard output through an Output of the
// call's own, flushed before it returns; no form shares anything with
// another table or thread. The messages:
//   "Failure to insert: the sizes do not match."       insertTuple, insertFromRelation
//   "Failure to insert: the attributes do not match."  insertFromRelation
//   "Failure to delete: the requested index is out of bounds."  removeTuple
//   "Failure to return: the requested attribute does not exist."
//                                      getAttributeByName, renameAttribute
//
// Reading every row without a copy:
//   for (dbms::RowView row : table.rows()) {
//     for (std::string_view cell : row) use(cell);  // in column order
//   }
//   std::string_view c = table.cell(row, column);
class RowView;
class RowRange;
class Relation;

// NameWatch is how a table stored in a catalogue reports the changes of its
// name, so that the catalogue's index by name updates that one entry: the
// catalogue sets one on each table it stores (Relation::watchName()), and
// no copy or move of the table takes it over. Renaming any other table, a
// copy of a stored one included, costs the catalogue nothing.
struct NameWatch {
  // Called after the watched table's name changed from oldName, with the
  // owner and slot set here.
  void (*renamed)(void* owner, std::size_t slot, std::string_view oldName) = nullptr;
  void* owner = nullptr;  // the catalogue
  std::size_t slot = 0;   // the table's place in it
};

class Relation {
 public:
  // A table with no columns.
  explicit Relation(std::string name);
  // A table holding copies of the columns, in order, with their cells.
  Relation(std::string name, std::vector<Attribute> attributes);

  // Copies and moves carry the name and the columns, never the watch of the
  // name: a copy or a table moved into is nobody's stored table, and a
  // table assigned to keeps its own watch, which hears of its new name. A
  // table moved from is left without columns and with the empty name (its
  // watch hears of that too), so a stored table moved out of its catalogue
  // is found there under "" afterwards.
  Relation(const Relation& other);
  Relation(Relation&& other) noexcept;
  Relation& operator=(const Relation& other);
  Relation& operator=(Relation&& other) noexcept;
  ~Relation() = default;

  // Appends copies of the columns, with their cells, after the existing ones.
  void insertAttributes(std::vector<Attribute> attributes);

  std::string getTableName() const { return tableName_; }
  const std::string& tableName() const { return tableName_; }
  void setTableName(std::string name);
  // Has `watch` told of every later change of this table's name (by
  // setTableName(), an assignment, or a move away from it); for the
  // catalogue that stores the table.
  void watchName(NameWatch watch) { watch_ = watch; }

  // A copy of column i. REQUIRES: 0 <= i < getSize().
  Attribute operator[](int i) const;
  // Tuple i as a new list, one cell per column; empty without columns.
  // REQUIRES: i is below the cell count of every column.
  std::vector<std::string> getTuple(int i) const;
  // A copy of every column, cells included.
  std::vector<Attribute> getAttributes() const { return attributes_; }
  // The stored columns, read-only and without a copy.
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The column names, in column order.
  std::vector<std::string> getAttributeNames() const;
  // The first column named `name`, or nullptr after printing the
  // attribute-does-not-exist message. The pointer stays valid until the
  // column list next changes.
  Attribute* getAttributeByName(std::string_view name);
  Attribute* getAttributeByName(std::string_view name, Output& out);
  // Gives the first column named oldName the name newName.
  void renameAttribute(std::string oldName, std::string newName);
  void renameAttribute(std::string oldName, std::string newName, Output& out);
  // Gives column i the name newName. REQUIRES: 0 <= i < getSize().
  void renameColumn(std::size_t i, std::string newName);

  // Cell `column` of row `row` without a copy.
  // REQUIRES: column < attributes().size(), row < that column's cellCount().
  std::string_view cell(std::size_t row, std::size_t column) const;
  // Row i as views of its cells. REQUIRES: i < completeRows().
  RowView row(std::size_t i) const;
  // Every row that every column has a cell for (completeRows() of them), in
  // order, as views. Building the range or a row allocates nothing.
  RowRange rows() const;

  // The column count, not the row count.
  int getSize() const { return static_cast<int>(attributes_.size()); }
  // The cell count of the first column; 0 for a table without columns.
  std::size_t rowCount() const { return attributes_.empty() ? 0 : attributes_.front().cellCount(); }
  // The rows that every column has a cell for: rowCount() for a rectangular
  // table, the shortest column's cell count for one built from ragged columns.
  std::size_t completeRows() const;

  // Prints the table: 26 hyphens, the name, every column's display form,
  // 26 hyphens.
  void display(Output& out) const;
  void display() const;

  // Appends one row; prints the sizes message when the list's length is not
  // the column count.
  void insertTuple(std::vector<std::string> tuple);
  void insertTuple(std::vector<std::string> tuple, Output& out);
  // The same for any list of string-like cells, which may be views into this
  // table; returns whether it appended.
  template <class Cell>
  bool insertRow(std::span<const Cell> cells, Output& out);
  template <class Cell>
  bool insertRow(std::span<const Cell> cells);
  // Appends every row of `other`: refused when the column counts differ
  // (sizes message) or the column names differ in any position (attributes
  // message). Types, keys and widths are not compared.
  void insertFromRelation(Relation other);
  void insertFromRelation(Relation other, Output& out);
  // Removes row i; prints the bounds message when i is not a row.
  void removeTuple(int i);
  void removeTuple(int i, Output& out);

  // A table named `name` with this table's columns (name, type text, key
  // flag and width) and no cells: the start of every operator's result.
  Relation shape(std::string name) const;
  // Appends row rows[k] of src for each k, in order, sizing every column
  // once: the rows a selection keeps. REQUIRES: src has this table's column
  // count, and every rows[k] is below src.completeRows(); both are checked
  // in every build, and a breach ends the process (indexOutOfRange()).
  void appendRows(const Relation& src, std::span<const std::size_t> rows);
  // Appends the rows of every part's runs, part after part, sizing every
  // column once. A part's source may be this table. REQUIRES: every source
  // has this table's column count, and every run lies within its source's
  // completeRows(), checked as for appendRows(). Instantiated for
  // std::uint32_t and std::size_t rows.
  template <class Row>
  void appendRuns(std::span<const RunsOf<Relation, Row>> parts);

 private:
  // Makes `name` the table's name, telling the watch when it changed.
  void takeName(std::string name);
  // insertRow() of a row of the column count.
  template <class Cell>
  void appendRow(std::span<const Cell> cells);
  // Adds `cells` to the columns from `first` on, copied first: for cells
  // that may view this table while one of its blocks is about to move.
  void insertCopied(std::size_t first, std::span<const std::string_view> cells);
  // Tells the watch, if any, that the name changed from oldName.
  void renamedFrom(std::string_view oldName);
  // Leaves a moved-from table without columns and without a name.
  void leave();

  std::string tableName_;              // the table's name
  std::vector<Attribute> attributes_;  // the columns, in column order
  NameWatch watch_;                    // told of name changes; set only on a catalogue's tables
};

// One row of a table as views: cell c is column c's cell at the row, in
// column order. A RowView is two pointers and an index, made and copied for
// free; it and the views it gives are valid until the table next changes.
class RowView {
 public:
  // Walks the row's cells in column order.
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Attribute* column, std::size_t row) : column_(column), row_(row) {}
    std::string_view operator*() const { return column_->cell(row_); }
    iterator& operator++() {
      ++column_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++column_;
      return before;
    }
    bool operator==(const iterator& o) const { return column_ == o.column_; }

   private:
    const Attribute* column_ = nullptr;  // the column of the current cell
    std::size_t row_ = 0;                // the row
  };

  RowView(const Attribute* columns, std::size_t count, std::size_t row) : columns_(columns), count_(count), row_(row) {}

  // The row's index in its table.
  std::size_t index() const { return row_; }
  // The number of cells: the table's column count.
  std::size_t size() const { return count_; }
  // The cell in column c. REQUIRES: c < size().
  std::string_view operator[](std::size_t c) const {
    if (c >= count_) indexOutOfRange("RowView::operator[]", static_cast<long long>(c), static_cast<long long>(count_));
    return columns_[c].cell(row_);
  }
  iterator begin() const { return iterator(columns_, row_); }
  iterator end() const { return iterator(columns_ + count_, row_); }

 private:
  const Attribute* columns_;  // the table's first column
  std::size_t count_;         // the table's column count
  std::size_t row_;           // the row's index
};

// The rows of a table, first to last, as RowViews; see Relation::rows().
class RowRange {
 public:
  class iterator {
   public:
    using value_type = RowView;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Attribute* columns, std::size_t count, std::size_t row)
        : columns_(columns), count_(count), row_(row) {}
    RowView operator*() const { return RowView(columns_, count_, row_); }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++row_;
      return before;
    }
    bool operator==(const iterator& o) const { return row_ == o.row_; }

   private:
    const Attribute* columns_ = nullptr;  // the table's first column
    std::size_t count_ = 0;               // the table's column count
    std::size_t row_ = 0;                 // the current row
  };

  RowRange(const Attribute* columns, std::size_t count, std::size_t rows)
      : columns_(columns), count_(count), rows_(rows) {}

  // The number of rows.
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  iterator begin() const { return iterator(columns_, count_, 0); }
  iterator end() const { return iterator(columns_, count_, rows_); }

 private:
  const Attribute* columns_;  // the table's first column
  std::size_t count_;         // the table's column count
  std::size_t rows_;          // the rows visited
};

// Prints "Failure to insert: the sizes do not match." (no line break).
void printSizesMismatch(Output& out);

template <class Cell>
bool Relation::insertRow(std::span<const Cell> cells) {
  if (cells.size() != attributes_.size()) {
    Output out;
    printSizesMismatch(out);
    return false;
  }
  appendRow(cells);
  return true;
}

template <class Cell>
bool Relation::insertRow(std::span<const Cell> cells, Output& out) {
  if (cells.size() != attributes_.size()) {
    printSizesMismatch(out);
    return false;
  }
  appendRow(cells);
  return true;
}

template <class Cell>
void Relation::appendRow(std::span<const Cell> cells) {
  // A cell may view this table. An append to a column whose block must grow
  // or be un-shared can free the bytes that a cell of a later column views,
  // so from the first such column on the rest of the row is copied first;
  // blocks grow geometrically, so that is rare.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!attributes_[i].addCellInPlace(std::string_view(cells[i]))) {
      const std::vector<std::string_view> rest(cells.begin() + static_cast<std::ptrdiff_t>(i), cells.end());
      insertCopied(i, rest);
      return;
    }
  }
}

}  // namespace dbms

// A RowRange and a RowView only point into the table's columns, so their
// iterators and the views they give stay valid after the range object itself
// goes, as long as the table is unchanged: both are borrowed ranges.
// The standard names the variables.
// NOLINTBEGIN(readability-identifier-naming)
template <>
inline constexpr bool std::ranges::enable_borrowed_range<dbms::RowRange> = true;
template <>
inline constexpr bool std::ranges::enable_borrowed_range<dbms::RowView> = true;
// NOLINTEND(readability-identifier-naming)
static_assert(std::ranges::borrowed_range<dbms::RowRange> && std::ranges::sized_range<dbms::RowRange>);
static_assert(std::ranges::borrowed_range<dbms::RowView> && std::ranges::input_range<dbms::RowView>);
