// Crc16 of the x86-64 host program: the carry-less path once ChooseCrc16 has found the processor
// able to run it (processor::HasCarrylessMultiply, which the host's side supplies), the portable
// routine before that and on any other processor.
#include "checksum/Crc16.h"

#include "checksum/PortableCrc16.h"
#include "checksum/x86_64/CarrylessCrc16.h"
#include "platform/Processor.h"

namespace checksum {

namespace {

// Set once, at start, by ChooseCrc16; read by every Crc16 after it.
bool carryless = false;

}  // namespace

bool ChooseCrc16() {
  carryless = processor::HasCarrylessMultiply();
  return carryless;
}

std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  return carryless ? CarrylessCrc16(seed, data, count) : PortableCrc16(seed, data, count);
}

}  // namespace checksum
