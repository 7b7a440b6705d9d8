#pragma once

// Selection by equality: equality(), the operator that keeps the rows of a
// table whose cell in a named column equals a value, and the whole of the
// work behind the engine's selection.

#include <string>

#include "Relation.h"

namespace dbms {

// Selection by equality, the work behind DBEngine::selection; this is the
// one statement of the contract of both.
//
// Returns a new table named "TEMP" with every column of `table`, in order
// (name, type text, key flag and width, without their cells), holding exactly
// the rows whose cell in the first column named `attributeName` equals
// `value` as a string: same length and bytes, case-sensitive, no trimming, no
// numeric reading, whatever the column's type. Matching rows keep their
// order in `table`, and equal rows stay separate. `table` is the callee's
// own copy, so the caller's table never changes. Nothing else is read or
// changed: no catalogue, no global state.
//
// Prints nothing, except when no column bears the name: the column lookup
// then prints "Failure to return: the requested attribute does not exist."
// (no line break) to `out` (without one: to standard output, as Relation's
// calls do), no column is read, and the result is "TEMP" with every
// column of `table` and no rows. A ragged table (columns of different cell
// counts) is read only up to its shortest column. The cost is one scan of
// the tested column plus the cells of the matching rows: the table passed by
// value shares its cells with the caller's (see Attribute).
Relation equality(std::string attributeName, std::string value, Relation table, Output& out);
Relation equality(std::string attributeName, std::string value, Relation table);

}  // namespace dbms
