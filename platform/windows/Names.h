// Names between the run and Windows: the run's names are code page 437, Windows' are UTF-16, and
// the run's view of the host keeps Windows paths in UTF-8.
//
// The DOS form of a Windows name is that of hosted/CodePage437.h: ASCII as it is, each character
// that code page 437 has in its upper half that character's code, every other one the
// placeholder '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hosted/Text.h"

namespace windows {

// Room for the longest Windows path, 32,767 UTF-16 units with the "\\?\" or "\\?\UNC\" that a
// path past MAX_PATH needs, and its NUL.
inline constexpr std::size_t kWideRoom = 32767 + 1;
static_assert(3 * (kWideRoom - 1) <= hosted::kLongestPath,
              "a Windows path's UTF-8 fits a PathText");
struct WidePath {
  wchar_t text[kWideRoom];  // NUL-terminated
  std::size_t length = 0;
};

// Appends the DOS form of `count` UTF-16 units (hosted::DosFormOfHostName) to `form`: a '?' in
// it is a placeholder, since no Windows name holds one. False when it does not fit.
bool DosFormOf(const wchar_t* text, std::size_t count, hosted::Text& form);

// The full Windows path of a NUL-terminated DOS name, completed as Windows completes it (its
// drives, each drive's current folder, "." and "..") and given the long-path prefix past
// MAX_PATH; a forward slash is a backslash, as DOS reads it; a placeholder stays '?'. Returns 0, or
// 3 (path not found) for an empty name or one too long.
std::uint16_t FullPathOf(const char* dosName, WidePath& path);

// The length of the root of a full path: "C:\", "\\server\share\", with or without the long-path
// prefix.
std::size_t RootLength(const WidePath& path);

// UTF-16 and UTF-8: Utf8Of appends to `out` (false when it does not fit), WideOf replaces
// `path`.
bool Utf8Of(const wchar_t* text, std::size_t count, hosted::Text& out);
bool WideOf(std::string_view text, WidePath& path);

}  // namespace windows
