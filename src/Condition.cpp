#include "Condition.h"

#include <utility>

namespace dbms {

Relation equality(std::string attributeName, std::string value, Relation table) {
  const Attribute* test = table.getAttributeByName(attributeName);
  std::vector<Attribute> result;
  result.reserve(table.attributes().size());
  for (const Attribute& a : table.attributes()) result.emplace_back(a.name(), a.type(), a.isKey(), a.getWidth());
  if (test != nullptr) {
    std::size_t rows = table.completeRows();
    const std::vector<Attribute>& src = table.attributes();
    for (std::size_t j = 0; j < rows; ++j) {
      if (test->cell(j) != value) continue;
      for (std::size_t c = 0; c < src.size(); ++c) result[c].appendCells(src[c], j, 1);
    }
  }
  return Relation("TEMP", std::move(result));
}

}  // namespace dbms
