// Where the library's output goes: the sink chosen with Output::setSink (a
// descriptor or a callback), switching between sinks, and a whole session
// whose every byte reaches a callback and none standard output.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"
#include "DBEngine.h"
#include "Output.h"
#include "Parserv4.h"
#include "Session.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::Capture;
using test::printed;

// The bytes written to the descriptor since it was opened.
std::string contentsOf(int fd) {
  std::string bytes;
  char buf[65536];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n)
    bytes.append(buf, static_cast<std::size_t>(n));
  return bytes;
}

// A scratch file, removed from the directory at once; closed at the end.
class ScratchFile {
 public:
  ScratchFile() : file_(std::tmpfile()) {}
  ~ScratchFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int fd() const { return ::fileno(file_); }

 private:
  std::FILE* file_;  // the open file
};

// Prints through every path of Output: small pieces, single characters,
// numbers, a piece larger than the buffer, text formatted in place (a long
// column, a token list) and a token list too long to format in place.
void printEveryKindOfPiece() {
  Output& o = out();
  o << "small " << 'c' << ' ' << -42 << ' ' << std::size_t{7} << '\n';
  o << std::string(3 << 20, 'x') << '\n';
  Attribute column("cells", "VARCHAR", false, 9);
  for (int i = 0; i < 100000; ++i) column.addCell(std::string(static_cast<std::size_t>(i % 40), 'a' + i % 26));
  column.display();
  Tokenizer tokenizer;
  tokenizer.tokenize(Line("SHOW Food ;"));
  std::string longLine;
  for (int i = 0; i < 200000; ++i) longLine += "t ";
  tokenizer.tokenize(Line(longLine));
}

TEST(OutputSinkSelection, CallbackGetsExactlyTheBytesADescriptorGets) {
  ScratchFile file;
  OutputSink previous = out().setSink(OutputSink::descriptor(file.fd()));
  printEveryKindOfPiece();
  out().setSink(std::move(previous));  // flushes into the file
  const std::string viaDescriptor = contentsOf(file.fd());

  const std::string viaCallback = printed(printEveryKindOfPiece);
  ASSERT_GT(viaDescriptor.size(), std::size_t{3} << 20);
  EXPECT_EQ(viaCallback.size(), viaDescriptor.size());
  EXPECT_TRUE(viaCallback == viaDescriptor);
}

TEST(OutputSinkSelection, ALongColumnReachesACallbackInLargePieces) {
  Attribute column("cells", "INTEGER", false);
  for (int i = 0; i < 100000; ++i) column.addCell(std::to_string(i));
  std::size_t calls = 0;
  std::size_t bytes = 0;
  OutputSink previous = out().setSink(OutputSink::callback([&](std::string_view b) {
    ++calls;
    bytes += b.size();
  }));
  column.display();
  out().setSink(std::move(previous));
  EXPECT_GT(bytes, std::size_t{500000});
  EXPECT_LT(calls, std::size_t{50}) << "formatted in windows, not a call per cell";
}

TEST(OutputSinkSelection, CallbackReceivesEachPieceAtOnce) {
  std::string received;
  OutputSink previous = out().setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  out() << "first";
  EXPECT_EQ(received, "first") << "without a flush";
  Relation("T").display();
  EXPECT_EQ(received, "first--------------------------\nT\n--------------------------\n");
  out().flush();  // nothing waits: no byte twice
  EXPECT_EQ(received, "first--------------------------\nT\n--------------------------\n");
  out().setSink(std::move(previous));
}

TEST(OutputSinkSelection, SwitchingSendsWhatWasPrintedToTheOldSinkFirst) {
  ScratchFile file;
  OutputSink previous = out().setSink(OutputSink::descriptor(file.fd()));
  out() << "to the file ";  // still in the buffer
  std::string received;
  OutputSink fileSink = out().setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  EXPECT_EQ(contentsOf(file.fd()), "to the file ");
  out() << "to the callback";
  out().flush();
  EXPECT_EQ(contentsOf(file.fd()), "to the file ");
  EXPECT_EQ(received, "to the callback");
  // The returned sink is the file again.
  out().setSink(std::move(fileSink));
  out() << "and back";
  out().setSink(std::move(previous));
  EXPECT_EQ(contentsOf(file.fd()), "to the file and back");
  EXPECT_EQ(received, "to the callback");
}

TEST(OutputSinkSelection, CapturesNest) {
  Capture outer;
  out() << "a";
  {
    Capture inner;
    out() << "b";
    EXPECT_EQ(inner.take(), "b");
    out() << "c";
    EXPECT_EQ(printed([] { out() << "d"; }), "d");
    EXPECT_EQ(inner.take(), "c");
  }
  out() << "e";
  EXPECT_EQ(outer.take(), "ae");
}

TEST(OutputSinkSelection, AnEmptyCallbackDiscards) {
  std::string received;
  OutputSink previous = out().setSink(OutputSink::callback(nullptr));
  out() << "dropped" << std::string(1 << 20, 'z');
  Relation("T").display();
  out().flush();
  out().setSink(std::move(previous));
  EXPECT_EQ(printed([] { out() << "kept"; }), "kept");
}

TEST(OutputSinkSelection, AFailureBelongsToItsDescriptor) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  OutputSink previous = out().setSink(OutputSink::descriptor(full));
  out() << "lost";
  out().flush();
  EXPECT_TRUE(out().failed());
  {
    Capture capture;
    EXPECT_FALSE(out().failed()) << "a new sink starts clean";
    out() << "arrives";
    EXPECT_EQ(capture.take(), "arrives");
  }
  out().setSink(std::move(previous));
  ::close(full);
}

// The embedding program's view: with a callback chosen, a session that
// prints through every part of the library (the start-up listing, statement
// echoes, table listings, lookup, insert, save and operator messages) hands
// every byte to the callback and writes nothing to standard output.
class WholeSession : public test::TempDirTest {};

TEST_F(WholeSession, EveryByteReachesTheCallbackAndNoneStandardOutput) {
  ScratchFile stdoutFile;
  out().flush();
  std::fflush(stdout);
  const int savedStdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(savedStdout, 0);
  ASSERT_GE(::dup2(stdoutFile.fd(), STDOUT_FILENO), 0);

  std::string received;
  OutputSink previous = out().setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  {
    DBEngine engine;
    loadSampleDatabase(engine);
    for (const char* line : {"CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;",
                             "INSERT INTO Menu VALUES FROM ( 1 , \"Pancakes\" ) ;", "SHOW Menu ;", "SHOW Nowhere ;",
                             "UPDATE Menu SET ( dish 2 ) ;", "SAVE missing/dir ;", "SAVE session ;", "EXIT ;"}) {
      parse(line, engine);
    }
    Relation food = *engine.findTable("Food");
    engine.selection("Nothing", "x", food);
    engine.setUnion(food, *engine.findTable("Menu"));
    engine.setDiff(food, *engine.findTable("Menu"));
    engine.rename(food, {"a"}, {});
    food.insertTuple({"one"});
  }
  out().flush();
  out().setSink(std::move(previous));
  out().flush();
  std::fflush(stdout);
  ASSERT_GE(::dup2(savedStdout, STDOUT_FILENO), 0);
  ::close(savedStdout);

  EXPECT_EQ(contentsOf(stdoutFile.fd()), "") << "standard output received bytes from the library";
  for (const char* expected :
       {"--------------------------\nTEMP\n", "TokenList: CREATE  TABLE  Menu",
        "Menu\n-------------\nid\nINTEGER\n\n1\n", test::kNotFound, "Syntax error! 2\n",
        "FAILURE TO SAVE: could not write the file \"missing/dir.txt\".\n", "Command: EXIT\n", test::kNoAttribute,
        test::kUnionRefused, test::kDiffRefused, test::kRenameCount, test::kSizes}) {
    EXPECT_NE(received.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace dbms
