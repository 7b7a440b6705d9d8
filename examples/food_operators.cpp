// Uses the installed engine the way an embedding program would: the engine's
// messages go to a function of ours instead of standard output, statements
// run from strings, a lookup that may fail uses findTable, rows are read as
// views into the table without copies, the operators combine tables, and a
// failure is told from a result by the engine's error record.
#include <dbms/DBEngine.h>
#include <dbms/Output.h>
#include <dbms/Parserv4.h>
#include <dbms/Version.h>

#include <iostream>
#include <string>
#include <string_view>

namespace {

// Prints a table's rows, every cell read as a view into the table.
void printRows(const dbms::Relation& table) {
  const std::size_t rows = table.rows().size();
  std::cout << table.tableName() << " (" << rows << (rows == 1 ? " row" : " rows") << "):\n";
  for (dbms::RowView row : table.rows()) {
    std::cout << "   ";
    for (std::string_view cell : row) std::cout << ' ' << cell;
    std::cout << '\n';
  }
}

}  // namespace

int main() {
  // The library this program runs on is the one it was compiled against.
  std::cout << "dbms " << (std::string_view(dbms::version()) == DBMS_VERSION_STRING ? "as compiled against" : "differs")
            << '\n';

  // Everything the engine prints arrives here, piece by piece and in order,
  // and nothing of it on standard output. This program keeps it and shows
  // it when it chooses, each line marked "engine>".
  dbms::DBEngine engine;
  std::string printed;
  engine.output().setSink(dbms::OutputSink::callback([&printed](std::string_view bytes) { printed.append(bytes); }));
  auto showPrinted = [&printed] {
    if (printed.empty()) std::cout << "  (the engine printed nothing)\n";
    for (std::size_t at = 0; at < printed.size();) {
      std::size_t end = printed.find('\n', at);
      if (end == std::string::npos) end = printed.size();
      std::cout << "  engine> " << std::string_view(printed).substr(at, end - at) << '\n';
      at = end + 1;
    }
    printed.clear();
  };

  // A statement runs from a string as if typed at the prompt, echo included.
  std::cout << "CREATE TABLE:\n";
  dbms::parse("CREATE TABLE Food ( Breakfast VARCHAR(8) , Dinner VARCHAR(8) ) PRIMARY KEY ( Breakfast ) ;", engine);
  showPrinted();
  for (const char* line : {
           R"(INSERT INTO Food VALUES FROM ( "Pancakes" , "Steak" ) ;)",
           R"(INSERT INTO Food VALUES FROM ( "Waffles" , "Shrimp" ) ;)",
           R"(INSERT INTO Food VALUES FROM ( "Biscuits" , "Ribs" ) ;)",
           // Types, widths and key flags are stored, never enforced: a second
           // "Pancakes" in the key column and a cell wider than 8 are kept.
           R"(INSERT INTO Food VALUES FROM ( "Pancakes" , "Lasagna_with_extra_cheese" ) ;)",
       }) {
    dbms::parse(line, engine);
  }
  printed.clear();  // the four echoes

  // findTable is the lookup that can fail: nullptr, and nothing printed.
  if (engine.findTable("Menu") == nullptr) std::cout << "findTable(\"Menu\"): no such table\n";
  showPrinted();
  // getTableFromName never fails: on a miss it prints a message and gives
  // the first table of the catalogue instead.
  std::cout << "getTableFromName(\"Menu\") gives " << engine.getTableFromName("Menu")->tableName() << '\n';
  showPrinted();

  const dbms::Relation* found = engine.findTable("Food");
  if (found == nullptr) return 1;
  const dbms::Relation food = *found;  // the operators take copies anyway
  printRows(food);

  printRows(engine.selection("Breakfast", "Waffles", food));
  printRows(engine.projection({"Dinner", "Breakfast"}, food));

  // A second table with Food's columns: two rows in common, one new.
  dbms::Relation other = engine.selection("Breakfast", "Pancakes", food);
  other.insertTuple({"Toast", "Pasta"});
  std::cout << "union: ";
  printRows(engine.setUnion(food, other));
  // The difference is symmetric: the rows of either table that the other lacks.
  std::cout << "difference: ";
  printRows(engine.setDiff(food, other));

  // Tables with other column names are refused: a message, and the first
  // table back under its own name. The engine's error record tells the
  // refusal from a result: its code, and the message exactly as printed.
  engine.clearError();
  std::cout << "union with a projection gives "
            << engine.setUnion(food, engine.projection({"Dinner"}, food)).tableName() << '\n';
  showPrinted();
  if (const dbms::EngineError* error = engine.lastError()) {
    std::cout << "refused: "
              << (error->code == dbms::ErrorCode::kNotUnionCompatible ? "not union-compatible" : "something else")
              << ", " << error->message.size() << " bytes printed\n";
  }
  engine.clearError();
  std::cout << "union with itself: " << engine.setUnion(food, food).rowCount() << " rows, "
            << (engine.lastError() == nullptr ? "no error" : "an error") << '\n';
  return 0;
}
