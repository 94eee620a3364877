// The checksum passes and their one work buffer.
#pragma once

#include <cstdint>

#include "run/Target.h"

namespace run {

// The one heap block that every file is read through, and its size: 61440 bytes at start-up,
// lowered by 12288 after each request the heap cannot serve.
inline constexpr std::uint16_t kLargestWorkBuffer = 61440;
inline constexpr std::uint16_t kWorkBufferStep = 12288;
extern std::uint8_t* WorkBuffer;
extern std::uint16_t WorkBufferSize;

// The windowed pass covers the first HeadLength bytes and the bytes from TailStart to the end;
// the 463 bytes of the window between them are covered by no pass.
inline constexpr std::int32_t HeadLength = 206779;
inline constexpr std::int32_t TailStart = 207242;

// Takes the work buffer from the heap, lowering the request until the heap serves it. A heap
// that cannot serve even the smallest size ends the program with a message and exit code 8.
void AllocateWorkBuffer();
inline constexpr std::uint8_t kNotEnoughMemoryExit = 8;

// A heap request that reports failure (false, block null) instead of ending the program.
bool TryAllocate(void*& block, std::uint16_t size);

// Crc over the whole file (the low 16 bits of Size as the count).
void WholeFilePass(TargetFile& target, std::uint16_t seed);

// Crc over the two ranges around the window; decides CrcOk and SizeOk of the third file.
void WindowedPass(TargetFile& target, std::uint16_t seed);

}  // namespace run
