// Where the library's output goes: the sink chosen with Output::setSink (a
// descriptor or a callback), switching between sinks, moving an Output, a
// callback that prints through its own Output or throws, a whole session
// whose every byte reaches a callback and none standard output, and several
// engines, on one thread or on two, each with only its own messages.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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
void printEveryKindOfPiece(Output& o) {
  o << "small " << 'c' << ' ' << -42 << ' ' << std::size_t{7} << '\n';
  o << std::string(3 << 20, 'x') << '\n';
  Attribute column("cells", "VARCHAR", false, 9);
  for (int i = 0; i < 100000; ++i) column.addCell(std::string(static_cast<std::size_t>(i % 40), 'a' + i % 26));
  column.display(o);
  Tokenizer tokenizer;
  tokenizer.tokenize(Line("SHOW Food ;"), o);
  std::string longLine;
  for (int i = 0; i < 200000; ++i) longLine += "t ";
  tokenizer.tokenize(Line(longLine), o);
}

TEST(OutputSinkSelection, CallbackGetsExactlyTheBytesADescriptorGets) {
  ScratchFile file;
  {
    Output o(OutputSink::descriptor(file.fd()));
    printEveryKindOfPiece(o);
  }  // flushes into the file
  const std::string viaDescriptor = contentsOf(file.fd());

  Output o;
  Capture capture(o);
  printEveryKindOfPiece(o);
  const std::string viaCallback = capture.take();
  ASSERT_GT(viaDescriptor.size(), std::size_t{3} << 20);
  EXPECT_EQ(viaCallback.size(), viaDescriptor.size());
  EXPECT_TRUE(viaCallback == viaDescriptor);
}

TEST(OutputSinkSelection, ALongColumnReachesACallbackInLargePieces) {
  Attribute column("cells", "INTEGER", false);
  for (int i = 0; i < 100000; ++i) column.addCell(std::to_string(i));
  std::size_t calls = 0;
  std::size_t bytes = 0;
  Output o(OutputSink::callback([&](std::string_view b) {
    ++calls;
    bytes += b.size();
  }));
  column.display(o);
  EXPECT_GT(bytes, std::size_t{500000});
  EXPECT_LT(calls, std::size_t{50}) << "formatted in windows, not a call per cell";
}

TEST(OutputSinkSelection, CallbackReceivesEachPieceAtOnce) {
  std::string received;
  Output o(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  o << "first";
  EXPECT_EQ(received, "first") << "without a flush";
  Relation("T").display(o);
  EXPECT_EQ(received, "first--------------------------\nT\n--------------------------\n");
  o.flush();  // nothing waits: no byte twice
  EXPECT_EQ(received, "first--------------------------\nT\n--------------------------\n");
}

TEST(OutputSinkSelection, SwitchingSendsWhatWasPrintedToTheOldSinkFirst) {
  ScratchFile file;
  Output o(OutputSink::descriptor(file.fd()));
  o << "to the file ";  // still in the buffer
  std::string received;
  OutputSink fileSink = o.setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  EXPECT_EQ(contentsOf(file.fd()), "to the file ");
  o << "to the callback";
  o.flush();
  EXPECT_EQ(contentsOf(file.fd()), "to the file ");
  EXPECT_EQ(received, "to the callback");
  // The returned sink is the file again.
  o.setSink(std::move(fileSink));
  o << "and back";
  o.flush();
  EXPECT_EQ(contentsOf(file.fd()), "to the file and back");
  EXPECT_EQ(received, "to the callback");
}

TEST(OutputSinkSelection, CapturesNest) {
  Output o;
  Capture outer(o);
  o << "a";
  {
    Capture inner(o);
    o << "b";
    EXPECT_EQ(inner.take(), "b");
    o << "c";
    {
      Capture innermost(o);
      o << "d";
      EXPECT_EQ(innermost.take(), "d");
    }
    EXPECT_EQ(inner.take(), "c");
  }
  o << "e";
  EXPECT_EQ(outer.take(), "ae");
}

TEST(OutputSinkSelection, AnEmptyCallbackDiscards) {
  Output o(OutputSink::callback(nullptr));
  o << "dropped" << std::string(1 << 20, 'z');
  Relation("T").display(o);
  o.flush();
  Capture capture(o);
  o << "kept";
  EXPECT_EQ(capture.take(), "kept");
}

TEST(OutputSinkSelection, AFailureBelongsToItsDescriptor) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Output o(OutputSink::descriptor(full));
  o << "lost";
  o.flush();
  EXPECT_TRUE(o.failed());
  {
    Capture capture(o);
    EXPECT_FALSE(o.failed()) << "a new sink starts clean";
    o << "arrives";
    EXPECT_EQ(capture.take(), "arrives");
  }
  ::close(full);
}

// The calls without an Output at hand print to standard output through one
// of their own, flushed before they return: nothing is left pending, and
// nothing is shared.
TEST(OutputSinkSelection, CallsWithoutAnOutputPrintToStandardOutputAtOnce) {
  Relation r("T", {test::column("A", "INTEGER", {"1"})});
  EXPECT_EQ(test::printed([&] { r.display(); }),
            "--------------------------\nT\n-------------\nA\nINTEGER\n\n1\n-------------\n"
            "--------------------------\n");
  EXPECT_EQ(test::printed([&] { r.insertTuple({"1", "2"}); }), test::kSizes);
  EXPECT_EQ(test::printed([&] { tokenize("a b ;"); }), "TokenList: a  b  ;  \n");
}

// An Output makes its buffer at the first byte that must wait, and a moved
// Output takes the sink and the pending bytes, leaving a fresh one.
TEST(OutputSinkSelection, AMovedOutputTakesItsSinkAndPendingBytes) {
  ScratchFile file;
  Output first(OutputSink::descriptor(file.fd()));
  first << "pending ";
  Output second(std::move(first));
  EXPECT_EQ(contentsOf(file.fd()), "") << "the bytes moved, still pending";
  second << "and more";
  second.flush();
  EXPECT_EQ(contentsOf(file.fd()), "pending and more");
  std::string received;
  first.setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
  first << "fresh";
  EXPECT_EQ(received, "fresh");
  second = std::move(first);  // flushes second's own bytes (none) first
  second << " again";
  EXPECT_EQ(received, "fresh again");
}

// A callback that prints through its own Output, directly or through its
// engine, gets its nested pieces dropped and counted; the outer piece and
// everything after it arrive whole, and the engine records a failure as
// usual.
TEST(OutputSinkSelection, ACallbackPrintingThroughItsOwnOutputIsRefused) {
  DBEngine engine;
  std::string received;
  engine.output().setSink(OutputSink::callback([&](std::string_view b) {
    received.append(b);
    engine.output() << "nested";             // a piece
    engine.output().put('!');                // a character
    Relation("N").display(engine.output());  // pieces formatted in place
    engine.getTableFromName("nowhere");      // a failure of the engine
    engine.output().flush();                 // harmless
  }));
  engine.createTable("T");
  engine.output() << "outer";
  EXPECT_EQ(received, "outer");
  EXPECT_EQ(engine.output().refusedPieces(), std::size_t{7});
  ASSERT_NE(engine.lastError(), nullptr);
  EXPECT_EQ(engine.lastError()->code, ErrorCode::kNotFound);
  parse("SHOW T ;", engine);
  EXPECT_EQ(received,
            "outerTokenList: SHOW  T  ;  \n\nPassing the following arguments to dbEngine: \nCommand: SHOW\n"
            "--------------------------\nT\n--------------------------\n");
  engine.output().setSink(OutputSink::standardOutput());
}

// A callback that throws: the exception leaves the call that printed, and
// the Output goes on delivering afterwards.
TEST(OutputSinkSelection, ACallbackThatThrowsLeavesTheOutputUsable) {
  bool fail = true;
  std::string received;
  Output o(OutputSink::callback([&](std::string_view b) {
    if (fail) throw std::runtime_error("host");
    received.append(b);
  }));
  EXPECT_THROW(o << "lost", std::runtime_error);
  fail = false;
  o << "kept";
  Relation("T").display(o);
  EXPECT_EQ(received, "kept--------------------------\nT\n--------------------------\n");
  EXPECT_EQ(o.refusedPieces(), std::size_t{0});
}

// The embedding program's view: with a callback chosen, a session that
// prints through every part of the library (the start-up listing, statement
// echoes, table listings, lookup, insert, save and operator messages) hands
// every byte to the callback and writes nothing to standard output.
class WholeSession : public test::TempDirTest {};

TEST_F(WholeSession, EveryByteReachesTheCallbackAndNoneStandardOutput) {
  ScratchFile stdoutFile;
  std::fflush(stdout);
  const int savedStdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(savedStdout, 0);
  ASSERT_GE(::dup2(stdoutFile.fd(), STDOUT_FILENO), 0);

  std::string received;
  {
    DBEngine engine;
    engine.output().setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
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
    food.insertTuple({"one"}, engine.output());
  }
  std::fflush(stdout);
  ASSERT_GE(::dup2(savedStdout, STDOUT_FILENO), 0);
  ::close(savedStdout);

  EXPECT_EQ(contentsOf(stdoutFile.fd()), "") << "standard output received bytes from the library";
  for (const char* expected :
       {"--------------------------\nTEMP\n", "TokenList: CREATE  TABLE  Menu",
        "Menu\n-------------\nid\nINTEGER\n\n1\n-------------\n", test::kNotFound, "Syntax error! 2\n",
        "FAILURE TO SAVE: could not write the file \"missing/dir.txt\".\n", "Command: EXIT\n", test::kNoAttribute,
        test::kUnionRefused, test::kDiffRefused, test::kRenameCount, test::kSizes}) {
    EXPECT_NE(received.find(expected), std::string::npos) << expected;
  }
}

// ---------------------------------------------------------------------------
// Several engines: each prints only through its own Output, in order,
// whether they take turns on one thread or run on threads of their own.
// ---------------------------------------------------------------------------

// The statements an engine of the tests below runs, by a tag of its own in
// every name and value, and what they must print: every kind of output
// (echoes, listings, failures) and the operators.
struct Workload {
  std::string tag;

  std::vector<std::string> lines() const {
    return {"CREATE TABLE T" + tag + " ( k VARCHAR(9) , v VARCHAR(9) ) ;",
            "INSERT INTO T" + tag + " VALUES FROM ( \"a" + tag + "\" , \"b" + tag + "\" ) ;", "SHOW T" + tag + " ;",
            "SHOW Missing ;", "INSERT INTO T" + tag + " VALUES FROM ( 1 ) ;"};
  }
  // Runs the statements, then a union and a refused difference.
  void run(DBEngine& engine, int rounds) const {
    Tokenizer tokenizer;
    for (int i = 0; i < rounds; ++i) {
      for (const std::string& line : lines()) {
        parse(Line(line), engine, tokenizer);
        engine.cancelStop();
      }
      const Relation& t = *engine.findTable("T" + tag);
      engine.setUnion(t, t).display(engine.output());
      engine.setDiff(t, Relation("other"));
    }
  }
};

// What one engine prints for `w` alone.
std::string aloneOutput(const Workload& w, int rounds) {
  DBEngine engine;
  return test::printed(engine, [&] { w.run(engine, rounds); });
}

TEST(EngineThreads, TwoEnginesOnOneThreadGetOnlyTheirOwnMessages) {
  const Workload a{"A"}, b{"B"};
  DBEngine first, second;
  Capture fromFirst(first), fromSecond(second);
  for (int i = 0; i < 3; ++i) {  // in turns, a statement each
    a.run(first, 1);
    b.run(second, 1);
  }
  EXPECT_EQ(fromFirst.take(), aloneOutput(a, 3));
  EXPECT_EQ(fromSecond.take(), aloneOutput(b, 3));
  ASSERT_NE(first.lastError(), nullptr);
  EXPECT_EQ(first.lastError()->code, ErrorCode::kNotUnionCompatible);
}

TEST(EngineThreads, TwoEnginesOnTwoThreadsGetOnlyTheirOwnMessages) {
  const Workload workloads[] = {{"A"}, {"B"}};
  constexpr int kRounds = 200;
  std::string received[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      DBEngine engine;
      engine.output().setSink(OutputSink::callback([&, t](std::string_view b) { received[t].append(b); }));
      workloads[t].run(engine, kRounds);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 2; ++t) EXPECT_TRUE(received[t] == aloneOutput(workloads[t], kRounds)) << workloads[t].tag;
}

}  // namespace
}  // namespace dbms
