// The DOS environment block of a hosted run.
#include "platform/hosted/Environment.h"

#include <cstring>

#include "platform/hosted/Memory.h"

namespace hosted {
namespace {

// The block is built when the program first asks for it: a run that finds every file in the
// current directory never needs it. It stays from one run to the next, outside the run's memory.
const char* const* hostEnvironment = nullptr;
bool environmentBuilt = false;
EnvironmentBytes environment;
std::uint16_t environmentLength = 0;

// Appends the bytes of `text` and a NUL.
void Append(EnvironmentBytes& block, std::string_view text) {
  for (char c : text) block.bytes[block.length++] = static_cast<std::uint8_t>(c);
  block.bytes[block.length++] = 0;
}

}  // namespace

void BuildEnvironmentBlock(const char* const* strings, std::string_view programName,
                           PathValueForm pathValue, EnvironmentBytes& block) {
  // The end marker's second NUL, the count word, the program's name and its NUL; one NUL more
  // when no string stands before the marker.
  const std::size_t tail = 1 + 2 + programName.size() + 1;
  block.length = 0;
  auto fits = [&block, tail](std::size_t length) {
    return block.length + length + 1 + tail <= dos::kEnvironmentLimit;
  };

  // PATH first, so that no other string can push it out of the block; a PATH too long for the
  // block keeps the whole entries that fit, in their order.
  const char* const* path = nullptr;
  for (const char* const* string = strings; string != nullptr && *string != nullptr; ++string) {
    if (std::strncmp(*string, "PATH=", 5) == 0) {
      path = string;
      break;
    }
  }
  if (path != nullptr) {
    const std::string_view hostValue(*path + 5);
    ArenaText value(PathValueRoom(hostValue.size()));
    pathValue(hostValue, value);
    FixedText<dos::kEnvironmentLimit> text;
    text.Append("PATH=");
    if (fits(5 + value.Size())) {
      text.Append(value);
    } else {
      std::string_view entries(value);
      bool first = true;
      while (!entries.empty()) {
        std::size_t semicolon = entries.find(';');
        std::string_view entry = Prefix(entries, semicolon);
        if (fits(text.Size() + (first ? 0 : 1) + entry.size())) {
          if (!first) text.Append(';');
          text.Append(entry);
          first = false;
        }
        if (semicolon == std::string_view::npos) break;
        entries.remove_prefix(semicolon + 1);
      }
    }
    Append(block, text);
  }

  for (const char* const* string = strings; string != nullptr && *string != nullptr; ++string) {
    std::string_view text(*string);
    if (string == path || text.empty() || !fits(text.size())) continue;
    Append(block, text);
  }
  if (block.length == 0) block.bytes[block.length++] = 0;
  block.bytes[block.length++] = 0;
  block.bytes[block.length++] = 1;  // the count word, low byte first
  block.bytes[block.length++] = 0;
  Append(block, programName);
}

void TakeEnvironment(const char* const* strings) {
  hostEnvironment = strings;
  environmentBuilt = false;
}

dos::EnvironmentBlock EnvironmentOnce(BlockBuilder build) {
  if (!environmentBuilt) {
    build(hostEnvironment, environment);
    SetEnvironmentBlock(environment.bytes, environment.length);
  }
  return {environment.bytes, environmentLength};
}

void SetEnvironmentBlock(const std::uint8_t* bytes, std::size_t length) {
  if (length > 0xFFFF) length = 0xFFFF;
  if (bytes != environment.bytes) std::memmove(environment.bytes, bytes, length);
  environmentLength = static_cast<std::uint16_t>(length);
  environmentBuilt = true;
}

}  // namespace hosted
