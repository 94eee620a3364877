// What each backend supplies to the portable part of the platform layer beyond the services of
// Dos.h and Console.h. Only platform code includes this header.
#pragma once

#include <cstdint>

namespace backend {

// A block of `size` bytes from the backend's heap, or null when it cannot serve the request. The
// failure hook is applied by heap::Request above it.
void* HeapTake(std::uint16_t size);

// Called by runtime::Start before anything else: the backend resets its own per-run state (the
// console kit's is reset by console::Start).
void RuntimeStarting();

}  // namespace backend
