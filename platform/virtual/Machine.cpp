// The virtual DOS machine: its state, the DOS name rules, the critical-error dispatch, and the
// test-side API of Machine.h.
#include "platform/virtual/Machine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/virtual/State.h"

namespace vdos {
namespace {

Machine* current = nullptr;

// DOS's limit on a full name after resolution: a 128-byte buffer with its NUL.
constexpr std::size_t kLongestPath = 127;
// DOS's limit on a current directory: AH=47h hands it back in 64 bytes with its NUL.
constexpr std::size_t kLongestCurrentDirectory = 63;

// The vectors that the machine hands out: the initial contents of the table in a "ROM" segment,
// one per interrupt number, and the entries of the routines that dos::VectorOf registers.
constexpr std::uint16_t kInitialSegment = 0xF000;
constexpr std::uint16_t kRoutineSegment = 0x7C00;
constexpr std::uint16_t kRoutineOffsetBase = 0x0100;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}  // INT 21h takes '/' as well

// The characters DOS refuses in a name component (besides the separators).
bool IsInvalidNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20) return true;
  for (char bad : std::string_view("\"*+,:;<=>?[]|"))
    if (c == bad) return true;
  return false;
}

std::uint8_t DriveIndex(char letter) {
  char c = Upper(letter);
  if (c < 'A' || c > 'Z') throw std::invalid_argument("not a drive letter");
  return static_cast<std::uint8_t>(c - 'A');
}

std::shared_ptr<Node> NewDirectory(std::string name, std::uint16_t attributes) {
  auto node = std::make_shared<Node>();
  node->name = std::move(name);
  node->attributes = static_cast<std::uint16_t>(attributes | dos::kDirectory);
  node->stamp = kDefaultStamp;
  return node;
}

// The routine that a vector of the table maps to, or null (DOS's own handler, or anything else).
dos::CriticalRoutine RoutineIn(const Machine::State& state, dos::InterruptVector vector) {
  if (vector.segment != kRoutineSegment || vector.offset < kRoutineOffsetBase) return nullptr;
  std::uint16_t step = static_cast<std::uint16_t>(vector.offset - kRoutineOffsetBase);
  if (step % 0x10 != 0 || step / 0x10 >= state.routines.size()) return nullptr;
  return state.routines[step / 0x10];
}

}  // namespace

// --- The DOS name rules -------------------------------------------------------------------

// A name as INT 21h takes it: an optional drive letter and colon; then a path absolute from the
// root (it starts with a backslash, or '/') or relative to that drive's current directory;
// components separated by backslashes or '/'; "." the directory itself and ".." its parent (the
// root's parent is the root); letters in either case. An empty component inside the path (two
// separators in a row) and a refused character in a directory component give 3; a refused
// character (a wildcard, say) in the last component gives 2. A full name of more than 127
// characters after resolution gives 3.
ParsedName Machine::State::Parse(const char* name) const {
  ParsedName out;
  std::string text(name);
  std::size_t at = 0;
  out.drive = currentDrive;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') {
      out.error = dos::kInvalidDrive;
      return out;
    }
    out.drive = static_cast<std::uint8_t>(letter - 'A');
    at = 2;
  }
  const Drive& drive = drives[out.drive];
  if (!drive.present) {
    out.error = dos::kInvalidDrive;
    return out;
  }
  std::string rest = text.substr(at);
  if (rest.empty()) {
    out.empty = true;
    out.directory = true;
    out.components = drive.currentDirectory;
    return out;
  }
  std::size_t pos = 0;
  if (IsSeparator(rest[0])) {
    pos = 1;
  } else {
    out.components = drive.currentDirectory;
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (; pos < rest.size(); ++pos) {
    if (IsSeparator(rest[pos])) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(rest[pos]);
    }
  }
  pieces.push_back(piece);  // after a trailing separator: the empty last piece
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    bool last = k + 1 == pieces.size();
    const std::string& p = pieces[k];
    if (p.empty()) {
      if (last) {
        out.directory = true;
        continue;
      }
      out.error = dos::kPathNotFound;
      return out;
    }
    if (p == ".") continue;
    if (p == "..") {
      if (!out.components.empty()) out.components.pop_back();
      continue;
    }
    std::string upper;
    for (char c : p) {
      if (IsInvalidNameChar(c)) {
        out.error = last ? dos::kFileNotFound : dos::kPathNotFound;
        return out;
      }
      upper.push_back(Upper(c));
    }
    out.components.push_back(upper);
  }
  if (out.components.empty()) out.directory = true;  // the root itself
  std::size_t length = 3;                            // "C:\"
  for (std::size_t k = 0; k < out.components.size(); ++k)
    length += out.components[k].size() + (k == 0 ? 0 : 1);
  if (length > kLongestPath) out.error = dos::kPathNotFound;
  return out;
}

std::shared_ptr<Node> Machine::State::ParentOf(const ParsedName& parsed) const {
  std::shared_ptr<Node> node = drives[parsed.drive].root;
  for (std::size_t k = 0; k + 1 < parsed.components.size(); ++k) {
    auto it = node->children.find(parsed.components[k]);
    if (it == node->children.end() || !it->second->IsDirectory()) return nullptr;
    node = it->second;
  }
  return node;
}

std::shared_ptr<Node> Machine::State::Find(const ParsedName& parsed) const {
  if (parsed.components.empty()) return drives[parsed.drive].root;
  std::shared_ptr<Node> parent = ParentOf(parsed);
  if (parent == nullptr) return nullptr;
  auto it = parent->children.find(parsed.components.back());
  return it == parent->children.end() ? nullptr : it->second;
}

std::string Machine::State::FullName(const ParsedName& parsed) {
  if (parsed.error != 0 || parsed.empty || parsed.components.empty()) return "";
  std::string name(1, static_cast<char>('A' + parsed.drive));
  name += ':';
  for (const std::string& component : parsed.components) name += '\\' + component;
  return name;
}

// --- Calls, faults and critical errors ----------------------------------------------------

Fault Machine::State::Enter(Service service) {
  ++calls[static_cast<std::size_t>(service)];
  Fault fault;
  bool fired = false;
  for (auto it = injections.begin(); it != injections.end();) {
    if (it->service != service) {
      ++it;
      continue;
    }
    if (--it->remaining > 0) {
      ++it;
      continue;
    }
    if (!fired) {
      fired = true;
      fault.fail = !it->critical;
      fault.critical = it->critical;
      fault.error = it->value;
      fault.code = static_cast<std::uint8_t>(it->value);
    }
    it = injections.erase(it);
  }
  return fault;
}

// DOS's critical-error call: AH the flags (bit 0 a write, bits 1-2 the area: 0 DOS, 1 FAT,
// 2 directory, 3 data; from DOS 3.0 on bits 3-5 say that fail, retry and ignore are allowed),
// AL the drive (0 = A), DI the code in its low byte. The answer in AL: 0 ignore, the call goes
// on; 1 retry, the operation is tried again, and since the fault stays, after kCriticalRetries
// retries the machine acts as on fail; 3 fail, the call returns DOS error 83 ("fail on INT
// 24h"); 2 abort would end the program in DOS, but the program never answers it, so the machine
// takes it as fail too (as any other value). A slot holding DOS's own handler (or any vector
// that maps to no registered routine) has no user to ask and fails the call.
bool Machine::State::Critical(Service service, std::uint8_t drive, std::uint8_t code,
                              std::uint8_t area, bool writing) {
  std::uint8_t flags = static_cast<std::uint8_t>((writing ? 0x01 : 0x00) | (area << 1));
  if (version.major >= 3) flags |= 0x38;
  std::uint16_t ax = static_cast<std::uint16_t>((flags << 8) | drive);
  std::uint16_t di = static_cast<std::uint16_t>((kCriticalDiHighByte << 8) | code);
  for (int attempt = 0;; ++attempt) {
    dos::InterruptVector vector = vectors[dos::kCriticalErrorInterrupt];
    dos::CriticalRoutine routine = RoutineIn(*this, vector);
    std::uint8_t answer = routine != nullptr ? routine(ax, di) : dos::kCriticalFail;
    criticalCalls.push_back(
        CriticalCall{service, code, drive, ax, di, answer, vector, routine == nullptr});
    if (answer == dos::kCriticalIgnore) return true;
    if (answer == dos::kCriticalRetry && attempt < kCriticalRetries) continue;
    return false;
  }
}

OpenFile* Machine::State::FileOf(std::uint16_t handle) {
  if (handle < 5 || handle >= files.size() || !files[handle]) return nullptr;
  return &*files[handle];
}

bool Machine::State::DeviceHandle(std::uint16_t handle) const {
  return handle < 5 && deviceOpen[handle];
}

void Machine::State::CloseAllFiles() {
  for (auto& file : files) file.reset();
  deviceOpen.fill(true);
}

// The environment block as DOS lays it out: each string NUL-ended, a NUL after the last (the
// empty string that ends the list), and from DOS 3.0 on a count word 1 and the program's full
// path, NUL-ended. The block is allocated with exactly its length, so that a scan past its end
// is caught.
void Machine::State::BuildEnvironment() {
  std::string bytes;
  if (environmentExact) {
    bytes = *environmentExact;
  } else {
    for (const std::string& s : environmentStrings) {
      bytes += s;
      bytes.push_back('\0');
    }
    bytes.push_back('\0');
    if (version.major >= 3) {
      bytes.push_back('\x01');
      bytes.push_back('\0');
      bytes += programPath;
      bytes.push_back('\0');
    }
  }
  environmentBlock = std::make_unique<ExactBlock>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    environmentBlock->Bytes()[i] = static_cast<std::uint8_t>(bytes[i]);
  environmentBuilt = true;
}

// --- The machine --------------------------------------------------------------------------

Machine::Machine() : state_(std::make_unique<State>()), previous_(current) {
  for (int n = 0; n < 256; ++n) state_->vectors[n] = InitialVector(static_cast<std::uint8_t>(n));
  state_->files.resize(state_->handleLimit);
  current = this;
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

ParsedName ParseForTest(const Machine::State& state, std::string_view name) {
  std::string text(name);
  ParsedName parsed = state.Parse(text.c_str());
  if (parsed.error != 0 || parsed.empty || parsed.components.empty())
    throw std::invalid_argument("not a usable DOS name: " + text);
  return parsed;
}

// The directory that is to hold the last component, created with those on the way.
std::shared_ptr<Node> MakeParent(Machine::State& state, const ParsedName& parsed) {
  std::shared_ptr<Node> node = state.drives[parsed.drive].root;
  for (std::size_t k = 0; k + 1 < parsed.components.size(); ++k) {
    std::shared_ptr<Node>& child = node->children[parsed.components[k]];
    if (child == nullptr) child = NewDirectory(parsed.components[k], dos::kDirectory);
    if (!child->IsDirectory()) throw std::invalid_argument("a file stands on the way");
    node = child;
  }
  return node;
}

std::shared_ptr<Node> FindForTest(const Machine::State& state, std::string_view name) {
  std::string text(name);
  ParsedName parsed = state.Parse(text.c_str());
  if (parsed.error != 0 || parsed.empty) return nullptr;
  return state.Find(parsed);
}

std::shared_ptr<Node> Existing(const Machine::State& state, std::string_view name) {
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
  return State::FullName(state_->Parse(std::string(name).c_str()));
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
  return RoutineIn(*state_, vector);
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

void Machine::ResetCounters() {
  state_->calls.fill(0);
  state_->callLog.clear();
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

// Screen.

namespace {

void CheckCell(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
    throw std::out_of_range("rows are 1 to 25, columns 1 to 80");
}

}  // namespace

void Machine::FillScreen(char character, std::uint8_t attribute) {
  for (auto& row : state_->screen.cells) row.fill(Cell{character, attribute});
}

void Machine::SetRowText(int row, std::string_view text) {
  CheckCell(row, 1);
  for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
    state_->screen.cells[row - 1][i].character = text[i];
}

void Machine::SetRowText(int row, std::string_view text, std::uint8_t attribute) {
  CheckCell(row, 1);
  for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
    state_->screen.cells[row - 1][i] = Cell{text[i], attribute};
}

void Machine::SetCell(int row, int column, Cell cell) {
  CheckCell(row, column);
  state_->screen.cells[row - 1][column - 1] = cell;
}

void Machine::SetCursor(int row, int column) {
  CheckCell(row, column);
  state_->screen.row = row - 1;
  state_->screen.column = column - 1;
}

std::string Machine::RowText(int row, bool keepTrailingBlanks) const {
  CheckCell(row, 1);
  std::string text;
  for (const Cell& cell : state_->screen.cells[row - 1]) text.push_back(cell.character);
  if (!keepTrailingBlanks) {
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::vector<std::uint8_t> Machine::RowAttributes(int row) const {
  CheckCell(row, 1);
  std::vector<std::uint8_t> attributes;
  for (const Cell& cell : state_->screen.cells[row - 1]) attributes.push_back(cell.attribute);
  return attributes;
}

Cell Machine::CellAt(int row, int column) const {
  CheckCell(row, column);
  return state_->screen.cells[row - 1][column - 1];
}

Position Machine::Cursor() const {
  return Position{state_->screen.row + 1, state_->screen.column + 1};
}

std::uint8_t Machine::CurrentAttribute() const {
  return state_->screen.attribute;
}
bool Machine::KitStarted() const {
  return state_->screen.kitStarted;
}
std::uint16_t Machine::SpeakerFrequency() const {
  return state_->screen.speaker;
}
std::uint32_t Machine::DelayedMilliseconds() const {
  return state_->screen.delayed;
}
const std::vector<ConsoleEvent>& Machine::ConsoleLog() const {
  return state_->screen.log;
}
void Machine::ClearConsoleLog() {
  state_->screen.log.clear();
}

// Running program code.

int RunProgram(const std::function<void()>& program) {
  try {
    program();
  } catch (const ProgramEnded& ended) {
    return ended.code;
  }
  return kReturnedWithoutExit;
}

}  // namespace vdos
