// The DOS services of the virtual DOS machine (dos::* of platform/Dos.h) that are not about a
// file's handle or the program's memory: the vectors, the version, the attributes, the current
// directories and the program's end; and the program's start (backend::RuntimeStarting). The
// handles' services are in Files.cpp, the environment block and the heap in Memory.cpp; the path
// that every call goes through is in Service.h.
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/virtual/Machine.h"
#include "platform/virtual/Service.h"

namespace {

using vdos::Access;
using vdos::CurrentState;
using vdos::Logged;
using vdos::Machine;
using vdos::MachineState;
using vdos::NameEntry;
using vdos::Node;
using vdos::ParsedName;
using vdos::Service;

}  // namespace

namespace dos {

InterruptVector GetVector(std::uint8_t number) {
  vdos::Asked({.function = dos::function::kGetVector, .al = number});
  return CurrentState().vectors[number];
}

void SetVector(std::uint8_t number, InterruptVector vector) {
  vdos::Asked({.function = dos::function::kSetVector, .al = number});
  CurrentState().vectors[number] = vector;
}

InterruptVector VectorOf(CriticalRoutine routine) {
  return Machine::Current().VectorFor(routine);
}

Version GetVersion() {
  vdos::Asked({.function = dos::function::kVersion});
  return CurrentState().version;
}

static std::uint16_t GetAttributesServed(const char* name, std::uint16_t& attributes) {
  attributes = 0;
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kGetAttributes, DriveOfName(s, name), dos::kAreaDirectory, false))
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
  MachineState& s = CurrentState();
  if (std::uint16_t e =
          Injected(s, Service::kSetAttributes, DriveOfName(s, name), dos::kAreaDirectory, true))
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

std::uint8_t CurrentDrive() {
  vdos::Asked({.function = dos::function::kCurrentDisk});
  return CurrentState().currentDrive;
}

// AH=47h answers from DOS's table of current directories, without a disk access: a drive that
// is not ready still gives its directory.
static std::uint16_t GetCurrentDirectoryServed(std::uint8_t drive, DirectoryBuffer& path) {
  path[0] = '\0';
  MachineState& s = CurrentState();
  std::uint8_t index = drive == 0 ? s.currentDrive : static_cast<std::uint8_t>(drive - 1);
  if (std::uint16_t e = Injected(s, Service::kCurrentDirectory, index < 26 ? index : s.currentDrive,
                                 dos::kAreaDos, false))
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

// The services as the program calls them: each call served, then noted in the call log.

std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes) {
  vdos::Asked({.function = dos::function::kAttributes, .al = 0x00, .name = name});
  Logged call(Service::kGetAttributes, NameEntry(name), 0);
  return call.Returns(GetAttributesServed(name, attributes));
}

std::uint16_t SetAttributes(const char* name, std::uint16_t attributes) {
  vdos::Asked({.function = dos::function::kAttributes,
               .al = dos::function::kSetting,
               .cx = attributes,
               .name = name});
  Logged call(Service::kSetAttributes, NameEntry(name), 0);
  return call.Returns(SetAttributesServed(name, attributes));
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  vdos::Asked({.function = dos::function::kCurrentDirectory, .dx = drive});
  Logged call(Service::kCurrentDirectory, "", 0);
  return call.Returns(GetCurrentDirectoryServed(drive, path));
}

// AH=4Ch: the machine notes the exit code, the INT 24h vector and the files still open, closes
// them as DOS does, and leaves the program by throwing ProgramEnded.
void Terminate(std::uint8_t exitCode) {
  vdos::Asked({.function = dos::function::kExit, .al = exitCode});
  MachineState& s = CurrentState();
  s.terminated = true;
  s.exitCode = exitCode;
  s.criticalVectorAtExit = s.vectors[kCriticalErrorInterrupt];
  s.handlesOpenAtExit = Machine::Current().OpenHandles();
  s.CloseAllFiles();
  throw vdos::ProgramEnded{exitCode};
}

}  // namespace dos

namespace backend {

// A freshly loaded program: no file open beyond the standard devices, a fresh heap, the console
// kit not started, no program end recorded. Drives, files, screen and vectors stay.
void RuntimeStarting() {
  MachineState& s = CurrentState();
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
