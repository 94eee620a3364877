// Crc16 over a range of any length, for the build tools and the tests: the range is covered in
// pieces that fit Crc16's 16-bit count, each result the next piece's seed. By the chaining of
// Crc16 the result is that of one call over the whole range. Whoever includes this links checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checksum/Crc16.h"

namespace toolcrc {

// The CRC of bytes [begin, end) of `data`, chained onto `crc`.
inline std::uint16_t ChainedCrc16(std::uint16_t crc, const void* data, std::size_t begin,
                                  std::size_t end) {
  constexpr std::size_t kPiece = 0x8000;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (begin < end) {
    const std::size_t piece = end - begin < kPiece ? end - begin : kPiece;
    crc = checksum::Crc16(crc, bytes + begin, static_cast<std::uint16_t>(piece));
    begin += piece;
  }
  return crc;
}

}  // namespace toolcrc
