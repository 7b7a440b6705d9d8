#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"

namespace dbms {

// Relation is one table: a name and an ordered list of columns. It is stored
// column by column; row (or tuple) i is the i-th cell of every column, and the
// row count is the number of cells of the first column (0 without columns).
//
// Rows added with insertTuple() or insertFromRelation() and removed with
// removeTuple() keep every column the same length. Columns handed in whole
// (the constructor, insertAttributes()) are taken as they are, cells included.
//
// A Relation is a plain value: copies behave as deep ones (their columns share
// cells until one side changes, see Attribute), and accessors return copies,
// except getAttributeByName(), which gives access to the stored column.
// Names and cells compare as exact strings. Failures print a fixed message on
// standard output with no line break after it and leave the table unchanged:
//   "Failure to insert: the sizes do not match."       insertTuple, insertFromRelation
//   "Failure to insert: the attributes do not match."  insertFromRelation
//   "Failure to delete: the requested index is out of bounds."  removeTuple
//   "Failure to return: the requested attribute does not exist."
//                                      getAttributeByName, renameAttribute
class Relation {
 public:
  // A table with no columns.
  explicit Relation(std::string name);
  // A table holding copies of the columns, in order, with their cells.
  Relation(std::string name, std::vector<Attribute> attributes);

  // Appends copies of the columns, with their cells, after the existing ones.
  void insertAttributes(std::vector<Attribute> attributes);

  std::string getTableName() const { return tableName_; }
  const std::string& tableName() const { return tableName_; }
  void setTableName(std::string name) { tableName_ = std::move(name); }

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
  // Gives the first column named oldName the name newName.
  void renameAttribute(std::string oldName, std::string newName);
  // Gives column i the name newName. REQUIRES: 0 <= i < getSize().
  void renameColumn(std::size_t i, std::string newName);

  // The column count, not the row count.
  int getSize() const { return static_cast<int>(attributes_.size()); }
  // The cell count of the first column; 0 for a table without columns.
  std::size_t rowCount() const { return attributes_.empty() ? 0 : attributes_.front().cellCount(); }
  // The rows that every column has a cell for: rowCount() for a rectangular
  // table, the shortest column's cell count for one built from ragged columns.
  std::size_t completeRows() const;

  // Prints the table: 26 hyphens, the name, every column's display form,
  // 26 hyphens.
  void display() const;

  // Appends one row; prints the sizes message when the list's length is not
  // the column count.
  void insertTuple(std::vector<std::string> tuple);
  // The same for any list of string-like cells; returns whether it appended.
  template <class Cell>
  bool insertRow(std::span<const Cell> cells);
  // Appends every row of `other`: refused when the column counts differ
  // (sizes message) or the column names differ in any position (attributes
  // message). Types, keys and widths are not compared.
  void insertFromRelation(Relation other);
  // Removes row i; prints the bounds message when i is not a row.
  void removeTuple(int i);

  // A table named `name` with this table's columns (name, type text, key
  // flag and width) and no cells: the start of every operator's result.
  Relation shape(std::string name) const;
  // Appends row rows[k] of src for each k, in order, sizing every column
  // once. REQUIRES: src has this table's column count, and every rows[k] is
  // below src.completeRows().
  void appendRows(const Relation& src, std::span<const std::size_t> rows);

 private:
  std::string tableName_;              // the table's name
  std::vector<Attribute> attributes_;  // the columns, in column order
};

// Prints "Failure to insert: the sizes do not match." (no line break).
void printSizesMismatch();

template <class Cell>
bool Relation::insertRow(std::span<const Cell> cells) {
  if (cells.size() != attributes_.size()) {
    printSizesMismatch();
    return false;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) attributes_[i].addCell(std::string_view(cells[i]));
  return true;
}

}  // namespace dbms
