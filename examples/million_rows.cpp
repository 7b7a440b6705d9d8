// Reads a result of a million rows through row views and reports how many
// allocations the reading made: none. The program counts every call of
// operator new (its own replacement below) around the reading loop.
#include <dbms/DBEngine.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

namespace {
std::size_t allocations = 0;  // operator new calls so far
}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
  dbms::Attribute id("id", "INTEGER", true);
  dbms::Attribute name("name", "VARCHAR", false, 20);
  for (int i = 0; i < 1000; ++i) {
    id.addCell(std::to_string(i));
    name.addCell("name " + std::to_string(i));
  }
  dbms::DBEngine engine;
  // 1000 x 1000 rows.
  const dbms::Relation product = engine.crossProduct(dbms::Relation("L", {id, name}), dbms::Relation("R", {id, name}));

  const std::size_t before = allocations;
  std::size_t rows = 0;
  std::size_t bytes = 0;
  for (dbms::RowView row : product.rows()) {
    ++rows;
    for (std::string_view cell : row) bytes += cell.size();
  }
  const std::size_t during = allocations - before;

  std::cout << "read " << rows << " rows of " << product.attributes().size() << " cells (" << bytes << " bytes) with "
            << during << " allocations\n";
  return rows == 1000000 && during == 0 ? 0 : 1;
}
