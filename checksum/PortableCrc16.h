// The tableless CRC-16 routine that every build has. Only the checksum subsystem, its tests and
// its benchmark include this header; everyone else calls Crc16.
#pragma once

#include <cstdint>

namespace checksum {

// The same function as Crc16 (see checksum/Crc16.h), computed two bytes per step without a
// lookup table. It is Crc16 itself in the core, the tests, the tools and the Windows program, and
// the fallback of the x86-64 host program on a processor without carry-less multiplication.
std::uint16_t PortableCrc16(std::uint16_t seed, const void* data, std::uint16_t count);

}  // namespace checksum
