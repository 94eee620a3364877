// How the POSIX host looks to the program: names, errors, attributes, stamps, environment.
#include "platform/host/Mapping.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/Dos.h"
#include "platform/DosStamp.h"
#include "platform/host/CodePage437.h"
#include "platform/host/System.h"

namespace host {
namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The entries of one folder by their DOS form in lower case: the entry's name, or "" when
// several entries have that form (an ambiguous name is not guessed).
using FolderEntries = std::unordered_map<std::string, std::string>;

std::string FoldedDosForm(std::string_view name) {
  std::string form = DosFormOfHostName(name);
  for (char& c : form) c = AsciiLower(c);
  return form;
}

// The folders read during this run, by their device and inode, and the identity of each folder
// name asked for. A folder is read once: as on DOS, where nothing but the program changes a
// folder between two of its calls, its entries stand for the whole run.
std::map<std::pair<dev_t, ino_t>, FolderEntries> foldersRead;
std::unordered_map<std::string, std::pair<dev_t, ino_t>> folderIdentities;

const FolderEntries* EntriesOf(const std::string& directory) {
  auto known = folderIdentities.find(directory);
  if (known == folderIdentities.end()) {
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    known = folderIdentities.emplace(directory, std::make_pair(info.st_dev, info.st_ino)).first;
  }
  auto read = foldersRead.find(known->second);
  if (read != foldersRead.end()) return &read->second;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return nullptr;
  FolderEntries entries;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    auto [at, added] = entries.emplace(FoldedDosForm(name), name);
    if (!added) at->second.clear();
  }
  closedir(listing);
  return &foldersRead.emplace(known->second, std::move(entries)).first->second;
}

// The one entry of `directory` whose DOS form matches that of `component` without regard to
// case; false when there is none or more than one.
bool OneCaseMatch(const std::string& directory, std::string_view component, std::string& match) {
  const FolderEntries* entries = EntriesOf(directory);
  if (entries == nullptr) return false;
  auto found = entries->find(FoldedDosForm(component));
  if (found == entries->end() || found->second.empty()) return false;
  match = found->second;
  return true;
}

// The C library's tzset reads the zone again on every call (a stat of /etc/localtime when TZ is
// unset), although the zone of one run does not change; it is called when TZ differs from what
// it was at the last call, and localtime_r alone does not read the zone again.
void ReadTimeZoneIfChanged() {
  static bool read = false;
  static std::string zone;
  static bool zoneSet = false;
  const char* now = std::getenv("TZ");
  if (read && zoneSet == (now != nullptr) && (now == nullptr || zone == now)) return;
  tzset();
  read = true;
  zoneSet = now != nullptr;
  zone = now != nullptr ? now : "";
}

}  // namespace

std::string DosFormOfHostName(std::string_view name, DosFormKind* kind) {
  DosFormKind found = DosFormKind::kExact;
  std::string form;
  form.reserve(name.size());
  while (!name.empty()) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 0x80) {
      if (c == '\\') found = DosFormKind::kNoDosForm;
      form.push_back(static_cast<char>(c));
      name.remove_prefix(1);
      continue;
    }
    Utf8Character character = ReadUtf8(name);
    unsigned char code = character.length > 0 ? HighCharacterOf(character.code) : 0;
    if (code != 0) {
      form.push_back(static_cast<char>(code));
    } else {
      form.push_back(kPlaceholder);
      if (found == DosFormKind::kExact) found = DosFormKind::kReplaced;
    }
    name.remove_prefix(character.length > 0 ? character.length : 1);
  }
  if (kind != nullptr) *kind = found;
  return form;
}

std::uint16_t HostPathOf(const char* dosName, std::string& path) {
  path.clear();
  const char* rest = dosName;
  if (dosName[0] != '\0' && dosName[1] == ':') {
    char letter = dosName[0];
    if (letter != kHostDriveLetter && letter != AsciiLower(kHostDriveLetter))
      return dos::kInvalidDrive;
    rest = dosName + 2;
    // "C:" alone is the current directory of drive C.
    if (*rest == '\0') {
      path.push_back('.');
      return 0;
    }
  }
  if (*rest == '\0') return dos::kPathNotFound;
  for (; *rest != '\0'; ++rest) {
    const auto c = static_cast<unsigned char>(*rest);
    if (c >= 0x80)
      AppendUtf8(path, HighGlyph(c));
    else
      path.push_back(c == '\\' ? '/' : static_cast<char>(c));
  }
  return 0;
}

void ForgetFolders() {
  foldersRead.clear();
  folderIdentities.clear();
}

int ResolveCase(std::string& path, struct stat& info) {
  if (stat(path.c_str(), &info) == 0) return 0;
  int error = errno;
  if (error != ENOENT) return error;

  // Walk the components from the start; stop at the first one that is missing and has no
  // single match, since nothing below it can exist.
  std::string resolved;
  std::size_t position = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    position = 1;
  }
  bool changed = false;
  while (position <= path.size()) {
    std::size_t end = path.find('/', position);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(position, end - position);
    if (!component.empty() && component != "." && component != "..") {
      std::string candidate = resolved + component;
      struct stat entry;
      if (lstat(candidate.c_str(), &entry) != 0) {
        std::string match;
        if (errno != ENOENT || !OneCaseMatch(resolved.empty() ? "." : resolved, component, match)) {
          resolved.append(path, position, std::string::npos);
          break;
        }
        component = match;
        changed = true;
      }
    }
    resolved.append(component);
    if (end < path.size()) resolved.push_back('/');
    position = end + 1;
  }
  if (!changed) return error;
  path = resolved;
  if (stat(path.c_str(), &info) == 0) return 0;
  return errno;
}

bool LeadsBackTo(const std::string& dosName, const std::string& directory) {
  std::string path;
  struct stat reached;
  struct stat wanted;
  if (HostPathOf(dosName.c_str(), path) != 0 || ResolveCase(path, reached) != 0) return false;
  if (::stat(directory.c_str(), &wanted) != 0) return false;
  return reached.st_dev == wanted.st_dev && reached.st_ino == wanted.st_ino;
}

std::uint16_t DosErrorOf(int error, bool directoryExists) {
  switch (error) {
    case ENOENT:
      return directoryExists ? dos::kFileNotFound : dos::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EBADF:
      return dos::kInvalidHandle;
    default:  // EACCES, EPERM, EISDIR and every other refusal
      return dos::kAccessDenied;
  }
}

bool DirectoryOfExists(const std::string& path) {
  std::string_view view(path);
  while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
  std::size_t slash = view.rfind('/');
  std::string directory;
  if (slash == std::string_view::npos)
    directory = ".";
  else if (slash == 0)
    directory = "/";
  else
    directory.assign(view.substr(0, slash));
  struct stat info;
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::uint8_t> CriticalCodeOf(int error, bool reading) {
  if (system::IsNoMedium(error)) return 2;  // drive not ready
  switch (error) {
    case EROFS:
      return 0;  // write-protect violation
    case ENXIO:
    case ENODEV:
      return 2;  // drive not ready
    case EIO:
      return reading ? 11 : 12;  // read fault, general failure
    default:
      return std::nullopt;
  }
}

bool AttributesOf(const struct stat& info, std::string_view name, std::uint16_t& attributes) {
  if (S_ISDIR(info.st_mode)) {
    attributes = dos::kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes = dos::kArchive;
  } else {
    attributes = 0;
    return false;
  }
  if ((info.st_mode & S_IWUSR) == 0) attributes |= dos::kReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= dos::kHidden;
  return true;
}

std::string_view LastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void DosStampOf(std::time_t modified, std::uint16_t& time, std::uint16_t& date) {
  constexpr std::uint16_t kFirstTime = dos::StampTime(0, 0, 0);
  constexpr std::uint16_t kFirstDate = dos::StampDate(dos::kFirstStampYear, 1, 1);
  constexpr std::uint16_t kLastTime = dos::StampTime(23, 59, 29);
  constexpr std::uint16_t kLastDate = dos::StampDate(dos::kLastStampYear, 12, 31);
  ReadTimeZoneIfChanged();
  struct tm local;
  bool converted = localtime_r(&modified, &local) != nullptr;
  int year = converted ? local.tm_year + 1900 : (modified < 0 ? 0 : 9999);
  if (year < dos::kFirstStampYear) {
    time = kFirstTime;
    date = kFirstDate;
    return;
  }
  if (year > dos::kLastStampYear) {
    time = kLastTime;
    date = kLastDate;
    return;
  }
  time = dos::StampTime(local.tm_hour, local.tm_min, local.tm_sec / 2);
  date = dos::StampDate(year, local.tm_mon + 1, local.tm_mday);
}

std::string DosNameOfHostPath(std::string_view path, DosFormKind* kind) {
  std::string name;
  if (kind != nullptr) *kind = DosFormKind::kExact;
  if (path.empty()) return ".";
  if (path[0] == '/') {
    name = "C:\\";
    while (!path.empty() && path[0] == '/') path.remove_prefix(1);
  }
  for (char c : DosFormOfHostName(path, kind)) name.push_back(c == '/' ? '\\' : c);
  return name;
}

std::string DosPathValue(std::string_view hostValue) {
  std::string value;
  bool first = true;
  while (true) {
    std::size_t colon = hostValue.find(':');
    std::string_view entry = hostValue.substr(0, colon);
    DosFormKind kind;
    std::string name = DosNameOfHostPath(entry, &kind);
    bool keep = entry.find(';') == std::string_view::npos && kind != DosFormKind::kNoDosForm;
    // Only a form with placeholders needs the file system to tell whether it leads back.
    if (keep && kind == DosFormKind::kReplaced)
      keep = LeadsBackTo(name, entry.empty() ? "." : std::string(entry));
    if (keep) {
      if (!first) value.push_back(';');
      value.append(name);
      first = false;
    }
    if (colon == std::string_view::npos) break;
    hostValue.remove_prefix(colon + 1);
  }
  return value;
}

std::vector<std::uint8_t> BuildEnvironmentBlock(const char* const* strings,
                                                std::string_view programPath) {
  std::string program = DosNameOfHostPath(programPath);
  // The end marker's second NUL, the count word, the program's name and its NUL; one NUL more
  // when no string stands before the marker.
  const std::size_t tail = 1 + 2 + program.size() + 1;
  std::vector<std::uint8_t> block;
  auto fits = [&block, tail](std::size_t length) {
    return block.size() + length + 1 + tail <= kEnvironmentLimit;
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
    const std::string value = DosPathValue(*path + 5);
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
  append(program);
  return block;
}

}  // namespace host
