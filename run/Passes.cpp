#include "run/Passes.h"

#include "checksum/Crc16.h"
#include "fileaccess/CheckedFile.h"
#include "platform/BlockFile.h"
#include "platform/Console.h"
#include "platform/ExitCodes.h"
#include "platform/Heap.h"
#include "platform/Runtime.h"
#include "run/IntegrityConstants.h"

namespace run {

namespace {

// WorkBuffer and WorkBufferSize: null and the largest size as the program is loaded, set once by
// AllocateWorkBuffer.
std::uint8_t* workBuffer = nullptr;
std::uint16_t workBufferSize = kLargestWorkBuffer;

int ReturnNull(std::uint16_t /*size*/) {
  return heap::kReturnNull;
}

// Reads `count` bytes from the file's position through the work buffer and chains their CRC onto
// `crc`. The bytes come in pieces of at most WorkBufferSize, so that no read and no Crc16 goes
// beyond the buffer whatever the count; by the chaining of Crc16 the result is that of one read
// of `count` bytes. A read at the end of the file delivers fewer bytes; the CRC still covers the
// whole piece, the rest of the buffer as it was.
// A count of 0 still makes its one (empty) read, as every range of a pass is read once.
std::uint16_t CoverFromFile(filelayer::BlockFile& file, std::int32_t count, std::uint16_t crc) {
  do {
    const std::uint16_t piece =
        count < workBufferSize ? static_cast<std::uint16_t>(count) : workBufferSize;
    fileaccess::CheckedRead(file, workBuffer, piece);
    count -= piece;
    crc = checksum::Crc16(crc, workBuffer, piece);
  } while (count > 0);
  return crc;
}

}  // namespace

std::uint16_t WorkBufferSize() {
  return workBufferSize;
}

void ResetWorkBuffer() {
  workBuffer = nullptr;
  workBufferSize = kLargestWorkBuffer;
}

bool TryAllocate(void*& block, std::uint16_t size) {
  const heap::FailureHook previous = heap::Hook();
  heap::SetHook(ReturnNull);
  block = heap::Request(size);
  heap::SetHook(previous);
  return block != nullptr;
}

void AllocateWorkBuffer() {
  void* block = nullptr;
  while (!TryAllocate(block, workBufferSize)) {
    if (workBufferSize <= kSmallestWorkBuffer) {
      // Not even the smallest buffer: no pass can run, so the run ends here.
      console::Write("Not enough memory to verify the package files.");
      console::EndLine();
      runtime::Exit(runtime::kNotEnoughMemoryExit);
    }
    workBufferSize = static_cast<std::uint16_t>(workBufferSize - kWorkBufferStep);
  }
  workBuffer = static_cast<std::uint8_t*>(block);
}

void WholeFilePass(TargetFile& target, checksum::CrcValue seed) {
  if (!target.Found) return;
  filelayer::BlockFile file;
  fileaccess::CheckedOpen(file, target.Name, false);
  target.Crc =
      checksum::CrcValue(CoverFromFile(file, static_cast<std::uint16_t>(target.Size), seed.Bits()));
  target.ChangedWhileRead = fileaccess::CheckedChangedWhileRead(file);
  fileaccess::CheckedClose(file);
}

void WindowedPass(TargetFile& target, checksum::CrcValue seed) {
  if (!target.Found) return;
  filelayer::BlockFile file;
  fileaccess::CheckedOpen(file, target.Name, false);
  target.Crc = checksum::CrcValue(CoverFromFile(file, HeadLength, seed.Bits()));
  fileaccess::CheckedSeek(file, TailStart);
  // The tail count is 16-bit: for a file shorter than TailStart it is 65536 minus the shortfall.
  const auto tail = static_cast<std::uint16_t>(static_cast<std::uint32_t>(target.Size) -
                                               static_cast<std::uint32_t>(TailStart));
  target.Crc = checksum::CrcValue(CoverFromFile(file, tail, target.Crc.Bits()));
  target.ChangedWhileRead = fileaccess::CheckedChangedWhileRead(file);
  DecideLevels(target, integrity::kSiblings[kWindowedTarget]);
  fileaccess::CheckedClose(file);
}

void DecideLevels(TargetFile& target, const integrity::SiblingConstants& stored) {
  target.CrcOk = !target.ChangedWhileRead && target.Crc == stored.crc;
  target.SizeOk = target.Size == stored.size;
}

namespace {

// The passes of the rows: a whole file's pass and then its levels, or the pass around the window,
// which decides them itself.
void WholeFileRow(TargetFile& target, const integrity::SiblingConstants& stored) {
  WholeFilePass(target, stored.seed);
  DecideLevels(target, stored);
}

void WindowedRow(TargetFile& target, const integrity::SiblingConstants& stored) {
  WindowedPass(target, stored.seed);
}

constexpr SiblingRows RowsOfTheTargetTable() {
  SiblingRows rows{};
  for (int i = 0; i < kSiblingCount; ++i) {
    rows.row[i] = {kTargets[i].name,
                   kTargets[i].coverage == Coverage::kWholeFile ? WholeFileRow : WindowedRow,
                   &integrity::kSiblings[i]};
  }
  return rows;
}

}  // namespace

constinit const SiblingRows kSiblingRows = RowsOfTheTargetTable();

}  // namespace run
