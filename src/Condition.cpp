#include "Condition.h"

#include <utility>

namespace dbms {

Relation equality(std::string attributeName, std::string value, Relation table) {
  Output out;
  return equality(std::move(attributeName), std::move(value), std::move(table), out);
}

Relation equality(std::string attributeName, std::string value, Relation table, Output& out) {
  Relation result = table.shape("TEMP");
  const Attribute* test = table.getAttributeByName(attributeName, out);
  if (test == nullptr) return result;
  // One scan of the tested column finds the rows; then each column copies
  // exactly those cells, sized once.
  std::vector<std::size_t> rows;
  test->findEqual(value, table.completeRows(), &rows);
  result.appendRows(table, rows);
  return result;
}

}  // namespace dbms
