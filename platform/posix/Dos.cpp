// The DOS services over POSIX that depend on the system: drive C is the host's file system, its
// names and current folder are the host's, and the file handles of platform/hosted/ are host file
// descriptors. The program never changes a host file: every file is opened for reading, whatever
// access mode DOS was asked for, and a change of attributes is kept in the run's view of the
// host (the host's modes stay as they are).
#include "platform/Dos.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/hosted/Environment.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Os.h"
#include "platform/posix/Host.h"
#include "platform/posix/Mapping.h"
#include "platform/posix/System.h"

namespace posix {
namespace {

// The host text as the terminal may see it: control bytes and bytes that are no UTF-8 become '?'.
std::string Printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    hosted::Utf8Character c = hosted::ReadUtf8(text);
    if (c.length == 0 || c.code < 0x20 || c.code == 0x7F || (c.code >= 0x80 && c.code < 0xA0)) {
      out.push_back('?');
      text.remove_prefix(c.length > 0 ? c.length : 1);
    } else {
      out.append(text.substr(0, c.length));
      text.remove_prefix(c.length);
    }
  }
  return out;
}

// A folder the run needs whose DOS name would not lead back to it: the program ends with a message
// on the standard error (after the console's own end), rather than look for its files in another
// folder.
[[noreturn]] void RefuseFolder(const std::string& line) {
  FinishConsole();
  SayOnStandardError(line + "\n");
  ::_exit(runtime::kFileAccessExit);
}

// The DOS name of the current folder, or the refusal when it does not lead back to that folder
// (a backslash in a name; placeholders that the lookup cannot tell from another entry).
std::string DosNameOfCurrentFolder(const std::string& folder) {
  hosted::DosFormKind kind;
  std::string name = DosNameOfHostPath(folder, &kind);
  if (kind != hosted::DosFormKind::kExact && !LeadsBackTo(name, folder))
    RefuseFolder(hosted::FolderWithoutDosName("the current folder", Printable(folder)));
  return name;
}

// The lookup takes the program's folder from the program's DOS name, up to its last backslash:
// that part must lead back to the folder the program lies in, or the program refuses.
void CheckProgramFolder(const std::string& program) {
  hosted::DosFormKind kind;
  std::string name = DosNameOfHostPath(program, &kind);
  if (kind == hosted::DosFormKind::kExact) return;
  std::size_t slash = program.rfind('/');
  std::size_t backslash = name.rfind('\\');
  if (slash == std::string::npos || backslash == std::string::npos) return;
  std::string folder = slash == 0 ? "/" : program.substr(0, slash);
  // A drive's root keeps its backslash ("C:\").
  std::string dosFolder = name.substr(0, backslash == 2 ? 3 : backslash);
  if (!LeadsBackTo(dosFolder, folder))
    RefuseFolder(hosted::FolderWithoutDosName("the program's folder", Printable(program)));
}

// The environment block of the host's environment and the program's path.
std::vector<std::uint8_t> BuildHostBlock(const char* const* strings) {
  std::string program = system::ProgramPath();
  CheckProgramFolder(program);
  return BuildEnvironmentBlock(strings, program);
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
    std::string directory(PATH_MAX, '\0');
    if (::getcwd(directory.data(), directory.size()) != nullptr)
      view.folder = directory.c_str();
    else
      view.folderError = errno;
  }
  return !view.folder.empty();
}

}  // namespace

hosted::Outcome OutcomeOfHostError(int error, bool reading, bool writing, int attempt,
                                   const std::string* path) {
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

std::uint16_t PathOfName(const char* name, std::string& path, std::string& key) {
  if (std::uint16_t error = posix::HostPathOf(name, path)) return error;
  if (path[0] == '/')
    key = path;
  else if (posix::CurrentFolder())
    key = RunView().folder + "/" + path;
  return 0;
}

HostEntry FindEntry(std::string& path) {
  return posix::ResolveCase(path);
}

HostEntry AskHost(const std::string& path, bool follow) {
  return posix::AskHost(path, follow);
}

bool IsDeviceError(int error) {
  return posix::CriticalCodeOf(error, false).has_value();
}

std::uint16_t OpenFile(const std::string& path, OpenedFile& opened) {
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    Outcome outcome = posix::OutcomeOfHostError(errno, false, false, attempt, &path);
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

Outcome OutcomeOfError(int error, bool reading, bool writing, int attempt,
                       const std::string* path) {
  return posix::OutcomeOfHostError(error, reading, writing, attempt, path);
}

void StampOf(std::int64_t modified, std::uint16_t& time, std::uint16_t& date) {
  posix::DosStampOf(static_cast<std::time_t>(modified), time, date);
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
    if (view.folderError == ERANGE || view.folderError == ENAMETOOLONG)
      posix::RefuseFolder(hosted::FailureLine(
          "the current folder has a name longer than this system's paths (PATH_MAX) can hold."));
    posix::RefuseFolder(hosted::FailureLine(std::string("the current folder has no name: ") +
                                            std::strerror(view.folderError)));
  }
  if (view.folderDosName.empty()) view.folderDosName = posix::DosNameOfCurrentFolder(view.folder);
  // The DOS form without "C:\"; PATH_MAX holds every one whole.
  const std::string& name = view.folderDosName;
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
