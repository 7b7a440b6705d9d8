#pragma once

// Tab completion of the command language, for the line editor at a terminal
// (Terminal.h): for a line, a cursor and a catalogue, the words that can
// stand at the cursor, what Tab makes of the word typed so far, and how a
// second Tab lays the choices out on the screen. The statements and their
// fixed words come from the statement table (Parserv4.h); completion adds
// only the grammar of the lists that follow them.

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
// nothing to offer. Names compare byte for byte and case-sensitively, like
// the language; the words of the language (keywords, TABLE, INTEGER, ...)
// match in any case, so that "sh" is completed to its only spelling, "SHOW".
// A name that holds whitespace or a NUL byte (possible through the library)
// cannot be typed as one token and is never offered.
//
// Completion only reads the catalogue. It never runs for piped input.
struct Completion {
  std::size_t wordStart = 0;            // where the word before the cursor begins
  std::size_t typed = 0;                // bytes of that word before the cursor
  std::string word;                     // those bytes
  std::vector<std::string> candidates;  // the whole words, sorted, each spelling once

  // What Tab makes of the word before the cursor, in place of its `typed`
  // bytes: with one candidate, the candidate and a blank (none after
  // "VARCHAR(", which its width follows); with several, their longest common
  // prefix, cut back so that it never ends inside a UTF-8 sequence, or the
  // word as typed where that prefix is shorter; with none, the word as typed.
  // Where the result equals `word`, Tab has nothing to insert.
  std::string completed() const;
};

// The completion of the word that ends at byte `cursor` of `line` (the end of
// the line when `cursor` lies beyond it), from the catalogue of `engine`.
Completion complete(std::string_view line, std::size_t cursor, const DBEngine& engine);

// The list of the choices that a second Tab shows, as shells show it: the
// words in the order given (complete() sorts them), in columns as wide as the
// widest word and two blanks, filled top to bottom and then left to right,
// as many as fit in `screenWidth` columns without touching the last one (at
// least one); each row ends in a line feed and carries no trailing blanks.
// A word's width is that of its characters in the current locale (wcwidth),
// each byte that is no character there counting one.
std::string listInColumns(const std::vector<std::string>& words, std::size_t screenWidth);

// Above this many choices, a second Tab asks before it lists them.
inline constexpr std::size_t kListWithoutAsking = 100;

// The question it asks then, without a line break: "Display all N
// possibilities? (y or n)".
std::string listQuestion(std::size_t count);

}  // namespace dbms
