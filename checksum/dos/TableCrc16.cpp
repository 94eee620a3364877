// Crc16 by table lookup, two bytes per step. Let t be the register XORed with the next two bytes,
// the first in its high half. The sixteen bit steps that follow are linear, so the register after
// them is what t's high byte gives after sixteen steps XORed with what its low byte gives after
// eight (the low byte reaches the top eight steps later): two lookups, one table for each.
//
// The register is kept with its two bytes swapped. Then the next two bytes, taken as a
// little-endian word (the first byte low), meet it in one XOR, which the 16-bit processor does
// with one load; and the byte that goes through sixteen steps is the low one. The tables hold
// their registers swapped too, so the loop never swaps; only the seed and the result are.
#include "checksum/dos/TableCrc16.h"

namespace checksum {

namespace {

constexpr unsigned kGenerator = 0x1021u;

// The register after `bits` bit steps from `r` over zero bits: shifted left, 0x1021 XORed in
// whenever a 1 leaves the top.
constexpr unsigned Steps(unsigned r, int bits) {
  for (int bit = 0; bit < bits; ++bit)
    r = ((r & 0x8000u) != 0 ? r << 1 ^ kGenerator : r << 1) & 0xFFFFu;
  return r;
}

constexpr std::uint16_t Swapped(unsigned r) {
  return static_cast<std::uint16_t>((r << 8 | r >> 8) & 0xFFFFu);
}

struct Tables {
  // first[b]: the register, swapped, after sixteen steps from b in the high byte: the first
  // byte of a pair.
  std::uint16_t first[256];
  // second[b]: the same after eight steps: the second byte of a pair, and a byte alone.
  std::uint16_t second[256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    tables.first[b] = Swapped(Steps(b << 8, 16));
    tables.second[b] = Swapped(Steps(b << 8, 8));
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint16_t TableCrc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // The register's high byte in the low half of r.
  std::uint16_t r = Swapped(seed);
  for (const unsigned char* end = p + (count & ~1u); p != end; p += 2) {
    r ^= static_cast<std::uint16_t>(p[0] | p[1] << 8);
    r = kTables.first[r & 0xFFu] ^ kTables.second[r >> 8];
  }
  // An odd count leaves one byte, fetched alone: it meets the register's high byte, whose eight
  // steps the table gives, and the low byte moves up into the high one (the low half of r).
  if ((count & 1u) != 0) r = static_cast<std::uint16_t>(r >> 8 ^ kTables.second[(r ^ *p) & 0xFFu]);
  return Swapped(r);
}

}  // namespace checksum
