// What the program says on the standard error beside the report (hosted/Failures.h): a folder it
// cannot name, and a report that could not be written. Both end the run with the exit code of a
// failed file access.
#include <windows.h>

#include <string_view>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Os.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Names.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

// The first error met writing the report to an output that is no console (0: none).
DWORD outputError = 0;

// Writes a line of UTF-8 and its line end to the standard error: a console gets its characters,
// anything else its bytes.
void SayOnStandardError(std::string_view line) {
  HANDLE error = win32::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (!win32::GetConsoleMode(error, &mode)) {
    win32::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    win32::WriteFile(error, "\r\n", 2, &written, nullptr);
    return;
  }
  // In pieces of a buffer's length (the line of a run out of memory takes none of the run's).
  constexpr std::size_t kPiece = 512;
  wchar_t wide[kPiece + 2];
  std::size_t count = 0;
  // On a row of its own, also after a report that stopped in the middle of one.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (win32::GetConsoleScreenBufferInfo(error, &info) && info.dwCursorPosition.X != 0)
    win32::WriteConsoleW(error, L"\r\n", 2, &written, nullptr);
  while (true) {
    const bool end = line.empty();
    if (end) {
      wide[count++] = L'\r';
      wide[count++] = L'\n';
    } else {
      // A character of the basic plane as it is, any other (or a stray byte) as '?'.
      const hosted::Utf8Character c = hosted::ReadUtf8(line);
      wide[count++] = c.length > 0 && c.code < 0x10000 ? static_cast<wchar_t>(c.code) : L'?';
      line.remove_prefix(c.length > 0 ? c.length : 1);
    }
    if (count >= kPiece || end) {
      win32::WriteConsoleW(error, wide, static_cast<DWORD>(count), &written, nullptr);
      count = 0;
    }
    if (end) return;
  }
}

}  // namespace

// The system's text for a Win32 error in UTF-8, without its full stop and line end, into
// `reason`.
void ReasonOf(unsigned long error, hosted::Text& reason) {
  wchar_t text[256];
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 256, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.'))
    --length;
  if (length == 0 || !Utf8Of(text, length, reason)) {
    reason.Append("Windows error ");
    reason.AppendDecimal(error);
  }
}

void NoteOutputError(unsigned long error) {
  // A reader that went away is the user's choice: the rest of the report is dropped without a
  // word. Windows says so in three ways: the pipe has ended, is being closed, or has no reader
  // (Wine, when the reader closed it before the first write).
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
    error = ERROR_BROKEN_PIPE;
  if (outputError == 0) outputError = error;
}

std::uint8_t ExitCodeAfterOutput(std::uint8_t exitCode) {
  if (outputError == 0 || outputError == ERROR_BROKEN_PIPE) return exitCode;
  hosted::FixedText<300> reason;
  ReasonOf(outputError, reason);
  hosted::FailureText line;
  hosted::ReportNotWritten(line, reason);
  SayOnStandardError(line);
  return runtime::kFileAccessExit;
}

}  // namespace windows

namespace hosted::os {

void Refuse(std::string_view line) {
  windows::FinishConsole();
  windows::SayOnStandardError(line);
  ::ExitProcess(runtime::kFileAccessExit);
}

}  // namespace hosted::os
