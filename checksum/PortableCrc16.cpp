#include "checksum/PortableCrc16.h"

namespace checksum {

namespace {

// The register is kept in an `unsigned` (at least 16 bits) and cut back to 16 bits after each
// step, so the arithmetic is the same whether `int` has 16 or 32 bits. Between steps it never
// holds more than 16 bits, nor a pair or a byte more than 16 or 8.
constexpr unsigned kMask = 0xFFFFu;
constexpr unsigned kGenerator = 0x1021u;
constexpr unsigned kTopBit = 0x8000u;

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

// The register read as a polynomial over GF(2) below the generator's degree 16. One bit step
// with a zero bit multiplies it by x: shifted left, 0x1021 XORed in when a 1 leaves the top.
inline unsigned TimesX(unsigned r) {
  return (r & kTopBit) != 0 ? ((r << 1) ^ kGenerator) & kMask : (r << 1) & kMask;
}

// a times b modulo the generator, b's bits from the top (Horner's rule).
unsigned TimesMod(unsigned a, unsigned b) {
  unsigned product = 0;
  for (unsigned bit = kTopBit; bit != 0; bit >>= 1) {
    product = TimesX(product);
    if ((b & bit) != 0) product ^= a;
  }
  return product;
}

// x to the power `bits` modulo the generator: what a register of 1 holds after that many bit
// steps over zero bits. Squares for each bit of the exponent from the top, times x for each 1.
unsigned PowerOfX(std::uint32_t bits) {
  std::uint32_t top = 1;
  while (top <= bits >> 1) top <<= 1;
  unsigned power = 1;
  for (; top != 0; top >>= 1) {
    power = TimesMod(power, power);
    if ((bits & top) != 0) power = TimesX(power);
  }
  return power;
}

// A long block is covered as kLanes equal runs side by side, each with its own register, so that
// a processor with several arithmetic units works on all of them at once instead of waiting for
// one chain of steps. The CRC is linear: covering run A then run B from register r gives
// (register after A) times x^(8 * length of B) XOR (B covered from register 0). So the first run
// starts from the seed, the others from 0, and the registers are joined in order at the end.
// Shorter blocks do not repay the join and are covered pair by pair.
constexpr unsigned kLanes = 4;
constexpr std::uint16_t kLaneThreshold = 1024;

}  // namespace

std::uint16_t PortableCrc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned crc = seed;
  std::uint16_t rest = count;
  if (count >= kLaneThreshold) {
    // Each run an even number of bytes, so that every fetch is a whole pair.
    const std::uint16_t pairs = static_cast<std::uint16_t>(count / (2 * kLanes));
    const std::uint16_t run = static_cast<std::uint16_t>(2 * pairs);
    unsigned lane[kLanes] = {};
    lane[0] = crc;
    for (std::uint16_t i = 0; i < pairs; ++i, p += 2)
      for (unsigned k = 0; k < kLanes; ++k) lane[k] = PairStep(lane[k], FetchPair(p + k * run));
    const unsigned shift = PowerOfX(8 * static_cast<std::uint32_t>(run));
    crc = lane[0];
    for (unsigned k = 1; k < kLanes; ++k) crc = TimesMod(crc, shift) ^ lane[k];
    p += (kLanes - 1) * run;
    rest = static_cast<std::uint16_t>(count - kLanes * run);
  }
  for (std::uint16_t pairs = static_cast<std::uint16_t>(rest >> 1); pairs != 0; --pairs, p += 2)
    crc = PairStep(crc, FetchPair(p));
  // An odd count leaves one byte, fetched alone: the byte behind the block is never touched.
  if (rest & 1u) crc = ByteStep(crc, *p);
  return static_cast<std::uint16_t>(crc);
}

}  // namespace checksum
