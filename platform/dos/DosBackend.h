// The real-mode backend's own interface: the start-up step that the program's entry runs before
// the program, and the pieces that the backend's files share. Only the DOS backend and the DOS
// program's entry include this header.
#pragma once

#include <cstdint>

namespace dosbackend {

// The program's memory at start: the environment block copied to the start of the heap area,
// then the heap over the rest of the data segment, up to the top of the program's memory
// (PSP:0002) or the segment's end, whichever comes first.
void StartMemory();

// Copies the used part of the environment block into `room` bytes at `into`, bounded by the
// block's own memory-block size: the strings up to the empty one, then the count word and the
// program's path when the block holds them. Returns the bytes copied.
std::uint16_t CopyEnvironment(std::uint8_t* into, std::uint16_t room);

// The bytes of the main and the critical-error stack that were ever used (the stack probe's
// figures).
std::uint16_t MainStackUsed();
std::uint16_t CriticalStackUsed();

#ifdef VARNHOLT_DOS_STACK_PROBE
// The stack probe's report at the program's end also gives the work buffer's size, which the
// program's entry hands in as `bufferSize` (the backend knows nothing of the run).
void ProbeReportsBufferSize(std::uint16_t (*bufferSize)());
#endif

}  // namespace dosbackend
