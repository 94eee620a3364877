// processor::HasCarrylessMultiply on the POSIX host: the C library's record of CPUID where it
// keeps one, else one CPUID of our own.
#include "platform/Processor.h"

#if defined(__x86_64__)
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
#endif

namespace processor {

bool HasCarrylessMultiply() {
#if !defined(__x86_64__)
  return false;
#elif defined(VARNHOLT_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
#else
  // Leaf 1 exists on every x86-64 processor, so no query of the highest leaf is needed first.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
#endif
}

}  // namespace processor
