// The critical-error latch: the program's INT 24h handler, which answers DOS at once and only
// notes that a critical error happened and its code, and the status read that joins the latched
// code with the file layer's I/O status.
#pragma once

#include <cstdint>

#include "platform/Dos.h"
#include "platform/Runtime.h"

// The combined status after a file operation: high byte the critical-error index 0 to 13 (a
// DOS critical-error code, with code 0 carried as 13), low byte the I/O status code. 0 means
// success.
using FileStatus = std::uint16_t;

// The latch state, static for the whole run.
struct LatchState {
  std::uint8_t Latched = 0;      // 1 when a critical error has occurred since the last clear
  std::uint8_t LatchedCode = 0;  // the code of the latest critical error
  std::uint8_t Dos3OrLater = 0;  // chooses the handler's answer: fail (1) or ignore (0)
  dos::InterruptVector SavedCriticalVector;   // the INT 24h vector in force at InstallLatch
  runtime::ExitStep SavedExitStep = nullptr;  // the exit chain's head before LatchExit
};
extern LatchState Latch;

// Saves the INT 24h vector, installs LatchHandler, clears the latch and registers LatchExit.
void InstallLatch();

// The INT 24h routine: DI low byte the critical-error code; returns the action for AL.
std::uint8_t LatchHandler(std::uint16_t ax, std::uint16_t di);

// The I/O status joined with the latched critical error; clears both.
FileStatus ReadFileStatus();

// Puts back the INT 24h vector of the program's start (true) or SavedCriticalVector (false),
// and clears Latched.
void RestoreCriticalVector(bool fromProgramStart);

// The exit step: the earlier exit chain back in place, then the vector of InstallLatch's time.
void LatchExit();
