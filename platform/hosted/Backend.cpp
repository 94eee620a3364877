// The heap and the per-run reset of a hosted run.
#include "platform/Backend.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTED_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define HOSTED_ASAN 1
#endif
#ifdef HOSTED_ASAN
#include <sanitizer/asan_interface.h>
#else
// Without the address sanitizer (and perhaps without its headers) the arena is not poisoned.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include <cstddef>

#include "platform/Heap.h"
#include "platform/hosted/View.h"

namespace hosted {
namespace {

// The heap is a fixed arena of the largest heap the program's DOS memory requirement asks for,
// served by bump allocation. Under the address sanitizer the arena is poisoned except for the
// blocks served, so that a read or write past a block is caught as with a block of its own.
constexpr std::size_t kArenaSize = heap::kLargestHeap;
constexpr std::size_t kAlignment = 16;
alignas(kAlignment) unsigned char arena[kArenaSize];
std::size_t used = 0;

void ResetArena() {
  used = 0;
  ASAN_POISON_MEMORY_REGION(arena, kArenaSize);
}

}  // namespace
}  // namespace hosted

namespace backend {

void* HeapTake(std::uint16_t size) {
  if (size > hosted::kArenaSize - hosted::used) return nullptr;
  // Nothing served yet (also before the first run's reset): the whole arena is unused.
  if (hosted::used == 0) ASAN_POISON_MEMORY_REGION(hosted::arena, hosted::kArenaSize);
  void* block = hosted::arena + hosted::used;
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  std::size_t taken =
      (static_cast<std::size_t>(size) + hosted::kAlignment - 1) & ~(hosted::kAlignment - 1);
  hosted::used =
      taken < hosted::kArenaSize - hosted::used ? hosted::used + taken : hosted::kArenaSize;
  return block;
}

void RuntimeStarting() {
  hosted::ResetArena();
  hosted::ResetView();
}

}  // namespace backend
