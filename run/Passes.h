// The checksum passes and their one work buffer.
#pragma once

#include <cstdint>

#include "run/IntegrityConstants.h"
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
void WholeFilePass(TargetFile& target, checksum::CrcValue seed);

// Crc over the two ranges around the window; decides CrcOk and SizeOk (DecideLevels) against the
// stored constants of the target table's row around the window.
void WindowedPass(TargetFile& target, checksum::CrcValue seed);

// The level rules, for every sibling file: level 1 (SizeOk) holds when Size equals the stored
// size; level 2 (CrcOk) when Crc equals the stored CRC, and never for a file that changed while
// its pass read it, whose Crc is of no one version of the file. The run applies them after
// WholeFilePass, WindowedPass itself.
void DecideLevels(TargetFile& target, const integrity::SiblingConstants& stored);

// One row of the run for each row of the target table, in its order: the file's name, its pass
// with the levels decided after it, and its stored constants. The run calls each row's pass with
// the row's record and constants, whatever the row covers.
struct SiblingRow {
  const char* name;
  void (*pass)(TargetFile& target, const integrity::SiblingConstants& stored);
  const integrity::SiblingConstants* stored;
};
struct SiblingRows {
  SiblingRow row[kSiblingCount];
  const SiblingRow& operator[](int index) const { return row[index]; }
};
extern const SiblingRows kSiblingRows;

}  // namespace run
