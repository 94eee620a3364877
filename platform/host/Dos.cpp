// The DOS services over POSIX: drive C is the host's file system, the handles are host file
// descriptors, the interrupt vectors a table of the backend's own. The program never changes a
// host file: every file is opened for reading, whatever access mode DOS was asked for, and a
// change of attributes is kept in the run's own view of the files (the host's modes stay as they
// are).
#include "platform/Dos.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/host/CodePage437.h"
#include "platform/host/Host.h"
#include "platform/host/Mapping.h"
#include "platform/host/System.h"

namespace host {
namespace {

// The interrupt vector table. The vectors that the program finds at its start are distinct
// values that stand for DOS's own handlers; a vector made by VectorOf has kRoutineSegment and
// the routine's index as its offset.
struct VectorTable {
  dos::InterruptVector vectors[256];
  constexpr VectorTable() {
    for (int i = 0; i < 256; ++i) vectors[i] = {static_cast<std::uint16_t>(i * 4), 0xF000};
  }
};
constinit VectorTable vectorTable;
constexpr std::uint16_t kRoutineSegment = 0xC000;
constexpr int kRoutineSlots = 16;
dos::CriticalRoutine routines[kRoutineSlots] = {};
int routineCount = 0;

// DOS handles: 0 to 4 are the standard devices (the console's, never the file layer's); file
// handles are 5 to 19, as with FILES=20. Like DOS's own file table, a slot keeps what the open
// found (the size and the time stamp) and the handle's position, so that seeks and the size
// query make no host call and each read is one pread at the position.
constexpr std::uint16_t kFirstFileHandle = 5;
constexpr std::uint16_t kHandleCount = 20;
struct OpenFile {
  int descriptor = -1;  // -1: the slot is free
  off_t position = 0;
  off_t size = 0;
  std::time_t modified = 0;
  bool kept = false;  // the descriptor is one of keptFiles, shared with later opens of the file
};
OpenFile openFiles[kHandleCount];

// The environment block is built when the program first asks for it: a run that finds every file
// in the current directory never needs it.
const char* const* hostEnvironment = nullptr;
bool environmentBuilt = false;
std::unique_ptr<std::uint8_t[]> environmentBytes;
std::uint16_t environmentLength = 0;

// The attributes that AX=4301h set during this run, by the host file they were set on (device and
// inode, so that every name of the file, a symbolic link's included, sees them). Later queries
// and opens in this run see them; the host's own modes are never touched.
using FileIdentity = std::pair<dev_t, ino_t>;
std::map<FileIdentity, std::uint16_t> attributesSet;

FileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// The host descriptors of the files this run has opened, by the file's identity, with what their
// open found. A later open of the same file takes them again instead of opening the file anew,
// and closing a handle leaves them for that: on DOS nothing changes a file between two of the
// program's calls, so a fresh open could only find the same (the run opens each file three
// times). At most kKeptFiles are kept, a handle of any other file has a descriptor of its own;
// they are closed when a run starts.
struct KeptFile {
  int descriptor;
  off_t size;
  std::time_t modified;
};
constexpr std::size_t kKeptFiles = 8;
std::map<FileIdentity, KeptFile> keptFiles;

// The DOS attributes of a looked-up entry in this run's view: those AX=4301h set, or the host's.
bool AttributesInView(const struct stat& info, std::string_view name, std::uint16_t& attributes) {
  if (!AttributesOf(info, name, attributes)) return false;
  auto set = attributesSet.find(IdentityOf(info));
  if (set != attributesSet.end())
    attributes = static_cast<std::uint16_t>(set->second | (attributes & dos::kDirectory));
  return true;
}

// A folder the run needs whose DOS name would not lead back to it: the program ends with a message
// on the standard error (after the console's own end) and the exit code of a failed file access,
// rather than look for its files in another folder.
constexpr std::uint8_t kRefusedFolderExit = 5;

// The host text as the terminal may see it: control bytes and bytes that are no UTF-8 become '?'.
std::string Printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    Utf8Character c = ReadUtf8(text);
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

[[noreturn]] void RefuseFolder(std::string_view which, std::string_view why) {
  FinishConsole();
  std::string message = "VARNHOLT.EXE: " + std::string(which) + " " + std::string(why) + "\n";
  std::size_t done = 0;
  while (done < message.size()) {
    ssize_t n = ::write(2, message.data() + done, message.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  ::_exit(kRefusedFolderExit);
}

// The DOS name of the current folder, or the refusal when it does not lead back to that folder
// (a backslash in a name; placeholders that the lookup cannot tell from another entry).
std::string DosNameOfCurrentFolder(const std::string& folder) {
  DosFormKind kind;
  std::string name = DosNameOfHostPath(folder, &kind);
  if (kind != DosFormKind::kExact && !LeadsBackTo(name, folder))
    RefuseFolder("the current folder",
                 "has no DOS name that leads back to it: " + Printable(folder));
  return name;
}

// The lookup takes the program's folder from the program's DOS name, up to its last backslash:
// that part must lead back to the folder the program lies in, or the program refuses.
void CheckProgramFolder(const std::string& program) {
  DosFormKind kind;
  std::string name = DosNameOfHostPath(program, &kind);
  if (kind == DosFormKind::kExact) return;
  std::size_t slash = program.rfind('/');
  std::size_t backslash = name.rfind('\\');
  if (slash == std::string::npos || backslash == std::string::npos) return;
  std::string folder = slash == 0 ? "/" : program.substr(0, slash);
  // A drive's root keeps its backslash ("C:\").
  std::string dosFolder = name.substr(0, backslash == 2 ? 3 : backslash);
  if (!LeadsBackTo(dosFolder, folder))
    RefuseFolder("the program's folder",
                 "has no DOS name that leads back to it: " + Printable(program));
}

constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kSeekError = 25;

// The critical-error call's flags in AH: data area, fail, retry and ignore allowed; bit 0 a
// write.
constexpr std::uint8_t kCriticalFlags = 0x38 | 0x06;
constexpr std::uint8_t kHostDriveIndex = kHostDriveNumber - 1;  // AL: 0 = A

std::uint8_t CallCriticalRoutine(std::uint8_t code, bool writing) {
  dos::InterruptVector vector = vectorTable.vectors[dos::kCriticalErrorInterrupt];
  if (vector.segment != kRoutineSegment || vector.offset >= routineCount) return dos::kCriticalFail;
  std::uint16_t ax =
      static_cast<std::uint16_t>(((kCriticalFlags | (writing ? 1 : 0)) << 8) | kHostDriveIndex);
  return routines[vector.offset](ax, code);
}

OpenFile* FileOf(std::uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
  OpenFile& file = openFiles[handle];
  return file.descriptor >= 0 ? &file : nullptr;
}

// What the run has learnt of the host's names. On DOS nothing but the program changes a
// directory entry or the current directory between two of its calls, and this program changes
// neither (attribute changes stay in attributesSet), so an answer holds for the rest of the run:
// the current folder, and what each name was found as, or the DOS error for a name that is not
// there. A device-level error is no answer: it meets the critical-error routine on every call.
struct Answer {
  std::uint16_t error = 0;  // the DOS error; 0: found as `path`, with `info`
  std::string path;
  struct stat info = {};
};
std::unordered_map<std::string, Answer> answers;
bool folderKnown = false;
std::string folder;         // the host's current folder; empty when getcwd failed
int folderError = 0;        // getcwd's errno when it failed
std::string folderDosName;  // its DOS form, once the program has asked for it

// The host's current folder, asked for once a run; false when getcwd failed.
bool CurrentFolder() {
  if (!folderKnown) {
    // Kept out of the stack frame: this is called at the bottom of the deepest chain of the run's
    // calls, where a 4 KB buffer would take the stack a page or two further down (a page fault
    // each), and getcwd writes only the name's bytes of it.
    static char directory[PATH_MAX];
    folderKnown = true;
    if (::getcwd(directory, sizeof directory) != nullptr)
      folder = directory;
    else
      folderError = errno;
  }
  return !folder.empty();
}

// Finds the host entry of a DOS name. Returns 0 with `path` and `info`, or the DOS error; an
// ignored critical error reads as a name that is not there, as on a drive that holds nothing.
std::uint16_t Lookup(const char* name, std::string& path, struct stat& info) {
  std::uint16_t error = HostPathOf(name, path);
  if (error != 0) return error;
  // A name relative to the current folder is kept by its full path, so that it and the full name
  // the program makes of it share one answer.
  std::string key;
  if (path[0] == '/')
    key = path;
  else if (CurrentFolder())
    key = folder + "/" + path;
  if (!key.empty()) {
    auto known = answers.find(key);
    if (known != answers.end()) {
      path = known->second.path;
      info = known->second.info;
      return known->second.error;
    }
  }
  for (int attempt = 0;; ++attempt) {
    int failure = ResolveCase(path, info);
    if (failure != 0) {
      Outcome outcome = OutcomeOfHostError(failure, false, false, attempt, &path);
      if (outcome.kind == Outcome::kRetry) continue;
      if (outcome.kind == Outcome::kIgnore) return dos::kFileNotFound;
      error = outcome.error;
    }
    if (!key.empty() && !CriticalCodeOf(failure, false)) answers[key] = {error, path, info};
    return error;
  }
}

}  // namespace

Outcome OutcomeOfHostError(int error, bool reading, bool writing, int attempt,
                           const std::string* path) {
  std::optional<std::uint8_t> code = CriticalCodeOf(error, reading);
  if (!code) {
    bool directoryExists = error != ENOENT || path == nullptr || DirectoryOfExists(*path);
    return {Outcome::kError, DosErrorOf(error, directoryExists)};
  }
  switch (CallCriticalRoutine(*code, writing)) {
    case dos::kCriticalIgnore:
      return {Outcome::kIgnore, 0};
    case dos::kCriticalRetry:
      if (attempt < kCriticalRetries) return {Outcome::kRetry, 0};
      return {Outcome::kError, dos::kFailOnCriticalError};
    default:  // fail, and abort, which this program never answers
      return {Outcome::kError, dos::kFailOnCriticalError};
  }
}

void SetEnvironmentBlock(const std::vector<std::uint8_t>& block) {
  std::size_t length = block.size() > 0xFFFF ? 0xFFFF : block.size();
  environmentBytes = std::make_unique<std::uint8_t[]>(length);
  for (std::size_t i = 0; i < length; ++i) environmentBytes[i] = block[i];
  environmentLength = static_cast<std::uint16_t>(length);
  environmentBuilt = true;
}

void StartHost(const char* const* environment) {
  hostEnvironment = environment;
  environmentBuilt = false;
}

// Called by backend::RuntimeStarting: a fresh program has no file open.
void CloseAllHandles() {
  for (std::uint16_t handle = kFirstFileHandle; handle < kHandleCount; ++handle) {
    if (openFiles[handle].descriptor >= 0 && !openFiles[handle].kept)
      ::close(openFiles[handle].descriptor);
    openFiles[handle] = OpenFile{};
  }
}

// Called by backend::RuntimeStarting: a fresh run sees the host's attributes.
void ForgetAttributeChanges() {
  attributesSet.clear();
}

// Called by backend::RuntimeStarting: a fresh run looks everything up again.
void ForgetLookups() {
  for (const auto& [identity, kept] : keptFiles) ::close(kept.descriptor);
  keptFiles.clear();
  answers.clear();
  folderKnown = false;
  folder.clear();
  folderError = 0;
  folderDosName.clear();
  ForgetFolders();
}

}  // namespace host

namespace dos {

using host::Outcome;

InterruptVector GetVector(std::uint8_t number) {
  return host::vectorTable.vectors[number];
}

void SetVector(std::uint8_t number, InterruptVector vector) {
  host::vectorTable.vectors[number] = vector;
}

InterruptVector VectorOf(CriticalRoutine routine) {
  int index = 0;
  while (index < host::routineCount && host::routines[index] != routine) ++index;
  if (index == host::routineCount && index < host::kRoutineSlots) {
    host::routines[index] = routine;
    ++host::routineCount;
  }
  // With every slot taken the vector maps to no routine, and a critical error fails the call.
  return {static_cast<std::uint16_t>(index < host::kRoutineSlots ? index : 0xFFFF),
          host::kRoutineSegment};
}

Version GetVersion() {
  return {5, 0};
}

std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes) {
  attributes = 0;
  std::string path;
  struct stat info;
  std::uint16_t error = host::Lookup(name, path, info);
  if (error != 0) return error;
  std::uint16_t found = 0;
  if (!host::AttributesInView(info, host::LastComponent(path), found)) return kAccessDenied;
  attributes = found;
  return 0;
}

std::uint16_t SetAttributes(const char* name, std::uint16_t attributes) {
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) return kAccessDenied;
  std::string path;
  struct stat info;
  std::uint16_t error = host::Lookup(name, path, info);
  if (error != 0) return error;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return kAccessDenied;
  // Kept in the run's view only: a verifier has no business changing the host's modes (nor, through
  // a symbolic link, those of a file outside the package).
  host::attributesSet[host::IdentityOf(info)] = attributes;
  return 0;
}

std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date) {
  time = 0;
  date = 0;
  const host::OpenFile* file = host::FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  host::DosStampOf(file->modified, time, date);
  return 0;
}

std::uint8_t CurrentDrive() {
  return host::kHostDriveNumber - 1;
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  path[0] = '\0';
  if (drive != 0 && drive != host::kHostDriveNumber) return kInvalidDrive;
  if (!host::CurrentFolder()) {
    // Without its name the folder's files would be looked for in another one (the root).
    if (host::folderError == ERANGE || host::folderError == ENAMETOOLONG)
      host::RefuseFolder("the current folder",
                         "has a name longer than this system's paths (PATH_MAX) can hold.");
    host::RefuseFolder("the current folder",
                       std::string("has no name: ") + std::strerror(host::folderError));
  }
  if (host::folderDosName.empty()) host::folderDosName = host::DosNameOfCurrentFolder(host::folder);
  // The DOS form without "C:\"; PATH_MAX holds every one whole.
  const std::string& name = host::folderDosName;
  std::size_t count = name.size() - 3;
  static_assert(sizeof path >= PATH_MAX, "the host's directory fits the buffer");
  for (std::size_t i = 0; i < count; ++i) path[i] = name[3 + i];
  path[count] = '\0';
  return 0;
}

std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle) {
  if (accessMode > 2) return kInvalidAccessCode;
  std::string path;
  struct stat info;
  std::uint16_t error = host::Lookup(name, path, info);
  if (error != 0) return error;
  // A directory, a FIFO, a socket or a device is no file: refused before any open, so that
  // nothing can block.
  if (!S_ISREG(info.st_mode)) return kAccessDenied;
  // DOS refuses a write access to a read-only file, as the run's view has its attributes.
  std::uint16_t attributes = 0;
  host::AttributesInView(info, host::LastComponent(path), attributes);
  if (accessMode != 0 && (attributes & kReadOnly) != 0) return kAccessDenied;
  std::uint16_t slot = host::kFirstFileHandle;
  while (slot < host::kHandleCount && host::openFiles[slot].descriptor >= 0) ++slot;
  if (slot == host::kHandleCount) return kTooManyOpenFiles;
  auto kept = host::keptFiles.find(host::IdentityOf(info));
  if (kept != host::keptFiles.end()) {
    host::openFiles[slot] = {kept->second.descriptor, 0, kept->second.size, kept->second.modified,
                             true};
    handle = slot;
    return 0;
  }
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    Outcome outcome = host::OutcomeOfHostError(errno, false, false, attempt, &path);
    if (outcome.kind == Outcome::kRetry) continue;
    return outcome.kind == Outcome::kIgnore ? kFileNotFound : outcome.error;
  }
  // The entry may have changed since the lookup.
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  // Kept only when it is the file the lookup found (not one put in its place since).
  bool keep = host::IdentityOf(opened) == host::IdentityOf(info) &&
              host::keptFiles.size() < host::kKeptFiles;
  if (keep) host::keptFiles[host::IdentityOf(info)] = {fd, opened.st_size, opened.st_mtim.tv_sec};
  host::openFiles[slot] = {fd, 0, opened.st_size, opened.st_mtim.tv_sec, keep};
  handle = slot;
  return 0;
}

std::uint16_t CreateHandle(const char* /*name*/, std::uint16_t /*attributes*/,
                           std::uint16_t& /*handle*/) {
  // The file layer on the host never writes: no file is created or emptied.
  return kAccessDenied;
}

std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead) {
  bytesRead = 0;
  host::OpenFile* file = host::FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  char* into = static_cast<char*>(buffer);
  std::uint16_t got = 0;
  int attempt = 0;
  while (got < count) {
    ssize_t n = ::pread(file->descriptor, into + got, count - got, file->position + got);
    if (n > 0) {
      got = static_cast<std::uint16_t>(got + n);
      continue;
    }
    if (n == 0) break;  // the end of the file
    if (errno == EINTR) continue;
    Outcome outcome = host::OutcomeOfHostError(errno, true, false, attempt++, nullptr);
    if (outcome.kind == Outcome::kRetry) continue;
    if (outcome.kind == Outcome::kIgnore) break;
    file->position += got;
    return outcome.error;
  }
  file->position += got;
  bytesRead = got;
  return 0;
}

std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position) {
  host::OpenFile* file = host::FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  if (origin > kFromEnd) return host::kInvalidFunction;
  // From the end means from the size that the open found, as DOS keeps it for the handle.
  off_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? file->position : file->size;
  off_t moved = base + offset;
  // A position before the start, or one that 32 bits cannot hold, is a seek error and leaves
  // the position as it was.
  if (moved < 0 || moved > static_cast<off_t>(0xFFFFFFFFu)) return host::kSeekError;
  file->position = moved;
  position = static_cast<std::uint32_t>(moved);
  return 0;
}

std::uint16_t CloseHandle(std::uint16_t handle) {
  host::OpenFile* file = host::FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  int fd = file->descriptor;
  bool kept = file->kept;
  *file = host::OpenFile{};
  if (kept) return 0;  // the descriptor stays for the next open of the file in this run
  // The descriptor is not closed again after an error: Linux releases it even then, and a second
  // close could meet a descriptor opened meanwhile.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  Outcome outcome = host::OutcomeOfHostError(errno, false, false, host::kCriticalRetries, nullptr);
  return outcome.kind == Outcome::kIgnore ? 0 : outcome.error;
}

EnvironmentBlock Environment() {
  if (!host::environmentBuilt) {
    std::string program = host::system::ProgramPath();
    host::CheckProgramFolder(program);
    host::SetEnvironmentBlock(host::BuildEnvironmentBlock(host::hostEnvironment, program));
  }
  return {host::environmentBytes.get(), host::environmentLength};
}

[[noreturn]] void Terminate(std::uint8_t exitCode) {
  host::FinishConsole();
  ::_exit(exitCode);
}

}  // namespace dos
