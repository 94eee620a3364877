// How the POSIX host looks to the program: names, errors, attributes, stamps, environment.
#include "platform/posix/Mapping.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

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
const hosted::FolderEntries* EntriesOf(const hosted::Text& directory) {
  hosted::HostEntry folder = hosted::EntryOf(directory, true);
  if (folder.error != 0 || folder.kind != hosted::EntryKind::kDirectory) return nullptr;
  auto& folders = hosted::RunView().folders;
  if (const hosted::FolderEntries* read = folders.Find(folder.identity)) return read;
  DIR* listing = opendir(directory.CString());
  if (listing == nullptr) return nullptr;
  hosted::FolderEntries entries;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    hosted::AddFolderEntry(entries, name);
  }
  closedir(listing);
  return &folders.Add(folder.identity, entries);
}

// The one entry of `directory` whose DOS form matches that of `component` without regard to
// case; empty when there is none or more than one.
std::string_view OneCaseMatch(const hosted::Text& directory, std::string_view component) {
  const hosted::FolderEntries* entries = EntriesOf(directory);
  return entries != nullptr ? hosted::OneFormMatch(*entries, component) : std::string_view();
}

// The C library's tzset reads the zone again on every call (a stat of /etc/localtime when TZ is
// unset), although the zone of one run does not change; it is called when TZ differs from what
// it was at the run's last conversion, and localtime_r alone does not read the zone again.
void ReadTimeZoneIfChanged() {
  hosted::View& view = hosted::RunView();
  const char* now = std::getenv("TZ");
  if (view.zoneRead && view.zoneSet == (now != nullptr) && (now == nullptr || view.zone == now))
    return;
  tzset();
  view.zoneRead = true;
  view.zoneSet = now != nullptr;
  view.zone = now != nullptr ? hosted::Keep(now) : std::string_view();
}

}  // namespace

std::uint16_t HostPathOf(const char* dosName, hosted::Text& path) {
  path.Clear();
  const char* rest = dosName;
  if (dosName[0] != '\0' && dosName[1] == ':') {
    char letter = dosName[0];
    if (letter != kHostDriveLetter && letter != AsciiLower(kHostDriveLetter))
      return dos::kInvalidDrive;
    rest = dosName + 2;
    // "C:" alone is the current directory of drive C.
    if (*rest == '\0') {
      path.Append('.');
      return 0;
    }
  }
  if (*rest == '\0') return dos::kPathNotFound;
  for (; *rest != '\0'; ++rest) {
    const auto c = static_cast<unsigned char>(*rest);
    if (c >= 0x80)
      hosted::AppendUtf8(path, hosted::HighGlyph(c));
    else
      path.Append(c == '\\' ? '/' : static_cast<char>(c));
  }
  // A path the host could not take leads nowhere, as the host's ENAMETOOLONG does.
  return path.Whole() ? 0 : dos::kPathNotFound;
}

hosted::HostEntry AskHost(const hosted::Text& path, bool follow) {
  hosted::HostEntry entry;
  struct stat info;
  if ((follow ? ::stat(path.CString(), &info) : ::lstat(path.CString(), &info)) != 0) {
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

hosted::HostEntry ResolveCase(hosted::Text& path) {
  hosted::HostEntry found = hosted::EntryOf(path, true);
  if (found.error != ENOENT) return found;

  // Walk the components from the start; stop at the first one that is missing and has no
  // single match, since nothing below it can exist.
  const std::string_view written = path;
  hosted::PathText resolved;
  hosted::PathText asked;
  std::size_t position = 0;
  if (!written.empty() && written[0] == '/') {
    resolved.Append('/');
    position = 1;
  }
  bool changed = false;
  while (position <= written.size()) {
    std::size_t end = written.find('/', position);
    if (end == std::string_view::npos) end = written.size();
    std::string_view component(written.data() + position, end - position);
    if (!component.empty() && component != "." && component != "..") {
      asked.Assign(resolved);
      asked.Append(component);
      int error = asked.Whole() ? hosted::EntryOf(asked, false).error : ENAMETOOLONG;
      if (error != 0) {
        std::string_view match;
        if (error == ENOENT) {
          if (resolved.Empty()) {
            hosted::FixedText<1> here(".");
            match = OneCaseMatch(here, component);
          } else {
            match = OneCaseMatch(resolved, component);
          }
        }
        if (match.empty()) {
          resolved.Append(hosted::From(written, position));
          break;
        }
        component = match;
        changed = true;
      }
    }
    resolved.Append(component);
    if (end < written.size()) resolved.Append('/');
    position = end + 1;
  }
  // A match that makes the path longer than the host's paths is no path of the host.
  if (!changed || !resolved.Whole()) return found;
  path.Assign(resolved);
  return hosted::EntryOf(path, true);
}

bool LeadsBackTo(std::string_view dosName, std::string_view directory) {
  hosted::PathText name;
  hosted::PathText path;
  hosted::PathText wantedPath;
  if (!name.Assign(dosName) || !wantedPath.Assign(directory)) return false;
  if (HostPathOf(name.CString(), path) != 0) return false;
  hosted::HostEntry reached = ResolveCase(path);
  hosted::HostEntry wanted = hosted::EntryOf(wantedPath, true);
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

bool DirectoryOfExists(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  hosted::PathText directory;
  if (slash == std::string_view::npos)
    directory.Append('.');
  else if (slash == 0)
    directory.Append('/');
  else
    directory.Append(hosted::Prefix(path, slash));
  if (!directory.Whole()) return false;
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
  return slash == std::string_view::npos ? path : hosted::From(path, slash + 1);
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

bool DosNameOfHostPath(std::string_view path, hosted::Text& name, hosted::DosFormKind* kind) {
  if (kind != nullptr) *kind = hosted::DosFormKind::kExact;
  if (path.empty()) return name.Append('.');
  const std::size_t start = name.Size();
  if (path[0] == '/') {
    name.Append("C:\\");
    while (!path.empty() && path[0] == '/') path.remove_prefix(1);
  }
  if (!hosted::DosFormOfHostName(path, name, kind)) return false;
  for (std::size_t i = start; i < name.Size(); ++i)
    if (name[i] == '/') name[i] = '\\';
  return name.Whole();
}

void DosPathValue(std::string_view hostValue, hosted::Text& value) {
  bool first = true;
  while (true) {
    std::size_t colon = hostValue.find(':');
    std::string_view entry = hosted::Prefix(hostValue, colon);
    hosted::DosFormKind kind;
    // An entry of any length has its form, as the host's PATH may hold one longer than its paths.
    hosted::ArenaText name(entry.size() + 3);
    DosNameOfHostPath(entry, name, &kind);
    bool keep = !hosted::Holds(entry, ';') && kind != hosted::DosFormKind::kNoDosForm;
    // Only a form with placeholders needs the file system to tell whether it leads back.
    if (keep && kind == hosted::DosFormKind::kReplaced)
      keep = LeadsBackTo(name, entry.empty() ? std::string_view(".") : entry);
    if (keep) {
      if (!first) value.Append(';');
      value.Append(name);
      first = false;
    }
    if (colon == std::string_view::npos) break;
    hostValue.remove_prefix(colon + 1);
  }
}

void BuildEnvironmentBlock(const char* const* strings, std::string_view programPath,
                           hosted::EnvironmentBytes& block) {
  hosted::PathText name;
  DosNameOfHostPath(programPath, name);
  hosted::BuildEnvironmentBlock(strings, name, DosPathValue, block);
}

}  // namespace posix
