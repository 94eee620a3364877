#include "tools/dosrun/FatImage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/DosStamp.h"

namespace dosrun {

namespace {

// Runs a tool with its output appended to `log`; true when it ended with status 0.
bool Execute(const std::vector<std::string>& arguments, std::string& log) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // mtools checks that a diskette's geometry is one a real drive has; an image needs not.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  char chunk[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    log.append(chunk, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) log += arguments[0] + " failed\n";
  return ok;
}

// The image name mtools takes: "::/R01/PKG/A.EXE".
std::string ToolName(const std::string& name) {
  std::string tool = "::/";
  for (char c : name) tool.push_back(c == '\\' ? '/' : c);
  return tool;
}

int Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes.at(at)) | static_cast<std::uint8_t>(bytes.at(at + 1)) << 8;
}

void PutWord(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

// The layout of a FAT12 volume from its boot sector.
struct Volume {
  std::size_t sectorBytes = 0;
  std::size_t clusterBytes = 0;
  std::size_t fat = 0;
  std::size_t root = 0;
  std::size_t rootBytes = 0;
  std::size_t data = 0;

  explicit Volume(const std::string& image) {
    sectorBytes = static_cast<std::size_t>(Word(image, 11));
    clusterBytes = sectorBytes * static_cast<std::uint8_t>(image.at(13));
    fat = static_cast<std::size_t>(Word(image, 14)) * sectorBytes;
    const std::size_t fats = static_cast<std::uint8_t>(image.at(16));
    root = fat + fats * static_cast<std::size_t>(Word(image, 22)) * sectorBytes;
    rootBytes = static_cast<std::size_t>(Word(image, 17)) * 32;
    data = root + (rootBytes + sectorBytes - 1) / sectorBytes * sectorBytes;
  }

  unsigned Next(const std::string& image, unsigned cluster) const {
    const std::size_t at = fat + cluster * 3 / 2;
    const unsigned pair = static_cast<unsigned>(Word(image, at));
    return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
  }

  // The byte ranges of a cluster chain, in order.
  std::vector<std::size_t> Chain(const std::string& image, unsigned cluster) const {
    std::vector<std::size_t> starts;
    while (cluster >= 2 && cluster < 0xFF0 && starts.size() < 4096) {
      starts.push_back(data + (cluster - 2) * clusterBytes);
      cluster = Next(image, cluster);
    }
    return starts;
  }
};

// The 11 bytes of a short name in a directory entry.
std::string EntryName(const std::string& component) {
  const std::size_t dot = component.find('.');
  std::string base = component.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

// The offset of a name's directory entry in the image, or none.
std::optional<std::size_t> FindEntry(const std::string& image, const std::string& name) {
  const Volume volume(image);
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {{volume.root, volume.rootBytes}};
  std::size_t from = 0;
  while (true) {
    const std::size_t end = name.find('\\', from);
    const std::string wanted = EntryName(name.substr(from, end - from));
    std::optional<std::size_t> found;
    for (const auto& [start, length] : ranges) {
      for (std::size_t at = start; at + 32 <= start + length && !found; at += 32) {
        const std::uint8_t first = static_cast<std::uint8_t>(image.at(at));
        if (first == 0) break;
        const std::uint8_t attributes = static_cast<std::uint8_t>(image.at(at + 11));
        if (first == 0xE5 || (attributes & 0x08) != 0) continue;
        if (image.compare(at, 11, wanted) == 0) found = at;
      }
      if (found) break;
    }
    if (!found || end == std::string::npos) return found;
    ranges.clear();
    for (std::size_t start : volume.Chain(image, static_cast<unsigned>(Word(image, *found + 26))))
      ranges.push_back({start, volume.clusterBytes});
    from = end + 1;
  }
}

std::string ReadImage(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) bytes.clear();
  return bytes;
}

}  // namespace

bool FatImage::Format(std::string& log) {
  std::filesystem::remove(file_);
  return Execute({"mformat", "-C", "-f", "2880", "-i", file_.string(), "::"}, log);
}

bool FatImage::Label(const std::string& label, std::string& log) {
  return Execute({"mlabel", "-i", file_.string(), "::" + label}, log);
}

bool FatImage::MakeDirectory(const std::string& name, std::string& log) {
  return Execute({"mmd", "-i", file_.string(), ToolName(name)}, log);
}

bool FatImage::Put(const std::string& name, const std::string& bytes, std::uint8_t attributes,
                   std::uint32_t stamp, std::string& log) {
  const std::filesystem::path source = file_.string() + ".file";
  std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
  const bool copied =
      Execute({"mcopy", "-o", "-i", file_.string(), source.string(), ToolName(name)}, log);
  std::filesystem::remove(source);
  if (!copied) return false;
  std::vector<std::string> flags;
  flags.push_back(attributes & 0x01 ? "+r" : "-r");
  flags.push_back(attributes & 0x02 ? "+h" : "-h");
  flags.push_back(attributes & 0x04 ? "+s" : "-s");
  flags.push_back(attributes & 0x20 ? "+a" : "-a");
  std::vector<std::string> command = {"mattrib", "-i", file_.string()};
  command.insert(command.end(), flags.begin(), flags.end());
  command.push_back(ToolName(name));
  if (!Execute(command, log)) return false;

  std::string image = ReadImage(file_);
  const std::optional<std::size_t> entry = FindEntry(image, name);
  if (!entry) {
    log += name + ": no directory entry after mcopy\n";
    return false;
  }
  const std::uint16_t time = dos::TimeOfStamp(stamp);
  const std::uint16_t date = dos::DateOfStamp(stamp);
  PutWord(image, *entry + 14, time);
  PutWord(image, *entry + 16, date);
  PutWord(image, *entry + 22, time);
  PutWord(image, *entry + 24, date);
  std::fstream out(file_, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(*entry));
  out.write(image.data() + *entry, 32);
  return static_cast<bool>(out);
}

std::optional<FatEntry> FatImage::Get(const std::string& name) const {
  const std::string image = ReadImage(file_);
  if (image.size() < 512) return std::nullopt;
  const std::optional<std::size_t> at = FindEntry(image, name);
  if (!at) return std::nullopt;
  FatEntry entry;
  entry.attributes = static_cast<std::uint8_t>(image.at(*at + 11));
  entry.creationTime = static_cast<std::uint16_t>(Word(image, *at + 14));
  entry.creationDate = static_cast<std::uint16_t>(Word(image, *at + 16));
  entry.time = static_cast<std::uint16_t>(Word(image, *at + 22));
  entry.date = static_cast<std::uint16_t>(Word(image, *at + 24));
  const Volume volume(image);
  std::size_t left = static_cast<std::uint32_t>(Word(image, *at + 28)) |
                     static_cast<std::uint32_t>(Word(image, *at + 30)) << 16;
  for (std::size_t start : volume.Chain(image, static_cast<unsigned>(Word(image, *at + 26)))) {
    const std::size_t piece = left < volume.clusterBytes ? left : volume.clusterBytes;
    entry.bytes.append(image, start, piece);
    left -= piece;
    if (left == 0) break;
  }
  return entry;
}

}  // namespace dosrun
