// The real-mode machine as the DOS backend reaches it: far memory through the FS register, the
// I/O ports, and the segments the program was loaded into. Only the DOS backend includes this.
//
// The program is built in the small model: one code segment (CS) and one data segment, with
// DS = SS = ES for the whole run. The compiler knows no far pointers, so everything outside the
// data segment (video memory, the BIOS data area, the PSP, the environment block) is reached
// here through FS, which compiled code never uses; ES is never changed outside an asm statement
// that puts it back.
#pragma once

#include <cstdint>

namespace realmode {

// The segment of the BIOS data area.
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

inline std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

inline void PokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}

inline std::uint8_t InByte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutByte(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t DataSegment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline std::uint16_t CodeSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// A near pointer of the data segment from its 16-bit offset, and back.
inline void* Near(std::uint16_t offset) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset));
}
inline std::uint16_t OffsetOf(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace realmode

// Set by the start-up code before anything else runs: the program segment prefix's segment.
extern "C" std::uint16_t dosPspSegment;
