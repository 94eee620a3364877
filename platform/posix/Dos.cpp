// The DOS services over POSIX that depend on the system: drive C is the host's file system, its
// names and current folder are the host's, and the file handles of platform/hosted/ are host file
// descriptors. The program never changes a host file: every file is opened for reading, whatever
// access mode DOS was asked for, and a change of attributes is kept in the run's view of the
// host (the host's modes stay as they are).
#include "platform/Dos.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/hosted/Environment.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Os.h"
#include "platform/posix/Host.h"
#include "platform/posix/Mapping.h"
#include "platform/posix/System.h"

namespace posix {
namespace {

// The host text as the terminal may see it: control bytes and bytes that are no UTF-8 become '?'
// (never longer than the text).
void AppendPrintable(hosted::Text& out, std::string_view text) {
  while (!text.empty()) {
    hosted::Utf8Character c = hosted::ReadUtf8(text);
    if (c.length == 0 || c.code < 0x20 || c.code == 0x7F || (c.code >= 0x80 && c.code < 0xA0)) {
      out.Append('?');
      text.remove_prefix(c.length > 0 ? c.length : 1);
    } else {
      out.Append(hosted::Prefix(text, c.length));
      text.remove_prefix(c.length);
    }
  }
}

// A folder the run needs whose DOS name would not lead back to it: the program ends with a message
// on the standard error, rather than look for its files in another folder.
[[noreturn]] void RefuseFolder(std::string_view which, std::string_view folder) {
  hosted::PathText printable;
  AppendPrintable(printable, folder);
  hosted::FailureText line;
  hosted::FolderWithoutDosName(line, which, printable);
  hosted::os::Refuse(line);
}

// The DOS name of the current folder, or the refusal when it does not lead back to that folder
// (a backslash in a name; placeholders that the lookup cannot tell from another entry).
std::string_view DosNameOfCurrentFolder(const hosted::Text& folder) {
  hosted::DosFormKind kind;
  hosted::PathText name;
  // getcwd's folder has room for its DOS form: "C:" takes the place of PATH_MAX's NUL and more.
  static_assert(hosted::kLongestPath >= PATH_MAX - 1, "the host's paths fit a PathText");
  DosNameOfHostPath(folder, name, &kind);
  if (kind != hosted::DosFormKind::kExact && !LeadsBackTo(name, folder))
    RefuseFolder("the current folder", folder);
  return hosted::Keep(name);
}

// The lookup takes the program's folder from the program's DOS name, up to its last backslash:
// that part must lead back to the folder the program lies in, or the program refuses.
void CheckProgramFolder(std::string_view program, std::string_view name, hosted::DosFormKind kind) {
  if (kind == hosted::DosFormKind::kExact) return;
  std::size_t slash = program.rfind('/');
  std::size_t backslash = name.rfind('\\');
  if (slash == std::string_view::npos || backslash == std::string_view::npos) return;
  std::string_view folder = slash == 0 ? std::string_view("/") : hosted::Prefix(program, slash);
  // A drive's root keeps its backslash ("C:\").
  std::string_view dosFolder = hosted::Prefix(name, backslash == 2 ? 3 : backslash);
  if (!LeadsBackTo(dosFolder, folder)) RefuseFolder("the program's folder", program);
}

// The environment block of the host's environment and the program's path.
void BuildHostBlock(const char* const* strings, hosted::EnvironmentBytes& block) {
  hosted::PathText program;
  system::ProgramPath(program);
  hosted::PathText name;
  hosted::DosFormKind kind;
  DosNameOfHostPath(program, name, &kind);
  CheckProgramFolder(program, name, kind);
  BuildEnvironmentBlock(strings, program, block);
}

constexpr std::uint8_t kHostDriveIndex = kHostDriveNumber - 1;  // AL: 0 = A

// The version of a file as fstat gives it: the size, mtime and ctime to the nanosecond.
hosted::FileVersion VersionOfStat(const struct stat& info) {
  return {info.st_size,
          {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
          {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

// The host's current folder, asked for once a run; false when getcwd failed.
bool CurrentFolder() {
  hosted::View& view = hosted::RunView();
  if (!view.folderAsked) {
    view.folderAsked = true;
    char directory[PATH_MAX];
    if (::getcwd(directory, sizeof directory) != nullptr)
      view.folder.Assign(directory);
    else
      view.folderError = errno;
  }
  return !view.folder.Empty();
}

}  // namespace

hosted::Outcome OutcomeOfHostError(int error, bool reading, bool writing, int attempt,
                                   const hosted::Text* path) {
  std::optional<std::uint8_t> code = CriticalCodeOf(error, reading);
  if (code) return hosted::OutcomeOfCriticalError(*code, kHostDriveIndex, writing, attempt);
  bool directoryExists = error != ENOENT || path == nullptr || DirectoryOfExists(*path);
  return {hosted::Outcome::kError, DosErrorOf(error, directoryExists)};
}

void StartHost(const char* const* environment) {
  hosted::TakeEnvironment(environment);
}

}  // namespace posix

namespace hosted::os {

std::uint16_t PathOfName(const char* name, Text& path, Text& key) {
  if (std::uint16_t error = posix::HostPathOf(name, path)) return error;
  key.Clear();
  if (path[0] == '/') {
    key.Append(path);
  } else if (posix::CurrentFolder()) {
    key.Append(RunView().folder);
    key.Append('/');
    key.Append(path);
    // A name that the current folder makes too long for the host has no answer to keep.
    if (!key.Whole()) key.Clear();
  }
  return 0;
}

HostEntry FindEntry(Text& path) {
  return posix::ResolveCase(path);
}

HostEntry AskHost(const Text& path, bool follow) {
  return posix::AskHost(path, follow);
}

bool IsDeviceError(int error) {
  return posix::CriticalCodeOf(error, false).has_value();
}

std::uint16_t OpenFile(const char* path, OpenedFile& opened) {
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    PathText asked(path);
    Outcome outcome = posix::OutcomeOfHostError(errno, false, false, attempt, &asked);
    if (outcome.kind == Outcome::kRetry) continue;
    return outcome.kind == Outcome::kIgnore ? dos::kFileNotFound : outcome.error;
  }
  // The entry may have changed since the lookup.
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return dos::kAccessDenied;
  }
  opened = {fd,
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
            posix::VersionOfStat(info),
            info.st_mtim.tv_sec};
  return 0;
}

int VersionOf(Descriptor descriptor, FileVersion& version) {
  struct stat info;
  if (::fstat(static_cast<int>(descriptor), &info) != 0) return errno;
  version = posix::VersionOfStat(info);
  return 0;
}

int ReadAt(Descriptor descriptor, void* into, std::uint16_t count, std::int64_t offset,
           std::uint16_t& got) {
  got = 0;
  while (true) {
    ssize_t n = ::pread(static_cast<int>(descriptor), into, count, offset);
    if (n >= 0) {
      got = static_cast<std::uint16_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int CloseFile(Descriptor descriptor) {
  // The descriptor is not closed again after an error: Linux releases it even then, and a second
  // close could meet a descriptor opened meanwhile.
  if (::close(static_cast<int>(descriptor)) == 0 || errno == EINTR) return 0;
  return errno;
}

Outcome OutcomeOfError(int error, bool reading, bool writing, int attempt, const Text* path) {
  return posix::OutcomeOfHostError(error, reading, writing, attempt, path);
}

void StampOf(std::int64_t modified, std::uint16_t& time, std::uint16_t& date) {
  posix::DosStampOf(static_cast<std::time_t>(modified), time, date);
}

void* TakeMemory(std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void GiveMemory(void* block, std::size_t bytes) {
  ::munmap(block, bytes);
}

void Refuse(std::string_view line) {
  posix::FinishConsole();
  posix::SayOnStandardError(line);
  posix::SayOnStandardError("\n");
  ::_exit(runtime::kFileAccessExit);
}

}  // namespace hosted::os

namespace dos {

std::uint8_t CurrentDrive() {
  return posix::kHostDriveIndex;
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  path[0] = '\0';
  if (drive != 0 && drive != posix::kHostDriveNumber) return kInvalidDrive;
  hosted::View& view = hosted::RunView();
  if (!posix::CurrentFolder()) {
    // Without its name the folder's files would be looked for in another one (the root).
    hosted::FailureText line;
    if (view.folderError == ERANGE || view.folderError == ENAMETOOLONG) {
      hosted::FailureLine(line,
                          "the current folder has a name longer than this system's paths "
                          "(PATH_MAX) can hold.");
    } else {
      hosted::FailureLine(line, "the current folder has no name: ");
      line.Append(std::strerror(view.folderError));
    }
    hosted::os::Refuse(line);
  }
  if (view.folderDosName.empty()) view.folderDosName = posix::DosNameOfCurrentFolder(view.folder);
  // The DOS form without "C:\"; PATH_MAX holds every one whole.
  const std::string_view name = view.folderDosName;
  std::size_t count = name.size() - 3;
  static_assert(sizeof path >= PATH_MAX, "the host's directory fits the buffer");
  for (std::size_t i = 0; i < count; ++i) path[i] = name[3 + i];
  path[count] = '\0';
  return 0;
}

EnvironmentBlock Environment() {
  return hosted::EnvironmentOnce(posix::BuildHostBlock);
}

[[noreturn]] void Terminate(std::uint8_t exitCode) {
  ::_exit(posix::FinishConsole() ? exitCode : runtime::kFileAccessExit);
}

}  // namespace dos
