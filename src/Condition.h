#pragma once

#include <string>

#include "Relation.h"

namespace dbms {

// Selection by equality. Returns a table named "TEMP" with every column of
// `table`, in order, and exactly the rows whose cell in the first column
// named `attributeName` equals `value` as a string (case-sensitive, no
// trimming, no numeric reading), in table order; equal rows stay separate.
// `table` is a copy: the caller's table never changes.
//
// When no column bears the name, the lookup prints "Failure to return: the
// requested attribute does not exist." and the result is "TEMP" with every
// column of `table` and no rows. Cells beyond the shortest column of a ragged
// table are not read.
Relation equality(std::string attributeName, std::string value, Relation table);

}  // namespace dbms
