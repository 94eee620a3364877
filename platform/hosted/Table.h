// The view's tables: records by a key, in the run's memory (hosted/Memory.h), found by hashing
// with linear probing. A table grows to twice its slots when half of them are taken; the old
// slots stay in the run's memory until the view is reset (no record is moved: a slot holds the
// record's address, so that a pointer to a record stays good for the run).
//
// A text key is kept in the run's memory when its record is added; an identity key is a value.
// Records are plain values (trivially copyable), made when added and then changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "platform/hosted/Memory.h"

namespace hosted {

// Mixes a 64-bit word into a hash (a multiply and a shift, as in a murmur finaliser).
inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
  return hash ^ (hash >> 32);
}

struct TextKey {
  using Key = std::string_view;
  // Eight bytes a step: the keys are host paths, most of them tens of bytes long.
  static std::uint64_t Hash(std::string_view key) {
    std::uint64_t hash = 0x9E3779B97F4A7C15u ^ key.size();
    const char* at = key.data();
    std::size_t left = key.size();
    for (; left >= 8; left -= 8, at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      hash = Mix(hash, word);
    }
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < left; ++i)
      rest |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return Mix(hash, rest);
  }
  static std::string_view Stored(std::string_view key) { return Keep(key); }
};

template <class Identity>
struct IdentityKey {
  using Key = Identity;
  static std::uint64_t Hash(const Identity& key) { return Mix(Mix(0, key.volume), key.file); }
  static Identity Stored(const Identity& key) { return key; }
};

template <class Keys, class Record>
class Table {
  static_assert(std::is_trivially_copyable_v<Record>, "a record is a plain value");

 public:
  using Key = typename Keys::Key;

  struct Entry {
    Key key;
    Record record;
  };

  // The record under `key`, null when there is none.
  Record* Find(const Key& key) const { return Find(key, Keys::Hash(key)); }

  // The record under `key`: the one there, or `made` added under it (`added` says which).
  Record& Add(const Key& key, const Record& made, bool* added = nullptr) {
    const std::uint64_t hash = Keys::Hash(key);
    if (Record* there = Find(key, hash)) {
      if (added != nullptr) *added = false;
      return *there;
    }
    if (2 * (count_ + 1) > capacity_) Grow();
    Entry* entry = new (Take(sizeof(Entry))) Entry{Keys::Stored(key), made};
    Place({hash, entry});
    ++count_;
    if (added != nullptr) *added = true;
    return entry->record;
  }

  std::size_t Size() const { return count_; }

  // Calls `visit(key, record)` for each record, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (std::size_t at = 0; at < capacity_; ++at)
      if (slots_[at].entry != nullptr) visit(slots_[at].entry->key, slots_[at].entry->record);
  }

 private:
  // A slot keeps its entry's hash, so that a probe passes other keys without reading them and
  // growing hashes nothing again.
  struct Slot {
    std::uint64_t hash;
    Entry* entry;
  };

  Record* Find(const Key& key, std::uint64_t hash) const {
    if (slots_ == nullptr) return nullptr;
    for (std::size_t at = hash & (capacity_ - 1);; at = (at + 1) & (capacity_ - 1)) {
      const Slot& slot = slots_[at];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->key == key) return &slot.entry->record;
    }
  }

  void Place(const Slot& slot) {
    std::size_t at = slot.hash & (capacity_ - 1);
    while (slots_[at].entry != nullptr) at = (at + 1) & (capacity_ - 1);
    slots_[at] = slot;
  }

  void Grow() {
    Slot* old = slots_;
    std::size_t oldCapacity = capacity_;
    capacity_ = capacity_ == 0 ? 16 : 2 * capacity_;
    slots_ = static_cast<Slot*>(Take(capacity_ * sizeof(Slot)));
    for (std::size_t at = 0; at < capacity_; ++at) slots_[at] = {0, nullptr};
    for (std::size_t at = 0; at < oldCapacity; ++at)
      if (old[at].entry != nullptr) Place(old[at]);
  }

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
};

}  // namespace hosted
