// The layout of the package that the program verifies, in one place for the program, the build
// tools and the tests: the program's own name, the target table, the window of the third file and
// the sizes of the work buffer, which are also the limits that mastering checks. CMake and the
// constants check read the names and the window from this file.
#pragma once

#include <cstdint>

namespace run {

// The program's own file, verified first.
inline constexpr char kOwnName[] = "VARNHOLT.EXE";

// What a checksum pass covers of a file: the whole file (WholeFilePass, its levels 1 and 2
// decided by the run), or the bytes around the window (WindowedPass, which decides them itself).
enum class Coverage : std::uint8_t { kWholeFile, kAroundTheWindow };

// One row of the target table: a sibling file's name and what its pass covers.
struct Target {
  const char* name;
  Coverage coverage;
};

// The target table: the sibling files in the order they are verified and reported.
inline constexpr Target kTargets[] = {{"PELTIMOR.EXE", Coverage::kWholeFile},
                                      {"GRANDEL.EXE", Coverage::kWholeFile},
                                      {"HOSKVIRE.EXE", Coverage::kAroundTheWindow}};
inline constexpr int kSiblingCount = sizeof kTargets / sizeof kTargets[0];

// The row covered around the window: WindowedPass decides its levels against that row's stored
// constants. The table has exactly one such row.
constexpr int WindowedTarget() {
  int found = -1;
  for (int i = 0; i < kSiblingCount; ++i) {
    if (kTargets[i].coverage != Coverage::kAroundTheWindow) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}
inline constexpr int kWindowedTarget = WindowedTarget();
static_assert(kWindowedTarget >= 0, "the target table has exactly one row around the window");

// The windowed pass covers the first HeadLength bytes and the bytes from TailStart to the end;
// the 463 bytes of the window between them are covered by no pass.
inline constexpr std::int32_t HeadLength = 206779;
inline constexpr std::int32_t TailStart = 207242;

// The one heap block that every file is read through: 61440 bytes at start-up, lowered by 12288
// after each request the heap cannot serve, down to 12288.
inline constexpr std::uint16_t kLargestWorkBuffer = 61440;
inline constexpr std::uint16_t kWorkBufferStep = 12288;
inline constexpr std::uint16_t kSmallestWorkBuffer = kWorkBufferStep;

// What mastering checks, so that no read of a pass can exceed the smallest work buffer: a file
// covered whole is at most kSmallestWorkBuffer bytes, the file around the window at least
// TailStart and at most kSmallestWorkBuffer bytes more.
inline constexpr std::int32_t kLargestWholeFile = kSmallestWorkBuffer;
inline constexpr std::int32_t kShortestWindowedFile = TailStart;
inline constexpr std::int32_t kLongestWindowedFile = TailStart + kSmallestWorkBuffer;

// The length of a NUL-terminated table name.
constexpr std::uint8_t NameLength(const char* name) {
  std::uint8_t length = 0;
  while (name[length] != '\0') ++length;
  return length;
}

}  // namespace run
