// The seeded CRC-16 of the level 2 check.
#pragma once

#include <cstdint>

namespace checksum {

// The CRC-16 with the generator polynomial 0x1021, most significant bit first, of `count` bytes
// from `data`, starting from `seed` instead of a fixed initial value: no reflection, no final
// XOR. Covering a block in pieces, each result passed as the next seed, equals covering it at
// once. A count of 0 returns the seed.
std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count);

// A CRC-16 as the run keeps it: the CRC that a pass gave or that was mastered, or the seed that a
// pass starts from (which a CRC is to the piece after it). It is compared, and chained on by
// Crc16, never counted with; it is made from its 16 bits alone and explicitly, so that no size or
// count turns into one unseen.
class CrcValue {
 public:
  constexpr CrcValue() = default;
  constexpr explicit CrcValue(std::uint16_t bits) : bits_(bits) {}
  constexpr std::uint16_t Bits() const { return bits_; }
  constexpr bool operator==(const CrcValue&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

// Crc16 of `count` bytes from `data`, chained onto `crc`.
inline CrcValue Chain(CrcValue crc, const void* data, std::uint16_t count) {
  return CrcValue(Crc16(crc.Bits(), data, count));
}

}  // namespace checksum
