#pragma once

// The engine: the catalogue of tables with its index by name, the command
// log and its save files, the engine's own output and the record of its
// last failure, the session's stop request, and the fronts of the
// relational operators, whose work lives in Condition (selection) and
// SetOperators (union, difference, cross product); projection and rename
// are the engine's own. The one statement of the library's threads is here,
// above DBEngine.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "CommandLog.h"
#include "Output.h"
#include "Relation.h"

namespace dbms {

// DBEngine is the system's one database: the catalogue of tables, in order of
// creation, and the command log, every input line in order of arrival. It
// owns its tables; everything handed in is copied, and tables are only ever
// appended. Table names need not be unique: lookups find the first.
//
// Tables stay where they were created: the catalogue only grows, and a table
// never moves, so the pointer that getTableFromName() or findTable() hands
// out stays valid for the engine's whole life (the tables are held in a
// std::deque, which appends without moving what it holds), and across a
// move of the engine, after which it points into the engine moved to. The catalogue is
// indexed by name, so a lookup or an insertion costs the same with 100,000
// tables as with one. The index follows a table renamed through such a
// pointer (by its setter, an assignment, or a move away from it): each stored
// table tells the catalogue of its own renames (NameWatch), and the index
// moves that one table to its new name, among the tables of that name in
// creation order. Renaming a table that is not stored, such as a copy of
// one, costs the catalogue nothing.
//
// The catalogue is read in the two tiers Relation describes: getRelations()
// returns a copy of every table, relations() the stored tables themselves,
// read-only. Both lookups give access to a stored table: findTable() gives
// nullptr for a name no table has and prints nothing; getTableFromName()
// prints the find failure message and falls back on the first table.
//
// The relational operators take their tables by value and return a new
// table; they neither read nor change the catalogue. Their results are named
// "TEMP" (a projection: the table's name followed by " Projection").
//
// Everything an engine's calls print goes to its own Output, output():
// standard output unless setSink() chose another sink; the statements, the
// table listings, the lookups and the operators all print there, and no
// engine prints anywhere else. A failure prints its fixed message there and
// also leaves its record: lastError() gives the code and the message exactly
// as printed, until clearError() or the next failure replaces it (a call
// that succeeds leaves the record alone, so clear it before the calls to
// check). The calls keep their signatures; the record is the way to
// tell a failure from a result, such as the first table that a refused union
// returns. Failures print fixed messages:
//   "FAILURE TO FIND: could not locate a Relation with this name."
//       (no line break) getTableFromName, for a name no table has
//   "FAILURE TO SAVE: could not write the file \"NAME\".\n"
//       save, when the file cannot be written; an earlier file of that
//       name is left as it was
//   the operators' messages, each ending in a line break (rename's below,
//       union's and difference's in SetOperators.h).
//
// The engine also carries the session's end: a statement that ends the
// program (EXIT, a fatal INSERT INTO error) calls requestStop(), and the
// command loop ends with that status after the line. Code that embeds the
// engine (tests, a fuzzer) observes the request instead of losing its process.
//
// Threads, for the whole library: an engine, with its Output and its
// tables, is used by one thread at a time, and nothing in it locks. Engines
// share no mutable state with each other, so each thread may run engines of
// its own, with any sinks, at the same time as the others: the tokenizer is
// the caller's or the call's, the output and the failure record are the
// engine's, the index by name is the catalogue's. Tables and columns copied
// out of an engine (getRelations(), a copy of the table getTableFromName()
// gives, an operator's result) may be handed to other threads and read or
// changed there as deep copies could: underneath, copies share their cell
// blocks until one side changes them, and the share count and the blocks'
// allocator (with its cache of freed large blocks, behind a mutex) are safe
// across threads for exactly that (Attribute, PodVector). A call that has no
// engine at hand (Relation::display() without an Output, say) prints through
// an Output of its own. What is process-wide is set by the host, never by
// the engine: the fault handler and the fatal flush hook (Fatal.h), and the
// test seams of Save.h and Attribute.h, which only tests set.
//
// An engine is movable: the one moved to takes the catalogue (its tables
// stay where they are, and report their renames to it from then on), the
// command log, the output with its sink and pending bytes, the failure
// record and the stop request. The one moved from is left as a new engine.
class DBEngine {
 public:
  DBEngine() = default;
  DBEngine(const DBEngine&) = delete;
  DBEngine& operator=(const DBEngine&) = delete;
  // Allocates (the moved-from catalogue starts anew), so it can fail as any
  // allocation does; the assignment flushes this engine's output first.
  DBEngine(DBEngine&& other);
  DBEngine& operator=(DBEngine&& other);

  // Where everything this engine's calls print goes (see Output).
  Output& output() { return output_; }
  // The last failure of this engine's calls (and of any other call that
  // printed a failure through output()), or nullptr; valid until the next
  // failure or clearError().
  const EngineError* lastError() const { return output_.lastError(); }
  void clearError() { output_.clearError(); }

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
  // The same for any input range of string-like cells (things that convert
  // to std::string_view), which may be views into the catalogue's tables.
  // A contiguous range of lvalues is read in place, without building
  // strings (short of several tables of the name); any other range is
  // copied into strings first, so a range whose elements are temporaries
  // (a transform to std::string) is safe too.
  template <std::ranges::input_range Cells>
  requires std::convertible_to<std::ranges::range_reference_t<Cells>, std::string_view>
  void insertRow(std::string_view name, Cells&& cells);

  // Appends one line to the command log. Inline: every input line passes.
  void storeCommands(std::string_view line) { log_.append(line); }
  // The command log as it is saved: each line followed by one line feed.
  std::string commandLog() const { return log_.text(); }

  // Writes the command log to "savefile.txt".
  void save();
  // Writes the command log to the file named by `stem` followed by ".txt",
  // relative to the working directory, through writeSaveFile() (Save.h: how
  // the file is written, and what a failure leaves). Returns false (after
  // printing the save failure message) when it could not be written.
  bool save(std::string stem);

  // A copy of the catalogue, in order.
  std::vector<Relation> getRelations() const;
  // The first table named `name`. Without one it prints the find failure
  // message and gives the first table of the catalogue instead, or nullptr
  // when the catalogue is empty.
  Relation* getTableFromName(std::string_view name);
  // The first table named `name`, or nullptr; prints nothing.
  Relation* findTable(std::string_view name) {
    // firstNamed() leaves the table it found in recentTable_.
    return firstNamed(name) == kNoTable ? nullptr : recentTable_;
  }
  // The stored catalogue, in order, read-only and without a copy.
  const std::deque<Relation>& relations() const { return relations_; }

  // The relational operators. Each takes its tables by value, so the
  // caller's tables (and catalogue tables copied from) never change, and
  // returns a new table that is not entered into the catalogue; none reads
  // or changes the catalogue or the log.

  // Selection by equality: the work and its contract are equality()'s
  // (Condition.h); this hands the arguments over and returns its result.
  Relation selection(std::string attributeName, std::string value, Relation table);

  // Projection: a table named after `table` followed by " Projection",
  // holding, for each name in `attributeNames` in the order asked, a copy
  // (cells included) of every column of `table` that bears it, in table
  // order. A name asked twice gives its columns twice; a name that no column
  // bears adds nothing, without a message. Every row is kept, in order, even
  // rows that become equal. Prints nothing. Linear.
  Relation projection(std::vector<std::string> attributeNames, Relation table);

  // Renames the columns of `table` in place. `oldNames` must be exactly the
  // table's column names in order, so every column is listed (one that
  // keeps its name with its own name in both lists). Step i gives the first
  // column that bears oldNames[i] at that moment the name newNames[i], so it
  // sees the names the earlier steps gave: on the columns A, B, renaming
  // A, B to B, A leaves A, B. Only names change; success prints nothing.
  // Refusals, tested in this order, print their message and change nothing:
  //   "FAILURE TO RENAME: number of attributes do not match.\n"
  //       the two lists differ in length
  //   "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n"
  //       oldNames differs from the column names: a name missing, extra,
  //       unknown or out of order (two empty lists pass only on a table
  //       without columns)
  void rename(Relation& table, std::vector<std::string> oldNames, std::vector<std::string> newNames);

  // Union, difference and cross product: the work and its contract are
  // unionOf()'s, differenceOf()'s and productOf()'s (SetOperators.h); these
  // hand the operands over and return the result.
  Relation setUnion(Relation first, Relation second);
  Relation setDiff(Relation first, Relation second);
  Relation crossProduct(Relation first, Relation second);

  // Records that the session must end with `status` once the current line
  // is done; the first request wins.
  void requestStop(int status) {
    if (!stop_) stop_ = status;
  }
  bool stopRequested() const { return stop_.has_value(); }
  int stopStatus() const { return stop_.value_or(0); }
  // Withdraws the request, for a session that goes on after a failure.
  void cancelStop() { stop_.reset(); }

 private:
  static constexpr std::size_t kNoTable = static_cast<std::size_t>(-1);

  // The tables of one name: the first and the last in creation order; the
  // ones between are linked through links_.
  struct NameChain {
    std::size_t first;  // the first table of the name
    std::size_t last;   // the last
  };
  // A table's neighbours in the chain of its name, in creation order.
  struct Link {
    std::size_t next;  // the next table of its name, or kNoTable
    std::size_t prev;  // the one before, or kNoTable
  };
  // Hashes names as views, so a lookup by a token builds no string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void appended();
  // insertRow() of cells read in place.
  template <class Cell>
  void insertCells(std::string_view name, std::span<const Cell> cells);
  // Points the name watch of every table at this engine.
  void watchAll();
  // The NameWatch of every catalogue table: table i, of the engine at
  // `self`, was renamed from oldName.
  static void renamed(void* self, std::size_t i, std::string_view oldName);
  // Puts table i into the chain of its name, in creation order.
  void link(std::size_t i);
  // Takes table i out of the chain of `name`.
  void unlink(std::size_t i, std::string_view name);
  // The index of the first table named `name`, or kNoTable. A statement
  // stream names one table line after line: the last table found is tried
  // before the index. It is still the first of its name while no catalogue
  // table was renamed since it was found (a rename forgets it), as tables
  // only join the catalogue after it.
  std::size_t firstNamed(std::string_view name) {
    if (recent_ != kNoTable && detail::sameBytes(recentTable_->tableName(), name)) return recent_;
    return lookUp(name);
  }
  // firstNamed() through the index.
  std::size_t lookUp(std::string_view name);

  std::deque<Relation> relations_;  // the catalogue, in order of creation; never moves a table
  std::unordered_map<std::string, NameChain, NameHash, std::equal_to<>> byName_;  // name -> its tables
  std::vector<Link> links_;          // per table: its neighbours among the tables of its name
  std::size_t recent_ = kNoTable;    // the table firstNamed() last found, or kNoTable
  Relation* recentTable_ = nullptr;  // that table, while recent_ is one
  detail::CommandLog log_;           // the command log
  std::optional<int> stop_;          // exit status requested by a statement
  Output output_;                    // where the engine's calls print, with the failure record
};

// Prints "FAILURE TO FIND: could not locate a Relation with this name." with
// no line break to `out`: what a lookup of a name that no table has prints.
void printFindFailure(Output& out);

template <std::ranges::input_range Cells>
requires std::convertible_to<std::ranges::range_reference_t<Cells>, std::string_view>
void DBEngine::insertRow(std::string_view name, Cells&& cells) {
  using Reference = std::ranges::range_reference_t<Cells>;
  if constexpr (std::ranges::contiguous_range<Cells> && std::ranges::sized_range<Cells> &&
                std::is_lvalue_reference_v<Reference>) {
    using Cell = std::remove_cvref_t<Reference>;
    insertCells(name, std::span<const Cell>(std::ranges::data(cells), std::ranges::size(cells)));
  } else {
    std::vector<std::string> row;
    for (auto&& cell : cells) row.emplace_back(std::string_view(cell));
    insertCells(name, std::span<const std::string>(row));
  }
}

template <class Cell>
void DBEngine::insertCells(std::string_view name, std::span<const Cell> cells) {
  const std::size_t first = firstNamed(name);
  if (first == kNoTable) return;
  if (links_[first].next == kNoTable) {
    // firstNamed() leaves the table it found in recentTable_: no index into
    // the catalogue for the common case of one table of the name.
    recentTable_->insertRow(cells, output_);
    return;
  }
  // Several tables of the name: a cell may view one of them, which taking
  // the row may move before the next one takes it, so the row is copied
  // once first.
  const std::vector<std::string> row(cells.begin(), cells.end());
  for (std::size_t i = first; i != kNoTable; i = links_[i].next) {
    relations_[i].insertRow(std::span<const std::string>(row), output_);
  }
}

}  // namespace dbms
