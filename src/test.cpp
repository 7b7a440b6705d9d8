#include "test.h"

#include <unistd.h>

#include "Console.h"
#include "Parserv4.h"

namespace dbms {

void loadSampleDatabase(DBEngine& engine) {
  Attribute breakfast("Breakfast", "VARCHAR(20)", true);
  Attribute lunch("Lunch", "VARCHAR(20)", false);
  Attribute dinner("Dinner", "VARCHAR(20)", false);
  for (const char* c : {"Pancakes", "Waffles", "Biscuits"}) breakfast.addCell(c);
  for (const char* c : {"Turkey Sandwich", "Caesar Salad", "Pizza"}) lunch.addCell(c);
  for (const char* c : {"Steak", "Shrimp", "Ribs"}) dinner.addCell(c);
  engine.createTable("Food", {breakfast, lunch, dinner});

  Attribute dessert("Dessert", "VARCHAR(20)", true);
  Attribute snack("Midnight Snack", "VARCHAR(20)", false);
  for (const char* c : {"Ice Cream Sundae", "Chocolate Bar"}) dessert.addCell(c);
  for (const char* c : {"Hummus and Carrots", "Potato Chips"}) snack.addCell(c);
  engine.createTable("MoarFood", {dessert, snack});

  Relation moar = *engine.getTableFromName("MoarFood");
  Relation food = *engine.getTableFromName("Food");
  engine.crossProduct(food, moar).display();
}

int runCommandLoop(DBEngine& engine, const LineSource& next) {
  std::string line;
  while (next(&line)) {
    parse(line, engine);
    if (engine.stopRequested()) break;
  }
  return engine.stopStatus();
}

}  // namespace dbms

#ifndef DBMS_NO_MAIN
int main() {
  dbms::DBEngine engine;
  dbms::loadSampleDatabase(engine);
  dbms::LineReader reader(STDIN_FILENO);
  int status = dbms::runCommandLoop(engine, [&reader](std::string* line) {
    dbms::out() << dbms::kPrompt;
    return reader.next(line);
  });
  dbms::out().flush();
  return status;
}
#endif
