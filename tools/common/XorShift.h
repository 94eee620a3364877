// The bytes of the sample package and of the tests' generated files: a 32-bit xorshift generator,
// the same sequence from the same seed on every machine.
#pragma once

#include <cstdint>

namespace toolfiles {

class XorShift {
 public:
  explicit XorShift(std::uint32_t seed) : state_(seed) {}

  // The next state's top byte.
  std::uint8_t NextByte() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

}  // namespace toolfiles
