// The DOS services the program needs, one small wrapper per INT 21h function.
//
// Each wrapper returns the DOS error code of its call (0 when the carry flag came back clear) and
// hands its results back through reference arguments; the register contract of the real call is
// given beside each. Names are passed NUL-terminated, as DOS takes them. Which backend answers
// these calls (the virtual DOS machine, the POSIX host, real DOS) is chosen at link time.
#pragma once

#include <cstdint>

#include "platform/Capacity.h"
#include "platform/ShortString.h"

namespace dos {

// DOS error codes that the program and its backends meet by name.
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidAccessCode = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kFailOnCriticalError =
    83;  // the call failed because INT 24h said fail

// File attribute bits (CX of AX=4300h / AX=4301h).
inline constexpr std::uint16_t kReadOnly = 0x01;
inline constexpr std::uint16_t kHidden = 0x02;
inline constexpr std::uint16_t kSystem = 0x04;
inline constexpr std::uint16_t kVolumeLabel = 0x08;
inline constexpr std::uint16_t kDirectory = 0x10;
inline constexpr std::uint16_t kArchive = 0x20;

// Interrupt numbers the program touches.
inline constexpr std::uint8_t kCriticalErrorInterrupt = 0x24;

// An interrupt vector: a far address, segment and offset. The program only stores, compares and
// puts back vectors; what they point at is the backend's business.
struct InterruptVector {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
  constexpr bool operator==(const InterruptVector&) const = default;
};

// INT 21h AH=35h: in AL the interrupt number; out ES:BX the vector. Never fails.
InterruptVector GetVector(std::uint8_t number);
// INT 21h AH=25h: in AL the interrupt number, DS:DX the new vector. Never fails.
void SetVector(std::uint8_t number, InterruptVector vector);

// The answers a critical-error handler gives DOS in AL.
inline constexpr std::uint8_t kCriticalIgnore = 0;
inline constexpr std::uint8_t kCriticalRetry = 1;
inline constexpr std::uint8_t kCriticalAbort = 2;
inline constexpr std::uint8_t kCriticalFail = 3;

// How often a backend that stands in for DOS repeats an operation whose critical error was
// answered with retry before it acts as on fail (the fault of a stand-in stays).
inline constexpr int kCriticalRetries = 3;

// A critical-error routine, entered by DOS through INT 24h from inside a DOS call that met a
// critical error. Entry: AX (AH the error flags, AL the drive), DI (low byte the critical-error
// code: 0 write-protect, 1 unknown unit, 2 drive not ready, ... 12 general failure). Exit: the
// action in AL; every other register as on entry. It must make no DOS call.
using CriticalRoutine = std::uint8_t (*)(std::uint16_t ax, std::uint16_t di);

// Critical-error codes that the backends meet by name.
inline constexpr std::uint8_t kWriteProtect = 0;
inline constexpr std::uint8_t kDriveNotReady = 2;
inline constexpr std::uint8_t kReadFault = 11;
inline constexpr std::uint8_t kGeneralFailure = 12;

// The vector that makes INT 24h enter `routine` (the backend supplies whatever entry code the
// machine needs around it).
InterruptVector VectorOf(CriticalRoutine routine);

// INT 21h AH=30h: out AL major, AH minor. Never fails.
struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;

  // The version word: major * 256 + minor, so that DOS 3.0 is 0x0300 and versions compare as
  // numbers.
  constexpr std::uint16_t Word() const { return static_cast<std::uint16_t>(major << 8 | minor); }
};
Version GetVersion();

// The critical-error call of DOS 3.00 and later says in AH which answers the handler may give and
// fails the DOS call on the answer "fail"; before 3.00 DOS knows no "fail", and a handler that
// lets the program go on answers "ignore". Every machine that plays DOS's part builds AH with
// CriticalFlags, and the program's handler answers as GoOnAnswer says.
inline constexpr std::uint8_t kFirstMajorThatFails = 3;
constexpr bool FailsOnCriticalErrors(Version version) {
  return version.Word() >= (kFirstMajorThatFails << 8);
}
constexpr std::uint8_t GoOnAnswer(Version version) {
  return FailsOnCriticalErrors(version) ? kCriticalFail : kCriticalIgnore;
}

// AH of the critical-error call: bit 0 a write, bits 1-2 the disk area, bits 3-5 the answers
// allowed (from DOS 3.00 on), bit 7 clear for a disk error.
inline constexpr std::uint8_t kCriticalWrite = 0x01;
inline constexpr std::uint8_t kCriticalAreaShift = 1;
inline constexpr std::uint8_t kAreaDos = 0;
inline constexpr std::uint8_t kAreaDirectory = 2;
inline constexpr std::uint8_t kAreaData = 3;
inline constexpr std::uint8_t kFailAllowed = 0x08;
inline constexpr std::uint8_t kRetryAllowed = 0x10;
inline constexpr std::uint8_t kIgnoreAllowed = 0x20;
inline constexpr std::uint8_t kAnswersAllowed = kFailAllowed | kRetryAllowed | kIgnoreAllowed;
constexpr std::uint8_t CriticalFlags(Version version, std::uint8_t area, bool writing) {
  return static_cast<std::uint8_t>((writing ? kCriticalWrite : 0) | area << kCriticalAreaShift |
                                   (FailsOnCriticalErrors(version) ? kAnswersAllowed : 0));
}

// INT 21h AX=4300h: in DS:DX the name; out CX the attributes. On an error `attributes` is 0.
std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes);
// INT 21h AX=4301h: in DS:DX the name, CX the new attributes.
std::uint16_t SetAttributes(const char* name, std::uint16_t attributes);

// INT 21h AX=5700h: in BX an open handle; out CX the time word, DX the date word. On an error
// both are 0.
std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date);

// INT 21h AH=19h: out AL the default drive, 0 = A. Never fails.
std::uint8_t CurrentDrive();
// INT 21h AH=47h: in DL the drive (0 default, 1 A, ...), DS:SI a 64-byte buffer (on the host one
// of the host's path length); out the drive's current directory, NUL-terminated, without drive
// and leading backslash ("" for the root). An unknown drive gives kInvalidDrive.
using DirectoryBuffer = char[capacity::kDirectoryBuffer];
std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path);

// The current-directory text of a drive (0 default, 1 A, ...): the drive letter in upper case, a
// colon, a backslash and the directory that AH=47h gives, cut to capacity::kDirectoryText (64 on
// DOS). A drive whose directory DOS cannot give yields the letter, colon and backslash alone.
// Never fails.
using DirectoryText = ShortString<capacity::kDirectoryText>;
void CurrentDirectoryText(std::uint8_t drive, DirectoryText& text);

// Handles.
// INT 21h AH=3Dh: in DS:DX the name, AL the access mode (0 read, 1 write, 2 both); out AX handle.
std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle);
// INT 21h AH=3Ch: in DS:DX the name, CX the attributes; out AX handle. Empties an existing file.
// The file layer's create (which the run never asks for) and the DOS stack probe use it.
std::uint16_t CreateHandle(const char* name, std::uint16_t attributes, std::uint16_t& handle);
// INT 21h AH=3Fh: in BX handle, CX count, DS:DX buffer; out AX bytes read (0 at the end).
std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead);
// INT 21h AH=42h: in BX handle, AL origin (0 start, 1 current, 2 end), CX:DX offset; out DX:AX
// the new position. A position past the end is no error.
inline constexpr std::uint8_t kFromStart = 0;
inline constexpr std::uint8_t kFromCurrent = 1;
inline constexpr std::uint8_t kFromEnd = 2;
std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position);
// INT 21h AH=3Eh: in BX handle.
std::uint16_t CloseHandle(std::uint16_t handle);

// The program segment prefix's environment block (segment at PSP:2Ch): the bytes as DOS laid
// them out and the block's real length, so that no scan reads past it.
struct EnvironmentBlock {
  const std::uint8_t* bytes = nullptr;
  std::uint16_t length = 0;
};
// DOS's limit for an environment block: the program looks for the end of its strings within
// this many bytes, and a backend that builds a block keeps it this long at most.
inline constexpr std::uint16_t kEnvironmentLimit = 0x7FFF;
EnvironmentBlock Environment();

// INT 21h AH=4Ch: in AL the exit code. Ends the program; does not return.
[[noreturn]] void Terminate(std::uint8_t exitCode);

}  // namespace dos
