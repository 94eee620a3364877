#include "checksum/Crc16.h"

namespace {

// The register is kept in an `unsigned` (at least 16 bits) and cut back to 16 bits after each
// step, so the arithmetic is the same whether `int` has 16 or 32 bits. Between steps it never
// holds more than 16 bits, nor a pair or a byte more than 16 or 8.
constexpr unsigned kMask = 0xFFFFu;

// The two bytes at `p` as one 16-bit value, the byte at the lower address in the high half: the
// order in which the bytes meet the register. Compilers fetch the pair with one 16-bit access.
inline unsigned FetchPair(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) << 8 | static_cast<unsigned>(p[1]);
}

// Sixteen bit steps at once: the register meets the next two bytes, then is shifted left sixteen
// times, 0x1021 XORed in for every 1 bit that leaves the top. Let t be register ^ pair and q the
// sixteen bits that leave the top, in order. Each XOR of 0x1021 for a bit of q also flips the bits
// 4 and 11 places behind it, so q ^ (q >> 4) ^ (q >> 11) == t; solved for q this is
// t ^ t>>4 ^ t>>8 ^ t>>11 ^ t>>12. What stays in the register is q times 0x1021 within 16 bits:
// q<<12 ^ q<<5 ^ q.
inline unsigned PairStep(unsigned crc, unsigned pair) {
  const unsigned t = crc ^ pair;
  unsigned q = t ^ t >> 4;
  q ^= q >> 8;
  q ^= t >> 11;
  return (q << 12 ^ q << 5 ^ q) & kMask;
}

// Eight bit steps at once for a single byte: the byte meets the high half of the register; x is
// the eight bits that leave the top, found the same way (x ^ x>>4 == high half ^ byte).
inline unsigned ByteStep(unsigned crc, unsigned byte) {
  unsigned x = crc >> 8 ^ byte;
  x ^= x >> 4;
  return (crc << 8 ^ x << 12 ^ x << 5 ^ x) & kMask;
}

}  // namespace

std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned crc = seed;
  for (std::uint16_t pairs = static_cast<std::uint16_t>(count >> 1); pairs != 0; --pairs, p += 2)
    crc = PairStep(crc, FetchPair(p));
  // An odd count leaves one byte, fetched alone: the byte behind the block is never touched.
  if (count & 1u) crc = ByteStep(crc, *p);
  return static_cast<std::uint16_t>(crc);
}
