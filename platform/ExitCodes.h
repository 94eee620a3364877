// The program's exit codes, each said once, for the run, the file layer, the backends and the
// sample package's user's guide.
#pragma once

#include <cstdint>

namespace runtime {

// The run went through to the last report block, whatever the levels said.
inline constexpr std::uint8_t kVerifiedExit = 0;
// The self-check refused: the program's own file was not found or has been changed.
inline constexpr std::uint8_t kRefusedExit = 1;
// A checked file operation failed (after the file-access error report), or a hosted run met a
// failure of its own (a folder without a DOS name, a report that could not be written).
inline constexpr std::uint8_t kFileAccessExit = 5;
// Not even the smallest work buffer could be taken from the heap.
inline constexpr std::uint8_t kNotEnoughMemoryExit = 8;
// The DOS program was started on a processor older than the 386 (its start-up code reads the
// value from the real-mode backend's data, platform/dos/Backend.cpp).
inline constexpr std::uint8_t kOldProcessorExit = 2;

}  // namespace runtime
