// The inner state of the virtual DOS machine, private to its sources: Machine.cpp and Screen.cpp
// (the test-side API), Names.cpp (the DOS name rules), Critical.cpp (calls, faults and the
// critical-error path), Files.cpp (the open-file table and the handles' services), Memory.cpp
// (the environment block and the heap), Dos.cpp (the other DOS services and the program's start
// and end) and Console.cpp (the console kit). Tests see only Machine.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/virtual/Machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define VDOS_ASAN 1
#endif
#endif

namespace vdos {

// DOS's limit on a full name after resolution: a 128-byte buffer with its NUL.
inline constexpr std::size_t kLongestPath = 127;
// DOS's limit on a current directory: AH=47h hands it back in 64 bytes with its NUL.
inline constexpr std::size_t kLongestCurrentDirectory = 63;

// The vectors that the machine hands out: the initial contents of the table in a "ROM" segment,
// one per interrupt number, and the entries of the routines that dos::VectorOf registers.
inline constexpr std::uint16_t kInitialSegment = 0xF000;
inline constexpr std::uint16_t kRoutineSegment = 0x7C00;
inline constexpr std::uint16_t kRoutineOffsetBase = 0x0100;

inline char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// INT 21h takes '/' as well.
inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

inline std::uint8_t DriveIndex(char letter) {
  char c = Upper(letter);
  if (c < 'A' || c > 'Z') throw std::invalid_argument("not a drive letter");
  return static_cast<std::uint8_t>(c - 'A');
}

// A block of memory allocated with exactly its length, so that the address sanitizer catches
// any access past its end. An empty block still needs an address: it gets one byte, which is
// marked unaddressable under the sanitizer (which would otherwise let that byte be read).
class ExactBlock {
 public:
  explicit ExactBlock(std::size_t length)
      : bytes_(new std::uint8_t[length == 0 ? 1 : length]), length_(length) {
#ifdef VDOS_ASAN
    if (length_ == 0) __asan_poison_memory_region(bytes_, 1);
#endif
  }
  ~ExactBlock() {
#ifdef VDOS_ASAN
    if (length_ == 0) __asan_unpoison_memory_region(bytes_, 1);
#endif
    delete[] bytes_;
  }
  ExactBlock(const ExactBlock&) = delete;
  ExactBlock& operator=(const ExactBlock&) = delete;

  std::uint8_t* Bytes() const {
    return bytes_;
  }
  std::size_t Length() const {
    return length_;
  }

 private:
  std::uint8_t* bytes_;
  std::size_t length_;
};

// One directory entry: a file, a directory or a volume label. Names are kept in upper case (DOS
// names are case-insensitive); no 8.3 truncation is applied, so a test may use any name that
// DOS would accept after it had cut it to 8.3 itself.
struct Node {
  std::string name;
  std::uint16_t attributes = 0;
  std::string bytes;
  std::uint32_t stamp = 0;
  std::map<std::string, std::shared_ptr<Node>> children;  // for a directory

  bool IsDirectory() const { return (attributes & dos::kDirectory) != 0; }
  bool IsLabel() const { return (attributes & dos::kVolumeLabel) != 0; }
};

inline std::shared_ptr<Node> NewDirectory(std::string name, std::uint16_t attributes) {
  auto node = std::make_shared<Node>();
  node->name = std::move(name);
  node->attributes = static_cast<std::uint16_t>(attributes | dos::kDirectory);
  node->stamp = kDefaultStamp;
  return node;
}

struct Drive {
  bool present = false;
  DriveState state = DriveState::kReady;
  std::shared_ptr<Node> root;
  std::vector<std::string> currentDirectory;  // components below the root
};

// An entry of the open-file table. The node is shared, so that a file the test removes while
// it is open stays readable through the handle, as a DOS system file table entry would.
struct OpenFile {
  std::shared_ptr<Node> node;
  std::string name;        // the full name it was opened under, for the call log
  std::uint8_t drive = 0;  // 0 = A
  std::uint8_t access = 0;
  std::uint32_t position = 0;
};

// A name taken apart by the DOS name rules.
struct ParsedName {
  std::uint16_t error = 0;  // 0, or the DOS error the name alone gives
  std::uint8_t drive = 0;   // 0 = A (also set when error is 15, to the drive letter's number)
  std::vector<std::string> components;  // from the root, "." and ".." resolved
  bool empty = false;                   // nothing after the drive: the name designates no entry
  bool directory = false;  // ends in a separator, or is a root: the last part is no file name
};

struct Injection {
  Service service;
  int remaining = 1;
  bool critical = false;
  std::uint16_t value = 0;  // the DOS error, or the critical-error code
};

// What an injected fault asks of the call that meets it.
struct Fault {
  bool fail = false;  // fail with `error` at once
  std::uint16_t error = 0;
  bool critical = false;  // meet critical error `code`
  std::uint8_t code = 0;
};

struct ScreenState {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int row = 0;  // 0-based inside the machine
  int column = 0;
  std::uint8_t attribute = 0x07;
  bool kitStarted = false;
  std::uint16_t speaker = 0;
  std::uint32_t delayed = 0;
  std::vector<ConsoleEvent> log;
};

struct MachineState {
  std::array<Drive, 26> drives;
  std::uint8_t currentDrive = 2;  // C:
  std::uint32_t clock = kDefaultStamp;

  int handleLimit = 20;
  // Index = handle. Handles 0 to 4 are the standard devices (open while `deviceOpen`).
  std::vector<std::optional<OpenFile>> files;
  std::array<bool, 5> deviceOpen{true, true, true, true, true};

  dos::Version version{5, 0};
  std::vector<std::string> environmentStrings{"COMSPEC=C:\\COMMAND.COM"};
  std::string programPath = "C:\\VARNHOLT.EXE";
  std::optional<std::string> environmentExact;
  std::unique_ptr<ExactBlock> environmentBlock;
  bool environmentBuilt = false;

  std::array<dos::InterruptVector, 256> vectors{};
  std::vector<dos::CriticalRoutine> routines;
  std::vector<CriticalCall> criticalCalls;

  std::array<int, kServiceCount> calls{};
  std::vector<CallRecord> callLog;
  std::vector<DosCall> dosCalls;
  std::vector<Injection> injections;

  std::size_t heapCapacity = heap::kLargestHeap;
  std::size_t heapInUse = 0;
  std::vector<std::unique_ptr<ExactBlock>> heapBlocks;
  std::vector<HeapRequest> heapRequests;

  bool terminated = false;
  std::uint8_t exitCode = 0;
  dos::InterruptVector criticalVectorAtExit;
  std::vector<std::uint16_t> handlesOpenAtExit;

  ScreenState screen;

  // --- shared by the sources ---
  ParsedName Parse(const char* name) const;
  // The directory that holds the last component (null: a directory on the way is missing).
  std::shared_ptr<Node> ParentOf(const ParsedName& parsed) const;
  std::shared_ptr<Node> Find(const ParsedName& parsed) const;
  // The full name of a parsed name, as the call log gives it ("" for an error, a root or nothing).
  static std::string FullName(const ParsedName& parsed);
  // Counts the call and hands back the fault injected into it, if any.
  Fault Enter(Service service);
  // Meets critical error `code` on `drive` during `service`: calls the INT 24h routine and acts
  // on its answer. True: the call goes on (ignore); false: it fails with error 83.
  bool Critical(Service service, std::uint8_t drive, std::uint8_t code, std::uint8_t area,
                bool writing);
  OpenFile* FileOf(std::uint16_t handle);
  bool DeviceHandle(std::uint16_t handle) const;
  void CloseAllFiles();
  void BuildEnvironment();
  // The routine that a vector maps to, or null (DOS's own handler, or anything else).
  dos::CriticalRoutine RoutineAt(dos::InterruptVector vector) const;
};

// The state of the current machine (Machine::Current).
MachineState& CurrentState();

}  // namespace vdos
