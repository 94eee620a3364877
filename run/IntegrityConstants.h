// The integrity constants of the package: each sibling file's seed, expected CRC and expected
// size, and the stored size of the program's own file. They are never typed in: the build masters
// them from the package folder (tools/master) into a generated source of the `integrity` library.
#pragma once

#include <cstdint>

#include "checksum/Crc16.h"
#include "run/PackageLayout.h"

namespace integrity {

struct SiblingConstants {
  checksum::CrcValue seed;
  checksum::CrcValue crc;
  std::int32_t size;
};

// In the order of the target table (run/PackageLayout.h); each crc covers what the row's pass
// covers (for the row around the window the first HeadLength bytes and the bytes from TailStart
// on, chained).
extern const SiblingConstants kSiblings[run::kSiblingCount];

// The stored size of the program's own file, read from the marked slot (a volatile read so that
// a value written into the linked file after linking is the one the program sees).
std::int32_t StoredOwnSize();

}  // namespace integrity
