// Fuzzes the program's names as the Windows backend hands them to Windows: the core and the
// shared hosted layer (platform/hosted/) over a scripted Windows backend, which answers every call
// as Windows reads names (fuzz/WindowsNames.h) over a folder of this host that is drive T:. PATH
// entries are written in the forms a Windows user may write them in: full, rooted on the drive,
// with forward slashes, relative to the current folder or to the drive's, with doubled
// separators, "." and "..", trailing dots and spaces, "\\?\", a short name, another letter case,
// a network share. Each input is one whole run in a child process, and the rule of NameForms.h
// must hold: every block names, as Windows reads the name it shows, the file that the lookup
// should find, and says "verified" exactly when that file holds the mastered bytes; no file
// changes. WindowsCase() is the case of an input, which the Wine sample runs too.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz/NameForms.h"
#include "fuzz/WindowsCases.h"
#include "fuzz/WindowsNames.h"
#include "platform/Console.h"
#include "platform/Dos.h"
#include "platform/ExitCodes.h"
#include "platform/hosted/Environment.h"
#include "platform/hosted/LocalStamp.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "run/IntegrityConstants.h"
#include "run/Program.h"

namespace {

namespace fs = std::filesystem;

void Fail(const std::string& what, const std::string& context) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what.c_str(), context.c_str());
  std::abort();
}

// The run's Windows, set before the child starts.
winmodel::Model model;
std::string environmentPath;  // "PATH=..."
std::string programName;      // the program's full Windows name, as GetModuleFileNameW gives it

// The console's text, written on the standard output at the end.
std::string screen;

int DosErrorOfErrno(int error) {
  return error == ENOENT ? dos::kFileNotFound : error == ENOTDIR ? dos::kPathNotFound : 5;
}

}  // namespace

// --- The scripted Windows backend ---

namespace hosted::os {

std::uint16_t PathOfName(const char* name, Text& path, Text& key) {
  const std::optional<std::string> full = winmodel::FullName(model, name);
  if (!full || !path.Assign(*full) || !key.Assign(*full)) return dos::kPathNotFound;
  return 0;
}

HostEntry FindEntry(Text& path) {
  bool folderMissing = false;
  const std::optional<fs::path> place =
      winmodel::HostPlace(model, std::string(path.View()), &folderMissing);
  if (!place || !path.Assign(place->string())) {
    HostEntry entry;
    entry.error = folderMissing ? dos::kPathNotFound : dos::kFileNotFound;
    return entry;
  }
  return EntryOf(path, true);
}

HostEntry AskHost(const Text& path, bool /*follow*/) {
  HostEntry entry;
  struct stat info;
  if (::stat(path.CString(), &info) != 0) {
    entry.error = DosErrorOfErrno(errno);
    return entry;
  }
  entry.kind = S_ISREG(info.st_mode)   ? EntryKind::kFile
               : S_ISDIR(info.st_mode) ? EntryKind::kDirectory
                                       : EntryKind::kOther;
  entry.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  entry.size = static_cast<std::uint64_t>(info.st_size);
  entry.attributes = S_ISDIR(info.st_mode) ? dos::kDirectory : dos::kArchive;
  return entry;
}

bool IsDeviceError(int /*error*/) {
  return false;
}

FileVersion VersionOfStat(const struct stat& info) {
  return {info.st_size,
          {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
          {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

std::uint16_t OpenFile(const char* path, OpenedFile& opened) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<std::uint16_t>(DosErrorOfErrno(errno));
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return dos::kAccessDenied;
  }
  opened = {fd,
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
            VersionOfStat(info),
            info.st_mtim.tv_sec};
  return 0;
}

int VersionOf(Descriptor descriptor, FileVersion& version) {
  struct stat info;
  if (::fstat(static_cast<int>(descriptor), &info) != 0) return errno;
  version = VersionOfStat(info);
  return 0;
}

int ReadAt(Descriptor descriptor, void* into, std::uint16_t count, std::int64_t offset,
           std::uint16_t& got) {
  const ssize_t n = ::pread(static_cast<int>(descriptor), into, count, offset);
  got = n > 0 ? static_cast<std::uint16_t>(n) : 0;
  return n < 0 ? errno : 0;
}

int CloseFile(Descriptor descriptor) {
  return ::close(static_cast<int>(descriptor)) == 0 ? 0 : errno;
}

Outcome OutcomeOfError(int error, bool /*reading*/, bool /*writing*/, int /*attempt*/,
                       const Text* /*path*/) {
  return {Outcome::kError, static_cast<std::uint16_t>(error)};
}

void StampOf(std::int64_t modified, std::uint16_t& time, std::uint16_t& date) {
  const std::time_t when = static_cast<std::time_t>(modified);
  struct tm utc;
  ::gmtime_r(&when, &utc);
  PackLocalTime(
      {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec}, time,
      date);
}

void* TakeMemory(std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void GiveMemory(void* block, std::size_t bytes) {
  ::munmap(block, bytes);
}

// A refusal goes on the standard error; the output keeps what the console wrote before it.
void Refuse(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  dos::Terminate(runtime::kFileAccessExit);
}

}  // namespace hosted::os

namespace dos {

std::uint8_t CurrentDrive() {
  return static_cast<std::uint8_t>(model.letter - 'A');
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  path[0] = '\0';
  if (drive != 0 && drive != model.letter - 'A' + 1) return kInvalidDrive;
  const std::string below = model.cwd.substr(3);  // without "T:\"
  for (std::size_t i = 0; i < below.size(); ++i) path[i] = below[i];
  path[below.size()] = '\0';
  return 0;
}

EnvironmentBlock Environment() {
  return hosted::EnvironmentOnce(
      [](const char* const* /*strings*/, hosted::EnvironmentBytes& block) {
        const char* strings[] = {environmentPath.c_str(), nullptr};
        hosted::BuildEnvironmentBlock(
            strings, programName,
            [](std::string_view value, hosted::Text& kept) { kept.Assign(value); }, block);
      });
}

[[noreturn]] void Terminate(std::uint8_t exitCode) {
  for (std::size_t at = 0; at < screen.size();) {
    const ssize_t n = ::write(1, screen.data() + at, screen.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::_exit(exitCode);
}

}  // namespace dos

// The console as plain text: what a pipe gets.
namespace console {

void Start() {}
void SetAttribute(std::uint8_t /*attribute*/) {}
void ClearScreen() {}
void Write(const char* chars, std::size_t count) {
  screen.append(chars, count);
}
void WriteChar(char c) {
  screen.push_back(c);
}
void EndLine() {
  screen.push_back('\n');
}
void ToneOn(std::uint16_t /*hertz*/) {}
void Delay(std::uint16_t /*milliseconds*/) {}
void ToneOff() {}

}  // namespace console

namespace {

struct Workspace {
  fs::path drive;
  std::vector<std::string> mastered;
  std::map<fs::path, nameforms::State> placed;
};

Workspace& Space() {
  static Workspace space = [] {
    Workspace made;
    made.drive = nameforms::FreshWorkspace("vh-windows-names");
    made.mastered = nameforms::MasteredBytes(VARNHOLT_PACKAGE);
    windowscases::MakeFolders(made.drive);
    std::ofstream(made.drive / windowscases::kProgramFolder / "VARNHOLT.EXE", std::ios::binary)
        << std::string(static_cast<std::size_t>(integrity::StoredOwnSize()), 'M');
    return made;
  }();
  return space;
}

// Runs the program in a child; its plain output and exit code.
std::pair<std::string, int> RunInChild() {
  int out[2];
  if (::pipe(out) != 0) Fail("no pipe", "");
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(out[1], 1) < 0) ::_exit(126);
    ::close(out[0]);
    run::ProgramMain();  // ends the child through dos::Terminate
  }
  ::close(out[1]);
  return nameforms::OutputOfChild(out[0], child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Workspace& space = Space();
  nameforms::Choices choices(data, size);
  const windowscases::Case c = windowscases::ChooseCase(choices, "T:", true);
  nameforms::PlaceLayout(space.drive, c.layout, space.mastered, space.placed);
  model = {'T', space.drive, space.drive / windowscases::kShareFolder, c.current};
  environmentPath = "PATH=" + c.pathValue;
  programName = c.program;

  const std::vector<std::optional<fs::path>> expected = windowscases::Expected(model, c);
  const auto before = nameforms::FactsBelow(space.drive);
  const auto [output, exitCode] = RunInChild();
  const std::string context =
      "current folder " + c.current + "\nPATH=" + c.pathValue + "\noutput:\n" + output;
  if (nameforms::FactsBelow(space.drive) != before) Fail("a file changed", context);
  const std::string broken = nameforms::Broken(
      exitCode, nameforms::ReadReport(output), expected,
      [&](const std::string& shown) { return winmodel::Place(model, shown); }, space.mastered);
  if (!broken.empty()) Fail(broken, context);
  return 0;
}
