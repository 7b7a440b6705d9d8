#pragma once

// Helpers shared by the unit tests: capturing what the library prints,
// building small columns, reading a table back, and running a test in a
// directory of its own (save files are written relative to it).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Attribute.h"
#include "Console.h"
#include "DBEngine.h"
#include "Relation.h"
#include "Save.h"

namespace dbms::test {

using Strings = std::vector<std::string>;

// What a lookup of a table that does not exist prints (no line break).
inline constexpr char kNotFound[] = "FAILURE TO FIND: could not locate a Relation with this name.";

// Everything `f` prints to the console sink.
inline std::string printed(const std::function<void()>& f) {
  out().startCapture();
  f();
  return out().stopCapture();
}

// A column of the given type holding `cells`.
inline Attribute column(std::string name, std::string type, const Strings& cells) {
  Attribute a(std::move(name), std::move(type), false);
  for (const std::string& c : cells) a.addCell(c);
  return a;
}

// Every column's cells, in column order.
inline std::vector<Strings> cellsOf(const Relation& r) {
  std::vector<Strings> cells;
  for (const Attribute& a : r.getAttributes()) cells.push_back(a.getValues());
  return cells;
}

// Runs each test in a new, empty temporary directory and removes it after
// (read-only parts included); the save fault seam is cleared on both ends.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "dbms-unit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    dbms::faults::setSaveFaultHook(nullptr);
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    dbms::faults::setSaveFaultHook(nullptr);
    fs::current_path(previous_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  std::filesystem::path previous_;  // the working directory before the test
  std::filesystem::path dir_;       // the test's own directory
};

}  // namespace dbms::test
