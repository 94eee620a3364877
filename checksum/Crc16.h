// The seeded CRC-16 of the level 2 check.
#pragma once

#include <cstdint>

namespace checksum {

// The CRC-16 with the generator polynomial 0x1021, most significant bit first, of `count` bytes
// from `data`, starting from `seed` instead of a fixed initial value: no reflection, no final
// XOR. Covering a block in pieces, each result passed as the next seed, equals covering it at
// once. A count of 0 returns the seed.
std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count);

}  // namespace checksum
