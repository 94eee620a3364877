// The heap: blocks requested by size, with a failure hook that decides what a request that cannot
// be served does.
#pragma once

#include <cstdint>

namespace heap {

// Called with the size of a request the heap cannot serve. Answer 1: the request returns null.
// Any other answer, or no hook at all, ends the program with run-time error 203 (heap overflow).
using FailureHook = int (*)(std::uint16_t size);

inline constexpr int kReturnNull = 1;
inline constexpr std::uint8_t kHeapOverflowError = 203;

// The largest heap that the program's memory requirement asks DOS for: the heap of a backend
// whose heap DOS's memory does not bound (the hosted arena, the virtual machine's default).
inline constexpr std::uint32_t kLargestHeap = 122880;

FailureHook Hook();
void SetHook(FailureHook hook);

// A block of `size` bytes, not cleared; see FailureHook for a request that cannot be served.
void* Request(std::uint16_t size);

}  // namespace heap
