// The critical-error latch: the program's INT 24h handler, which answers DOS at once and only
// notes that a critical error happened and its code, and the status read that joins the latched
// code with the file layer's I/O status.
#pragma once

#include <cstdint>

#include "platform/Dos.h"
#include "platform/Runtime.h"

namespace fileaccess {

// The combined status after a file operation, one 16-bit word: high byte the critical-error
// index 0 to 13 (a DOS critical-error code, with code 0 carried as 13), low byte the I/O result,
// the file layer's status code. A word of 0 means success. The two bytes are packed and taken
// apart here and nowhere else.
class FileStatus {
 public:
  constexpr FileStatus() = default;
  constexpr FileStatus(std::uint8_t criticalIndex, std::uint8_t ioResult)
      : word_(static_cast<std::uint16_t>(criticalIndex << 8 | ioResult)) {}

  // The status of an I/O status query's result with no critical error: the result is taken as it
  // stands, so that a code above 255 (which no DOS call gives) never reads as success.
  static constexpr FileStatus FromIoStatus(std::uint16_t ioStatus) {
    FileStatus status;
    status.word_ = ioStatus;
    return status;
  }

  constexpr std::uint8_t CriticalIndex() const { return static_cast<std::uint8_t>(word_ >> 8); }
  constexpr std::uint8_t IoResult() const { return static_cast<std::uint8_t>(word_ & 0xFF); }
  constexpr std::uint16_t Word() const { return word_; }
  constexpr bool Ok() const { return word_ == 0; }

  // The same I/O result under another critical-error index.
  constexpr FileStatus WithCriticalIndex(std::uint8_t index) const {
    return FileStatus(index, IoResult());
  }

  constexpr bool operator==(const FileStatus&) const = default;

 private:
  std::uint16_t word_ = 0;
};

// The latch state, static for the whole run. Only the latch writes it.
struct LatchState {
  std::uint8_t Latched = 0;      // 1 when a critical error has occurred since the last clear
  std::uint8_t LatchedCode = 0;  // the code of the latest critical error
  std::uint8_t Dos3OrLater = 0;  // chooses the handler's answer: fail (1) or ignore (0)
  dos::InterruptVector SavedCriticalVector;   // the INT 24h vector in force at InstallLatch
  runtime::ExitStep SavedExitStep = nullptr;  // the exit chain's head before LatchExit
};
// The latch state as it is now, for reading.
const LatchState& Latch();

// Saves the INT 24h vector, installs LatchHandler, clears the latch and registers LatchExit.
void InstallLatch();

// The INT 24h routine: DI low byte the critical-error code; returns the action for AL.
std::uint8_t LatchHandler(std::uint16_t ax, std::uint16_t di);

// The I/O status joined with the latched critical error; clears both.
FileStatus ReadFileStatus();

// Puts back the INT 24h vector of the program's start (true) or SavedCriticalVector (false),
// and clears Latched. The design has both; LatchExit passes false, and nothing passes true.
void RestoreCriticalVector(bool fromProgramStart);

// The exit step: the earlier exit chain back in place, then the vector of InstallLatch's time.
void LatchExit();

}  // namespace fileaccess
