// Reads records from standard input until it ends, each a 16-bit seed and a 16-bit count (both
// little-endian) followed by count bytes, and prints Crc16 of each record as four hex digits on
// a line of its own. Every block sits at the very end of an allocation of exactly its size, so
// that the sanitizers catch a read behind it. Exit code 1 on a truncated record.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "checksum/Crc16.h"

namespace {

bool ReadExactly(void* to, std::size_t size) {
  return std::fread(to, 1, size, stdin) == size;
}

}  // namespace

int main() {
  unsigned char head[4];
  for (;;) {
    const std::size_t got = std::fread(head, 1, sizeof head, stdin);
    if (got == 0 && std::feof(stdin)) return 0;
    if (got != sizeof head) break;
    const auto seed = static_cast<std::uint16_t>(head[0] | head[1] << 8);
    const auto count = static_cast<std::uint16_t>(head[2] | head[3] << 8);
    std::unique_ptr<unsigned char[]> block(new unsigned char[count]);
    if (!ReadExactly(block.get(), count)) break;
    std::printf("%04X\n", static_cast<unsigned>(checksum::Crc16(seed, block.get(), count)));
  }
  std::fprintf(stderr, "crc16_probe: truncated record\n");
  return 1;
}
