// The POSIX host backend's own interface: the start-up step that main runs before the program,
// and the pieces that the backend's DOS calls share (the critical-error dispatch, the console's
// end). Only the host backend, its main and its tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Takes the host's environment (a null-terminated list of NAME=value strings, which must stay
// valid) for the DOS environment block. The block is built from it and the running program's
// path (host::system::ProgramPath) when dos::Environment is first called after this, once.
void StartHost(const char* const* environment);

// Replaces the environment block that dos::Environment hands out by `block`, kept in a block of
// exactly its length.
void SetEnvironmentBlock(const std::vector<std::uint8_t>& block);

// What a DOS call does after its host call failed.
struct Outcome {
  enum Kind { kError, kIgnore, kRetry };
  Kind kind = kError;
  std::uint16_t error = 0;  // for kError: the DOS error code the call returns
};

// How many times a critical error's "retry" answer repeats a host call before the call fails.
inline constexpr int kCriticalRetries = 3;

// After a host call of a DOS call failed with `error` (its `attempt`-th try, from 0): an
// ordinary error becomes its DOS error code (`path`, when given, tells 2 from 3 for ENOENT).
// A device-level error is a critical error: the routine in the INT 24h slot is called with AL
// the drive (2 = C), AH the error flags and the code in the low byte of DI; its answer 3 (fail)
// and 2 (abort, which the program never gives) fail the call with DOS error 83, 0 lets the call
// go on as if nothing had happened, 1 retries up to kCriticalRetries times and then fails. A
// vector in the slot that is no registered routine is DOS's own handler, which has no user to
// ask and fails.
Outcome OutcomeOfHostError(int error, bool reading, bool writing, int attempt,
                           const std::string* path);

// Closes every file handle still open (a fresh program has none).
void CloseAllHandles();

// Forgets the attributes that AX=4301h set in the run's view (a fresh program sees the host's).
void ForgetAttributeChanges();

// Forgets what the run has learnt of the host's names: the current folder, what each name was
// found as, and the folders read to match names without regard to case; closes the descriptors
// kept for later opens of the files the run opened. Within a run each is asked of the host once.
void ForgetLookups();

// The console's wait: console::Delay sleeps through this routine on a terminal. Null puts the
// real sleep back; the tests put in a routine that notes the waits instead of the clock.
using WaitRoutine = void (*)(std::uint16_t milliseconds);
void SetConsoleWait(WaitRoutine wait);

// The console at the program's end: the speaker silent, the terminal's colours back, every
// buffered character written.
void FinishConsole();

// The signals of the program's end, set up by main before the program starts. A reader that goes
// away (SIGPIPE) or a file-size limit on the output (SIGXFSZ) does not end the program: the
// console drops what it cannot write, as a DOS console never fails. SIGINT, SIGTERM and SIGHUP
// end it as they would, after the speaker is silenced and the terminal's colours are put back;
// one that the program was started with ignored stays ignored.
void CatchSignals();

}  // namespace host
