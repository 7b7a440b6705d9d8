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
#include <sys/xattr.h>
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
    EXPECT_EQ(printed(engine, [&] { engine.save(stem); }), "") << c.what;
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
    EXPECT_EQ(printed(engine, [&] { engine.save(c.stem); }), "") << c.stem;
    EXPECT_EQ(readFile(c.file), "x\n") << c.stem;
    expected.insert(c.file);
  }
  EXPECT_EQ(entries(), expected) << "no other file, and no temporary file left behind";
}

TEST_F(Save, WithoutANameWritesSavefileTxt) {
  DBEngine engine;
  engine.storeCommands("SHOW Food ;");
  EXPECT_EQ(printed(engine, [&] { engine.save(); }), "");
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
      EXPECT_EQ(printed(engine, [&] { engine.save("old"); }), "");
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

// Links are followed exactly as far as the kernel follows them: 40 in all,
// counted along the whole way (a chain at the end, a linked directory on the
// way, links named in a link's own text), to an existing file or to a name
// still missing. Each case says what the kernel does with the same name, and
// the test checks that first.
TEST_F(Save, LinksAreFollowedExactlyAsFarAsTheKernelFollowsThem) {
  struct Case {
    const char* what;
    int chain;      // links chain/c0.txt -> c1 -> ... -> file
    bool viaDir;    // each link names the next through chain/d -> .
    bool linkedIn;  // the save goes through lnk -> chain
    bool dangling;  // there is no file at the end
    bool followed;  // the kernel follows the name
  };
  const Case cases[] = {
      {"39 links", 39, false, false, false, true},
      {"40 links", 40, false, false, false, true},
      {"41 links", 41, false, false, false, false},
      {"40 links to a missing file", 40, false, false, true, true},
      {"41 links to a missing file", 41, false, false, true, false},
      {"a linked directory, then 39 links", 39, false, true, false, true},
      {"a linked directory, then 40 links", 40, false, true, false, false},
      {"20 links, each through a linked directory", 20, true, false, false, true},
      {"21 links, each through a linked directory", 21, true, false, false, false},
  };
  DBEngine engine;
  engine.storeCommands("x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDir();
    fs::create_directory("chain");
    fs::create_directory_symlink(".", "chain/d");
    fs::create_directory_symlink("chain", "lnk");
    const std::string via = c.viaDir ? "d/" : "";
    for (int i = 0; i < c.chain; ++i) {
      const std::string next = i + 1 == c.chain ? "file" : "c" + std::to_string(i + 1);
      fs::create_symlink(via + next, "chain/c" + std::to_string(i) + (i == 0 ? ".txt" : ""));
    }
    if (!c.dangling) writeFile("chain/file", "old\n");
    const std::string stem = std::string(c.linkedIn ? "lnk" : "chain") + "/c0";
    int probe = ::open((stem + ".txt").c_str(), O_PATH);
    ASSERT_EQ(probe >= 0 || errno == ENOENT, c.followed) << "the kernel counts otherwise";
    if (probe >= 0) ::close(probe);
    EXPECT_EQ(printed(engine, [&] { EXPECT_EQ(engine.save(stem), c.followed); }),
              c.followed ? "" : saveFailed(stem + ".txt"));
    EXPECT_EQ(readFile("chain/file"), c.followed ? "x\n" : c.dangling ? "" : "old\n");
    EXPECT_TRUE(fs::is_symlink("chain/c0.txt")) << "the links stay links";
  }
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
  EXPECT_EQ(printed(engine, [&] { engine.save("theirs"); }), "");
  struct stat st = statOf("theirs.txt");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(readFile("theirs.txt"), "new\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"theirs.txt"}));
}

// An ACL as the kernel takes it for an attribute (little-endian): the owner
// may read and write, user 65534 and the owning group may read, others not.
std::string readableBy65534() {
  std::string acl;
  auto put = [&acl](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);  // the format's version
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return acl;
}

// The value of an extended attribute; "(none)" without one.
std::string attribute(const std::string& file, const char* name) {
  char value[256];
  ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// A file with extended attributes (a user attribute, an ACL), which a new
// file would not have, is written in place, as a plain save writes it: the
// attributes stay, and so does the file.
TEST_F(Save, FileWithExtendedAttributesIsWrittenInPlace) {
  writeFile("noted.txt", "old\n");
  if (::setxattr("noted.txt", "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes here (" << std::strerror(errno) << ")";
  }
  writeFile("shared.txt", "old\n");
  const std::string acl = readableBy65534();
  const bool withAcl = ::setxattr("shared.txt", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const std::string aclBefore = attribute("shared.txt", "system.posix_acl_access");
  const ino_t noted = statOf("noted.txt").st_ino;
  const ino_t shared = statOf("shared.txt").st_ino;
  DBEngine engine;
  engine.storeCommands("new");
  EXPECT_EQ(printed(engine,
                    [&] {
                      engine.save("noted");
                      engine.save("shared");
                    }),
            "");
  EXPECT_EQ(readFile("noted.txt"), "new\n");
  EXPECT_EQ(attribute("noted.txt", "user.note"), "kept");
  EXPECT_EQ(statOf("noted.txt").st_ino, noted) << "written in place";
  EXPECT_EQ(readFile("shared.txt"), "new\n");
  EXPECT_EQ(statOf("shared.txt").st_ino, shared) << "written in place";
  if (withAcl) {
    EXPECT_TRUE(attribute("shared.txt", "system.posix_acl_access") == aclBefore) << "the ACL stays";
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"noted.txt", "shared.txt"}));
}

// A new file gets what a plain create gives it, all from the kernel: 0666
// less the umask, a set-group-ID directory's group, a directory's default
// ACL. The umask itself is never changed, not even for a moment.
TEST_F(Save, NewFileIsMadeAsAPlainCreateMakesIt) {
  fs::create_directory("group");
  ASSERT_EQ(::chmod("group", 02777), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("group", 0, 65533), 0);
  }
  fs::create_directory("inherits");
  std::string acl = readableBy65534();
  const bool withAcl = ::setxattr("inherits", "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
  DBEngine engine;
  engine.storeCommands("x");
  for (mode_t mask : {022, 077, 0, 027}) {
    for (const char* dir : {".", "group", "inherits"}) {
      SCOPED_TRACE(std::string(dir) + ", umask " + std::to_string(mask));
      const std::string stem = std::string(dir) + "/saved" + std::to_string(mask);
      const std::string plain = std::string(dir) + "/plain" + std::to_string(mask);
      const mode_t before = ::umask(mask);
      EXPECT_TRUE(engine.save(stem));
      int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ASSERT_GE(fd, 0);
      ::close(fd);
      EXPECT_EQ(::umask(before), mask) << "the umask stays";
      const struct stat saved = statOf(stem + ".txt");
      const struct stat made = statOf(plain);
      EXPECT_EQ(saved.st_mode & 07777, made.st_mode & 07777);
      EXPECT_EQ(saved.st_gid, made.st_gid);
      EXPECT_TRUE(attribute(stem + ".txt", "system.posix_acl_access") == attribute(plain, "system.posix_acl_access"));
      if (withAcl && std::string(dir) == "inherits") {
        EXPECT_NE(attribute(plain, "system.posix_acl_access"), "(none)") << "the default ACL was inherited";
      }
    }
  }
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
  EXPECT_EQ(printed(engine, [&] { engine.save("s"); }), "");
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
        std::string said = printed(engine, [&] { engine.save("s"); });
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
  EXPECT_EQ(printed(engine, [&] { engine.save("n"); }), "");
  EXPECT_EQ(printed(engine, [&] { engine.save("f"); }), saveFailed("f.txt"));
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
  EXPECT_EQ(printed(engine, [&] { engine.save("sock"); }), saveFailed("sock.txt"));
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
  EXPECT_EQ(printed(engine, [&] { EXPECT_FALSE(engine.save("missing/log")); }), saveFailed("missing/log.txt"));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(engine.commandLog(), "x\n");
  engine.save("ok");
  EXPECT_EQ(readFile("ok.txt"), "x\n");
}

TEST_F(Save, NameWithNulByteIsRefused) {
  // Cut at the NUL the name would be "a", a file nobody asked for.
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed(engine, [&] { EXPECT_FALSE(engine.save(std::string("a\0b", 3))); }),
            saveFailed(std::string("a\0b.txt", 7)));
  EXPECT_TRUE(entries().empty());
}

int faultError = 0;
SaveStep faultStep = SaveStep::kStepCount;
int faultsLeft = -1;  // how many more calls of the step fail; -1: all of them
int failAtStep(const std::string&, SaveStep step) {
  if (step != faultStep || faultsLeft == 0) return 0;
  if (faultsLeft > 0) --faultsLeft;
  return faultError;
}
// Makes the step fail with `error`, `times` times (-1: every time).
void failStep(SaveStep step, int error, int times = -1) {
  faultStep = step;
  faultError = error;
  faultsLeft = times;
  faults::setSaveFaultHook(failAtStep);
}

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
    int times = -1;  // how many calls of the step fail; -1: all
  };
  const Fault faults[] = {
      {kNew, SaveStep::kCreateUnnamed, EACCES, false, "no permission to create"},
      {kNew, SaveStep::kCreateUnnamed, ENOSPC, false, "no room for a new file"},
      {kNew, SaveStep::kCreateUnnamed, EOPNOTSUPP, true, "no unnamed files here: a named one"},
      {kNew, SaveStep::kWrite, ENOSPC, false, "disk full while writing"},
      {kNew, SaveStep::kSync, EIO, false, "sync fails"},
      {kNew, SaveStep::kLink, EACCES, false, "the new file cannot be named"},
      {kNew, SaveStep::kLink, ENOENT, true, "no /proc and no privilege to link: a named file"},
      {kNew, SaveStep::kLimit, EINVAL, false, "the file size limit cannot be read"},
      {kSingle, SaveStep::kCreateUnnamed, EACCES, true, "directory refuses a new file: written in place"},
      {kSingle, SaveStep::kWrite, ENOSPC, false, "disk full while writing"},
      {kSingle, SaveStep::kWrite, EDQUOT, false, "quota exceeded"},
      {kSingle, SaveStep::kWrite, EIO, false, "device error"},
      {kSingle, SaveStep::kWrite, EFBIG, false, "file size limit"},
      {kSingle, SaveStep::kWrite, EINTR, true, "interrupted writes are made again", 3},
      {kSingle, SaveStep::kSync, EIO, false, "sync fails"},
      {kSingle, SaveStep::kSync, ENOSPC, false, "delayed allocation fails"},
      {kSingle, SaveStep::kMode, EPERM, true, "the mode cannot be given: written in place"},
      {kSingle, SaveStep::kLink, ENOSPC, true, "the temporary file cannot be named: written in place"},
      {kSingle, SaveStep::kRename, EXDEV, true, "rename refused: written in place"},
      {kSingle, SaveStep::kRename, EPERM, true, "sticky directory: written in place"},
      {kSingle, SaveStep::kListAttributes, EIO, true, "attributes that cannot be listed: written in place"},
      {kSingle, SaveStep::kListAttributes, ENOTSUP, true, "a file system without attributes: replaced"},
      {kLinked, SaveStep::kResolve, EACCES, false, "a link the kernel refuses to follow"},
      {kLinked, SaveStep::kOpen, EACCES, false, "open refused"},
      {kLinked, SaveStep::kReserve, ENOSPC, false, "no room for the new bytes"},
      {kLinked, SaveStep::kReserve, EDQUOT, false, "quota exceeded"},
      {kLinked, SaveStep::kReserve, EFBIG, false, "file size limit"},
      {kLinked, SaveStep::kReserve, EOPNOTSUPP, false, "no way to reserve blocks: not sure to fit"},
      {kLinked, SaveStep::kReserve, EINTR, true, "an interrupted reserve is made again", 3},
      {kLinked, SaveStep::kWrite, ENOSPC, false, "the first write fails: nothing changed yet"},
      {kLinked, SaveStep::kHoldSignals, EINVAL, false, "signals cannot be held"},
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
    failStep(f.step, f.error, f.times);
    bool saved = true;
    std::string said = printed(engine, [&] { saved = engine.save("keep"); });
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
    EXPECT_EQ(printed(engine, [&] { EXPECT_TRUE(engine.save("keep")); }), "");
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

// The content in pieces of a few bytes, so that a save makes many writes.
SaveContent inPieces(const std::string& bytes) {
  SaveContent content;
  content.size = bytes.size();
  content.produce = [&bytes](std::size_t from, std::size_t to, const SaveContent::Sink& sink) {
    for (std::size_t at = from; at < to; at += 7) {
      if (!sink(std::string_view(bytes).substr(at, std::min<std::size_t>(7, to - at)))) return false;
    }
    return true;
  };
  return content;
}

// One call of one step fails: the `occurrence`th (from 1), with `error`.
struct Injection {
  SaveStep step = SaveStep::kStepCount;
  int occurrence = 0;
  int error = 0;
  bool noUnnamed = false;  // unnamed files are refused throughout, as on a file system without them
  int seen = 0;            // calls of the step so far
  bool hit = false;        // whether the call came
};
Injection injection;
int injectOnce(const std::string&, SaveStep step) {
  if (injection.noUnnamed && step == SaveStep::kCreateUnnamed) return EOPNOTSUPP;
  if (step != injection.step || ++injection.seen != injection.occurrence) return 0;
  injection.hit = true;
  return injection.error;
}

// Every call of a save failed once, at each of its occurrences in turn, with
// each of a few errors, on every way of writing: afterwards the target is the
// old file or the new one (every name of it still one file), the new one if
// the save said so, and nothing else is left.
TEST_F(Save, EveryCallFailingOnceLeavesTheOldOrTheNewFile) {
  struct Scenario {
    const char* what;
    std::string old;    // the earlier content; absent: none
    bool linked;        // a second hard link, "other"
    bool sparse;        // the earlier file ends in a hole
    bool throughLinks;  // saved as via/t.txt: via -> real/, real/t.txt -> t2.txt
    bool attribute;     // the earlier file has a user attribute
  };
  const std::string shortOld = "old\n";
  const std::string longOld = std::string(300, 'o') + "\n";
  const Scenario scenarios[] = {
      {"new file", "", false, false, false, false},
      {"one link, growing", shortOld, false, false, false, false},
      {"one link, shrinking", longOld, false, false, false, false},
      {"two links, growing", shortOld, true, false, false, false},
      {"two links, shrinking", longOld, true, false, false, false},
      {"two links, sparse", shortOld, true, true, false, false},
      {"through links", shortOld, false, false, true, false},
      {"with an attribute", shortOld, false, false, false, true},
  };
  const std::string fresh = "the new content of the save, written in many small pieces\n";
  const SaveContent content = inPieces(fresh);
  const int errors[] = {EIO, EINTR, ENOENT, EOPNOTSUPP, EEXIST, EINVAL, ENOSPC};
  int runs = 0;
  for (const Scenario& sc : scenarios) {
    for (bool noUnnamed : {false, true}) {
      for (int step = 0; step < static_cast<int>(SaveStep::kStepCount); ++step) {
        for (int error : errors) {
          // That answer means a file system without attributes, which a file that has one is not on.
          if (sc.attribute && step == static_cast<int>(SaveStep::kListAttributes) && error == EOPNOTSUPP) continue;
          for (int occurrence = 1;; ++occurrence) {
            SCOPED_TRACE(std::string(sc.what) + (noUnnamed ? ", no unnamed files" : "") + ", step " +
                         std::to_string(step) + " call " + std::to_string(occurrence) + " fails with " +
                         std::strerror(error));
            clearDir();
            std::string path = "t.txt";
            std::string file = "t.txt";  // the file the name leads to
            std::set<std::string> names;
            if (sc.throughLinks) {
              fs::create_directory("real");
              fs::create_directory_symlink("real", "via");
              fs::create_symlink("t2.txt", "real/t.txt");
              path = "via/t.txt";
              file = "real/t2.txt";
              names = {"real/", "real/t.txt", "via"};
            }
            const bool existed = !sc.old.empty();
            std::string old = sc.old;
            if (existed) {
              writeFile(file, old);
              names.insert(file);
            }
            if (sc.sparse) {
              ASSERT_EQ(::truncate(file.c_str(), 20000), 0);
              old.resize(20000);
            }
            if (sc.linked) {
              fs::create_hard_link(file, "other");
              names.insert("other");
            }
            if (sc.attribute && ::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0) {
              GTEST_SKIP() << "no user attributes here (" << std::strerror(errno) << ")";
            }
            injection = Injection{static_cast<SaveStep>(step), occurrence, error, noUnnamed};
            faults::setSaveFaultHook(injectOnce);
            const bool saved = writeSaveFile(path, content);
            faults::setSaveFaultHook(nullptr);
            ++runs;

            if (!existed && fs::exists(file)) names.insert(file);
            EXPECT_EQ(entries(), names) << "nothing else is left";
            if (fs::exists(file)) {
              const std::string now = readFile(file);
              EXPECT_TRUE(now == old || now == fresh) << "neither the old file nor the new one";
              EXPECT_TRUE(!saved || now == fresh) << "said it saved";
              if (sc.linked) {
                EXPECT_EQ(statOf(file).st_ino, statOf("other").st_ino) << "the links stay one file";
              }
              if (sc.attribute) {
                char value[8];
                EXPECT_EQ(::getxattr(file.c_str(), "user.note", value, sizeof value), 4) << "attribute lost";
              }
            } else {
              EXPECT_FALSE(saved);
              EXPECT_FALSE(existed) << "the old file is gone";
            }
            if (sc.throughLinks) {
              EXPECT_TRUE(fs::is_symlink("via") && fs::is_symlink("real/t.txt")) << "links stay links";
            }
            if (!injection.hit || HasFailure()) break;
          }
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(runs, 1000);
}

TEST_F(Save, SessionGoesOnAfterAFullDisk) {
  writeFile("s.txt", "old\n");
  DBEngine engine;
  std::string said = printed(engine, [&] {
    loadSampleDatabase(engine);
    failStep(SaveStep::kWrite, ENOSPC);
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
// The same under a limit below the size of an earlier file with two links
// that is longer than the log: the overwrite in place, which never grows the
// file, would still meet the limit half-way.
TEST_F(Save, FileSizeLimitFailsTheSaveOnly) {
  writeFile("single.txt", "earlier\n");
  writeFile("linked.txt", "earlier\n");
  fs::create_hard_link("linked.txt", "link");
  const std::string longer(40000, 'z');
  writeFile("long.txt", longer);
  fs::create_hard_link("long.txt", "long-link");
  auto saveUnderTheLimit = [] {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    DBEngine engine;
    fillLog(engine, 1000);  // 100 KB
    DBEngine shorter;
    fillLog(shorter, 100);  // 10 KB
    std::string said = printed(engine, [&] {
      engine.save("single");
      engine.save("linked");
      engine.save("new");
    });
    said += printed(shorter, [&] { shorter.save("long"); });
    // Still alive: say how it went through the exit status.
    ::_exit(said == saveFailed("single.txt") + saveFailed("linked.txt") + saveFailed("new.txt") + saveFailed("long.txt")
                ? 0
                : 1);
  };
  EXPECT_EXIT(saveUnderTheLimit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile("single.txt"), "earlier\n");
  EXPECT_EQ(readFile("linked.txt"), "earlier\n");
  EXPECT_EQ(readFile("link"), "earlier\n");
  EXPECT_TRUE(readFile("long.txt") == longer);
  EXPECT_EQ(entries(), (std::set<std::string>{"link", "linked.txt", "long-link", "long.txt", "single.txt"}));
}

// Whether the test's file system can make files without a name (O_TMPFILE).
bool unnamedFilesHere() {
  int fd = ::open(".", O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// What the directory holds at each write of a save (on file systems without
// unnamed files when `noUnnamedFiles`).
std::vector<std::set<std::string>> seenWhileWriting;
bool noUnnamedFiles = false;
int listWhileWriting(const std::string&, SaveStep step) {
  if (noUnnamedFiles && step == SaveStep::kCreateUnnamed) return EOPNOTSUPP;
  if (step == SaveStep::kWrite) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    seenWhileWriting.push_back(names);
  }
  return 0;
}

// The new content lives in a file without a name until it is whole, so the
// directory shows nothing of a save under way; where the file system cannot
// make one, a named temporary file stands beside the target while it is
// written, and is gone after.
TEST_F(Save, TheTemporaryFileHasNoNameWhileItIsWritten) {
  DBEngine engine;
  fillLog(engine, 20000);  // 2 MB, written a megabyte at a time
  const bool here = unnamedFilesHere();
  for (bool unnamed : {true, false}) {
    if (unnamed && !here) continue;
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (existed ? ", over a file" : ", new file"));
      clearDir();
      if (existed) writeFile("t.txt", "old\n");
      seenWhileWriting.clear();
      noUnnamedFiles = !unnamed;
      faults::setSaveFaultHook(listWhileWriting);
      EXPECT_TRUE(engine.save("t"));
      faults::setSaveFaultHook(nullptr);
      ASSERT_GE(seenWhileWriting.size(), 2u);
      for (const std::set<std::string>& seen : seenWhileWriting) {
        std::set<std::string> others = seen;
        others.erase("t.txt");
        EXPECT_EQ(seen.count("t.txt"), existed ? 1u : 0u);
        if (unnamed) {
          EXPECT_TRUE(others.empty()) << *others.begin();
        } else {
          ASSERT_EQ(others.size(), 1u);
          EXPECT_EQ(others.begin()->rfind(".dbms-save-", 0), 0u) << *others.begin();
        }
      }
      EXPECT_TRUE(readFile("t.txt") == engine.commandLog());
      EXPECT_EQ(entries(), (std::set<std::string>{"t.txt"}));
    }
  }
  if (!here) GTEST_SKIP() << "only the named temporary file: this file system makes no unnamed files";
}

// SIGKILL cannot be held: a save killed in the middle of its writes leaves
// the earlier file and nothing beside it.
int killAtSecondWrite(const std::string&, SaveStep step) {
  static int writes = 0;
  if (step == SaveStep::kWrite && ++writes == 2) ::raise(SIGKILL);
  return 0;
}

TEST_F(Save, KilledSaveLeavesNoTrace) {
  if (!unnamedFilesHere()) GTEST_SKIP() << "this file system makes no unnamed files: a named one would stay";
  writeFile("t.txt", "old\n");
  DBEngine engine;
  fillLog(engine, 20000);
  EXPECT_EXIT(
      {
        faults::setSaveFaultHook(killAtSecondWrite);
        engine.save("t");
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(readFile("t.txt"), "old\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"t.txt"}));
}

// From the moment a save creates or changes a file until it ends nothing is
// allocated: memory that runs out (which ends the program through its new
// handler) can only do so before, and leaves the old file and no other. The
// command log makes its buffer before it hands over the first piece.
bool watchingChanges = false;     // whether a file was created or changed yet
std::size_t allocationsAtChange;  // the count at the first such step
SaveStep allocatedAt;             // the first step after it that saw a new allocation
int watchAllocations(const std::string&, SaveStep step) {
  if (noUnnamedFiles && step == SaveStep::kCreateUnnamed) return EOPNOTSUPP;
  const bool changes = step == SaveStep::kCreateUnnamed || step == SaveStep::kCreate || step == SaveStep::kWrite ||
                       step == SaveStep::kTruncate;
  if (!watchingChanges && changes) {
    watchingChanges = true;
    allocationsAtChange = test::allocationCount();
  } else if (watchingChanges && allocatedAt == SaveStep::kStepCount && test::allocationCount() != allocationsAtChange) {
    allocatedAt = step;
  }
  return 0;
}

TEST_F(Save, NothingIsAllocatedOnceAFileIsCreatedOrChanged) {
  enum Target { kNew, kSingle, kGrowing, kShrinking };
  DBEngine engine;
  fillLog(engine, 20000);  // 2 MB: the buffer is handed over more than once
  for (bool unnamed : {true, false}) {
    for (Target target : {kNew, kSingle, kGrowing, kShrinking}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + ", target " + std::to_string(target));
      clearDir();
      if (target != kNew) writeFile("t.txt", target == kShrinking ? std::string(3 << 20, 'z') : "old\n");
      if (target == kGrowing || target == kShrinking) fs::create_hard_link("t.txt", "other");
      watchingChanges = false;
      allocatedAt = SaveStep::kStepCount;
      noUnnamedFiles = !unnamed;
      faults::setSaveFaultHook(watchAllocations);
      const bool saved = engine.save("t");
      const std::size_t after = test::allocationCount();
      faults::setSaveFaultHook(nullptr);
      EXPECT_TRUE(saved);
      EXPECT_TRUE(watchingChanges);
      EXPECT_EQ(static_cast<int>(allocatedAt), static_cast<int>(SaveStep::kStepCount)) << "allocated before this step";
      EXPECT_EQ(after, allocationsAtChange) << "allocated after the last step";
      EXPECT_TRUE(readFile("t.txt") == engine.commandLog());
    }
  }
  noUnnamedFiles = false;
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
  EXPECT_EQ(printed(engine,
                    [&] {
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
