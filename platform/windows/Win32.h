// The Windows backend's own interface: the pieces that its DOS calls, its console kit and the
// program's entry share. Only the Windows backend and its entry include this header.
#pragma once

#include <cstdint>

#include "platform/hosted/Text.h"

namespace windows {

// The program's start on Windows: a critical error fails its call at once instead of asking
// the user, and the process's environment is taken for the DOS environment block, which is built
// when the program first asks for it.
void StartWindows();

// The console at the program's end: the colours the console had put back, the plain text that
// waits written out.
void FinishConsole();

// A write of the report to an output that is no console failed with the Win32 `error`: the rest
// of the report is dropped. A reader that went away is the user's choice; any other error is said
// on the standard error when the program ends (ExitCodeAfterOutput).
void NoteOutputError(unsigned long error);

// Appends the system's text for a Win32 error, without its full stop and line end, to `reason`.
void ReasonOf(unsigned long error, hosted::Text& reason);

// The exit code that the program ends with: `exitCode`, or 5 after the report could not be
// written, which is then said on the standard error.
std::uint8_t ExitCodeAfterOutput(std::uint8_t exitCode);

}  // namespace windows
