// Host files as the tests lay them out and read them back.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hostfiles {

// A time stamp whose seconds are valid in every zone (even seconds): 2024-03-05 06:07:08 UTC.
inline constexpr std::time_t kValidStamp = 1709618828;

// The file's whole contents ("" when it cannot be read).
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hostfiles
