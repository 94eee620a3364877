// The console kit of the virtual DOS machine: an 80 x 25 text screen of character and attribute
// cells with a cursor, the PC speaker, and one ordered log of what the kit did.
//
// Writing works as the PC's text mode does: each byte is a code page 437 glyph put into the cell
// under the cursor in the current attribute; after column 80 the cursor wraps to column 1 of the
// next row, and a line feed on the bottom row scrolls the screen up one row, the new row blank in
// the current attribute. The control bytes 7 (bell: logged, no column), 8 (back one column), 10
// (next row) and 13 (column 1) act as on a teletype; every other byte is a glyph. Before kit
// start-up the current attribute is 7, as DOS's own output on a fresh screen.
#include "platform/Console.h"
#include "platform/virtual/Machine.h"
#include "platform/virtual/State.h"

namespace {

using vdos::ConsoleEvent;
using vdos::kScreenColumns;
using vdos::kScreenRows;

vdos::ScreenState& Screen() {
  return vdos::CurrentState().screen;
}

void NextRow(vdos::ScreenState& screen) {
  if (screen.row + 1 < kScreenRows) {
    ++screen.row;
    return;
  }
  for (int r = 0; r + 1 < kScreenRows; ++r) screen.cells[r] = screen.cells[r + 1];
  screen.cells[kScreenRows - 1].fill(vdos::Cell{' ', screen.attribute});
}

void Log(vdos::ScreenState& screen, ConsoleEvent::Kind kind, std::uint16_t value = 0) {
  ConsoleEvent event;
  event.kind = kind;
  event.row = screen.row + 1;
  event.column = screen.column + 1;
  event.attribute = screen.attribute;
  event.value = value;
  screen.log.push_back(event);
}

}  // namespace

namespace console {

// The current attribute starts as that of the cell under the cursor, blink bit (0x80) cleared.
void Start() {
  vdos::ScreenState& screen = Screen();
  screen.kitStarted = true;
  screen.attribute =
      static_cast<std::uint8_t>(screen.cells[screen.row][screen.column].attribute & 0x7F);
}

void SetAttribute(std::uint8_t attribute) {
  Screen().attribute = attribute;
}

void ClearScreen() {
  vdos::ScreenState& screen = Screen();
  for (auto& row : screen.cells) row.fill(vdos::Cell{' ', screen.attribute});
  screen.row = 0;
  screen.column = 0;
  Log(screen, ConsoleEvent::Kind::kClear);
}

// One text event per run of bytes between bells, logged where its first byte went.
void Write(const char* chars, std::size_t count) {
  vdos::ScreenState& screen = Screen();
  ConsoleEvent* text = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    char c = chars[i];
    if (c == kBell) {
      Log(screen, ConsoleEvent::Kind::kBell);
      text = nullptr;
      continue;
    }
    if (text == nullptr) {
      Log(screen, ConsoleEvent::Kind::kText);
      text = &screen.log.back();
    }
    text->text.push_back(c);
    switch (c) {
      case '\r':
        screen.column = 0;
        break;
      case '\n':
        NextRow(screen);
        break;
      case '\b':
        if (screen.column > 0) --screen.column;
        break;
      default:
        screen.cells[screen.row][screen.column] = vdos::Cell{c, screen.attribute};
        if (++screen.column == kScreenColumns) {
          screen.column = 0;
          NextRow(screen);
        }
        break;
    }
  }
}

void WriteChar(char c) {
  Write(&c, 1);
}

void EndLine() {
  vdos::ScreenState& screen = Screen();
  Log(screen, ConsoleEvent::Kind::kEndLine);
  screen.column = 0;
  NextRow(screen);
}

// 18 Hz or less is below what the PC's timer divisor can give: the speaker is left as it was.
void ToneOn(std::uint16_t hertz) {
  vdos::ScreenState& screen = Screen();
  Log(screen, ConsoleEvent::Kind::kToneOn, hertz);
  if (hertz > 18) screen.speaker = hertz;
}

// No time passes on the machine: the delay is logged and added up.
void Delay(std::uint16_t milliseconds) {
  vdos::ScreenState& screen = Screen();
  Log(screen, ConsoleEvent::Kind::kDelay, milliseconds);
  screen.delayed += milliseconds;
}

void ToneOff() {
  vdos::ScreenState& screen = Screen();
  Log(screen, ConsoleEvent::Kind::kToneOff);
  screen.speaker = 0;
}

}  // namespace console
