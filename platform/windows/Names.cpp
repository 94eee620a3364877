// Names between the run and Windows.
#include "platform/windows/Names.h"

#include <windows.h>

#include <cstring>

#include "platform/Dos.h"
#include "platform/hosted/CodePage437.h"
#include "platform/windows/Calls.h"

namespace windows {
namespace {

// Gives a full path the long-path prefix when it is too long for the Windows functions without
// it (MAX_PATH, less the room for a short name that a folder's path must leave): "C:\..." becomes
// "\\?\C:\...", a share "\\server\share\..." becomes "\\?\UNC\server\share\...".
bool AddLongPrefix(WidePath& path) {
  constexpr std::size_t kShortLimit = MAX_PATH - 12;
  wchar_t* text = path.text;
  if (path.length < kShortLimit) return true;
  if (text[0] == L'\\' && text[1] == L'\\' && text[2] == L'?' && text[3] == L'\\') return true;
  const bool share = text[0] == L'\\' && text[1] == L'\\';
  const wchar_t* prefix = share ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  const std::size_t prefixLength = share ? 8 : 4;
  const std::size_t skipped = share ? 2 : 0;  // the share's own "\\" is in the prefix
  const std::size_t kept = path.length - skipped;
  if (prefixLength + kept + 1 > kWideRoom) return false;
  std::memmove(text + prefixLength, text + skipped, (kept + 1) * sizeof(wchar_t));
  std::memcpy(text, prefix, prefixLength * sizeof(wchar_t));
  path.length = prefixLength + kept;
  return true;
}

}  // namespace

bool DosFormOf(const wchar_t* text, std::size_t count, hosted::Text& form) {
  hosted::PathText utf8;
  return Utf8Of(text, count, utf8) && hosted::DosFormOfHostName(utf8, form);
}

std::uint16_t FullPathOf(const char* dosName, WidePath& path) {
  path.length = 0;
  if (dosName[0] == '\0') return dos::kPathNotFound;
  // The DOS name in UTF-16: each character its glyph, a placeholder kept, and a forward slash a
  // backslash, as DOS reads it. (Wine takes a name that begins with a forward slash and holds no
  // backslash for a path of its Unix host: another file than that name on the current drive.)
  WidePath name;
  std::size_t length = 0;
  for (; dosName[length] != '\0'; ++length) {
    if (length + 1 >= kWideRoom) return dos::kPathNotFound;
    const auto c = static_cast<unsigned char>(dosName[length]);
    name.text[length] = c == '/'   ? L'\\'
                        : c < 0x80 ? static_cast<wchar_t>(c)
                                   : hosted::HighGlyph(c);
  }
  name.text[length] = L'\0';
  // Completed as Windows completes a name: its drive, that drive's current folder, "." and "..".
  const DWORD full = win32::GetFullPathNameW(name.text, kWideRoom, path.text, nullptr);
  if (full == 0 || full >= kWideRoom) return dos::kPathNotFound;
  path.length = full;
  return AddLongPrefix(path) ? 0 : dos::kPathNotFound;
}

std::size_t RootLength(const WidePath& path) {
  const wchar_t* text = path.text;
  std::size_t start = 0;
  if (path.length >= 4 && text[0] == L'\\' && text[1] == L'\\' && text[2] == L'?' &&
      text[3] == L'\\')
    start = 4;
  if (path.length >= start + 3 && text[start + 1] == L':') return start + 3;
  // A share: past the server's and the share's names.
  std::size_t i = start == 4 ? start + 4 : 2;  // past "\\?\UNC\" or "\\"
  for (int names = 0; names < 2 && i < path.length; ++i)
    if (text[i] == L'\\') ++names;
  return i;
}

bool Utf8Of(const wchar_t* text, std::size_t count, hosted::Text& out) {
  if (count == 0) return out.Whole();
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0 || static_cast<std::size_t>(bytes) > out.Free()) return false;
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), out.End(), bytes, nullptr,
                        nullptr);
  out.Extend(static_cast<std::size_t>(bytes));
  return true;
}

bool WideOf(std::string_view text, WidePath& path) {
  path.length = 0;
  path.text[0] = L'\0';
  if (text.empty()) return true;
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          path.text, static_cast<int>(kWideRoom - 1));
  if (units <= 0) return false;
  path.length = static_cast<std::size_t>(units);
  path.text[path.length] = L'\0';
  return true;
}

}  // namespace windows
