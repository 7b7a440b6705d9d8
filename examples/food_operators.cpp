// Builds two small tables through the engine's public interface and prints
// the results of a selection, a projection, a union and a difference.
#include <dbms/Console.h>
#include <dbms/DBEngine.h>

#include <string>
#include <vector>

int main() {
  dbms::DBEngine engine;

  dbms::Attribute breakfast("Breakfast", "VARCHAR(20)", true);
  dbms::Attribute lunch("Lunch", "VARCHAR(20)", false);
  dbms::Attribute dinner("Dinner", "VARCHAR(20)", false);
  for (const char* c : {"Pancakes", "Waffles", "Biscuits"}) breakfast.addCell(c);
  for (const char* c : {"Turkey Sandwich", "Caesar Salad", "Pizza"}) lunch.addCell(c);
  for (const char* c : {"Steak", "Shrimp", "Ribs"}) dinner.addCell(c);
  engine.createTable("Food", {breakfast, lunch, dinner});

  dbms::Attribute dessert("Dessert", "VARCHAR(20)", true);
  dbms::Attribute snack("Midnight Snack", "VARCHAR(20)", false);
  for (const char* c : {"Ice Cream Sundae", "Chocolate Bar"}) dessert.addCell(c);
  for (const char* c : {"Hummus and Carrots", "Potato Chips"}) snack.addCell(c);
  engine.createTable("MoarFood", {dessert, snack});

  // The operators take copies and never change the catalogue.
  dbms::Relation food = *engine.getTableFromName("Food");
  dbms::Relation moar = *engine.getTableFromName("MoarFood");

  engine.selection("Breakfast", "Waffles", food).display();
  engine.projection({"Dinner", "Breakfast"}, food).display();

  // A second menu with Food's columns: one row in common, one new.
  dbms::Relation brunch = engine.selection("Breakfast", "Waffles", food);
  brunch.insertTuple({"French Toast", "Soup", "Pasta"});
  engine.setUnion(food, brunch).display();
  engine.setDiff(food, brunch).display();

  // Tables with other columns are refused: a message, and the first table back.
  dbms::out() << engine.setUnion(food, moar).getTableName() << "\n";

  dbms::out().flush();
  return 0;
}
