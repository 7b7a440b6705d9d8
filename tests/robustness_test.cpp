// Robustness: statements cut short anywhere, saves that fail at any step, and
// an output sink whose descriptor misbehaves.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DBEngine.h"
#include "Parserv4.h"
#include "test.h"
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

// The steps of a save at which the fault seam can fail it.
enum Step { kCreate = 1, kWrite = 2, kSync = 3, kRename = 4 };

TokenList split(const std::string& line) {
  std::istringstream in(line);
  return TokenList(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

// Runs the test inside a fresh directory (saves are relative to it).
using ScratchDir = dbms::test::TempDirTest;

// Runs one line through the dispatcher and returns what it printed.
std::string dispatch(const TokenList& tokens, DBEngine& engine) {
  return printed([&] { dbms::par_line(tokens, engine); });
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
  dbms::testing::setSaveFaultHook([](const std::string&, int) { return EACCES; });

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
        printed([&] {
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
// Saves. A save that fails at any step leaves the earlier file byte for byte,
// removes its temporary file, prints the failure message, keeps the log, and
// the next save writes everything.
// ---------------------------------------------------------------------------

struct Fault {
  Step step;
  int error;
  const char* what;
};

int faultStep = 0;
int faultError = 0;
int failAtStep(const std::string&, int step) { return step == faultStep ? faultError : 0; }

class SaveFailure : public ScratchDir {};

TEST_F(SaveFailure, AnyStepLeavesTheOldFileAndNoTemporary) {
  const Fault faults[] = {
      {kCreate, EACCES, "no permission to create"},
      {kCreate, ENOSPC, "no room for a new file"},
      {kWrite, ENOSPC, "disk full while writing"},
      {kWrite, EDQUOT, "quota exceeded"},
      {kWrite, EIO, "device error"},
      {kSync, EIO, "sync fails"},
      {kSync, ENOSPC, "delayed allocation fails"},
      {kRename, EXDEV, "rename refused"},
      {kRename, EACCES, "rename not permitted"},
  };
  const std::string old = "the earlier save\nof two lines\n";
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    writeFile("keep.txt", old);
    DBEngine engine;
    engine.storeCommands("CREATE TABLE t ( a INTEGER ) ;");
    engine.storeCommands("SAVE keep ;");
    faultStep = f.step;
    faultError = f.error;
    dbms::testing::setSaveFaultHook(failAtStep);
    bool saved = true;
    const std::string message = printed([&] { saved = engine.save("keep"); });
    dbms::testing::setSaveFaultHook(nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(message, saveFailed("keep.txt"));
    EXPECT_EQ(readFile("keep.txt"), old);
    EXPECT_EQ(entries(), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(engine.commandLog(), "CREATE TABLE t ( a INTEGER ) ;\nSAVE keep ;\n");

    // Once the fault is gone the same save goes through and says nothing.
    EXPECT_EQ(printed([&] { EXPECT_TRUE(engine.save("keep")); }), "");
    EXPECT_EQ(readFile("keep.txt"), "CREATE TABLE t ( a INTEGER ) ;\nSAVE keep ;\n");
    EXPECT_EQ(entries(), std::set<std::string>{"keep.txt"});
  }
}

TEST_F(SaveFailure, SessionGoesOnAfterAFullDisk) {
  writeFile("s.txt", "old\n");
  DBEngine engine;
  Capture capture;
  dbms::loadSampleDatabase(engine);
  faultStep = kWrite;
  faultError = ENOSPC;
  dbms::testing::setSaveFaultHook(failAtStep);
  dbms::parse("SAVE s ;", engine);
  dbms::testing::setSaveFaultHook(nullptr);
  dbms::parse("SHOW MoarFood ;", engine);
  dbms::parse("SAVE s ;", engine);
  const std::string shown = capture.take();
  EXPECT_FALSE(engine.stopRequested());
  EXPECT_NE(shown.find(saveFailed("s.txt")), std::string::npos);
  EXPECT_NE(shown.find("MoarFood\n-------------\nDessert"), std::string::npos);
  EXPECT_EQ(readFile("s.txt"), "SAVE s ;\nSHOW MoarFood ;\nSAVE s ;\n");
}

TEST_F(SaveFailure, MissingDirectoryCreatesNothing) {
  DBEngine engine;
  engine.storeCommands("SAVE nodir/x ;");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(engine.save("nodir/x")); }), saveFailed("nodir/x.txt"));
  EXPECT_TRUE(entries().empty());
}

TEST_F(SaveFailure, NameWithNulByteIsRefused) {
  // Cut at the NUL the name would be "a", a file nobody asked for.
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(engine.save(std::string("a\0b", 3))); }),
            saveFailed(std::string("a\0b.txt", 7)));
  EXPECT_TRUE(entries().empty());
}

TEST_F(SaveFailure, KeepsTheModeOfTheFileItReplaces) {
  writeFile("m.txt", "old\n");
  ASSERT_EQ(::chmod("m.txt", 0640), 0);
  DBEngine engine;
  engine.storeCommands("new");
  EXPECT_TRUE(engine.save("m"));
  struct stat st;
  ASSERT_EQ(::stat("m.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile("m.txt"), "new\n");
}

// Permission bits do not stop root; there the seam's EACCES above stands in.
TEST_F(SaveFailure, ReadOnlyDirectoryAndFileAreLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
  fs::create_directory("ro");
  writeFile("ro/old.txt", "old\n");
  ASSERT_EQ(::chmod("ro", 0555), 0);
  writeFile("locked.txt", "locked\n");
  ASSERT_EQ(::chmod("locked.txt", 0444), 0);
  DBEngine engine;
  engine.storeCommands("new");
  EXPECT_EQ(printed([&] {
              EXPECT_FALSE(engine.save("ro/old"));
              EXPECT_FALSE(engine.save("ro/new"));
              EXPECT_FALSE(engine.save("locked"));
            }),
            saveFailed("ro/old.txt") + saveFailed("ro/new.txt") + saveFailed("locked.txt"));
  EXPECT_EQ(readFile("ro/old.txt"), "old\n");
  EXPECT_EQ(entries("ro"), std::set<std::string>{"old.txt"});
  EXPECT_EQ(readFile("locked.txt"), "locked\n");
}

// ---------------------------------------------------------------------------
// The output sink on descriptors that fail or push back.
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
      dbms::Output sink(fd);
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
    dbms::Output sink(p[1]);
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

}  // namespace
