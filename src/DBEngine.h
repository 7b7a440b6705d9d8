#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PodVector.h"
#include "Relation.h"

namespace dbms {

// DBEngine is the system's one database: the catalogue of tables, in order of
// creation, and the command log, every input line in order of arrival. It
// owns its tables; everything handed in is copied, and tables are only ever
// appended. Table names need not be unique: lookups find the first.
//
// The relational operators take their tables by value and return a new
// table; they neither read nor change the catalogue. Their results are named
// "TEMP" (a projection: the table's name followed by " Projection").
//
// Failures print fixed messages on standard output:
//   "FAILURE TO FIND: could not locate a Relation with this name."
//       (no line break) getTableFromName, for a name no table has
//   "FAILURE TO SAVE: could not write the file \"NAME\".\n"
//       save, when the file cannot be written; an earlier file of that
//       name is left as it was
//   the operators' messages, each ending in a line break (see below).
//
// The engine also carries the session's end: a statement that ends the
// program (EXIT, a fatal INSERT INTO error) calls requestStop(), and the
// command loop ends with that status after the line. Code that embeds the
// engine (tests, a fuzzer) observes the request instead of losing its process.
class DBEngine {
 public:
  DBEngine() = default;
  DBEngine(const DBEngine&) = delete;
  DBEngine& operator=(const DBEngine&) = delete;

  // Appends a table with no columns.
  void createTable(std::string name);
  // Appends a table made of copies of the columns, with their cells.
  void createTable(std::string name, std::vector<Attribute> attributes);
  // Appends a copy of the table.
  void createTable(Relation relation);

  // Appends the row to every catalogue table named `name` (each one that has
  // another column count prints the sizes message and stays as it was). A
  // name that no table has changes nothing and prints nothing.
  void insertValues(std::string name, std::vector<std::string> values);
  // The same for string-like cells, without building strings.
  template <class Cell>
  void insertRow(std::string_view name, std::span<const Cell> cells);

  // Appends one line to the command log.
  void storeCommands(std::string_view line);
  // The command log as it is saved: each line followed by one line feed.
  std::string_view commandLog() const { return std::string_view(log_.data(), log_.size()); }

  // Writes the command log to "savefile.txt".
  void save();
  // Writes the command log to the file named by `stem` followed by ".txt",
  // relative to the working directory, replacing an earlier file only once
  // the new one is complete. Returns false (after printing the save failure
  // message) when it could not be written.
  bool save(std::string stem);

  // A copy of the catalogue, in order.
  std::vector<Relation> getRelations() const { return relations_; }
  // The first table named `name`. Without one it prints the find failure
  // message and gives the first table of the catalogue instead, or nullptr
  // when the catalogue is empty. The pointer stays valid until the next table
  // is appended.
  Relation* getTableFromName(std::string_view name);
  // The first table named `name`, or nullptr; prints nothing.
  Relation* findTable(std::string_view name);
  const std::vector<Relation>& relations() const { return relations_; }

  // Rows of `table` whose cell in column `attributeName` equals `value`.
  Relation selection(std::string attributeName, std::string value, Relation table);
  // The columns named in `attributeNames`, in the order asked, all rows.
  Relation projection(std::vector<std::string> attributeNames, Relation table);
  // Renames every column of `table` in place; refuses with a message.
  void rename(Relation& table, std::vector<std::string> oldNames, std::vector<std::string> newNames);
  // Rows of first, then the rows of second that are new.
  Relation setUnion(Relation first, Relation second);
  // Rows that lie in exactly one of the two tables.
  Relation setDiff(Relation first, Relation second);
  // Every row of first joined with every row of second.
  Relation crossProduct(Relation first, Relation second);

  // Records that the session must end with `status` once the current line
  // is done; the first request wins.
  void requestStop(int status) {
    if (!stop_) stop_ = status;
  }
  bool stopRequested() const { return stop_.has_value(); }
  int stopStatus() const { return stop_.value_or(0); }

 private:
  std::vector<Relation> relations_;  // the catalogue, in order of creation
  PodVector<char> log_;              // the command log: each line and a line feed
  std::optional<int> stop_;          // exit status requested by a statement
};

template <class Cell>
void DBEngine::insertRow(std::string_view name, std::span<const Cell> cells) {
  for (Relation& r : relations_) {
    if (r.tableName() == name) r.insertRow(cells);
  }
}

}  // namespace dbms
