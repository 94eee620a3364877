// What the program says on the standard error beside the report (hosted/Failures.h): a folder it
// cannot name, and a report that could not be written. Both end the run with the exit code of a
// failed file access.
#include <windows.h>

#include <string_view>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Os.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

// The first error met writing the report to an output that is no console (0: none).
DWORD outputError = 0;

// Writes a line of code page 437 characters and its line end to the standard error: a console
// gets the glyphs, anything else their UTF-8.
void SayOnStandardError(std::string_view line) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  // In pieces of a buffer's length (the line of a run out of memory takes none of the run's).
  constexpr std::size_t kPiece = 512;
  if (::GetConsoleMode(error, &mode)) {
    wchar_t wide[kPiece + 2];
    std::size_t count = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size()) {
        wide[count++] = L'\r';
        wide[count++] = L'\n';
      } else {
        wide[count++] = static_cast<wchar_t>(hosted::Glyph(static_cast<unsigned char>(line[i])));
      }
      if (count >= kPiece || i == line.size()) {
        ::WriteConsoleW(error, wide, static_cast<DWORD>(count), &written, nullptr);
        count = 0;
      }
    }
    return;
  }
  hosted::FixedText<kPiece + 8> bytes;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size())
      bytes.Append("\r\n");
    else
      hosted::AppendUtf8(bytes, hosted::Glyph(static_cast<unsigned char>(line[i])));
    if (bytes.Size() >= kPiece || i == line.size()) {
      ::WriteFile(error, bytes.Data(), static_cast<DWORD>(bytes.Size()), &written, nullptr);
      bytes.Clear();
    }
  }
}

// The system's text for a Win32 error, without its full stop and line end, into `reason`.
void ReasonOf(DWORD error, hosted::Text& reason) {
  char text[256];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  if (length == 0) {
    reason.Append("Windows error ");
    reason.AppendDecimal(error);
    return;
  }
  reason.Append(std::string_view(text, length));
}

}  // namespace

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
