// Differential fuzzing of Crc16: the portable routine and the DOS program's table-driven one
// against the bit-step reference, and on x86-64 hosts the carry-less path too; any block, seed
// and split point.
// The block is the tail of libFuzzer's own copy of the input, which ends its heap allocation, so
// the address sanitizer stops any read behind the block; the input's length moves the block's
// alignment.
//
// Input: bytes 0 and 1 the seed (little-endian), bytes 2 and 3 the split point (taken modulo
// the block's length plus one); the rest, up to 65535 bytes, is the block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "checksum/PortableCrc16.h"
#include "checksum/dos/TableCrc16.h"
#include "tests/checksum/BitStepCrc.h"
#if defined(VARNHOLT_CARRYLESS_CRC16)
#include "checksum/x86_64/CarrylessCrc16.h"
#include "platform/Processor.h"
#endif

namespace {

void Check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size - 4 > 65535) return -1;
  const auto seed = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const std::uint8_t* block = data + 4;
  const auto count = static_cast<std::uint16_t>(size - 4);
  const auto split = static_cast<std::uint16_t>((data[2] | data[3] << 8) % (count + 1));
  const auto rest = static_cast<std::uint16_t>(count - split);

  const std::uint16_t expected = checksumtest::BitStepCrc(seed, block, count);
  Check(checksum::PortableCrc16(seed, block, count) == expected,
        "the portable routine agrees with the bit steps");
  Check(checksum::PortableCrc16(checksum::PortableCrc16(seed, block, split), block + split, rest) ==
            expected,
        "the portable routine chains at the split point");
  Check(checksum::TableCrc16(seed, block, count) == expected,
        "the table-driven routine agrees with the bit steps");
  Check(checksum::TableCrc16(checksum::TableCrc16(seed, block, split), block + split, rest) ==
            expected,
        "the table-driven routine chains at the split point");

#if defined(VARNHOLT_CARRYLESS_CRC16)
  static const bool has = processor::HasCarrylessMultiply();
  if (has) {
    Check(checksum::CarrylessCrc16(seed, block, count) == expected,
          "the carry-less path agrees with the bit steps");
    const std::uint16_t head = checksum::CarrylessCrc16(seed, block, split);
    Check(checksum::CarrylessCrc16(head, block + split, rest) == expected,
          "the carry-less path chains at the split point");
  }
#endif
  return 0;
}
