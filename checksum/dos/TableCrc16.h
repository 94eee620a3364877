// The table-driven routine of the DOS program. Only the checksum subsystem, its tests and the
// fuzz target include this header; everyone else calls Crc16.
#pragma once

#include <cstdint>

namespace checksum {

// The same function as Crc16 (see checksum/Crc16.h), computed two bytes per step with two tables
// of 256 16-bit words, which the compiler computes. It is Crc16 in the DOS program; every other
// build runs it only in the tests. Reads exactly the `count` bytes from `data`.
std::uint16_t TableCrc16(std::uint16_t seed, const void* data, std::uint16_t count);

}  // namespace checksum
