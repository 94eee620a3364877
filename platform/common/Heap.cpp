// The heap request with its failure hook over the backend's heap.
#include "platform/Heap.h"

#include "platform/Backend.h"
#include "platform/Runtime.h"
#include "platform/common/Internal.h"

namespace heap {
namespace {
FailureHook hook = nullptr;
}

FailureHook Hook() {
  return hook;
}
void SetHook(FailureHook newHook) {
  hook = newHook;
}
void ResetHook() {
  hook = nullptr;
}

void* Request(std::uint16_t size) {
  void* block = backend::HeapTake(size);
  if (block != nullptr) return block;
  if (hook != nullptr && hook(size) == kReturnNull) return nullptr;
  runtime::RunTimeError(kHeapOverflowError);
}

}  // namespace heap
