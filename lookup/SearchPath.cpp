// Search-path lookup: the name itself, the running program's directory, then PATH.
#include "lookup/SearchPath.h"

#include "platform/BlockFile.h"
#include "platform/Dos.h"

namespace lookup {

namespace {

// Empty from start-up on (ClearStatusHook).
StatusRoutine statusHook = nullptr;

// The environment strings end at the first pair of NUL bytes within dos::kEnvironmentLimit.
constexpr char kEndMarker[2] = {'\0', '\0'};
// From DOS 3.0 on, the running program's full path follows the end marker and a count word.
constexpr std::uint16_t kProgramPathVersion = 0x0300;
constexpr std::uint16_t kProgramPathOffset = 4;
// The program's path must end within this many bytes: 100 on DOS, the host's path length there.
constexpr std::uint16_t kProgramPathLimit = capacity::kProgramPathBytes;
constexpr char kPathPrefix[5] = {'P', 'A', 'T', 'H', '='};
// Attributes that keep a name from counting as a file: directory and volume label.
constexpr std::uint16_t kNotAFile = dos::kDirectory | dos::kVolumeLabel;

std::uint16_t Smaller(std::uint16_t a, std::uint16_t b) {
  return a < b ? a : b;
}

// The candidate `directory` joined with the name; true when the file exists under it.
bool TryIn(const PathString& directory, const PathString& name, PathString& located) {
  PathString candidate = WithSeparator(directory);
  candidate.Append(name);
  if (!FileIsPresent(candidate)) return false;
  located = candidate;
  return true;
}

// The program's directory, when the environment carries the program's path after the end
// marker at `end`: its NUL must lie within the first kProgramPathLimit bytes, and within the
// block.
bool TryProgramDirectory(const dos::EnvironmentBlock& environment, std::uint16_t end,
                         const PathString& name, PathString& located) {
  const std::uint32_t start = static_cast<std::uint32_t>(end) + kProgramPathOffset;
  if (start >= environment.length) return false;
  const std::uint16_t scanned =
      Smaller(static_cast<std::uint16_t>(environment.length - start), kProgramPathLimit);
  const char nul = '\0';
  const std::uint16_t length = FindBytes(environment.bytes + start, scanned, &nul, 1);
  if (length == kNotFound) return false;
  PathString path;
  path.Assign(reinterpret_cast<const char*>(environment.bytes + start), length);
  return TryIn(DirectoryPart(path), name, located);
}

// The offset of the value of the first "PATH=" that starts an environment string before `end`,
// kNotFound when there is none.
std::uint16_t PathValueOffset(const std::uint8_t* bytes, std::uint16_t end) {
  std::uint16_t from = 0;
  while (from < end) {
    std::uint16_t at = FindBytes(bytes + from, static_cast<std::uint16_t>(end - from), kPathPrefix,
                                 sizeof kPathPrefix);
    if (at == kNotFound) return kNotFound;
    at = static_cast<std::uint16_t>(at + from);
    if (at == 0 || bytes[at - 1] == '\0')
      return static_cast<std::uint16_t>(at + sizeof kPathPrefix);
    from = static_cast<std::uint16_t>(at + 1);  // XPATH= or a value holding PATH=
  }
  return kNotFound;
}

// Walks the entries of the PATH value from `position` to its NUL; the byte at `end` is a NUL, so
// the walk never leaves the environment strings.
bool TryPathEntries(const std::uint8_t* bytes, std::uint16_t position, std::uint16_t end,
                    const PathString& name, PathString& located) {
  while (position <= end) {
    std::uint16_t stop = position;
    while (stop < end && bytes[stop] != ';' && bytes[stop] != '\0') ++stop;
    const std::uint16_t length = static_cast<std::uint16_t>(stop - position);
    // An empty entry is skipped; so is one too long for a path string, since a cut entry would
    // name another directory.
    if (length > 0 && length <= PathString::kMax) {
      PathString entry;
      entry.Assign(reinterpret_cast<const char*>(bytes + position), length);
      if (TryIn(entry, name, located)) return true;
    }
    if (stop >= end || bytes[stop] == '\0') return false;
    position = static_cast<std::uint16_t>(stop + 1);
  }
  return false;
}

}  // namespace

std::uint16_t DosVersionWord() {
  return dos::GetVersion().Word();
}

std::uint16_t PendingStatus() {
  if (statusHook != nullptr) return statusHook();
  return filelayer::TakeIoStatus();
}

StatusRoutine StatusHook() {
  return statusHook;
}

void SetStatusHook(StatusRoutine routine) {
  statusHook = routine;
}

void ClearStatusHook() {
  statusHook = nullptr;
}

bool FileIsPresent(const PathString& name) {
  // A name of the full length (255 on DOS) leaves no room for the NUL in the work copy, and may
  // have been cut: it never counts as present, and DOS is not asked.
  if (name.Empty() || name.Length() >= PathString::kMax) return false;
  char dosName[PathString::kMax + 1];
  name.CopyTerminated(dosName);
  std::uint16_t attributes = 0;
  if (dos::GetAttributes(dosName, attributes) != 0) return false;
  if (PendingStatus() != 0) return false;
  return (attributes & kNotAFile) == 0;
}

bool LocateOnPath(const PathString& name, PathString& located) {
  const PathString wanted = name;  // `located` may be `name` itself
  if (FileIsPresent(wanted)) {
    located = wanted;
    return true;
  }

  // Every scan stays inside the block's real length, also where it is shorter than a limit.
  const dos::EnvironmentBlock environment = dos::Environment();
  const std::uint16_t end =
      FindBytes(environment.bytes, Smaller(environment.length, dos::kEnvironmentLimit), kEndMarker,
                sizeof kEndMarker);
  if (end != kNotFound) {
    if (DosVersionWord() >= kProgramPathVersion &&
        TryProgramDirectory(environment, end, wanted, located))
      return true;
    const std::uint16_t value = PathValueOffset(environment.bytes, end);
    if (value != kNotFound && TryPathEntries(environment.bytes, value, end, wanted, located))
      return true;
  }
  located = wanted;
  return false;
}

}  // namespace lookup
