// What each backend supplies to the portable part of the platform layer beyond the services of
// Dos.h and Console.h. Only platform code includes this header.
#pragma once

#include <cstdint>

namespace backend {

// A block of `size` bytes from the backend's heap, or null when it cannot serve the request. The
// failure hook is applied by heap::Request above it.
void* HeapTake(std::uint16_t size);

// Whether the file open on the DOS handle changed while the program read it: is it no longer the
// one its open found? 0 with the answer in `changed`, or the DOS error of a check that could not
// be made (`changed` true). A host that other programs share can see a file written while the
// program reads it; there the backend compares what the open found (the size and the times of the
// last change) with what the host says now. A host that cannot say fails the check as it fails a
// read: an ordinary error gives its DOS error, a device-level one meets the critical-error routine
// first (one that it ignores gives 0, `changed` true, and the latch holds it). On DOS nothing but
// the program runs, and the answer is 0, `changed` false.
std::uint16_t ChangedWhileRead(std::uint16_t handle, bool& changed);

// Called by runtime::Start before anything else: the backend resets its own per-run state (the
// console kit's is reset by console::Start).
void RuntimeStarting();

}  // namespace backend
