// Whole-file reading and writing for the build tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace toolfiles {

using Bytes = std::vector<std::uint8_t>;

// The whole contents of a regular file; empty optional when it cannot be read.
std::optional<Bytes> ReadAll(const std::filesystem::path& path);

// Writes `bytes` to `path` unless the file already holds exactly these bytes, so that a build
// step whose result did not change leaves its output's time stamp alone. False on failure.
bool WriteIfChanged(const std::filesystem::path& path, const Bytes& bytes);
bool WriteIfChanged(const std::filesystem::path& path, std::string_view text);

}  // namespace toolfiles
