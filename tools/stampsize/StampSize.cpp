// varnholt-stamp-size: the post-link step that fills the own-size slot.
//
//   varnholt-stamp-size LINKED_FILE
//
// Finds the slot's marker in the linked file, which must occur exactly once, and writes the
// file's own size into the four bytes after it, little-endian. Only those four bytes change: the
// file keeps its length, so the size written is still the file's size afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "tools/common/Arguments.h"
#include "tools/common/Files.h"
#include "tools/common/OwnSizeSlot.h"

namespace {

constexpr const char* kTool = "varnholt-stamp-size";

std::vector<std::size_t> FindMarker(const toolfiles::Bytes& bytes) {
  std::vector<std::size_t> offsets;
  auto from = bytes.begin();
  while (true) {
    const auto at =
        std::search(from, bytes.end(), std::begin(ownsize::kMarker), std::end(ownsize::kMarker));
    if (at == bytes.end()) break;
    offsets.push_back(static_cast<std::size_t>(at - bytes.begin()));
    from = at + 1;
  }
  return offsets;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 1, kTool, "LINKED_FILE",
          "Writes the size of a linked program into its own-size slot, which must occur in it\n"
          "exactly once; the file keeps its length.\n"
          "  LINKED_FILE  the program to stamp, as the last step of its build");
      end >= 0)
    return end;
  const std::filesystem::path path = argv[1];
  const std::string name = path.string();
  const auto bytes = toolfiles::ReadAll(path);
  if (!bytes) {
    std::fprintf(stderr, "%s: cannot read %s\n", kTool, name.c_str());
    return 1;
  }
  const std::size_t size = bytes->size();
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    std::fprintf(stderr, "%s: %s is %zu bytes, more than a 32-bit signed size can hold\n", kTool,
                 name.c_str(), size);
    return 1;
  }
  const auto offsets = FindMarker(*bytes);
  if (offsets.empty()) {
    std::fprintf(stderr, "%s: %s has no own-size slot (its marker was not found)\n", kTool,
                 name.c_str());
    return 1;
  }
  if (offsets.size() > 1) {
    std::fprintf(stderr, "%s: %s holds the own-size marker %zu times (at offsets", kTool,
                 name.c_str(), offsets.size());
    for (const auto offset : offsets) std::fprintf(stderr, " %zu", offset);
    std::fprintf(stderr, "); the slot must be unique\n");
    return 1;
  }
  const std::size_t slot = offsets.front() + ownsize::kMarkerLength;
  if (slot + ownsize::kSizeLength > size) {
    std::fprintf(stderr, "%s: %s ends inside the own-size slot (marker at offset %zu)\n", kTool,
                 name.c_str(), offsets.front());
    return 1;
  }

  char value[ownsize::kSizeLength];
  for (std::size_t i = 0; i < ownsize::kSizeLength; ++i) {
    value[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  {
    // Opened for reading and writing, so nothing is truncated: only the slot's bytes change.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(slot));
    file.write(value, sizeof value);
    file.close();
    if (!file) {
      std::fprintf(stderr, "%s: cannot write the own-size slot of %s\n", kTool, name.c_str());
      return 1;
    }
  }
  std::error_code error;
  if (std::filesystem::file_size(path, error) != size || error) {
    std::fprintf(stderr, "%s: the size of %s changed while it was stamped\n", kTool, name.c_str());
    return 1;
  }
  std::printf("%s: %s: own size %zu written at offset %zu\n", kTool, name.c_str(), size, slot);
  return 0;
}
