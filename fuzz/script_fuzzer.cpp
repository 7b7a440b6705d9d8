// Feeds arbitrary bytes to the command language as a script's session gets
// them: through a LineReader, whose lines carry the padding the tokenizer
// reads past their ends, into the command loop on a fresh engine holding the
// sample database, until the input ends or a statement ends the session.
// Each line comes in a read of its own, so that the reader's guard page
// follows its padding, and a line longer than a piece is put together from
// several reads, as a line that spans the reads of a long input is. A read
// past the padding therefore faults. Everything printed goes to a callback
// that drops it. Only crashes and sanitizer findings fail.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "LineReader.h"
#include "Output.h"
#include "Save.h"
#include "Session.h"
#include "packet_lines.h"

namespace {

// SAVE takes any token as a file name, absolute paths and ".." included.
// Inside the scratch directory a save may run for real; a name that leaves
// it fails before any file is created, as a missing directory would.
int keepSavesHome(const std::string& path, dbms::faults::SaveStep /*step*/) {
  return path.find('/') == std::string::npos ? 0 : ENOENT;
}

std::filesystem::path scratch;
int scratchFd = -1;  // the scratch directory, entered for each input
int homeFd = -1;     // the directory the fuzzer was started in

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Saves land in a private directory, never where the fuzzer was started.
  // Each input runs inside it; between inputs the fuzzer is back home, where
  // its relative corpus paths point. (A crash report is written while inside:
  // give -artifact_prefix an absolute path.)
  std::string tmpl = (std::filesystem::temp_directory_path() / "dbms-fuzz-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  scratch = tmpl;
  scratchFd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  homeFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratchFd < 0 || homeFd < 0) std::abort();
  dbms::faults::setSaveFaultHook(keepSavesHome);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  });
  return 0;
}

namespace {

// The line source of a fuzzing run: the lines of the input, each queued as
// the reads of its own just before the reader is asked for it.
class FuzzLines {
 public:
  FuzzLines(std::string_view input, dbms::Output& out) : rest_(input), out_(out) {}

  bool next(dbms::Line* line) {
    if (!rest_.empty()) {
      // The same line ends as the reader's: a last line without its line
      // feed is still a line.
      const std::size_t nl = rest_.find('\n');
      const std::size_t n = nl == std::string_view::npos ? rest_.size() : nl + 1;
      lines_.queueInPieces(rest_.substr(0, n), std::max(kPiece, (n + kMaxPieces - 1) / kMaxPieces));
      rest_.remove_prefix(n);
    }
    if (rest_.empty()) lines_.end();
    out_ << dbms::kPrompt;
    return lines_.reader().next(line);
  }

 private:
  // The reads of a line: of kPiece bytes, short enough that a long line
  // comes in several, and at most kMaxPieces of them, which the socket holds
  // at once for any line of an input of up to kMaxInput bytes.
  static constexpr std::size_t kPiece = 512;
  static constexpr std::size_t kMaxPieces = 16;

 public:
  static constexpr std::size_t kMaxInput = std::size_t{64} << 10;
  static_assert(kMaxInput / kMaxPieces <= dbms::test::PacketLines::kMaxPiece);

 private:
  std::string_view rest_;          // the input not yet queued
  dbms::Output& out_;              // where the prompt goes
  dbms::test::PacketLines lines_;  // the reader and what it reads
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Longer inputs than the fuzzing step makes (its -max_len is 16 KiB) are
  // not run: their lines would not fit the socket in the reads they take.
  if (size > FuzzLines::kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (::fchdir(scratchFd) != 0) std::abort();
  {
    dbms::DBEngine engine;
    // Output takes the path an embedding program's callback gets, every
    // byte of it, and nothing is kept: memory stays bounded however much an
    // input prints.
    engine.output().setSink(dbms::OutputSink::callback([](std::string_view) {}));
    dbms::loadSampleDatabase(engine);
    FuzzLines lines(input, engine.output());
    dbms::runCommandLoop(engine, lines, dbms::FatalErrors::kEndSession);
  }
  // Every file a save wrote goes, so the directory does not fill up.
  if (input.find("SAVE") != std::string_view::npos) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }
  if (::fchdir(homeFd) != 0) std::abort();
  return 0;
}
