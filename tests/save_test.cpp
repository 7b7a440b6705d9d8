// Save files: what DBEngine::save writes (the command log byte for byte, the
// name), how it writes each kind of target (atomic replace, in place, devices
// and FIFOs), and what every failure leaves: the earlier file whole, no
// temporary file, the log unchanged, and a session that goes on. Each test
// runs in a fresh temporary directory of its own.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DBEngine.h"
#include "Output.h"
#include "Parserv4.h"
#include "Save.h"
#include "Session.h"
#include "test_support.h"

namespace dbms {
namespace {

namespace fs = std::filesystem;
using faults::SaveStep;
using test::printed;
using test::readFile;
using test::saveFailed;
using test::Strings;
using test::writeFile;

class Save : public test::TempDirTest {
 protected:
  static struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
  // An engine whose log holds `lines` lines of about 100 bytes.
  static void fillLog(DBEngine& engine, int lines) {
    const std::string pad(90, 'x');
    for (int i = 0; i < lines; ++i)
      engine.storeCommands("INSERT INTO t VALUES FROM ( \"" + pad + "\" ) ; " + std::to_string(i));
  }
};

// --- what is written --------------------------------------------------------

TEST_F(Save, LinesAreWrittenByteForByteEachEndedByOneLineFeed) {
  struct Case {
    const char* what;
    Strings lines;
    std::string file;
  };
  const Case cases[] = {
      {"three lines",
       {"CREATE TABLE A ( x INTEGER ) ;", "SHOW A ;", "SAVE a ;"},
       "CREATE TABLE A ( x INTEGER ) ;\nSHOW A ;\nSAVE a ;\n"},
      {"blanks kept", {"  SHOW Food ;", "SHOW Food ;   ", "\tx\t"}, "  SHOW Food ;\nSHOW Food ;   \n\tx\t\n"},
      {"carriage return kept", {"SHOW Food ;\r"}, "SHOW Food ;\r\n"},
      {"empty lines", {"", "", "x"}, "\n\nx\n"},
      {"one empty line", {""}, "\n"},
      {"NUL and high bytes",
       {std::string("a\0b", 3), "\xff\xfe caf\xc3\xa9"},
       std::string("a\0b\n", 4) + "\xff\xfe caf\xc3\xa9\n"},
      {"no lines", {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    DBEngine engine;
    for (const std::string& line : c.lines) engine.storeCommands(line);
    EXPECT_EQ(engine.commandLog(), c.file) << c.what;
    const std::string stem = "case" + std::to_string(n++);
    EXPECT_EQ(printed([&] { engine.save(stem); }), "") << c.what;
    ASSERT_TRUE(fs::exists(stem + ".txt")) << c.what;
    EXPECT_EQ(readFile(stem + ".txt"), c.file) << c.what;
    EXPECT_EQ(engine.commandLog(), c.file) << c.what << ": saving leaves the log";
  }
}

TEST_F(Save, ThreeLinesGiveExactlyThreeLines) {
  DBEngine engine;
  for (const char* line : {"one", "two", "three"}) engine.storeCommands(line);
  engine.save("log");
  std::ifstream in("log.txt", std::ios::binary);
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (Strings{"one", "two", "three"}));
  const std::string bytes = readFile("log.txt");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
}

TEST_F(Save, FileNameIsTheStemFollowedByTxt) {
  struct Case {
    std::string stem;
    std::string file;
  };
  fs::create_directory("sub");
  const Case cases[] = {
      {"plain", "plain.txt"}, {"log.txt", "log.txt.txt"},       {"UPPER", "UPPER.txt"}, {"sub/inner", "sub/inner.txt"},
      {";", ";.txt"},         {"with blank", "with blank.txt"}, {"", ".txt"},
  };
  std::set<std::string> expected = {"sub/"};
  DBEngine engine;
  engine.storeCommands("x");
  for (const Case& c : cases) {
    EXPECT_EQ(printed([&] { engine.save(c.stem); }), "") << c.stem;
    EXPECT_EQ(readFile(c.file), "x\n") << c.stem;
    expected.insert(c.file);
  }
  EXPECT_EQ(entries(), expected) << "no other file, and no temporary file left behind";
}

TEST_F(Save, WithoutANameWritesSavefileTxt) {
  DBEngine engine;
  engine.storeCommands("SHOW Food ;");
  EXPECT_EQ(printed([&] { engine.save(); }), "");
  EXPECT_EQ(entries(), (std::set<std::string>{"savefile.txt"}));
  EXPECT_EQ(readFile("savefile.txt"), "SHOW Food ;\n");
}

TEST_F(Save, EmptyLogGivesAnEmptyFile) {
  DBEngine engine;
  engine.save("empty");
  ASSERT_TRUE(fs::exists("empty.txt"));
  EXPECT_EQ(fs::file_size("empty.txt"), 0u);
}

TEST_F(Save, SecondSaveIsTheFirstPlusTheLinesBetween) {
  DBEngine engine;
  engine.storeCommands("CREATE TABLE A ( x INTEGER ) ;");
  engine.storeCommands("SAVE s ;");
  engine.save("s");
  const std::string first = readFile("s.txt");
  engine.storeCommands("INSERT INTO A VALUES FROM ( 1 ) ;");
  engine.storeCommands("SAVE s ;");
  engine.save("s");
  EXPECT_EQ(first, "CREATE TABLE A ( x INTEGER ) ;\nSAVE s ;\n");
  EXPECT_EQ(readFile("s.txt"), first + "INSERT INTO A VALUES FROM ( 1 ) ;\nSAVE s ;\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"s.txt"}));
}

// --- how each kind of target is written --------------------------------------

// A longer, a shorter and an equally long earlier file, each replaced
// atomically (one link) and written in place (two links): only the log is
// left in it, and every name of the file sees it.
TEST_F(Save, OverAnEarlierFileLeavesExactlyTheLog) {
  const std::string log = "the new log\nof two lines\n";
  const std::string earlier[] = {std::string(4096, 'z') + "\nmore\n", "short\n", std::string(log.size(), 'q')};
  for (bool linked : {false, true}) {
    for (const std::string& old : earlier) {
      SCOPED_TRACE(std::string(linked ? "in place" : "atomic") + ", earlier file of " + std::to_string(old.size()));
      writeFile("old.txt", old);
      if (linked) fs::create_hard_link("old.txt", "other-name");
      DBEngine engine;
      engine.storeCommands("the new log");
      engine.storeCommands("of two lines");
      EXPECT_EQ(printed([&] { engine.save("old"); }), "");
      EXPECT_EQ(readFile("old.txt"), log);
      if (linked) {
        EXPECT_EQ(readFile("other-name"), log);
        EXPECT_EQ(statOf("old.txt").st_ino, statOf("other-name").st_ino) << "the links stay one file";
        fs::remove("other-name");
      }
      EXPECT_EQ(entries(), (std::set<std::string>{"old.txt"}));
    }
  }
}

// Saving over a symbolic link writes the file it points to, as opening the
// name for writing would; the link stays a link.
TEST_F(Save, SaveThroughASymbolicLinkWritesTheLinkedFile) {
  writeFile("real.txt", "earlier\n");
  fs::create_symlink("real.txt", "link.txt");
  fs::create_directory("d");
  fs::create_symlink("../real.txt", "d/rel.txt");  // relative to the link's own directory
  fs::create_symlink("nowhere.txt", "dangling.txt");
  DBEngine engine;
  engine.storeCommands("newer");
  engine.save("link");
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(readFile("real.txt"), "newer\n");
  engine.storeCommands("newest");
  engine.save("d/rel");
  EXPECT_TRUE(fs::is_symlink("d/rel.txt"));
  EXPECT_EQ(readFile("real.txt"), "newer\nnewest\n");
  engine.save("dangling");  // a plain create makes the file the link names
  EXPECT_TRUE(fs::is_symlink("dangling.txt"));
  EXPECT_EQ(readFile("nowhere.txt"), "newer\nnewest\n");
}

TEST_F(Save, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
  DBEngine engine;
  engine.storeCommands("x");
  const mode_t mask = ::umask(022);
  engine.save("fresh");
  writeFile("shared.txt", "old\n");
  fs::permissions("shared.txt", fs::perms(0640));
  engine.save("shared");
  ::umask(mask);
  EXPECT_EQ(fs::status("fresh.txt").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(fs::status("shared.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(readFile("shared.txt"), "x\n");
}

// Another user's file, saved by root: the owner, group and mode stay.
TEST_F(Save, ReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot give a file to another user";
  writeFile("theirs.txt", "old\n");
  ASSERT_EQ(::chown("theirs.txt", 65534, 65533), 0);
  ASSERT_EQ(::chmod("theirs.txt", 0604), 0);
  DBEngine engine;
  engine.storeCommands("new");
  EXPECT_EQ(printed([&] { engine.save("theirs"); }), "");
  struct stat st = statOf("theirs.txt");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(readFile("theirs.txt"), "new\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"theirs.txt"}));
}

// A FIFO behind a link is opened and written: its reader gets the log, and
// the FIFO stays a FIFO.
TEST_F(Save, FifoIsWrittenNeverReplaced) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "s.txt");
  DBEngine engine;
  fillLog(engine, 2000);  // more than a pipe holds
  std::string received;
  std::thread reader([&] {
    int fd = ::open("pipe", O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
  });
  EXPECT_EQ(printed([&] { engine.save("s"); }), "");
  reader.join();
  EXPECT_TRUE(received == engine.commandLog());
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_EQ(entries(), (std::set<std::string>{"pipe", "s.txt"}));
}

// A FIFO whose reader goes away: the save fails with a message instead of
// ending the process by SIGPIPE (at its default here).
TEST_F(Save, FifoWhoseReaderLeavesFailsTheSaveOnly) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "s.txt");
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        DBEngine engine;
        fillLog(engine, 20000);  // 2 MB, far more than the pipe holds
        std::thread reader([] {
          int fd = ::open("pipe", O_RDONLY);
          char c;
          (void)!::read(fd, &c, 1);
          ::close(fd);
        });
        std::string said = printed([&] { engine.save("s"); });
        reader.join();
        // Still alive: say how it went through the exit status.
        ::_exit(said == saveFailed("s.txt") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_EQ(entries(), (std::set<std::string>{"pipe", "s.txt"}));
}

// Device nodes behind a link are opened and written, never replaced; a
// device that refuses the bytes fails the save.
TEST_F(Save, DeviceNodesAreNeverReplaced) {
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0 || ::mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here (" << std::strerror(errno) << ")";
  }
  fs::create_symlink("null", "n.txt");
  fs::create_symlink("full", "f.txt");
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { engine.save("n"); }), "");
  EXPECT_EQ(printed([&] { engine.save("f"); }), saveFailed("f.txt"));
  EXPECT_TRUE(fs::is_character_file("null"));
  EXPECT_TRUE(fs::is_character_file("full"));
  EXPECT_EQ(entries(), (std::set<std::string>{"f.txt", "full", "n.txt", "null"}));
}

// A socket cannot be opened as a file: the save fails and the socket stays.
TEST_F(Save, SocketIsNeverReplaced) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "sock.txt");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { engine.save("sock"); }), saveFailed("sock.txt"));
  ::close(sock);
  EXPECT_TRUE(fs::is_socket("sock.txt"));
  EXPECT_EQ(entries(), (std::set<std::string>{"sock.txt"}));
}

// --- failures ---------------------------------------------------------------

// A save file that cannot be opened must not look like success: one line
// names the file, nothing is created, the log stays, and the engine goes on
// saving.
TEST_F(Save, MissingDirectoryIsReportedAndCreatesNothing) {
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(engine.save("missing/log")); }), saveFailed("missing/log.txt"));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(engine.commandLog(), "x\n");
  engine.save("ok");
  EXPECT_EQ(readFile("ok.txt"), "x\n");
}

TEST_F(Save, NameWithNulByteIsRefused) {
  // Cut at the NUL the name would be "a", a file nobody asked for.
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(engine.save(std::string("a\0b", 3))); }),
            saveFailed(std::string("a\0b.txt", 7)));
  EXPECT_TRUE(entries().empty());
}

int faultError = 0;
SaveStep faultStep = SaveStep::kCreate;
int failAtStep(const std::string&, SaveStep step) { return step == faultStep ? faultError : 0; }

// Each step failing, on each way of writing. A failure leaves the earlier
// file byte for byte (every name of it), no temporary file, the log as it
// was, and the same save goes through once the fault is gone. Where the
// atomic replace cannot be set up, the save is written in place instead.
TEST_F(Save, AnyFailingStepLeavesTheEarlierFileWhole) {
  enum Target { kNew, kSingle, kLinked };
  struct Fault {
    Target target;
    SaveStep step;
    int error;
    bool written;  // the save still succeeds, another way
    const char* what;
  };
  const Fault faults[] = {
      {kNew, SaveStep::kCreate, EACCES, false, "no permission to create"},
      {kNew, SaveStep::kCreate, ENOSPC, false, "no room for a new file"},
      {kNew, SaveStep::kWrite, ENOSPC, false, "disk full while writing"},
      {kNew, SaveStep::kSync, EIO, false, "sync fails"},
      {kNew, SaveStep::kRename, EACCES, false, "rename refused"},
      {kSingle, SaveStep::kCreate, EACCES, true, "directory refuses a new file: written in place"},
      {kSingle, SaveStep::kWrite, ENOSPC, false, "disk full while writing"},
      {kSingle, SaveStep::kWrite, EDQUOT, false, "quota exceeded"},
      {kSingle, SaveStep::kWrite, EIO, false, "device error"},
      {kSingle, SaveStep::kWrite, EFBIG, false, "file size limit"},
      {kSingle, SaveStep::kSync, EIO, false, "sync fails"},
      {kSingle, SaveStep::kSync, ENOSPC, false, "delayed allocation fails"},
      {kSingle, SaveStep::kRename, EXDEV, true, "rename refused: written in place"},
      {kSingle, SaveStep::kRename, EPERM, true, "sticky directory: written in place"},
      {kLinked, SaveStep::kOpen, EACCES, false, "open refused"},
      {kLinked, SaveStep::kReserve, ENOSPC, false, "no room for the growth"},
      {kLinked, SaveStep::kReserve, EDQUOT, false, "quota exceeded"},
      {kLinked, SaveStep::kReserve, EFBIG, false, "file size limit"},
      {kLinked, SaveStep::kWrite, ENOSPC, false, "growth cannot be written"},
  };
  const std::string old = "the earlier save\n";
  const std::string log = "CREATE TABLE t ( a INTEGER ) ;\nSAVE keep ;\n";  // longer: the file grows
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    if (f.target != kNew) writeFile("keep.txt", old);
    if (f.target == kLinked) fs::create_hard_link("keep.txt", "link");
    DBEngine engine;
    engine.storeCommands("CREATE TABLE t ( a INTEGER ) ;");
    engine.storeCommands("SAVE keep ;");
    faultStep = f.step;
    faultError = f.error;
    faults::setSaveFaultHook(failAtStep);
    bool saved = true;
    std::string said = printed([&] { saved = engine.save("keep"); });
    faults::setSaveFaultHook(nullptr);

    std::set<std::string> names = {"keep.txt"};
    if (f.target == kLinked) names.insert("link");
    EXPECT_EQ(engine.commandLog(), log);
    if (f.written) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(said, "");
      EXPECT_EQ(readFile("keep.txt"), log);
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(said, saveFailed("keep.txt"));
      if (f.target == kNew) names.clear();
      if (f.target != kNew) {
        EXPECT_EQ(readFile("keep.txt"), old);
      }
      if (f.target == kLinked) {
        EXPECT_EQ(readFile("link"), old);
      }
    }
    EXPECT_EQ(entries(), names) << "no temporary file";

    // Once the fault is gone the same save goes through and says nothing.
    EXPECT_EQ(printed([&] { EXPECT_TRUE(engine.save("keep")); }), "");
    EXPECT_EQ(readFile("keep.txt"), log);
    if (f.target == kLinked) {
      EXPECT_EQ(readFile("link"), log);
    }
    names.insert("keep.txt");
    EXPECT_EQ(entries(), names);
    fs::remove("keep.txt");
    fs::remove("link");
  }
}

TEST_F(Save, SessionGoesOnAfterAFullDisk) {
  writeFile("s.txt", "old\n");
  DBEngine engine;
  std::string said = printed([&] {
    loadSampleDatabase(engine);
    faultStep = SaveStep::kWrite;
    faultError = ENOSPC;
    faults::setSaveFaultHook(failAtStep);
    parse("SAVE s ;", engine);
    faults::setSaveFaultHook(nullptr);
    parse("SHOW MoarFood ;", engine);
    parse("SAVE s ;", engine);
  });
  EXPECT_FALSE(engine.stopRequested());
  EXPECT_NE(said.find(saveFailed("s.txt")), std::string::npos);
  EXPECT_NE(said.find("MoarFood\n-------------\nDessert"), std::string::npos);
  EXPECT_EQ(readFile("s.txt"), "SAVE s ;\nSHOW MoarFood ;\nSAVE s ;\n");
}

// A file size limit below the log's size: SIGXFSZ does not end the process,
// the save fails on either way of writing and the earlier file stays whole.
TEST_F(Save, FileSizeLimitFailsTheSaveOnly) {
  writeFile("single.txt", "earlier\n");
  writeFile("linked.txt", "earlier\n");
  fs::create_hard_link("linked.txt", "link");
  auto saveUnderTheLimit = [] {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    DBEngine engine;
    fillLog(engine, 1000);  // 100 KB
    std::string said = printed([&] {
      engine.save("single");
      engine.save("linked");
      engine.save("new");
    });
    // Still alive: say how it went through the exit status.
    ::_exit(said == saveFailed("single.txt") + saveFailed("linked.txt") + saveFailed("new.txt") ? 0 : 1);
  };
  EXPECT_EXIT(saveUnderTheLimit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile("single.txt"), "earlier\n");
  EXPECT_EQ(readFile("linked.txt"), "earlier\n");
  EXPECT_EQ(readFile("link"), "earlier\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"link", "linked.txt", "single.txt"}));
}

// A signal that arrives while the save is under way waits until it is done:
// the process then ends by it, with the whole new file in place and no
// temporary file left. The seam raises the signal in the middle of a write.
int signalToRaise = 0;
int raiseWhileWriting(const std::string&, SaveStep step) {
  if (step == SaveStep::kWrite && signalToRaise != 0) {
    ::raise(signalToRaise);
    signalToRaise = 0;
  }
  return 0;
}

TEST_F(Save, SignalsDuringASaveLeaveNoTemporaryFile) {
  for (bool linked : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1}) {
      SCOPED_TRACE(std::string(linked ? "in place, " : "atomic, ") + strsignal(sig));
      writeFile("s.txt", "earlier\n");
      if (linked) fs::create_hard_link("s.txt", "link");
      DBEngine engine;
      fillLog(engine, 1000);
      signalToRaise = sig;
      EXPECT_EXIT(
          {
            ::signal(sig, SIG_DFL);
            faults::setSaveFaultHook(raiseWhileWriting);
            engine.save("s");
            ::_exit(0);  // not reached: the held signal ends the process
          },
          ::testing::KilledBySignal(sig), "");
      signalToRaise = 0;
      EXPECT_TRUE(readFile("s.txt") == engine.commandLog());
      std::set<std::string> names = {"s.txt"};
      if (linked) names.insert("link");
      EXPECT_EQ(entries(), names);
      fs::remove("s.txt");
      fs::remove("link");
    }
  }
}

// Permission bits do not stop root: the setpriv transcript case covers these
// there. A read-only directory refuses a new file but not the writing of a
// file already in it; a read-only file is refused.
TEST_F(Save, ReadOnlyDirectoryTakesOnlyInPlaceSaves) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
  fs::create_directory("ro");
  writeFile("ro/old.txt", "old\n");
  ASSERT_EQ(::chmod("ro", 0555), 0);
  writeFile("locked.txt", "locked\n");
  ASSERT_EQ(::chmod("locked.txt", 0444), 0);
  DBEngine engine;
  engine.storeCommands("new");
  EXPECT_EQ(printed([&] {
              EXPECT_TRUE(engine.save("ro/old"));
              EXPECT_FALSE(engine.save("ro/new"));
              EXPECT_FALSE(engine.save("locked"));
            }),
            saveFailed("ro/new.txt") + saveFailed("locked.txt"));
  EXPECT_EQ(readFile("ro/old.txt"), "new\n");
  EXPECT_EQ(readFile("locked.txt"), "locked\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"locked.txt", "ro/", "ro/old.txt"}));
}

}  // namespace
}  // namespace dbms
