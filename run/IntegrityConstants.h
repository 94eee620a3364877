// The integrity constants of the package: each sibling file's seed, expected CRC and expected
// size, and the stored size of the program's own file. They are never typed in: the build masters
// them from the package folder (tools/master) into a generated source of the `integrity` library.
#pragma once

#include <cstdint>

namespace integrity {

struct SiblingConstants {
  std::uint16_t seed;
  std::uint16_t crc;
  std::int32_t size;
};

// In target-table order: PELTIMOR.EXE, GRANDEL.EXE, HOSKVIRE.EXE (the last one's crc covers
// the first HeadLength bytes and the bytes from TailStart on, chained).
extern const SiblingConstants kSiblings[3];

// The stored size of the program's own file, read from the marked slot (a volatile read so that
// a value written into the linked file after linking is the one the program sees).
std::int32_t StoredOwnSize();

}  // namespace integrity
