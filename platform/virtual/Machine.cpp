// The virtual DOS machine's test-side API of Machine.h: construction and the current machine,
// drives, files, handles, the version and environment, vectors, faults, the heap and the program
// end. The screen's part is in Screen.cpp.
#include "platform/virtual/Machine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/virtual/State.h"

namespace vdos {
namespace {

Machine* current = nullptr;

}  // namespace

MachineState& CurrentState() {
  return *Machine::Current().state_;
}

Machine::Machine() : previous_(current) {
  current = this;
  Reset();
}

void Machine::Reset() {
  state_ = std::make_unique<MachineState>();
  for (int n = 0; n < 256; ++n) state_->vectors[n] = InitialVector(static_cast<std::uint8_t>(n));
  state_->files.resize(state_->handleLimit);
  AddDrive('C');
}

Machine::~Machine() {
  if (current == this) current = previous_;
}

Machine& Machine::Current() {
  if (current == nullptr) {
    std::fputs("virtual DOS machine: a boundary call with no machine\n", stderr);
    std::abort();
  }
  return *current;
}

// Drives.

void Machine::AddDrive(char letter) {
  Drive& drive = state_->drives[DriveIndex(letter)];
  drive.present = true;
  drive.state = DriveState::kReady;
  drive.root = NewDirectory("", dos::kDirectory);
  drive.currentDirectory.clear();
}

void Machine::RemoveDrive(char letter) {
  std::uint8_t index = DriveIndex(letter);
  if (index == state_->currentDrive) throw std::invalid_argument("the current drive stays");
  state_->drives[index] = Drive{};
}

bool Machine::HasDrive(char letter) const {
  return state_->drives[DriveIndex(letter)].present;
}

void Machine::SetDriveState(char letter, DriveState state) {
  Drive& drive = state_->drives[DriveIndex(letter)];
  if (!drive.present) throw std::invalid_argument("no such drive");
  drive.state = state;
}

void Machine::SetCurrentDrive(char letter) {
  std::uint8_t index = DriveIndex(letter);
  if (!state_->drives[index].present) throw std::invalid_argument("no such drive");
  state_->currentDrive = index;
}

void Machine::SetCurrentDirectory(char letter, std::string_view directory) {
  std::uint8_t index = DriveIndex(letter);
  if (!state_->drives[index].present) throw std::invalid_argument("no such drive");
  std::string name(1, static_cast<char>('A' + index));
  name += ":\\";
  name += directory.size() > 0 && IsSeparator(directory[0]) ? directory.substr(1) : directory;
  ParsedName parsed = state_->Parse(name.c_str());
  if (parsed.error != 0) throw std::invalid_argument("not a directory name");
  std::shared_ptr<Node> node = state_->Find(parsed);
  if (node == nullptr || !node->IsDirectory()) throw std::invalid_argument("no such directory");
  std::size_t length = 0;
  for (std::size_t k = 0; k < parsed.components.size(); ++k)
    length += parsed.components[k].size() + (k == 0 ? 0 : 1);
  if (length > kLongestCurrentDirectory)
    throw std::invalid_argument("DOS keeps at most 63 characters of a current directory");
  state_->drives[index].currentDirectory = parsed.components;
}

// Files.

namespace {

ParsedName ParseForTest(const MachineState& state, std::string_view name) {
  std::string text(name);
  ParsedName parsed = state.Parse(text.c_str());
  if (parsed.error != 0 || parsed.empty || parsed.components.empty())
    throw std::invalid_argument("not a usable DOS name: " + text);
  return parsed;
}

// The directory that is to hold the last component, created with those on the way.
std::shared_ptr<Node> MakeParent(MachineState& state, const ParsedName& parsed) {
  std::shared_ptr<Node> node = state.drives[parsed.drive].root;
  for (std::size_t k = 0; k + 1 < parsed.components.size(); ++k) {
    std::shared_ptr<Node>& child = node->children[parsed.components[k]];
    if (child == nullptr) child = NewDirectory(parsed.components[k], dos::kDirectory);
    if (!child->IsDirectory()) throw std::invalid_argument("a file stands on the way");
    node = child;
  }
  return node;
}

std::shared_ptr<Node> FindForTest(const MachineState& state, std::string_view name) {
  std::string text(name);
  ParsedName parsed = state.Parse(text.c_str());
  if (parsed.error != 0 || parsed.empty) return nullptr;
  return state.Find(parsed);
}

std::shared_ptr<Node> Existing(const MachineState& state, std::string_view name) {
  std::shared_ptr<Node> node = FindForTest(state, name);
  if (node == nullptr) throw std::invalid_argument("no such entry: " + std::string(name));
  return node;
}

}  // namespace

void Machine::AddFile(std::string_view name, std::string_view bytes, std::uint16_t attributes,
                      std::uint32_t stamp) {
  ParsedName parsed = ParseForTest(*state_, name);
  std::shared_ptr<Node> parent = MakeParent(*state_, parsed);
  auto node = std::make_shared<Node>();
  node->name = parsed.components.back();
  node->attributes = static_cast<std::uint16_t>(attributes & ~dos::kDirectory);
  node->bytes = std::string(bytes);
  node->stamp = stamp;
  parent->children[node->name] = node;
}

void Machine::AddDirectory(std::string_view name, std::uint16_t attributes) {
  ParsedName parsed = ParseForTest(*state_, name);
  std::shared_ptr<Node> parent = MakeParent(*state_, parsed);
  std::shared_ptr<Node>& child = parent->children[parsed.components.back()];
  if (child == nullptr || !child->IsDirectory())
    child = NewDirectory(parsed.components.back(), attributes);
  else
    child->attributes = static_cast<std::uint16_t>(attributes | dos::kDirectory);
}

void Machine::AddVolumeLabel(char letter, std::string_view label) {
  Drive& drive = state_->drives[DriveIndex(letter)];
  if (!drive.present) throw std::invalid_argument("no such drive");
  auto node = std::make_shared<Node>();
  for (char c : label) node->name.push_back(Upper(c));
  node->attributes = dos::kVolumeLabel;
  node->stamp = kDefaultStamp;
  drive.root->children[node->name] = node;
}

void Machine::Remove(std::string_view name) {
  ParsedName parsed = ParseForTest(*state_, name);
  std::shared_ptr<Node> parent = state_->ParentOf(parsed);
  if (parent != nullptr) parent->children.erase(parsed.components.back());
}

bool Machine::Exists(std::string_view name) const {
  return FindForTest(*state_, name) != nullptr;
}

std::string Machine::FullName(std::string_view name) const {
  return MachineState::FullName(state_->Parse(std::string(name).c_str()));
}

std::string Machine::FileBytes(std::string_view name) const {
  std::shared_ptr<Node> node = FindForTest(*state_, name);
  return node == nullptr ? std::string() : node->bytes;
}

std::uint16_t Machine::AttributesOf(std::string_view name) const {
  std::shared_ptr<Node> node = FindForTest(*state_, name);
  return node == nullptr ? 0 : node->attributes;
}

std::uint32_t Machine::StampOf(std::string_view name) const {
  return Existing(*state_, name)->stamp;
}

void Machine::SetAttributesOf(std::string_view name, std::uint16_t attributes) {
  Existing(*state_, name)->attributes = attributes;
}

void Machine::SetStampOf(std::string_view name, std::uint32_t stamp) {
  Existing(*state_, name)->stamp = stamp;
}

void Machine::SetClock(std::uint32_t stamp) {
  state_->clock = stamp;
}

// Handles.

void Machine::SetHandleLimit(int handles) {
  if (handles < 5 || handles > 255) throw std::invalid_argument("FILES= takes 5 to 255");
  for (std::size_t h = static_cast<std::size_t>(handles); h < state_->files.size(); ++h)
    if (state_->files[h]) throw std::invalid_argument("a handle above the limit is open");
  state_->handleLimit = handles;
  state_->files.resize(static_cast<std::size_t>(handles));
}

std::vector<std::uint16_t> Machine::OpenHandles() const {
  std::vector<std::uint16_t> open;
  for (std::size_t h = 5; h < state_->files.size(); ++h)
    if (state_->files[h]) open.push_back(static_cast<std::uint16_t>(h));
  return open;
}

// Version and environment.

void Machine::SetVersion(std::uint8_t major, std::uint8_t minor) {
  state_->version = dos::Version{major, minor};
  state_->environmentBuilt = false;
}

dos::Version Machine::DosVersion() const {
  return state_->version;
}

void Machine::SetEnvironment(const std::vector<std::string>& strings,
                             std::string_view programPath) {
  state_->environmentStrings = strings;
  state_->programPath = std::string(programPath);
  state_->environmentExact.reset();
  state_->environmentBuilt = false;
}

void Machine::SetEnvironmentBytes(std::string_view bytes) {
  if (bytes.size() > 32768) throw std::invalid_argument("DOS environments hold at most 32 KiB");
  state_->environmentExact = std::string(bytes);
  state_->environmentBuilt = false;
}

std::string Machine::EnvironmentBytes() const {
  if (!state_->environmentBuilt) state_->BuildEnvironment();
  return std::string(reinterpret_cast<const char*>(state_->environmentBlock->Bytes()),
                     state_->environmentBlock->Length());
}

// Vectors.

dos::InterruptVector Machine::Vector(std::uint8_t number) const {
  return state_->vectors[number];
}

void Machine::SetVectorOf(std::uint8_t number, dos::InterruptVector vector) {
  state_->vectors[number] = vector;
}

dos::InterruptVector Machine::InitialVector(std::uint8_t number) {
  return dos::InterruptVector{static_cast<std::uint16_t>(0x1000 + number * 0x10), kInitialSegment};
}

dos::InterruptVector Machine::VectorFor(dos::CriticalRoutine routine) {
  std::size_t index = 0;
  while (index < state_->routines.size() && state_->routines[index] != routine) ++index;
  if (index == state_->routines.size()) state_->routines.push_back(routine);
  return dos::InterruptVector{static_cast<std::uint16_t>(kRoutineOffsetBase + index * 0x10),
                              kRoutineSegment};
}

dos::CriticalRoutine Machine::RoutineAt(dos::InterruptVector vector) const {
  return state_->RoutineAt(vector);
}

const std::vector<CriticalCall>& Machine::CriticalCalls() const {
  return state_->criticalCalls;
}

bool Machine::DosCriticalHandlerCalled() const {
  for (const CriticalCall& call : state_->criticalCalls)
    if (call.dosHandler) return true;
  return false;
}

// Faults.

void Machine::FailCall(Service service, std::uint16_t error, int nth) {
  if (nth < 1) throw std::invalid_argument("nth counts from 1");
  state_->injections.push_back(Injection{service, nth, false, error});
}

void Machine::CriticalOnCall(Service service, std::uint8_t code, int nth) {
  if (nth < 1) throw std::invalid_argument("nth counts from 1");
  state_->injections.push_back(Injection{service, nth, true, code});
}

int Machine::Calls(Service service) const {
  return state_->calls[static_cast<std::size_t>(service)];
}

const std::vector<CallRecord>& Machine::CallLog() const {
  return state_->callLog;
}

const std::vector<DosCall>& Machine::DosCalls() const {
  return state_->dosCalls;
}

void Machine::ResetCounters() {
  state_->calls.fill(0);
  state_->callLog.clear();
  state_->dosCalls.clear();
}

// Heap.

void Machine::SetHeapCapacity(std::size_t bytes) {
  state_->heapCapacity = bytes;
}
std::size_t Machine::HeapInUse() const {
  return state_->heapInUse;
}
const std::vector<HeapRequest>& Machine::HeapRequests() const {
  return state_->heapRequests;
}

// Program end.

bool Machine::Terminated() const {
  return state_->terminated;
}
std::uint8_t Machine::ExitCode() const {
  return state_->exitCode;
}
dos::InterruptVector Machine::CriticalVectorAtExit() const {
  return state_->criticalVectorAtExit;
}
std::vector<std::uint16_t> Machine::HandlesOpenAtExit() const {
  return state_->handlesOpenAtExit;
}

}  // namespace vdos
