// The program's runtime: its start-up step, the exit chain and the program exit.
#pragma once

#include <cstdint>

#include "platform/Dos.h"

namespace runtime {

// One step of the exit chain. A step that wants the steps registered before it to run makes the
// head it replaced the head again.
using ExitStep = void (*)();

// The runtime's start-up step, the first thing the program does: it sets the runtime's own state
// as a freshly loaded program has it (empty exit chain, no heap hook, I/O status 0, access mode
// read-write), records the interrupt vectors it will change and installs its own critical-error
// handler, which fails every critical error without asking the user.
void Start();

// The head of the exit chain (null when it is empty).
ExitStep ExitHead();
void SetExitHead(ExitStep step);

// The vector that interrupt `number` had when the program started, as Start recorded it. Only the
// critical-error interrupt is recorded; for any other number this is the current vector.
dos::InterruptVector StartVector(std::uint8_t number);

// Ends the program: runs the exit chain (last registered step first, each step removed before it
// runs), puts back the vectors that Start recorded, and terminates with `exitCode`.
[[noreturn]] void Exit(std::uint8_t exitCode);

// Ends the program with a run-time error: a line naming the error on the console, then Exit.
[[noreturn]] void RunTimeError(std::uint8_t code);

}  // namespace runtime
