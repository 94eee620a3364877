// Crc16 of the x86-64 host program: the carry-less path once ChooseCrc16 has found the processor
// able to run it, the portable routine before that and on any other processor.
#include "checksum/Crc16.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// The C library has run CPUID at start-up already and keeps what it found; asking it costs no
// CPUID of our own (on a virtual machine each one traps to the hypervisor). The header's inline
// functions are written in C (_Bool), so it is read with C++'s bool in that name's place.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VARNHOLT_LIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif

#include "checksum/PortableCrc16.h"
#include "checksum/x86_64/CarrylessCrc16.h"

namespace checksum {

namespace {

// Set once, at start, by ChooseCrc16; read by every Crc16 after it.
bool carryless = false;

}  // namespace

bool ProcessorHasCarryless() {
#ifdef VARNHOLT_LIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
#else
  // Leaf 1 exists on every x86-64 processor, so no query of the highest leaf is needed first.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
#endif
}

bool ChooseCrc16() {
  carryless = ProcessorHasCarryless();
  return carryless;
}

std::uint16_t Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  return carryless ? CarrylessCrc16(seed, data, count) : PortableCrc16(seed, data, count);
}

}  // namespace checksum
