// Portable services composed from the single DOS calls and the console kit.
#include "platform/Console.h"
#include "platform/Dos.h"

namespace dos {

void CurrentDirectoryText(std::uint8_t drive, DirectoryText& text) {
  std::uint8_t number = drive == 0 ? static_cast<std::uint8_t>(CurrentDrive() + 1) : drive;
  text.Clear();
  text.Append(static_cast<char>('A' + number - 1));
  text.Append(":\\");
  DirectoryBuffer path;
  if (GetCurrentDirectory(drive, path) != 0) return;
  path[sizeof path - 1] = '\0';
  for (std::size_t i = 0; path[i] != '\0'; ++i) text.Append(path[i]);
}

}  // namespace dos

namespace console {

void WriteUnsigned(std::uint32_t value) {
  ShortString<10> text;
  text.AppendDecimal(value);
  Write(text);
}

}  // namespace console
