// The run's memory for what the view keeps (hosted/View.h): blocks taken from the host
// (os::TakeMemory) as the run needs them, served by bump allocation and all given back at once
// when the view is reset. Nothing is given back before that: what the view keeps stays for the
// run. A run that needs more than the host gives ends with the run's own failure line
// (os::Refuse, exit runtime::kFileAccessExit) rather than forget or cut something it was told.
#pragma once

#include <cstddef>
#include <string_view>

namespace hosted {

// `bytes` bytes aligned for any of the view's records, for the rest of the run.
void* Take(std::size_t bytes);

// A copy of `text` with a NUL behind it, for the rest of the run.
std::string_view Keep(std::string_view text);

// Gives every block back to the host (os::GiveMemory).
void ReleaseMemory();

// For the tests: the most bytes of blocks the run may take from the host (0: no limit of its
// own), so that a test reaches the end of the memory with a small folder.
void LimitMemory(std::size_t bytes);

// The failure line of a run that needs more memory than the host gives.
inline constexpr std::string_view kOutOfMemory =
    "VARNHOLT.EXE: the host gives the run no more memory for what it has found.";

}  // namespace hosted
