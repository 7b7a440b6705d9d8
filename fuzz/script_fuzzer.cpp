// Feeds arbitrary bytes to the command language as a session would: split
// into lines at '\n', each line handed to parse() on a fresh engine holding
// the sample database, until the input ends or a statement ends the session.
// Everything printed goes to a callback that drops it. Only crashes and
// sanitizer findings fail.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "LineReader.h"
#include "Output.h"
#include "Parserv4.h"
#include "Save.h"
#include "Session.h"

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
  // Output takes the path an embedding program's callback gets, every byte
  // of it, and nothing is kept: memory stays bounded however much an input
  // prints.
  dbms::out().setSink(dbms::OutputSink::callback([](std::string_view) {}));
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (::fchdir(scratchFd) != 0) std::abort();
  {
    dbms::DBEngine engine;
    dbms::loadSampleDatabase(engine);
    while (!input.empty() && !engine.stopRequested()) {
      // The same line ends as LineReader's: a last line without its line
      // feed is still a line.
      std::size_t nl = input.find('\n');
      std::string_view line = input.substr(0, nl);
      input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
      // Each line in a block of its own, exactly as long as the line, so a
      // read past its last byte is a sanitizer report and not a silent look
      // at the next line.
      std::unique_ptr<char[]> copy(new char[line.size()]);
      std::memcpy(copy.get(), line.data(), line.size());
      dbms::parse(std::string_view(copy.get(), line.size()), engine);
    }
  }
  // Every file a save wrote goes, so the directory does not fill up.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find("SAVE") != std::string_view::npos) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }
  if (::fchdir(homeFd) != 0) std::abort();
  return 0;
}
