// What the processor the program runs on can do, as the host's side finds it out: a core routine
// with a faster path asks here, and the host backend supplies the answer at link time (a program
// whose core asks nothing links no definition).
#pragma once

namespace processor {

// Whether this processor runs the carry-less Crc16: the PCLMULQDQ and SSE4.1 bits of CPUID leaf
// 1 on x86-64 (with glibc what the C library found at start-up, which costs no CPUID of our
// own); false on any other processor.
bool HasCarrylessMultiply();

}  // namespace processor
