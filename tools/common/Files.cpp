#include "tools/common/Files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace toolfiles {

std::optional<Bytes> ReadAll(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteIfChanged(const std::filesystem::path& path, const Bytes& bytes) {
  if (const auto existing = ReadAll(path); existing && *existing == bytes) return true;
  // Write beside the target and rename over it, so that a failed write never leaves a half
  // file where the build expects a whole one.
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

bool WriteIfChanged(const std::filesystem::path& path, std::string_view text) {
  return WriteIfChanged(path, Bytes(text.begin(), text.end()));
}

}  // namespace toolfiles
