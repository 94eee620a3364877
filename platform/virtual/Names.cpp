// The virtual DOS machine's name rules: how INT 21h takes a name apart and finds its entry.
#include <string_view>

#include "platform/virtual/Service.h"

namespace vdos {
namespace {

// The characters DOS refuses in a name component (besides the separators).
bool IsInvalidNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20) return true;
  for (char bad : std::string_view("\"*+,:;<=>?[]|"))
    if (c == bad) return true;
  return false;
}

// What a name lookup on a disk that holds nothing gives: 3 when a directory is on the way (or
// the name ends in one), else 2.
std::uint16_t NothingThere(const ParsedName& parsed) {
  if (parsed.empty) return dos::kFileNotFound;
  if (parsed.directory || parsed.components.size() > 1) return dos::kPathNotFound;
  return dos::kFileNotFound;
}

// The entry a name designates for open, create and the attribute calls. An empty name names no
// entry (2); a name that ends in a separator, or a root, has no file name (3); a directory on the
// way that is missing gives 3; a missing last component 2 (unless `missingOk`).
std::uint16_t Lookup(MachineState& s, const ParsedName& parsed, std::shared_ptr<Node>& parent,
                     std::shared_ptr<Node>& node, bool missingOk) {
  if (parsed.empty) return dos::kFileNotFound;
  if (parsed.directory) return dos::kPathNotFound;
  parent = s.ParentOf(parsed);
  if (parent == nullptr) return dos::kPathNotFound;
  auto it = parent->children.find(parsed.components.back());
  node = it == parent->children.end() ? nullptr : it->second;
  if (node == nullptr && !missingOk) return dos::kFileNotFound;
  return 0;
}

}  // namespace

// A name as INT 21h takes it: an optional drive letter and colon; then a path absolute from the
// root (it starts with a backslash, or '/') or relative to that drive's current directory;
// components separated by backslashes or '/'; "." the directory itself and ".." its parent (the
// root's parent is the root); letters in either case; a dot with no extension after it stands
// for no extension ("PKG." is PKG). An empty component inside the path (two
// separators in a row) and a refused character in a directory component give 3; a refused
// character (a wildcard, say) in the last component gives 2. A full name of more than 127
// characters after resolution gives 3.
ParsedName MachineState::Parse(const char* name) const {
  ParsedName out;
  std::string text(name);
  std::size_t at = 0;
  out.drive = currentDrive;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') {
      out.error = dos::kInvalidDrive;
      return out;
    }
    out.drive = static_cast<std::uint8_t>(letter - 'A');
    at = 2;
  }
  const Drive& drive = drives[out.drive];
  if (!drive.present) {
    out.error = dos::kInvalidDrive;
    return out;
  }
  std::string rest = text.substr(at);
  if (rest.empty()) {
    out.empty = true;
    out.directory = true;
    out.components = drive.currentDirectory;
    return out;
  }
  std::size_t pos = 0;
  if (IsSeparator(rest[0])) {
    pos = 1;
  } else {
    out.components = drive.currentDirectory;
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (; pos < rest.size(); ++pos) {
    if (IsSeparator(rest[pos])) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(rest[pos]);
    }
  }
  pieces.push_back(piece);  // after a trailing separator: the empty last piece
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    bool last = k + 1 == pieces.size();
    const std::string& p = pieces[k];
    if (p.empty()) {
      if (last) {
        out.directory = true;
        continue;
      }
      out.error = dos::kPathNotFound;
      return out;
    }
    if (p == ".") continue;
    if (p == "..") {
      if (!out.components.empty()) out.components.pop_back();
      continue;
    }
    std::string upper;
    for (char c : p) {
      if (IsInvalidNameChar(c)) {
        out.error = last ? dos::kFileNotFound : dos::kPathNotFound;
        return out;
      }
      upper.push_back(Upper(c));
    }
    // A name with a dot and no extension after it is the name alone ("PKG." is PKG).
    if (upper.size() > 1 && upper.back() == '.' && upper.find('.') == upper.size() - 1)
      upper.pop_back();
    out.components.push_back(upper);
  }
  if (out.components.empty()) out.directory = true;  // the root itself
  std::size_t length = 3;                            // "C:\"
  for (std::size_t k = 0; k < out.components.size(); ++k)
    length += out.components[k].size() + (k == 0 ? 0 : 1);
  if (length > kLongestPath) out.error = dos::kPathNotFound;
  return out;
}

std::shared_ptr<Node> MachineState::ParentOf(const ParsedName& parsed) const {
  std::shared_ptr<Node> node = drives[parsed.drive].root;
  for (std::size_t k = 0; k + 1 < parsed.components.size(); ++k) {
    auto it = node->children.find(parsed.components[k]);
    if (it == node->children.end() || !it->second->IsDirectory()) return nullptr;
    node = it->second;
  }
  return node;
}

std::shared_ptr<Node> MachineState::Find(const ParsedName& parsed) const {
  if (parsed.components.empty()) return drives[parsed.drive].root;
  std::shared_ptr<Node> parent = ParentOf(parsed);
  if (parent == nullptr) return nullptr;
  auto it = parent->children.find(parsed.components.back());
  return it == parent->children.end() ? nullptr : it->second;
}

std::string MachineState::FullName(const ParsedName& parsed) {
  if (parsed.error != 0 || parsed.empty || parsed.components.empty()) return "";
  std::string name(1, static_cast<char>('A' + parsed.drive));
  name += ':';
  for (const std::string& component : parsed.components) name += '\\' + component;
  return name;
}

std::uint8_t DriveOfName(const MachineState& s, const char* name) {
  char c = name[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z' && name[1] == ':') return static_cast<std::uint8_t>(c - 'A');
  return s.currentDrive;
}

std::uint16_t ReachEntry(MachineState& s, Service service, const ParsedName& parsed,
                         std::shared_ptr<Node>& parent, std::shared_ptr<Node>& node,
                         bool missingOk) {
  switch (TouchDisk(s, service, parsed.drive, dos::kAreaDirectory)) {
    case Access::kFail:
      return dos::kFailOnCriticalError;
    case Access::kEmpty:
      return NothingThere(parsed);
    case Access::kGoOn:
      break;
  }
  return Lookup(s, parsed, parent, node, missingOk);
}

}  // namespace vdos
