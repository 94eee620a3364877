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
  char digits[10];
  std::uint8_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[10];
  for (std::uint8_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  Write(text, count);
}

}  // namespace console
