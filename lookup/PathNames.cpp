// Path-name utilities: DirectoryPart, WithSeparator, QualifyPath, UpperChar and FindBytes.
#include "lookup/PathNames.h"

#include "platform/Dos.h"

namespace lookup {

namespace {

// DOS's file calls take a forward slash for a backslash: both separate the names of a path.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The characters that end a drive or directory part: NUL, colon and either separator.
bool IsDelimiter(char c) {
  return c == '\0' || c == ':' || IsSeparator(c);
}

// The upper-case forms of the code page 437 characters 0x81 to 0xA7. Accented lower-case letters
// without an upper-case form of their own become the plain capital.
constexpr std::uint8_t kFirstTableCode = 0x81;
constexpr std::uint8_t kLastTableCode = 0xA7;
constexpr std::uint8_t kUpperTable[kLastTableCode - kFirstTableCode + 1] = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 0x81 to 0x88
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 0x89 to 0x90
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 0x91 to 0x98
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 0x99 to 0xA0
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // 0xA1 to 0xA7
};
static_assert(sizeof kUpperTable == 39);

constexpr char kDriveLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// After a colon a completed name keeps at most this many characters of the name.
constexpr std::size_t kKeptAfterColon = capacity::kKeptAfterColon;

// The drive number of a name's first character: its position among the drive letters after
// UpperChar, 0 (the default drive) for any other character.
std::uint8_t DriveNumberOf(char first) {
  const char letter = static_cast<char>(UpperChar(static_cast<std::uint8_t>(first)));
  for (std::uint8_t i = 0; i < sizeof kDriveLetters - 1; ++i)
    if (kDriveLetters[i] == letter) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

}  // namespace

PathString DirectoryPart(PathString path) {
  // i: the 1-based position of the last delimiter, 0 when there is none.
  std::size_t i = path.Length();
  while (i > 0 && !IsDelimiter(path[i - 1])) --i;
  if (i <= 1) {
    path.Truncate(i);
    return path;
  }
  // The separator before a file name goes; a drive's root keeps its separator.
  if (IsSeparator(path[i - 1]) && path[i - 2] != ':') --i;
  path.Truncate(i);
  return path;
}

PathString WithSeparator(PathString text) {
  if (!text.Empty() && !IsDelimiter(text.Last())) text.Append('\\');
  return text;
}

PathString QualifyPath(PathString name) {
  // Two separators at the start make a network name (\\SERVER\SHARE\...): complete as it is,
  // and a drive put before it would name a local file instead.
  if (name.Length() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return name;

  std::size_t colon = 0;  // 1-based position of the first colon, 0 when there is none
  for (std::size_t i = 0; i < name.Length(); ++i) {
    if (name[i] == ':') {
      colon = i + 1;
      break;
    }
  }

  dos::DirectoryText directory;
  if (colon > 0) {
    if (colon < name.Length() && IsSeparator(name[colon])) return name;
    // Everything before the colon gives way to the drive's current directory; the drive comes
    // from the first character, wherever the colon stands.
    dos::CurrentDirectoryText(DriveNumberOf(name[0]), directory);
    PathString result = WithSeparator(directory);
    std::size_t rest = name.Length() - colon;
    if (rest > kKeptAfterColon) rest = kKeptAfterColon;
    result.Append(name.Data() + colon, rest);
    return result;
  }

  dos::CurrentDirectoryText(0, directory);
  if (!name.Empty() && IsSeparator(name[0])) {
    // Rooted on the default drive: its letter and colon only.
    PathString result;
    result.Assign(directory.Data(), directory.Length() < 2 ? directory.Length() : 2);
    result.Append(name);
    return result;
  }
  PathString result = WithSeparator(directory);
  result.Append(name);
  return result;
}

std::uint8_t UpperChar(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - ('a' - 'A'));
  if (c >= kFirstTableCode && c <= kLastTableCode) return kUpperTable[c - kFirstTableCode];
  return c;
}

std::uint16_t FindBytes(const void* block, std::uint16_t blockLength, const void* pattern,
                        std::uint16_t patternLength) {
  if (patternLength == 0 || blockLength < patternLength) return kNotFound;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  const auto* wanted = static_cast<const std::uint8_t*>(pattern);
  const std::uint16_t lastStart = static_cast<std::uint16_t>(blockLength - patternLength);
  // Scan for the first byte; compare the rest only where it matches.
  for (std::uint16_t start = 0;; ++start) {
    if (bytes[start] == wanted[0]) {
      std::uint16_t k = 1;
      while (k < patternLength && bytes[start + k] == wanted[k]) ++k;
      if (k == patternLength) return start;
    }
    if (start == lastStart) return kNotFound;
  }
}

}  // namespace lookup
