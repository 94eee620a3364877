// The run's memory: a chain of blocks from the host, each at least twice the one before.
#include "platform/hosted/Memory.h"

#include "platform/hosted/Os.h"
#include "platform/hosted/Text.h"

namespace hosted {
namespace {

constexpr std::size_t kAlignment = 16;
constexpr std::size_t kFirstBlock = 64 * 1024;

// Each block starts with the link to the one taken before it and its own size.
struct Block {
  Block* previous;
  std::size_t size;
};
constexpr std::size_t kHeader = (sizeof(Block) + kAlignment - 1) & ~(kAlignment - 1);

Block* last = nullptr;
unsigned char* next = nullptr;  // the first free byte of the last block
std::size_t left = 0;           // free bytes behind it
std::size_t taken = 0;          // bytes of every block taken
std::size_t limit = 0;

[[noreturn]] void OutOfMemory() {
  os::Refuse(kOutOfMemory);
}

}  // namespace

void* Take(std::size_t bytes) {
  bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  if (bytes > left) {
    std::size_t size = last == nullptr ? kFirstBlock : 2 * last->size;
    while (size - kHeader < bytes) size *= 2;
    if (limit != 0 && size > limit - taken) OutOfMemory();
    void* memory = os::TakeMemory(size);
    if (memory == nullptr) OutOfMemory();
    Block* block = static_cast<Block*>(memory);
    *block = {last, size};
    last = block;
    taken += size;
    next = static_cast<unsigned char*>(memory) + kHeader;
    left = size - kHeader;
  }
  void* served = next;
  next += bytes;
  left -= bytes;
  return served;
}

std::string_view Keep(std::string_view text) {
  char* copy = static_cast<char*>(Take(text.size() + 1));
  for (std::size_t i = 0; i < text.size(); ++i) copy[i] = text[i];
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

void ReleaseMemory() {
  while (last != nullptr) {
    Block* block = last;
    last = block->previous;
    os::GiveMemory(block, block->size);
  }
  next = nullptr;
  left = 0;
  taken = 0;
}

void LimitMemory(std::size_t bytes) {
  limit = bytes;
}

ArenaText::ArenaText(std::size_t room) : Text(static_cast<char*>(Take(room + 1)), room) {}

}  // namespace hosted
