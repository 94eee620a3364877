// The DOS services of the virtual DOS machine (dos::* of platform/Dos.h) and the backend calls
// (backend::* of platform/Backend.h), acting on the current machine.
//
// Every service first counts its call and takes a fault injected into it: an injected error
// fails the call at once; an injected critical error is met on the drive the call works on and
// answered through INT 24h, and when the answer is ignore the call then goes on as it otherwise
// would. The order of the checks after that follows DOS: the access code, then a free handle,
// then the name, then the disk.
#include <cstring>
#include <string>
#include <utility>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/DosStamp.h"
#include "platform/virtual/Machine.h"
#include "platform/virtual/State.h"

namespace {

using vdos::DriveState;
using vdos::Machine;
using vdos::MachineState;
using vdos::Node;
using vdos::OpenFile;
using vdos::ParsedName;
using vdos::Service;

constexpr std::uint16_t kInvalidFunction = 1;

// The disk areas of the critical-error flags (AH bits 1-2).
constexpr std::uint8_t kAreaDos = 0;
constexpr std::uint8_t kAreaDirectory = 2;
constexpr std::uint8_t kAreaData = 3;

MachineState& S() {
  return vdos::CurrentState();
}

// The drive a name works on, for a critical error injected before the name is looked at: its
// drive letter when it has one, else the current drive.
std::uint8_t DriveOfName(const MachineState& s, const char* name) {
  char c = name[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z' && name[1] == ':') return static_cast<std::uint8_t>(c - 'A');
  return s.currentDrive;
}

std::uint8_t DriveOfHandle(MachineState& s, std::uint16_t handle) {
  OpenFile* file = s.FileOf(handle);
  return file != nullptr ? file->drive : s.currentDrive;
}

// The outcome of touching a drive's disk.
enum class Access {
  kGoOn,   // nothing in the way
  kFail,   // a critical error answered with fail: the call returns 83
  kEmpty,  // a not-ready drive, answered with ignore: a lookup goes on as if the disk held
           // nothing, a read as if its sectors had come in (see ReadHandleServed)
};

// A drive that is not ready meets critical error 2 on every disk access.
Access TouchDisk(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area) {
  if (s.drives[drive].state != DriveState::kNotReady) return Access::kGoOn;
  return s.Critical(service, drive, vdos::kDriveNotReady, area, false) ? Access::kEmpty
                                                                       : Access::kFail;
}

// A write-protected drive meets critical error 0 on every change. With ignore the call goes on
// but the disk keeps what it holds (the write never reached it): kEmpty here means "skip the
// change".
Access ChangeDisk(MachineState& s, Service service, std::uint8_t drive) {
  if (s.drives[drive].state != DriveState::kWriteProtected) return Access::kGoOn;
  return s.Critical(service, drive, vdos::kWriteProtect, kAreaDirectory, true) ? Access::kEmpty
                                                                               : Access::kFail;
}

// What a name lookup on a disk that holds nothing gives: 3 when a directory is on the way (or
// the name ends in one), else 2.
std::uint16_t NothingThere(const ParsedName& parsed) {
  if (parsed.empty) return dos::kFileNotFound;
  if (parsed.directory || parsed.components.size() > 1) return dos::kPathNotFound;
  return dos::kFileNotFound;
}

// The entry a name designates for open, create and the attribute calls. An empty name names no
// entry (2); a name that ends in a separator, or a root, has no file name (3); a directory on the
// way that is missing gives 3; a missing last component 2 (unless `missingOk`).
std::uint16_t Lookup(MachineState& s, const ParsedName& parsed, std::shared_ptr<Node>& parent,
                     std::shared_ptr<Node>& node, bool missingOk = false) {
  if (parsed.empty) return dos::kFileNotFound;
  if (parsed.directory) return dos::kPathNotFound;
  parent = s.ParentOf(parsed);
  if (parent == nullptr) return dos::kPathNotFound;
  auto it = parent->children.find(parsed.components.back());
  node = it == parent->children.end() ? nullptr : it->second;
  if (node == nullptr && !missingOk) return dos::kFileNotFound;
  return 0;
}

// Touches the disk of the name's drive and looks its entry up: 0 with `parent` and `node` set, or
// the error the call returns (83 after a critical error answered with fail; what an empty disk
// gives after one answered with ignore).
std::uint16_t ReachEntry(MachineState& s, Service service, const ParsedName& parsed,
                         std::shared_ptr<Node>& parent, std::shared_ptr<Node>& node,
                         bool missingOk = false) {
  switch (TouchDisk(s, service, parsed.drive, kAreaDirectory)) {
    case Access::kFail:
      return dos::kFailOnCriticalError;
    case Access::kEmpty:
      return NothingThere(parsed);
    case Access::kGoOn:
      break;
  }
  return Lookup(s, parsed, parent, node, missingOk);
}

// The lowest free file handle, or 0 when all are in use (handles 0 to 4 are the devices').
std::uint16_t FreeHandle(MachineState& s) {
  for (std::size_t h = 5; h < s.files.size(); ++h)
    if (!s.files[h]) return static_cast<std::uint16_t>(h);
  return 0;
}

// An injected fault at the start of a call: the error to return, or 0 to go on.
std::uint16_t Injected(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area,
                       bool writing) {
  vdos::Fault fault = s.Enter(service);
  if (fault.fail) return fault.error;
  if (fault.critical && !s.Critical(service, drive, fault.code, area, writing))
    return dos::kFailOnCriticalError;
  return 0;
}

// The file a name designates, as the call log names it.
std::string NameEntry(const char* name) {
  return MachineState::FullName(S().Parse(name));
}

// The file a handle has open, as the call log names it ("" for none).
std::string HandleEntry(std::uint16_t handle) {
  OpenFile* file = S().FileOf(handle);
  return file != nullptr ? file->name : std::string();
}

// Notes one counted call in the call log once it has been served: its number, the file it
// worked on (taken before the call, so that a close still names its file), the error it
// returned and whether a critical error was met on the way.
class Logged {
 public:
  Logged(Service service, std::string entry, std::uint16_t handle)
      : service_(service),
        entry_(std::move(entry)),
        handle_(handle),
        criticalsBefore_(S().criticalCalls.size()) {}

  std::uint16_t Returns(std::uint16_t error) { return Returns(error, handle_); }
  std::uint16_t Returns(std::uint16_t error, std::uint16_t handle) {
    MachineState& s = S();
    s.callLog.push_back(vdos::CallRecord{service_, s.calls[static_cast<std::size_t>(service_)],
                                         entry_, handle, error,
                                         s.criticalCalls.size() > criticalsBefore_});
    return error;
  }

 private:
  Service service_;
  std::string entry_;
  std::uint16_t handle_;
  std::size_t criticalsBefore_;
};

}  // namespace

namespace dos {

InterruptVector GetVector(std::uint8_t number) {
  return S().vectors[number];
}

void SetVector(std::uint8_t number, InterruptVector vector) {
  S().vectors[number] = vector;
}

InterruptVector VectorOf(CriticalRoutine routine) {
  return Machine::Current().VectorFor(routine);
}

Version GetVersion() {
  return S().version;
}

static std::uint16_t GetAttributesServed(const char* name, std::uint16_t& attributes) {
  attributes = 0;
  MachineState& s = S();
  if (std::uint16_t e =
          Injected(s, Service::kGetAttributes, DriveOfName(s, name), kAreaDirectory, false))
    return e;
  ParsedName parsed = s.Parse(name);
  if (parsed.error != 0) return parsed.error;
  std::shared_ptr<Node> parent;
  std::shared_ptr<Node> node;
  if (std::uint16_t e = ReachEntry(s, Service::kGetAttributes, parsed, parent, node)) return e;
  attributes = node->attributes;
  return 0;
}

// AX=4301h changes only the read-only, hidden, system and archive bits: a request with the
// volume-label or directory bit (or any other) is refused with 5, and so is a volume label
// itself. A directory keeps its directory bit.
static std::uint16_t SetAttributesServed(const char* name, std::uint16_t attributes) {
  MachineState& s = S();
  if (std::uint16_t e =
          Injected(s, Service::kSetAttributes, DriveOfName(s, name), kAreaDirectory, true))
    return e;
  ParsedName parsed = s.Parse(name);
  if (parsed.error != 0) return parsed.error;
  std::shared_ptr<Node> parent;
  std::shared_ptr<Node> node;
  if (std::uint16_t e = ReachEntry(s, Service::kSetAttributes, parsed, parent, node)) return e;
  constexpr std::uint16_t kChangeable = kReadOnly | kHidden | kSystem | kArchive;
  if ((attributes & ~kChangeable) != 0 || node->IsLabel()) return kAccessDenied;
  switch (ChangeDisk(s, Service::kSetAttributes, parsed.drive)) {
    case Access::kFail:
      return kFailOnCriticalError;
    case Access::kEmpty:
      return 0;
    case Access::kGoOn:
      break;
  }
  node->attributes = static_cast<std::uint16_t>(attributes | (node->attributes & kDirectory));
  return 0;
}

static std::uint16_t GetHandleStampServed(std::uint16_t handle, std::uint16_t& time,
                                          std::uint16_t& date) {
  time = 0;
  date = 0;
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kGetStamp, DriveOfHandle(s, handle), kAreaDos, false))
    return e;
  // The stamp comes from the open-file table: no disk access, so a drive that has gone not
  // ready since the open does not matter.
  OpenFile* file = s.FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  time = dos::TimeOfStamp(file->node->stamp);
  date = dos::DateOfStamp(file->node->stamp);
  return 0;
}

std::uint8_t CurrentDrive() {
  return S().currentDrive;
}

// AH=47h answers from DOS's table of current directories, without a disk access: a drive that
// is not ready still gives its directory.
static std::uint16_t GetCurrentDirectoryServed(std::uint8_t drive, DirectoryBuffer& path) {
  path[0] = '\0';
  MachineState& s = S();
  std::uint8_t index = drive == 0 ? s.currentDrive : static_cast<std::uint8_t>(drive - 1);
  if (std::uint16_t e = Injected(s, Service::kCurrentDirectory, index < 26 ? index : s.currentDrive,
                                 kAreaDos, false))
    return e;
  if (drive > 26 || !s.drives[index].present) return kInvalidDrive;
  std::size_t at = 0;
  const std::vector<std::string>& components = s.drives[index].currentDirectory;
  for (std::size_t k = 0; k < components.size(); ++k) {
    if (k > 0 && at < 63) path[at++] = '\\';
    for (char c : components[k])
      if (at < 63) path[at++] = c;
  }
  path[at] = '\0';
  return 0;
}

static std::uint16_t OpenHandleServed(const char* name, std::uint8_t accessMode,
                                      std::uint16_t& handle) {
  handle = 0;
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kOpen, DriveOfName(s, name), kAreaDirectory, false))
    return e;
  if (accessMode > 2) return kInvalidAccessCode;
  std::uint16_t free = FreeHandle(s);
  if (free == 0) return kTooManyOpenFiles;
  ParsedName parsed = s.Parse(name);
  if (parsed.error != 0) return parsed.error;
  std::shared_ptr<Node> parent;
  std::shared_ptr<Node> node;
  if (std::uint16_t e = ReachEntry(s, Service::kOpen, parsed, parent, node)) return e;
  // A directory or a volume label cannot be opened, nor a read-only file for writing.
  if (node->IsDirectory() || node->IsLabel()) return kAccessDenied;
  if ((node->attributes & kReadOnly) != 0 && accessMode != 0) return kAccessDenied;
  s.files[free] = OpenFile{node, MachineState::FullName(parsed), parsed.drive, accessMode, 0};
  handle = free;
  return 0;
}

// AH=3Ch makes a new file or empties an existing one, with the attributes in CX and the
// machine's clock as its stamp, and opens it for reading and writing. It makes no directory
// (CX with 0x10 gives 5); an existing directory, volume label or read-only file gives 5.
static std::uint16_t CreateHandleServed(const char* name, std::uint16_t attributes,
                                        std::uint16_t& handle) {
  handle = 0;
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kCreate, DriveOfName(s, name), kAreaDirectory, true))
    return e;
  std::uint16_t free = FreeHandle(s);
  if (free == 0) return kTooManyOpenFiles;
  ParsedName parsed = s.Parse(name);
  if (parsed.error != 0) return parsed.error;
  if ((attributes & kDirectory) != 0) return kAccessDenied;
  std::shared_ptr<Node> parent;
  std::shared_ptr<Node> node;
  if (std::uint16_t e = ReachEntry(s, Service::kCreate, parsed, parent, node, true)) return e;
  if (node != nullptr &&
      (node->IsDirectory() || node->IsLabel() || (node->attributes & kReadOnly) != 0))
    return kAccessDenied;
  auto fresh = std::make_shared<Node>();
  fresh->name = parsed.components.back();
  fresh->attributes = attributes;
  fresh->stamp = s.clock;
  switch (ChangeDisk(s, Service::kCreate, parsed.drive)) {
    case Access::kFail:
      return kFailOnCriticalError;
    case Access::kEmpty:
      // The directory was not written: the handle reaches an empty file that is on no disk.
      node = fresh;
      break;
    case Access::kGoOn:
      if (node != nullptr) {
        // Emptied in place, so that handles already open on it see the same file.
        node->bytes.clear();
        node->attributes = attributes;
        node->stamp = s.clock;
      } else {
        node = fresh;
        parent->children[node->name] = node;
      }
      break;
  }
  s.files[free] = OpenFile{node, MachineState::FullName(parsed), parsed.drive, 2, 0};
  handle = free;
  return 0;
}

// AH=3Fh: up to `count` bytes from the position on, fewer at the end, none at or past it (no
// error); the position moves on by the bytes read. A write-only handle gives 5. The standard
// device handles read nothing (no input is waiting).
//
// A read from a drive that is not ready, answered with ignore, returns as a read that worked
// would: DOS goes on as if the sectors had come in, so the count is the one the file's size and
// the position give, and the position moves on by it. What lands in the buffer is whatever DOS
// had at hand, nothing a caller may rely on; here no byte of it comes from the file, and the
// buffer keeps what it held.
static std::uint16_t ReadHandleServed(std::uint16_t handle, void* buffer, std::uint16_t count,
                                      std::uint16_t& bytesRead) {
  bytesRead = 0;
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kRead, DriveOfHandle(s, handle), kAreaData, false))
    return e;
  if (s.DeviceHandle(handle)) return 0;
  OpenFile* file = s.FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  if (file->access == 1) return kAccessDenied;
  bool delivered = true;
  switch (TouchDisk(s, Service::kRead, file->drive, kAreaData)) {
    case Access::kFail:
      return kFailOnCriticalError;
    case Access::kEmpty:
      delivered = false;
      break;
    case Access::kGoOn:
      break;
  }
  const std::string& bytes = file->node->bytes;
  std::size_t got = 0;
  if (file->position < bytes.size()) {
    got = bytes.size() - file->position;
    if (got > count) got = count;
    if (got > 0 && delivered) std::memcpy(buffer, bytes.data() + file->position, got);
  }
  file->position += static_cast<std::uint32_t>(got);
  bytesRead = static_cast<std::uint16_t>(got);
  return 0;
}

// AH=42h sets the position without a disk access. DOS does not check the result: a position past
// the end is no error, and one before the start is no error either; it wraps to a 32-bit value
// far past the end, where a read gets no bytes. An origin above 2 gives 1 (invalid function).
static std::uint16_t SeekHandleServed(std::uint16_t handle, std::int32_t offset,
                                      std::uint8_t origin, std::uint32_t& position) {
  position = 0;
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kSeek, DriveOfHandle(s, handle), kAreaDos, false))
    return e;
  if (s.DeviceHandle(handle)) return 0;
  OpenFile* file = s.FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  if (origin > kFromEnd) return kInvalidFunction;
  std::uint32_t base = 0;
  if (origin == kFromCurrent) base = file->position;
  if (origin == kFromEnd) base = static_cast<std::uint32_t>(file->node->bytes.size());
  file->position = base + static_cast<std::uint32_t>(offset);
  position = file->position;
  return 0;
}

// AH=3Eh frees the handle; a handle that is not open gives 6. Closing a file that was only read
// writes nothing, so the drive is not touched. A standard device handle can be closed once.
static std::uint16_t CloseHandleServed(std::uint16_t handle) {
  MachineState& s = S();
  if (std::uint16_t e = Injected(s, Service::kClose, DriveOfHandle(s, handle), kAreaDos, false))
    return e;
  if (s.DeviceHandle(handle)) {
    s.deviceOpen[handle] = false;
    return 0;
  }
  if (s.FileOf(handle) == nullptr) return kInvalidHandle;
  s.files[handle].reset();
  return 0;
}

// The services as the program calls them: each call served, then noted in the call log.

std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes) {
  Logged call(Service::kGetAttributes, NameEntry(name), 0);
  return call.Returns(GetAttributesServed(name, attributes));
}

std::uint16_t SetAttributes(const char* name, std::uint16_t attributes) {
  Logged call(Service::kSetAttributes, NameEntry(name), 0);
  return call.Returns(SetAttributesServed(name, attributes));
}

std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date) {
  Logged call(Service::kGetStamp, HandleEntry(handle), handle);
  return call.Returns(GetHandleStampServed(handle, time, date));
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  Logged call(Service::kCurrentDirectory, "", 0);
  return call.Returns(GetCurrentDirectoryServed(drive, path));
}

std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle) {
  Logged call(Service::kOpen, NameEntry(name), 0);
  const std::uint16_t error = OpenHandleServed(name, accessMode, handle);
  return call.Returns(error, handle);
}

std::uint16_t CreateHandle(const char* name, std::uint16_t attributes, std::uint16_t& handle) {
  Logged call(Service::kCreate, NameEntry(name), 0);
  const std::uint16_t error = CreateHandleServed(name, attributes, handle);
  return call.Returns(error, handle);
}

std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead) {
  Logged call(Service::kRead, HandleEntry(handle), handle);
  return call.Returns(ReadHandleServed(handle, buffer, count, bytesRead));
}

std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position) {
  Logged call(Service::kSeek, HandleEntry(handle), handle);
  return call.Returns(SeekHandleServed(handle, offset, origin, position));
}

std::uint16_t CloseHandle(std::uint16_t handle) {
  Logged call(Service::kClose, HandleEntry(handle), handle);
  return call.Returns(CloseHandleServed(handle));
}

EnvironmentBlock Environment() {
  MachineState& s = S();
  if (!s.environmentBuilt) s.BuildEnvironment();
  return EnvironmentBlock{s.environmentBlock->Bytes(),
                          static_cast<std::uint16_t>(s.environmentBlock->Length())};
}

// AH=4Ch: the machine notes the exit code, the INT 24h vector and the files still open, closes
// them as DOS does, and leaves the program by throwing ProgramEnded.
void Terminate(std::uint8_t exitCode) {
  MachineState& s = S();
  s.terminated = true;
  s.exitCode = exitCode;
  s.criticalVectorAtExit = s.vectors[kCriticalErrorInterrupt];
  s.handlesOpenAtExit = Machine::Current().OpenHandles();
  s.CloseAllFiles();
  throw vdos::ProgramEnded{exitCode};
}

}  // namespace dos

namespace backend {

// Each block is allocated with exactly the size asked for, so that an overrun of it is caught;
// a request is served while the served blocks together stay within the capacity.
void* HeapTake(std::uint16_t size) {
  MachineState& s = S();
  bool served = s.heapInUse + size <= s.heapCapacity;
  s.heapRequests.push_back(vdos::HeapRequest{size, served});
  if (!served) return nullptr;
  s.heapBlocks.push_back(std::make_unique<vdos::ExactBlock>(size));
  s.heapInUse += size;
  return s.heapBlocks.back()->Bytes();
}

// A freshly loaded program: no file open beyond the standard devices, a fresh heap, the console
// kit not started, no program end recorded. Drives, files, screen and vectors stay.
void RuntimeStarting() {
  MachineState& s = S();
  s.CloseAllFiles();
  s.heapBlocks.clear();
  s.heapInUse = 0;
  s.heapRequests.clear();
  s.terminated = false;
  s.exitCode = 0;
  s.handlesOpenAtExit.clear();
  s.screen.kitStarted = false;
  s.screen.attribute = 0x07;
}

}  // namespace backend
