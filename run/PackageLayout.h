// The layout of the package that the program verifies, in one place for the program, the build
// tools and the tests: the program's own name, the target table, the window of the third file and
// the sizes of the work buffer, which are also the limits that mastering checks. CMake and the
// constants check read the names and the window from this file.
#pragma once

#include <cstdint>

namespace run {

// The program's own file, verified first.
inline constexpr char kOwnName[] = "VARNHOLT.EXE";

// The target table: the sibling files in the order they are verified and reported. The first
// two are covered whole, the third around the window.
inline constexpr int kSiblingCount = 3;
inline constexpr const char* kSiblingNames[kSiblingCount] = {"PELTIMOR.EXE", "GRANDEL.EXE",
                                                             "HOSKVIRE.EXE"};

// The windowed pass covers the first HeadLength bytes and the bytes from TailStart to the end;
// the 463 bytes of the window between them are covered by no pass.
inline constexpr std::int32_t HeadLength = 206779;
inline constexpr std::int32_t TailStart = 207242;

// The one heap block that every file is read through: 61440 bytes at start-up, lowered by 12288
// after each request the heap cannot serve, down to 12288.
inline constexpr std::uint16_t kLargestWorkBuffer = 61440;
inline constexpr std::uint16_t kWorkBufferStep = 12288;
inline constexpr std::uint16_t kSmallestWorkBuffer = kWorkBufferStep;

// What mastering checks, so that no read of a pass can exceed the smallest work buffer: the first
// two files are at most kSmallestWorkBuffer bytes, the third at least TailStart and at most
// kSmallestWorkBuffer bytes more.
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
