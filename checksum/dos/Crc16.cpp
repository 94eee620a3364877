// Crc16 of the DOS program: the table-driven routine. The portable routine is made for 32-bit
// processors, whose several arithmetic units work on its four runs at once; the DOS program runs
// in 16-bit real mode, where every instruction counts alike (DOSBox at its default speed executes
// about three million a second), and there two lookups per pair of bytes take about a third of
// the portable routine's instructions, at the price of 1 KiB of tables in the image.
#include "checksum/Crc16.h"

#include "checksum/dos/TableCrc16.h"

namespace checksum {

std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  return TableCrc16(seed, data, count);
}

}  // namespace checksum
