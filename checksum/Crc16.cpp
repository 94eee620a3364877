#include "checksum/Crc16.h"

// Placeholder bit-at-a-time form; replaced by the fast form.
std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint16_t crc = seed;
  for (std::uint16_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}
