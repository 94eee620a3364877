// What each backend supplies to the portable part of the platform layer beyond the services of
// Dos.h and Console.h. Only platform code includes this header.
#pragma once

#include <cstdint>

namespace backend {

// A block of `size` bytes from the backend's heap, or null when it cannot serve the request. The
// failure hook is applied by heap::Request above it.
void* HeapTake(std::uint16_t size);

// Whether the file open on the DOS handle changed while the program read it: is it no longer the
// one its open found? A host that other programs share can see a file written while the program
// reads it; there the backend compares what the open found (the size and the times of the last
// change) with what the host says now, and answers true when they differ or the host cannot say.
// On DOS nothing but the program runs, and the answer is false.
bool ChangedWhileRead(std::uint16_t handle);

// Called by runtime::Start before anything else: the backend resets its own per-run state (the
// console kit's is reset by console::Start).
void RuntimeStarting();

}  // namespace backend
