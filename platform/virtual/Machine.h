// The virtual DOS machine: an in-memory DOS behind the whole platform boundary (dos::*, the
// console kit, backend::*), which a test sets up and inspects. Every behaviour test of the
// program runs on it.
//
// One Machine is "current" at a time: constructing one makes it current, and every boundary
// call acts on it. A test normally gets one from the fixture in tests/support/VirtualDosTest.h.
//
// The defaults are those of a plain PC after boot: DOS 5.00, drive C: present, ready, current,
// with an empty root and the root as its current directory; no other drive; 20 handles in all
// (FILES=20), handles 0 to 4 the standard devices; a heap of heap::kLargestHeap bytes (the most
// that the program's memory requirement asks for); an 80 x 25 screen of blanks in attribute 0x07
// with the cursor at the top left; the environment "COMSPEC=C:\COMMAND.COM" with the program
// path "C:\VARNHOLT.EXE"; the INT 24h slot holding DOS's own critical-error handler.
//
// Screen rows and columns are 1-based here (row 1 the top, column 1 the left), as the program's
// screen tables count them.
//
// The DOS rules the machine follows, where a test may care:
// - Names: optional drive letter and colon, '\' or '/', absolute or relative to the drive's
//   current directory, "." and ".." (the root's parent is the root), either case; no 8.3 cut.
//   No such drive (or a non-letter before the colon): 15. An empty name (nothing after the
//   drive): 2. A name ending in a separator, or a root: 3. Two separators in a row, a missing
//   or non-directory component on the way, or more than 127 characters after resolution: 3. A
//   wildcard or other refused character: 2 in the last component, 3 before it.
// - Order of checks in a call: an injected fault, the access code (12), a free handle (4), the
//   name, the disk (critical errors), then the entry itself (2, 5).
// - A drive that is not ready meets critical error 2 on each disk access: name lookups and
//   reads. Seek, AX=5700h, close and AH=47h work from DOS's tables and touch no disk. Answered
//   with ignore, lookups go on as on an empty disk (2, or 3 with a directory on the way), and a
//   read returns as a read that worked: no error, the count that the file's size and the
//   position give, the position moved on by it; the buffer gets no byte of the file and keeps
//   what it held (in DOS its contents are then undefined).
// - A write-protected drive meets critical error 0 on each change (AX=4301h, AH=3Ch); answered
//   with ignore, the call succeeds and the disk keeps what it had.
// - Answers: fail gives DOS error 83; abort (which the program never gives) and any unknown
//   answer act as fail; retry repeats, and after dos::kCriticalRetries retries acts as fail. The
//   same holds on DOS 2.x, where AH carries no allowed-answer bits.
//   Why 83 for every call: 83 ("fail on INT 24h") is the extended error code, the one AH=59h
//   gives. DOS 3.x and later hand the calls that DOS 2.x already had a code of the DOS 2.x set
//   instead, and keep the true one for AH=59h; but which 2.x code each call gives after fail
//   (AH=3Dh, 3Fh, 3Eh, 42h, AX=4300h, 5700h) is not documented, so the machine does not guess
//   one and gives 83 throughout, as the DOSBox runner's injection does. Of the program's
//   screens, only the I/O line of the file-access report shows the code.
// - Volume labels: AX=4300h finds a label under its name and gives its attributes (0x08 set),
//   as DOS documents it; AH=3Dh refuses a label with 5, as it refuses a directory.
// - AH=42h does not check the position: past the end, or before the start (the position wraps
//   to a 32-bit value far past the end), is no error; a read there gets 0 bytes. An origin
//   above 2 gives 1.
// - At AH=4Ch DOS closes the program's files (see HandlesOpenAtExit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dos.h"
#include "platform/DosStamp.h"
#include "platform/Heap.h"
#include "platform/virtual/DosCall.h"

namespace vdos {

// Thrown by dos::Terminate so that the program never returns to the caller of Terminate. Only
// RunProgram (or a test) catches it; the core itself uses no exceptions, but the machine's build
// of it is compiled with them (VARNHOLT_VIRTUAL_CORE_OPTIONS), so that it is unwound.
struct ProgramEnded {
  std::uint8_t code = 0;
};

// RunProgram's result when the program code returned instead of ending through AH=4Ch.
inline constexpr int kReturnedWithoutExit = -1;

// Runs a piece of program code on the current machine and returns the exit code it ended with,
// or kReturnedWithoutExit when it returned.
int RunProgram(const std::function<void()>& program);

// The DOS services whose calls are counted and into which faults can be injected.
enum class Service {
  kOpen,              // AH=3Dh
  kCreate,            // AH=3Ch
  kRead,              // AH=3Fh
  kSeek,              // AH=42h
  kClose,             // AH=3Eh
  kGetAttributes,     // AX=4300h
  kSetAttributes,     // AX=4301h
  kGetStamp,          // AX=5700h
  kCurrentDirectory,  // AH=47h
};
inline constexpr std::size_t kServiceCount = 9;

enum class DriveState {
  kReady,
  kNotReady,        // every disk access meets critical error 2 (drive not ready)
  kWriteProtected,  // every change meets critical error 0 (write-protect violation)
};

// Critical-error codes (the low byte of DI on INT 24h), as the machine's tests name them.
using dos::kDriveNotReady;
using dos::kGeneralFailure;
using dos::kReadFault;
using dos::kWriteProtect;

// The high byte of DI that the machine passes on INT 24h: not zero, so that a handler that reads
// all of DI instead of its low byte gets a wrong code.
inline constexpr std::uint8_t kCriticalDiHighByte = 0xA5;

// One INT 24h call that the machine made.
struct CriticalCall {
  Service service;
  std::uint8_t code = 0;        // the critical-error code (DI low byte)
  std::uint8_t drive = 0;       // AL: 0 = A
  std::uint16_t ax = 0;         // as passed: AH the flags, AL the drive
  std::uint16_t di = 0;         // as passed: high byte kCriticalDiHighByte
  std::uint8_t answer = 0;      // AL as the handler returned it
  dos::InterruptVector vector;  // the INT 24h vector that was called
  bool dosHandler = false;      // the vector was DOS's own handler (or no registered routine)
};

// One counted DOS call (a call of a Service), as the machine served it. `entry` is the full name
// (see Machine::FullName) of the file the call worked on: the name it was given, or the file that
// a handle call's handle had open; "" for a name DOS refuses or a handle with no file behind it.
struct CallRecord {
  Service service;
  int number = 0;  // the call's number among the calls of its service (1 = the first)
  std::string entry;
  std::uint16_t handle = 0;  // the handle a handle call was given, or the one an open made
  std::uint16_t error = 0;   // the DOS error the call returned, 0 when it succeeded
  bool critical = false;     // the call met a critical error, whatever the answer was
  // An open's: the attributes of the file it named as they were when it was asked (0 when the
  // name reaches no entry), so that a test can see whether DOS allowed a read-write open.
  std::uint16_t entryAttributes = 0;
};

// One heap request that reached backend::HeapTake.
struct HeapRequest {
  std::uint16_t size = 0;
  bool served = false;
};

// One thing the console did, in order.
struct ConsoleEvent {
  enum class Kind {
    kText,     // row, column (where the first byte went), text, attribute
    kEndLine,  // row, column before the line end
    kBell,     // row, column of the cursor when the bell rang
    kClear,    // attribute of the blank screen
    kToneOn,   // value: the frequency in Hz (also when it left the speaker as it was)
    kDelay,    // value: milliseconds
    kToneOff,
  };
  Kind kind = Kind::kText;
  int row = 0;
  int column = 0;
  std::string text;
  std::uint8_t attribute = 0;
  std::uint16_t value = 0;
};

struct Cell {
  char character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Position {
  int row = 1;
  int column = 1;
  bool operator==(const Position&) const = default;
};

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// A packed DOS time stamp, as the machine stores it raw: seconds fields 30 and 31 (60 and 62
// seconds) can be stored too.
using dos::Stamp;
inline constexpr std::uint32_t kDefaultStamp = Stamp(1991, 6, 14, 12, 0, 0);

struct MachineState;

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The current machine (the most recently constructed one still alive). Aborts without one.
  static Machine& Current();

  // Puts the machine back to the defaults of a new one, so that a table of cases can give each
  // case a fresh machine without declaring another (it stays the same object, and current).
  void Reset();

  // --- Drives (letters A to Z, either case) ---
  // A present, ready drive with an empty root; an existing drive is emptied.
  void AddDrive(char letter);
  void RemoveDrive(char letter);
  bool HasDrive(char letter) const;
  void SetDriveState(char letter, DriveState state);
  void SetCurrentDrive(char letter);
  // The drive's current directory, given absolute without drive ("\\WORK\\SUB" or "WORK\\SUB";
  // "" or "\\" the root). The directory must exist.
  void SetCurrentDirectory(char letter, std::string_view directory);

  // --- Files, directories, volume labels (full DOS names: "C:\\DIR\\FILE.EXE") ---
  // Creates or replaces a file; missing directories on the way are created.
  void AddFile(std::string_view name, std::string_view bytes,
               std::uint16_t attributes = dos::kArchive, std::uint32_t stamp = kDefaultStamp);
  // Creates a directory and the ones on the way. `attributes` gets the directory bit added.
  void AddDirectory(std::string_view name, std::uint16_t attributes = dos::kDirectory);
  // The volume label of a drive: an entry in its root with attribute 0x08.
  void AddVolumeLabel(char letter, std::string_view label);
  void Remove(std::string_view name);

  bool Exists(std::string_view name) const;
  // A name in the form the call log gives it: drive, root and components in upper case, "." and
  // ".." resolved against the current directories ("C:\\TAMBERL\\GRANDEL.EXE"); "" for a name
  // DOS refuses, a drive alone or a root.
  std::string FullName(std::string_view name) const;
  // The bytes of a file (empty for a missing one; see Exists).
  std::string FileBytes(std::string_view name) const;
  // The attributes of an entry (0 for a missing one).
  std::uint16_t AttributesOf(std::string_view name) const;
  std::uint32_t StampOf(std::string_view name) const;
  void SetAttributesOf(std::string_view name, std::uint16_t attributes);
  void SetStampOf(std::string_view name, std::uint32_t stamp);
  // The stamp that AH=3Ch gives a file it creates or empties. Default kDefaultStamp.
  void SetClock(std::uint32_t stamp);

  // --- Handles ---
  // Handles in all, the five standard devices included (FILES=n). Default 20.
  void SetHandleLimit(int handles);
  // The file handles (5 and up) now open, ascending.
  std::vector<std::uint16_t> OpenHandles() const;

  // --- DOS version and environment ---
  void SetVersion(std::uint8_t major, std::uint8_t minor);
  dos::Version DosVersion() const;
  // The block from strings: each "NAME=value" NUL-ended, then a NUL, then (DOS 3.0 or later
  // only) the count word 1 and the program's full path NUL-ended. Laid out for the version in
  // force when the program asks for it.
  void SetEnvironment(const std::vector<std::string>& strings, std::string_view programPath);
  // The block exactly as given (no end marker, a path without NUL, ...); the version no longer
  // changes it.
  void SetEnvironmentBytes(std::string_view bytes);
  // The block that dos::Environment hands out now.
  std::string EnvironmentBytes() const;

  // --- Interrupt vectors ---
  dos::InterruptVector Vector(std::uint8_t number) const;
  void SetVectorOf(std::uint8_t number, dos::InterruptVector vector);
  // The vector that every slot holds after construction (distinct per number); the INT 24h one
  // is DOS's own critical-error handler.
  static dos::InterruptVector InitialVector(std::uint8_t number);
  // The vector that dos::VectorOf gives for a routine, registered if it was not yet.
  dos::InterruptVector VectorFor(dos::CriticalRoutine routine);
  // The routine a vector maps to, or null.
  dos::CriticalRoutine RoutineAt(dos::InterruptVector vector) const;
  // Every INT 24h call, in order; DOS's own handler's calls are among them (dosHandler true).
  const std::vector<CriticalCall>& CriticalCalls() const;
  bool DosCriticalHandlerCalled() const;

  // --- Fault injection and call counters ---
  // The `nth` call from now (1 = the next) of `service` fails with DOS error `error` without
  // doing anything.
  void FailCall(Service service, std::uint16_t error, int nth = 1);
  // The `nth` call from now of `service` meets critical error `code` on the drive it works on;
  // it is answered as for any critical error (the fault stays for the retries of that call).
  void CriticalOnCall(Service service, std::uint8_t code, int nth = 1);
  // The calls of `service` since construction or the last ResetCounters.
  int Calls(Service service) const;
  // Every counted call since construction or the last ResetCounters, in order.
  const std::vector<CallRecord>& CallLog() const;
  // Every INT 21h call the program made since construction or the last ResetCounters, in order,
  // in the form that the DOSBox runner records the real-mode program's calls: the services above
  // and the vectors (AH=25h, 35h), the version (AH=30h), the current drive (AH=19h) and the end
  // (AH=4Ch) alike, each as the DOS backend would ask DOS for it.
  const std::vector<DosCall>& DosCalls() const;
  void ResetCounters();

  // --- Heap ---
  void SetHeapCapacity(std::size_t bytes);
  std::size_t HeapInUse() const;
  const std::vector<HeapRequest>& HeapRequests() const;

  // --- Program end ---
  bool Terminated() const;
  std::uint8_t ExitCode() const;
  // The INT 24h vector at the moment of AH=4Ch.
  dos::InterruptVector CriticalVectorAtExit() const;
  // The file handles that were still open at AH=4Ch (DOS closes them then).
  std::vector<std::uint16_t> HandlesOpenAtExit() const;

  // --- Screen and console ---
  // Before kit start-up: the screen as the program finds it.
  void FillScreen(char character, std::uint8_t attribute);
  // Puts `text` at column 1 onward of `row`; with `attribute` given, those cells take it.
  void SetRowText(int row, std::string_view text);
  void SetRowText(int row, std::string_view text, std::uint8_t attribute);
  void SetCell(int row, int column, Cell cell);
  void SetCursor(int row, int column);

  // A row's 80 characters; without `keepTrailingBlanks` the blanks at its end are dropped.
  std::string RowText(int row, bool keepTrailingBlanks = false) const;
  // A row's 80 attributes.
  std::vector<std::uint8_t> RowAttributes(int row) const;
  Cell CellAt(int row, int column) const;
  Position Cursor() const;
  // The kit's current text attribute.
  std::uint8_t CurrentAttribute() const;
  bool KitStarted() const;
  // The speaker's frequency while it sounds, 0 when it is silent.
  std::uint16_t SpeakerFrequency() const;
  // The milliseconds of all delays so far (no time passes on the machine).
  std::uint32_t DelayedMilliseconds() const;
  const std::vector<ConsoleEvent>& ConsoleLog() const;
  void ClearConsoleLog();

 private:
  // The machine's state, seen only by the backend's sources (platform/virtual/State.h), which
  // reach the current machine's through CurrentState.
  friend MachineState& CurrentState();
  std::unique_ptr<MachineState> state_;
  Machine* previous_ = nullptr;
};

}  // namespace vdos
