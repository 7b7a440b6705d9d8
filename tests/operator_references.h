#pragma once

// Tables for the tests of the relational operators, and the references the
// operators must agree with: each follows an operator's definition step by
// step, on tuples and with linear scans, so that a fast path that strays
// from the definition shows as a difference in names, columns, rows, their
// order or the messages. Shared by operators_test.cpp (the operators through
// the engine) and set_operators_test.cpp (union and difference with their
// row set options).

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Attribute.h"
#include "Relation.h"
#include "test_support.h"

namespace dbms::test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using Names = std::vector<std::string>;

// One column given whole, cells included.
struct Col {
  std::string name;
  std::vector<std::string> cells;
  std::string type = "VARCHAR";
  bool key = false;
  int width = 0;
};

inline Relation tableOf(std::string name, const std::vector<Col>& cols) {
  std::vector<Attribute> attrs;
  for (const Col& c : cols) {
    Attribute a(c.name, c.type, c.key, c.width);
    for (const std::string& cell : c.cells) a.addCell(cell);
    attrs.push_back(std::move(a));
  }
  return Relation(std::move(name), std::move(attrs));
}

// A rectangular table with VARCHAR columns of the given names, filled row by
// row.
inline Relation tableOfRows(std::string name, const Names& columns, const Rows& rows) {
  std::vector<Attribute> attrs;
  for (const std::string& c : columns) attrs.emplace_back(c, "VARCHAR", false, 10);
  Relation r(std::move(name), std::move(attrs));
  for (const Row& row : rows) r.insertTuple(row);
  return r;
}

// Every row that every column has a cell for.
inline Rows rowsOf(const Relation& r) {
  Rows rows;
  for (std::size_t i = 0; i < r.completeRows(); ++i) rows.push_back(r.getTuple(static_cast<int>(i)));
  return rows;
}

// Everything but the cells of each column, in order.
struct Schema {
  std::string name;
  std::string type;
  bool key;
  int width;
  bool operator==(const Schema&) const = default;
};

inline std::vector<Schema> schemaOf(const Relation& r) {
  std::vector<Schema> s;
  for (const Attribute& a : r.attributes()) s.push_back({a.getName(), a.getType(), a.isKey(), a.getWidth()});
  return s;
}

inline void PrintTo(const Schema& s, std::ostream* os) {
  *os << "{" << s.name << ", " << s.type << ", key " << s.key << ", width " << s.width << "}";
}

struct Outcome {
  std::string printed;
  std::string name;
  std::vector<Schema> schema;
  Rows rows;
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "name \"" << o.name << "\", printed \"" << o.printed << "\", " << o.schema.size() << " columns, rows:";
  for (const Row& r : o.rows) {
    *os << " (";
    for (const std::string& c : r) *os << "\"" << c << "\" ";
    *os << ")";
  }
}

// Starts the result as a copy of `like`'s columns without cells.
inline Relation emptyLike(const Relation& like, std::string name) {
  std::vector<Attribute> cols = like.getAttributes();
  for (Attribute& a : cols) a.clearAllValues();
  return Relation(std::move(name), std::move(cols));
}

inline int rowCountOf(const Relation& r) { return r.getSize() == 0 ? 0 : r[0].getSize(); }

inline bool hasRow(const Relation& r, const Row& row) {
  for (int i = 0; i < rowCountOf(r); ++i) {
    if (r.getTuple(i) == row) return true;
  }
  return false;
}

inline Outcome referenceUnion(const Relation& first, const Relation& second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    return {kUnionRefused, first.getTableName(), schemaOf(first), rowsOf(first)};
  }
  Relation result = first;
  result.setTableName("TEMP");
  for (int j = 0; j < rowCountOf(second); ++j) {
    Row row = second.getTuple(j);
    if (!hasRow(result, row)) result.insertTuple(row);
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

inline Outcome referenceDiff(const Relation& first, const Relation& second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    return {kDiffRefused, first.getTableName(), schemaOf(first), rowsOf(first)};
  }
  Relation result = emptyLike(first, "TEMP");
  for (int i = 0; i < rowCountOf(first); ++i) {
    if (!hasRow(second, first.getTuple(i))) result.insertTuple(first.getTuple(i));
  }
  for (int j = 0; j < rowCountOf(second); ++j) {
    if (!hasRow(first, second.getTuple(j))) result.insertTuple(second.getTuple(j));
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

inline Outcome referenceProduct(const Relation& first, const Relation& second) {
  std::vector<Attribute> cols = first.getAttributes();
  for (const Attribute& a : second.getAttributes()) cols.push_back(a);
  for (Attribute& a : cols) a.clearAllValues();
  Relation result("TEMP", std::move(cols));
  for (int i = 0; i < rowCountOf(first); ++i) {
    for (int j = 0; j < rowCountOf(second); ++j) {
      Row row = first.getTuple(i);
      Row right = second.getTuple(j);
      row.insert(row.end(), right.begin(), right.end());
      result.insertTuple(row);
    }
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

inline Outcome referenceSelection(const std::string& column, const std::string& value, const Relation& table) {
  Relation result = emptyLike(table, "TEMP");
  int test = -1;
  for (int c = 0; c < table.getSize() && test < 0; ++c) {
    if (table[c].getName() == column) test = c;
  }
  if (test < 0) return {kNoAttribute, "TEMP", schemaOf(result), {}};
  for (int j = 0; j < table[test].getSize(); ++j) {
    if (table[test][j] == value) result.insertTuple(table.getTuple(j));
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

// What fn() returns, and what it prints: to standard output, or through
// `engine`'s output when one is given.
template <class Fn>
inline Outcome outcomeOf(DBEngine* engine, Fn&& fn) {
  Relation result("unset");
  Outcome o;
  o.printed =
      engine != nullptr ? test::printed(*engine, [&] { result = fn(); }) : test::printed([&] { result = fn(); });
  o.name = result.getTableName();
  o.schema = schemaOf(result);
  o.rows = rowsOf(result);
  return o;
}
template <class Fn>
inline Outcome outcomeOf(Fn&& fn) {
  return outcomeOf(static_cast<DBEngine*>(nullptr), std::forward<Fn>(fn));
}

// How a random table is drawn: its column count, its row count and the cells
// its rows take (few, so that rows repeat within and across tables).
struct Draw {
  const char* what;
  int minColumns;
  int maxColumns;
  int maxRows;
  std::vector<std::string> cells;
};

inline const std::vector<Draw>& draws() {
  static const std::vector<Draw> kDraws = {
      {"short cells", 1, 3, 9, {"", "a", "b", "ab"}},
      // Lengths around the word and block sizes the hashing and comparing
      // step by, cells equal up to their last byte, and a long shared prefix.
      {"long cells",
       1,
       3,
       9,
       {std::string(7, 'a'), std::string(8, 'a'), std::string(9, 'a'), std::string(16, 'a'), std::string(15, 'a') + "b",
        std::string(17, 'a'), std::string(40, 'a'), std::string(39, 'a') + "b"}},
      {"empty cells", 1, 3, 9, {"", " "}},
      {"only empty cells", 1, 3, 9, {""}},
      {"one column", 1, 1, 12, {"", "a", "b", "ab", "ba"}},
      {"many columns", 8, 12, 9, {"a", "b"}},
  };
  return kDraws;
}

// A rectangular table drawn as `draw` says, with columns named from {A, B}
// (so operands are often, not always, union-compatible).
inline Relation randomTable(std::mt19937& rng, const Draw& draw, const char* name) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int columns = draw.minColumns + pick(draw.maxColumns - draw.minColumns + 1);
  std::vector<Attribute> attrs;
  for (int c = 0; c < columns; ++c) {
    const bool other = pick(4 * columns) == 0;  // now and then a column named B
    attrs.emplace_back(other ? "B" : "A", pick(2) ? "INTEGER" : "VARCHAR", pick(2) == 0, pick(4));
  }
  Relation r(name, std::move(attrs));
  const int rows = pick(draw.maxRows + 1);
  const int alphabet = 1 + pick(static_cast<int>(draw.cells.size()));
  for (int i = 0; i < rows; ++i) {
    Row row;
    for (int c = 0; c < columns; ++c) row.push_back(draw.cells[static_cast<std::size_t>(pick(alphabet))]);
    r.insertTuple(row);
  }
  return r;
}

}  // namespace dbms::test
