// The DOS environment block of a hosted run: the host's environment strings, the PATH value in
// the DOS form of its names, and the running program's DOS name after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Dos.h"
#include "platform/hosted/Text.h"

namespace hosted {

// Appends the DOS form of the value of the host's PATH to `value`: each entry a DOS name, joined
// with semicolons. `value` has room for the longest form of any value of the length of
// `hostValue` (PathValueRoom).
using PathValueForm = void (*)(std::string_view hostValue, Text& value);

// Room for the DOS form of a PATH value of `hostLength` bytes: each byte one character, and each
// entry at most "C:" and a separator or "." more.
inline std::size_t PathValueRoom(std::size_t hostLength) {
  return 4 * hostLength + 4;
}

// A DOS environment block as it is built: room for the strings up to dos::kEnvironmentLimit and
// the program's name after them.
struct EnvironmentBytes {
  static constexpr std::size_t kRoom = dos::kEnvironmentLimit + kLongestPath + 8;
  std::uint8_t bytes[kRoom];
  std::size_t length = 0;
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes), length}; }
};

// The DOS environment block of the host's environment `strings` (null-terminated list, in the
// code page of the run's names) and of the running program's DOS name: every string NUL-ended,
// the end marker, the count word 1 and the program's name NUL-ended. The first PATH string comes
// first, its value in DOS form (`pathValue`); when it does not fit the block, it keeps the whole
// entries that fit. The other strings follow in their order; one that would take the block past
// dos::kEnvironmentLimit is left out. Empty strings are left out, as they would end the list early.
// An empty environment starts with both bytes of the end marker.
void BuildEnvironmentBlock(const char* const* strings, std::string_view programName,
                           PathValueForm pathValue, EnvironmentBytes& block);

// Takes the host's environment (a null-terminated list of NAME=value strings, which must stay
// valid) for the block: EnvironmentOnce builds the block from it at its first call after this.
void TakeEnvironment(const char* const* strings);

// The block that dos::Environment hands out: the one `build` makes of the strings that
// TakeEnvironment took, built once.
using BlockBuilder = void (*)(const char* const* strings, EnvironmentBytes& block);
dos::EnvironmentBlock EnvironmentOnce(BlockBuilder build);

// Replaces the block that EnvironmentOnce hands out by the `length` bytes at `bytes` (at most
// 65535 of them are kept).
void SetEnvironmentBlock(const std::uint8_t* bytes, std::size_t length);

}  // namespace hosted
