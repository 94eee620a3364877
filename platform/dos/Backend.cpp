// The program's memory on real DOS, its heap, and the memory routines the compiler may call.
//
// The start-up code (Start.S) has set DS = SS = ES to the data segment, the stack pointer to the
// top of the stack with the high half of ESP zero, cleared the bss and painted both stacks; then
// it calls DosMain, the program's entry, which starts the memory here first. The data segment is
// laid out by the linker script:
//   data and bss | critical-error stack | stack | environment copy | heap ...
// and the heap ends at the top of the program's memory (PSP:0002) or at the segment's end,
// whichever comes first.
#include "platform/Backend.h"

#include "platform/ExitCodes.h"

#include "platform/dos/DosBackend.h"
#include "platform/dos/RealMode.h"

extern "C" {
// Placed by the linker script.
extern std::uint8_t dosStackBottom[];
extern std::uint8_t dosStackTop[];
extern std::uint8_t dosCriticalStackBottom[];
extern std::uint8_t dosCriticalStackTop[];
extern std::uint8_t dosHeapStart[];
}

// The exit code of the start-up code's refusal before a 386, read by Start.S.
extern "C" [[gnu::used]] const std::uint8_t kDosOldProcessorExit = runtime::kOldProcessorExit;

namespace {

std::uint16_t heapBase = 0;
std::uint16_t heapNext = 0;
std::uint32_t heapEnd = 0;  // up to 0x10000, one past the segment's last byte

// The byte the start-up code paints the stacks with; the deepest use is where it stops.
constexpr std::uint8_t kStackPaint = 0xA5;

}  // namespace

namespace dosbackend {

// The bytes of a painted stack that were ever used: from its top down to the lowest byte that
// no longer holds the paint.
std::uint16_t StackUsed(const std::uint8_t* bottom, const std::uint8_t* top) {
  const std::uint8_t* p = bottom;
  while (p < top && *p == kStackPaint) ++p;
  return static_cast<std::uint16_t>(top - p);
}
std::uint16_t MainStackUsed() {
  return StackUsed(dosStackBottom, dosStackTop);
}
std::uint16_t CriticalStackUsed() {
  return StackUsed(dosCriticalStackBottom, dosCriticalStackTop);
}

void StartMemory() {
  // PSP:0002 is the segment just past the program's memory; the data segment ends there or at
  // 64 KiB, whichever comes first.
  const std::uint16_t memoryTop = realmode::PeekWord(dosPspSegment, 2);
  const std::uint16_t data = realmode::DataSegment();
  const std::uint32_t paragraphs = memoryTop > data ? memoryTop - data : 0;
  std::uint32_t end = paragraphs >= 0x1000 ? 0x10000 : paragraphs << 4;
  const std::uint16_t start = realmode::OffsetOf(dosHeapStart);
  if (end < start) end = start;
  const std::uint16_t copied =
      dosbackend::CopyEnvironment(dosHeapStart, static_cast<std::uint16_t>(end - start));
  heapBase = static_cast<std::uint16_t>((start + copied + 1) & ~1U);
  if (heapBase > end) heapBase = static_cast<std::uint16_t>(end);
  heapEnd = end;
}

}  // namespace dosbackend

namespace backend {

// A bump heap over the rest of the data segment: blocks are never given back.
void* HeapTake(std::uint16_t size) {
  if (size > heapEnd - heapNext) return nullptr;
  void* block = realmode::Near(heapNext);
  const std::uint32_t next = (static_cast<std::uint32_t>(heapNext) + size + 1) & ~1U;
  heapNext = static_cast<std::uint16_t>(next < heapEnd ? next : heapEnd);
  return block;
}

// Nothing but the program runs on DOS: no file changes while it is open.
std::uint16_t ChangedWhileRead(std::uint16_t /*handle*/, bool& changed) {
  changed = false;
  return 0;
}

void RuntimeStarting() {
  heapNext = heapBase;
}

}  // namespace backend

// What the compiler may call even in freestanding code. ES is the data segment, so the string
// instructions reach the data segment on both sides.
extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  void* result = to;
  asm volatile("cld\n\trep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from || static_cast<const char*>(from) + count <= static_cast<char*>(to))
    return memcpy(to, from, count);
  void* result = to;
  void* last = static_cast<char*>(to) + count - 1;
  const void* lastFrom = static_cast<const char*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(last), "+S"(lastFrom), "+c"(count) : : "memory");
  return result;
}

void* memset(void* to, int value, std::size_t count) {
  void* result = to;
  asm volatile("cld\n\trep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(a);
  const auto* q = static_cast<const std::uint8_t*>(b);
  for (std::size_t i = 0; i < count; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}
}
