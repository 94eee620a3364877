// Crc16 for every build but the x86-64 host program and the DOS program: the portable routine.
#include "checksum/Crc16.h"

#include "checksum/PortableCrc16.h"

namespace checksum {

std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  return PortableCrc16(seed, data, count);
}

}  // namespace checksum
