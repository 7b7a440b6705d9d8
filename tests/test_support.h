#pragma once

// Helpers shared by the unit tests, each with its one home here: capturing
// what an engine or a call without one prints, the library's message texts, building small
// columns, reading a table back, the sample database without its start-up
// listing, and running a test in a directory of its own (save files are
// written relative to it) with the files in it read, written and listed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Attribute.h"
#include "DBEngine.h"
#include "Output.h"
#include "Relation.h"
#include "Save.h"
#include "Session.h"

namespace dbms::test {

using Strings = std::vector<std::string>;

// The library's messages, written out here rather than taken from the
// sources, so that a changed text fails the tests. The storage and lookup
// messages have no line break; the operators' and the save's end in one.
inline constexpr char kNotFound[] = "FAILURE TO FIND: could not locate a Relation with this name.";
inline constexpr char kSizes[] = "Failure to insert: the sizes do not match.";
inline constexpr char kAttributes[] = "Failure to insert: the attributes do not match.";
inline constexpr char kBounds[] = "Failure to delete: the requested index is out of bounds.";
inline constexpr char kNoAttribute[] = "Failure to return: the requested attribute does not exist.";
inline constexpr char kUnionRefused[] =
    "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
inline constexpr char kDiffRefused[] =
    "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
inline constexpr char kRenameCount[] = "FAILURE TO RENAME: number of attributes do not match.\n";
inline constexpr char kRenameNames[] =
    "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n";
// What a save that could not write `file` (the stem with ".txt") prints.
inline std::string saveFailed(const std::string& file) {
  return "FAILURE TO SAVE: could not write the file \"" + file + "\".\n";
}

// Lowers the largest cell end offset a column keeps in 32 bits for the life
// of the object, so that columns of a few bytes take the 64-bit offsets (and
// the switch between the two) that otherwise come past 4 GiB.
class NarrowEndLimit {
 public:
  explicit NarrowEndLimit(std::uint64_t limit) { faults::setNarrowEndLimit(limit); }
  ~NarrowEndLimit() { faults::setNarrowEndLimit(UINT32_MAX); }
  NarrowEndLimit(const NarrowEndLimit&) = delete;
  NarrowEndLimit& operator=(const NarrowEndLimit&) = delete;
};

// Collects everything printed through one Output (an engine's, mostly)
// while it lives, through a callback sink, the way an embedding program
// would; the sink before it comes back when it ends, so captures nest.
class Capture {
 public:
  explicit Capture(Output& out)
      : out_(out), previous_(out.setSink(OutputSink::callback([this](std::string_view b) { text_.append(b); }))) {}
  explicit Capture(DBEngine& engine) : Capture(engine.output()) {}
  ~Capture() { out_.setSink(std::move(previous_)); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // What was printed since the capture began or since the last take().
  std::string take() { return std::exchange(text_, std::string()); }

 private:
  Output& out_;          // the Output captured
  std::string text_;     // printed and not yet taken
  OutputSink previous_;  // the sink to put back
};

// Everything `f` prints through the engine's output.
inline std::string printed(DBEngine& engine, const std::function<void()>& f) {
  Capture capture(engine);
  f();
  return capture.take();
}

// Everything `f` writes to standard output: what the calls without an
// engine or an Output at hand print (through an Output of their own on
// descriptor 1). Descriptor 1 points at a scratch file meanwhile.
inline std::string printed(const std::function<void()>& f) {
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(file), STDOUT_FILENO);
  f();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string bytes;
  std::rewind(file);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) bytes.append(buf, n);
  std::fclose(file);
  return bytes;
}

// Fills `engine` with the sample tables, dropping the start-up listing.
inline void loadQuietly(DBEngine& engine) {
  printed(engine, [&] { loadSampleDatabase(engine); });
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

// How many times operator new has run in this test program so far; the
// difference across a piece of code is what it allocated.
std::size_t allocationCount();

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's bytes, creating it when needed.
inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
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

  // Every name below `sub` of the test's directory (all of it by default),
  // relative to `sub`, a directory as "name/": a temporary file left behind
  // shows up here.
  std::set<std::string> entries(const std::filesystem::path& sub = {}) const {
    namespace fs = std::filesystem;
    const fs::path root = dir_ / sub;
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      // Lexically: fs::relative() would resolve symbolic links.
      std::string rel = e.path().lexically_relative(root).string();
      names.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return names;
  }
  // Removes everything in the test's directory.
  void clearDir() const {
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(e.path());
    }
  }

  std::filesystem::path previous_;  // the working directory before the test
  std::filesystem::path dir_;       // the test's own directory
};

}  // namespace dbms::test
