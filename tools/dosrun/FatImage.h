// A FAT12 diskette image for DOSBox: made and filled with mtools, its directory entries read and
// their time stamps set here (mtools takes a stamp only from a host file, whose seconds can never
// read 60 or 62).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dosrun {

// One directory entry of the image, with the bytes of its file.
struct FatEntry {
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;  // the last write, DOS packed
  std::uint16_t date = 0;
  std::uint16_t creationTime = 0;
  std::uint16_t creationDate = 0;
  std::string bytes;
};

class FatImage {
 public:
  explicit FatImage(std::filesystem::path file) : file_(std::move(file)) {}

  // A fresh 2.88 MB diskette. Each step below returns false with what went wrong in `log`.
  bool Format(std::string& log);
  // A directory, "R01" or "R01\\PKG" (its parent must exist).
  bool MakeDirectory(const std::string& name, std::string& log);
  // A file with these bytes, attributes (read-only, hidden, system, archive) and DOS stamp; both
  // the write and the creation time fields get the stamp.
  bool Put(const std::string& name, const std::string& bytes, std::uint8_t attributes,
           std::uint32_t stamp, std::string& log);
  // The volume label, 11 characters at most (as a directory entry holds them).
  bool Label(const std::string& label, std::string& log);
  // The entry of a file, none when the image has no such file.
  std::optional<FatEntry> Get(const std::string& name) const;

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace dosrun
