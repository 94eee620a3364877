// The checksum passes and their one work buffer.
#pragma once

#include <cstdint>

#include "run/PackageLayout.h"
#include "run/Target.h"

namespace run {

// The size of WorkBuffer, the one heap block that every file is read through (its sizes are in
// run/PackageLayout.h): the largest size until AllocateWorkBuffer has run, then the size taken.
std::uint16_t WorkBufferSize();

// WorkBuffer and WorkBufferSize as a freshly loaded program has them (part of the start of a run).
void ResetWorkBuffer();

// Takes the work buffer from the heap, lowering the request until the heap serves it. A heap
// that cannot serve even the smallest size ends the program with a message and
// runtime::kNotEnoughMemoryExit.
void AllocateWorkBuffer();

// A heap request that reports failure (false, block null) instead of ending the program.
bool TryAllocate(void*& block, std::uint16_t size);

// Crc over the whole file (the low 16 bits of Size as the count).
void WholeFilePass(TargetFile& target, std::uint16_t seed);

// Crc over the two ranges around the window; decides CrcOk and SizeOk against the stored
// constants of the target table's row around the window.
void WindowedPass(TargetFile& target, std::uint16_t seed);

}  // namespace run
