// The reference of Crc16 for its tests and its fuzz target: the function written the slow way,
// one bit step at a time. The byte meets the register's high half, then eight shifts, 0x1021
// XORed in whenever a 1 leaves the top.
#pragma once

#include <cstddef>
#include <cstdint>

namespace checksumtest {

inline std::uint16_t BitStepCrc(std::uint16_t seed, const unsigned char* data, std::size_t count) {
  unsigned crc = seed;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= static_cast<unsigned>(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1 ^ 0x1021u) : crc << 1;
    crc &= 0xFFFFu;
  }
  return static_cast<std::uint16_t>(crc);
}

}  // namespace checksumtest
