// Search-path lookup: finding a file under its own name, in the running program's directory or
// along PATH.
#pragma once

#include <cstdint>

#include "lookup/PathNames.h"

namespace lookup {

// DOS's version as major * 256 + minor, asked for each time.
std::uint16_t DosVersionWord();

// The routine that PendingStatus consults instead of the I/O status query while it is set.
// Kept as the design has it although no part of the program sets it; SetStatusHook is there for
// tests that stand in for the query.
using StatusRoutine = std::uint16_t (*)();
StatusRoutine StatusHook();
void SetStatusHook(StatusRoutine routine);

// The result of StatusHook when it is set, else of the I/O status query (which clears it).
std::uint16_t PendingStatus();

// Empties StatusHook (the start-up step).
void ClearStatusHook();

// True when the name denotes an existing file (not a directory or volume label).
bool FileIsPresent(const PathString& name);

// Looks for the file under the name, in the program's directory (DOS 3.0 and later), then along
// PATH. True when found, with `located` the name under which it exists; otherwise `located` is
// the name unchanged. The name is copied first, so one string may be passed as both.
bool LocateOnPath(const PathString& name, PathString& located);

}  // namespace lookup
