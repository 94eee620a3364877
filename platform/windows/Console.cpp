// The console kit over the Win32 console: the attribute byte is the console's own (the same
// colour bits as CGA text mode, bit 7 background intensity), characters go out through
// WriteConsoleW as their code page 437 glyphs (the console's output code page is left as it is).
// The kit wraps at the right edge and ends lines itself, with the console's own wrapping turned
// off while it runs, so that a row that scrolling brings in is blank in the current attribute, as
// on DOS (Wine's console fills it with 07h). The tone is Beep. An output that is no
// console (a pipe, a file, NUL) gets plain text: the glyphs in UTF-8, lines ended by CR LF, no
// colours, no clearing, no bell, tone or delay.
#include "platform/Console.h"

#include <windows.h>

#include "platform/hosted/Text.h"

#include "platform/hosted/CodePage437.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

HANDLE output = INVALID_HANDLE_VALUE;
bool onConsole = false;
WORD startAttributes = 0;  // the console's attributes when the kit started, put back at the end
WORD attribute = 0;        // the current text attribute
WORD shown = 0;            // the attribute the console writes in
DWORD startMode = 0;       // the console's output mode when the kit started, put back at the end
std::uint16_t toneHertz = 0;

// Every console call of the kit holds the lock; the Ctrl-C handler takes it and never gives it
// back, so that no colour is set after it put the console's own back.
CRITICAL_SECTION consoleLock;
bool lockMade = false;

struct Locked {
  Locked() { ::EnterCriticalSection(&consoleLock); }
  ~Locked() { ::LeaveCriticalSection(&consoleLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// The plain text waiting to be written to an output that is no console: written out once this
// much is buffered after a call, and within a call whenever the buffer has less room than a
// glyph.
hosted::FixedText<8192> plain;
constexpr std::size_t kFlushThreshold = 4096;
constexpr std::size_t kLongestGlyph = 3;
// A write of the report failed, to the console or to another output: the rest of the report is
// dropped, and the program says so at its end (NoteOutputError).
bool outputLost = false;

// The console call that writes the report, or moves or colours what it writes, failed with the
// last error: the console does not show what the report says from here on.
void LoseConsole() {
  if (!outputLost) NoteOutputError(::GetLastError());
  outputLost = true;
}

void FlushPlain() {
  std::size_t done = 0;
  if (outputLost) plain.Clear();
  while (done < plain.Size()) {
    DWORD written = 0;
    if (!win32::WriteFile(output, plain.Data() + done, static_cast<DWORD>(plain.Size() - done),
                          &written, nullptr) ||
        written == 0) {
      NoteOutputError(::GetLastError());
      outputLost = true;
      break;
    }
    done += written;
  }
  plain.Clear();
}

// The glyph of a code page 437 character as UTF-16.
wchar_t WideGlyph(unsigned char c) {
  return static_cast<wchar_t>(hosted::Glyph(c));
}

void SelectAttribute() {
  if (shown == attribute) return;
  if (!win32::SetConsoleTextAttribute(output, attribute)) LoseConsole();
  shown = attribute;
}

void WriteWide(const wchar_t* text, DWORD count) {
  DWORD written = 0;
  if (!outputLost &&
      (!win32::WriteConsoleW(output, text, count, &written, nullptr) || written != count))
    LoseConsole();
}

// The cursor to column 1 of the next row; on the buffer's bottom row the buffer scrolls up one
// row and the new row is blank in the current attribute.
void NewRow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (outputLost) return;
  if (!win32::GetConsoleScreenBufferInfo(output, &info)) return LoseConsole();
  SHORT row = info.dwCursorPosition.Y;
  if (row + 1 >= info.dwSize.Y) {
    // Rows 2 to the last move up one; the last, uncovered, is filled with the blank.
    const SMALL_RECT below = {0, 1, static_cast<SHORT>(info.dwSize.X - 1),
                              static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = attribute;
    if (!win32::ScrollConsoleScreenBufferW(output, &below, nullptr, COORD{0, 0}, &blank))
      return LoseConsole();
  } else {
    ++row;
  }
  if (!win32::SetConsoleCursorPosition(output, COORD{0, row})) LoseConsole();
}

// The columns from the cursor to the right edge.
SHORT ColumnsLeft() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (outputLost) return 1;
  if (!win32::GetConsoleScreenBufferInfo(output, &info)) {
    LoseConsole();
    return 1;
  }
  return static_cast<SHORT>(info.dwSize.X - info.dwCursorPosition.X);
}

// The console's colours and output mode of the start.
void PutConsoleBack() {
  win32::SetConsoleTextAttribute(output, startAttributes);
  win32::SetConsoleMode(output, startMode);
}

// Ctrl-C and Ctrl-Break end the program with the exit code Windows gives a program that Ctrl-C
// ended (Wine's own handler would end it with 0, which says the three files were reported); the
// console's colours are put back first. A console closed or a session ended is left to the
// system.
BOOL WINAPI EndOnControl(DWORD event) {
  ::EnterCriticalSection(&consoleLock);  // held until the process ends
  PutConsoleBack();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return FALSE;
}

}  // namespace

void FinishConsole() {
  if (output == INVALID_HANDLE_VALUE) return;
  if (onConsole) {
    Locked locked;
    PutConsoleBack();
    shown = startAttributes;
  } else {
    FlushPlain();
  }
}

}  // namespace windows

namespace console {

using namespace windows;

void Start() {
  if (!lockMade) {
    ::InitializeCriticalSection(&consoleLock);
    lockMade = true;
  }
  output = win32::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  onConsole = output != nullptr && output != INVALID_HANDLE_VALUE &&
              win32::GetConsoleMode(output, &mode) &&
              win32::GetConsoleScreenBufferInfo(output, &info);
  plain.Clear();
  outputLost = false;
  toneHertz = 0;
  // No standard output at all (null) gets plain text that goes nowhere; one that Windows could
  // not give is a report that cannot be written.
  if (output == INVALID_HANDLE_VALUE) {
    NoteOutputError(::GetLastError());
    outputLost = true;
  }
  if (!onConsole) return;
  startAttributes = info.wAttributes;
  shown = info.wAttributes;
  // The attribute of the cell under the cursor, background intensity (DOS's blink bit) cleared.
  WORD cell = info.wAttributes;
  DWORD read = 0;
  win32::ReadConsoleOutputAttribute(output, &cell, 1, info.dwCursorPosition, &read);
  attribute = static_cast<WORD>(cell & 0x7F);
  startMode = mode;
  if (!win32::SetConsoleMode(output, (mode | ENABLE_PROCESSED_OUTPUT) & ~ENABLE_WRAP_AT_EOL_OUTPUT))
    LoseConsole();
  ::SetConsoleCtrlHandler(EndOnControl, TRUE);
}

void SetAttribute(std::uint8_t value) {
  attribute = value;
}

void ClearScreen() {
  if (!onConsole) return;
  Locked locked;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (outputLost) return;
  if (!win32::GetConsoleScreenBufferInfo(output, &info)) return LoseConsole();
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD done = 0;
  if (!win32::FillConsoleOutputCharacterW(output, L' ', cells, home, &done) ||
      !win32::FillConsoleOutputAttribute(output, attribute, cells, home, &done) ||
      !win32::SetConsoleCursorPosition(output, home))
    LoseConsole();
}

void Write(const char* chars, std::size_t count) {
  if (!onConsole) {
    for (std::size_t i = 0; i < count; ++i) {
      if (chars[i] == kBell) continue;
      if (plain.Free() < kLongestGlyph) FlushPlain();
      hosted::AppendUtf8(plain, hosted::Glyph(static_cast<unsigned char>(chars[i])));
    }
    if (plain.Size() >= kFlushThreshold) FlushPlain();
    return;
  }
  Locked locked;
  if (outputLost) return;
  wchar_t text[256];
  DWORD pending = 0;
  SHORT left = ColumnsLeft();
  auto flush = [&] {
    if (pending == 0) return;
    SelectAttribute();
    WriteWide(text, pending);
    left = static_cast<SHORT>(left - pending);
    pending = 0;
    // The character in the last column takes the cursor to the next row.
    if (left <= 0) {
      NewRow();
      left = ColumnsLeft();
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(chars[i]);
    if (c == kBell) {
      flush();
      // The console sounds the bell for BEL and shows nothing.
      const wchar_t bell = L'\a';
      WriteWide(&bell, 1);
      continue;
    }
    text[pending++] = WideGlyph(c);
    if (pending == sizeof text / sizeof text[0] || static_cast<SHORT>(pending) == left) flush();
  }
  flush();
}

void WriteChar(char c) {
  Write(&c, 1);
}

void EndLine() {
  if (!onConsole) {
    if (plain.Free() < 2) FlushPlain();
    plain.Append("\r\n");
    if (plain.Size() >= kFlushThreshold) FlushPlain();
    return;
  }
  Locked locked;
  NewRow();
}

void ToneOn(std::uint16_t hertz) {
  if (hertz <= 18 || !onConsole) return;
  toneHertz = hertz;
}

void Delay(std::uint16_t milliseconds) {
  if (milliseconds == 0 || !onConsole) return;
  const ULONGLONG start = ::GetTickCount64();
  // Beep sounds for the whole time where the system has a speaker; elsewhere (Wine) it returns
  // at once, and the rest of the time is slept.
  if (toneHertz != 0) win32::Beep(toneHertz, milliseconds);
  const ULONGLONG spent = ::GetTickCount64() - start;
  if (spent < milliseconds) ::Sleep(static_cast<DWORD>(milliseconds - spent));
}

void ToneOff() {
  toneHertz = 0;
}

}  // namespace console
