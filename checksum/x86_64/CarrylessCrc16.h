// The x86-64 host program's fast path of Crc16, and its choice at start. Only the host program's
// main, the checksum tests and the benchmark include this header.
#pragma once

#include <cstdint>

namespace checksum {

// The same function as Crc16 (see checksum/Crc16.h), computed with carry-less multiplication
// (PCLMULQDQ) on 16-byte lanes. Runs only on a processor with PCLMULQDQ and SSE4.1; blocks of
// fewer than 16 bytes go to PortableCrc16. Reads exactly the `count` bytes from `data`.
std::uint16_t CarrylessCrc16(std::uint16_t seed, const void* data, std::uint16_t count);

// Makes Crc16 take CarrylessCrc16 from now on when the processor has it
// (processor::HasCarrylessMultiply, supplied by the host's side at link time); until then, and on a
// processor without it, Crc16 is PortableCrc16. The host program calls it once at start, before
// the first Crc16. Returns whether the carry-less path was taken.
bool ChooseCrc16();

}  // namespace checksum
