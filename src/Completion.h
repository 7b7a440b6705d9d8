#pragma once

// Tab completion of the command language, for the line editor at a terminal
// (Terminal.h): for a line, a cursor and a catalogue, the words that can
// stand at the cursor and what Tab inserts. The statements and their fixed
// words come from the statement table (Parserv4.h); completion adds only the
// grammar of the lists that follow them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"

namespace dbms {

// complete() looks at the tokens before the cursor, works out what kind of
// word can stand where the cursor is, and gives the words of that kind that
// begin with what was typed of the word so far:
//   - at the start of the line: the statement keywords;
//   - after a keyword: the fixed word the statement expects there (TABLE,
//     INTO, VALUES, FROM, RELATION, SET), or the table names of the catalogue
//     where it expects a table (INSERT INTO, SHOW, UPDATE, DELETE FROM,
//     VALUES FROM RELATION);
//   - inside UPDATE t SET ( ... ), where a column goes: the columns of t;
//   - in a CREATE TABLE column list, after a column name: INTEGER and
//     VARCHAR(; after the list: PRIMARY, then KEY; inside the PRIMARY KEY
//     ( ... ) list: the columns that the same line defined before it.
// Everywhere else (a new name, a value, punctuation, after ";") there is
// nothing to offer. Words compare byte for byte and case-sensitively, like
// the language. A name that holds whitespace (possible through the library)
// cannot be typed as one token and is never offered.
//
// Completion only reads the catalogue. It never runs for piped input.
struct Completion {
  std::size_t wordStart = 0;            // where the word before the cursor begins
  std::size_t typed = 0;                // bytes of that word before the cursor
  std::vector<std::string> candidates;  // the whole words, sorted, each spelling once

  // What Tab inserts at the cursor: with one candidate, the rest of it and
  // a blank (none after "VARCHAR(", which its width follows); with several,
  // the rest of their longest common prefix; with none, nothing.
  std::string insertion() const;
};

// The completion of the word that ends at byte `cursor` of `line` (the end of
// the line when `cursor` lies beyond it), from the catalogue of `engine`.
Completion complete(std::string_view line, std::size_t cursor, const DBEngine& engine);

}  // namespace dbms
