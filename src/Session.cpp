#include "Session.h"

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
  engine.crossProduct(food, moar).display(engine.output());
}

std::optional<int> stopOrGoOn(DBEngine& engine, FatalErrors fatal) {
  if (fatal == FatalErrors::kGoOn && engine.stopStatus() != 0) {
    engine.output() << kRowNotStored;
    engine.cancelStop();
    return std::nullopt;
  }
  return engine.stopStatus();
}

int finishSession(DBEngine& engine, int status) {
  Output& o = engine.output();
  o.flush();
  // Output that never arrived (a full disk, a reader that went away with
  // SIGPIPE ignored) must not pass for a clean run.
  return o.failed() && status == 0 ? 1 : status;
}

}  // namespace dbms
