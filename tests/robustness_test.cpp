// Robustness: statements cut short anywhere, console descriptors that fail or
// push back, and the end of a process that runs out of memory. (Saves that
// fail have their tests in save_test.cpp.)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DBEngine.h"
#include "Fatal.h"
#include "LineReader.h"
#include "Output.h"
#include "Parserv4.h"
#include "PodVector.h"
#include "Save.h"
#include "Session.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dbms::DBEngine;
using dbms::TokenList;
using dbms::test::Capture;
using dbms::test::printed;
using dbms::test::readFile;
using dbms::test::saveFailed;
using dbms::test::writeFile;

TokenList split(const std::string& line) {
  std::istringstream in(line);
  return TokenList(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

// Runs the test inside a fresh directory (saves are relative to it).
using ScratchDir = dbms::test::TempDirTest;

// Runs one line through the dispatcher and returns what it printed.
std::string dispatch(const TokenList& tokens, DBEngine& engine) {
  return printed(engine, [&] { dbms::par_line(tokens, engine); });
}

// Every table keeps whole rows: all its columns hold as many cells.
void expectWholeRows(const DBEngine& engine, const std::string& context) {
  for (const dbms::Relation& r : engine.relations()) {
    for (const dbms::Attribute& a : r.attributes()) {
      EXPECT_EQ(a.cellCount(), r.attributes().front().cellCount())
          << context << ": table " << r.tableName() << ", column " << a.name();
    }
  }
}

std::string shown(DBEngine& engine, const std::string& name) {
  return printed([&] {
    if (dbms::Relation* r = engine.findTable(name)) r->display();
  });
}

// ---------------------------------------------------------------------------
// Every statement cut short at every token, with and without the closing
// ";": nothing reads past the last token (each run gets a token list with no
// spare capacity, so AddressSanitizer sees the first byte beyond it), no
// table gains a partial row, the sample tables stay as they were, and the
// next statement still runs.
// ---------------------------------------------------------------------------

class CutShort : public ScratchDir {};

TEST_F(CutShort, EveryStatementAtEveryToken) {
  const char* const statements[] = {
      "CREATE TABLE t ( id INTEGER , name VARCHAR(20) , nickname VARCHAR(999999) ) PRIMARY KEY ( id , nickname ) ;",
      "CREATE TABLE t ( , a CHAR(5) b INTEGER(4) ) PRIMARY KEY id ;",
      "CREATE TABLE t ( ) ;",
      "INSERT INTO Menu VALUES FROM ( 1 , \"Pancakes\" ) ;",
      "INSERT INTO Menu VALUES FROM ( 1 \"Pancakes\" , ) ;",
      "INSERT INTO Menu VALUES FROM RELATION Food ;",
      "INSERT INTO Nowhere VALUES FROM ( 1 , \"x\" ) ;",
      "UPDATE Menu SET ( dish = \"Waffles\" , id = 2 ) ;",
      "UPDATE Menu SET ( dish 2 ) ;",
      "DELETE FROM Menu ;",
      "SHOW Menu ;",
      "SAVE cut ;",
      "OPEN Menu ;",
      "CLOSE Menu ;",
      "EXIT ;",
      "INSERT CREATE DELETE UPDATE SHOW EXIT OPEN SAVE CLOSE ;",
  };
  // Saves fail at once: the cut names would litter the directory.
  dbms::faults::setSaveFaultHook([](const std::string&, dbms::faults::SaveStep) { return EACCES; });

  for (const char* statement : statements) {
    TokenList full = split(statement);
    ASSERT_EQ(full.back(), ";");
    for (std::size_t k = 0; k < full.size() - 1; ++k) {
      for (bool closed : {true, false}) {
        TokenList cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(k));
        if (closed) cut.push_back(";");
        cut.shrink_to_fit();
        std::string context =
            std::string(statement) + " cut after " + std::to_string(k) + (closed ? " tokens, then ;" : " tokens");

        DBEngine engine;
        printed(engine, [&] {
          dbms::loadSampleDatabase(engine);
          dbms::parse("CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;", engine);
          dbms::parse("INSERT INTO Menu VALUES FROM ( 7 , \"Toast\" ) ;", engine);
        });
        const std::string food = shown(engine, "Food");
        const std::string moar = shown(engine, "MoarFood");

        dispatch(cut, engine);
        expectWholeRows(engine, context);
        EXPECT_EQ(shown(engine, "Food"), food) << context;
        EXPECT_EQ(shown(engine, "MoarFood"), moar) << context;
        const dbms::Relation* menu = engine.findTable("Menu");
        ASSERT_NE(menu, nullptr) << context;
        EXPECT_EQ(menu->completeRows(), 1u) << context;  // a cut INSERT stores nothing
        if (engine.stopRequested()) continue;            // EXIT, or a fatal INSERT
        std::string next = dispatch(split("SHOW Menu ;"), engine);
        EXPECT_NE(next.find("Menu\n-------------\nid\nINTEGER\n\n7\n"), std::string::npos) << context << "\n" << next;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The console on descriptors that fail or push back.
// ---------------------------------------------------------------------------

TEST(OutputSink, WriteErrorsAreRememberedAndLaterOutputDropped) {
  struct Case {
    const char* what;
    bool closedPipe;  // otherwise /dev/full
  };
  for (Case c : {Case{"pipe whose reader is gone", true}, Case{"full device", false}}) {
    SCOPED_TRACE(c.what);
    int fd;
    if (c.closedPipe) {
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      ::close(p[0]);
      fd = p[1];
    } else {
      fd = ::open("/dev/full", O_WRONLY);
      ASSERT_GE(fd, 0);
    }
    // EPIPE instead of the signal, as under a parent that ignores SIGPIPE.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    {
      dbms::Output sink(dbms::OutputSink::descriptor(fd));
      sink << "hello";
      EXPECT_FALSE(sink.failed());
      sink.flush();
      EXPECT_TRUE(sink.failed());
      sink << std::string(1 << 20, 'x');  // dropped, in any size
      sink.flush();
      EXPECT_TRUE(sink.failed());
    }
    ::sigaction(SIGPIPE, &saved, nullptr);
    ::close(fd);
  }
}

TEST(OutputSink, NonBlockingDescriptorLosesNothing) {
  // A pipe far smaller than what is written, left non-blocking: every byte
  // must arrive, in order, however often the writer meets EAGAIN.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
  std::string sent;
  for (int i = 0; i < 200000; ++i) sent += std::to_string(i) + '\n';
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
  });
  {
    dbms::Output sink(dbms::OutputSink::descriptor(p[1]));
    for (std::size_t i = 0; i < sent.size(); i += 1000) sink << std::string_view(sent).substr(i, 1000);
    sink.flush();
    EXPECT_FALSE(sink.failed());
  }
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// A non-blocking standard input whose next line comes later: EAGAIN is no
// end of input, the reader waits and gets every line.
TEST(LineReaderInput, NonBlockingDescriptorIsWaitedFor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([fd = p[1]] {
    (void)!::write(fd, "first ;\nsec", 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)!::write(fd, "ond ;\nlast", 10);
    ::close(fd);
  });
  std::vector<std::string> lines;
  {
    dbms::LineReader reader(p[0]);
    std::string line;
    while (reader.next(&line)) lines.push_back(line);
  }
  writer.join();
  ::close(p[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"first ;", "second ;", "last"}));
}

// ---------------------------------------------------------------------------
// Out of memory: whichever allocation fails, what was printed is flushed,
// one line goes to standard error and the status is kOutOfMemoryStatus.
// ---------------------------------------------------------------------------

// Where an allocation is kept so that the optimiser must really make it.
char* volatile keptAllocation = nullptr;

class OutOfMemory : public ScratchDir {
 protected:
  // Runs `exhaust` in a child whose standard output is the file "out"
  // after printing "printed before" (buffered, not flushed).
  void expectOneEnd(void (*exhaust)()) {
    EXPECT_EXIT(
        {
          int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, STDOUT_FILENO);
          // As the program does: the fatal ends flush its engine's output.
          dbms::Output output;
          const dbms::FatalFlush flush = output.fatalFlush();
          dbms::setFatalFlush(&flush);
          output << "printed before";
          exhaust();
          ::_exit(0);  // not reached
        },
        ::testing::ExitedWithCode(dbms::kOutOfMemoryStatus), "^dbms: out of memory\n$");
    EXPECT_EQ(readFile("out"), "printed before");
  }
};

TEST_F(OutOfMemory, StorageBlocksThatCannotGrow) {
  expectOneEnd([] {
    dbms::detail::PodVector<char> v;
    v.reserve(std::size_t{1} << 60);  // no mapping of an exabyte
  });
}

TEST_F(OutOfMemory, OperatorNewThroughTheProgramsHandler) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reports an impossible allocation itself, before any new handler";
#else
  expectOneEnd([] {
    std::set_new_handler(dbms::outOfMemory);
    volatile std::size_t huge = std::size_t{1} << 60;
    keptAllocation = new char[huge];
  });
#endif
}

}  // namespace
