// How the POSIX host looks to the program: names, errors, attributes, stamps, environment.
#include "platform/posix/Mapping.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Dos.h"
#include "platform/hosted/Environment.h"
#include "platform/hosted/LocalStamp.h"
#include "platform/posix/System.h"

namespace posix {
namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The entries of a folder, read once a run (by the folder's identity, so that every name of it
// shares them); null when it is no folder or cannot be read.
const hosted::FolderEntries* EntriesOf(const std::string& directory) {
  hosted::HostEntry folder = hosted::EntryOf(directory, true);
  if (folder.error != 0 || folder.kind != hosted::EntryKind::kDirectory) return nullptr;
  auto& folders = hosted::RunView().folders;
  auto read = folders.find(folder.identity);
  if (read != folders.end()) return &read->second;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return nullptr;
  hosted::FolderEntries entries;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    hosted::AddFolderEntry(entries, name);
  }
  closedir(listing);
  return &folders.emplace(folder.identity, std::move(entries)).first->second;
}

// The one entry of `directory` whose DOS form matches that of `component` without regard to
// case; false when there is none or more than one.
bool OneCaseMatch(const std::string& directory, std::string_view component, std::string& match) {
  const hosted::FolderEntries* entries = EntriesOf(directory);
  const std::string* found =
      entries != nullptr ? hosted::OneFormMatch(*entries, component) : nullptr;
  if (found == nullptr) return false;
  match = *found;
  return true;
}

// The C library's tzset reads the zone again on every call (a stat of /etc/localtime when TZ is
// unset), although the zone of one run does not change; it is called when TZ differs from what
// it was at the run's last conversion, and localtime_r alone does not read the zone again.
void ReadTimeZoneIfChanged() {
  hosted::View& view = hosted::RunView();
  const char* now = std::getenv("TZ");
  std::optional<std::string> zone;
  if (now != nullptr) zone = now;
  if (view.zoneRead && view.zone == zone) return;
  tzset();
  view.zoneRead = true;
  view.zone = std::move(zone);
}

}  // namespace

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
      hosted::AppendUtf8(path, hosted::HighGlyph(c));
    else
      path.push_back(c == '\\' ? '/' : static_cast<char>(c));
  }
  return 0;
}

hosted::HostEntry AskHost(const std::string& path, bool follow) {
  hosted::HostEntry entry;
  struct stat info;
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    entry.error = errno;
    return entry;
  }
  entry.kind = S_ISREG(info.st_mode)   ? hosted::EntryKind::kFile
               : S_ISDIR(info.st_mode) ? hosted::EntryKind::kDirectory
               : S_ISLNK(info.st_mode) ? hosted::EntryKind::kLink
                                       : hosted::EntryKind::kOther;
  entry.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  entry.size = static_cast<std::uint64_t>(info.st_size);
  AttributesOf(info, LastComponent(path), entry.attributes);
  return entry;
}

hosted::HostEntry ResolveCase(std::string& path) {
  hosted::HostEntry found = hosted::EntryOf(path, true);
  if (found.error != ENOENT) return found;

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
      int error = hosted::EntryOf(resolved + component, false).error;
      if (error != 0) {
        std::string match;
        if (error != ENOENT || !OneCaseMatch(resolved.empty() ? "." : resolved, component, match)) {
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
  if (!changed) return found;
  path = resolved;
  return hosted::EntryOf(path, true);
}

bool LeadsBackTo(const std::string& dosName, const std::string& directory) {
  std::string path;
  if (HostPathOf(dosName.c_str(), path) != 0) return false;
  hosted::HostEntry reached = ResolveCase(path);
  hosted::HostEntry wanted = hosted::EntryOf(directory, true);
  return reached.error == 0 && wanted.error == 0 && reached.identity == wanted.identity;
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
  hosted::HostEntry entry = hosted::EntryOf(directory, true);
  return entry.error == 0 && entry.kind == hosted::EntryKind::kDirectory;
}

std::optional<std::uint8_t> CriticalCodeOf(int error, bool reading) {
  if (system::IsNoMedium(error)) return dos::kDriveNotReady;
  switch (error) {
    case EROFS:
      return dos::kWriteProtect;
    case ENXIO:
    case ENODEV:
      return dos::kDriveNotReady;
    case EIO:
      return reading ? dos::kReadFault : dos::kGeneralFailure;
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
  ReadTimeZoneIfChanged();
  struct tm local;
  hosted::LocalTime when;
  if (localtime_r(&modified, &local) != nullptr)
    when = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
  else
    when.year = modified < 0 ? 0 : 9999;  // beyond what the C library's years hold
  hosted::PackLocalTime(when, time, date);
}

std::string DosNameOfHostPath(std::string_view path, hosted::DosFormKind* kind) {
  std::string name;
  if (kind != nullptr) *kind = hosted::DosFormKind::kExact;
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
    hosted::DosFormKind kind;
    std::string name = DosNameOfHostPath(entry, &kind);
    bool keep =
        entry.find(';') == std::string_view::npos && kind != hosted::DosFormKind::kNoDosForm;
    // Only a form with placeholders needs the file system to tell whether it leads back.
    if (keep && kind == hosted::DosFormKind::kReplaced)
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
  return hosted::BuildEnvironmentBlock(strings, DosNameOfHostPath(programPath), DosPathValue);
}

}  // namespace posix
