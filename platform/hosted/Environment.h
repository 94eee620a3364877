// The DOS environment block of a hosted run: the host's environment strings, the PATH value in
// the DOS form of its names, and the running program's DOS name after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dos.h"

namespace hosted {

// The DOS form of the value of the host's PATH: each entry a DOS name, joined with semicolons.
using PathValueForm = std::string (*)(std::string_view hostValue);

// The DOS environment block of the host's environment `strings` (null-terminated list, in the
// code page of the run's names) and of the running program's DOS name: every string NUL-ended,
// the end marker, the count word 1 and the program's name NUL-ended. The first PATH string comes
// first, its value in DOS form (`pathValue`); when it does not fit the block, it keeps the whole
// entries that fit. The other strings follow in their order; one that would take the block past
// dos::kEnvironmentLimit is left out. Empty strings are left out, as they would end the list early.
// An empty environment starts with both bytes of the end marker.
std::vector<std::uint8_t> BuildEnvironmentBlock(const char* const* strings,
                                                std::string_view programName,
                                                PathValueForm pathValue);

// Takes the host's environment (a null-terminated list of NAME=value strings, which must stay
// valid) for the block: EnvironmentOnce builds the block from it at its first call after this.
void TakeEnvironment(const char* const* strings);

// The block that dos::Environment hands out: the one `build` makes of the strings that
// TakeEnvironment took, built once.
using BlockBuilder = std::vector<std::uint8_t> (*)(const char* const* strings);
dos::EnvironmentBlock EnvironmentOnce(BlockBuilder build);

// Replaces the block that EnvironmentOnce hands out by `block`, kept in a block of exactly its
// length (at most 65535 bytes).
void SetEnvironmentBlock(const std::vector<std::uint8_t>& block);

}  // namespace hosted
