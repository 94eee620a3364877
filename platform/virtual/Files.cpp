// The virtual DOS machine's files: the open-file table and the services on handles (AH=3Dh,
// 3Ch, 3Fh, 42h, 3Eh and AX=5700h), acting on the current machine.
#include <cstring>
#include <memory>
#include <string>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/DosStamp.h"
#include "platform/virtual/Service.h"

namespace vdos {

OpenFile* MachineState::FileOf(std::uint16_t handle) {
  if (handle < 5 || handle >= files.size() || !files[handle]) return nullptr;
  return &*files[handle];
}

bool MachineState::DeviceHandle(std::uint16_t handle) const {
  return handle < 5 && deviceOpen[handle];
}

void MachineState::CloseAllFiles() {
  for (auto& file : files) file.reset();
  deviceOpen.fill(true);
}

}  // namespace vdos

namespace {

using vdos::Access;
using vdos::CurrentState;
using vdos::HandleEntry;
using vdos::Logged;
using vdos::MachineState;
using vdos::NameAttributes;
using vdos::NameEntry;
using vdos::Node;
using vdos::OpenFile;
using vdos::ParsedName;
using vdos::Service;

constexpr std::uint16_t kInvalidFunction = 1;

std::uint8_t DriveOfHandle(MachineState& s, std::uint16_t handle) {
  OpenFile* file = s.FileOf(handle);
  return file != nullptr ? file->drive : s.currentDrive;
}

// The lowest free file handle, or 0 when all are in use (handles 0 to 4 are the devices').
std::uint16_t FreeHandle(MachineState& s) {
  for (std::size_t h = 5; h < s.files.size(); ++h)
    if (!s.files[h]) return static_cast<std::uint16_t>(h);
  return 0;
}

}  // namespace

namespace dos {

static std::uint16_t GetHandleStampServed(std::uint16_t handle, std::uint16_t& time,
                                          std::uint16_t& date) {
  time = 0;
  date = 0;
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kGetStamp, DriveOfHandle(s, handle), dos::kAreaDos, false))
    return e;
  // The stamp comes from the open-file table: no disk access, so a drive that has gone not
  // ready since the open does not matter.
  OpenFile* file = s.FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  time = dos::TimeOfStamp(file->node->stamp);
  date = dos::DateOfStamp(file->node->stamp);
  return 0;
}

static std::uint16_t OpenHandleServed(const char* name, std::uint8_t accessMode,
                                      std::uint16_t& handle) {
  handle = 0;
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kOpen, DriveOfName(s, name), dos::kAreaDirectory, false))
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
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kCreate, DriveOfName(s, name), dos::kAreaDirectory, true))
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
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kRead, DriveOfHandle(s, handle), dos::kAreaData, false))
    return e;
  if (s.DeviceHandle(handle)) return 0;
  OpenFile* file = s.FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  if (file->access == 1) return kAccessDenied;
  bool delivered = true;
  switch (TouchDisk(s, Service::kRead, file->drive, dos::kAreaData)) {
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
  MachineState& s = CurrentState();
  if (std::uint16_t e = Injected(s, Service::kSeek, DriveOfHandle(s, handle), dos::kAreaDos, false))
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
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kClose, DriveOfHandle(s, handle), dos::kAreaDos, false))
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

std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date) {
  vdos::Asked({.function = dos::function::kStamp, .al = 0x00, .bx = handle});
  Logged call(Service::kGetStamp, HandleEntry(handle), handle);
  return call.Returns(GetHandleStampServed(handle, time, date));
}

std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle) {
  vdos::Asked({.function = dos::function::kOpen, .al = accessMode, .name = name});
  Logged call(Service::kOpen, NameEntry(name), 0, NameAttributes(name));
  const std::uint16_t error = OpenHandleServed(name, accessMode, handle);
  return call.Returns(error, handle);
}

std::uint16_t CreateHandle(const char* name, std::uint16_t attributes, std::uint16_t& handle) {
  vdos::Asked({.function = dos::function::kCreate, .cx = attributes, .name = name});
  Logged call(Service::kCreate, NameEntry(name), 0);
  const std::uint16_t error = CreateHandleServed(name, attributes, handle);
  return call.Returns(error, handle);
}

std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead) {
  vdos::Asked({.function = dos::function::kRead, .bx = handle, .cx = count});
  Logged call(Service::kRead, HandleEntry(handle), handle);
  return call.Returns(ReadHandleServed(handle, buffer, count, bytesRead));
}

std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position) {
  // CX:DX the offset, as the DOS backend splits it.
  const auto bits = static_cast<std::uint32_t>(offset);
  vdos::Asked({.function = dos::function::kSeek,
               .al = origin,
               .bx = handle,
               .cx = static_cast<std::uint16_t>(bits >> 16),
               .dx = static_cast<std::uint16_t>(bits & 0xFFFF)});
  Logged call(Service::kSeek, HandleEntry(handle), handle);
  return call.Returns(SeekHandleServed(handle, offset, origin, position));
}

std::uint16_t CloseHandle(std::uint16_t handle) {
  vdos::Asked({.function = dos::function::kClose, .bx = handle});
  Logged call(Service::kClose, HandleEntry(handle), handle);
  return call.Returns(CloseHandleServed(handle));
}

}  // namespace dos

namespace backend {

// Nothing but the program touches the machine's files while it runs, as on DOS.
std::uint16_t ChangedWhileRead(std::uint16_t /*handle*/, bool& changed) {
  changed = false;
  return 0;
}

}  // namespace backend
