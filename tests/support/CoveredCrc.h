// The CRCs the checksum passes must give, computed apart from the program: the tests' own
// bit-by-bit CRC over what the target table's row covers, seeded as mastered. Whoever includes
// this links integrity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/IntegrityConstants.h"
#include "run/PackageLayout.h"
#include "tests/checksum/BitStepCrc.h"

namespace testsupport {

// The CRC of bytes [from, to) (none when `to` is not past `from`), chained onto `crc`.
inline std::uint16_t Cover(std::uint16_t crc, const std::string& bytes, std::size_t from,
                           std::size_t to) {
  if (to <= from) return crc;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return checksumtest::BitStepCrc(crc, data + from, to - from);
}

// The CRC the pass of sibling file `index` must give for these bytes, when every byte it covers
// is in the file: for a file covered whole the low 16 bits of the size as the count, around the
// window the head and the tail.
inline std::uint16_t ExpectedCrc(int index, const std::string& bytes) {
  const std::uint16_t seed = integrity::kSiblings[index].seed.Bits();
  if (run::kTargets[index].coverage == run::Coverage::kWholeFile)
    return Cover(seed, bytes, 0, bytes.size() & 0xFFFF);
  return Cover(Cover(seed, bytes, 0, run::HeadLength), bytes, run::TailStart, bytes.size());
}

}  // namespace testsupport
