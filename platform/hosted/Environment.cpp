// The DOS environment block of a hosted run.
#include "platform/hosted/Environment.h"

#include <cstring>
#include <memory>

namespace hosted {
namespace {

// The block is built when the program first asks for it: a run that finds every file in the
// current directory never needs it.
const char* const* hostEnvironment = nullptr;
bool environmentBuilt = false;
std::unique_ptr<std::uint8_t[]> environmentBytes;
std::uint16_t environmentLength = 0;

}  // namespace

std::vector<std::uint8_t> BuildEnvironmentBlock(const char* const* strings,
                                                std::string_view programName,
                                                PathValueForm pathValue) {
  // The end marker's second NUL, the count word, the program's name and its NUL; one NUL more
  // when no string stands before the marker.
  const std::size_t tail = 1 + 2 + programName.size() + 1;
  std::vector<std::uint8_t> block;
  auto fits = [&block, tail](std::size_t length) {
    return block.size() + length + 1 + tail <= dos::kEnvironmentLimit;
  };
  auto append = [&block](std::string_view text) {
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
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
    const std::string value = pathValue(*path + 5);
    std::string text = "PATH=" + value;
    if (!fits(text.size())) {
      std::string_view entries(value);
      text = "PATH=";
      bool first = true;
      while (!entries.empty()) {
        std::size_t semicolon = entries.find(';');
        std::string_view entry = entries.substr(0, semicolon);
        if (fits(text.size() + (first ? 0 : 1) + entry.size())) {
          if (!first) text.push_back(';');
          text.append(entry);
          first = false;
        }
        if (semicolon == std::string_view::npos) break;
        entries.remove_prefix(semicolon + 1);
      }
    }
    append(text);
  }

  for (const char* const* string = strings; string != nullptr && *string != nullptr; ++string) {
    std::string_view text(*string);
    if (string == path || text.empty() || !fits(text.size())) continue;
    append(text);
  }
  if (block.empty()) block.push_back(0);
  block.push_back(0);
  block.push_back(1);  // the count word, low byte first
  block.push_back(0);
  append(programName);
  return block;
}

void TakeEnvironment(const char* const* strings) {
  hostEnvironment = strings;
  environmentBuilt = false;
}

dos::EnvironmentBlock EnvironmentOnce(BlockBuilder build) {
  if (!environmentBuilt) SetEnvironmentBlock(build(hostEnvironment));
  return {environmentBytes.get(), environmentLength};
}

void SetEnvironmentBlock(const std::vector<std::uint8_t>& block) {
  std::size_t length = block.size() > 0xFFFF ? 0xFFFF : block.size();
  environmentBytes = std::make_unique<std::uint8_t[]>(length);
  for (std::size_t i = 0; i < length; ++i) environmentBytes[i] = block[i];
  environmentLength = static_cast<std::uint16_t>(length);
  environmentBuilt = true;
}

}  // namespace hosted
