// The POSIX host backend's own interface: the start-up step that main runs before the program,
// and the pieces that the backend's DOS calls share (the critical-error dispatch, the console's
// end). Only the host backend, its main and its tests include this header.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/hosted/Critical.h"
#include "platform/hosted/Text.h"

namespace posix {

// Takes the host's environment (a null-terminated list of NAME=value strings, which must stay
// valid) for the DOS environment block. The block is built from it and the running program's
// path (posix::system::ProgramPath) when dos::Environment is first called after this, once.
void StartHost(const char* const* environment);

// After a host call of a DOS call failed with `error` (its `attempt`-th try, from 0): an
// ordinary error becomes its DOS error code (`path`, when given, tells 2 from 3 for ENOENT). A
// device-level error is a critical error on drive C, dispatched through the INT 24h slot
// (hosted::OutcomeOfCriticalError).
hosted::Outcome OutcomeOfHostError(int error, bool reading, bool writing, int attempt,
                                   const hosted::Text* path);

// The console's wait: console::Delay sleeps through this routine on a terminal. Null puts the
// real sleep back; the tests put in a routine that notes the waits instead of the clock.
using WaitRoutine = void (*)(std::uint16_t milliseconds);
void SetConsoleWait(WaitRoutine wait);

// The console at the program's end: the speaker silent, the terminal's colours back, every
// buffered character written. False when some of the report could not be written for another
// reason than a reader gone away, which it says on the standard error (hosted::ReportNotWritten).
bool FinishConsole();

// Writes `text` to the standard error as far as it can.
void SayOnStandardError(std::string_view text);

// The signals of the program's end, set up by main before the program starts. A reader that goes
// away (SIGPIPE) or a file-size limit on the output (SIGXFSZ) does not end the program: the
// console drops what it cannot write, as a DOS console never fails (and FinishConsole says so
// for the limit). SIGINT, SIGTERM and SIGHUP end it as they would, after the speaker is silenced
// and the terminal's colours are put back; one that the program was started with ignored stays
// ignored.
void CatchSignals();

}  // namespace posix
