// Names between the run and Windows: the run's names are code page 437, Windows' are UTF-16, and
// the run's view of the host keeps Windows paths in UTF-8.
//
// The DOS form of a Windows name is that of hosted/CodePage437.h: ASCII as it is, each character
// that code page 437 has in its upper half that character's code, every other one the
// placeholder '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Capacity.h"

namespace windows {

// Room for a Windows path that a run's name can lead to: a DOS name of the run (at most
// capacity::kName characters) completed against a current folder of as many, and the "\\?\UNC\"
// that a path past MAX_PATH needs.
inline constexpr std::size_t kWideRoom = 2 * capacity::kPath + 16;
struct WidePath {
  wchar_t text[kWideRoom];  // NUL-terminated
  std::size_t length = 0;
};

// The DOS form of `count` UTF-16 units (hosted::DosFormOfHostName): a '?' in it is a
// placeholder, since no Windows name holds one.
std::string DosFormOf(const wchar_t* text, std::size_t count);

// The full Windows path of a NUL-terminated DOS name, completed as Windows completes it (its
// drives, each drive's current folder, "." and "..") and given the long-path prefix past
// MAX_PATH; a forward slash is a backslash, as DOS reads it; a placeholder stays '?'. Returns 0, or
// 3 (path not found) for an empty name or one too long.
std::uint16_t FullPathOf(const char* dosName, WidePath& path);

// The length of the root of a full path: "C:\", "\\server\share\", with or without the long-path
// prefix.
std::size_t RootLength(const WidePath& path);

// UTF-16 and UTF-8.
std::string Utf8Of(const wchar_t* text, std::size_t count);
bool WideOf(const std::string& text, WidePath& path);

}  // namespace windows
